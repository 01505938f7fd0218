// The sales reports: the selection each report writes as a table, the register's taxes and
// totals over small companies with its SQL run through the engine, and "Sales Reports" previewing
// the register into a PDF read back as text.
#include "app/receivables/sales_analysis/sales_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <string>
#include <vector>

#include "app/kit/core/money.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/reports/defined_report.h"
#include "app/receivables/sales_analysis/sales_reports_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/locale/number_text.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/modal.h"

namespace kestal::sales_report_testing {
namespace {

using platform::Variant;

// Currency holds ten-thousandths, so 10.005 becomes 100050. The cast truncates toward zero, and
// the half added with the amount's own sign makes it round to the nearest unit. Without it a
// product that lands just under a whole number in binary would come out one unit short.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// One set of options carrying all four selections runs through the eight sales-by reports, so a
// selection that a report does not offer has to vanish from both the condition and the headings.
// Under "Sales by Salesman", for instance, the salesman and customer of `all` leave no trace.
TEST(SalesSelectionTest, EachReportWritesTheSelectionsItOffersIntoItsLineAndHeadings) {
  const SalesReportOptions all{.year = 2024,
                               .period = 3,
                               .salesman = {7, "Ann Lee"},
                               .customer = {2, "Baker"},
                               .item_type = {4, "Tools"},
                               .item = {9, "Saw"}};
  // A row holds only what differs between reports. The year and period conditions are the same for
  // these cases and are put in front when comparing.
  struct Case {
    SalesReport report;
    SalesReportOptions options;
    const char* conditions;  // after the year and period
    const char* heading1;
    const char* heading2;
  } const cases[] = {
      {SalesReport::kByType,
       {.year = 2024, .period = 3, .salesman = {7, "Ann Lee"}},
       "AND (SalesmanID = 7)",
       "Salesman: Ann Lee",
       ""},
      {SalesReport::kByType, all, "AND (SalesmanID = 7)AND (CustomerID = 2)", "Salesman: Ann Lee", "Customer: Baker"},
      {SalesReport::kByTypeItem, all, "AND (SalesmanID = 7)AND (CustomerID = 2)AND (ItemTypeID = 4)",
       "Salesman: Ann Lee     Customer: Baker", "Type: Tools"},
      {SalesReport::kByTypeItemCustomer, all, "AND (SalesmanID = 7)AND (ItemTypeID = 4)AND (ItemID = 9)",
       "Salesman: Ann Lee", "Type: Tools     Item: Saw"},
      {SalesReport::kByCustomer, all, "AND (SalesmanID = 7)AND (ItemTypeID = 4)AND (ItemID = 9)", "Salesman: Ann Lee",
       "Type: Tools     Item: Saw"},
      {SalesReport::kByCustomerTypeItem, all, "AND (SalesmanID = 7)AND (CustomerID = 2)AND (ItemTypeID = 4)",
       "Salesman: Ann Lee     Customer: Baker", "Type: Tools"},
      {SalesReport::kBySalesman, all, "AND (ItemTypeID = 4)AND (ItemID = 9)", "Type: Tools", "Item: Saw"},
      {SalesReport::kByCustomerType, all, "AND (SalesmanID = 7)AND (ItemTypeID = 4)AND (ItemID = 9)",
       "Salesman: Ann Lee", "Type: Tools     Item: Saw"},
      {SalesReport::kByCustomerTypeCustomer, all, "AND (SalesmanID = 7)AND (ItemTypeID = 4)AND (ItemID = 9)",
       "Salesman: Ann Lee", "Type: Tools     Item: Saw"},
  };
  for (const Case& c : cases) {
    // Names the report in a failure message, since the cases share the same expectations below.
    SCOPED_TRACE(SalesReportEntryOf(c.report).caption);
    const SalesSelection selection = SalesSelectionOf(c.report, c.options);
    // The comparison is exact, blanks included: the conditions follow the period and one another
    // with no blank between, as in "(I.GLPeriod <= 3)AND (SalesmanID = 7)AND (CustomerID = 2)". A
    // change to the spacing in SalesSelectionOf has to be made in this table too.
    EXPECT_EQ(selection.where,
              std::string("WHERE (I.Posted = true) AND (I.GLYear = 2024) AND (I.GLPeriod <= 3)") + c.conditions);
    EXPECT_EQ(selection.heading1, c.heading1);
    EXPECT_EQ(selection.heading2, c.heading2);
    EXPECT_EQ(selection.period_label, "Period: 03/2024");
    EXPECT_EQ(selection.period_column, "------- Period 03/2024 ------");
  }
  // The register compares the period with "=" where the other reports use "<=", because it lists
  // one period and has no year-to-date column. Period 12 also covers a number that needs no
  // leading zero, beside the 03 above.
  const SalesSelection register_line = SalesSelectionOf(SalesReport::kInvoiceRegister, {.year = 2024, .period = 12});
  EXPECT_EQ(register_line.where, "WHERE (I.Posted = true) AND (I.GLYear = 2024) AND (I.GLPeriod = 12)")
      << "the register takes its period alone and offers no selection";
  EXPECT_EQ(register_line.period_label, "Period: 12/2024");
  EXPECT_EQ(SalesReportEntries().size(), 9u);
}

// Covers the two calculations behind the register without a database: the tax taken from the
// buckets, and the totals that gather those taxes by tax, rate and currency.
TEST(SalesSelectionTest, TaxesComeFromTheirBucketAndTotalsKeepEveryPairInOrder) {
  // Two buckets share the code G so that a wrong choice shows: 5 % of the first is 5.00, of the
  // second 49.95, and of both together 54.95. P stands before G, so taking the first bucket
  // regardless of its code would fail as well.
  const std::vector<SalesTaxBucket> buckets = {{"P", Money(40)}, {"G", Money(100)}, {"G", Money(999)}};
  EXPECT_EQ(TaxOfBuckets("G", 5, buckets), Money(5)) << "the first bucket of the code";
  EXPECT_EQ(TaxOfBuckets("P", 7.5, buckets), Money(3));
  // A code without a bucket gives 0 and is no error. The invoices of the register test depend on
  // this for their second tax.
  EXPECT_EQ(TaxOfBuckets("X", 5, buckets), 0);
  EXPECT_EQ(TaxOfBuckets("G", 7.5, {{"G", Money(10.1)}}), Money(0.76)) << "0.7575 to the cent";
  // 5 % of -10.10 is -0.505. Rounding halves upward would give -0.50, so only a negative amount
  // tells the two rules apart.
  EXPECT_EQ(TaxOfBuckets("G", 5, {{"G", Money(-10.1)}}), Money(-0.51)) << "half away from zero";

  RegisterTaxTotals totals;
  // The fourth call repeats the tax, rate and currency of the first, so its amount joins that
  // total (10.00 + 1.25 = 11.25) and the line stays in first place. The same tax at 7.5 % remains
  // a line of its own.
  totals.Add(1, 7, 1, Money(10));
  totals.Add(1, 7.5, 1, Money(20));
  totals.Add(2, 0, 1, Money(3));
  totals.Add(1, 7, 1, Money(1.25));
  const std::map<int32_t, std::string> taxes = {{1, "GST"}, {2, "Levy"}};
  // With a rate of 0 both the " @ " part and the three blanks before the amount are left out,
  // which gives "Levy3.00". The currency names may be empty here because a single currency is held
  // and no line names one.
  EXPECT_EQ(totals.Lines(taxes, {}), (std::vector<std::string>{"GST @ 7%   11.25", "GST @ 7.5%   20.00", "Levy3.00"}));
  // Same tax and rate as the first total but another currency, so it opens a new total at the end
  // and does not raise the 11.25.
  totals.Add(1, 7, 2, Money(4));
  EXPECT_EQ(totals.Lines(taxes, {{1, "Dollars"}, {2, "Euros"}}).back(), "GST @ 7%   4.00   Euros")
      << "more than one currency: each total names its own";

  // Twenty-five different pairs must each keep a line. Tax 21 is then added once more to show that
  // a late entry is still found and added to: 21.00 + 1.00 = 22.00 at index 20.
  RegisterTaxTotals many;
  for (int32_t tax = 1; tax <= 25; ++tax) many.Add(tax, tax, 1, Money(tax));
  many.Add(21, 21, 1, Money(1));
  // With no descriptions given, a line simply starts with its rate, as in " @ 21%   22.00".
  const std::vector<std::string> lines = many.Lines({}, {});
  ASSERT_EQ(lines.size(), 25u) << "no twentieth entry overwritten";
  EXPECT_EQ(lines[20], " @ 21%   22.00");
  EXPECT_EQ(lines[24], " @ 25%   25.00");
}

// Company for the register and the wizard: one currency, one customer and two taxes whose codes G
// and P link them to an invoice's taxable buckets. The default period and year given to the base
// class are the 3 and 2026 that the wizard's options page is expected to show.
class SalesReportsTest : public kit_testing::WindowTest {
 protected:
  SalesReportsTest() : WindowTest({{"FiscalYear", 2026}, {"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}}) {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Tax", {{"TaxID", 1}, {"TaxDescription", "GST"}, {"TaxCode", "G"}});
    AddRow("Tax", {{"TaxID", 2}, {"TaxDescription", "PST"}, {"TaxCode", "P"}});
    AddRow("Customer", {{"CustomerID", 1}, {"CustomerNo", "1001"}, {"CustomerName", "Able"}, {"CurrencyID", 1}});
  }
  // An invoice of `base` under code G with GST at `gst` (and PST 0 % on nothing), at `rate`.
  void Invoice(int32_t id, double base, double gst, double rate, bool posted = true, int32_t period = 3) {
    // The stored invoice amount includes the tax, worked out by the same function the register
    // uses. Taking the taxes off again therefore returns exactly `base`: 200 at 7.5 % is stored as
    // 215.00, and 215.00 less 15.00 is 200.00.
    const platform::Currency tax = TaxOfBuckets("G", gst, {{"G", Money(base)}});
    // Only the first bucket is filled, under G. The second tax looks for P, finds no bucket and
    // comes to 0.00, yet it still has a rate and a code and so still gets a line in the summary.
    AddRow("ARInv", {{"ARInvoiceID", id},
                     {"CustomerID", 1},
                     {"InvoiceNo", std::to_string(10000 + id)},
                     {"InvoiceDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 10))},
                     {"InvoiceAmount", Variant::FromCurrency(Money(base) + tax)},
                     {"Tax1ID", 1},
                     {"Tax1Code", "G"},
                     {"Tax1Rate", gst},
                     {"Tax2ID", 2},
                     {"Tax2Code", "P"},
                     {"Tax2Rate", 0.0},
                     {"TaxableAmount1", Variant::FromCurrency(Money(base))},
                     {"TaxableAmtCode1", "G"},
                     {"ExchangeRate", rate},
                     {"CurrencyID", 1},
                     {"Posted", posted},
                     {"GLYear", 2026},
                     {"GLPeriod", period}});
  }
};

// Runs the register's SQL on stored invoices. The three listed ones have the rates 1, 1.5 and 0,
// and the two left out each break one condition, so either filter failing would add a row of
// 500.00.
TEST_F(SalesReportsTest, TheRegisterListsThePeriodsPostedInvoicesWithOneLinePerTaxAndRate) {
  Invoice(1, 100, 7, 1);
  Invoice(2, 200, 7.5, 1.5);
  Invoice(3, 100, 7, 0);
  Invoice(4, 500, 7, 1, false);    // not posted
  Invoice(5, 500, 7, 1, true, 2);  // another period
  const ReportDefinition definition = SalesInvoiceRegisterDefinition(*context_, {.year = 2026, .period = 3});
  const std::vector<std::string> rows = RowTexts(ComputeRows(*context_, definition));
  // The second money column is the domestic value: 200.00 at 1.5 is 300.00, while the rate 0 of
  // invoice 10003 leaves its 100.00 as it is, giving 500.00 in total. Tax totals are not
  // converted, so GST @ 7.5% stays 15.00. PST comes before it because invoice 10001 already brings
  // in both GST @ 7% and PST. GST @ 7% adds 7.00 from two invoices.
  const std::vector<std::string> expected = {
      "Invoice: 10001 | 10 Mar 26 | Able | 100.00 | 100.00 | 7.00 | G | 0.00 | P | 107.00",
      "Invoice: 10002 | 10 Mar 26 | Able | 200.00 | 300.00 | 15.00 | G | 0.00 | P | 215.00",
      "Invoice: 10003 | 10 Mar 26 | Able | 100.00 | 100.00 | 7.00 | G | 0.00 | P | 107.00",
      "Report Totals: Report Totals: | 500.00 | GST @ 7%   14.00\nPST0.00\nGST @ 7.5%   15.00",
  };
  EXPECT_EQ(rows, expected);
  // A period without invoices: "Report Total:" with a zero domestic total and no tax lines.
  EXPECT_EQ(RowTexts(ComputeRows(*context_, SalesInvoiceRegisterDefinition(*context_, {.year = 2026, .period = 4}))),
            std::vector<std::string>{"Report Total: Report Total: | 0.00"});
}

// Drives the wizard as a user would: first the register through to its preview, then a selection
// that must not carry over from one report to another.
TEST_F(SalesReportsTest, TheWizardPreviewsTheRegisterAndPrintingGivesTheSameTotals) {
  Invoice(1, 100, 7, 1);
  Invoice(2, 200, 7.5, 1);
  WindowRegistry windows;
  RegisterSalesReports(windows);
  // The context only points at this local registry, so the windows are freed at the end of the
  // test while it is still in scope. It has to be filled and set before OpenWindow looks the
  // window up by name.
  context_->windows = &windows;
  auto* wizard = dynamic_cast<TfrmSalesReports*>(OpenWindow(*context_, "frmSalesReports"));
  ASSERT_NE(wizard, nullptr);
  QApplication::setActiveWindow(wizard);
  QApplication::processEvents();
  EXPECT_EQ(wizard->Caption(), "Sales Reports");
  wizard->Next();
  ASSERT_TRUE(wizard->OnOptionsPage());
  EXPECT_EQ(wizard->PeriodEdit().Text(), "3");
  EXPECT_EQ(wizard->YearEdit().Text(), "2026");
  QApplication::processEvents();
  ASSERT_TRUE(wizard->grab().toImage().save("sales_reports_options.png"));
  std::vector<std::string> texts;
  // Stands in for the preview window. It captures `texts` by reference, so it may only be called
  // while this test runs. Preparing the same report twice shows whether totals start afresh on
  // each run or go on adding to those of the run before.
  context_->on_preview = [&texts, this](platform::Report& report) {
    for (int run = 0; run < 2; ++run) {  // the preview, then a print from it
      const std::string pdf = folder() + "/register" + std::to_string(run) + ".pdf";
      // A failed ASSERT inside this lambda leaves only the lambda, not the test. The check that
      // two texts were collected is what stops the test then.
      ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
      std::string text = platform::testing_support::PdfPageText(pdf, 1);
      text.erase(text.find("Printed at"));  // the time of printing may differ between the runs
      texts.push_back(text);
    }
  };
  // Next on the options page calls the preview handler before it returns, so the texts can be
  // checked straight away.
  wizard->Next();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], texts[1]);
  // The tax lines are searched with single blanks, although the report writes three before the
  // amount, because the text is read back from the PDF. 300.00 is the domestic total of 100.00 and
  // 200.00, both at rate 1.
  for (const char* shown :
       {"Sales Invoice Register", "Period: 03/2026", "Report Totals:", "GST @ 7% 7.00", "GST @ 7.5% 15.00", "300.00"}) {
    EXPECT_NE(texts[0].find(shown), std::string::npos) << shown << "\n" << texts[0];
  }

