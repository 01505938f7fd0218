// The trigger record and its one-record dataset.
#include "engine/components/cairn_record.h"

namespace cairn {

// ---- TCairnRecordDataSet

TCairnRecordDataSet::~TCairnRecordDataSet() {
  try {
    // The close has to happen in this destructor: once the base destructor runs, virtual calls no
    // longer reach this class's InternalClose, and the fields would stay bound.
    Close();
  } catch (...) {
    // A destructor has no one to report to.
  }
}

void TCairnRecordDataSet::Attach(TDataCursor& cursor, int32_t record_number, bool table_layout, uint8_t* old_buffer,
                                 uint8_t* current_buffer) {
  // The bound fields depend on the cursor and the layout, not on the record. A second trigger on
  // the same cursor and layout therefore keeps the dataset open, while a change of either closes
  // it before cursor_ and table_layout_ are overwritten.
  const bool same_fields = Active() && cursor_ == &cursor && table_layout_ == table_layout;
  if (Active() && !same_fields) Close();
  cursor_ = &cursor;
  record_number_ = record_number;
  table_layout_ = table_layout;
  old_ = old_buffer;
  current_ = current_buffer;
  if (!Active()) {
    Open();
    return;
  }
  // The window's buffers are the engine's buffers of the last record: take the new ones.
  SetBufListSize(0);
  // The list is emptied first and then regrown, because AllocRecordBuffer hands out current_ at
  // the time of the call; entries kept from the previous record would point at its buffer.
  SetBufListSize(BufferCount() + 1);
  position_ = 1;
  Resync({});
}

void TCairnRecordDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (cursor_ == nullptr) return;
  for (int32_t n = 1; n <= cursor_->Fields().Count(); ++n) {
    const FieldDescriptor& descriptor = table_layout_ ? cursor_->TableFields().Get(n) : cursor_->Fields().Get(n);
    FieldDescription field = ReadFieldDescriptor(descriptor);
    // The number is the 1-based loop position in both layouts, the same number DescriptorOf later
    // looks up.
    field.field_no = n;
    AddFieldDefFromDescriptor(field);
  }
}

void TCairnRecordDataSet::InternalOpen() {
  if (cursor_ == nullptr) return;
  // Clearing the flag makes Update rebuild the definitions, which may date from another cursor or
  // layout.
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  index_ = IndexInfo::Of(*cursor_, true);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  position_ = 0;
}

void TCairnRecordDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  index_ = {};
}

// Moves position_ and copies nothing, since the record already lies in the engine's buffer. After
// InternalFirst, gmNext goes from 0 to 1 and answers grOK, and the next one reaches 2 and answers
// grEOF. After InternalLast, gmPrior goes from 2 to 1, then to 0 with grBOF.
platform::TGetResult TCairnRecordDataSet::GetRecord(platform::TRecordBuffer, platform::TGetMode mode, bool) {
  if (cursor_ == nullptr) return platform::grError;
  switch (mode) {
    case platform::gmCurrent:
      return position_ == 1 ? platform::grOK : position_ > 1 ? platform::grEOF : platform::grBOF;
    case platform::gmNext:
      ++position_;
      return position_ < 2 ? platform::grOK : platform::grEOF;
    case platform::gmPrior:
      --position_;
      return position_ < 1 ? platform::grBOF : platform::grOK;
  }
  return platform::grError;
}

platform::TRecordBuffer TCairnRecordDataSet::GetActiveRecordBuffer() {
  return State() == platform::dsOldValue ? old_ : current_;
}

// Callers must have checked cursor_ first. A number outside 1 to Count gives null, which
// GetFieldData reports as no value.
const FieldDescriptor* TCairnRecordDataSet::DescriptorOf(int field_no) const {
  if (field_no < 1 || field_no > cursor_->Fields().Count()) return nullptr;
  return table_layout_ ? &cursor_->TableFields().Get(field_no) : cursor_->Fields().At(field_no);
}

bool TCairnRecordDataSet::GetFieldData(int field_no, void* buffer) {
  platform::TRecordBuffer record = GetActiveRecordBuffer();
  const FieldDescriptor* descriptor = cursor_ != nullptr ? DescriptorOf(field_no) : nullptr;
  if (record == nullptr || descriptor == nullptr) return false;
  const std::span<const uint8_t> span(record, static_cast<size_t>(cursor_->GetRecordSize()));
  std::span<uint8_t> value;
  // With a null buffer the span stays empty, and the call serves as a test for null alone.
  if (buffer != nullptr) value = {static_cast<uint8_t*>(buffer), descriptor->FieldSize()};
  const auto number = static_cast<int16_t>(field_no);
  // The engine's answer is inverted, because the platform expects true when the field has a value.
  return !cursor_->GetFieldData(number, span, value, table_layout_ ? FieldNumbering::kTable : FieldNumbering::kCursor);
}

bool TCairnRecordDataSet::GetFieldData(platform::TField* field, void* buffer) {
  return GetFieldData(field->FieldNo(), buffer);
}

void TCairnRecordDataSet::SetFieldData(platform::TField* field, const void* buffer) {
  const platform::TDataSetState state = State();
  // A write outside the editing states is dropped without an error, so a handler that runs after
  // the write cannot alter the record.
  if (state != platform::dsEdit && state != platform::dsInsert && state != platform::dsSetKey) return;
  if (field->FieldNo() > 0 && cursor_ != nullptr) {
    const std::span<uint8_t> span(current_, static_cast<size_t>(cursor_->GetRecordSize()));
    const auto number = static_cast<int16_t>(field->FieldNo());
    const auto* value = static_cast<const uint8_t*>(buffer);
    cursor_->SetFieldData(number, span, value, table_layout_ ? FieldNumbering::kTable : FieldNumbering::kCursor);
  }
  // The change is announced even for a field without a positive number, for which nothing was
  // stored above.
  DataEvent(platform::deFieldChange, {field, 0});
}

void TCairnRecordDataSet::SetStateFieldValue(platform::TDataSetState state, platform::TField& field,
                                             const platform::Variant& value) {
  if (state == platform::dsOldValue) return;
  TCairnBaseDataSet::SetStateFieldValue(state, field, value);
}

// ---- TCairnRecord

TCairnRecord::TCairnRecord() : dataset_(std::make_unique<TCairnRecordDataSet>()) {}

TCairnRecord::~TCairnRecord() = default;

void TCairnRecord::Attach(TDataCursor& cursor, int32_t record_number, bool table_layout, uint8_t* old_buffer,
                          uint8_t* current_buffer) {
  dataset_->Attach(cursor, record_number, table_layout, old_buffer, current_buffer);
}

void TCairnRecord::BeginEdit() { dataset_->Edit(); }

void TCairnRecord::EndEdit() {
  if (!IsEditing()) return;
  // Field writes are already in the engine's buffer and InternalPost is empty, so Post here ends
  // the edit state rather than storing anything.
  if (dataset_->Modified()) {
    dataset_->Post();
  } else {
    dataset_->Cancel();
  }
}

bool TCairnRecord::IsEditing() const { return dataset_->State() == platform::dsEdit; }

}  // namespace cairn
