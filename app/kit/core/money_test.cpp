// Checked money sums at the edges of the 64-bit range.
#include "app/kit/core/money.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/locale/format_settings.h"

namespace kestal {
namespace {

using platform::Currency;

constexpr Currency kMax = std::numeric_limits<Currency>::max();
constexpr Currency kMin = std::numeric_limits<Currency>::min();

TEST(MoneyTest, SumsThatFitAreExactAndTheOthersAreRefused) {
  struct Case {
    Currency a, b;
    std::optional<Currency> sum;
  };
  const Case cases[] = {
      {1, 2, 3},
      {kMax, 0, kMax},
      {kMax - 1, 1, kMax},
      {kMax, 1, std::nullopt},
      {kMax, kMax, std::nullopt},
      {kMin, -1, std::nullopt},
      {kMin, 0, kMin},
      {kMin, kMax, -1},
      {kMin + 1, -1, kMin},
      {-kMax, -2, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckedMoneySum(c.a, c.b), c.sum) << c.a << " + " << c.b;
    if (c.sum) {
      EXPECT_EQ(AddMoney(c.a, c.b), *c.sum);
    } else {
      EXPECT_THROW(AddMoney(c.a, c.b), MoneyOverflow) << c.a << " + " << c.b;
    }
  }
  EXPECT_EQ(NegateMoney(kMax), -kMax);
  EXPECT_THROW(NegateMoney(kMin), MoneyOverflow);
}

TEST(MoneyTest, ARunningTotalThatWouldWrapToZeroIsRefusedAndSaysWhy) {
  // Three debits that add up to exactly 2^64 units: a wrapping sum reads 0, a balanced voucher.
  const Currency lines[] = {9'223'372'036'854'770'000, 9'223'372'036'854'770'000, 11'616};
  MoneySum sum;
  sum += lines[0];
  try {
    sum += lines[1];
    ADD_FAILURE() << "wrapped to " << sum.Total();
  } catch (const MoneyOverflow& overflow) {
    EXPECT_EQ(std::string(overflow.what()), "Amounts too large: their total would exceed 922,337,203,685,477.5807");
  }
  EXPECT_EQ(sum.Total(), lines[0]) << "a refused amount is not added";
}

// A typed amount may group its whole digits with the locale's thousands separator; a separator
// anywhere else leaves the text as typed, for the field to refuse.
TEST(MoneyTest, TypedAmountsMayGroupTheirWholeDigitsByThreeWithTheLocalesSeparator) {
  struct Case {
    const char* typed;
    const char* read;
  };
  const Case us[] = {
      {"1,234.5", "1234.5"},      {"1,234,567.89", "1234567.89"},
      {"-12,345", "-12345"},      {" 1,000 ", " 1000 "},
      {"1,000e3", "1000e3"},      {"1234.5", "1234.5"},
      {"12,34", "12,34"},         {"1,2345", "1,2345"},
      {",123", ",123"},           {"1234,567", "1234,567"},
      {"1,234.5,6", "1,234.5,6"}, {"1,,234", "1,,234"},
      {"1,234x", "1,234x"},       {"", ""},
  };
  for (const Case& c : us) EXPECT_EQ(WithoutThousandsSeparators(c.typed), c.read) << c.typed;

  platform::FormatSettings german;
  german.decimal_separator = ',';
  german.thousand_separator = '.';
  platform::ScopedFormatSettings in_germany(german);
  const Case de[] = {{"1.234,5", "1234,5"}, {"1,234.5", "1,234.5"}, {"1.2345", "1.2345"}};
  for (const Case& c : de) EXPECT_EQ(WithoutThousandsSeparators(c.typed), c.read) << c.typed;
}

// A stored amount outside the currency type (written by another program) reads as the same
// refusal as a sum that does not fit.
TEST(MoneyTest, AStoredAmountOutsideTheCurrencyTypeIsRefusedAsTooLarge) {
  EXPECT_EQ(ToMoney(1234.56789L), 12'345'679);
  EXPECT_EQ(ToMoney(-922337203685477.0L), -9'223'372'036'854'770'000);
  for (long double huge : {1e16L, -1e16L, 1e15L}) {
    try {
      ToMoney(huge);
      ADD_FAILURE() << "read " << static_cast<double>(huge);
    } catch (const MoneyOverflow& overflow) {
      EXPECT_EQ(std::string(overflow.what()), "Amounts too large: their total would exceed 922,337,203,685,477.5807");
    }
  }
}

}  // namespace
}  // namespace kestal
