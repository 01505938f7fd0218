// Variant: a value of one of the kinds that fields, parameters and searches pass around.
//
// Kinds: Unassigned (never set), Null (no value), 16-bit integer, 32-bit integer, word,
// 64-bit integer, double, currency (1/10,000 units), date-time (days since 1899-12-30),
// Boolean, string (Windows-1252 bytes), bytes, and arrays of variants (the values of a
// multi-field Locate or Lookup).
//
// Conversions between kinds:
// - Unassigned reads as 0, 0.0, "" or False; Null cannot be read as any other kind
//   (EVariantTypeCastError), so callers test IsNull first.
// - Numbers convert among themselves; a double or currency read as an integer is rounded to
//   the nearest whole number with ties to even, and a value that does not fit raises
//   EVariantOverflowError. True reads as 1 and False as 0; a number reads as True when it is
//   not 0.
// - Strings convert to numbers, dates and Booleans through the locale's text routines
//   ("True"/"False" without regard to case, or a number); numbers, dates and Booleans convert to
//   strings the same way (FloatToStr, CurrToStr, DateTimeToStr, "True"/"False").
// - Bytes read as a string of the same bytes and back; arrays convert to nothing else.
// Equality (==) holds only between values of the same kind with the same value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace platform {

enum class VarType {
  kEmpty,
  kNull,
  kSmallint,
  kInteger,
  kWord,
  kInt64,
  kDouble,
  kCurrency,
  kDate,
  kBoolean,
  kString,
  kBytes,
  kArray
};

// The kind's name in messages ("Null", "Integer", ...).
const char* VarTypeName(VarType type);

class EVariantTypeCastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EVariantOverflowError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Variant {
 public:
  Variant() = default;  // Unassigned
  Variant(bool value) : value_(value) {}
  Variant(int16_t value) : value_(value) {}
  Variant(int value) : value_(static_cast<int32_t>(value)) {}
  Variant(uint16_t value) : value_(value) {}
  Variant(long value) : value_(static_cast<int64_t>(value)) {}
  Variant(long long value) : value_(static_cast<int64_t>(value)) {}
  Variant(double value) : value_(value) {}
  Variant(const char* value) : value_(std::string(value)) {}
  Variant(std::string value) : value_(std::move(value)) {}
  Variant(std::string_view value) : value_(std::string(value)) {}

  static Variant Null();
  static Variant FromCurrency(Currency value);
  static Variant FromDateTime(DateTime value);
  static Variant FromBytes(std::vector<uint8_t> bytes);
  static Variant ArrayOf(std::vector<Variant> items);

  VarType Type() const;
  bool IsEmpty() const { return Type() == VarType::kEmpty; }
  bool IsNull() const { return Type() == VarType::kNull; }
  bool IsNullOrEmpty() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return Type() == VarType::kArray; }

  // The items of an array (an empty list for any other kind).
  const std::vector<Variant>& Items() const;

  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  DateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;
  std::vector<uint8_t> AsBytes() const;

  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  struct NullValue {
    friend bool operator==(NullValue, NullValue) { return true; }
  };
  struct CurrencyValue {
    Currency value;
    friend bool operator==(CurrencyValue a, CurrencyValue b) { return a.value == b.value; }
  };
  struct DateValue {
    DateTime value;
    friend bool operator==(DateValue a, DateValue b) { return a.value == b.value; }
  };
  struct BytesValue {
    std::vector<uint8_t> bytes;
    friend bool operator==(const BytesValue& a, const BytesValue& b) { return a.bytes == b.bytes; }
  };
  struct ArrayValue {
    std::vector<Variant> items;
    friend bool operator==(const ArrayValue& a, const ArrayValue& b) { return a.items == b.items; }
  };
  // Alternatives in the order of VarType.
  using Value = std::variant<std::monostate, NullValue, int16_t, int32_t, uint16_t, int64_t, double, CurrencyValue,
                             DateValue, bool, std::string, BytesValue, ArrayValue>;

  [[noreturn]] void CastError(VarType to) const;
  // The value as a whole number, or false for a kind that is no number.
  bool WholeNumber(int64_t& result) const;

  Value value_;
};

inline Variant VarArrayOf(std::vector<Variant> items) { return Variant::ArrayOf(std::move(items)); }

}  // namespace platform
