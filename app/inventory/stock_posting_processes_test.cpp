// Stock posting with real second processes: a poster killed at random moments leaves every
// receipt and adjustment wholly posted or not at all (its flag, history rows, stock, order lines,
// order and item cost agree), and two posters running at once post each document exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/receipt_poster.h"
#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_test_support.h"
#include "engine/core/journal/journal_playback.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using stock_testing::ProgramCopy;
using stock_testing::StockWorld;

constexpr int kPostingFailed = 250;

// Posts every unposted receipt (args[0] "receipts") or adjustment ("adjustments") of the company
// args[1]; writes the file args[2] (when not empty) once the first document is posted, and how
// many it posted to the file args[3] (when given: an exit status cannot carry counts above 255).
// Exits with 0, or kPostingFailed when a document failed.
KESTAL_CHILD(post_stock) {
  ProgramCopy copy(args.at(1));
  bool told = args.at(2).empty();
  const auto step = [&] {
    if (!told) std::ofstream(args[2]) << "posting";
    told = true;
  };
  const PostingOutcome outcome = args.at(0) == "receipts"
                                     ? PostUnpostedReceipts(copy.database, stock_testing::RetryAfterPause, step)
                                     : PostUnpostedAdjustments(copy.database, stock_testing::RetryAfterPause, step);
  if (!told) std::ofstream(args[2]) << "nothing left";  // the parent must not wait for ever
  if (args.size() > 3) std::ofstream(args[3]) << outcome.posted;
  return outcome.failures.empty() ? 0 : kPostingFailed;
}

// As the posting dialog runs: chooses the unposted documents of the kind args[0] in the company
// args[1] first, says so by writing the file args[2], waits for the file args[3], then takes the
// run's locks and posts what it chose; writes how many it posted to the file args[4].
KESTAL_CHILD(post_stock_as_dialog) {
  ProgramCopy copy(args.at(1));
  std::unique_ptr<DocumentPoster> poster;
  std::vector<TableLocks::Entry> locked;
  std::vector<int32_t> chosen;
  if (args.at(0) == "receipts") {
    auto receipts = std::make_unique<ReceiptPoster>(copy.database);
    chosen = receipts->UnpostedReceipts();
    locked = receipts->RunLocks();
    poster = std::move(receipts);
  } else {
    auto adjustments = std::make_unique<AdjustmentPoster>(copy.database);
    chosen = adjustments->UnpostedAdjustments();
    locked = adjustments->RunLocks();
    poster = std::move(adjustments);
  }
  std::ofstream(args.at(2)) << chosen.size();
  while (!std::filesystem::exists(args.at(3))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  TableLocks locks(locked, stock_testing::RetryAfterPause);
  const PostingOutcome outcome = PostDocuments(copy.database, *poster, chosen);
  std::ofstream(args.at(4)) << outcome.posted << " " << outcome.skipped;
  return outcome.failures.empty() ? 0 : kPostingFailed;
}

// Receipts (true) or adjustments (false).
class StockPostingProcessesTest : public kit_testing::CompanyTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Its kills at random moments must now and then fall while a commit writes: on a memory file
  // system a commit's syncs take no time and a run of fifty kills can miss every one.
  StockPostingProcessesTest() : CompanyTest({}, kit_testing::CompanyRow::kWritten, testing_support::Scratch::kDisk) {}
  cairn::TCairnDatabase& database() { return *database_; }
  bool Receipts() const { return GetParam(); }
  const char* Kind() const { return Receipts() ? "receipts" : "adjustments"; }

  // `count` documents of the kind, over a world whose other documents are never posted.
  StockWorld WriteDocuments(int count) {
    StockWorld world = stock_testing::RandomWorld(1157, Receipts() ? count : 3, 3, Receipts() ? 0 : count);
    stock_testing::WriteWorld(database(), world);
    return world;
  }
  // Journals a copy killed during a commit leaves live for the next writer to play back: a master,
  // or a table's journal file whose header is live. A table keeps its journal file, ended, between
  // commits: one of those guards nothing and is no sign of a commit cut short.
  int JournalsLeft() const {
    int journals = static_cast<int>(cairn::TablesWithJournals(CompanyFolder() + "/").size());
    for (const auto& entry : std::filesystem::directory_iterator(CompanyFolder())) {
      journals += entry.path().filename().string().ends_with(".mjnl") ? 1 : 0;
    }
    return journals;
  }
  int Posted() {
    return static_cast<int>(Receipts() ? stock_testing::PostedReceipts(database()).size()
                                       : stock_testing::PostedAdjustments(database()).size());
  }
};

