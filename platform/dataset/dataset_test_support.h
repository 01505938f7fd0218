// VectorDataSet: an in-memory dataset over a vector of rows, the record source the framework's
// tests drive it through. It implements the record-buffer protocol the way an engine dataset
// does: a cursor over rows with BOF and EOF cracks, record buffers with a calculated-values
// area and bookmarks, edit/insert/post/delete, filters (OnFilterRecord and, through a test
// evaluator, the Filter text), a master link for master/detail, BLOB streams, old values.
//
// Buffer layout: for each column a null byte (1 = has a value) and the native value; then
// CalcFieldsSize bytes of calculated values; then the row id (int32, the bookmark) and the
// bookmark flag. BLOB columns hold a handle into the dataset's store of BLOB texts (0 = none);
// writing a BLOB stores a new text under a new handle, so rows never share a changing text.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/db_errors.h"
#include "platform/dataset/streams.h"

namespace platform::testing_support {

class VectorDataSet : public TDataSet {
 public:
  struct Column {
    std::string name;
    TFieldType type;
    int size = 0;
    bool required = false;
  };

  explicit VectorDataSet(std::vector<Column> columns) : columns_(std::move(columns)), master_link_(*this) {
    master_link_.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
    master_link_.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
  }
  ~VectorDataSet() override { Close(); }

  // Rows in storage order, and one stored value (through a field of the open dataset).
  int RowCount() const { return static_cast<int>(rows_.size()); }
  int FetchCount() const { return fetches_; }
  void ResetFetchCount() { fetches_ = 0; }

  // Test hooks run inside the operations (they may raise to stand for engine failures).
  std::function<void()> on_internal_edit;
  std::function<void()> on_internal_post;
  std::function<void()> on_internal_delete;
  // Evaluates the Filter text for the record in the filter buffer (field access works).
  std::function<bool(const std::string& filter, TDataSet& dataset)> filter_evaluator;

  // Master/detail: the detail shows the rows whose DetailFields hold the master's MasterFields.
  void SetMasterSource(TDataSource* source) {
    if (source != nullptr && IsLinkedTo(source)) DatabaseError(messages::kCircularDataLink);
    master_link_.SetDataSource(source);
  }
  void SetMasterFields(std::string names) { master_link_.SetFieldNames(std::move(names)); }
  void SetDetailFields(std::string names) { detail_fields_ = std::move(names); }
  TDataSource* GetDataSource() const override { return master_link_.DataSource(); }

  void SetFiltered(bool value) override {
    bool changed = value != Filtered();
    TDataSet::SetFiltered(value);
    if (Active() && changed) First();
  }
  void SetFilterText(const std::string& text) override {
    TDataSet::SetFilterText(text);
    if (Active() && Filtered()) First();
  }
  void SetOnFilterRecord(TFilterRecordEvent handler) override {
    TDataSet::SetOnFilterRecord(std::move(handler));
    if (Active() && Filtered()) First();
  }

  bool IsSequenced() override { return true; }
  void SetRecNo(int value) override {
    CheckBrowseMode();
    if (value == RecNo()) return;
    DoBeforeScroll();
    int seen = 0;
    for (int p = 0; p < RowCount(); ++p) {
      if (Visible(p, Scratch()) && ++seen == value) {
        cursor_ = p;
        Resync({rmCenter});
        DoAfterScroll();
        return;
      }
    }
  }

  bool BookmarkValid(const TBookmark& bookmark) override {
    return Active() && bookmark.size() == 4 && IndexOfId(IdOf(bookmark)) >= 0;
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    int x = IndexOfId(IdOf(a));
    int y = IndexOfId(IdOf(b));
    return x < y ? -1 : (x > y ? 1 : 0);
  }

  std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode) override;

  using TDataSet::ActiveBuffer;
  using TDataSet::BufferCount;
  using TDataSet::WindowRecordCount;

