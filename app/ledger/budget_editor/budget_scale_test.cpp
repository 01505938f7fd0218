// The track bars' scale, positions and amounts as a table of cases.
#include "app/ledger/budget_editor/budget_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kestal {
namespace {

// The half unit is added away from zero because the cast cuts off the fraction: a product that
// floating point leaves a hair under 13,333,400 still becomes 13,333,400.
constexpr platform::Currency U(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// Types 1 and 4 are measured as debits; 2, 3 and 5 as credits.
constexpr int kAsset = 1, kLiability = 2, kRevenue = 3, kExpense = 4, kEquity = 5;

TEST(BudgetScaleTest, TheScaleIsOneAndAHalfTimesTheLargestAmountInTheAccountsDirectionSteppedUp) {
  struct Case {
    int type;
    std::vector<platform::Currency> amounts;
    platform::Currency scale;
  };
  // The remark beside a case is 1.5 times its largest counted amount, before stepping up. Pairs
  // sit on either side of a step: 1,333.33 gives 1,999.995 and stays at 2,000, while 1,333.34
  // gives 2,000.01 and moves to 4,000. Above 100,000 the next whole hundred thousand is taken even
  // from an exact one, so 1,500,000 gives 1,600,000.
  const Case cases[] = {
      {kExpense, {U(1000), U(3000)}, U(10000)},                    // 4,500
      {kRevenue, {U(-12000), U(-70000), U(500)}, U(200000)},       // 105,000; the debit does not count
      {kAsset, {U(1333.34)}, U(4000)},                             // 2,000.01
      {kAsset, {U(1333.33)}, U(2000)},                             // 1,999.995
      {kAsset, {}, U(2000)},                                       // nothing: 0
      {kAsset, {U(-5000)}, U(2000)},                               // a credit of a debit account
      {kEquity, {U(2400)}, U(2000)},                               // a debit of a credit account
      {kLiability, {U(-2666.67)}, U(10000)},                       // 4,000.005
      {kExpense, {U(26666.66)}, U(40000)},                         // 39,999.99
      {kExpense, {U(66666.67)}, U(200000)},                        // 100,000.005
      {kExpense, {U(166666.66)}, U(300000)},                       // 249,999.99
      {kExpense, {U(1000000)}, U(1600000)},                        // 1,500,000
      {kExpense, {INT64_MAX}, INT64_MAX / U(100000) * U(100000)},  // stops at the largest whole step
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrackBarScaleFor(c.type, c.amounts), c.scale)
        << "type " << c.type << ", first amount " << (c.amounts.empty() ? 0 : c.amounts.front());
  }
}

TEST(BudgetScaleTest, PositionsAndAmountsConvertBothWays) {
  struct Case {
    int type;
    platform::Currency scale;
    platform::Currency amount;
    int position;
  };
  // At a scale of 2,000 a step is worth 0.20, so 0.10 and 0.30 fall exactly halfway between two
  // steps. Rounding to even sends the first down to 0 and the second up to 2; rounding halves up
  // would give 1 and 2.
  const Case to_position[] = {
      {kExpense, U(10000), U(3000), 3000},
      {kExpense, U(10000), U(1000), 1000},
      {kRevenue, U(200000), U(-70000), 3500},
      {kRevenue, U(200000), U(-12000), 600},
      {kRevenue, U(200000), U(500), 0},
      {kAsset, U(2000), U(-1), 0},
      {kAsset, U(2000), U(2500), 10000},
      {kAsset, U(2000), U(0.1), 0},  // 0.5 step: to even
      {kAsset, U(2000), U(0.3), 2},  // 1.5 steps: to even
      {0, U(2000), U(1000), 0},      // an account that cannot be read
      {kAsset, 0, U(1000), 0},       // no scale yet
  };
  for (const Case& c : to_position) {
    EXPECT_EQ(TrackBarPositionOf(c.type, c.scale, c.amount), c.position) << c.type << " " << c.amount;
  }
  // Here the position is the input and the amount the expected result. Credit accounts give
  // negative amounts: position 3500 of 200,000 is 70,000, returned as -70,000.
  const Case to_amount[] = {
      {kAsset, U(10000), U(2500), 2500}, {kExpense, U(2000), U(0.2), 1},    {kRevenue, U(200000), U(-70000), 3500},
      {kLiability, U(10000), U(-1), 1},  {kAsset, U(4000), U(4000), 10000}, {kAsset, U(4000), 0, 0},
  };
  for (const Case& c : to_amount) {
    EXPECT_EQ(AmountAtPosition(c.type, c.scale, c.position), c.amount) << c.type << " " << c.position;
  }
}

}  // namespace
}  // namespace kestal
