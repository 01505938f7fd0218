// Totals of values as reports print them: an exact sum of the values of a column, and the text
// a value prints as through a display format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/variant.h"

namespace platform {

// A sum of values: money in exact 1/10,000 units and whole numbers as 64-bit integers, however
// many there are; any other number as a double. Whole numbers that meet money count as money, and
// a sum that meets a double becomes one. An empty value adds nothing. A sum that overflows, or
// that meets a value that is no number, has failed, and stays failed until it is made anew.
class VariantSum {
 public:
  void Add(const Variant& value);
  bool Failed() const { return failed_; }
  bool Empty() const { return kind_ == Kind::kNone; }
  // Currency, a 64-bit integer or a double, by what was added; `zero` before anything was; Null
  // once failed.
  Variant Value(const Variant& zero = Variant(0)) const;

 private:
  enum class Kind { kNone, kInteger, kCurrency, kFloat };
  void AddWhole(Kind kind, int64_t value);

  Kind kind_ = Kind::kNone;
  int64_t whole_ = 0;  // kInteger, kCurrency (1/10,000 units)
  double real_ = 0;    // kFloat
  bool failed_ = false;
};

// The text `value` prints as: empty for an empty value; currency through FormatCurr and other
// numbers through FormatFloat with `picture` (their plain text without one); a date through the
// date picture (the short date without one); anything else as its text.
std::string FormatVariant(std::string_view picture, const Variant& value);

}  // namespace platform
