// The receivables reports: the ageing and minimum rules as tables, the rows of the aged trial
// balance and the AR history over small companies, their SQL run through the engine, the aged
// trial balance again after another copy of the program saved an invoice, and "AR Reports" with
// its typed options and the PDF it previews.
#include "app/receivables/reports/ar_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/kit/core/report_options.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/reports/defined_report.h"
#include "app/receivables/reports/ar_reports_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"

namespace kestal::ar_report_testing {
namespace {

using platform::EncodeDate;
using platform::Variant;

// Turns a decimal amount into Currency, an integer of 1/10,000 units. The cast cuts toward zero,
// so half a unit is first added away from zero: 50.16 gives 501600 even if the double product
// falls just below it, and -100.01 gives -1000100.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// The day from which the tests count ages back: kAsOf - 10 is 20 June 2026, and a negative age
// lies in July.
const platform::DateTime kAsOf = EncodeDate(2026, 6, 30);

// Gives the text of the exception that the call throws, or "" when it returns normally, so
// comparing with an expected message also fails when nothing was refused. An exception not derived
// from std::exception passes through to the test runner.
std::string RefusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& refused) {
    return refused.what();
  }
  return "";
}

// Both rules are tried on either side of their limits: 30 and 31 days, 60 and 61, 90 and 91 for
// the columns, and one cent or one day short of a minimum for the customers.
TEST(ARReportRulesTest, AgesFallIntoTheirColumnsAndCustomersPassTheMinimums) {
  struct Age {
    int32_t days;
    int column;
  } const ages[] = {{-5, 1}, {0, 1}, {30, 1}, {31, 2}, {60, 2}, {61, 3}, {90, 3}, {91, 4}, {400, 4}};
  for (const Age& age : ages) {
    // Goes from the age to a date and back: 31 days gives 30 May 2026, and -5 gives 5 July, an
    // invoice dated after the as-of date that still belongs in column 1.
    EXPECT_EQ(InvoiceAge(kAsOf - age.days, kAsOf), age.days);
    EXPECT_EQ(AgeColumn(age.days), age.column) << age.days;
  }
  // A minimum is inclusive, so 500.00 passes a minimum of 500 and 60 days one of 60. The row with
  // -20 shows that 0 switches the test off: a customer in credit would fail a real minimum of
  // zero.
  struct Pass {
    double total;
    int32_t days_old;
    ARMinimums minimums;
    bool passes;
  } const passes[] = {
      {499.99, 10, {Money(500), 0}, false},
      {500.00, 10, {Money(500), 0}, true},
      {-20, 10, {0, 0}, true},
      {1000, 59, {0, 60}, false},
      {1000, 60, {0, 60}, true},
      {1000, 60, {Money(500), 60}, true},
      {499.99, 60, {Money(500), 60}, false},
  };
  for (const Pass& pass : passes) {
    EXPECT_EQ(CustomerPasses({Money(pass.total), kAsOf - pass.days_old}, pass.minimums, kAsOf), pass.passes)
        << pass.total << " " << pass.days_old;
  }
}

