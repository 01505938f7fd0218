// The datasets over an engine cursor: TCairnBaseDataSet (what every engine dataset shares: the
// cursor, field definitions from descriptors, BLOB access) and TCairnDataSet, the dataset that
// reads and writes one TDataCursor for the table and query components. It turns the platform's
// record-buffer protocol (platform/dataset/dataset.h) into cursor calls.
//
// Record buffers. Each buffer the platform asks for is zero-filled and laid out as
//   record         RecordSize bytes: the cursor's record in the table's record format
//   calculated     CalcFieldsSize bytes: per calculated or lookup field, at its Offset, a flag
//                  byte (1 = has a value) and its native value
//   record info    8 bytes: 0-3 the cursor's logical record number (0 for a new record; taken
//                  from the cursor when RecNo first asks for it, -1 until then), 4 the bookmark
//                  flag (0 current, 1 first, 2 last, 3 inserted)
//   bookmark       BookmarkSize bytes: the cursor's bookmark of the record (4 bytes in physical
//                  order, else the current index's key length)
// The bookmark size follows the index, so switching the index rebuilds every buffer
// (ActivateIndex). Field values are read and written in place in the record part by the cursor;
// BLOBs are fetched on demand through BLOB streams (cairn_blob_stream.h).
//
// Which buffer field access uses (GetActiveRecordBuffer) depends on the state: key entry the
// record part of the key buffer being edited, calculated fields the calculation buffer, filter
// the filter buffer (a filter callback's record, or the values of a Locate), old value the
// old-values buffer (the record as the edit or delete began), edit, insert and new value the
// active buffer, browsing the active buffer unless the dataset is empty.
//
// Editing holds the cursor's record lock from Edit until Post or Cancel. Edit reads the record
// again with the lock; when another user changed it since it was read (8708), the buffer takes
// the record as it is now before the error goes to OnEditError, so that the window shows it and a
// retry edits it.
//
// Block reads. While the window fills, the cursor's block read size is the window's size (or the
// dataset's BlockReadSize when larger): a remote cursor fetches a screenful per request, a local
// one reads record by record.
//
// Keys and ranges. Six key buffers (RecordSize + 8 bytes each: byte 0 the modified flag, bytes
// 4-7 how many leading index fields the key uses, then a record holding the key values): 1 the
// range start, 2 the range end, 3 and 4 the range last sent to the cursor, 5 the copy of the
// buffer being edited (for Cancel), 0 spare. A range goes to the cursor only when buffers 1 and 2
// differ from 3 and 4 byte for byte.
//
// Filters. Filter with FilterOptions becomes an expression filter of the cursor and
// OnFilterRecord a callback filter; both are active while Filtered is set or a search
// (FindFirst...) activates them for its length.
//
// Record counts. With the engine component's FilterRecordCounts off, a filtered dataset reports
// the table's record count (counting a filtered set is the expensive part of a grid's scroll
// bar), and then reports itself not sequenced while a filter or range is active, so that a grid
// never moves to a record number beyond the records it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/components/cairn_field_defs.h"
#include "engine/core/database/cursor_handle.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/interface/field_slot.h"
#include "platform/dataset/dataset.h"

namespace platform {
class TStream;
}

