// The year-end close in a real company: the next year's openings, the same again when run twice,
// and each refusal, which writes nothing.
#include "app/ledger/year_end_close.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/kit/core/money.h"
#include "app/ledger/ledger_test_support.h"

namespace kestal {
namespace {

using ledger_testing::kEmpty;
using ledger_testing::LedgerTest;
using ledger_testing::Money;
using ledger_testing::NeverAsked;
using platform::Currency;

// These are `GLAccountID` values. The first five also equal the account type the fixture gives
// them, while equipment and the loan are a second account of type 1 and of type 2. Id 8 is left
// free because a refusal case adds an account under it.
enum Account : int32_t { kCash = 1, kPayables = 2, kSales = 3, kRent = 4, kRetained = 5, kEquipment = 6, kLoan = 7 };

class YearEndCloseTest : public LedgerTest {
 protected:
  // Exactly one account is flagged as retained earnings, which the close demands. Tests start from
  // this chart of accounts and add only the totals they need.
  YearEndCloseTest() {
    ledger_testing::WriteAccount(database(), kCash, 1);
    ledger_testing::WriteAccount(database(), kPayables, 2);
    ledger_testing::WriteAccount(database(), kSales, 3);
    ledger_testing::WriteAccount(database(), kRent, 4);
    ledger_testing::WriteAccount(database(), kRetained, 5, true);
    ledger_testing::WriteAccount(database(), kEquipment, 1);
    ledger_testing::WriteAccount(database(), kLoan, 2);
  }

  // Slot 0 is the opening and slots 1 to 12 are the periods, so a period must lie in 1 to 12; a 0
  // would overwrite the opening. Periods not listed stay empty rather than 0, so the close also
  // has to add up empty amounts. If a period is listed twice, the last amount stands.
  static std::array<Currency, 13> Amounts(Currency opening, std::vector<std::pair<int, Currency>> periods) {
    std::array<Currency, 13> amounts;
    amounts.fill(kEmpty);
    amounts[0] = opening;
    for (const auto& [period, amount] : periods) amounts[period] = amount;
    return amounts;
  }

  // The opening of (account, year): nothing when the row is missing, kEmpty when it is empty.
  std::optional<Currency> Opening(int32_t account, int32_t year) {
    auto totals = Table("GLActual");
    // The scan stops at the first matching row, so a second row for the same account and year
    // would not show here.
    for (totals->First(); !totals->Eof(); totals->Next()) {
      if (IntegerOf(totals->FieldByName("GLAccountID")) == account &&
          IntegerOf(totals->FieldByName("GLYear")) == year) {
        EXPECT_EQ(totals->FieldByName("ActualBudget").AsString(), "A");
        platform::TField& opening = totals->FieldByName("OpeningBal");
        return opening.IsNull() ? kEmpty : opening.AsCurrency();
      }
    }
    return std::nullopt;
  }