TEST(ARReportRulesTest, TypedOptionsTakeTheirRangesAndRefuseTheRest) {
  EXPECT_EQ(MinOwingFromText("100000"), Money(100000));
  // The thousands comma is accepted and four decimals are kept, so the result is 12345678 units.
  EXPECT_EQ(MinOwingFromText("1,234.5678"), Money(1234.5678));
  EXPECT_EQ(MinOwingFromText("ab"), 0) << "a text that is no number reads 0";
  // One cent above the maximum and one whole unit below zero give the same message.
  for (const char* refused : {"100000.01", "-1"}) {
    EXPECT_EQ(RefusalOf([&] { MinOwingFromText(refused); }), "Min Owing must be between 0 and 100,000.00");
  }
  EXPECT_EQ(MinDaysFromText("100"), 100);
  EXPECT_EQ(MinDaysFromText("x"), 0);
  EXPECT_EQ(RefusalOf([] { MinDaysFromText("101"); }), "Min Days Old must be between 0 and 100");

  // The typed-date rule refuses 29 February of a year 00 it reads as 1900; the as-of date takes it.
  auto parse = [](std::string_view text) -> platform::DateTime {
    if (text == "06/30/26") return EncodeDate(2026, 6, 30);
    if (text == "06/30/45") return EncodeDate(1945, 6, 30);
    if (text == "06/30/99") return EncodeDate(2099, 6, 30);
    throw std::runtime_error("'" + std::string(text) + "' is not a valid date");
  };
  struct Case {
    const char* typed;
    platform::DateTime date;  // 0: refused
  } const cases[] = {
      {"06/30/26", EncodeDate(2026, 6, 30)},
      {"06/30/45", EncodeDate(2045, 6, 30)},
      {"06/30/99", EncodeDate(1999, 6, 30)},
      {"02/29/00", EncodeDate(2000, 2, 29)},
      {" 2/29/00", EncodeDate(2000, 2, 29)},
      {"29/02/00", EncodeDate(2000, 2, 29)},
      {"30/02/00", 0},
  };
  for (const Case& c : cases) {
    if (c.date == 0) {
      // The message is written out for "30/02/00", the one row with date 0; a second refused row
      // would need its own text here. The refusal is the one thrown by parse, quoting the text as
      // typed.
      EXPECT_EQ(RefusalOf([&] { AsOfDateFromText(c.typed, parse); }), "'30/02/00' is not a valid date");
    } else {
      EXPECT_EQ(AsOfDateFromText(c.typed, parse), c.date) << c.typed;
    }
  }
}

// Saves invoice 10007 of customer 2 (50.16 owing, 10 days before the as-of date) in the company
// args[0], as another copy of the program would.
KESTAL_CHILD(save_ar_invoice) {
  // Runs in the child process on the company folder passed by the parent, so the row is saved
  // through a separate copy's own table and not through the fixture's.
  kit_testing::ProgramCopy copy(args.at(0));
  cairn::TCairnTable invoices;
  invoices.SetSessionName("mySession");
  invoices.SetDatabaseName("myDatabase");
  invoices.SetTableName("ARInv");
  invoices.Open();
  invoices.Append();
  // The id and number follow the fixture's pattern of 10000 plus the id, and id 7 is not used by
  // the test that starts this child. Currency 1 is the one customer 2 has.
  const std::vector<std::pair<const char*, Variant>> values = {{"ARInvoiceID", Variant(7)},
                                                               {"CustomerID", Variant(2)},
                                                               {"InvoiceNo", Variant("10007")},
                                                               {"InvoiceDate", Variant::FromDateTime(kAsOf - 10)},
                                                               {"InvoiceAmount", Variant::FromCurrency(Money(50.16))},
                                                               {"Owing", Variant::FromCurrency(Money(50.16))},
                                                               {"Posted", Variant(true)},
                                                               {"GLYear", Variant(2026)},
                                                               {"GLPeriod", Variant(6)},
                                                               {"CurrencyID", Variant(1)}};
  // The fields are filled between Append and Post, because Post is what saves the new record. The
  // table is then closed before the copy it was opened in.
  for (const auto& [field, value] : values) invoices.FieldByName(field).SetValue(value);
  invoices.Post();
  invoices.Close();
  copy.Close();
  return 0;
}