namespace cairn {

class TCairnBlobStream;

// Progress and log events of long table operations (Sender is the dataset).
using TProgressEvent = std::function<void(platform::TDataSet& sender, uint16_t percent_done)>;
using TSteppedProgressEvent =
    std::function<void(platform::TDataSet& sender, const std::string& step, uint16_t percent_done)>;
using TLogEvent = std::function<void(platform::TDataSet& sender, const std::string& log_message)>;
using TDataLostEvent = std::function<void(platform::TDataSet& sender, TDataLossCause cause,
                                          const std::string& context_info, bool& go_on, bool& stop_asking)>;

// A delimited text file an import reads or an export writes.
struct TextFileTransfer {
  std::string file_name{};
  char delimiter = ',';
  // Import: the first line names the fields (the field names below are then not used); export:
  // write such a line.
  bool headers = false;
  // The columns by field name; none: every field of the table in field order. An import skips the
  // column of a name that is no field; an export refuses it.
  std::optional<std::vector<std::string>> field_names{};
  std::string date_format = "yyyy-mm-dd";
  std::string time_format = "hh:nn:ss";
  char decimal_separator = '.';
};

// The cursor a dataset reads: one it owns (a table's, closed with the dataset) or one it borrows
// (a query's result, which the query's statement keeps and closes).
class DataSetCursor {
 public:
  DataSetCursor() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a table hands over the cursor it opened.
  DataSetCursor(CursorHandle owned) noexcept : owned_(std::move(owned)), cursor_(owned_.get()) {}
  static DataSetCursor Borrow(TDataCursor* cursor) noexcept {
    DataSetCursor borrowed;
    borrowed.cursor_ = cursor;
    return borrowed;
  }
  DataSetCursor(DataSetCursor&& other) noexcept
      : owned_(std::move(other.owned_)), cursor_(std::exchange(other.cursor_, nullptr)) {}
  DataSetCursor& operator=(DataSetCursor&& other) noexcept {
    if (this != &other) {
      Reset();
      owned_ = std::move(other.owned_);
      cursor_ = std::exchange(other.cursor_, nullptr);
    }
    return *this;
  }
  ~DataSetCursor() { Reset(); }

  explicit operator bool() const { return cursor_ != nullptr; }
  TDataCursor* get() const { return cursor_; }
  // Closes an owned cursor; lets go of a borrowed one.
  void Reset() noexcept {
    cursor_ = nullptr;
    owned_.Reset();
  }

 private:
  CursorHandle owned_;
  TDataCursor* cursor_ = nullptr;
};

// What the engine datasets share: the cursor they read (set while open), field definitions made
// from the cursor's descriptors, and the BLOB access of the active record.
class TCairnBaseDataSet : public platform::TDataSet {
 public:
  // The cursor while the dataset is open; nullptr otherwise.
  TDataCursor* Cursor() const { return cursor_; }

  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField& field, platform::TBlobStreamMode mode) override;
  int GetBlobFieldData(int field_no, std::vector<uint8_t>& buffer) override;
  // A BCD value going to the engine starts from a zero-filled 34 bytes.
  void DataConvert(platform::TField& field, const void* source, void* dest, bool to_native) override;

 protected:
  friend class TCairnBlobStream;

  // Adds a platform field definition for a known type (Required never for ftAutoInc).
  virtual void AddFieldDefFromDescriptor(const FieldDescription& field);
  // Which numbering the cursor's field and BLOB calls take for this dataset's fields.
  virtual FieldNumbering Numbering() const { return FieldNumbering::kCursor; }
  void CloseBlob(platform::TField& field) override;

  TDataCursor* cursor_ = nullptr;
};

// The index a dataset works in, from the cursor's current index descriptor.
struct IndexInfo {
  bool case_insensitive = false;
  std::vector<int16_t> fields;  // at most 128; -1 the RecordID, -2 the RecordHash
  uint16_t key_length = 0;

  // The cursor's current index (none in physical order); index 0 with `or_primary`.
  static IndexInfo Of(const TDataCursor& cursor, bool or_primary);
  bool Contains(int field_no) const;
};

// The six key buffers and their saved copies (the file comment has the layout).
class KeyBuffers {
 public:
  enum Role : int { kSpare = 0, kRangeStart = 1, kRangeEnd = 2, kSentStart = 3, kSentEnd = 4, kEditCopy = 5 };
  static constexpr int kCount = 6;
  static constexpr int kHeaderSize = 8;

  void Allocate(int record_size);
  void Free();
  bool Allocated() const { return !buffers_[0].empty(); }
  std::span<uint8_t> Buffer(int n) { return buffers_[static_cast<size_t>(n)]; }
  std::span<uint8_t> Record(int n) { return Buffer(n).subspan(kHeaderSize); }
  bool Modified(int n) const { return buffers_[static_cast<size_t>(n)][0] != 0; }
  void SetModified(int n, bool modified) { buffers_[static_cast<size_t>(n)][0] = modified ? 1 : 0; }
  int32_t FieldCount(int n) const;
  void SetFieldCount(int n, int32_t count);
  void Copy(int from, int to) { buffers_[static_cast<size_t>(to)] = buffers_[static_cast<size_t>(from)]; }
  void Zero(int n);
  // Buffers 1 and 2 equal 3 and 4.
  bool RangeUnchanged() const;
  // Each buffer into its saved copy, then zeroed / each saved copy back, then 3 and 4 zeroed so
  // that the restored range is sent again.
  void Save();
  void Restore();

