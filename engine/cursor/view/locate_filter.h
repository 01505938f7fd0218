// The filter Locate builds when no index serves its fields: an expression tree with typed
// constants, "field1 = value1 AND field2 = value2 ...", made as the type checker would have made
// it, so a value is never turned into filter text and parsed back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/formats/data_file_header.h"
#include "engine/expr/exp_token.h"

namespace cairn {

struct LocateComparison {
  bool case_insensitive = false;
  // Characters of the last field compared when it is a text field (0 = the whole value).
  int32_t partial_length = 0;
  ExpObject* source = nullptr;  // the cursor the column tokens read from
};

// One "=" comparison per field, its left operand the column, its right operand a constant of the
// field's type holding the value from values (the table's record layout; a null value gives a null
// constant), joined by AND nodes with the earlier tree on the left.
std::unique_ptr<TExpToken> BuildLocateExpression(std::span<const FieldDescriptor* const> fields,
                                                 std::span<const uint8_t> values, const LocateComparison& comparison);

}  // namespace cairn
