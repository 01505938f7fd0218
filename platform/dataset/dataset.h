// TDataSet: the base of every dataset. It keeps the state machine, a window of record buffers
// over a record source that a subclass supplies, the fields and their definitions, editing
// with its events, bookmarks, searches, and the notifications that data sources pass on to
// data-aware controls.
//
// The record-buffer protocol (what a subclass supplies)
// - AllocRecordBuffer / FreeRecordBuffer: the subclass owns the memory and the layout of its
//   record buffers; it keeps in each buffer the record, the calculated-values area
//   (CalcFieldsSize bytes: for each calculated or lookup field, at the field's Offset, a flag
//   byte and DataSize bytes of native value), a bookmark flag and the bookmark.
// - GetRecord (buffer, mode, check): fetches the record at (gmCurrent), after (gmNext) or
//   before (gmPrior) the cursor into the buffer, computes its calculated fields
//   (GetCalcFields) and moves the cursor onto it; answers grOK, grBOF, grEOF or grError
//   (raising instead of grError when check is set). A subclass that filters records skips the
//   refused ones here.
// - InternalFirst / InternalLast put the cursor before the first / after the last record;
//   InternalSetToRecord (buffer) and InternalGotoBookmark put it on a record.
// - InternalOpen leaves the cursor before the first record; it brings the field definitions
//   up to date, creates the default fields (CreateFields) when DefaultFields is set and binds
//   the fields (BindFields). InternalClose undoes that (BindFields (false), DestroyFields when
//   DefaultFields) and must cope with an open that failed half way.
// - GetFieldData / SetFieldData read and write a field's native value in the buffer that
//   GetActiveRecordBuffer picks for the state (SetFieldData checks the state and read-only
//   fields, calls TField::Validate and reports deFieldChange outside the calculated-fields,
//   filter and new-value states).
// - InternalEdit, InternalPost (the base checks required fields; subclasses call it first),
//   InternalCancel, InternalDelete, InternalAddRecord; InternalPost leaves the cursor on the
//   stored record and InternalDelete on the record after the deleted one (or before it at the
//   end), so that Resync finds where to show.
//
// The window
// Buffers 0 .. BufferCount are allocated while the dataset is open; records 0 ..
// RecordCount-in-window - 1 hold consecutive records of the source, ActiveRecord is the
// current one, and the buffer just after the last record is the spare (TempBuffer) that
// fetches go into before they are placed. Moving past either end of the window fetches the
// next record into the spare and rotates the buffers; the window never holds more than
// BufferCount records (the largest BufferCount of the data links, at least 1). The cursor of
// the source is on the record of buffer CurrentRecord, or unknown (-1, after
// CursorPosChanged); UpdateCursorPos brings it back to the active record through the
// buffer's bookmark flag: a current or inserted record by InternalSetToRecord (an inserted
// buffer carries the bookmark of the record it was inserted before), a BOF buffer by
// InternalFirst, an EOF buffer by InternalLast. Resync refills the window around the
// cursor's record, keeping the active record's row (or centred with rmCenter).
//
// States and notifications
// State changes go through SetState, which tells the data sources (deUpdateState). Temporary
// states (SetTempState ... RestoreState: calculated fields, filter, old, new and current
// value, key entry by subclasses) only redirect field access; nothing is sent to the data
// sources while one is in force. DisableControls holds back the notifications to the data
// sources until the matching EnableControls, which sends one deDataSetChange (and the state
// change, if any) when something was held back.
//
// Editing
// Edit (on an empty dataset: Insert), Insert, Append, Post, Cancel and Delete run their Before
// and After events; an exception from a Before event (Abort among them) stops the operation
// before anything changed. InternalEdit, InternalPost and InternalDelete run through
// CheckOperation: an exception goes to OnEditError, OnPostError or OnDeleteError, whose
// action daFail passes it on, daAbort turns it into a silent Abort and daRetry runs the
// operation again from the cursor repositioning. Post refuses a data field that is Required,
// not ReadOnly and null with "Field '<display name>' must have a value".
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/db_errors.h"
#include "platform/dataset/db_types.h"
#include "platform/dataset/field.h"
#include "platform/dataset/field_classes.h"
#include "platform/dataset/field_defs.h"
#include "platform/dataset/fields.h"
#include "platform/dataset/variant.h"

namespace platform {

class TDataSet;
class TDataSource;
class TDataLink;
class TStream;

// What a data event carries: the field (field change, focus) or how far the buffers moved
// (scroll: positive when the records moved toward buffer 0).
struct DataEventInfo {
  TField* field = nullptr;
  int distance = 0;
};

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, const std::exception&, TDataAction&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

class TDataSet {
 public:
  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  // A subclass closes the dataset in its own destructor (closing runs its overrides).
  virtual ~TDataSet();

