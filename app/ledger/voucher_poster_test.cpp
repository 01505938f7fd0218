// Posting vouchers in a real company: the totals follow the history, auto-reversing vouchers
// reverse in the next period, refused vouchers stay unposted, and a voucher is posted once.
#include "app/ledger/voucher_poster.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "app/ledger/ledger_test_support.h"
#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

using ledger_testing::ExpectLedgerConsistent;
using ledger_testing::LedgerTest;
using ledger_testing::Money;
using ledger_testing::NeverAsked;
using ledger_testing::TestVoucher;
using platform::Currency;

class VoucherPosterTest : public LedgerTest {
 protected:
  VoucherPosterTest() {
    for (int id = 1; id <= 8; ++id) ledger_testing::WriteAccount(database(), id, 1 + (id - 1) % 5);
  }

  std::vector<TestVoucher> Write(const std::vector<TestVoucher>& vouchers) {
    ledger_testing::WriteVouchers(database(), vouchers);
    return vouchers;
  }

  // The history rows of a voucher: (account, year, period, type, amount).
  std::vector<std::tuple<int, int, int, std::string, Currency>> HistoryOf(int32_t jv_id) {
    std::vector<std::tuple<int, int, int, std::string, Currency>> rows;
    auto history = Table("GLHist");
    for (history->First(); !history->Eof(); history->Next()) {
      if (IntegerOf(history->FieldByName("JVID")) != jv_id) continue;
      rows.emplace_back(IntegerOf(history->FieldByName("GLAccountID")), IntegerOf(history->FieldByName("GLYear")),
                        IntegerOf(history->FieldByName("GLPeriod")), history->FieldByName("TransType").AsString(),
                        AmountOf(history->FieldByName("Amount")));
    }
    return rows;
  }

  // The `GLActual` row of (account, year): "A" and each field's value, "" for an empty one.
  std::vector<std::string> TotalsRow(int32_t account, int32_t year) {
    auto totals = Table("GLActual");
    for (totals->First(); !totals->Eof(); totals->Next()) {
      if (IntegerOf(totals->FieldByName("GLAccountID")) != account) continue;
      if (IntegerOf(totals->FieldByName("GLYear")) != year) continue;
      std::vector<std::string> row = {totals->FieldByName("ActualBudget").AsString()};
      for (int n = 0; n <= 12; ++n) {
        platform::TField& field = totals->FieldByName(n == 0 ? std::string("OpeningBal") : PeriodAmountField(n));
        row.push_back(field.IsNull() ? "" : std::to_string(field.AsCurrency()));
      }
      return row;
    }
    return {};
  }
};

TEST_F(VoucherPosterTest, PostedTotalsEqualTheHistoryAndEveryPeriodBalances) {
  const std::vector<TestVoucher> vouchers = Write(ledger_testing::RandomVouchers(41, 60, 8));
  EXPECT_EQ(CountUnposted<VoucherPoster>(database()), 60);
  int steps = 0;
  const PostingOutcome outcome = PostUnposted<VoucherPoster>(database(), NeverAsked, [&] { ++steps; });
  EXPECT_EQ(outcome.posted, 60);
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(steps, 60);
  EXPECT_EQ(CountUnposted<VoucherPoster>(database()), 0);
  for (const auto& [jv_id, posted] : ledger_testing::ReadPosted(database())) EXPECT_TRUE(posted) << jv_id;
  ExpectLedgerConsistent(database(), vouchers, "after posting");

  // A second run finds nothing to post and changes nothing.
  const auto history = ledger_testing::ReadHistory(database());
  const auto totals = ledger_testing::ReadTotals(database());
  EXPECT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 0);
  EXPECT_EQ(ledger_testing::ReadHistory(database()), history);
  EXPECT_EQ(ledger_testing::ReadTotals(database()), totals);
}

