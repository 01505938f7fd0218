// The built-in functions of the expression language (kind-8 tokens) and the value helpers they
// share with preparing: CAST-style assignment, date parts, and numeric readings of a value.
#pragma once

#include <cstdint>

#include "engine/expr/exp_token.h"
#include "engine/expr/record_access.h"

namespace cairn {

// Largest text (bytes, terminator included) REPEAT, REPLACE, CONCAT and "+" may produce. Sizes
// are computed in 64 bits; a larger result is refused with CAIRN_SQLEXEC.
constexpr int64_t kMaxTextResultSize = 1 << 20;

// Computes a function token; its arguments are evaluated as the function asks.
void EvaluateFunction(TExpToken& token, const ExpEvalContext& context);

// Stores the date part named by result.Code (51 YEAR .. 60 MSECOND) of a date, time or timestamp
// value as int32; NULL for a NULL value or a day outside the calendar.
void ExtractDatePart(const TExpToken& value, TExpToken& result);
// Assigns `source` to `target` converted to the target's type, size and scale (CAST, IF, IFNULL,
// COALESCE, CASE). A failed conversion gives NULL.
void AssignConverted(TExpToken& target, const TExpToken& source);
// Calls a custom function through the context's caller; NULL when it has no result or fails.
// Calls whose argument buffer would exceed 65,535 bytes are refused with CAIRN_SQLEXEC.
void EvaluateCustomFunction(TExpToken& token, const ExpEvalContext& context);

// smallint, integer, word, largeint and float as their value, BCD as currency / 10,000; else 0.
long double FloatOfValue(uint8_t type, const uint8_t* buffer);
// smallint and word as their value, integer as its value, largeint as its low 32 bits; else 0.
int32_t IntegerOfValue(uint8_t type, const uint8_t* buffer);

// Raises CAIRN_SQLEXEC when a text of `size` bytes (terminator included) is too large.
void CheckTextResultSize(int64_t size, const char* what);

}  // namespace cairn
