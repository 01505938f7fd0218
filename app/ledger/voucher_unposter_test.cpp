// Unposting vouchers: the history and totals come back as they were before posting, row by row;
// what may not be unposted is refused and changes nothing.
#include "app/ledger/voucher_unposter.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/ledger/ledger_test_support.h"
#include "app/ledger/voucher_poster.h"

namespace kestal {
namespace {

using ledger_testing::LedgerTest;
using ledger_testing::Money;
using ledger_testing::NeverAsked;
using ledger_testing::TestVoucher;
using platform::Currency;

class VoucherUnposterTest : public LedgerTest {
 protected:
  // The third argument runs from 1 to 5 and wraps, so accounts 1 and 6 share the value 1.
  VoucherUnposterTest() {
    for (int id = 1; id <= 6; ++id) ledger_testing::WriteAccount(database(), id, 1 + (id - 1) % 5);
  }
  void Write(const std::vector<TestVoucher>& vouchers) { ledger_testing::WriteVouchers(database(), vouchers); }
};

// Compares snapshots taken between two batches: 10 vouchers that stay posted, then 40 that are
// posted and unposted again. Ids of the first batch lie below 100 and those of the second start at
// 101, which the posted check at the end relies on.
TEST_F(VoucherUnposterTest, UnpostingEveryVoucherRestoresTotalsAndHistoryRowByRow) {
  // Totals and history from before: openings and amounts that posting adds to, and vouchers that
  // stay posted throughout.
  ledger_testing::WriteTotals(database(), 1, 2025, {Money(500), Money(1.5), 0, Money(-3.25)});
  // Only the last of the 13 entries holds an amount. The others are set to kEmpty rather than
  // zero, so the comparison also notices an empty total that comes back as something else.
  std::array<Currency, 13> sparse;
  sparse.fill(ledger_testing::kEmpty);
  sparse[12] = Money(99.9999);
  ledger_testing::WriteTotals(database(), 2, 2026, sparse);
  const std::vector<TestVoucher> kept = ledger_testing::RandomVouchers(3, 10, 6, 1);
  Write(kept);
  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 10);
  const auto history_before = ledger_testing::ReadHistory(database());
  const auto totals_before = ledger_testing::ReadTotals(database());

  const std::vector<TestVoucher> vouchers = ledger_testing::RandomVouchers(5, 40, 6, 101);
  Write(vouchers);
  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 40);
  // Without this check the test could pass on a posting that never touched the totals.
  ASSERT_NE(ledger_testing::ReadTotals(database()), totals_before);
  for (const TestVoucher& voucher : vouchers) UnpostVoucher(database(), voucher.jv_id, NeverAsked);

  EXPECT_EQ(ledger_testing::ReadHistory(database()), history_before);
  EXPECT_EQ(ledger_testing::ReadTotals(database()), totals_before);
  for (const auto& [jv_id, posted] : ledger_testing::ReadPosted(database())) EXPECT_EQ(posted, jv_id < 100) << jv_id;
  // The unposted vouchers must count as open again, so that a later posting run would pick up
  // exactly these 40.
  EXPECT_EQ(CountUnposted<VoucherPoster>(database()), 40);
}

// The period after 2026/12 is 2027/1, so posting touches totals of two years, and unposting has to
// find its way back into both.
TEST_F(VoucherUnposterTest, AnAutoReversingDecemberVoucherLeavesBothYears) {
  TestVoucher voucher{
      .jv_id = 1, .period = {2026, 12}, .lines = {{1, Money(80)}, {2, -Money(80)}}, .auto_reverse = true};
  Write({voucher});
  const auto totals_before = ledger_testing::ReadTotals(database());
  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 1);
  // Shows that posting reached the second year; otherwise the comparison after unposting would
  // prove nothing about it.
  EXPECT_EQ(ledger_testing::ReadTotals(database()).count({1, 2027}), 1u);
  UnpostVoucher(database(), 1, NeverAsked);
  EXPECT_EQ(ledger_testing::ReadTotals(database()), totals_before);
  EXPECT_TRUE(ledger_testing::ReadHistory(database()).empty());
}

