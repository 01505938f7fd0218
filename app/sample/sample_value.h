// The sample company as data: every row is a list of field names with their values, so that a
// change in a table's field order can never move a value into another column.
//
// Money is exact: amounts are whole counts of 1/10,000 (the company tables' currency unit), typed
// as decimal literals (`1500.00_money`) whose digits are read as text, never through a double.
// Quantities, rates and percentages stay floating-point numbers, as the tables store them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestal {

inline constexpr int64_t kMoneyScale = 10000;

// An amount in 1/10,000 of a currency unit.
struct Money {
  int64_t units = 0;

  friend constexpr Money operator-(Money value) { return {-value.units}; }
  friend constexpr Money operator+(Money a, Money b) { return {a.units + b.units}; }
  friend constexpr Money operator-(Money a, Money b) { return {a.units - b.units}; }
  friend constexpr Money& operator+=(Money& a, Money b) { return a.units += b.units, a; }
  friend constexpr Money operator*(Money a, int64_t factor) { return {a.units * factor}; }
  friend constexpr bool operator==(Money, Money) = default;
  friend constexpr auto operator<=>(Money, Money) = default;
};

namespace detail {
// Digits, at most one point and at most four decimals; anything else does not compile in a
// constant expression (and throws at run time).
constexpr int64_t ParseMoneyLiteral(const char* digits) {
  int64_t units = 0;
  int decimals = -1;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c == '\'') continue;
    if (*c == '.') {
      if (decimals >= 0) throw "two decimal points";
      decimals = 0;
      continue;
    }
    if (*c < '0' || *c > '9') throw "not a decimal digit";
    if (decimals >= 0 && ++decimals > 4) throw "more than four decimals";
    units = units * 10 + (*c - '0');
  }
  for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) units *= 10;
  return units;
}
}  // namespace detail

// 1500.00_money is 15,000,000 units; 1'500.5_money reads the same as 1500.5_money.
consteval Money operator""_money(const char* digits) { return Money{detail::ParseMoneyLiteral(digits)}; }

// Rounds units to whole cents, half away from zero.
constexpr Money RoundToCents(int64_t units) {
  const int64_t step = kMoneyScale / 100;
  const int64_t half = step / 2;
  const int64_t rounded = units >= 0 ? (units + half) / step : -((-units + half) / step);
  return Money{rounded * step};
}

// `amount` times a decimal factor given in 1/10,000 (a quantity, a rate or a percentage of one
// hundred), to cents.
constexpr Money MultiplyToCents(Money amount, int64_t factor_units) {
  // Units times units carry eight decimals; bring them back to four before rounding to cents.
  const __int128 product = static_cast<__int128>(amount.units) * factor_units;
  const __int128 step = static_cast<__int128>(kMoneyScale) * (kMoneyScale / 100);
  const __int128 half = step / 2;
  const __int128 cents = product >= 0 ? (product + half) / step : -((-product + half) / step);
  return Money{static_cast<int64_t>(cents) * (kMoneyScale / 100)};
}

// A whole day: days since 1899-12-30, the engine's date number.
struct Day {
  int32_t number = 0;
  friend constexpr bool operator==(Day, Day) = default;
};

// A field left empty, written so that the row still names the field.
struct Empty {
  friend constexpr bool operator==(Empty, Empty) = default;
};
inline constexpr Empty kEmpty{};

// One value of a sample row. Whole numbers, exact money, floating-point numbers (quantities,
// rates), flags, texts and days.
class SampleValue {
 public:
  using Storage = std::variant<Empty, int64_t, Money, double, bool, std::string, Day>;

  SampleValue(Empty) {}
  SampleValue(int value) : value_(int64_t{value}) {}
  SampleValue(int64_t value) : value_(value) {}
  SampleValue(Money value) : value_(value) {}
  SampleValue(double value) : value_(value) {}
  SampleValue(bool value) : value_(value) {}
  SampleValue(const char* text) : value_(std::string(text)) {}
  SampleValue(std::string text) : value_(std::move(text)) {}
  SampleValue(Day day) : value_(day) {}

  const Storage& Get() const { return value_; }
  friend bool operator==(const SampleValue&, const SampleValue&) = default;

 private:
  Storage value_;
};

struct FieldValue {
  std::string field;
  SampleValue value;
};

// The fields of one record by name; fields the row does not name stay empty.
using SampleRow = std::vector<FieldValue>;

struct SampleTable {
  std::string name;
  std::vector<SampleRow> rows;
};

// The value the row gives `field`, or nullptr.
const SampleValue* FindValue(const SampleRow& row, std::string_view field);

}  // namespace kestal