  // Revenue -1,000.00 and expense 600.00 with retained earnings -5,000.00; cash and a loan that
  // carry their balances; equipment closes at 0 and has no 2026 row.
  void WriteYear() {
    // Sales closes at -400 - 600 = -1,000, so amounts that add to revenue are negative. With
    // rent's 600 the income is -400.
    ledger_testing::WriteTotals(database(), kSales, 2025, Amounts(kEmpty, {{3, -Money(400)}, {9, -Money(600)}}));
    ledger_testing::WriteTotals(database(), kRent, 2025, Amounts(kEmpty, {{1, Money(600)}}));
    ledger_testing::WriteTotals(database(), kRetained, 2025, Amounts(-Money(5000), {}));
    // Cash closes at 5,000 - 600 + 400 = 4,800, which takes in both the opening and the periods.
    ledger_testing::WriteTotals(database(), kCash, 2025, Amounts(Money(5000), {{1, -Money(600)}, {3, Money(400)}}));
    ledger_testing::WriteTotals(database(), kEquipment, 2025, Amounts(Money(100), {{6, -Money(100)}}));
    // The loan closes at 600 - 0.0001 = 599.9999, so a carry that rounded to cents would be
    // noticed.
    ledger_testing::WriteTotals(database(), kLoan, 2025, Amounts(kEmpty, {{9, Money(600)}, {10, -Money(0.0001)}}));
    // Next-year rows that exist already: revenue and expense openings become 0.
    ledger_testing::WriteTotals(database(), kSales, 2026, Amounts(Money(1), {{1, -Money(20)}}));
    // Sales has an opening of 1 to be replaced and rent an empty one to be filled. Because both
    // rows exist, a carry of 0 must still be written to them.
    ledger_testing::WriteTotals(database(), kRent, 2026, Amounts(kEmpty, {{1, Money(20)}}));
  }
};

TEST_F(YearEndCloseTest, TheOpeningsOfTheNextYearAndTheSameAgainWhenRunTwice) {
  WriteYear();
  // The second pass starts from the openings the first one wrote. If the close added instead of
  // setting, cash would then show 9,600 instead of 4,800.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const YearEndOutcome outcome = CloseYear(database(), 2025, NeverAsked);
    EXPECT_TRUE(outcome.carried);
    // The retained earnings' own -5,000 plus the income of -1,000 + 600 = -400 gives -5,400.
    EXPECT_EQ(Opening(kRetained, 2026), -Money(5400));
    EXPECT_EQ(Opening(kSales, 2026), 0);
    EXPECT_EQ(Opening(kRent, 2026), 0);
    EXPECT_EQ(Opening(kCash, 2026), Money(4800));
    EXPECT_FALSE(Opening(kEquipment, 2026).has_value());  // closes at 0: no row
    EXPECT_EQ(Opening(kLoan, 2026), Money(599.9999));     // new row with its balance
    EXPECT_FALSE(Opening(kPayables, 2026).has_value());   // no row in the closed year
  }
  // The periods of the next year are not touched.
  const auto totals = ledger_testing::ReadTotals(database());
  EXPECT_EQ(totals.at({kSales, 2026})[1], -Money(20));
  EXPECT_EQ(totals.at({kRent, 2026})[1], Money(20));
}

// Retained earnings has no 2025 row to start from, so its 2026 row must come from the income
// alone: nothing plus -400.25.
TEST_F(YearEndCloseTest, ARetainedEarningsAccountWithoutARowGetsTheIncomeAlone) {
  ledger_testing::WriteTotals(database(), kSales, 2025, Amounts(kEmpty, {{3, -Money(400.25)}}));
  ledger_testing::WriteTotals(database(), kCash, 2025, Amounts(kEmpty, {{3, Money(400.25)}}));
  CloseYear(database(), 2025, NeverAsked);
  EXPECT_EQ(Opening(kRetained, 2026), -Money(400.25));
  EXPECT_EQ(Opening(kCash, 2026), Money(400.25));
}

TEST_F(YearEndCloseTest, AYearWithoutTotalsWritesNothing) {
  ledger_testing::WriteTotals(database(), kCash, 2024, Amounts(Money(1), {}));
  const YearEndOutcome outcome = CloseYear(database(), 2025, NeverAsked);
  EXPECT_FALSE(outcome.carried);
  // The single row left is the 2024 one. Even the retained-earnings opening, otherwise written
  // whatever its amount, must not appear when the year has no totals.
  EXPECT_EQ(ledger_testing::ReadTotals(database()).size(), 1u);
}

// A closing balance that does not fit in the range of amounts refuses the close, which writes
// nothing.
TEST_F(YearEndCloseTest, AClosingBalanceThatDoesNotFitIsRefused) {
  // One such amount fits in a signed 64-bit integer, whose limit is about 9.22e18, but opening
  // plus period 4 makes 18e18, which does not.
  constexpr Currency kLarge = 9'000'000'000'000'000'000;
  ledger_testing::WriteTotals(database(), kCash, 2025, Amounts(kLarge, {{4, kLarge}}));
  // This mirrors cash with the opposite sign, so the two accounts cancel out in total and only the
  // single closing balances are out of range.
  ledger_testing::WriteTotals(database(), kRetained, 2025, Amounts(-kLarge, {{4, -kLarge}}));
  const auto totals = ledger_testing::ReadTotals(database());
  EXPECT_THROW(CloseYear(database(), 2025, NeverAsked), MoneyOverflow);
  EXPECT_EQ(ledger_testing::ReadTotals(database()), totals);
  EXPECT_FALSE(database().InTransaction());
}

// The cases run in turn on one company, and each undoes its own change at the end of the loop. The
// cleared retained-earnings flag is not restored, so that case has to stay last.
TEST_F(YearEndCloseTest, EachRefusalWritesNothing) {
  struct Case {
    std::string table;                                        // a document of 2025 left unposted there ("" none)
    std::vector<std::pair<int32_t, bool>> retained_accounts;  // (id, retained earnings) added
    bool clear_retained = false;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"JV", {}, false, "Unable to run year-end...\rUnposted JVs exist for year to be closed"},
      {"APInv", {}, false, "Unable to run year-end...\rUnposted AP invoices exist for year to be closed"},
      {"APCheq", {}, false, "Unable to run year-end...\rUnposted AP cheques exist for year to be closed"},
      {"ARInv", {}, false, "Unable to run year-end...\rUnposted AR invoices exist for year to be closed"},
      {"ARPmt", {}, false, "Unable to run year-end...\rUnposted AR payments exist for year to be closed"},
      {"",
       {{8, true}},
       false,
       "Unable to run year-end...\rMultiple retained earnings accounts found.\r\rThere must be only one GL Account "
       "of type \"Equity\" with \"Retained Earnings\" selected"},
      {"",
       {},
       true,
       "Unable to run year-end...\rNo retained earnings account found.\r\rPlease set up a GL Account of type "
       "\"Equity\" with \"Retained Earnings\" selected"},
  };
  WriteYear();
  // One snapshot serves all cases, since none of them may change a totals row.
  const auto totals = ledger_testing::ReadTotals(database());
  int32_t document = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // An unposted document of another year never refuses.
    for (int32_t year : {2024, 2025}) {
      if (c.table.empty()) continue;
      auto table = Table(c.table);
      table->Append();
      // The id goes in by position, so the same code serves all five document tables. The counter
      // runs on across cases: JV gets 1 and 2, APInv 3 and 4.
      table->Fields()[0].SetAsInteger(++document);
      table->FieldByName("GLYear").SetAsInteger(year);
      table->FieldByName("Posted").SetAsBoolean(false);
      table->Post();
    }
    // Account 8 joins the fixture's own retained-earnings account, which makes two.
    for (const auto& [id, retained] : c.retained_accounts) ledger_testing::WriteAccount(database(), id, 5, retained);
    auto accounts = Table("GLAccnt");
    if (c.clear_retained) {
      accounts->Locate("GLAccountID", platform::Variant(kRetained), {});
      accounts->Edit();
      accounts->FieldByName("RetainedEarnings").SetAsBoolean(false);
      accounts->Post();
    }
    try {
      CloseYear(database(), 2025, NeverAsked);
      // This records a failure without throwing, so the checks and the clean-up below still run.
      // An exception other than LedgerRefusal is not caught here and ends the test.
      ADD_FAILURE() << "closed";
    } catch (const LedgerRefusal& refusal) {
      EXPECT_EQ(std::string(refusal.what()), c.message);
    }
    EXPECT_EQ(ledger_testing::ReadTotals(database()), totals);
    EXPECT_FALSE(database().InTransaction());

    // Put right, the next case meets only its own refusal.
    if (!c.table.empty()) {
      auto table = Table(c.table);
      for (table->First(); !table->Eof(); table->Next()) {
        // Only the 2025 document is marked posted. The 2024 ones stay unposted through the later
        // cases, which still must meet only their own message.
        if (IntegerOf(table->FieldByName("GLYear")) != 2025) continue;
        table->Edit();
        table->FieldByName("Posted").SetAsBoolean(true);
        table->Post();
      }
    }
    // Without this, account 8 would still be flagged when the last case clears account 5. Exactly
    // one retained-earnings account would remain, and the expected refusal would not come.
    for (const auto& [id, retained] : c.retained_accounts) {
      accounts->Locate("GLAccountID", platform::Variant(id), {});
      accounts->Delete();
    }
  }
}

}  // namespace
}  // namespace kestal
