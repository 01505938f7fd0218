// The index page size a new table gets by default.
#include "engine/core/database/table_definition.h"

#include <algorithm>

#include "engine/core/values/field_types.h"

namespace cairn {

// Only the longest key counts: 256 gives 4096, 257 gives 8192, 513 gives 16384, and an empty list
// gives 4096.
int32_t ChooseIndexPageSize(std::span<const int32_t> key_sizes) {
  int32_t largest = 0;
  for (int32_t size : key_sizes) largest = std::max(largest, size);
  if (largest <= 256) return 4096;
  if (largest <= 512) return 8192;
  return 16384;
}

int32_t DefaultIndexPageSize(const TableDefinition& definition) {
  std::vector<int32_t> key_sizes;
  auto measure = [&](const IndexDescriptor& index) {
    int32_t key = 0;
    for (int32_t i = 0; i < index.ListedFieldCount(); ++i) {
      const int16_t number = index.FieldNumber(i);
      // The numbers -1 and -2 stand for no entry of Fields and add fixed byte counts. Positive
      // numbers count from 1, and one past the last field adds nothing.
      if (number == -1) {
        key += 5;
      } else if (number == -2) {
        key += 17;
      } else if (number > 0 && static_cast<size_t>(number) <= definition.Fields.size()) {
        const FieldDescriptor& field = definition.Fields[static_cast<size_t>(number - 1)];
        const auto type = static_cast<EngineFieldType>(field.Type());
        const uint32_t size = ComputeFieldSize(type, static_cast<FieldSubtype>(field.Subtype()), field.Length());
        key += static_cast<int32_t>(FieldKeySize(type, size)) + 1;
      }
    }
    // For example, two fields with 20 and 4 key bytes make 21 + 5 = 26, and 30 when the index is
    // not unique.
    if (!index.Unique()) key += 4;
    key_sizes.push_back(key);
  };
  if (definition.Primary) measure(*definition.Primary);
  for (const IndexDescriptor& index : definition.Secondaries) measure(index);
  return ChooseIndexPageSize(key_sizes);
}

}  // namespace cairn
