// One stock posting killed at every file change it makes: a receipt (two lines, the order
// completing, one line in packs of another currency onto stock already there) and an adjustment
// (two lines, one of them taking stock below zero) are found, by the next copy of the program,
// either untouched or wholly posted; and a document posted once is not posted again.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/receipt_poster.h"
#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_test_support.h"
#include "app/schema/kill_test_support.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

using stock_testing::MoneyOf;
using stock_testing::StockWorld;

// Posts the unposted receipts (args[0] "receipts") or adjustments of the company args[1], its files
// behind the kill switch (args[2] the kill point, args[3] the count file).
KESTAL_CHILD(post_stock_killed) {
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill(components, args.at(2));
  cairn::RegisterLocalKinds();
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  session.Open();
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(args.at(1));
  database.Open();
  kill.Mark();
  const PostingOutcome outcome = args.at(0) == "receipts"
                                     ? PostUnpostedReceipts(database, stock_testing::RetryAfterPause)
                                     : PostUnpostedAdjustments(database, stock_testing::RetryAfterPause);
  if (outcome.posted != 1 || !outcome.failures.empty()) return 4;
  database.Close();
  session.Close();
  return kill.Finish(args.at(3));
}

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

// Receipts (true) or adjustments (false).
class StockPostingKilledTest : public kit_testing::CompanyTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Receipts() const { return GetParam(); }
  const char* Kind() const { return Receipts() ? "receipts" : "adjustments"; }
};

TEST_P(StockPostingKilledTest, APostingKilledAtEveryChangeLeavesTheDocumentUntouchedOrWhollyPosted) {
  const StockWorld world = OneOfEach();
  stock_testing::WriteWorld(*database_, world);
  // A receipt comes onto the stock the adjustment left, so its average weighs both.
  if (Receipts()) {
    ASSERT_EQ(PostUnpostedAdjustments(*database_, stock_testing::NeverAsked).posted, 1);
  }
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("post_stock_killed", {Kind(), company}, folder() + "/count");
  kill_testing::Tally tally;
  for (int64_t call = 1; call <= count.total; ++call) {
    const std::string when = "killed at change " + std::to_string(call) + " of " + std::to_string(count.total);
    SCOPED_TRACE(when);
    testing_support::RestoreFolder(company, before);
    if (!kill_testing::RunKilled("post_stock_killed", {Kind(), company}, call)) continue;
    // What the next copy finds: the journal of a commit cut short played back first.
    cairn::TCairnDatabase looking;
    looking.SetSessionName("mySession");
    looking.SetDatabaseName("looking");
    looking.SetDirectory(company);
    looking.Open();
    const bool posted = Receipts() ? !stock_testing::PostedReceipts(looking).empty()
                                   : !stock_testing::PostedAdjustments(looking).empty();
    stock_testing::ExpectPostedWhole(looking, world, true, when);
    const bool whole = !HasFailure();  // every earlier kill left a whole state, or the loop ended
    // The next run posts what the killed one left, and only that.
    const PostingOutcome rerun = Receipts() ? PostUnpostedReceipts(looking, stock_testing::NeverAsked)
                                            : PostUnpostedAdjustments(looking, stock_testing::NeverAsked);
    EXPECT_EQ(rerun.posted, posted ? 0 : 1);
    EXPECT_TRUE(rerun.failures.empty());
    stock_testing::ExpectPostedWhole(looking, world, true, when + ", posted again");
    looking.Close();
    if (!whole) {
      ++tally.partial;
    } else if (posted) {
      ++tally.whole;
    } else {
      ++tally.as_before;
    }
    if (HasFailure()) break;
  }
  tally.Report(std::string(Kind()) + " posting");
}

// Posting again, from a run that chose the document before it was posted (as a dialog open
// meanwhile), finds it posted under its locks and skips it: nothing is written twice.
TEST_P(StockPostingKilledTest, ADocumentPostedOnceIsSkippedWhenPostedAgain) {
  const StockWorld world = OneOfEach();
  stock_testing::WriteWorld(*database_, world);
  if (Receipts()) {
    ASSERT_EQ(PostUnpostedAdjustments(*database_, stock_testing::NeverAsked).posted, 1);
  }
  const PostingOutcome first = Receipts() ? PostUnpostedReceipts(*database_, stock_testing::NeverAsked)
                                          : PostUnpostedAdjustments(*database_, stock_testing::NeverAsked);
  EXPECT_EQ(first.posted, 1);
  const PostingOutcome second = Receipts() ? PostUnpostedReceipts(*database_, stock_testing::NeverAsked)
                                           : PostUnpostedAdjustments(*database_, stock_testing::NeverAsked);
  EXPECT_EQ(second.posted, 0);
  EXPECT_EQ(second.skipped, 0) << "not even chosen";
  PostingOutcome again;
  if (Receipts()) {
    ReceiptPoster poster(*database_);
    again = PostDocuments(*database_, poster, {1});
  } else {
    AdjustmentPoster poster(*database_);
    again = PostDocuments(*database_, poster, {1});
  }
  EXPECT_EQ(again.posted, 0);
  EXPECT_EQ(again.skipped, 1);
  EXPECT_TRUE(again.failures.empty());
  stock_testing::ExpectPostedWhole(*database_, world, true, "after posting again");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StockPostingKilledTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Receipts" : "Adjustments";
                         });

}  // namespace
}  // namespace kestal
