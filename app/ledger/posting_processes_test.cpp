// Voucher posting with real second processes: the posting promises
// (posting_promises_test_support.h) for journal vouchers, and a lock another copy holds asked for
// until Cancel, which writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_promises_test_support.h"
#include "app/ledger/ledger_test_support.h"
#include "app/ledger/voucher_poster.h"
#include "testing/child_process.h"

namespace kestal {
namespace {

using ledger_testing::LedgerTest;
using ledger_testing::NeverAsked;
using ledger_testing::ProgramCopy;
using ledger_testing::TestVoucher;
using posting_testing::PostingCopiesTest;
using posting_testing::PostingKillTest;
using posting_testing::PostingRandomKillTest;
using posting_testing::PostingRowGoneTest;

// Vouchers over twelve accounts, every one of them to post.
class VoucherDocuments : public posting_testing::PostingDocuments {
 public:
  std::unique_ptr<DocumentPoster> Poster(cairn::TCairnDatabase& database) override {
    return std::make_unique<VoucherPoster>(database);
  }
  int Many(int count, uint32_t seed) override {
    vouchers_ = ledger_testing::RandomVouchers(seed, count, 12);
    return count;
  }
  // An auto-reversing voucher of December, whose reversal opens the next year's totals, and one
  // of three lines.
  int Few() override {
    vouchers_ = {
        {.jv_id = 1,
         .period = {2026, 12},
         .lines = {{1, ledger_testing::Money(100)}, {2, ledger_testing::Money(-100)}},
         .auto_reverse = true},
        {.jv_id = 2,
         .period = {2026, 3},
         .lines = {
             {3, ledger_testing::Money(50.25)}, {4, ledger_testing::Money(-20)}, {5, ledger_testing::Money(-30.25)}}}};
    return 2;
  }
  void Write(cairn::TCairnDatabase& database) override {
    for (int id = 1; id <= 12; ++id) ledger_testing::WriteAccount(database, id, 1 + (id - 1) % 5);
    ledger_testing::WriteVouchers(database, vouchers_);
  }
  int ExpectPostedWhole(cairn::TCairnDatabase& database, const std::string& when) override {
    ledger_testing::ExpectLedgerConsistent(database, vouchers_, when);
    int posted = 0;
    for (const auto& [jv_id, is_posted] : ledger_testing::ReadPosted(database)) posted += is_posted ? 1 : 0;
    return posted;
  }
  // The few: the second voucher's line to account 4.
  std::vector<posting_testing::CheckedRow> CheckedRows() override {
    Few();
    return {{"GLAccnt", {4}, "account ID 4)"}};
  }

 private:
  std::vector<TestVoucher> vouchers_;
};

const bool kVouchers =
    posting_testing::RegisterDocuments("vouchers", [] { return std::make_unique<VoucherDocuments>(); });

// 200 kills of posters over a company of 1,000 vouchers, in four runs of 50 kills each; in memory,
// as a voucher's commit is small.
const posting_testing::PostingKind kVoucherKind{.name = "vouchers",
                                                .sizes = {.many = 1'000,
                                                          .many_seed = 2026,
                                                          .runs = 4,
                                                          .kills = 50,
                                                          .kill_seed = 41,
                                                          .longest_pause_us = 60'000,
                                                          .on_disk = false,
                                                          .kill_points = 20,
                                                          .both = 1'000,
                                                          .both_seed = 2026}};

INSTANTIATE_TEST_SUITE_P(Vouchers, PostingKillTest, ::testing::Values(kVoucherKind));
INSTANTIATE_TEST_SUITE_P(Vouchers, PostingRandomKillTest, ::testing::Values(kVoucherKind));
INSTANTIATE_TEST_SUITE_P(Vouchers, PostingCopiesTest, ::testing::Values(kVoucherKind));
INSTANTIATE_TEST_SUITE_P(Vouchers, PostingRowGoneTest, ::testing::Values(kVoucherKind));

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

using PostingProcessesTest = LedgerTest;

TEST_F(PostingProcessesTest, CancelAtTheTotalsLockWritesNothingAndLeavesTheVouchersUnlocked) {
  const auto vouchers = ledger_testing::RandomVouchers(2026, 5, 12);
  for (int id = 1; id <= 12; ++id) ledger_testing::WriteAccount(database(), id, 1 + (id - 1) % 5);
  ledger_testing::WriteVouchers(database(), vouchers);
  const std::string release = folder_->File("release");
  const std::string locked = folder_->File("locked");
  testing_support::ChildProcess holder("hold_totals_lock", {company_folder(), release, locked});
  while (!std::filesystem::exists(locked)) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  std::vector<std::string> asked;
  const auto cancel_second = [&](const std::string& message) {
    asked.push_back(message);
    return asked.size() < 2;
  };
  EXPECT_THROW(PostUnposted<VoucherPoster>(database(), cancel_second), std::exception);
  EXPECT_EQ(asked, std::vector<std::string>(2,
                                            "Unable to lock GL Actual table... this table is being updated by "
                                            "another job."));
  EXPECT_EQ(CountUnposted<VoucherPoster>(database()), 5);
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
  EXPECT_EQ(PostUnposted<VoucherPoster>(database(), release_then_retry).posted, 5);
  EXPECT_EQ(asked.size(), 1u);
  ledger_testing::ExpectLedgerConsistent(database(), vouchers, "after the retry");
}

// An account one voucher of a run was checked against, deleted by another copy before the next
// voucher that names it: that voucher is refused, not posted to the account that is gone.
TEST_F(PostingProcessesTest, AnAccountDeletedByAnotherCopyDuringTheRunRefusesTheVouchersAfter) {
  for (int id = 1; id <= 2; ++id) ledger_testing::WriteAccount(database(), id, 1);
  const std::vector<TestVoucher> vouchers = {
      {.jv_id = 1, .period = {2026, 3}, .lines = {{1, ledger_testing::Money(10)}, {2, ledger_testing::Money(-10)}}},
      {.jv_id = 2, .period = {2026, 3}, .lines = {{1, ledger_testing::Money(5)}, {2, ledger_testing::Money(-5)}}}};
  ledger_testing::WriteVouchers(database(), vouchers);
  int done = 0;
  const auto delete_after_first = [&] {
    if (++done == 1) {
      EXPECT_EQ(testing_support::RunChild("posting_promises_delete_row", {company_folder(), "GLAccnt", "2"}), 0);
    }
  };
  const PostingOutcome outcome = PostUnposted<VoucherPoster>(database(), NeverAsked, delete_after_first);
  EXPECT_EQ(outcome.posted, 1);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].message, "GL Account not found (line 2, account ID 2)");
}

}  // namespace
}  // namespace kestal
