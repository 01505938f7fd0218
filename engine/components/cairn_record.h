// The trigger record: the record the engine is writing, shown to a trigger or record-error handler
// of the engine component as a one-record dataset, so that the handler reads (and, before the write
// or in an error event, changes) its fields through the ordinary field API.
//
// A TCairnRecord belongs to one cursor (the cursor keeps it as its attachment and frees it when it
// closes) and is reused for every trigger of that cursor. Its dataset does not own its buffers:
// Attach hands it the engine's old and current record buffers, in the table's physical layout or in
// the cursor's own, and field writes go straight into the current buffer, where the engine's write
// takes them up. The old-value state reads the old buffer (an error event passes the failing record
// as both).
//
// The dataset holds exactly one record: from it, Next reaches the end and Prior the beginning.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/components/cairn_dataset.h"

namespace cairn {

class TCairnRecordDataSet : public TCairnBaseDataSet {
 public:
  TCairnRecordDataSet() = default;
  ~TCairnRecordDataSet() override;

  // Takes the record; refreshes an open dataset, opens a closed one.
  void Attach(TDataCursor& cursor, int32_t record_number, bool table_layout, uint8_t* old_buffer,
              uint8_t* current_buffer);
  uint8_t* CurrentBuffer() const { return current_; }

  bool GetIsIndexField(const platform::TField& field) const override { return index_.Contains(field.FieldNo()); }
  void SetStateFieldValue(platform::TDataSetState state, platform::TField& field,
                          const platform::Variant& value) override;

 protected:
  FieldNumbering Numbering() const override { return table_layout_ ? FieldNumbering::kTable : FieldNumbering::kCursor; }

  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }

  // Every buffer is the engine's current record buffer.
  platform::TRecordBuffer AllocRecordBuffer() override { return current_; }
  void FreeRecordBuffer(platform::TRecordBuffer& buffer) override { buffer = nullptr; }
  int GetRecordSize() const override { return cursor_ != nullptr ? cursor_->GetRecordSize() : 0; }
  platform::TGetResult GetRecord(platform::TRecordBuffer buffer, platform::TGetMode mode, bool do_check) override;
  int GetRecordCount() override { return 1; }
  int GetRecNo() override { return record_number_; }
  platform::TRecordBuffer GetActiveRecordBuffer() override;

  bool GetFieldData(platform::TField* field, void* buffer) override;
  bool GetFieldData(int field_no, void* buffer) override;
  void SetFieldData(platform::TField* field, const void* buffer) override;
  bool GetCanModify() override { return true; }

  platform::TBookmarkFlag GetBookmarkFlag(platform::TRecordBuffer) const override { return platform::bfCurrent; }
  // Before the record and after it.
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }
  // The one record.
  void InternalGotoBookmark(const platform::TBookmark&) override { position_ = 1; }
  void InternalSetToRecord(platform::TRecordBuffer) override { position_ = 1; }
  void InternalInitRecord(platform::TRecordBuffer) override {}
  void InternalPost() override {}
  void InternalAddRecord(platform::TRecordBuffer, bool) override {}
  void InternalDelete() override {}

 private:
  const FieldDescriptor* DescriptorOf(int field_no) const;

  bool table_layout_ = true;
  int32_t record_number_ = 0;
  uint8_t* old_ = nullptr;
  uint8_t* current_ = nullptr;
  int position_ = 0;  // 0 before the record, 1 on it, 2 after it
  IndexInfo index_;
};

class TCairnRecord : public TDataCursor::Attachment {
 public:
  TCairnRecord();
  ~TCairnRecord() override;
  TCairnRecord(const TCairnRecord&) = delete;
  TCairnRecord& operator=(const TCairnRecord&) = delete;

  TCairnRecordDataSet& RecordDataSet() const { return *dataset_; }
  platform::TField& FieldByName(std::string_view name) const { return dataset_->FieldByName(name); }

  void Attach(TDataCursor& cursor, int32_t record_number, bool table_layout, uint8_t* old_buffer,
              uint8_t* current_buffer);
  // Edit state: field writes go into the current buffer.
  void BeginEdit();
  // Posts a modified edit, cancels another; nothing outside edit state.
  void EndEdit();
  bool IsEditing() const;

 private:
  std::unique_ptr<TCairnRecordDataSet> dataset_;
};

}  // namespace cairn
