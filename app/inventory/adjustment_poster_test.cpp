// Adjustment posting in a scratch company: signed quantities into stock and history, stock rows
// made by the first movement, costs left alone, and the adjustment refused for an item that is
// gone.
#include "app/inventory/adjustment_poster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_test_support.h"

namespace kestal {
namespace {

using platform::Variant;
using stock_testing::MoneyOf;
using stock_testing::StockWorld;
using stock_testing::TestAdjustment;

// The scratch company comes from CompanyTest; each test fills it through WriteWorld and then runs
// the poster once over whatever is unposted.
class AdjustmentPostingTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }
  PostingOutcome PostAll() { return PostUnposted<AdjustmentPoster>(database(), stock_testing::NeverAsked); }
};

TEST_F(AdjustmentPostingTest, SignedQuantitiesMoveStockAndHistoryAndLeaveCostsAlone) {
  StockWorld world;
  world.warehouses = 2;
  world.items = {{10000, MoneyOf(2.5)}, {10001, 0}};
  // The two adjustments are built to meet in warehouse 2: item 10000 appears on two lines of the
  // first, item 10001 on one line of each, so the sums below hold only if lines and adjustments
  // add up.
  TestAdjustment count{.adjustment_id = 7, .description = "Shelf count", .warehouse_id = 2, .gl_period = 4};
  count.lines = {{1, 10000, -3}, {2, 10001, 4.25}, {3, 10000, -2.5}};
  TestAdjustment found{.adjustment_id = 8, .warehouse_id = 2};
  found.lines = {{1, 10001, -6}};
  world.adjustments = {count, found};
  stock_testing::WriteWorld(database(), world);
  // Only item 10000 gets stock rows beforehand. In warehouse 2 it goes 4 - 3 - 2.5 = -1.5; item
  // 10001 has no row, gets one from the 4.25 and ends at 4.25 - 6 = -1.75. The 9 in warehouse 1
  // must stay as it is.
  AddRow("IBalance", {{"ItemID", Variant(10000)}, {"WarehouseID", Variant(2)}, {"QtyOnHand", Variant(4.0)}});
  AddRow("IBalance", {{"ItemID", Variant(10000)}, {"WarehouseID", Variant(1)}, {"QtyOnHand", Variant(9.0)}});

  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 2);
  EXPECT_TRUE(outcome.failures.empty());
  // Below zero, a row made by a negative first movement, two lines of one item both added, the
  // other warehouse untouched.
  EXPECT_EQ(Rows("IBalance", {"ItemID", "WarehouseID", "QtyOnHand"}),
            (std::vector<kit_testing::ScratchCompany::Row>{
                {{"ItemID", "10000"}, {"WarehouseID", "1"}, {"QtyOnHand", "9"}},
                {{"ItemID", "10000"}, {"WarehouseID", "2"}, {"QtyOnHand", "-1.5"}},
                {{"ItemID", "10001"}, {"WarehouseID", "2"}, {"QtyOnHand", "-1.75"}}}));
  // One history row per line, not per item: three from adjustment 7 in `Seq` order, then one from
  // adjustment 8, which is why index 3 belongs to 8.
  const auto history = Rows("IHist", {"ItemID", "WarehouseID", "GLYear", "GLPeriod", "TransType", "Quantity",
                                      "UnitCost", "TransDescription", "ReceiptID", "AdjustmentID"});
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0], (kit_testing::ScratchCompany::Row{{"ItemID", "10000"},
                                                          {"WarehouseID", "2"},
                                                          {"GLYear", "2026"},
                                                          {"GLPeriod", "4"},
                                                          {"TransType", "1"},
                                                          {"Quantity", "-3"},
                                                          {"UnitCost", "<null>"},
                                                          {"TransDescription", "Shelf count"},
                                                          {"ReceiptID", "<null>"},
                                                          {"AdjustmentID", "7"}}));
  EXPECT_EQ(history[1].at("Quantity"), "4.25");
  EXPECT_EQ(history[2].at("Quantity"), "-2.5");
  EXPECT_EQ(history[3].at("AdjustmentID"), "8");
  // The same costs WriteWorld was given, 2.5 and 0, so neither movement direction has changed an
  // average.
  EXPECT_EQ(Rows("Item", {"WgtAvgCost"}),
            (std::vector<kit_testing::ScratchCompany::Row>{{{"WgtAvgCost", "2.5"}}, {{"WgtAvgCost", "0"}}}));
}

TEST_F(AdjustmentPostingTest, ALineOfAnItemThatIsGoneRefusesItsAdjustmentWithNothingWritten) {
  StockWorld world;
  world.items = {{10000, 0}};
  TestAdjustment broken{.adjustment_id = 3, .description = "Damaged", .warehouse_id = 1};
  // The good line stands before the broken one on purpose: a poster that wrote line by line would
  // already have added the 5 when it reached item 10099.
  broken.lines = {{1, 10000, 5}, {2, 10099, -1}};
  TestAdjustment sound{.adjustment_id = 4, .warehouse_id = 1};
  sound.lines = {{1, 10000, 2}};
  world.adjustments = {broken, sound};
  stock_testing::WriteWorld(database(), world);

  // The refusal of adjustment 3 must not end the run, since adjustment 4 comes after it and is
  // still posted.
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 1);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].document, "3 'Damaged'");
  EXPECT_EQ(outcome.failures[0].message, "Line 2: Item no longer exists");
  EXPECT_EQ(stock_testing::PostedAdjustments(database()), (std::set<int32_t>{4}));
  EXPECT_EQ(Rows("IHist", {"AdjustmentID", "Quantity"}),
            (std::vector<kit_testing::ScratchCompany::Row>{{{"AdjustmentID", "4"}, {"Quantity", "2"}}}));
  // 2 and not 7: the 5 from the refused adjustment's first line never reached the stock.
  EXPECT_EQ(Rows("IBalance", {"QtyOnHand"}), (std::vector<kit_testing::ScratchCompany::Row>{{{"QtyOnHand", "2"}}}));
  // The refused adjustment still counts as unposted, so a later run can take it up again.
  EXPECT_EQ(CountUnposted<AdjustmentPoster>(database()), 1);
}

}  // namespace
}  // namespace kestal
