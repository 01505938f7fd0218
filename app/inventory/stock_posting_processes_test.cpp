// Stock posting with real second processes: the posting promises
// (posting_promises_test_support.h) for receipts and adjustments, each document's flag, history
// rows, stock, order lines, order and item cost agreeing; and a document posted once is not posted
// again by a run that chose it before.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/receipt_poster.h"
#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_promises_test_support.h"

namespace kestal {
namespace {

using posting_testing::PostingCopiesTest;
using posting_testing::PostingKillTest;
using posting_testing::PostingRandomKillTest;
using stock_testing::MoneyOf;
using stock_testing::StockWorld;

// Item 10000 is bought in packs of 12 from a vendor paying in a currency at 1.25; item 10001
// one by one. Adjustment 1 puts 15 of 10000 into warehouse 1 and takes 4 of 10001 out of
// warehouse 2 (below zero); receipt 1 receives both lines of order 1 in full, into warehouse 1.
StockWorld OneOfEach() {
  StockWorld world;
  world.warehouses = 2;
  world.items = {{10000, MoneyOf(2.0)}, {10001, MoneyOf(0.5)}};
  world.currencies = {{1, 1.25}};
  world.vendors = {{1, 1}};
  world.vendor_items = {{1, 1, 10000, 12}, {2, 1, 10001, 1}};
  stock_testing::TestOrder order;
  order.order_id = 1;
  order.vendor_id = 1;
  order.warehouse_id = 1;
  order.lines = {{1, 1, 2.5, 0, false, MoneyOf(24.0)}, {2, 2, 3, 0, false, MoneyOf(1.1)}};
  world.orders = {order};
  world.receipts = {world.ReceiptOf(order, 1, {2.5, 3})};
  stock_testing::TestAdjustment adjustment;
  adjustment.adjustment_id = 1;
  adjustment.warehouse_id = 1;
  adjustment.lines = {{1, 10000, 15}, {2, 10001, -4}};
  world.adjustments = {adjustment};
  return world;
}

// Receipts or adjustments; the world's documents of the other kind are never posted, except
// that the few receipts come onto the stock the adjustment left, so their average weighs both.
class StockDocuments : public posting_testing::PostingDocuments {
 public:
  explicit StockDocuments(bool receipts) : receipts_(receipts) {}

  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    if (receipts_) return std::make_unique<ReceiptPoster>(database);
    return std::make_unique<AdjustmentPoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    world_ = stock_testing::RandomWorld(seed, receipts_ ? count : 3, 3, receipts_ ? 0 : count);
    adjustments_first_ = false;
    return count;
  }
  int Few() override {
    world_ = OneOfEach();
    adjustments_first_ = true;
    return 1;
  }
  void Write(cairn::TCairnDatabase& database) override {
    stock_testing::WriteWorld(database, world_);
    if (receipts_ && adjustments_first_) {
      ASSERT_EQ(PostUnposted<AdjustmentPoster>(database, stock_testing::NeverAsked).posted, 1);
    }
  }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    stock_testing::ExpectPostedWhole(database, world_, adjustments_first_, when);
    return static_cast<int>(receipts_ ? stock_testing::PostedReceipts(database).size()
                                      : stock_testing::PostedAdjustments(database).size());
  }

 private:
  bool receipts_;
  StockWorld world_;
  bool adjustments_first_ = false;
};

const bool kStockDocuments =
    posting_testing::RegisterDocuments("receipts", [] { return std::make_unique<StockDocuments>(true); }) &&
    posting_testing::RegisterDocuments("adjustments", [] { return std::make_unique<StockDocuments>(false); });

// 200 documents (a kill needs only a few ahead of it), 50 kills on a disk; every change of the
// few killed; two copies over 120.
posting_testing::PostingKind StockKind(const char* name, uint32_t kill_seed) {
  return {.name = name,
          .sizes = {.many = 200,
                    .many_seed = 1157,
                    .kills = 50,
                    .kill_seed = kill_seed,
                    .kill_points = 0,
                    .both = 120,
                    .both_seed = 1157}};
}

INSTANTIATE_TEST_SUITE_P(Receipts, PostingKillTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Receipts, PostingRandomKillTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Receipts, PostingCopiesTest, ::testing::Values(StockKind("receipts", 4101)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingKillTest, ::testing::Values(StockKind("adjustments", 4102)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingRandomKillTest, ::testing::Values(StockKind("adjustments", 4102)));
INSTANTIATE_TEST_SUITE_P(Adjustments, PostingCopiesTest, ::testing::Values(StockKind("adjustments", 4102)));

// Receipts (true) or adjustments (false).
class StockPostingAgainTest : public kit_testing::CompanyTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Receipts() const { return GetParam(); }
  PostingOutcome PostAll() {
    return Receipts() ? PostUnposted<ReceiptPoster>(*database_, stock_testing::NeverAsked)
                      : PostUnposted<AdjustmentPoster>(*database_, stock_testing::NeverAsked);
  }
};

// Posting again, from a run that chose the document before it was posted (as a dialog open
// meanwhile), finds it posted under its locks and skips it: nothing is written twice.
TEST_P(StockPostingAgainTest, ADocumentPostedOnceIsSkippedWhenPostedAgain) {
  const StockWorld world = OneOfEach();
  stock_testing::WriteWorld(*database_, world);
  if (Receipts()) {
    ASSERT_EQ(PostUnposted<AdjustmentPoster>(*database_, stock_testing::NeverAsked).posted, 1);
  }
  const PostingOutcome first = PostAll();
  EXPECT_EQ(first.posted, 1);
  const PostingOutcome second = PostAll();
  EXPECT_EQ(second.posted, 0);
  EXPECT_EQ(second.skipped.size(), 0u) << "not even chosen";
  PostingOutcome again;
  if (Receipts()) {
    ReceiptPoster poster(*database_);
    again = PostDocuments(*database_, poster, {1});
  } else {
    AdjustmentPoster poster(*database_);
    again = PostDocuments(*database_, poster, {1});
  }
  EXPECT_EQ(again.posted, 0);
  EXPECT_EQ(again.skipped.size(), 1u);
  EXPECT_TRUE(again.failures.empty());
  stock_testing::ExpectPostedWhole(*database_, world, true, "after posting again");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StockPostingAgainTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Receipts" : "Adjustments";
                         });

}  // namespace
}  // namespace kestal
