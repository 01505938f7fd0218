// Payment posting with real second processes: a poster killed at random moments leaves every
// payment wholly posted or not at all (its flag, its invoices, its customer's balance and its
// voucher agree), and two posters running at once post each payment exactly once.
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

#include "app/kit/core/company_test_support.h"
#include "app/kit/core/control_record.h"
#include "app/ledger/voucher_writer.h"
#include "app/receivables/ar_payment_poster.h"
#include "app/receivables/ar_payment_test_support.h"
#include "engine/core/journal/journal_playback.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using ar_testing::ProgramCopy;
using ar_testing::ReceivablesWorld;

constexpr int kPaymentPostingFailed = 250;

// Posts every unposted payment of the company args[0]; writes the file args[1] (when not empty)
// once the first payment is posted.
KESTAL_CHILD(post_payments) {
  ProgramCopy copy(args.at(0));
  bool told = args.at(1).empty();
  const auto step = [&] {
    if (!told) std::ofstream(args[1]) << "posting";
    told = true;
  };
  const PostingOutcome outcome = PostUnpostedPayments(copy.database, ar_testing::RetryAfterPause, step);
  if (!told) std::ofstream(args[1]) << "nothing left";  // the parent must not wait for ever
  return outcome.failures.empty() ? 0 : kPaymentPostingFailed;
}

// As the posting dialog runs: chooses the unposted payments of the company args[0] first, says so
// by writing the file args[1], waits for the file args[2], then opens `JVCtl`, takes the run's
// locks and posts what it chose; writes how many it posted and skipped to the file args[3].
KESTAL_CHILD(post_payments_as_dialog) {
  ProgramCopy copy(args.at(0));
  ARPaymentPoster poster(copy.database);
  const std::vector<int32_t> chosen = poster.UnpostedPayments();
  std::ofstream(args.at(1)) << chosen.size();
  while (!std::filesystem::exists(args.at(2))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::unique_ptr<ControlRecord> numbers = HoldVoucherNumbers(copy.database, ar_testing::RetryAfterPause);
  poster.DrawNumbersFrom([&numbers] { return numbers.get(); });
  TableLocks locks(poster.RunLocks(), ar_testing::RetryAfterPause);
  const PostingOutcome outcome = PostDocuments(copy.database, poster, chosen);
  std::ofstream(args.at(3)) << outcome.posted << " " << outcome.skipped;
  return outcome.failures.empty() ? 0 : kPaymentPostingFailed;
}

class PaymentProcessesTest : public kit_testing::CompanyTest {
 protected:
  // Its kills at random moments must now and then fall while a commit writes: on a memory file
  // system a commit's syncs take no time and a run of fifty kills can miss every one.
  PaymentProcessesTest() : CompanyTest({}, kit_testing::CompanyRow::kWritten, testing_support::Scratch::kDisk) {}
  cairn::TCairnDatabase& database() { return *database_; }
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
  int Posted() { return static_cast<int>(ar_testing::PostedPayments(database()).size()); }
};

// 500 payments of up to three applications, 50 kills: each killed poster has posted one payment at
// least and is killed within the next few, most often inside one's transaction, some while its
// commit writes (it leaves journals behind) and some between payments.
TEST_F(PaymentProcessesTest, APosterKilledAtRandomMomentsLeavesEveryPaymentWhollyPostedOrNot) {
  constexpr int kKills = 50;
  constexpr int kPayments = 500;
  const ReceivablesWorld world = ar_testing::RandomWorld(5001, kPayments);
  ar_testing::WriteWorld(database(), world);
  std::mt19937 random(5002);
  const std::string started = folder() + "/started";
  int longest_pause = 30'000;  // microseconds; halved while the kills use up payments too fast
  int kills_leaving_journals = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    std::filesystem::remove(started);
    testing_support::ChildProcess child("post_payments", {CompanyFolder(), started});
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, longest_pause)(random)));
    ::kill(child.pid(), SIGKILL);
    child.Wait();
    kills_leaving_journals += JournalsLeft() > 0 ? 1 : 0;
    ar_testing::ExpectPostedWhole(database(), world, "after kill " + std::to_string(kill));
    if (HasFailure()) return;
    if (Posted() > (kill + 1) * kPayments / (2 * kKills)) longest_pause = std::max(1'000, longest_pause / 2);
  }
  EXPECT_GT(kills_leaving_journals, 0) << "no kill fell while a commit wrote";
  EXPECT_LT(kills_leaving_journals, kKills) << "every kill fell while a commit wrote";
  const int posted_by_killed = Posted();
  EXPECT_GE(posted_by_killed, kKills);     // each killed poster had posted one payment at least
  EXPECT_LT(posted_by_killed, kPayments);  // and the kills fell while payments were left to post
  // The next run goes on where the kills left off (the next 10, to keep the test short: posting
  // all that is left would only repeat what the kills have shown).
  ARPaymentPoster poster(database());
  std::unique_ptr<ControlRecord> numbers = HoldVoucherNumbers(database(), ar_testing::NeverAsked);
  poster.DrawNumbersFrom([&numbers] { return numbers.get(); });
  TableLocks locks(poster.RunLocks(), ar_testing::NeverAsked);
  std::vector<int32_t> next = poster.UnpostedPayments();
  next.resize(std::min<size_t>(next.size(), 10));
  const PostingOutcome outcome = PostDocuments(database(), poster, next);
  numbers.reset();  // the checks below read JVCtl
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.posted, static_cast<int>(next.size()));
  EXPECT_EQ(Posted(), posted_by_killed + outcome.posted);
  ar_testing::ExpectPostedWhole(database(), world, "at the end");
}

// Both copies choose the same payments before either takes its locks, as two posting dialogs open
// at once do; the second finds each posted under its locks and skips it.
TEST_F(PaymentProcessesTest, TwoPostersAtOncePostEachPaymentExactlyOnce) {
  constexpr int kPayments = 60;
  const ReceivablesWorld world = ar_testing::RandomWorld(5003, kPayments);
  ar_testing::WriteWorld(database(), world);
  const std::string go = folder() + "/go";
  std::vector<std::string> chosen, counts;
  std::vector<std::unique_ptr<testing_support::ChildProcess>> posters;
  for (int n = 0; n < 2; ++n) {
    chosen.push_back(folder() + "/chosen" + std::to_string(n));
    counts.push_back(folder() + "/count" + std::to_string(n));
    posters.push_back(std::make_unique<testing_support::ChildProcess>(
        "post_payments_as_dialog", std::vector<std::string>{CompanyFolder(), chosen[n], go, counts[n]}));
  }
  for (const std::string& file : chosen) {
    int count = -1;
    while (!(std::ifstream(file) >> count)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(count, kPayments);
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
  EXPECT_EQ(posted, kPayments);
  EXPECT_EQ(skipped, kPayments);
  EXPECT_EQ(Posted(), kPayments);
  ar_testing::ExpectPostedWhole(database(), world, "after both");
}

}  // namespace
}  // namespace kestal
