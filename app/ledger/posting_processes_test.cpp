// Posting with real second processes: a poster killed at random moments leaves every voucher
// wholly posted or not at all, and two posters running at once post each voucher exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "app/ledger/ledger_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"

namespace kestal {
namespace {

using ledger_testing::ExpectLedgerConsistent;
using ledger_testing::LedgerTest;
using ledger_testing::NeverAsked;
using ledger_testing::ProgramCopy;
using ledger_testing::RetryAfterPause;

constexpr int kFailed = 250;

// Posts every unposted voucher of the company args[0], writing the file args[1] (when given) once
// the first is posted; exits with 0, or kFailed when a voucher failed.
KESTAL_CHILD(post_vouchers) {
  ProgramCopy copy(args.at(0));
  bool told = args.size() < 2;
  const PostingOutcome outcome = PostUnpostedVouchers(copy.database, RetryAfterPause, [&] {
    if (!told) std::ofstream(args[1]) << "posting";
    told = true;
  });
  return outcome.failures.empty() ? 0 : kFailed;
}

// Posts as post_vouchers does and writes how many it posted to the file args[1]: an exit status
// cannot carry counts above 255.
KESTAL_CHILD(post_and_count_vouchers) {
  ProgramCopy copy(args.at(0));
  const PostingOutcome outcome = PostUnpostedVouchers(copy.database, RetryAfterPause);
  std::ofstream(args.at(1)) << outcome.posted;
  return outcome.failures.empty() ? 0 : kFailed;
}

// Holds the `GLActual` table lock of the company args[0] until the file args[1] appears; says so
// by writing the file args[2].
KESTAL_CHILD(hold_totals_lock) {
  ProgramCopy copy(args.at(0));
  auto totals = OpenCompanyTable(copy.database, "GLActual");
  totals->LockTable();
  std::ofstream(args.at(2)) << "locked";
  while (!std::filesystem::exists(args.at(1))) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  totals->UnlockTable();
  return 0;
}

class PostingProcessesTest : public LedgerTest {
 protected:
  // Twelve accounts and `count` random vouchers. The company's files after the first writing of
  // a count are kept for the program's run and copied into each later test's company: writing a
  // thousand vouchers row by row costs a test more than copying them.
  std::vector<ledger_testing::TestVoucher> WriteVouchers(int count) {
    std::vector<ledger_testing::TestVoucher> vouchers = ledger_testing::RandomVouchers(2026, count, 12);
    static std::map<int, testing_support::FolderSnapshot> written;
    company_->Close();
    database_->Close();
    const auto kept = written.find(count);
    if (kept != written.end()) {
      testing_support::RestoreFolder(company_folder(), kept->second);
    } else {
      database_->Open();
      for (int id = 1; id <= 12; ++id) ledger_testing::WriteAccount(database(), id, 1 + (id - 1) % 5);
      ledger_testing::WriteVouchers(database(), vouchers);
      database_->Close();
      written[count] = testing_support::ReadFolder(company_folder());
    }
    database_->Open();
    company_->Open();
    return vouchers;
  }
};

// 200 kills of posters over a company of 1,000 vouchers, in four companies of 50 kills each so
// the shards run side by side.
class PostingKillTest : public PostingProcessesTest, public ::testing::WithParamInterface<int> {};

TEST_P(PostingKillTest, APosterKilledAtRandomMomentsLeavesEveryVoucherWhollyPostedOrNot) {
  constexpr int kKills = 50;
  const auto vouchers = WriteVouchers(1'000);
  std::mt19937 random(41 + GetParam());
  const std::string started = folder_->File("started");
  for (int kill = 0; kill < kKills; ++kill) {
    std::filesystem::remove(started);
    testing_support::ChildProcess child("post_vouchers", {company_folder(), started});
    while (!std::filesystem::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Somewhere within the next few vouchers, most often inside one's transaction.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60'000)(random)));
    ::kill(child.pid(), SIGKILL);
    child.Wait();
    ExpectLedgerConsistent(database(), vouchers, "after kill " + std::to_string(kill));
    if (HasFailure()) return;
  }
  int posted_by_killed = 0;
  for (const auto& [jv_id, posted] : ledger_testing::ReadPosted(database())) posted_by_killed += posted ? 1 : 0;
  EXPECT_GE(posted_by_killed, kKills);  // each killed poster had posted one voucher at least
  EXPECT_LT(posted_by_killed, 1'000);   // and the kills fell while vouchers were left to post
  const PostingOutcome outcome = PostUnpostedVouchers(database(), NeverAsked);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(CountUnpostedVouchers(database()), 0);
  ExpectLedgerConsistent(database(), vouchers, "at the end");
}

INSTANTIATE_TEST_SUITE_P(Shards, PostingKillTest, ::testing::Range(0, 4));

TEST_F(PostingProcessesTest, TwoPostersAtOncePostEachVoucherExactlyOnce) {
  const auto vouchers = WriteVouchers(1'000);
  const std::string count_first = folder_->File("first");
  const std::string count_second = folder_->File("second");
  testing_support::ChildProcess first("post_and_count_vouchers", {company_folder(), count_first});
  testing_support::ChildProcess second("post_and_count_vouchers", {company_folder(), count_second});
  ASSERT_EQ(first.Wait(), 0);
  ASSERT_EQ(second.Wait(), 0);
  int posted_first = -1;
  int posted_second = -1;
  std::ifstream(count_first) >> posted_first;
  std::ifstream(count_second) >> posted_second;
  EXPECT_EQ(posted_first + posted_second, 1'000) << posted_first << " + " << posted_second;
  EXPECT_EQ(CountUnpostedVouchers(database()), 0);
  ExpectLedgerConsistent(database(), vouchers, "after both");
}

TEST_F(PostingProcessesTest, CancelAtTheTotalsLockWritesNothingAndLeavesTheVouchersUnlocked) {
  const auto vouchers = WriteVouchers(5);
  const std::string release = folder_->File("release");
  const std::string locked = folder_->File("locked");
  testing_support::ChildProcess holder("hold_totals_lock", {company_folder(), release, locked});
  while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  std::vector<std::string> asked;
  const auto cancel_second = [&](const std::string& message) {
    asked.push_back(message);
    return asked.size() < 2;
  };
  EXPECT_THROW(PostUnpostedVouchers(database(), cancel_second), std::exception);
  EXPECT_EQ(asked, std::vector<std::string>(2,
                                            "Unable to lock GL Actual table... this table is being updated by "
                                            "another job."));
  EXPECT_EQ(CountUnpostedVouchers(database()), 5);
  EXPECT_TRUE(ledger_testing::ReadHistory(database()).empty());
  auto jv = OpenCompanyTable(database(), "JV");
  EXPECT_NO_THROW(jv->LockTable());  // the `JV` lock taken first was given back
  jv->UnlockTable();
  jv->Close();

  // Retry once the other copy let go: the run goes on and posts everything.
  asked.clear();
  const auto release_then_retry = [&](const std::string& message) {
    asked.push_back(message);
    std::ofstream(release) << "go";
    EXPECT_EQ(holder.Wait(), 0);
    return true;
  };
  EXPECT_EQ(PostUnpostedVouchers(database(), release_then_retry).posted, 5);
  EXPECT_EQ(asked.size(), 1u);
  ExpectLedgerConsistent(database(), vouchers, "after the retry");
}

}  // namespace
}  // namespace kestal
