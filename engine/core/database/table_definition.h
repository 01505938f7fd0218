// What a new table is made of: the definition that creating, altering and copying a table take, the
// same for every kind of database.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"

namespace cairn {

struct TableDefinition {
  TableHeaderInfo Header;  // encrypted and the check value are filled when the files are made
  std::vector<FieldDescriptor> Fields;
  std::optional<IndexDescriptor> Primary;  // the default primary index when absent
  std::vector<IndexDescriptor> Secondaries;
  std::optional<IndexDescriptor> TextIndexParams;
  bool Encrypted = false;
  std::string Password;
};

// The index page size of a new table: 4096 for keys up to 256 bytes, 8192 up to 512, else 16384.
// key_sizes are the key lengths of every index (suffix included).
int32_t ChooseIndexPageSize(std::span<const int32_t> key_sizes);

// The index page size a table made from the definition gets when it names none: the rule above over
// each index's key, which is every field's key bytes with its null flag and the record id that a
// non-unique index appends. The record layout is not made yet, so a field's size comes from its type
// and length.
int32_t DefaultIndexPageSize(const TableDefinition& definition);

}  // namespace cairn
