// The words of query plans and the SQL spelling of engine field types.
#pragma once

#include <cstdint>
#include <string>

namespace cairn {

std::string OptimizationText(int32_t level);      // 0..2; empty otherwise
std::string JoinTypeText(int32_t join_type);      // 0..2; empty otherwise
std::string SetOperationText(int32_t operation);  // 1..6; empty otherwise

// The SQL spelling of an engine field type; size is the value size (length + 1 for strings,
// the length for bytes). Empty for a type without one.
std::string SQLTypeName(uint8_t type, uint8_t subtype, uint16_t size, int32_t scale);

}  // namespace cairn
