// Lookups over a cursor's field descriptors.
#include "engine/cursor/interface/field_list.h"

#include <string>

#include "engine/core/engine/engine_errors.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/cursor/interface/data_cursor.h"

namespace cairn {

namespace {
// The pseudo-fields every table has, by the numbers the field calls give them.
constexpr int32_t kRecordIDNumber = -1;
constexpr int32_t kRecordHashNumber = -2;
}  // namespace

int32_t FieldList::BlobCount() const {
  int32_t count = 0;
  for (const FieldDescriptor& field : fields_) {
    if (field.Type() == kFieldTypeBlob) ++count;
  }
  return count;
}

const FieldDescriptor& FieldList::Get(int32_t n) const {
  const FieldDescriptor* field = At(n);
  if (field != nullptr) return *field;
  // A cursor's field is named by its number and the name messages give the table; a table's field
  // is the table's own, under its real name.
  if (numbering_ == FieldNumbering::kCursor) cursor_->RaiseError(CAIRN_OUTOFRANGE, std::to_string(n));
  cursor_->RaiseTableError(CAIRN_OUTOFRANGE);
}

const FieldDescriptor& FieldList::ByName(std::string_view name) const {
  const std::string wanted = UpperCaseName(name);
  for (const FieldDescriptor& field : fields_) {
    if (UpperCaseName(field.Name()) == wanted) return field;
  }
  cursor_->RaiseError(CAIRN_OUTOFRANGE, name);
}

int32_t FieldList::NumberByName(std::string_view name) const {
  const std::string wanted = UpperCaseName(name);
  if (wanted == "RECORDID") return kRecordIDNumber;
  if (wanted == "RECORDHASH") return kRecordHashNumber;
  for (const FieldDescriptor& field : fields_) {
    if (UpperCaseName(field.Name()) == wanted) return field.Number();
  }
  return 0;
}

const FieldDescriptor* FieldList::BaseOf(std::string_view name) const {
  const std::string wanted = UpperCaseName(name);
  for (const FieldDescriptor& field : fields_) {
    if (UpperCaseName(field.Name()) != wanted) continue;
    const uint16_t base = bytes::GetU16(field.Bytes(), field_descriptor::kBaseFieldNumber);
    if (field.Computed() || base == 0) return nullptr;
    return &cursor_->TableFields().Get(base);
  }
  return nullptr;
}

}  // namespace cairn