 private:
  std::vector<uint8_t> buffers_[kCount];
  std::vector<uint8_t> saved_[kCount];
};

class TCairnDataSet : public TCairnBaseDataSet {
 public:
  TCairnDataSet();
  ~TCairnDataSet() override;

  bool AutoDisplayLabels() const { return auto_display_labels_; }
  void SetAutoDisplayLabels(bool value);
  // A new record starts with the values of the record the cursor is on.
  bool CopyOnAppend() const { return copy_on_append_; }
  void SetCopyOnAppend(bool value) { copy_on_append_ = value; }
  // Writes an exclusive cursor's buffered changes (outside a transaction) and asks the operating
  // system to write its caches.
  void FlushBuffers();

  // ---- Record numbers, bookmarks, fetching.
  void SetRecNo(int value) override;
  bool IsSequenced() override;
  bool BookmarkValid(const platform::TBookmark& bookmark) override;
  int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
  bool GetCurrentRecord(platform::TRecordBuffer buffer) override;
  void SetBlockReadSize(int size) override;

  // ---- Editing (Post and Cancel also end a key entry).
  void Post() override;
  void Cancel() override;
  void SetStateFieldValue(platform::TDataSetState state, platform::TField& field,
                          const platform::Variant& value) override;

  // ---- The index: its fields, keys and key entry.
  const IndexInfo& Index() const { return index_; }
  // The dataset field of index field `position` (from 0); "Field index out of range", "Cannot
  // access index field '%s'" for a field the dataset has no field object of.
  platform::TField& IndexFieldAt(int position) const;
  void AssignIndexField(int position, const platform::TField& source);
  bool GetIsIndexField(const platform::TField& field) const override;

  // ---- Filters and searches.
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(platform::TFilterOptions options) override;
  void SetOnFilterRecord(platform::TFilterRecordEvent handler) override;
  bool Locate(std::string_view key_fields, const platform::Variant& key_values,
              platform::TLocateOptions options) override;
  platform::Variant Lookup(std::string_view key_fields, const platform::Variant& key_values,
                           std::string_view result_fields) override;

  // ---- Saving and restoring the whole filter state (filters, OnFilterRecord, search activation,
  // ranges). Saving puts the filters aside, inactive, and clears the properties; restoring drops
  // filters made since, puts the saved ones back and sends the saved range again.
  virtual void SaveFilterState();
  // Filters and the range off; true when a range was removed.
  virtual bool ClearFilterState();
  // True when the restored range went to the cursor.
  virtual bool RestoreFilterState();

  // ---- Transfers: the table and the query choose the cursor.
  virtual void ImportTable(const TextFileTransfer& transfer) = 0;
  virtual void ExportTable(const TextFileTransfer& transfer) = 0;
  virtual void LoadFromStream(platform::TStream& stream) = 0;
  virtual void SaveToStream(platform::TStream& stream) = 0;

  // Events of long operations. The transfers fire the four of their kind; the table's
  // maintenance operations fire optimize and repair; the others are the query's.
  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress, OnUpgradeProgress;
  TLogEvent OnVerifyLog, OnRepairLog, OnUpgradeLog;
  TProgressEvent OnIndexProgress, OnCopyProgress, OnOptimizeProgress, OnAlterProgress;
  TProgressEvent OnImportProgress, OnExportProgress, OnLoadFromStreamProgress, OnSaveToStreamProgress;
  TDataLostEvent OnDataLost;

 protected:
  // ---- The cursor: made when the dataset opens, given back when it closes.
  virtual DataSetCursor CreateCursor() { return {}; }
  virtual void FreeCursor();
  virtual int GetCursorRecordCount();
  // Checks the index and the master range once the buffers are built (the table's).
  virtual void PrepareCursor() {}
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  // The field definitions of the cursor's visible fields, numbered by position.
  void ReadFieldDefs(TDataCursor& cursor);
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();