// Customers: 1 "Able" at home (rate 1), 2 "Baker" at home, 3 "Cole" in a currency at 1.5.
class ARReportsTest : public kit_testing::WindowTest {
 protected:
  // The two currencies go in before the customers that refer to them. The settings make period 6
  // of 2026 the default, the same period and year that Invoice gives its rows unless told
  // otherwise.
  ARReportsTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 6}, {"DefaultPeriodYYYY", 2026}}) {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euros"}, {"ExchangeRate", 1.5}});
    Customer(1, "1001", "Able", 1);
    Customer(2, "1002", "Baker", 1);
    Customer(3, "1003", "Cole", 2);
  }
  // Adds a customer who takes statements, with a phone made from the number ("555-1001"). A test
  // that needs an address or a customer without statements adds its own row.
  void Customer(int32_t id, const std::string& number, const std::string& name, int32_t currency) {
    AddRow("Customer", {{"CustomerID", id},
                        {"CustomerNo", number},
                        {"CustomerName", name},
                        {"Phone", "555-" + number},
                        {"CurrencyID", currency},
                        {"PrintStatement", true}});
  }
  // Adds an invoice that is wholly unpaid, its owing equal to its amount; a negative owing makes a
  // credit and a negative days_old a date after the as-of date. The currency is derived from the
  // customer id, 2 for customer 3 and 1 for any other, so it must stay in step with the
  // constructor's customers.
  void Invoice(int32_t id, int32_t customer, double owing, int32_t days_old, bool posted = true, int32_t period = 6) {
    AddRow("ARInv", {{"ARInvoiceID", id},
                     {"CustomerID", customer},
                     {"InvoiceNo", std::to_string(10000 + id)},
                     {"InvoiceDate", Variant::FromDateTime(kAsOf - days_old)},
                     {"InvoiceAmount", Variant::FromCurrency(Money(owing))},
                     {"Owing", Variant::FromCurrency(Money(owing))},
                     {"Posted", posted},
                     {"GLYear", 2026},
                     {"GLPeriod", period},
                     {"CurrencyID", customer == 3 ? 2 : 1}});
  }
  // Computes the definition's rows against the test company and flattens each into one text, the
  // row's name, a colon and its cells parted by " | ", so a whole report compares as a list of
  // strings.
  std::vector<std::string> Rows(const ReportDefinition& definition) {
    return RowTexts(ComputeRows(*context_, definition));
  }
};

TEST_F(ARReportsTest, TheAgedTrialBalanceAgesByCustomerWithDomesticTotalsForForeignCustomersOnly) {
  // The ages put one amount in each column: -3 days in Current, 31 in Over 30, 61 in Over 60 and
  // 91 in Over 90. The last of these is unposted and must be counted all the same.
  Invoice(1, 1, 100, 31);
  Invoice(2, 1, 200, 91, false);
  Invoice(3, 2, 50, -3);
  Invoice(4, 3, 10.01, 61);
  AddRow("ARInv", {{"ARInvoiceID", 5}, {"CustomerID", 2}, {"Owing", Variant::FromCurrency(0)}});  // paid: left out
  const std::vector<std::string> rows = Rows(AgedTrialBalanceDefinition(*context_, {.as_of = kAsOf}));
  // Cole's 10.01 at 1.5 is 15.015, which rounds to 15.02, and the report adds that figure: 300.00
  // + 50.00 + 15.02 = 365.02. An invoice row leaves the columns it does not fall into blank, while
  // a totals row prints them as 0.00.
  const std::vector<std::string> expected = {
      "Customer: 1001 | Able   555-1001",
      "Invoice: Not Posted | 10002 | 31 Mar 26 | 91 | 200.00 | 200.00 |  |  |  | 200.00",
      "Invoice:  | 10001 | 30 May 26 | 31 | 100.00 | 100.00 |  | 100.00 |  | ",
      "Customer Totals: 300.00 | 0.00 | 100.00 | 0.00 | 200.00 | Customer Totals:",
      "Customer: 1002 | Baker   555-1002",
      "Invoice:  | 10003 | 03 Jul 26 | -3 | 50.00 | 50.00 | 50.00 |  |  | ",
      "Customer Totals: 50.00 | 50.00 | 0.00 | 0.00 | 0.00 | Customer Totals:",
      "Customer: 1003 | Cole   555-1003",
      "Invoice:  | 10004 | 30 Apr 26 | 61 | 10.01 | 10.01 |  |  | 10.01 | ",
      "Customer Totals: 10.01 | 0.00 | 0.00 | 10.01 | 0.00 | Customer Totals:",
      "Customer Totals (Domestic): 15.02 | 0.00 | 0.00 | 15.02 | 0.00 | Customer Totals (Domestic):",
      "Report Totals (Domestic): 365.02 | 50.00 | 100.00 | 15.02 | 200.00 | Report Totals (Domestic):",
  };
  EXPECT_EQ(rows, expected);
}