// 200 documents (a kill needs only a few ahead of it), 50 kills: each killed poster has posted
// one document at least and is killed within the next few, most often inside one's transaction,
// some while its commit writes (it leaves journals behind) and some between documents or before
// the commit writes anything (it leaves none).
TEST_P(StockPostingProcessesTest, APosterKilledAtRandomMomentsLeavesEveryDocumentWhollyPostedOrNot) {
  constexpr int kKills = 50;
  constexpr int kDocuments = 200;
  const StockWorld world = WriteDocuments(kDocuments);
  std::mt19937 random(Receipts() ? 4101 : 4102);
  const std::string started = folder() + "/started";
  int longest_pause = 30'000;  // microseconds; halved while the kills use up documents too fast
  int kills_leaving_journals = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    std::filesystem::remove(started);
    testing_support::ChildProcess child("post_stock", {Kind(), CompanyFolder(), started});
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest_pause)(random)));
    ::kill(child.pid(), SIGKILL);
    child.Wait();
    kills_leaving_journals += JournalsLeft() > 0 ? 1 : 0;
    stock_testing::ExpectPostedWhole(database(), world, false, "after kill " + std::to_string(kill));
    if (HasFailure()) return;
    if (Posted() > (kill + 1) * kDocuments / (2 * kKills)) longest_pause = std::max(1'000, longest_pause / 2);
  }
  EXPECT_GT(kills_leaving_journals, 0) << "no kill fell while a commit wrote";
  EXPECT_LT(kills_leaving_journals, kKills) << "every kill fell while a commit wrote";
  const int posted_by_killed = Posted();
  EXPECT_GE(posted_by_killed, kKills);      // each killed poster had posted one document at least
  EXPECT_LT(posted_by_killed, kDocuments);  // and the kills fell while documents were left to post
  const PostingOutcome outcome = Receipts() ? PostUnpostedReceipts(database(), stock_testing::NeverAsked)
                                            : PostUnpostedAdjustments(database(), stock_testing::NeverAsked);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.posted, kDocuments - posted_by_killed);
  stock_testing::ExpectPostedWhole(database(), world, false, "at the end");
}

// Both copies choose the same documents before either takes its locks, as two posting dialogs
// open at once do; the second finds each posted under its locks and skips it.
TEST_P(StockPostingProcessesTest, TwoPostersAtOncePostEachDocumentExactlyOnce) {
  constexpr int kDocuments = 120;
  const StockWorld world = WriteDocuments(kDocuments);
  const std::string go = folder() + "/go";
  std::vector<std::string> chosen, counts;
  std::vector<std::unique_ptr<testing_support::ChildProcess>> posters;
  for (int n = 0; n < 2; ++n) {
    chosen.push_back(folder() + "/chosen" + std::to_string(n));
    counts.push_back(folder() + "/count" + std::to_string(n));
    posters.push_back(std::make_unique<testing_support::ChildProcess>(
        "post_stock_as_dialog", std::vector<std::string>{Kind(), CompanyFolder(), chosen[n], go, counts[n]}));
  }
  for (const std::string& file : chosen) {
    int count = -1;
    while (!(std::ifstream(file) >> count)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(count, kDocuments);
  }
  std::ofstream(go) << "go";
  int posted = 0, skipped = 0;
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(posters[n]->Wait(), 0);
    int posted_here = -1, skipped_here = -1;
    std::ifstream(counts[n]) >> posted_here >> skipped_here;
    posted += posted_here;
    skipped += skipped_here;
  }
  EXPECT_EQ(posted, kDocuments);
  EXPECT_EQ(skipped, kDocuments);
  EXPECT_EQ(Posted(), kDocuments);
  stock_testing::ExpectPostedWhole(database(), world, false, "after both");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StockPostingProcessesTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Receipts" : "Adjustments";
                         });

}  // namespace
}  // namespace kestal