 protected:
  // Opening and closing.
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
  }
  void InternalOpen() override {
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    offsets_.clear();
    record_size_ = 0;
    for (const Column& c : columns_) {
      offsets_.push_back(record_size_);
      record_size_ += 1 + NativeSize(c);
    }
    SetBookmarkSize(4);
    buffer_size_ = record_size_ + CalcFieldsSize() + 5;
    old_buffer_.assign(static_cast<size_t>(buffer_size_), 0);
    scratch_.assign(static_cast<size_t>(buffer_size_), 0);
    cursor_ = -1;
    open_ = true;
  }
  void InternalClose() override {
    open_ = false;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
  }
  bool IsCursorOpen() const override { return open_; }

  // Buffers.
  TRecordBuffer AllocRecordBuffer() override {
    store_.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(buffer_size_)));
    std::memset(store_.back().get(), 0, static_cast<size_t>(buffer_size_));
    return store_.back().get();
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    store_.erase(std::remove_if(store_.begin(), store_.end(), [&](const auto& b) { return b.get() == buffer; }),
                 store_.end());
    buffer = nullptr;
  }
  int GetRecordSize() const override { return record_size_; }
  void InternalInitRecord(TRecordBuffer buffer) override {
    std::memset(buffer, 0, static_cast<size_t>(record_size_));
    SetId(buffer, 0);
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + record_size_, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override {
    int p = cursor_;
    TGetResult result = grOK;
    if (mode == gmCurrent) {
      if (p < 0 || p >= RowCount() || !Visible(p, buffer)) result = grError;
    } else if (mode == gmNext) {
      p = std::max(p, -1) + 1;
      while (p < RowCount() && !Visible(p, buffer)) ++p;
      cursor_ = std::min(p, RowCount());
      if (p >= RowCount()) result = grEOF;
    } else {
      p = std::min(p, RowCount()) - 1;
      while (p >= 0 && !Visible(p, buffer)) --p;
      cursor_ = std::max(p, -1);
      if (p < 0) result = grBOF;
    }
    if (result == grError && do_check) DatabaseError(messages::kRecordNotFound);
    if (result != grOK) return result;
    ++fetches_;
    SetFlag(buffer, bfCurrent);
    GetCalcFields(buffer);
    return grOK;
  }
  TRecordBuffer GetActiveRecordBuffer() override {
    switch (State()) {
      case dsOldValue:
        return old_valid_ ? old_buffer_.data() : TDataSet::GetActiveRecordBuffer();
      case dsCurValue: {
        int p = IndexOfId(IdAt(ActiveBuffer()));
        if (p < 0) return nullptr;
        LoadRow(p, scratch_.data());
        return scratch_.data();
      }
      default:
        return TDataSet::GetActiveRecordBuffer();
    }
  }

  // Bookmarks and navigation.
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override {
    return static_cast<TBookmarkFlag>(buffer[InfoOffset() + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override { SetFlag(buffer, flag); }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& bookmark) const override {
    bookmark.assign(buffer + InfoOffset(), buffer + InfoOffset() + 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& bookmark) override {
    std::memcpy(buffer + InfoOffset(), bookmark.data(), 4);
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    int p = bookmark.size() == 4 ? IndexOfId(IdOf(bookmark)) : -1;
    if (p < 0) DatabaseError(messages::kRecordNotFound);
    cursor_ = p;
  }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    int p = IndexOfId(IdAt(buffer));
    if (p >= 0) cursor_ = p;
  }
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = RowCount(); }
  int GetRecordCount() override {
    CheckActive();
    int count = 0;
    for (int p = 0; p < RowCount(); ++p) count += Visible(p, Scratch()) ? 1 : 0;
    return count;
  }
  int GetRecNo() override {
    TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (buffer == nullptr || IsEmpty()) return -1;
    int target = IndexOfId(IdAt(buffer));
    int seen = 0;
    for (int p = 0; p <= target; ++p) seen += Visible(p, Scratch()) ? 1 : 0;
    return target < 0 ? -1 : seen;
  }
  bool RecordFilterAccepts(TRecordBuffer buffer) override {
    if (!Filter().empty() && filter_evaluator) {
      TRecordBuffer saved = FilterBuffer();
      bool accepted;
      {
        TempState temp(*this, dsFilter);
        SetFilterBuffer(buffer);
        accepted = filter_evaluator(Filter(), *this);
      }
      SetFilterBuffer(saved);
      if (!accepted) return false;
    }
    return RunFilterRecord(buffer);
  }

  // Field data.
  bool GetFieldData(TField* field, void* buffer) override {
    if (field->FieldNo() > 0) return GetFieldData(field->FieldNo(), buffer);
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return false;
    const uint8_t* slot = record + record_size_ + field->Offset();
    if (slot[0] != 0 && buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return slot[0] != 0;
  }
  bool GetFieldData(int field_no, void* buffer) override {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr || field_no < 1 || field_no > static_cast<int>(columns_.size())) return false;
    const Column& column = columns_[static_cast<size_t>(field_no - 1)];
    const uint8_t* slot = record + offsets_[static_cast<size_t>(field_no - 1)];
    if (slot[0] != 0 && buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(NativeSize(column)));
    return slot[0] != 0;
  }
  void SetFieldData(TField* field, const void* buffer) override {
    TDataSetState state = State();
    bool allowed = state == dsEdit || state == dsInsert || state == dsSetKey || state == dsCalcFields ||
                   state == dsFilter || state == dsNewValue || state == dsInternalCalc;
    TRecordBuffer record = GetActiveRecordBuffer();
    if (!allowed || record == nullptr) DatabaseError(messages::kNotEditing);
    if (field->FieldNo() < 1) {
      uint8_t* slot = record + record_size_ + field->Offset();
      slot[0] = buffer != nullptr ? 1 : 0;
      if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
    } else {
      if (state == dsCalcFields) DatabaseError(messages::kNotEditing);
      if (field->ReadOnly() && state != dsSetKey && state != dsFilter) {
        DatabaseErrorFmt(messages::kFieldReadOnly, {field->DisplayName()});
      }
      field->Validate(buffer);
      if (field->FieldKind() != fkInternalCalc) StoreColumn(record, field->FieldNo(), buffer);
    }
    if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
      DataEvent(deFieldChange, DataEventInfo{field, 0});
    }
  }

  // Editing.
  void InternalEdit() override {
    if (on_internal_edit) on_internal_edit();
    std::memcpy(old_buffer_.data(), ActiveBuffer(), static_cast<size_t>(buffer_size_));
    old_valid_ = true;
  }
  void InternalInsert() override {
    std::memset(old_buffer_.data(), 0, static_cast<size_t>(buffer_size_));
    old_valid_ = true;
  }
  void InternalPost() override {
    TDataSet::InternalPost();
    if (on_internal_post) on_internal_post();
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsEdit) {
      int p = IndexOfId(IdAt(buffer));
      if (p < 0) DatabaseError(messages::kRecordNotFound);
      rows_[static_cast<size_t>(p)].data.assign(buffer, buffer + record_size_);
      cursor_ = p;
    } else {
      int p = RowCount();
      if (GetBookmarkFlag(buffer) == bfBOF) {
        p = 0;
      } else if (GetBookmarkFlag(buffer) == bfInserted) {
        int before = IndexOfId(IdAt(buffer));
        if (before >= 0) p = before;
      }
      cursor_ = InsertRow(p, buffer);
    }
    old_valid_ = false;
  }
  void InternalCancel() override { old_valid_ = false; }
  void InternalDelete() override {
    if (on_internal_delete) on_internal_delete();
    int p = IndexOfId(IdAt(ActiveBuffer()));
    if (p < 0) DatabaseError(messages::kRecordNotFound);
    rows_.erase(rows_.begin() + p);
    cursor_ = p;
  }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override {
    if (on_internal_post) on_internal_post();
    int p = append ? RowCount() : std::clamp(cursor_, 0, RowCount());
    cursor_ = InsertRow(p, buffer);
  }
  void DoOnNewRecord() override {
    if (master_link_.Active() && !master_link_.Fields().empty()) {
      std::vector<TField*> detail;
      GetFieldList(detail, detail_fields_);
      for (size_t k = 0; k < detail.size() && k < master_link_.Fields().size(); ++k) {
        detail[k]->SetValue(master_link_.Fields()[k]->Value());
      }
    }
    TDataSet::DoOnNewRecord();
  }

 private:
  struct Row {
    int32_t id;
    std::vector<uint8_t> data;
  };
  class BlobStream;

  static int NativeSize(const Column& c) {
    switch (c.type) {
      case ftString:
      case ftFixedChar:
      case ftGuid:
        return c.size + 1;
      case ftWideString:
        return (c.size + 1) * 2;
      case ftSmallint:
      case ftWord:
      case ftBoolean:
        return 2;
      case ftLargeint:
      case ftFloat:
      case ftCurrency:
      case ftDateTime:
        return 8;
      case ftBCD:
        return 34;
      case ftBytes:
        return c.size;
      case ftVarBytes:
        return c.size + 2;
      default:
        return 4;  // integers, dates, times and BLOB handles
    }
  }
  int InfoOffset() const { return record_size_ + CalcFieldsSize(); }
  void SetId(TRecordBuffer buffer, int32_t id) { std::memcpy(buffer + InfoOffset(), &id, 4); }
  int32_t IdAt(TRecordBuffer buffer) const {
    int32_t id;
    std::memcpy(&id, buffer + InfoOffset(), 4);
    return id;
  }
  static int32_t IdOf(const TBookmark& bookmark) {
    int32_t id;
    std::memcpy(&id, bookmark.data(), 4);
    return id;
  }
  void SetFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[InfoOffset() + 4] = flag; }
  int IndexOfId(int32_t id) const {
    for (int p = 0; p < RowCount(); ++p) {
      if (rows_[static_cast<size_t>(p)].id == id) return p;
    }
    return -1;
  }
  int InsertRow(int p, TRecordBuffer buffer) {
    rows_.insert(rows_.begin() + p, Row{++last_id_, std::vector<uint8_t>(buffer, buffer + record_size_)});
    return p;
  }
  void LoadRow(int p, TRecordBuffer buffer) {
    const Row& row = rows_[static_cast<size_t>(p)];
    std::memcpy(buffer, row.data.data(), static_cast<size_t>(record_size_));
    SetId(buffer, row.id);
  }
  TRecordBuffer Scratch() { return scratch_.data(); }
  void StoreColumn(TRecordBuffer record, int field_no, const void* value) {
    const Column& column = columns_[static_cast<size_t>(field_no - 1)];
    uint8_t* slot = record + offsets_[static_cast<size_t>(field_no - 1)];
    slot[0] = value != nullptr ? 1 : 0;
    if (value != nullptr) {
      std::memcpy(slot + 1, value, static_cast<size_t>(NativeSize(column)));
    } else {
      std::memset(slot + 1, 0, static_cast<size_t>(NativeSize(column)));
    }
  }
  // Loads row p into the buffer; true when it is inside the master range and passes the
  // filter (while Filtered).
  bool Visible(int p, TRecordBuffer buffer) {
    LoadRow(p, buffer);
    if (range_active_ && !InRange(buffer)) return false;
    return !Filtered() || RecordFilterAccepts(buffer);
  }
  bool InRange(TRecordBuffer buffer) {
    std::vector<TField*> fields;
    GetFieldList(fields, detail_fields_);
    TRecordBuffer saved = FilterBuffer();
    bool inside = true;
    {
      TempState temp(*this, dsFilter);
      SetFilterBuffer(buffer);
      for (size_t k = 0; k < fields.size() && k < range_.size(); ++k) {
        if (fields[k]->Value() != range_[k]) inside = false;
      }
    }
    SetFilterBuffer(saved);
    return inside;
  }
  void MasterChanged() {
    CheckBrowseMode();
    range_.clear();
    for (TField* field : master_link_.Fields()) range_.push_back(field->Value());
    range_active_ = true;
    First();
  }
  void MasterDisabled() {
    range_active_ = false;
    range_.clear();
    First();
  }

  std::vector<Column> columns_;
  std::vector<int> offsets_;
  int record_size_ = 0;
  int buffer_size_ = 0;
  std::vector<Row> rows_;
  int32_t last_id_ = 0;
  int cursor_ = -1;
  bool open_ = false;
  int fetches_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> store_;
  std::vector<uint8_t> old_buffer_;
  bool old_valid_ = false;
  std::vector<uint8_t> scratch_;
  std::map<int32_t, std::string> blobs_;
  int32_t last_blob_ = 0;

  TMasterDataLink master_link_;
  std::string detail_fields_;
  std::vector<Variant> range_;
  bool range_active_ = false;
};