// This copy keeps the invoices open, every one of them read, while another copy saves one: the
// report run again shows it.
TEST_F(ARReportsTest, TheAgedTrialBalanceShowsAnInvoiceAnotherCopySavedSinceTheLastOne) {
  Invoice(1, 1, 100, 31);
  Invoice(3, 2, 50, -3);
  auto kept = OpenTable("ARInv");
  // The empty loop is there to read each record, so this copy has already seen the table's earlier
  // contents when the other copy writes to it.
  for (kept->First(); !kept->Eof(); kept->Next()) {
  }
  const std::vector<std::string> before = Rows(AgedTrialBalanceDefinition(*context_, {.as_of = kAsOf}));
  ASSERT_EQ(before.back(), "Report Totals: 150.00 | 50.00 | 100.00 | 0.00 | 0.00 | Report Totals:");
  // The child must have ended with 0 before the second report runs; otherwise a failed save would
  // look like a report that missed the invoice.
  ASSERT_EQ(testing_support::RunChild("save_ar_invoice", {CompanyFolder()}), 0);
  const std::vector<std::string> after = Rows(AgedTrialBalanceDefinition(*context_, {.as_of = kAsOf}));
  EXPECT_NE(
      std::find(after.begin(), after.end(), "Invoice:  | 10007 | 20 Jun 26 | 10 | 50.16 | 50.16 | 50.16 |  |  | "),
      after.end());
  // The new invoice is 10 days old, so its 50.16 raises both the total, from 150.00 to 200.16, and
  // Current, from 50.00 to 100.16. The other columns stay as they were.
  EXPECT_EQ(after.back(), "Report Totals: 200.16 | 100.16 | 100.00 | 0.00 | 0.00 | Report Totals:");
}