TEST_F(VoucherPosterTest, AnAutoReversingVoucherReversesInTheFollowingPeriod) {
  struct Case {
    LedgerPeriod period;
    LedgerPeriod reversal;
  };
  const Case cases[] = {{{2026, 5}, {2026, 6}}, {{2026, 12}, {2027, 1}}, {{2025, 1}, {2025, 2}}};
  int32_t jv_id = 0;
  for (const Case& c : cases) {
    ++jv_id;
    SCOPED_TRACE(jv_id);
    TestVoucher voucher{.jv_id = jv_id, .period = c.period, .auto_reverse = true};
    voucher.lines = {{1, Money(250.1234)}, {2, -Money(250.1234)}};
    Write({voucher});
    ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 1);
    using Row = std::tuple<int, int, int, std::string, Currency>;
    const std::vector<Row> expected = {
        {1, c.period.year, c.period.period, "JV", Money(250.1234)},
        {1, c.reversal.year, c.reversal.period, "JVR", -Money(250.1234)},
        {2, c.period.year, c.period.period, "JV", -Money(250.1234)},
        {2, c.reversal.year, c.reversal.period, "JVR", Money(250.1234)},
    };
    EXPECT_EQ(HistoryOf(jv_id), expected);
    // The reversal's year gets its totals row with "A" and only the reversed period set.
    std::vector<std::string> reversal_row(14, "");
    reversal_row[0] = "A";
    reversal_row[1 + c.reversal.period] = std::to_string(-Money(250.1234));
    if (c.reversal.year != c.period.year) {
      EXPECT_EQ(TotalsRow(1, c.reversal.year), reversal_row);
    }
    ExpectLedgerConsistent(database(), {voucher}, "after the reversal");
  }
}

TEST_F(VoucherPosterTest, HistoryRowsCarryTheVoucherAndLinesOfOneAccountAddUp) {
  TestVoucher payables{.jv_id = 7, .period = {2026, 3}, .number = 1234, .source = "AP", .trans_type = "Inv"};
  payables.vendor_id = 55;
  payables.ap_invoice_id = 66;
  payables.lines = {{3, Money(100)}, {3, Money(0.0001)}, {4, -Money(100.0001)}};
  TestVoucher empty{.jv_id = 8, .period = {2026, 4}};
  Write({payables, empty});
  std::array<Currency, 13> held;
  held.fill(ledger_testing::kEmpty);
  held[0] = Money(10);
  held[3] = Money(3);
  ledger_testing::WriteTotals(database(), 3, 2026, held);

  ASSERT_EQ(PostUnposted<VoucherPoster>(database(), NeverAsked).posted, 2);
  auto history = Table("GLHist");
  history->First();
  ASSERT_FALSE(history->Eof());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"GLAccountID", "3"}, {"GLYear", "2026"},
      {"GLPeriod", "3"},    {"Source", "AP"},
      {"TransType", "Inv"}, {"JVNumber", "1234"},
      {"VendorID", "55"},   {"APInvoiceID", "66"},
      {"ChequeID", "0"},    {"CustomerID", "0"},
      {"ARInvoiceID", "0"}, {"PaymentID", "0"},
      {"JVID", "7"},        {"TransDescription", "Voucher 7"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(history->FieldByName(field).AsString(), value) << field;
  EXPECT_EQ(history->FieldByName("TransDate").AsDateTime(), platform::EncodeDate(2026, 3, 15));
  EXPECT_EQ(HistoryOf(7).size(), 3u);
  EXPECT_TRUE(HistoryOf(8).empty());  // a voucher without lines is posted and writes nothing else
  EXPECT_TRUE(ledger_testing::ReadPosted(database()).at(8));

  // Both lines on account 3 went into its period 3 total, beside what it held; the rest stays.
  const std::vector<std::string> row = TotalsRow(3, 2026);
  ASSERT_EQ(row.size(), 14u);
  EXPECT_EQ(row[1], std::to_string(Money(10)));
  EXPECT_EQ(row[4], std::to_string(Money(3) + Money(100.0001)));
  EXPECT_EQ(row[5], "");
}

