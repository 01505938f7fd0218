// The register of a bank over a scratch company: running balances exact in 1/10,000, the last
// rows shown with every earlier row in their balance, and the columns of each kind of row.
#include "app/ledger/bank_register.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/ledger/ledger_test_support.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"

namespace kestal {
namespace {

using ledger_testing::LedgerTest;
using ledger_testing::Money;

constexpr int32_t kBankAccount = 5;

struct HistoryRow {
  platform::Currency amount = 0;
  int day = 1;  // of March 2026
  std::string source = "GL";
  std::string description = "Transfer";
  int32_t vendor = 0;
  int32_t customer = 0;
  int32_t account = kBankAccount;
};

class BankRegisterTest : public LedgerTest {
 protected:
  // Appended in the order given, so their GLHistIDs follow it.
  void WriteHistory(const std::vector<HistoryRow>& rows) {
    auto history = Table("GLHist");
    int32_t jv = 0;
    for (const HistoryRow& row : rows) {
      history->Append();
      history->FieldByName("GLAccountID").SetAsInteger(row.account);
      history->FieldByName("GLYear").SetAsInteger(2026);
      history->FieldByName("GLPeriod").SetAsInteger(3);
      history->FieldByName("Source").SetAsString(row.source);
      history->FieldByName("TransType").SetAsString(row.source == "AP" ? "Chq" : row.source == "AR" ? "Pmt" : "JV");
      history->FieldByName("JVNumber").SetAsInteger(1000 + ++jv);
      history->FieldByName("TransDate").SetAsDateTime(platform::EncodeDate(2026, 3, row.day));
      history->FieldByName("Amount").SetAsCurrency(row.amount);
      history->FieldByName("TransDescription").SetAsString(row.description);
      if (row.vendor != 0) history->FieldByName("VendorID").SetAsInteger(row.vendor);
      if (row.customer != 0) history->FieldByName("CustomerID").SetAsInteger(row.customer);
      history->Post();
    }
  }

  BankRegister Read(int shown = kRegisterRowsShown) { return ReadBankRegister(database(), kBankAccount, shown); }
};

std::vector<std::string> Balances(const BankRegister& book) {
  std::vector<std::string> balances;
  for (const RegisterLine& line : book.lines) balances.push_back(line.balance);
  return balances;
}

TEST_F(BankRegisterTest, EachRowShowsTheBalanceAfterIt) {
  WriteHistory({{.amount = Money(1000)}, {.amount = Money(100)}, {.amount = Money(50.25)}});
  WriteHistory({{.amount = Money(7), .account = kBankAccount + 1}});  // another account's row
  const BankRegister book = Read();
  EXPECT_EQ(Balances(book), (std::vector<std::string>{"1,000.00", "1,100.00", "1,150.25"}));
  EXPECT_EQ(book.lines.back().amount, "50.25");
  EXPECT_EQ(book.rows, 3);
  EXPECT_TRUE(ReadBankRegister(database(), 0).lines.empty()) << "a bank without an account has no rows";
}

// 1,000 rows, the i-th of i + (i mod 8) / 10,000: the last 300 are shown, and
// the first of them carries rows 1 to 700 in its balance, to the last ten-thousandth; whether the
// query keeps its result in memory (the session's default), writes every row to its result table
// (the smallest limit) or moves from one to the other part way.
TEST_F(BankRegisterTest, TheLastRowsAreShownWithEveryEarlierRowInTheirBalance) {
  std::vector<HistoryRow> rows;
  platform::Currency exact = 0;
  std::vector<platform::Currency> after;
  for (int i = 1; i <= 1000; ++i) {
    const platform::Currency amount = i * platform::kCurrencyScale + i % 8;
    rows.push_back({.amount = amount, .day = 1 + i / 40, .description = "Row " + std::to_string(i)});
    exact += amount;
    after.push_back(exact);
  }
  WriteHistory(rows);
  for (const int64_t limit : {cairn::kDefaultResultMemoryLimit, int64_t{0}, int64_t{20'000}}) {
    SCOPED_TRACE(limit);
    session_->SetResultMemoryLimit(limit);
    const BankRegister book = Read();
    EXPECT_EQ(book.rows, 1000);
    ASSERT_EQ(book.lines.size(), 300u);
    EXPECT_EQ(book.lines.front().description, "Row 701");
    EXPECT_EQ(book.lines.back().description, "Row 1000");
    EXPECT_EQ(book.balance, exact) << "exact in ten-thousandths";
    EXPECT_EQ(book.lines.front().balance, platform::FormatCurr(kMoneyFormat, after[700]));
    EXPECT_EQ(book.lines.front().balance, "246,051.245");  // 246,051.2451 shown to three places
  }
}

// Beside 900 billion a ten-thousandth is below a double's step: a floating-point running balance
// would gain or lose some of them, the balance in units keeps each one.
TEST_F(BankRegisterTest, AmountsOfFourDecimalsAddWithoutDrift) {
  std::vector<HistoryRow> rows(11, HistoryRow{.amount = 1});
  rows.front().amount = Money(900'000'000'000);
  WriteHistory(rows);
  const BankRegister book = Read();
  EXPECT_EQ(book.balance, Money(900'000'000'000) + 10);
  EXPECT_EQ(book.lines.back().balance, "900,000,000,000.001");
  EXPECT_EQ(book.lines.back().amount, "0.00");
}

TEST_F(BankRegisterTest, PayablesReceivablesAndLedgerRowsShowTheirOwnColumns) {
  AddRow("Vendor", {{"VendorID", 7}, {"VendorNo", "V100"}, {"VendorName", "Acme Supplies"}});
  AddRow("Customer", {{"CustomerID", 9}, {"CustomerNo", "C200"}, {"CustomerName", "Bolt Ltd"}});
  WriteHistory({{.amount = Money(-250), .day = 2, .source = "AP", .description = "AP Cheque 1042", .vendor = 7},
                {.amount = Money(400), .day = 2, .source = "AR", .description = "Payment 88", .customer = 9},
                {.amount = Money(-12.5), .day = 1, .description = "Bank charges"},
                {.amount = Money(-10), .day = 3, .source = "AP", .description = "AP Cheque 1043", .vendor = 70}});
  const BankRegister book = Read();
  const std::vector<RegisterLine> expected = {
      {"01 Mar 26", "", "Bank charges", "(12.50)", "(12.50)"},
      {"02 Mar 26", "1042", "Acme Supplies (V100)", "(250.00)", "(262.50)"},
      {"02 Mar 26", "Deposit", "Bolt Ltd (C200)", "400.00", "137.50"},
      {"03 Mar 26", "1043", "AP Cheque 1043", "(10.00)", "127.50"},  // its vendor is gone
  };
  EXPECT_EQ(book.lines, expected) << "by date, then in the order posted";
}

TEST_F(BankRegisterTest, ABalanceBeyondTheCurrencyTypeIsRefused) {
  const platform::Currency half = INT64_MAX / 2 + 1;
  WriteHistory({{.amount = half}, {.amount = half}});
  EXPECT_THROW(Read(), MoneyOverflow);
}

}  // namespace
}  // namespace kestal
