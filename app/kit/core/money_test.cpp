// Checked money sums at the edges of the 64-bit range.
#include "app/kit/core/money.h"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace kestal
