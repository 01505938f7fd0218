// The operator layer of the evaluator: comparisons, AND and OR, arithmetic, concatenation and the
// unary operators for every pair of engine types the type checker admits, plus the constant
// conversion and prefix-pattern test that preparing a filter uses.
//
// The routines raise nothing. They read the operands' value parts and write the result token's
// value buffer and null flag; the result's DataType, SubType, DataSize and Scale are the type
// checker's. A boolean result is always stored as 0 or 1. An operand pair without a rule gives
// FALSE (comparisons) or NULL (arithmetic), so a token evaluated row after row never keeps an
// earlier row's value.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace cairn {

// `code` uses its low 7 bits: 3..8 comparisons, 10 AND, 11 OR, 17 "+", 18 "-", 19 "*", 20 "/",
// 72 MOD.
void EvaluateBinaryOperator(uint8_t code, const TExpToken& left, const TExpToken& right, int32_t locale,
                            TExpToken& result);
// 9 NOT, 15 unary minus, 16 unary plus.
void EvaluateUnaryOperator(uint8_t code, const TExpToken& operand, TExpToken& result);
// "=" (3) or "<>" (4) of a compare token on texts; `partial_length` (low 16 bits, 0 = whole
// texts) and `case_insensitive` are the token's.
void EvaluateTextComparison(uint8_t code, int32_t partial_length, bool case_insensitive, int32_t locale,
                            TExpToken& result, const TExpToken& right, const TExpToken& left);

// Bytes ConvertConstantValue may write.
constexpr size_t kConvertedValueSize = 34;

// Converts a constant's value of `source_type` to `target_type` (with `target_scale` for BCD)
// into `output` (kConvertedValueSize bytes). Reads at most `source_size` bytes of `source_value`.
// Returns false when the pair has no conversion or the source holds fewer bytes than its type's
// value (the caller keeps the value). `out_of_range` is set when the value was replaced by a bound.
bool ConvertConstantValue(uint8_t source_type, const uint8_t* source_value, size_t source_size, uint8_t target_type,
                          uint8_t target_scale, uint8_t* output, bool& out_of_range);

// True when `text` is a literal prefix followed by a run of unescaped wildcards, or wildcards only.
// `escape` 0 means none.
bool IsPrefixPattern(std::string_view text, char wildcard, char escape);

inline int16_t NormalizeBoolean(int16_t value) { return value == 0 ? 0 : 1; }
inline int NormalizeCompareResult(int64_t value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// memcpy that accepts empty (possibly null) ranges.
inline void CopyBytes(void* to, const void* from, size_t n) {
  if (n != 0) std::memmove(to, from, n);
}

[[gnu::always_inline]] inline void StoreBoolean(TExpToken& token, bool value) {
  const int16_t v = value ? 1 : 0;
  if (token.BufferSize() >= static_cast<int32_t>(sizeof v)) [[likely]] {
    std::memcpy(token.Value(), &v, sizeof v);
  } else {
    token.WriteValue<int16_t>(v);
  }
}

// Whether a three-way result c (-1, 0, 1) satisfies comparison `code` (3 "=" .. 8 "<="), by
// kCompareOutcome[code - 3][c + 1].
inline constexpr bool kCompareOutcome[6][3] = {
    {false, true, false},  // =
    {true, false, true},   // <>
    {false, false, true},  // >
    {true, false, false},  // <
    {false, true, true},   // >=
    {true, true, false},   // <=
};

// TryFastComparison for operands whose value buffers hold at least 8 bytes (the evaluator's, once
// evaluated).
inline bool TryFastComparisonInPlace(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (code < kOpEqual || code > kOpLessOrEqual || left.IsNull || right.IsNull || left.DataType != right.DataType) {
    return false;
  }
  const uint8_t* a = left.Value();
  const uint8_t* b = right.Value();
  const auto cmp = [a, b](auto zero) {
    decltype(zero) x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return (y < x) - (x < y);
  };
  int c;
  switch (left.DataType) {
    case kFieldTypeInteger:
    case kFieldTypeDate:
    case kFieldTypeTime:
      c = cmp(int32_t{});
      break;
    case kFieldTypeLargeInt:
      c = cmp(int64_t{});
      break;
    case kFieldTypeSmallInt:
      c = cmp(int16_t{});
      break;
    case kFieldTypeWord:
      c = cmp(uint16_t{});
      break;
    case kFieldTypeFloat:
    case kFieldTypeTimestamp:
      c = cmp(double{});
      break;
    default:
      return false;
  }
  StoreBoolean(result, kCompareOutcome[code - kOpEqual][c + 1]);
  return true;
}

// Comparisons ("=" .. "<=", `code` without its high bit) of two non-NULL values of one fixed-size
// numeric, date or time type: the common case of a filter, served without the general pair
// dispatch and with the same answers. False (nothing written) for every other case.
inline bool TryFastComparison(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  return left.BufferSize() >= 8 && right.BufferSize() >= 8 && TryFastComparisonInPlace(code, left, right, result);
}

// The same for two non-NULL strings under locale 0 (byte order, case kept): unsigned bytes up to
// the left text's terminator, as the general text comparison does.
inline bool TryFastByteTextComparison(uint8_t code, const TExpToken& left, const TExpToken& right, TExpToken& result) {
  if (code < kOpEqual || code > kOpLessOrEqual || left.IsNull || right.IsNull || left.DataType != kFieldTypeString ||
      right.DataType != kFieldTypeString || left.BufferSize() == 0 || right.BufferSize() == 0) {
    return false;
  }
  const int c = std::strcmp(reinterpret_cast<const char*>(left.Value()), reinterpret_cast<const char*>(right.Value()));
  bool outcome;
  switch (code) {
    case kOpEqual:
      outcome = c == 0;
      break;
    case kOpNotEqual:
      outcome = c != 0;
      break;
    case kOpGreater:
      outcome = c > 0;
      break;
    case kOpLess:
      outcome = c < 0;
      break;
    case kOpGreaterOrEqual:
      outcome = c >= 0;
      break;
    default:
      outcome = c <= 0;
      break;
  }
  StoreBoolean(result, outcome);
  return true;
}

// Value helpers shared with the function evaluator.
bool IsTextType(uint8_t type);          // string or BLOB (memo)
bool IsIntegerValueType(uint8_t type);  // smallint, integer, word, largeint
// The token's text: its value up to the first null byte within its buffer.
std::string_view TokenText(const TExpToken& token);
// Writes a text (and its terminator) into the token's buffer, growing it when needed; DataSize
// is left alone.
void StoreText(TExpToken& token, std::string_view text);
// Sets the null flag and zero-fills the first DataSize bytes of the value.
void SetNullValue(TExpToken& token);
// The currency value of a BCD token (0 for a damaged value).
int64_t CurrencyOfBcd(const uint8_t* value);
// Writes a currency value as BCD with `places` decimals; false (NULL value) when it does not fit.
bool StoreCurrencyAsBcd(TExpToken& token, int64_t currency, int places);
// A double cut toward zero into int64, bounded; NaN gives 0.
int64_t DoubleToInt64(long double value);
// The integer a token of an integer kind holds (smallint, boolean, word, integer, date, time,
// largeint); 0 for every other type. The one rule for reading a token as an integer: the SQL
// engine's reading (IntegerValueOf) adds only its cut of floats.
int64_t IntOf(const TExpToken& token);

}  // namespace cairn