TEST_F(VoucherPosterTest, RefusedVouchersAreReportedByNumberAndLeftUnposted) {
  struct Case {
    TestVoucher voucher;
    std::string message;
  };
  std::vector<Case> cases = {
      {{.jv_id = 1, .number = 2001, .lines = {{1, Money(100)}, {2, -Money(60)}}},
       "Debits and Credits are out of balance by 40.00"},
      {{.jv_id = 2, .number = 2002, .lines = {{1, Money(5)}, {2, -Money(5.001)}}},
       "Debits and Credits are out of balance by -0.001"},
      {{.jv_id = 3, .number = 2003, .lines = {{1, Money(5)}, {99, -Money(5)}}},
       "GL Account not found (line 2, account ID 99)"},
      {{.jv_id = 4, .period = {2026, 13}, .number = 2004, .lines = {{1, Money(5)}, {2, -Money(5)}}},
       "GL Period 13 is not a period from 1 to 12"},
  };
  std::vector<TestVoucher> vouchers;
  for (const Case& c : cases) vouchers.push_back(c.voucher);
  vouchers.push_back({.jv_id = 5, .number = 2005, .lines = {{1, Money(7)}, {2, -Money(7)}}});
  Write(vouchers);

  const PostingOutcome outcome = PostUnposted<VoucherPoster>(database(), NeverAsked);
  EXPECT_EQ(outcome.posted, 1);
  ASSERT_EQ(outcome.failures.size(), cases.size());
  for (size_t n = 0; n < cases.size(); ++n) {
    EXPECT_EQ(outcome.failures[n].document, std::to_string(cases[n].voucher.number));
    EXPECT_EQ(outcome.failures[n].message, cases[n].message);
  }
  const std::map<int32_t, bool> posted = ledger_testing::ReadPosted(database());
  for (const Case& c : cases) EXPECT_FALSE(posted.at(c.voucher.jv_id)) << c.voucher.jv_id;
  EXPECT_TRUE(posted.at(5));
  ExpectLedgerConsistent(database(), vouchers, "after the refusals");
}

TEST_F(VoucherPosterTest, AVoucherPostedOrChangedMeanwhileIsReadAgainUnderTheLocks) {
  const std::vector<TestVoucher> vouchers = Write(ledger_testing::RandomVouchers(7, 3, 8));
  VoucherPoster poster(database());
  // The list was made before another run posted voucher 2: the re-read under the lock skips it.
  const std::vector<int32_t> chosen = poster.Unposted();
  ASSERT_EQ(PostDocuments(database(), poster, {2}).posted, 1);
  // Voucher 3 moved to another period meanwhile: it is posted where it is now.
  auto jv = Table("JV");
  ASSERT_TRUE(jv->Locate("JVID", platform::Variant(3), {}));
  jv->Edit();
  jv->FieldByName("GLYear").SetAsInteger(2030);
  jv->FieldByName("GLPeriod").SetAsInteger(7);
  jv->Post();
  jv->Close();
  const PostingOutcome outcome = PostDocuments(database(), poster, chosen);
  EXPECT_EQ(outcome.posted, 2);
  EXPECT_EQ(outcome.skipped.size(), 1u);
  ASSERT_FALSE(HistoryOf(3).empty());
  for (const auto& [account, year, period, type, amount] : HistoryOf(3)) {
    EXPECT_EQ(std::make_pair(year, period), type == "JVR" ? std::make_pair(2030, 8) : std::make_pair(2030, 7));
  }
  ExpectLedgerConsistent(database(), vouchers, "after the second run");
}

