// The local cursor: the values of records. Empty records and defaults, constraints and their bound
// texts, auto-increment values, RecordIDs and RecordHashes, field data with the string rules, and
// the field descriptors by number and name.
//
// RecordHash: the digest of the record's field bytes. The bytes of a BLOB field (its first block
// and BLOB id) change whenever the value is written, so they stay out of the field bytes; instead
// the BLOB ids of all BLOB fields follow them into the digest. A write gives every modified BLOB a
// new id, so an edit of nothing but a memo changes the hash and another user's change check (8708)
// sees it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/files/os_layer.h"
#include "engine/core/values/bcd.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/engine_utils.h"
#include "engine/core/values/field_text.h"
#include "engine/core/values/locale_compare.h"
#include "engine/cursor/interface/record_values.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/locale/number_text.h"

namespace cairn {

namespace {

constexpr int32_t kMaxAutoIncValue = 2'147'483'647;

template <class T>
T ValueAt(std::span<const uint8_t> record, size_t offset) {
  T value{};
  std::memcpy(&value, record.data() + offset, sizeof(T));
  return value;
}

template <class T>
int Compare(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Empty records and defaults

void LocalCursor::InitRecordBuffer(std::span<uint8_t> record) const {
  std::fill_n(record.begin(), std::min(record.size(), static_cast<size_t>(GetRecordSize())), 0);
}

void LocalCursor::InitRecord(std::span<uint8_t> record) {
  InitRecordBuffer(record);
  if (!HasDefaults()) return;
  for (const FieldDescriptor& field : open_->fields) {
    if (field.Default().empty() || field.Type() == kFieldTypeBlob) continue;
    WriteDefaultValue(field, open_->locale_id, record);
  }
}

// ---------------------------------------------------------------------------------------------
// Constraints

void LocalCursor::CheckConstraints(std::span<const uint8_t> record) const {
  for (const FieldDescriptor& field : open_->fields) {
    const std::string minimum = field.Minimum();
    const std::string maximum = field.Maximum();
    if (!field.Required() && minimum.empty() && maximum.empty()) continue;
    const bool null = record[field.Offset()] == 0;
    const std::string name = field.Name();
    if (field.Required() && null) RaiseError(CAIRN_REQDERR, name);
    // An empty text is null, and is still held against its bounds; other null values are not.
    if (null && field.Type() != kFieldTypeString) continue;
    if (!minimum.empty() && CompareWithBound(field, record, minimum) < 0) RaiseError(CAIRN_MINVALERR, name);
    if (!maximum.empty() && CompareWithBound(field, record, maximum) > 0) RaiseError(CAIRN_MAXVALERR, name);
  }
}

int LocalCursor::CompareWithBound(const FieldDescriptor& field, std::span<const uint8_t> record,
                                  std::string_view bound) const {
  const size_t at = static_cast<size_t>(field.Offset()) + 1;
  switch (field.Type()) {
    case kFieldTypeString: {
      const std::string value(reinterpret_cast<const char*>(record.data() + at),
                              strnlen(reinterpret_cast<const char*>(record.data() + at), field.FieldSize()));
      const std::string limit(bound);
      return LocaleCompareText(open_->locale_id, value.c_str(), limit.c_str(), false, 0);
    }
    case kFieldTypeDate:
      return Compare(ValueAt<int32_t>(record, at), TextToDate(bound));
    case kFieldTypeTime:
      return Compare(ValueAt<int32_t>(record, at), TextToTime(bound));
    case kFieldTypeTimestamp:
      return Compare(ValueAt<double>(record, at), TextToDateTime(bound));
    case kFieldTypeSmallInt:
      return Compare<int32_t>(ValueAt<int16_t>(record, at), TextToInt(bound));
    case kFieldTypeInteger:
      return Compare(ValueAt<int32_t>(record, at), TextToInt(bound));
    case kFieldTypeWord:
      return Compare<int32_t>(ValueAt<uint16_t>(record, at), TextToInt(bound));
    case kFieldTypeLargeInt:
      return Compare(ValueAt<int64_t>(record, at), platform::StrToInt64(bound));
    case kFieldTypeFloat:
      return Compare(ValueAt<double>(record, at), TextToFloat(bound));
    case kFieldTypeBcd:
      return Compare(BCDToCurrency(ReadBcd(record.data() + at)), TextToCurrency(bound));
    case kFieldTypeBoolean: {
      // TRUE counts as the lower value: a minimum of FALSE refuses TRUE, a maximum of TRUE
      // refuses FALSE. Tables in use rely on this order.
      const int value = record[at] != 0 ? 0 : 1;
      const int limit = TextToBoolean(bound) ? 0 : 1;
      return Compare(value, limit);
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Auto-increment, RecordID and RecordHash

void LocalCursor::ApplyAutoIncBefore(std::span<uint8_t> record) const {
  const int32_t last = open_->table->LastAutoInc();
  for (const FieldDescriptor& field : open_->fields) {
    if (field.Type() != kFieldTypeInteger || field.Subtype() != kSubtypeAutoInc) continue;
    if (record[field.Offset()] != 0) continue;
    // Past the last value the table is full: after a wrap the header would keep the highest value
    // and every later record would get the same one.
    if (last >= kMaxAutoIncValue) RaiseError(CAIRN_TABLEFULL);
    const int32_t next = last + 1;
    record[field.Offset()] = 1;
    bytes::PutI32(record, static_cast<size_t>(field.Offset()) + 1, next);
  }
}

void LocalCursor::ApplyAutoIncAfter(std::span<const uint8_t> record) {
  for (const FieldDescriptor& field : open_->fields) {
    if (field.Type() != kFieldTypeInteger || field.Subtype() != kSubtypeAutoInc) continue;
    if (record[field.Offset()] == 0) continue;
    open_->table->RaiseLastAutoInc(bytes::GetI32(record, static_cast<size_t>(field.Offset()) + 1));
  }
}

int32_t LocalCursor::GetLastAutoIncValue() {
  if (!Active()) return 0;
  return Reading([&] { return open_->table->LastAutoInc(); }, ReadBracket::Entry::kOperation);
}

TableFileImages LocalCursor::GetTableFileImages() const {
  TableFileImages images;
  if (!Active()) return images;
  const LocalTable& table = *open_->table;
  images.data = table.DataFile().HeaderCopy();
  images.index = table.IndexFile().HeaderCopy();
  if (table.HasBlobFields()) images.blob = table.BlobFile().HeaderCopy();
  images.attribute_read_only = table.AttributeReadOnly();
  images.session_uses = database_.UseCount(table);
  return images;
}

int32_t LocalCursor::GetPhysicalRecordCount() {
  if (!Active()) return 0;
  return Reading([&] { return open_->table->DataFile().GetBufferCount(); }, ReadBracket::Entry::kOperation);
}

int64_t LocalCursor::GetTableSize() {
  CheckPositioned();
  LocalTable& table = *open_->table;
  return table.FileSize(FileKind::kData) + table.FileSize(FileKind::kIndex) + table.FileSize(FileKind::kBlob);
}

void LocalCursor::ApplyRecordIDBefore(std::span<uint8_t> record) const {
  if (flags_.KeepRecordIDs) return;
  const int32_t last = open_->table->LastRecordID();
  if (last >= record_layout::kMaxRecordID) RaiseError(CAIRN_TABLEFULL);
  bytes::PutI32(record, record_layout::kRecordID, last + 1);
}

void LocalCursor::ApplyRecordIDAfter(std::span<const uint8_t> record) {
  open_->table->RaiseLastRecordID(bytes::GetI32(record, record_layout::kRecordID));
}

MD5Digest LocalCursor::ComputeRecordHash(std::span<const uint8_t> record) const {
  return open_->writer->RecordHash(record, flags_.StatementResult);
}

bool LocalCursor::RecordChanged(std::span<const uint8_t> caller, std::span<const uint8_t> table) const {
  return table[record_layout::kStatus] == record_layout::kDeleted ||
         !std::equal(caller.begin() + record_layout::kRecordHash,
                     caller.begin() + record_layout::kRecordHash + record_layout::kRecordHashSize,
                     table.begin() + record_layout::kRecordHash);
}

// ---------------------------------------------------------------------------------------------
// Field data

bool LocalCursor::GetFieldData(int16_t field, std::span<const uint8_t> record, std::span<uint8_t> value,
                               FieldNumbering numbering) const {
  return ReadFieldData(numbering, field, record, value);
}

void LocalCursor::SetFieldData(int16_t field, std::span<uint8_t> record, const uint8_t* value,
                               FieldNumbering numbering) {
  WriteFieldData(numbering, field, record, value);
}

const FieldDescriptor& LocalCursor::FieldOf(FieldNumbering numbering, int16_t field) const {
  // The per-row paths (a statement's values go in by the table's numbers): the descriptor found
  // inline, the field list asked only to raise.
  if (numbering == FieldNumbering::kTable) {
    const FieldList table = TableFields();
    const FieldDescriptor* descriptor = table.At(field);
    return descriptor != nullptr ? *descriptor : table.Get(field);
  }
  const FieldDescriptor* descriptor = FieldDescriptorAt(field);
  return descriptor != nullptr ? *descriptor : Fields().Get(field);
}

bool LocalCursor::ReadFieldData(FieldNumbering numbering, int16_t field, std::span<const uint8_t> record,
                                std::span<uint8_t> value) const {
  if (ReadPseudoField(field, record, value)) return false;
  // The per-row path: the cursor's own fields by their slots.
  if (numbering == FieldNumbering::kCursor && open_ && field >= 1 &&
      static_cast<size_t>(field) <= open_->field_slots.size()) {
    return open_->field_slots[static_cast<size_t>(field - 1)].Read(record.data(), value);
  }
  return FieldSlot::Of(FieldOf(numbering, field)).Read(record.data(), value);
}

void LocalCursor::WriteFieldData(FieldNumbering numbering, int16_t field, std::span<uint8_t> record,
                                 const uint8_t* value) {
  if (field == kRecordIDField || field == kRecordHashField) return;
  WriteFieldValue(FieldOf(numbering, field), open_->locale_id, record, value);
}

std::span<const FieldDescriptor> LocalCursor::FieldDescriptors(FieldNumbering numbering) const {
  if (!open_) return {};
  return numbering == FieldNumbering::kTable ? open_->table->FieldDescriptors()
                                             : std::span<const FieldDescriptor>(open_->fields);
}

const std::vector<FieldDescriptor>& LocalCursor::FieldCopies() const {
  static const std::vector<FieldDescriptor> none;
  return open_ ? open_->fields : none;
}

}  // namespace cairn