  // A salesman chosen for "Sales by Type", then "Sales by Salesman" through Back: not applied.
  AddRow("Salesman", {{"SalesmanID", 7}, {"FirstName", "Ann"}, {"LastName", "Lee"}});
  // The window is closed and shown again after the salesman is added, and the salesman list is
  // then expected to offer the new row.
  wizard->Close();
  wizard->Show();
  // Indexes follow the order of SalesReportEntries: 1 is "Sales by Type" and 6, used further down,
  // is "Sales by Salesman".
  wizard->Reports().SetItemIndex(1);
  wizard->Next();
  // Relies on the salesman box being the first combo box among the window's children. A box
  // created ahead of it would be picked up here instead.
  platform::ComboBox* salesman = wizard->findChildren<platform::ComboBox*>().front();
  ASSERT_TRUE(salesman->isVisible());
  salesman->SetItemIndex(0);
  EXPECT_EQ(wizard->Options(SalesReport::kByType).salesman.id, 7);
  EXPECT_EQ(SalesSelectionOf(SalesReport::kByType, wizard->Options(SalesReport::kByType)).heading1,
            "Salesman: Ann Lee");
  wizard->Back();
  wizard->Reports().SetItemIndex(6);
  wizard->Next();
  EXPECT_FALSE(salesman->isVisible());
  // The hidden box may still hold Ann Lee, so the id must depend on the report asked for and not
  // on what the box contains. SalesSelectionOf drops selections that are not offered as well,
  // which the first test covers.
  EXPECT_EQ(wizard->Options(SalesReport::kBySalesman).salesman.id, 0);
  FreeWindows();
}

// Sales-by fixture: types Tools (1) and Paint (2); items Saw and Drill (Tools), Blue (Paint);
// Able (salesman Ann Lee, type Retail) and Baker (no salesman, Retail). Period 3 of 2026: Able
// buys 3 saws at 10.005 at rate 1.25 and a drill at 20 at rate 0; period 2: Baker a saw at 100
// and 2 blue at 5; an unposted invoice and one of 2025 stay out.
class SalesByTest : public kit_testing::WindowTest {
 protected:
  // The invoices are chosen so that each rule changes a figure: an amount that falls on half a
  // cent, rates of 1.25, 1 and 0, and an earlier period that counts only toward the year to date.
  // The 1000 on the unposted and the 2025 invoice would stand out in any total it slipped into.
  SalesByTest() : WindowTest({{"FiscalYear", 2026}}) {
    AddRow("ItemType", {{"ItemTypeID", 1}, {"TypeName", "Tools"}});
    AddRow("ItemType", {{"ItemTypeID", 2}, {"TypeName", "Paint"}});
    AddRow("Item", {{"ItemID", 1}, {"ItemNo", "SAW"}, {"ItemDescription", "Saw"}, {"ItemTypeID", 1}});
    AddRow("Item", {{"ItemID", 2}, {"ItemNo", "DRILL"}, {"ItemDescription", "Drill"}, {"ItemTypeID", 1}});
    AddRow("Item", {{"ItemID", 3}, {"ItemNo", "BLUE"}, {"ItemDescription", "Blue"}, {"ItemTypeID", 2}});
    AddRow("Salesman", {{"SalesmanID", 7}, {"FirstName", "Ann"}, {"LastName", "Lee"}});
    AddRow("CusType", {{"CustomerTypeID", 1}, {"TypeName", "Retail"}});
    AddRow("Customer", {{"CustomerID", 1},
                        {"CustomerNo", "1001"},
                        {"CustomerName", "Able"},
                        {"SalesmanID", 7},
                        {"CustomerTypeID", 1},
                        {"Phone", "555"}});
    AddRow("Customer", {{"CustomerID", 2}, {"CustomerNo", "1002"}, {"CustomerName", "Baker"}, {"CustomerTypeID", 1}});
    Invoice(1, 1, 3, 1.25, true, 2026, {{1, 3, 10.005}});
    Invoice(2, 2, 2, 1, true, 2026, {{1, 1, 100}, {3, 2, 5}});
    Invoice(3, 1, 3, 0, true, 2026, {{2, 1, 20}});
    Invoice(4, 1, 3, 1, false, 2026, {{1, 1, 1000}});
    Invoice(5, 1, 3, 1, true, 2025, {{1, 1, 1000}});
  }
  // The price is a plain number here and becomes Currency when the row is stored, which keeps all
  // four decimals of a price such as 10.005.
  struct Line {
    int32_t item;
    double quantity;
    double price;
  };
  void Invoice(int32_t id, int32_t customer, int32_t period, double rate, bool posted, int32_t year,
               const std::vector<Line>& lines) {
    AddRow("ARInv", {{"ARInvoiceID", id},
                     {"CustomerID", customer},
                     {"InvoiceNo", std::to_string(10000 + id)},
                     {"ExchangeRate", rate},
                     {"Posted", posted},
                     {"GLYear", year},
                     {"GLPeriod", period}});
    // Line numbers start again at 1 for each invoice.
    int32_t seq = 0;
    for (const Line& line : lines) {
      AddRow("ARInvDet", {{"ARInvoiceID", id},
                          {"Seq", ++seq},
                          {"ItemID", line.item},
                          {"Quantity", line.quantity},
                          {"UnitPrice", Variant::FromCurrency(Money(line.price))}});
    }
  }
  // The four totals summed here from the stored lines, apart from the reports' rules.
  std::string IndependentTotals(int32_t year, int32_t period) const {
    // Two separate cursors: the outer loop walks the lines while Locate moves the invoice table to
    // the line's own invoice. The invoice fields read below belong to the current line only
    // because of that call, and a line without an invoice is skipped.
    auto invoices = OpenTable("ARInv");
    auto lines = OpenTable("ARInvDet");
    double quantity_p = 0, quantity = 0;
    int64_t cents_p = 0, cents = 0;
    for (lines->First(); !lines->Eof(); lines->Next()) {
      if (!invoices->Locate("ARInvoiceID", lines->FieldByName("ARInvoiceID").Value(), {})) continue;
      if (!invoices->FieldByName("Posted").AsBoolean() || invoices->FieldByName("GLYear").AsInteger() != year ||
          invoices->FieldByName("GLPeriod").AsInteger() > period) {
        continue;
      }
      const double q = lines->FieldByName("Quantity").AsFloat();
      const double price = static_cast<double>(lines->FieldByName("UnitPrice").AsCurrency()) / 10000;
      const double rate = invoices->FieldByName("ExchangeRate").AsFloat();
      // Works in whole cents. The tiny nudge away from zero is for products that binary arithmetic
      // leaves just under a half: 10.005 × 3 × 100 should be 3001.5, and must round to 3002 even
      // if it comes out slightly less.
      int64_t line_cents = std::llround(price * q * 100 + (price * q >= 0 ? 1e-7 : -1e-7));
      // The line is rounded before it is converted, and the order matters: 3002 × 1.25 = 3752.5
      // gives 3753 cents, whereas converting the unrounded 30.015 would give 37.52. Rates 0 and 1
      // leave the amount alone.
      if (rate != 0 && rate != 1) line_cents = std::llround(static_cast<double>(line_cents) * rate + 1e-7);
      quantity += q;
      cents += line_cents;
      // The period's figures are a part of the year to date, so a line of the period counts in
      // both pairs.
      if (invoices->FieldByName("GLPeriod").AsInteger() == period) {
        quantity_p += q;
        cents_p += line_cents;
      }
    }
    // Cents times 100 are the ten-thousandths that FormatCurr is given.
    auto money = [](int64_t c) { return platform::FormatCurr("#,###,##0.00#;(#,###,##0.00#)", c * 100); };
    return platform::FloatToStr(quantity_p) + " | " + money(cents_p) + " | " + platform::FloatToStr(quantity) + " | " +
           money(cents);
  }
  std::vector<std::string> Rows(SalesReport report, const SalesReportOptions& options) {
    return RowTexts(ComputeRows(*context_, SalesByDefinition(report, options)));
  }
};

// Grouping only rearranges the lines, so the eight sales-by reports must end in the same totals,
// and those are compared with a sum made without the reports' code. The exact rows of two simple
// reports follow.
TEST_F(SalesByTest, EachReportTotalsAsTheLinesSumAndEverySelectionRunsThroughTheEngine) {
  EXPECT_EQ(LineExtension(Money(10.005), 3), Money(30.02)) << "30.015 half away from zero";
  EXPECT_EQ(ConvertedAtRate(Money(30.02), 1.25), Money(37.53)) << "37.525 half away from zero";
  const SalesReportOptions all{.year = 2026,
                               .period = 3,
                               .salesman = {7, "Ann Lee"},
                               .customer = {1, "Able"},
                               .item_type = {1, "Tools"},
                               .item = {1, "Saw"}};
  for (const SalesReportEntry& entry : SalesReportEntries()) {
    // The register has its own definition and row layout, so it cannot be built by
    // SalesByDefinition.
    if (entry.report == SalesReport::kInvoiceRegister) continue;
    SCOPED_TRACE(entry.caption);
    const std::vector<std::string> rows = Rows(entry.report, {.year = 2026, .period = 3});
    EXPECT_EQ(rows.back(), "Report Totals: Report Totals: | " + IndependentTotals(2026, 3));
    // Every selection the report offers, chosen at once: the SQL the engine takes.
    const std::vector<std::string> chosen = Rows(entry.report, all);
    // Tests only that the last row begins with "Report Totals: ", meaning the SQL ran and the
    // report was computed. The amounts under the combined selections are not compared, and the SQL
    // is printed if the check fails.
    EXPECT_EQ(chosen.back().rfind("Report Totals: ", 0), 0u) << SalesBySql(entry.report, all);
  }
  // Types come in order of name, not of number, so Paint (2) precedes Tools (1). Paint sold only
  // in period 2 and shows zeros for the period. Tools has 37.53 + 20.00 = 57.53 in the period, and
  // Baker's saw at 100.00 brings the year to 157.53.
  EXPECT_EQ(Rows(SalesReport::kByType, {.year = 2026, .period = 3}),
            (std::vector<std::string>{"ItemType Totals: Paint | 0 | 0.00 | 2 | 10.00",
                                      "ItemType Totals: Tools | 4 | 57.53 | 5 | 157.53",
                                      "Report Totals: Report Totals: | 4 | 57.53 | 7 | 167.53"}));
  EXPECT_EQ(Rows(SalesReport::kBySalesman, {.year = 2026, .period = 3}),
            (std::vector<std::string>{"Salesman Totals:  | 0 | 0.00 | 3 | 110.00",
                                      "Salesman Totals: Ann Lee | 4 | 57.53 | 4 | 57.53",
                                      "Report Totals: Report Totals: | 4 | 57.53 | 7 | 167.53"}))
      << "customers without a salesman under an empty name";
}

// The middle group's totals only under two or more inner groups; the type beside a customer's
// first item of each type.
TEST_F(SalesByTest, TheMiddleFooterOfTheThreeLevelReportsCollapsesUnderOneInnerGroup) {
  // BLUE and DRILL each have one customer, so no "Item Totals" row follows them. SAW has two and
  // gets one: 37.53 for the period and 137.53 for the year.
  EXPECT_EQ(
      Rows(SalesReport::kByTypeItemCustomer, {.year = 2026, .period = 3}),
      (std::vector<std::string>{
          "ItemType: Paint", "Item: BLUE | Blue", "Customer Totals: 1002 | Baker | 0 | 0.00 | 2 | 10.00",
          "ItemType Totals: Type Totals: | 0 | 0.00 | 2 | 10.00", "ItemType: Tools", "Item: DRILL | Drill",
          "Customer Totals: 1001 | Able | 1 | 20.00 | 1 | 20.00", "Item: SAW | Saw",
          "Customer Totals: 1001 | Able | 3 | 37.53 | 3 | 37.53",
          "Customer Totals: 1002 | Baker | 0 | 0.00 | 1 | 100.00", "Item Totals: Item Totals: | 3 | 37.53 | 4 | 137.53",
          "ItemType Totals: Type Totals: | 4 | 57.53 | 5 | 157.53",
          "Report Totals: Report Totals: | 4 | 57.53 | 7 | 167.53"}));
  // Able bought two Tools items, so the type stands beside DRILL only, SAW's is blank, and a type
  // total follows. Baker has one item in each of two types: both rows name their type and neither
  // gets a type total. Tools is named again for Baker because the rule starts afresh with each
  // customer.
  EXPECT_EQ(
      Rows(SalesReport::kByCustomerTypeItem, {.year = 2026, .period = 3}),
      (std::vector<std::string>{
          "Customer: 1001 | Able   555", "Item Totals: Tools | DRILL | Drill | 1 | 20.00 | 1 | 20.00",
          "Item Totals:  | SAW | Saw | 3 | 37.53 | 3 | 37.53", "ItemType Totals: Type Totals: | 4 | 57.53 | 4 | 57.53",
          "Customer Totals: Customer Totals: | 4 | 57.53 | 4 | 57.53", "Customer: 1002 | Baker   ",
          "Item Totals: Paint | BLUE | Blue | 0 | 0.00 | 2 | 10.00",
          "Item Totals: Tools | SAW | Saw | 0 | 0.00 | 1 | 100.00",
          "Customer Totals: Customer Totals: | 0 | 0.00 | 3 | 110.00",
          "Report Totals: Report Totals: | 4 | 57.53 | 7 | 167.53"}));
}

// The period line of a sales-by report's heading prints only when no line is printed: with lines
// the column heading over the period's pair names the period.
TEST_F(SalesByTest, ThePeriodLinePrintsOnlyWhenNoLineDoes) {
  // Only the year differs between the cases: 2026 has posted lines up to period 3, while 2030 has
  // none.
  struct Case {
    int32_t year;
    bool period_line;
  } const cases[] = {{2026, false}, {2030, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    const ReportDefinition definition = SalesByDefinition(SalesReport::kByType, {.year = c.year, .period = 3});
    RowsLayout layout(definition, ComputeRows(*context_, definition), platform::ReportPaper::kLetter);
    const std::string pdf = folder() + "/sales_by_type.pdf";
    ASSERT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
    const std::string text = platform::testing_support::PdfPageText(pdf, 1);
    const std::string period = std::to_string(c.year);
    // The colon tells the two texts apart: "Period: 03/2026" is the heading line, "Period 03/2026"
    // the column heading. Searching without the colon would find the column heading in both cases.
    EXPECT_EQ(text.find("Period: 03/" + period) != std::string::npos, c.period_line) << text;
    EXPECT_NE(text.find("Period 03/" + period), std::string::npos) << "the column heading names it either way";
    // The totals row prints even when the report has no lines.
    EXPECT_NE(text.find("Report Totals:"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestal::sales_report_testing