// What a poster read stays ranged between its reads; what another copy changed under such a range
// meanwhile is read as it is now: the voucher it posted, and the account total it added to.
TEST_F(VoucherPosterTest, AnotherCopysChangesUnderARangeLeftStandingAreReadAsTheyAreNow) {
  const std::vector<TestVoucher> vouchers = Write({
      {.jv_id = 1, .lines = {{2, Money(5)}, {1, -Money(5)}}},
      {.jv_id = 2, .lines = {{1, Money(7)}, {2, -Money(7)}}},
      {.jv_id = 3, .lines = {{1, Money(3)}, {3, -Money(3)}}},
  });
  VoucherPoster poster(database());
  VoucherPoster other(database());
  ASSERT_EQ(PostDocuments(database(), poster, {1}).posted, 1);  // account 1's total read last
  ASSERT_EQ(poster.ReadAgain(2), DocumentState::kUnposted);
  ASSERT_EQ(PostDocuments(database(), other, {2}).posted, 1);
  EXPECT_EQ(poster.ReadAgain(2), DocumentState::kPosted);
  const PostingOutcome outcome = PostDocuments(database(), poster, {2, 3});
  EXPECT_EQ(outcome.posted, 1);
  ASSERT_EQ(outcome.skipped.size(), 1u);
  EXPECT_EQ(outcome.skipped[0].document, "1002");
  EXPECT_EQ(TotalsRow(1, 2026).at(2), std::to_string(Money(-5 + 7 + 3))) << "period 1 of account 1";
  ExpectLedgerConsistent(database(), vouchers, "after both copies posted");
}

// Sums are exact or refused: an all-debit voucher whose lines add up to exactly 2^64 units would
// wrap to 0 and pass as balanced, and a second voucher of 900,000,000,000,000.00 on an account
// would wrap its total. Each is refused by its number, not its internal identifier, and stays
// unposted; so is a voucher whose stored amount is too large to read.
TEST_F(VoucherPosterTest, SumsThatDoNotFitRefuseTheVoucherByItsNumber) {
  constexpr Currency kHuge = 9'223'372'036'854'770'000;  // 922,337,203,685,477.00
  constexpr Currency kLarge = 9'000'000'000'000'000'000;
  const std::vector<TestVoucher> vouchers = Write({
      {.jv_id = 38, .number = 900038, .lines = {{1, kHuge}, {2, kHuge}, {3, 11'616}}},
      {.jv_id = 39, .number = 900039, .lines = {{1, kLarge}, {2, -kLarge}}},
      {.jv_id = 40, .number = 900040, .lines = {{1, kLarge}, {2, -kLarge}}},
      {.jv_id = 41, .number = 900041, .lines = {{1, Money(5)}, {2, -Money(5)}}},
  });
  auto lines = Table("JVDet");
  ASSERT_TRUE(lines->Locate("JVID", platform::Variant(41), {}));
  lines->Edit();
  lines->FieldByName("GLAmount").SetAsFloat(2e15);
  lines->Post();
  lines->Close();

  const PostingOutcome outcome = PostUnposted<VoucherPoster>(database(), NeverAsked);
  EXPECT_EQ(outcome.posted, 1);
  ASSERT_EQ(outcome.failures.size(), 3u);
  const std::string too_large = "Amounts too large: their total would exceed 922,337,203,685,477.5807";
  EXPECT_EQ(outcome.failures[0].document, "900038");
  EXPECT_EQ(outcome.failures[0].message, too_large);
  EXPECT_EQ(outcome.failures[1].document, "900040");
  EXPECT_EQ(outcome.failures[1].message, too_large);
  EXPECT_EQ(outcome.failures[2].document, "900041");
  EXPECT_EQ(outcome.failures[2].message, too_large) << "a stored amount the currency type cannot hold says the same";
  const std::map<int32_t, bool> posted = ledger_testing::ReadPosted(database());
  EXPECT_EQ(posted, (std::map<int32_t, bool>{{38, false}, {39, true}, {40, false}, {41, false}}));
  EXPECT_TRUE(HistoryOf(40).empty());
  EXPECT_EQ(TotalsRow(1, 2026).at(2), std::to_string(kLarge)) << "the total stays as the one voucher left it";
}

}  // namespace
}  // namespace kestal