// A BLOB of the active record as a memory stream; a written stream stores its text under a new
// handle when it is destroyed and reports the field change.
class VectorDataSet::BlobStream : public TMemoryStream {
 public:
  BlobStream(VectorDataSet& dataset, TField& field, TRecordBuffer record, bool truncate)
      : dataset_(dataset), field_(field), record_(record) {
    int32_t handle = 0;
    if (record_ != nullptr && dataset_.GetFieldData(field_.FieldNo(), &handle) && handle != 0) {
      const std::string& text = dataset_.blobs_[handle];
      TMemoryStream::Write(text.data(), static_cast<int64_t>(text.size()));
      Seek(0, soBeginning);
    }
    if (truncate) {
      TMemoryStream::SetSize(0);
      modified_ = true;
    }
  }
  ~BlobStream() override {
    if (!modified_ || record_ == nullptr) return;
    try {
      const std::vector<uint8_t>& bytes = Memory();
      int32_t handle = 0;
      if (!bytes.empty()) {
        handle = ++dataset_.last_blob_;
        dataset_.blobs_[handle] = std::string(bytes.begin(), bytes.end());
      }
      dataset_.StoreColumn(record_, field_.FieldNo(), handle != 0 ? &handle : nullptr);
      if (auto* blob = dynamic_cast<TBlobField*>(&field_)) blob->SetModified(true);
      dataset_.DataEvent(deFieldChange, DataEventInfo{&field_, 0});
    } catch (...) {
      HandleApplicationException();
    }
  }
  int64_t Write(const void* buffer, int64_t count) override {
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }
  void SetSize(int64_t size) override {
    modified_ = true;
    TMemoryStream::SetSize(size);
  }