  // Opening and closing.
  void Open();
  void Close();
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool active);
  TDataSetState State() const { return state_; }
  // "Cannot perform this operation on a closed dataset" / "... on an open dataset".
  void CheckActive() const;
  void CheckInactive() const;
  // Posts a modified edit (or key entry), cancels an unmodified one.
  void CheckBrowseMode();

  // Fields.
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField& FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  TField* FieldByNumber(int field_no) const { return fields_.FieldByNumber(field_no); }
  // Creates a persistent field of class F (the dataset must be closed).
  template <class F>
  F& AddField(std::string name, TFieldKind kind = fkData) {
    auto field = std::make_unique<F>();
    F& ref = *field;
    field->SetFieldName(std::move(name));
    field->SetFieldKind(kind);
    fields_.Add(std::move(field));
    return ref;
  }
  TFieldDefs& FieldDefs() { return field_defs_; }
  // True while the fields were made from the field definitions at open.
  bool DefaultFields() const { return default_fields_; }
  // The fields named in a ";"-separated list, in its order; "Field '...' not found" for a
  // name that matches none.
  void GetFieldList(std::vector<TField*>& list, std::string_view names) const;
  // One field's value, or an array of the values of several ";"-separated fields.
  Variant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view names, const Variant& values);
  // Clears every data field of the record being edited.
  void ClearFields();
  bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
  int CalcFieldsSize() const { return calc_fields_size_; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves the active record; answers how far it moved (less at either end).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return record_count_ == 0; }
  void Refresh();
  int RecordCount();
  int RecNo() { return GetRecNo(); }
  virtual void SetRecNo(int value) { (void)value; }
  virtual bool IsSequenced() { return false; }

  // Searches. FindFirst .. FindLast look for a record that passes the filter (Filter and
  // OnFilterRecord) even while Filtered is off.
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  bool Found() const { return found_; }
  // The first record whose key fields (";"-separated) hold the values (one value, or an
  // array with one value per field): it becomes the current record. loCaseInsensitive ignores
  // letter case; loPartialKey lets the last key, when it is text, match the start of the
  // field's text. A null value matches a null field. False (and the position kept) when none.
  virtual bool Locate(std::string_view key_fields, const Variant& key_values, TLocateOptions options);
  // The values of the result fields of the first record whose key fields hold the values
  // (exact match), or Null; the position does not move.
  virtual Variant Lookup(std::string_view key_fields, const Variant& key_values, std::string_view result_fields);

  // Bookmarks.
  bool BookmarkAvailable();
  // The active record's bookmark (empty when there is none).
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  virtual bool BookmarkValid(const TBookmark& bookmark) {
    (void)bookmark;
    return false;
  }
  // -1, 0 or 1; an empty bookmark orders after a set one.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    (void)a;
    (void)b;
    return 0;
  }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Adds a record at once from values in field order (fields after the last value stay
  // empty; a null value leaves its field empty), with the insert and post events.
  void InsertRecord(const std::vector<Variant>& values) { AddRecord(values, false); }
  void AppendRecord(const std::vector<Variant>& values) { AddRecord(values, true); }
  // Asks the data-aware controls to write their pending text into the fields.
  void UpdateRecord();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // Filters. The base class stores the settings; a subclass applies them.
  const std::string& Filter() const { return filter_text_; }
  virtual void SetFilterText(const std::string& text) { filter_text_ = text; }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }
  TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions options) { filter_options_ = options; }
  const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler) { on_filter_record_ = std::move(handler); }

  // Controls and links.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disable_count_ > 0; }
  // True when the data source, or a master it follows, belongs to this dataset.
  bool IsLinkedTo(const TDataSource* source) const;
  TDataSource* DataSource() const { return GetDataSource(); }
  virtual void GetDetailLinkFields(std::vector<TField*>& master_fields, std::vector<TField*>& detail_fields);
  // Acts on an event (field change, property change) and passes it to the data sources. The
  // events of a move that only the data sources act on (deCheckBrowseMode before it, and the
  // deDataSetScroll or deDataSetChange of MoveBy after it) come here only while a data source
  // is attached.
  virtual void DataEvent(TDataEvent event, DataEventInfo info = {});
  int BlockReadSize() const { return block_read_size_; }
  // A positive size puts an open dataset into the block-read state (no scroll notifications
  // to the controls); 0 returns it to browsing.
  virtual void SetBlockReadSize(int size);
  int BufferCount() const { return buffer_count_; }
  int ActiveRecord() const { return active_record_; }

  // Field data, used by the fields (value format unless native). A read of a type without a
  // native format of its own goes straight to GetFieldData: it is what every field of every row
  // of a walk or a grid costs.
  bool ReadFieldData(TField* field, void* buffer, bool native_format) {
    if (native_format || !ConvertsNatively(field->DataType())) return GetFieldData(field, buffer);
    return ReadConvertedFieldData(field, buffer);
  }
  void WriteFieldData(TField* field, const void* buffer, bool native_format);
  // Converts between a field's value format and its native format.
  virtual void DataConvert(TField& field, const void* source, void* dest, bool to_native);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  // Reads a BLOB of the active record into `buffer` (grown when smaller); answers its size.
  virtual int GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer);
  virtual bool GetCurrentRecord(TRecordBuffer buffer) {
    (void)buffer;
    return false;
  }
  virtual Variant GetStateFieldValue(TDataSetState state, TField& field);
  virtual void SetStateFieldValue(TDataSetState state, TField& field, const Variant& value);
  virtual TFieldClass GetFieldClass(TFieldType type) const;
  virtual bool GetIsIndexField(const TField& field) const {
    (void)field;
    return false;
  }
  // A definition collection of this dataset changed.
  virtual void DefChanged(TDefCollection& defs) { (void)defs; }
  // Brings the field definitions up to date from the record source.
  virtual void InitFieldDefs();
  // Brings index definitions up to date (datasets over indexed sources).
  virtual void UpdateIndexDefs() {}

  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // States.
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }

  // Opening and closing.
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() const = 0;
  // Hands the exception being handled to the application's handler.
  virtual void InternalHandleException() { HandleApplicationException(); }
  // Creates a field for each visible definition of a known type that has none yet.
  void CreateFields();
  // Binds the fields to their definitions (numbers, sizes) and lays out the calculated
  // values; false unbinds them.
  void BindFields(bool binding);
  void DestroyFields();
  void SetDefaultFields(bool value) { default_fields_ = value; }

  // Record buffers.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual int GetRecordSize() const { return 0; }
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // InternalInitRecord, ClearCalcFields and the inserted flag.
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  // Computes the calculated and lookup fields of a buffer in the calculated-fields state (nothing
  // to do, and no state change, for a dataset without such fields).
  void GetCalcFields(TRecordBuffer buffer) {
    if (calc_fields_size_ != 0 || internal_calc_fields_) ComputeCalcFields(buffer);
  }
  virtual void CalculateFields(TRecordBuffer buffer);
  // Lets the fields drop what they keep for the record being edited (BLOB fields their
  // modified flag).
  virtual void FreeFieldBuffers();
  // The buffer that field access uses in the current state (nullptr for none): the
  // calculation buffer, the filter buffer, the active buffer while editing or (unless the
  // dataset is empty) browsing; none in the other states unless a subclass supplies one.
  virtual TRecordBuffer GetActiveRecordBuffer();
  TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
  }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  // The buffer the calculated-fields state reads (a subclass that computes the fields of a
  // buffer outside the window, as a lookup does, points it there for the length of the read).
  void SetCalcBuffer(TRecordBuffer buffer) { calc_buffer_ = buffer; }
  TRecordBuffer FilterBuffer() const { return filter_buffer_; }
  void SetFilterBuffer(TRecordBuffer buffer) { filter_buffer_ = buffer; }
  // Records in the window, and the buffer at a window position.
  int WindowRecordCount() const { return record_count_; }
  TRecordBuffer WindowBuffer(int index) const;
  // Makes the buffer list `size` long (BufferCount + 1 while open, 0 to free it).
  void SetBufListSize(int size);
  void ClearBuffers();
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual void Resync(TResyncMode mode);
  void CursorPosChanged() { current_record_ = -1; }
  void UpdateCursorPos();

  // Bookmarks.
  int BookmarkSize() const { return bookmark_size_; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const {
    (void)buffer;
    return bfCurrent;
  }
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    (void)buffer;
    (void)flag;
  }
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const {
    (void)buffer;
    bookmark.clear();
  }
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) {
    (void)buffer;
    (void)bookmark;
  }
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;

  // Navigation.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalRefresh() {}
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual bool FindRecord(bool restart, bool go_forward);
  // What Found answers; a subclass's FindRecord sets it.
  void SetFound(bool value) { found_ = value; }
  // Walks the records from the first in a temporary filter state (the temporary buffer as
  // filter buffer) until the key fields match; the cursor stays on the match.
  bool LocateRecord(std::string_view key_fields, const Variant& key_values, TLocateOptions options);

  // Declares that, while browsing, a data field's native value lies in the active record buffer at
  // `offset` behind a null byte (0: null), `size` bytes of it, so that the field reads it there
  // without a call to GetFieldData. Only for a subclass whose browsing reads go to the active
  // buffer (as GetActiveRecordBuffer's default) and answer as GetFieldData would; ignored for a
  // type whose value format is not its native one. Cleared when the fields are bound or unbound.
  void SetFieldBufferSlot(TField& field, int offset, int size);

  // Field data in the native format.
  virtual bool GetFieldData(TField* field, void* buffer) {
    (void)field;
    (void)buffer;
    return false;
  }
  virtual bool GetFieldData(int field_no, void* buffer) {
    (void)field_no;
    (void)buffer;
    return false;
  }
  virtual void SetFieldData(TField* field, const void* buffer) {
    (void)field;
    (void)buffer;
  }
  virtual void CloseBlob(TField& field) { (void)field; }

  // Editing.
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost() { CheckRequiredFields(); }
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual bool GetCanModify() { return true; }
  void CheckRequiredFields();
  // Runs an operation with the cursor on the active record; see the file comment.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& error_event);

  // Filters: whether a record passes Filter and OnFilterRecord. The base runs OnFilterRecord
  // (RunFilterRecord); a subclass adds its evaluation of the Filter text.
  virtual bool RecordFilterAccepts(TRecordBuffer buffer);
  // OnFilterRecord for a buffer in a temporary filter state; an exception of the handler goes
  // to InternalHandleException and the answer it had set stands. True without a handler.
  bool RunFilterRecord(TRecordBuffer buffer);

  virtual TDataSource* GetDataSource() const { return nullptr; }

  virtual void DoBeforeOpen();
  virtual void DoAfterOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterClose();
  virtual void DoBeforeInsert();
  virtual void DoAfterInsert();
  virtual void DoBeforeEdit();
  virtual void DoAfterEdit();
  virtual void DoBeforePost();
  virtual void DoAfterPost();
  virtual void DoBeforeCancel();
  virtual void DoAfterCancel();
  virtual void DoBeforeDelete();
  virtual void DoAfterDelete();
  virtual void DoBeforeScroll();
  virtual void DoAfterScroll();
  virtual void DoBeforeRefresh();
  virtual void DoAfterRefresh();
  virtual void DoOnCalcFields();
  virtual void DoOnNewRecord();

  // Restores a state on leaving a scope.
  class TempState {
   public:
    TempState(TDataSet& dataset, TDataSetState state) : dataset_(dataset), saved_(dataset.SetTempState(state)) {}
    ~TempState() { dataset_.RestoreState(saved_); }
    TempState(const TempState&) = delete;
    TempState& operator=(const TempState&) = delete;

   private:
    TDataSet& dataset_;
    TDataSetState saved_;
  };

 private:
  friend class TField;
  friend class TFields;
  friend class TDataSource;
  friend class TDataLink;

  void ComputeCalcFields(TRecordBuffer buffer);
  // The active buffer while browsing a dataset that is not empty; nullptr in every other state.
  TRecordBuffer BrowsingBuffer() const {
    return state_ == dsBrowse && record_count_ > 0 ? buffers_[static_cast<size_t>(active_record_)] : nullptr;
  }
  bool ReadConvertedFieldData(TField* field, void* buffer);
  // Sends an event that only the data sources act on (the check before a move, a scroll, a
  // changed window) to DataEvent; with no data source there is nobody to tell, and a walk
  // without controls pays nothing for it per row.
  void NotifySources(TDataEvent event, DataEventInfo info = {}) {
    if (!data_sources_.empty()) DataEvent(event, info);
  }
  void SetCurrentRecord(int index);
  // First (true) or Last (false).
  void MoveToEnd(bool first);
  void MoveBuffer(int from, int to);
  void ActivateBuffers();
  void SetActiveRecordIndex(int index) { active_record_ = index; }
  void BeginInsertAppend();
  void FinishInsertAppend();
  // Takes an inserted record out of the window again.
  void DropInsertedBuffer();
  void AddRecord(const std::vector<Variant>& values, bool append);
  void CloseAfterFailedOpen();
  void UpdateCalcFields();
  bool KeysMatch(const std::vector<TField*>& fields, const Variant& values, TLocateOptions options) const;
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void UpdateBufferCount();
  void ApplyBufferCount(int count);
  void RegisterLookupField(TField* field);
  void UnregisterLookupField(TField* field);

  TDataSetState state_ = dsInactive;
  int temp_state_depth_ = 0;
  int disable_count_ = 0;
  TDataSetState disable_state_ = dsInactive;
  bool events_held_ = false;

  TFields fields_;
  TFieldDefs field_defs_;
  bool default_fields_ = false;
  int calc_fields_size_ = 0;
  bool internal_calc_fields_ = false;
  bool auto_calc_fields_ = true;

  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 1;
  int wanted_buffer_count_ = 1;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  TRecordBuffer calc_buffer_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;
  int bookmark_size_ = 0;
  int block_read_size_ = 0;

  std::string filter_text_;
  bool filtered_ = false;
  TFilterOptions filter_options_;
  TFilterRecordEvent on_filter_record_;

  std::vector<TDataSource*> data_sources_;
  std::vector<TField*> referring_lookup_fields_;  // lookup fields of other datasets reading this one
};

}  // namespace platform