// Covers the branch taken when the deletion finds no history rows for the voucher.
TEST_F(VoucherUnposterTest, WithoutItsHistoryRowsUnpostingWritesReversingRows) {
  TestVoucher voucher{
      .jv_id = 1, .period = {2026, 12}, .lines = {{1, Money(80)}, {2, -Money(80)}}, .auto_reverse = true};
  Write({voucher});
  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 1);
  auto history = Table("GLHist");
  // Removes the rows posting wrote, while the voucher's posted flag and the period totals stay as
  // posting left them.
  while (!history->IsEmpty()) {
    history->First();
    history->Delete();
  }
  history->Close();
  UnpostVoucher(database(), 1, NeverAsked);

  // Per line a negated row in December and the reversal's opposite in January; they net to zero.
  std::map<std::tuple<int, int, int, std::string>, Currency> rows;
  history = Table("GLHist");
  for (history->First(); !history->Eof(); history->Next()) {
    // Amounts are summed per key, so a row written twice shows up as 160 instead of 80 and fails
    // the comparison.
    rows[{IntegerOf(history->FieldByName("GLAccountID")), IntegerOf(history->FieldByName("GLYear")),
          IntegerOf(history->FieldByName("GLPeriod")), history->FieldByName("TransType").AsString()}] +=
        AmountOf(history->FieldByName("Amount"));
  }
  const std::map<std::tuple<int, int, int, std::string>, Currency> expected = {
      {{1, 2026, 12, "JV"}, -Money(80)},
      {{1, 2027, 1, "JVR"}, Money(80)},
      {{2, 2026, 12, "JV"}, Money(80)},
      {{2, 2027, 1, "JVR"}, -Money(80)},
  };
  EXPECT_EQ(rows, expected);
  // The totals are reversed whichever way the history was handled, so they must be gone here too.
  EXPECT_TRUE(ledger_testing::ReadTotals(database()).empty());
}

TEST_F(VoucherUnposterTest, WhatMayNotBeUnpostedIsRefusedAndChangesNothing) {
  TestVoucher unposted{.jv_id = 1, .lines = {{1, Money(10)}, {2, -Money(10)}}};
  TestVoucher payables{.jv_id = 2, .lines = {{1, Money(10)}, {2, -Money(10)}}, .source = "AP", .trans_type = "Inv"};
  TestVoucher receivables{.jv_id = 3, .lines = {{1, Money(10)}, {2, -Money(10)}}, .source = "AR", .trans_type = "Pmt"};
  // These two are posted before the third voucher is written, because a posting run takes what is
  // unposted and would post that one as well. Being posted, they get past the first check in
  // Unpost and are refused for their source.
  Write({payables, receivables});
  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 2);
  Write({unposted});
  const auto history = ledger_testing::ReadHistory(database());
  const auto totals = ledger_testing::ReadTotals(database());
  const auto posted = ledger_testing::ReadPosted(database());

  struct Case {
    int32_t jv_id;
    std::string message;
  };
  // One case for each refusal, with both sources covered; 9 is an id that no voucher here has.
  const Case cases[] = {{1, "JV has already been unposted by another user."},
                        {2, "JVs created by AP or AR cannot be changed."},
                        {3, "JVs created by AP or AR cannot be changed."},
                        {9, "The JV no longer exists"}};
  for (const Case& c : cases) {
    try {
      UnpostVoucher(database(), c.jv_id, NeverAsked);
      ADD_FAILURE() << c.jv_id << " unposted";
    } catch (const LedgerRefusal& refusal) {
      EXPECT_EQ(std::string(refusal.what()), c.message) << c.jv_id;
    }
    // A refusal is thrown inside the transaction, so this shows that leaving UnpostVoucher by
    // exception also ends it. The next case depends on that, since UnpostVoucher throws when a
    // transaction is already running.
    EXPECT_FALSE(database().InTransaction());
  }
  EXPECT_EQ(ledger_testing::ReadHistory(database()), history);
  EXPECT_EQ(ledger_testing::ReadTotals(database()), totals);
  EXPECT_EQ(ledger_testing::ReadPosted(database()), posted);
}

}  // namespace
}  // namespace kestal
