// The stock worked back through the history: the worked example, the sign of every type, the
// warehouse chosen, and over generated histories the summary agreeing with the running balance.
#include "app/inventory/perpetual_stock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kestal {
namespace {

TEST(PerpetualStockTest, AReceiptInThePeriodAndASaleLaterWorkBackToTheOpening) {
  // 10 on hand now; a receipt of 4 in 3/2026, a sale of 3 in 5/2026, and older history ignored.
  const std::vector<Movement> history = {{1, 2026, 1, 3, 50}, {1, 2026, 3, 3, 4}, {1, 2026, 5, 2, 3}};
  EXPECT_EQ(OpeningStock(10, history, {2026, 3}), 9);
  EXPECT_EQ(OpeningStock(10, history, {2026, 3}) + StockChange(3, 4), 13) << "the receipt's line balance";
  const PeriodSummary summary = SummarizePeriod(10, history, {2026, 3});
  EXPECT_EQ(summary.opening, 9);
  EXPECT_EQ(summary.receipts, 4);
  EXPECT_EQ(summary.adjustments, 0);
  EXPECT_EQ(summary.sales, 0);
  EXPECT_EQ(summary.closing, 13);
}

TEST(PerpetualStockTest, EveryTypeHasOneSignInThePeriodAndLater) {
  struct Case {
    int type;
    double opening;  // 10 on hand, 2 moved in the period
    PeriodSummary in_period;
    double closing_when_later;  // the same movement a period later
  };
  for (const Case& test : std::vector<Case>{{1, 8, {8, 0, 2, 0, 10}, 8},
                                            {-1, 8, {8, 2, 0, 0, 10}, 8},
                                            {2, 12, {12, 0, 0, 2, 10}, 12},
                                            {3, 8, {8, 2, 0, 0, 10}, 8},
                                            {4, 8, {8, 2, 0, 0, 10}, 8},
                                            {5, 12, {12, 0, -2, 0, 10}, 12}}) {
    SCOPED_TRACE(test.type);
    const std::vector<Movement> now = {{1, 2026, 3, test.type, 2}};
    EXPECT_EQ(OpeningStock(10, now, {2026, 3}), test.opening);
    const PeriodSummary summary = SummarizePeriod(10, now, {2026, 3});
    EXPECT_EQ(summary.opening, test.in_period.opening);
    EXPECT_EQ(summary.receipts, test.in_period.receipts);
    EXPECT_EQ(summary.adjustments, test.in_period.adjustments);
    EXPECT_EQ(summary.sales, test.in_period.sales);
    EXPECT_EQ(summary.closing, test.in_period.closing);
    const std::vector<Movement> later = {{1, 2026, 4, test.type, 2}};
    EXPECT_EQ(SummarizePeriod(10, later, {2026, 3}).closing, test.closing_when_later);
    EXPECT_EQ(OpeningStock(10, later, {2026, 3}), test.closing_when_later);
  }
}

TEST(PerpetualStockTest, AWarehouseChosenCountsItsMovementsOnly) {
  const std::vector<Movement> history = {{1, 2026, 3, 3, 4}, {2, 2026, 3, 3, 7}, {2, 2026, 4, 2, 1}};
  EXPECT_EQ(OpeningStock(6, history, {2026, 3}, 1), 2);
  EXPECT_EQ(OpeningStock(6, history, {2026, 3}, 2), 0);
  EXPECT_EQ(SummarizePeriod(6, history, {2026, 3}, 2).closing, 7);
}

// Over generated histories of all five types: the summary's closing is the detail's balance
// after the period's last line, and its columns add up from its opening.
TEST(PerpetualStockTest, TheSummaryAgreesWithTheRunningBalanceOverGeneratedHistories) {
  std::mt19937 random(76);
  for (int round = 0; round < 200; ++round) {
    std::vector<Movement> history;
    const int count = std::uniform_int_distribution<int>(0, 30)(random);
    for (int n = 0; n < count; ++n) {
      history.push_back({std::uniform_int_distribution<int32_t>(1, 2)(random), 2026,
                         std::uniform_int_distribution<int32_t>(1, 6)(random),
                         std::uniform_int_distribution<int>(1, 5)(random),
                         std::uniform_int_distribution<int>(1, 40)(random) / 4.0});
    }
    const double on_hand = std::uniform_int_distribution<int>(-20, 80)(random);
    for (int32_t warehouse : {0, 1, 2}) {
      for (int32_t period = 1; period <= 6; ++period) {
        double balance = OpeningStock(on_hand, history, {2026, period}, warehouse);
        for (const Movement& movement : history) {
          if (movement.gl_period == period && (warehouse == 0 || movement.warehouse_id == warehouse)) {
            balance += StockChange(movement.trans_type, movement.quantity);
          }
        }
        const PeriodSummary summary = SummarizePeriod(on_hand, history, {2026, period}, warehouse);
        EXPECT_NEAR(summary.closing, balance, 1e-9);
        EXPECT_NEAR(summary.opening, OpeningStock(on_hand, history, {2026, period}, warehouse), 1e-9);
        EXPECT_NEAR(summary.opening + summary.receipts + summary.adjustments - summary.sales, summary.closing, 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace kestal
