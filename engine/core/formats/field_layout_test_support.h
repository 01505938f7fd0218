// Field descriptors for tests of the table files: a field by name and type, and a list laid out
// as table creation lays it out (numbers, sizes and offsets).
#pragma once

#include <string>
#include <vector>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/field_types.h"

namespace cairn::testing_files {

inline FieldDescriptor Field(const std::string& name, uint8_t type, uint16_t length = 0, uint8_t subtype = 0) {
  FieldDescriptor field;
  field.SetName(name);
  field.SetType(type);
  field.SetSubtype(subtype);
  field.SetLength(length);
  return field;
}

inline std::vector<FieldDescriptor> LayOut(std::vector<FieldDescriptor> fields) {
  uint32_t offset = kRecordFieldsOffset;
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDescriptor& field = fields[i];
    field.SetNumber(static_cast<int16_t>(i + 1));
    const uint32_t size = ComputeFieldSize(field.Type(), field.Subtype(), field.Length());
    field.SetFieldSize(static_cast<uint16_t>(size));
    field.SetOffset(static_cast<uint16_t>(offset));
    offset += size + 1;
  }
  return fields;
}

}  // namespace cairn::testing_files
