// AP invoice posting with real second processes: a poster killed at its file changes or at
// random moments leaves every invoice wholly posted (flag, balance, voucher and its lines) or not
// at all, and two posters running at once post each invoice exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "app/payables/ap_invoice_poster.h"
#include "app/payables/ap_posting_test_support.h"
#include "app/schema/kill_test_support.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

using ap_testing::APWorld;
using ap_testing::ProgramCopy;

constexpr int kPostingFailed = 250;

// Posts every unposted invoice of the company args[0]; writes the file args[1] (when not empty)
// once the first invoice is posted. Exits with 0, or kPostingFailed when an invoice failed.
KESTAL_CHILD(post_ap_invoices) {
  ProgramCopy copy(args.at(0));
  bool told = args.at(1).empty();
  const auto step = [&] {
    if (!told) std::ofstream(args[1]) << "posting";
    told = true;
  };
  const PostingOutcome outcome = PostUnpostedAPInvoices(copy.database, ap_testing::RetryAfterPause, step);
  if (!told) std::ofstream(args[1]) << "nothing left";  // the parent must not wait for ever
  return outcome.failures.empty() ? 0 : kPostingFailed;
}

// As the posting dialog runs: chooses the unposted invoices of the company args[0] first, says so
// by writing the file args[1], waits for the file args[2], then opens `JVCtl` and takes the locks
// and posts what it chose; writes how many it posted and skipped to the file args[3].
KESTAL_CHILD(post_ap_invoices_as_dialog) {
  ProgramCopy copy(args.at(0));
  APInvoicePoster poster(copy.database);
  const std::vector<int32_t> chosen = poster.UnpostedInvoices();
  std::ofstream(args.at(1)) << chosen.size();
  while (!std::filesystem::exists(args.at(2))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::optional<ControlRecord> numbers;
  RetryWhileAsked([&] { numbers.emplace(copy.database, "JVCtl"); }, "JV", ap_testing::RetryAfterPause);
  poster.DrawNumbersFrom([&numbers] { return &*numbers; });
  TableLocks locks(poster.RunLocks(), ap_testing::RetryAfterPause);
  const PostingOutcome outcome = PostDocuments(copy.database, poster, chosen);
  std::ofstream(args.at(3)) << outcome.posted << " " << outcome.skipped;
  for (const PostingFailure& failure : outcome.failures)
    std::cerr << failure.document << ": " << failure.message << "\n";
  return outcome.failures.empty() ? 0 : kPostingFailed;
}

// Posts the unposted invoices of the company args[0] with its files behind the kill switch
// (args[1] the kill point, args[2] the count file).
KESTAL_CHILD(post_ap_invoices_killed) {
  cairn::DatasetComponents components;
  kill_testing::KillSwitch kill(components, args.at(1));
  cairn::RegisterLocalKinds();
  cairn::TCairnSession session;
  session.SetSessionName("mySession");
  session.Open();
  cairn::TCairnDatabase database;
  database.SetSessionName("mySession");
  database.SetDatabaseName("myDatabase");
  database.SetDirectory(args.at(0));
  database.Open();
  kill.Mark();
  const PostingOutcome outcome = PostUnpostedAPInvoices(database, ap_testing::RetryAfterPause);
  if (outcome.posted != 2 || !outcome.failures.empty()) return 4;
  database.Close();
  session.Close();
  return kill.Finish(args.at(2));
}

class APInvoicePostingProcessesTest : public kit_testing::CompanyTest {
 protected:
  // Its kills at random moments must now and then fall while a commit writes: on a memory file
  // system a commit's syncs take no time and a run of fifty kills can miss every one.
  APInvoicePostingProcessesTest()
      : CompanyTest({}, kit_testing::CompanyRow::kWritten, testing_support::Scratch::kDisk) {}
  cairn::TCairnDatabase& database() { return *database_; }
  // Journals a copy killed during a commit leaves for the next writer to play back.
  int JournalsLeft() const {
    int journals = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CompanyFolder())) {
      const std::string name = entry.path().filename().string();
      journals += name.find(".jnl") != std::string::npos || name.find(".mjnl") != std::string::npos ? 1 : 0;
    }
    return journals;
  }
};

