// Sums of values and the texts values print as.
#include "platform/dataset/variant_sum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/locale/date_calendar.h"

namespace platform {
namespace {

// The section after the semicolon prints negative values in parentheses instead of with a minus
// sign. Two decimals are always shown and a third only when needed, so 2.5 prints as 2.50 and
// -1234.5678 as (1,234.568).
constexpr const char* kMoney = "#,###,##0.00#;(#,###,##0.00#)";

Variant Money(int64_t units) { return Variant::FromCurrency(units); }

// Money adds exactly, whole numbers as whole numbers and other numbers as doubles; an empty value
// adds nothing; an overflow, or a value that is no number, leaves the sum failed.
TEST(VariantSumTest, SumsAreExactAndFailWhenTheyCannotBeMade) {
  struct Case {
    const char* name;
    std::vector<Variant> values;
    // Null marks the cases that must fail, so this one field states both the total and the
    // failure.
    Variant sum;
  };
  // Both orders of mixing matter: money after whole numbers rescales the running total, and a
  // whole number after money is rescaled itself. INT64_MAX / 2 fits as an integer but not once it
  // is multiplied by 10,000.
  const std::vector<Case> cases = {
      {"money", {Money(1'000), Money(2'000), Variant::Null()}, Money(3'000)},
      {"money of four decimals", {Money(1), Money(1)}, Money(2)},
      {"nothing", {Variant::Null(), Variant()}, Variant(0)},
      {"whole numbers",
       {Variant(1), Variant(2), Variant(static_cast<long long>(3))},
       Variant(static_cast<long long>(6))},
      {"doubles", {Variant(0.5), Variant(0.25)}, Variant(0.75)},
      {"whole numbers with money", {Variant(2), Money(15'000)}, Money(35'000)},
      {"money with whole numbers", {Money(15'000), Variant(2)}, Money(35'000)},
      {"money with doubles", {Money(15'000), Variant(0.25)}, Variant(1.75)},
      {"overflow", {Money(INT64_MAX), Money(1)}, Variant::Null()},
      {"whole numbers that overflow as money",
       {Variant(static_cast<long long>(INT64_MAX / 2)), Money(1)},
       Variant::Null()},
      {"a text", {Variant(1), Variant("x"), Variant(2)}, Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VariantSum sum;
    for (const Variant& value : c.values) sum.Add(value);
    // Equality includes the kind, so whole numbers must come back as a 64-bit integer. A sum of
    // nothing answers the default argument instead, a 32-bit 0.
    EXPECT_EQ(sum.Value(), c.sum);
    EXPECT_EQ(sum.Failed(), c.sum.IsNull());
  }
  EXPECT_EQ(VariantSum().Value(Money(0)), Money(0)) << "the zero a sum of nothing answers";
}

TEST(VariantSumTest, ValuesPrintThroughTheirPicture) {
  struct Case {
    Variant value;
    const char* picture;
    std::string text;
  };
  // An empty picture asks for the plain text, which keeps all four decimals of 12345 units.
  const std::vector<Case> cases = {
      {Money(-12'345'678), kMoney, "(1,234.568)"},
      {Money(0), kMoney, "0.00"},
      {Money(12'345), "", "1.2345"},
      {Variant(2.5), "", "2.5"},
      {Variant(2.5), kMoney, "2.50"},
      {Variant(42), "", "42"},
      {Variant(1234), "#,##0", "1,234"},
      {Variant::FromDateTime(EncodeDate(2025, 2, 3)), "dd mmm yy", "03 Feb 25"},
      {Variant::Null(), kMoney, ""},
      {Variant(), "", ""},
      {Variant("text"), "", "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatVariant(c.picture, c.value), c.text) << c.picture;
}

}  // namespace
}  // namespace platform