TEST_F(ARReportsTest, TheMinimumsLeaveOutWholeCustomersThatAddNothing) {
  Invoice(1, 1, 600, 70);
  Invoice(2, 1, -100.01, 5);  // Able owes 499.99 in all
  Invoice(3, 2, 450, 60);     // Baker owes exactly 500.00, its oldest 60 days old
  Invoice(4, 2, 50, 5);
  Invoice(5, 3, 900, 59);  // Cole's oldest is 59 days old
  // With 500 alone, Baker's 500.00 and Cole's 900 at 1.5 make 1,850.00, and Cole brings the
  // domestic caption. With 60 days alone Cole drops out and the caption is the plain one; Able's
  // credit of 100.01 and Baker's 50 leave (50.01) in Current. With both minimums only Baker
  // passes.
  struct Case {
    ARMinimums minimums;
    std::vector<std::string> customers;
    std::string totals;
  } const cases[] = {
      {{Money(500), 0},
       {"1002", "1003"},
       "Report Totals (Domestic): 1,850.00 | 50.00 | 1,800.00 | 0.00 | 0.00 | Report Totals (Domestic):"},
      {{0, 60}, {"1001", "1002"}, "Report Totals: 999.99 | (50.01) | 450.00 | 600.00 | 0.00 | Report Totals:"},
      {{Money(500), 60}, {"1002"}, "Report Totals: 500.00 | 50.00 | 450.00 | 0.00 | 0.00 | Report Totals:"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> rows =
        Rows(AgedTrialBalanceDefinition(*context_, {.as_of = kAsOf, .minimums = c.minimums}));
    std::vector<std::string> customers;
    for (const std::string& row : rows) {
      // "Customer: " is ten characters long, so the four-digit number starts at position 10. The
      // colon in the prefix keeps out the "Customer Totals" rows, which also begin with
      // "Customer".
      if (row.rfind("Customer: ", 0) == 0) customers.push_back(row.substr(10, 4));
    }
    EXPECT_EQ(customers, c.customers);
    EXPECT_EQ(rows.back(), c.totals);
  }
}

TEST_F(ARReportsTest, TheSelectionsRunThroughTheEngine) {
  Invoice(1, 1, 100, 10);
  Invoice(2, 3, 200, 10);
  Invoice(3, 2, 300, 10);
  // The choices narrow each other: currency 1 with Baker leaves Baker, while currency 2 with Baker
  // leaves no customer at all, and an empty report is a valid result.
  struct Case {
    ARReportOptions options;
    std::vector<std::string> customers;
  } const cases[] = {
      {{.as_of = kAsOf}, {"1001", "1002", "1003"}},
      {{.as_of = kAsOf, .currency_id = 1}, {"1001", "1002"}},
      {{.as_of = kAsOf, .currency_id = 1, .customer_id = 2}, {"1002"}},
      {{.as_of = kAsOf, .currency_id = 2, .customer_id = 2}, {}},
  };
  for (const Case& c : cases) {
    // A failure prints the query text of its case, since the cases differ only in the selection
    // written into the SQL.
    SCOPED_TRACE(AgedTrialBalanceSql(c.options));
    std::vector<std::string> customers;
    for (const std::string& row : Rows(AgedTrialBalanceDefinition(*context_, c.options))) {
      if (row.rfind("Customer: ", 0) == 0) customers.push_back(row.substr(10, 4));
    }
    EXPECT_EQ(customers, c.customers);
  }
}

TEST_F(ARReportsTest, TheHistoryCountsEveryRowAndTotalsEachCurrencyApart) {
  Invoice(1, 1, 100, 10);
  Invoice(2, 3, 40, 10);
  Invoice(3, 1, 70, 10, true, 5);  // another period
  // Two payments alike in every column shown: both count.
  for (int32_t id : {1, 2}) {
    // The two payments differ only in PaymentID, which the report does not show, and neither has a
    // cheque number.
    AddRow("ARPmt", {{"PaymentID", id},
                     {"CustomerID", 1},
                     {"PaymentDate", Variant::FromDateTime(kAsOf)},
                     {"ChequeAmount", Variant::FromCurrency(Money(25))},
                     {"GLYear", 2026},
                     {"GLPeriod", 6}});
  }
  const ARReportOptions options{.year = 2026, .period = 6};
  // Compares everything from the first WHERE on, so both halves' selections and the ordering are
  // fixed. UNION ALL is essential, as a plain UNION would merge the two equal payments into one.
  // The payment half fills the invoice number with ten blanks to line up with the invoice half's
  // columns.
  EXPECT_EQ(ARHistorySql(options).substr(ARHistorySql(options).find("WHERE")),
            "WHERE (I.GLYear = 2026) AND (I.GLPeriod = 6)\nUNION ALL\n"
            "SELECT 'P' AS RecordType, '          ', P.ChequeNo, P.PaymentDate InvPmtDate, P.ChequeAmount Amount,\n"
            "C.CustomerNo, C.CustomerName, C.CurrencyID, Cur.CurrencyName\nFROM ARPmt P\n"
            "LEFT OUTER JOIN Customer C ON P.CustomerID = C.CustomerID LEFT OUTER JOIN Currency Cur ON C.CurrencyID = "
            "Cur.CurrencyID\n"
            "WHERE (P.GLYear = 2026) AND (P.GLPeriod = 6)\n"
            "ORDER BY C.CustomerName, RecordType, InvoiceNo, ChequeNo NOCASE");
  const std::vector<std::string> rows = Rows(ARHistoryDefinition(options));
  // Baker has neither invoice nor payment in the period and gets no heading, and invoice 10003 of
  // period 5 is absent. Dollars counts both payments, 2 x 25.00 = 50.00, while Euros has no
  // cheques and so prints 0 with an empty total.
  const std::vector<std::string> expected = {
      "Customer: 1001 | Able",
      "Row: 10001 |          | 20 Jun 26 | 100.00",
      "Row:            |  | 30 Jun 26 | 25.00",
      "Row:            |  | 30 Jun 26 | 25.00",
      "Customer: 1003 | Cole",
      "Row: 10002 |          | 20 Jun 26 | 40.00",
      "Report Totals: Report Totals: | Dollars: | 1 | invoices | 100.00 | 2 | cheques | 50.00",
      "Report Totals: Report Totals: | Euros: | 1 | invoices | 40.00 | 0 | cheques | ",
  };
  EXPECT_EQ(rows, expected);
  // None of a kind prints its count alone, without a total.
  for (int32_t id : {3, 4}) {
    // The amounts come from the ids, 30 and 40, for a total of 70.00. These payments are dated in
    // June but belong to period 7, so finding them there shows that the ledger period selects, not
    // the date.
    AddRow("ARPmt", {{"PaymentID", id},
                     {"CustomerID", 2},
                     {"PaymentDate", Variant::FromDateTime(kAsOf)},
                     {"ChequeAmount", Variant::FromCurrency(Money(id * 10))},
                     {"GLYear", 2026},
                     {"GLPeriod", 7}});
  }
  EXPECT_EQ(Rows(ARHistoryDefinition({.year = 2026, .period = 7})).back(),
            "Report Totals: Report Totals: | Dollars: | 0 | invoices |  | 2 | cheques | 70.00");
  // Period 5 holds just the third invoice, so the currency, customer and period choices together
  // must leave one row and one currency block.
  const ARReportOptions chosen{.currency_id = 1, .customer_id = 1, .year = 2026, .period = 5};
  EXPECT_EQ(
      Rows(ARHistoryDefinition(chosen)),
      (std::vector<std::string>{"Customer: 1001 | Able", "Row: 10003 |          | 20 Jun 26 | 70.00",
                                "Report Totals: Report Totals: | Dollars: | 1 | invoices | 70.00 | 0 | cheques | "}));
  // The period comes first and the year second, and a one-digit period is padded to two digits.
  EXPECT_EQ(PeriodLabel(8, 2001), "Period: 08/2001");
  EXPECT_EQ(PeriodLabel(12, 2001), "Period: 12/2001");
}

// Statements: one document per customer that takes statements (or the one chosen), its open
// invoices on as many pages as they need, each later page headed with "Page " and its number.
TEST_F(ARReportsTest, StatementsGoToCustomersWhoTakeThemOnTheirOwnPages) {
  // Dole differs from the fixture's customers in what this test needs: no statements by default,
  // and an address without a second line.
  AddRow("Customer", {{"CustomerID", 4},
                      {"CustomerNo", "1004"},
                      {"CustomerName", "Dole"},
                      {"AddressLine1", "4 Elm St"},
                      {"City", "Ottawa"},
                      {"StateProv", "ON"},
                      {"ZipCode", "K1A"},
                      {"Country", "Canada"},
                      {"CurrencyID", 1},
                      {"PrintStatement", false},
                      {"CustomerMessage", "Thank you"}});
  // Sixty invoices of 10.00, aged 1 to 60 days, give Able 600.00 owing and more lines than one
  // page holds.
  for (int32_t id = 1; id <= 60; ++id) Invoice(id, 1, 10, id);
  Invoice(61, 4, -25, 3);
  Invoice(62, 2, 0, 3);  // nothing owing: Baker gets no statement
  // Lists the customers who got a statement. In each "Statement:" row it looks for a cell
  // beginning with "100" and takes four characters after the three of " | ", so it relies on
  // customer numbers of the form 1001 to 1009; rows without such a cell are passed over.
  auto documents = [this](const ARReportOptions& options) {
    std::vector<std::string> firsts;
    for (const std::string& row : Rows(StatementsDefinition(*context_, options))) {
      const size_t at = row.find(" | 100");
      if (row.rfind("Statement:", 0) == 0 && at != std::string::npos) firsts.push_back(row.substr(at + 3, 4));
    }
    return firsts;
  };
  EXPECT_EQ(documents({.as_of = kAsOf}), (std::vector<std::string>{"1001"})) << "Dole takes no statements";
  // Choosing a customer by id overrides the PrintStatement setting, so Dole gets a statement here
  // although the run for everyone left it out.
  EXPECT_EQ(documents({.as_of = kAsOf, .customer_id = 4, .customer_name = "Dole"}), (std::vector<std::string>{"1004"}));
  // Able's 600.00 is under a minimum of 700, leaving no statement, while the next check's minimum
  // of exactly 600 lets it through.
  EXPECT_EQ(documents({.as_of = kAsOf, .minimums = {Money(700), 0}}), (std::vector<std::string>{}));
  EXPECT_EQ(documents({.as_of = kAsOf, .minimums = {Money(600), 0}, .currency_id = 1}),
            (std::vector<std::string>{"1001"}));

  const ReportDefinition definition =
      StatementsDefinition(*context_, {.as_of = kAsOf, .customer_id = 4, .customer_name = "Dole"});
  const std::vector<std::string> dole = RowTexts(ComputeRows(*context_, definition));
  // The town stands in the cell after the first address line and the unused cell falls at the end.
  // The text is searched for inside the row because other cells surround it.
  EXPECT_NE(std::find_if(dole.begin(), dole.end(),
                         [](const std::string& row) {
                           return row.find("1004   Dole | 4 Elm St | Ottawa, ON     K1A | Canada |  |") !=
                                  std::string::npos;
                         }),
            dole.end())
      << "the town line right under the first line";
  // The invoice is dated three days before the as-of date, and its due date is the same day
  // because Dole's row sets no net days. The negative amount makes it a credit note and prints in
  // parentheses.
  EXPECT_NE(
      std::find(dole.begin(), dole.end(), "Invoice: 27 Jun 26 | 10061 | Credit Note | 27 Jun 26 | (25.00) | (25.00)"),
      dole.end());

  // Only Able qualifies when no customer is chosen, so the PDF holds a single statement and its
  // page count is that statement's own.
  const ReportDefinition able = StatementsDefinition(*context_, {.as_of = kAsOf});
  RowsLayout layout(able, ComputeRows(*context_, able), platform::ReportPaper::kLetter);
  const std::string pdf = folder() + "/statements.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
  // An assertion and not an expectation, because the lines below read page 2.
  ASSERT_EQ(platform::testing_support::PdfPageSizes(pdf).size(), 2u);
  // The second page drawn for a reviewer.
  EXPECT_EQ(std::system(("pdftoppm -r 80 -png -singlefile -f 2 -l 2 '" + pdf + "' ar_statement_page2").c_str()), 0);
  const std::string first = platform::testing_support::PdfPageText(pdf, 1);
  const std::string second = platform::testing_support::PdfPageText(pdf, 2);
  EXPECT_NE(first.find("Statement"), std::string::npos);
  EXPECT_NE(first.find("30 June 2026"), std::string::npos);
  // The first page carries no page number; the heading gains one from page 2 on. The total checked
  // on the second page is 60 x 10.00.
  EXPECT_EQ(first.find("Page "), std::string::npos);
  EXPECT_NE(second.find("Page 2"), std::string::npos) << second;
  EXPECT_NE(second.find("Total:"), std::string::npos);
  EXPECT_NE(second.find("600.00"), std::string::npos);
  EXPECT_NE(second.find("Dollars"), std::string::npos);
}

// A statement lists its invoices oldest first, those of one day by number, however they were
// entered.
TEST_F(ARReportsTest, AStatementListsItsInvoicesByDateThenNumber) {
  // Entered out of order on purpose: 10002 is 40 days old, 10003 is 20, and 10001 and 10004 share
  // a day, where only the number can decide.
  Invoice(4, 1, 10, 5);
  Invoice(1, 1, 10, 5);
  Invoice(2, 1, 10, 40);
  Invoice(3, 1, 10, 20);
  std::vector<std::string> numbers;
  for (const std::string& row : Rows(StatementsDefinition(*context_, {.as_of = kAsOf}))) {
    // The first cell is the date, so the five-digit invoice number begins right after the first "
    // | ".
    if (row.rfind("Invoice: ", 0) == 0) numbers.push_back(row.substr(row.find(" | ") + 3, 5));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"10002", "10003", "10001", "10004"}));
}

