// The table layout the benchmarks over data files share: an integer Amount (its value at byte 26)
// and a 20-character Code, 56 bytes a record.
#pragma once

#include <array>
#include <vector>

#include "engine/core/formats/data_file.h"
#include "engine/core/values/field_types.h"

namespace bench_tables {

inline std::vector<cairn::FieldDescriptor> AmountAndCodeFields() {
  std::vector<cairn::FieldDescriptor> fields(2);
  fields[0].SetNumber(1);
  fields[0].SetName("Amount");
  fields[0].SetType(cairn::kFieldTypeInteger);
  fields[0].SetFieldSize(4);
  fields[0].SetOffset(25);
  fields[1].SetNumber(2);
  fields[1].SetName("Code");
  fields[1].SetType(cairn::kFieldTypeString);
  fields[1].SetLength(20);
  fields[1].SetFieldSize(21);
  fields[1].SetOffset(30);
  return fields;
}

// The parameters of "INSERT INTO ... VALUES (?, ?, ?)" into an (INTEGER, INTEGER, VARCHAR(20)) table,
// laid out as a record image: a null byte before each value.
inline std::array<cairn::FieldDescriptor, 3> IdKeyNameParams() {
  std::array<cairn::FieldDescriptor, 3> descriptors;
  descriptors[0].SetType(cairn::kFieldTypeInteger);
  descriptors[0].SetFieldSize(4);
  descriptors[1] = descriptors[0];
  descriptors[1].SetOffset(5);
  descriptors[2].SetType(cairn::kFieldTypeString);
  descriptors[2].SetFieldSize(21);
  descriptors[2].SetOffset(10);
  return descriptors;
}

}  // namespace bench_tables
