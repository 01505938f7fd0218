// What a new table is made of: the definition that creating, altering and copying a table take, the
// same for every kind of database.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"

namespace cairn {

struct TableDefinition {
  TDataFile::HeaderInfo Header;  // encrypted and the check value are filled when the files are made
  std::vector<FieldDescriptor> Fields;
  std::optional<IndexDescriptor> Primary;  // the default primary index when absent
  std::vector<IndexDescriptor> Secondaries;
  std::optional<IndexDescriptor> TextIndexParams;
  bool Encrypted = false;
  std::string Password;
};

}  // namespace cairn