 private:
  VectorDataSet& dataset_;
  TField& field_;
  TRecordBuffer record_;
  bool modified_ = false;
};

inline std::unique_ptr<TStream> VectorDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  TRecordBuffer record = GetActiveRecordBuffer();
  if (mode != bmRead) {
    if (field.ReadOnly()) DatabaseErrorFmt(messages::kFieldReadOnly, {field.DisplayName()});
    if (State() != dsEdit && State() != dsInsert) DatabaseError(messages::kNotEditing);
  }
  return std::make_unique<BlobStream>(*this, field, record, mode == bmWrite);
}

// The message of what `f` raises, or "no error".
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// An open dataset over the columns holding the rows (appended in order), on its first record.
inline std::unique_ptr<VectorDataSet> MakeDataSet(std::vector<VectorDataSet::Column> columns,
                                                  const std::vector<std::vector<Variant>>& rows) {
  auto dataset = std::make_unique<VectorDataSet>(std::move(columns));
  dataset->Open();
  for (const auto& row : rows) dataset->AppendRecord(row);
  dataset->First();
  return dataset;
}

// A link that writes what it is told into a log.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "not editing"); }
  void RecordChanged(TField* field) override {
    log.push_back(field != nullptr ? "field " + field->FieldName() : "record");
  }
  void DataSetChanged() override { log.push_back("dataset"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  void LayoutChanged() override { log.push_back("layout"); }
  void UpdateData() override { log.push_back("update"); }
  void CheckBrowseMode() override { log.push_back("browse"); }
  void FocusControl(TField* field) override { log.push_back("focus " + (field ? field->FieldName() : "")); }
};

// A data source on a dataset with a recording link on it.
struct LinkedRecorder {
  explicit LinkedRecorder(TDataSet& dataset) {
    source.SetDataSet(&dataset);
    link.SetDataSource(&source);
  }
  TDataSource source;
  RecordingLink link;
};

}  // namespace platform::testing_support