// Two invoices, one converted with an exchange line, one onto a balance that exists.
TEST_F(APInvoicePostingProcessesTest, APosterKilledAtItsChangesLeavesEachInvoiceUntouchedOrWhollyPosted) {
  APWorld world;
  world.accounts = {1100, 1200, 2100, 4900};
  world.currencies = {{1, 5, 4, 2100, 4900}, {2, 1, 1, 2100, 4900}};
  world.balances[2] = ap_testing::MoneyOf(50);
  world.invoices = {{1,
                     "",
                     1,
                     1,
                     ap_testing::MoneyOf(10),
                     2026,
                     3,
                     false,
                     {{1, 1100, ap_testing::MoneyOf(3.33)}, {2, 1200, ap_testing::MoneyOf(6.67)}}},
                    {2, "", 2, 2, ap_testing::MoneyOf(7), 2026, 3, false, {{1, 1100, ap_testing::MoneyOf(7)}}}};
  ap_testing::WriteWorld(database(), world);
  company_->Close();
  database_->Close();
  const std::string company = CompanyFolder();
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(company);
  const kill_testing::ChangeCount count =
      kill_testing::CountChanges("post_ap_invoices_killed", {company}, folder() + "/count");
  kill_testing::Tally tally;
  // About a hundred changes, each kill costing a copy of the company and a posting: twenty of them
  // spread evenly, the first and the last included.
  for (int64_t call : kill_testing::KillPoints(count, 0, 20)) {
    const std::string when = "killed at change " + std::to_string(call) + " of " + std::to_string(count.total);
    SCOPED_TRACE(when);
    testing_support::RestoreFolder(company, before);
    if (!kill_testing::RunKilled("post_ap_invoices_killed", {company}, call)) continue;
    // What the next copy finds: the journal of a commit cut short played back first.
    cairn::TCairnDatabase looking;
    looking.SetSessionName("mySession");
    looking.SetDatabaseName("looking");
    looking.SetDirectory(company);
    looking.Open();
    const size_t posted = ap_testing::ExpectPostedWhole(looking, world, when).size();
    const bool whole = !HasFailure();
    // The next run posts what the killed one left, and only that, with numbers of its own.
    const PostingOutcome rerun = PostUnpostedAPInvoices(looking, ap_testing::NeverAsked);
    EXPECT_EQ(rerun.posted, 2 - static_cast<int>(posted));
    EXPECT_TRUE(rerun.failures.empty()) << (rerun.failures.empty() ? "" : rerun.failures[0].message);
    ap_testing::ExpectPostedWhole(looking, world, when + ", posted again");
    looking.Close();
    if (!whole) {
      ++tally.partial;
    } else if (posted == 2) {
      ++tally.whole;
    } else {
      ++tally.as_before;
    }
    if (HasFailure()) break;
  }
  tally.Report("AP invoice posting");
}

// 500 invoices, 50 kills: each killed poster has posted one invoice at least and is killed within
// the next few, most often inside one's transaction, some while its commit writes.
TEST_F(APInvoicePostingProcessesTest, APosterKilledAtRandomMomentsLeavesEveryInvoiceWhollyPostedOrNot) {
  constexpr int kKills = 50;
  constexpr int kInvoices = 500;
  const APWorld world = ap_testing::RandomWorld(5603, kInvoices);
  ap_testing::WriteWorld(database(), world);
  const int to_post = kInvoices - kInvoices / 10;
  std::mt19937 random(5604);
  const std::string started = folder() + "/started";
  int longest_pause = 30'000;  // microseconds; halved while the kills use up invoices too fast
  int kills_leaving_journals = 0;
  size_t posted = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    std::filesystem::remove(started);
    testing_support::ChildProcess child("post_ap_invoices", {CompanyFolder(), started});
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest_pause)(random)));
    ::kill(child.pid(), SIGKILL);
    child.Wait();
    kills_leaving_journals += JournalsLeft() > 0 ? 1 : 0;
    posted = ap_testing::ExpectPostedWhole(database(), world, "after kill " + std::to_string(kill)).size();
    if (HasFailure()) return;
    if (static_cast<int>(posted) > (kill + 1) * to_post / (2 * kKills)) {
      longest_pause = std::max(1'000, longest_pause / 2);
    }
  }
  EXPECT_GT(kills_leaving_journals, 0) << "no kill fell while a commit wrote";
  EXPECT_GE(static_cast<int>(posted), kKills);   // each killed poster had posted one invoice at least
  EXPECT_LT(static_cast<int>(posted), to_post);  // and the kills fell while invoices were left to post
  const PostingOutcome outcome = PostUnpostedAPInvoices(database(), ap_testing::NeverAsked);
  EXPECT_TRUE(outcome.failures.empty()) << (outcome.failures.empty() ? "" : outcome.failures[0].message);
  EXPECT_EQ(outcome.posted, to_post - static_cast<int>(posted));
  ap_testing::ExpectPostedWhole(database(), world, "at the end");
}

// Both copies choose the same invoices before either takes `JVCtl` and its locks, as two posting
// dialogs open at once do; the second finds each posted under its locks and skips it.
TEST_F(APInvoicePostingProcessesTest, TwoPostersAtOncePostEachInvoiceExactlyOnce) {
  const APWorld world = ap_testing::RandomWorld(5605, 40);
  ap_testing::WriteWorld(database(), world);
  const int to_post = 36;
  const std::string go = folder() + "/go";
  std::vector<std::string> chosen, counts;
  std::vector<std::unique_ptr<testing_support::ChildProcess>> posters;
  for (int n = 0; n < 2; ++n) {
    chosen.push_back(folder() + "/chosen" + std::to_string(n));
    counts.push_back(folder() + "/count" + std::to_string(n));
    posters.push_back(std::make_unique<testing_support::ChildProcess>(
        "post_ap_invoices_as_dialog", std::vector<std::string>{CompanyFolder(), chosen[n], go, counts[n]}));
  }
  for (const std::string& file : chosen) {
    int count = -1;
    while (!(std::ifstream(file) >> count)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(count, to_post);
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
  EXPECT_EQ(posted, to_post);
  EXPECT_EQ(skipped, to_post);
  EXPECT_EQ(ap_testing::ExpectPostedWhole(database(), world, "after both").size(), static_cast<size_t>(to_post));
}

}  // namespace
}  // namespace kestal