// The wizard: its list, the options each report shows, the typed boxes' refusals, and the aged
// trial balance previewed into a PDF read back as text.
TEST_F(ARReportsTest, TheWizardPreviewsTheAgedTrialBalanceWithTheOptionsTyped) {
  // Able meets both minimums typed later, 500 and 60 days, and Baker meets neither, so Baker's
  // absence from the PDF shows that the typed values reached the report.
  Invoice(1, 1, 600, 70);
  Invoice(2, 2, 100, 10);
  WindowRegistry windows;
  RegisterARReports(windows);
  // The context keeps the address of this local registry, so the test frees its windows at the end
  // while the registry still exists.
  context_->windows = &windows;
  auto* wizard = dynamic_cast<TfrmARReports*>(OpenWindow(*context_, "frmARReports"));
  ASSERT_NE(wizard, nullptr);
  // Key presses and the later focus check need an active window, and the events must be processed
  // for that to take effect.
  QApplication::setActiveWindow(wizard);
  QApplication::processEvents();
  EXPECT_EQ(wizard->Caption(), "AR Reports");
  EXPECT_EQ(wizard->Reports().Items(), (std::vector<std::string>{"Aged Trial Balance", "AR History", "AR Statements"}));
  wizard->Next();
  ASSERT_TRUE(wizard->OnOptionsPage());
  EXPECT_TRUE(wizard->AsOfEdit().isVisible());
  EXPECT_FALSE(wizard->PeriodEdit().isVisible());
  EXPECT_EQ(wizard->MinOwingEdit().Text(), "0.00");
  QApplication::processEvents();
  ASSERT_TRUE(wizard->grab().toImage().save("ar_reports_options.png"));

  const std::string pdf = folder() + "/atb.pdf";
  // Takes the place of the preview and writes the report to a file. The path is captured by value,
  // because the callback stays on the context after this function's locals are gone.
  context_->on_preview = [pdf](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  // The as-of date typed over its box, under the date mask.
  auto type_as_of = [wizard] {
    wizard->AsOfEdit().setFocus();
    wizard->AsOfEdit().selectAll();
    QTest::keyClicks(&wizard->AsOfEdit(), "063026");
  };
  type_as_of();
  wizard->MinDaysEdit().SetText("101");
  {
    // The answer is queued before Next, because the refusal opens a modal box that would otherwise
    // wait for a user. Checking that one box was shown comes before reading its text.
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    wizard->Next();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Min Days Old must be between 0 and 100");
    EXPECT_TRUE(wizard->OnOptionsPage()) << "no preview";
  }
  wizard->MinDaysEdit().SetText("60");
  wizard->MinOwingEdit().SetText("500");
  wizard->Next();
  EXPECT_FALSE(wizard->OnOptionsPage()) << "back on the list";
  // After the preview the boxes show their values in display form: the typed 063026 as "30 Jun 26"
  // and 500 as "500.00".
  EXPECT_EQ(wizard->AsOfEdit().Text(), "30 Jun 26");
  EXPECT_EQ(wizard->MinOwingEdit().Text(), "500.00");
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  for (const char* shown : {"Aged Trial Balance", "Min Owing: 500.00", "Min Days Old: 60", "Aged as of: 30 Jun 26",
                            "Able 555-1001", "Over 60", "Report Totals:"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }
  EXPECT_EQ(text.find("Baker"), std::string::npos) << "left out by the minimums";

  // The as-of date's keys: "+" and "-" a day later and earlier from what is typed, Ctrl+Enter
  // the calendar on it, whose date is taken.
  wizard->Next();
  // The box keeps the focus, showing the date in the short date format under the mask.
  type_as_of();
  // One day after 30 June is 1 July, and the mask pads single digits with a blank. The two minus
  // keys that follow go from 1 July back to 29 June.
  QTest::keyClick(&wizard->AsOfEdit(), '+');
  EXPECT_EQ(wizard->AsOfEdit().Text(), " 7/ 1/26");
  EXPECT_EQ(wizard->Options(ARReport::kAgedTrialBalance).as_of, EncodeDate(2026, 7, 1));
  QTest::keyClick(&wizard->AsOfEdit(), '-');
  QTest::keyClick(&wizard->AsOfEdit(), '-');
  EXPECT_EQ(wizard->AsOfEdit().Text(), " 6/29/26");
  // Sets the date the calendar will answer with. The checks below separate it from the date the
  // calendar opened on, 29 June, which must be the one in the box.
  context_->picked_date = EncodeDate(2026, 5, 31);
  QTest::keyClick(&wizard->AsOfEdit(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(context_->calendar_asked, std::vector<std::string>{"Report As Of Date"});
  EXPECT_EQ(context_->calendar_shown, EncodeDate(2026, 6, 29));
  EXPECT_EQ(wizard->AsOfEdit().Text(), " 5/31/26");
  EXPECT_TRUE(wizard->AsOfEdit().hasFocus());
  EXPECT_TRUE(wizard->OnOptionsPage()) << "Ctrl+Enter is not the wizard's Next";
  EXPECT_EQ(wizard->Options(ARReport::kAgedTrialBalance).as_of, EncodeDate(2026, 5, 31));
  wizard->Back();

  // The history takes the period, not the as-of date and the minimums.
  wizard->Reports().SetItemIndex(1);
  wizard->Next();
  EXPECT_TRUE(wizard->PeriodEdit().isVisible());
  EXPECT_FALSE(wizard->AsOfEdit().isVisible());
  EXPECT_FALSE(wizard->MinOwingEdit().isVisible());
  EXPECT_EQ(wizard->YearEdit().Text(), "2026");
  FreeWindows();
}

}  // namespace
}  // namespace kestal::ar_report_testing