  // ---- Opening and closing.
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void DoBeforeClose() override;

  // ---- Buffers and fetching.
  platform::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::TRecordBuffer& buffer) override;
  int GetRecordSize() const override { return record_size_; }
  platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode, bool do_check) final;
  void InternalInitRecord(platform::TRecordBuffer buffer) override;
  void InitRecord(platform::TRecordBuffer buffer) override;
  void ClearCalcFields(platform::TRecordBuffer buffer) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalRefresh() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  platform::TRecordBuffer GetActiveRecordBuffer() override;

  // ---- Bookmarks.
  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer buffer) const final;
  void SetBookmarkFlag(platform::TRecordBuffer buffer, platform::TBookmarkFlag flag) final;
  void GetBookmarkData(platform::TRecordBuffer buffer, platform::TBookmark& bookmark) const override;
  void SetBookmarkData(platform::TRecordBuffer buffer, const platform::TBookmark& bookmark) override;
  void InternalGotoBookmark(const platform::TBookmark& bookmark) override;
  void InternalSetToRecord(platform::TRecordBuffer buffer) override;

  // ---- Field data.
  bool GetFieldData(platform::TField* field, void* buffer) final;
  bool GetFieldData(int field_no, void* buffer) final;
  void SetFieldData(platform::TField* field, const void* buffer) override;

  // ---- Editing.
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalAddRecord(platform::TRecordBuffer buffer, bool append) override;
  void InternalDelete() override;
  void DoBeforeDelete() override;
  void DoOnNewRecord() override;
  bool GetCanModify() override { return can_modify_; }

  // ---- The index and the key buffers.
  void LoadIndexInfo();
  // Switches the cursor to the named index and rebuilds the record buffers; answers the new key
  // length. A failure closes the dataset.
  int ActivateIndex(std::string_view index_name);
  KeyBuffers& Keys() { return keys_; }
  // Zeroed, then an empty record of the table.
  void ClearKeyBuffer(int n);
  void BeginKeyEdit(int n, bool clear);
  void EndKeyEdit(bool commit);
  // Values into the first `last + 1` index fields of key buffer n; "No fields defined for the
  // current index" without index fields.
  void SetKeyValues(int n, const std::vector<platform::Variant>& values, int last);
  // The values of these fields into the index fields of buffer 1, copied to buffer 2: a range of
  // exactly these values (master/detail).
  void SetKeyFromFields(const std::vector<platform::TField*>& fields);
  // Sends the range of buffers 1 and 2 unless it is the one last sent; true when sent.
  bool ApplyCursorRange();
  // Removes the cursor's range; true when there was one.
  bool CancelCursorRange();

  // ---- Filters.
  void InstallFilters();
  void DeactivateFilters();
  void SetTempFilterActive(bool active);
  bool FindRecord(bool restart, bool go_forward) override;
  bool LocateValues(std::string_view key_fields, const platform::Variant& key_values, platform::TLocateOptions options);

  // ---- Transfers through a cursor (this dataset's or a temporary one). When the dataset is
  // open it is repositioned afterwards, also after a failure; an import and a load resync it.
  void ImportFromFile(TDataCursor& cursor, const TextFileTransfer& transfer);
  void ExportToFile(TDataCursor& cursor, const TextFileTransfer& transfer);
  void LoadCursorFromStream(TDataCursor& cursor, platform::TStream& stream);
  void SaveCursorToStream(TDataCursor& cursor, platform::TStream& stream);
  // The cursor's hook calling the event (made, or set on a cursor); no hook while the event is not
  // assigned, so that the cursor is not asked for progress nobody shows.
  template <TProgressEvent TCairnDataSet::*Event>
  ProgressHook ProgressHookFor() {
    if (!(this->*Event)) return {};
    return {this, [](void* data, int32_t percent) {
              auto& self = *static_cast<TCairnDataSet*>(data);
              if (self.*Event) (self.*Event)(self, PercentDone(percent));
            }};
  }
  template <TSteppedProgressEvent TCairnDataSet::*Event>
  SteppedProgressHook SteppedProgressHookFor() {
    if (!(this->*Event)) return {};
    return {this, [](void* data, std::string_view step, int32_t percent) {
              auto& self = *static_cast<TCairnDataSet*>(data);
              if (self.*Event) (self.*Event)(self, std::string(step), PercentDone(percent));
            }};
  }
  template <TLogEvent TCairnDataSet::*Event>
  LogHook LogHookFor() {
    if (!(this->*Event)) return {};
    return {this, [](void* data, std::string_view text) {
              auto& self = *static_cast<TCairnDataSet*>(data);
              if (self.*Event) (self.*Event)(self, std::string(text));
            }};
  }
  template <TProgressEvent TCairnDataSet::*Event>
  void ForwardProgress(TDataCursor& cursor) {
    cursor.Hooks().SetProgressHook(ProgressHookFor<Event>());
  }
  template <TSteppedProgressEvent TCairnDataSet::*Event>
  void ForwardSteppedProgress(TDataCursor& cursor) {
    cursor.Hooks().SetSteppedProgressHook(SteppedProgressHookFor<Event>());
  }
  template <TLogEvent TCairnDataSet::*Event>
  void ForwardLog(TDataCursor& cursor) {
    cursor.Hooks().SetLogHook(LogHookFor<Event>());
  }
  void ForwardDataLost(TDataCursor& cursor);
  static uint16_t PercentDone(int32_t percent) {
    return static_cast<uint16_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
  }

  // The cursor's span of a buffer's record part.
  std::span<uint8_t> RecordOf(platform::TRecordBuffer buffer) const {
    return {buffer, static_cast<size_t>(record_size_)};
  }

 private:
  // Which filter object SetFilterObject replaces.
  enum class FilterSlot { kExpression, kCallback };
  struct SavedFilterState {
    bool saved = false;
    bool filtered = false;
    bool temp_active = false;
    std::string text;
    platform::TFilterOptions options;
    platform::TFilterRecordEvent on_filter_record;
    std::optional<FilterHandle> expression;
    std::optional<FilterHandle> callback;
  };

  int InfoOffset() const { return record_size_ + CalcFieldsSize(); }
  int BookmarkOffset() const { return InfoOffset() + kRecordInfoSize; }
  int BufferSize() const { return BookmarkOffset() + BookmarkSize(); }
  void SetRecordInfo(platform::TRecordBuffer buffer, int32_t record_number);
  void TakeFieldSlots();
  // Buffer size, offsets and the bookmark size from the cursor.
  void TakeLayout();
  void SetFilterObject(FilterSlot slot, std::optional<FilterHandle> filter);
  std::optional<FilterHandle> NewExpressionFilter(const std::string& text, platform::TFilterOptions options);
  std::optional<FilterHandle> NewCallbackFilter();
  bool AcceptRecord(std::span<const uint8_t> record);
  // Brings the dataset back onto its record after a transfer (resync after import and load).
  void Reposition(bool resync);
  // Fills the window with the cursor fetching a screenful per remote request.
  int FetchScreenful(const std::function<int()>& fill);

  static constexpr int kRecordInfoSize = 8;
  // In the record information of a fetched record until RecNo asks the cursor.
  static constexpr int32_t kRecordNumberUnknown = -1;

  DataSetCursor cursor_handle_;
  int record_size_ = 0;
  // By the cursor's field number (0 unused): where each field's value lies in a record buffer, its
  // size no more than the native size of the dataset's field of that number. Taken at open, with
  // the record size: the cursor's layout stays while the dataset is open.
  std::vector<FieldSlot> field_slots_;
  bool can_modify_ = false;
  bool has_computed_fields_ = false;
  int block_read_size_ = 1;
  bool auto_display_labels_ = false;
  bool copy_on_append_ = false;
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::vector<uint8_t> old_values_;
  std::vector<uint8_t> filter_record_;  // a filter callback's copy of the record it judges

  IndexInfo index_;
  KeyBuffers keys_;
  int current_key_ = KeyBuffers::kRangeStart;

  std::optional<FilterHandle> expression_filter_;
  std::optional<FilterHandle> callback_filter_;
  bool temp_filter_active_ = false;
  SavedFilterState saved_filter_state_;
};

}  // namespace cairn
