// The payables reports: the open payables' domestic amounts and totals, the AP history's counts
// per currency with every row counted, their SQL run through the engine, and "AP Reports" with
// its period boxes and the PDF it previews.
#include "app/payables/reports/ap_reports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "app/kit/core/report_options.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/reports/defined_report.h"
#include "app/payables/reports/ap_reports_window.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/modal.h"

namespace kestal::ap_report_testing {
namespace {

using platform::EncodeDate;
using platform::Variant;

// The cast cuts toward zero, so half a unit is added away from zero first; without the sign test a
// negative amount could come out one unit off. -0.01 becomes -100.5 and then -100.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// Thirty days on, the invoices' due date, is 19 Sep 01.
const platform::DateTime kDay = EncodeDate(2001, 8, 20);

// Vendors: 1 "Able" at home (rate 1), 2 "Baker" in Euros at 1.2345, 3 "Cole" in Pesos at rate 0.
class APReportsTest : public kit_testing::WindowTest {
 protected:
  // The default period and year are what the wizard's boxes are expected to show. The three
  // currencies cover the rates that matter: 1, a true conversion, and 0.
  APReportsTest() : WindowTest({{"FiscalYear", 2001}, {"DefaultPeriodPP", 8}, {"DefaultPeriodYYYY", 2001}}) {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euros"}, {"ExchangeRate", 1.2345}});
    AddRow("Currency", {{"CurrencyID", 3}, {"CurrencyName", "Pesos"}, {"ExchangeRate", 0.0}});
    Vendor(1, "V1", "Able", 1);
    Vendor(2, "V2", "Baker", 2);
    Vendor(3, "V3", "Cole", 3);
  }
  void Vendor(int32_t id, const std::string& number, const std::string& name, int32_t currency) {
    AddRow("Vendor", {{"VendorID", id}, {"VendorNo", number}, {"VendorName", name}, {"CurrencyID", currency}});
  }
  // The number comes from the id, so invoice 1 is "A101". Nothing is paid, so the amount equals
  // the owing, and no discount date is set, which leaves the last cell of an open payables line
  // empty.
  void Invoice(int32_t id, int32_t vendor, double owing, bool posted = true, int32_t period = 8) {
    AddRow("APInv", {{"APInvoiceID", id},
                     {"VendorID", vendor},
                     {"InvoiceNo", "A" + std::to_string(100 + id)},
                     {"InvoiceDate", Variant::FromDateTime(kDay)},
                     {"DueDate", Variant::FromDateTime(kDay + 30)},
                     {"InvoiceAmount", Variant::FromCurrency(Money(owing))},
                     {"PaidAmount", Variant::FromCurrency(0)},
                     {"DiscountAmount", Variant::FromCurrency(0)},
                     {"Owing", Variant::FromCurrency(Money(owing))},
                     {"Posted", posted},
                     {"GLYear", 2001},
                     {"GLPeriod", period}});
  }
  // Without a number the cheque's ChequeNo is null, as for one not printed yet.
  void Cheque(int32_t id, int32_t vendor, double amount, Variant number = {}) {
    AddRow("APCheq", {{"ChequeID", id},
                      {"VendorID", vendor},
                      {"ChequeNo", number},
                      {"ChequeDate", Variant::FromDateTime(kDay)},
                      {"ChequeAmount", Variant::FromCurrency(Money(amount))},
                      {"GLYear", 2001},
                      {"GLPeriod", 8}});
  }
  // Runs the definition's query on the test's data and gives each printed row as its band's name,
  // a colon and its cells parted by bars.
  std::vector<std::string> Rows(const ReportDefinition& definition) {
    return RowTexts(ComputeRows(*context_, definition));
  }
};

TEST_F(APReportsTest, OpenPayablesCountForeignVendorsInTheHomeCurrencyAndTakeRatesZeroAndOneAsHome) {
  Invoice(1, 1, 200, false);
  Invoice(2, 2, 1000);
  Invoice(3, 3, 1000);
  Invoice(4, 2, -0.01);
  AddRow("APInv", {{"APInvoiceID", 5}, {"VendorID", 1}, {"Owing", Variant::FromCurrency(0)}});  // paid: left out
  // Baker's 999.99 is in Euros and has the domestic line under it; Able and Cole get none. The
  // detail lines start with the "Not Posted" cell, empty for a posted invoice.
  const std::vector<std::string> expected = {
      "Vendor: V1 | Able",
      "Invoice: Not Posted | A101 | 20 Aug 01 | 19 Sep 01 | 200.00 | 0.00 | 200.00 | 0.00 | ",
      "Vendor Total: Vendor Total: | 200.00",
      "Vendor: V2 | Baker",
      "Invoice:  | A102 | 20 Aug 01 | 19 Sep 01 | 1,000.00 | 0.00 | 1,000.00 | 0.00 | ",
      "Invoice:  | A104 | 20 Aug 01 | 19 Sep 01 | (0.01) | 0.00 | (0.01) | 0.00 | ",
      "Vendor Total: Vendor Total: | 999.99",
      "Vendor Total (Domestic): Vendor Total (Domestic): | 1,234.49",
      "Vendor: V3 | Cole",
      "Invoice:  | A103 | 20 Aug 01 | 19 Sep 01 | 1,000.00 | 0.00 | 1,000.00 | 0.00 | ",
      "Vendor Total: Vendor Total: | 1,000.00",
      "Report Total (Domestic): Report Total (Domestic): | 2,434.49",
      "Note: Currencies at a rate of 0 or 1 count as the home currency.",
  };
  EXPECT_EQ(Rows(OpenPayablesDefinition({})), expected);

  // Only home vendors: no domestic line, and the plain caption.
  const std::vector<std::string> home = Rows(OpenPayablesDefinition({.currency_id = 3, .currency_name = "Pesos"}));
  // Stops here on too few rows, since the index counted back from the end would wrap around.
  ASSERT_GE(home.size(), 2u);
  // The note is the last row, so the report total is the one before it.
  EXPECT_EQ(home[home.size() - 2], "Report Total: Report Total: | 1,000.00");
}

// Vendor n has currency n, so each selection names the vendors it must leave. The last case asks
// for vendor 1 in currency 2, which no row meets, and expects an empty report rather than one of
// the two conditions being ignored.
TEST_F(APReportsTest, TheSelectionsRunThroughTheEngine) {
  Invoice(1, 1, 100);
  Invoice(2, 2, 200);
  Invoice(3, 3, 300);
  struct Case {
    APReportOptions options;
    std::vector<std::string> vendors;
  } const cases[] = {
      {{}, {"V1", "V2", "V3"}},
      {{.currency_id = 2}, {"V2"}},
      {{.vendor_id = 3}, {"V3"}},
      {{.currency_id = 1, .vendor_id = 1}, {"V1"}},
      {{.currency_id = 2, .vendor_id = 1}, {}},
  };
  for (const Case& c : cases) {
    // Each selection runs through both queries, as each writes its conditions in its own way. The
    // period set below matters to the history only.
    for (const bool history : {false, true}) {
      APReportOptions options = c.options;
      options.year = 2001;
      options.period = 8;
      const ReportDefinition definition = history ? APHistoryDefinition(options) : OpenPayablesDefinition(options);
      // Shows the query beside a failed comparison.
      SCOPED_TRACE(definition.source.sql);
      std::vector<std::string> vendors;
      for (const std::string& row : Rows(definition)) {
        // The prefix has 8 characters, so the two after it are the vendor number. "Vendor Total"
        // rows do not match, because the colon must follow "Vendor" directly.
        if (row.rfind("Vendor: ", 0) == 0) vendors.push_back(row.substr(8, 2));
      }
      EXPECT_EQ(vendors, c.vendors);
    }
  }
}

// Invoice 2 is not posted and still counts; invoice 3 belongs to period 7 and must not. The two
// cheques differ only in their key, which the query does not select, so a plain UNION would merge
// them and the total would be 25.00 instead of 50.00.
TEST_F(APReportsTest, TheHistoryCountsEveryRowAndTotalsEachCurrencyApart) {
  Invoice(1, 1, 100);
  Invoice(2, 1, 50.5, false);
  Invoice(3, 1, 70, true, 7);  // another period
  // Two cheques alike in every column shown (neither printed yet): both count.
  Cheque(1, 1, 25);
  Cheque(2, 1, 25);
  const APReportOptions options{.year = 2001, .period = 8};
  const std::string sql = APHistorySql(options);
  // The line break directly after the period shows that no selection was written in; the second
  // search checks the same for the cheques.
  EXPECT_NE(sql.find("WHERE (I.GLYear = 2001) AND (I.GLPeriod = 8)\nUNION ALL\n"), std::string::npos) << sql;
  EXPECT_NE(sql.find("WHERE (P.GLYear = 2001) AND (P.GLPeriod = 8)\nORDER BY"), std::string::npos) << sql;
  // The wide gap in the cheque rows is the blank invoice number the query gives them. With one
  // currency the summary carries no currency name.
  EXPECT_EQ(Rows(APHistoryDefinition(options)), (std::vector<std::string>{
                                                    "Vendor: V1 | Able",
                                                    "Row: A101 |  | 20 Aug 01 | 100.00",
                                                    "Row: A102 |  | 20 Aug 01 | 50.50",
                                                    "Row:            |  | 20 Aug 01 | 25.00",
                                                    "Row:            |  | 20 Aug 01 | 25.00",
                                                    "Report Totals: Report Totals: | 2 invoices   150.50 | "
                                                    "2 cheques   50.00",
                                                }));

  // A second currency: a pair of lines per currency, named; a count of 0 prints no total.
  Invoice(4, 2, 1000);
  // A new definition, so that the counts start at zero again; the first one already holds this
  // period's documents.
  const std::vector<std::string> rows = Rows(APHistoryDefinition(options));
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[rows.size() - 2],
            "Report Totals: Report Totals: | 2 invoices   150.50 | 2 cheques   50.00 | Dollars:");
  EXPECT_EQ(rows.back(), "Report Totals: Report Totals: | 1 invoices   1,000.00 | 0 cheques | Euros:");

  // A period without documents.
  EXPECT_EQ(Rows(APHistoryDefinition({.year = 2001, .period = 9})),
            (std::vector<std::string>{"Report Totals: Report Totals: | 0 invoices | 0 cheques"}));
  // The month is padded to two digits, so 8 and 11 take the same width.
  struct Label {
    int32_t period;
    const char* text;
  } const labels[] = {{8, "Period: 08/2001"}, {11, "Period: 11/2001"}};
  for (const Label& label : labels) EXPECT_EQ(PeriodLabel(label.period, 2001), label.text);
  // A negative total prints in parentheses, and the noun does not change for a count of one.
  EXPECT_EQ(APCountLabel(1, "invoices", Money(-5)), "1 invoices   (5.00)");
}

// The wizard: its list, the options each report shows, the year box refusing letters, and the
// open payables previewed into a PDF read back as text.
TEST_F(APReportsTest, TheWizardRefusesAYearOfLettersAndPreviewsTheReports) {
  Invoice(1, 2, 1000);
  Invoice(2, 3, 1000);
  // The context keeps a pointer to this local registry, so it has to outlive the windows opened
  // through it.
  WindowRegistry windows;
  RegisterAPReports(windows);
  context_->windows = &windows;
  auto* wizard = dynamic_cast<TfrmAPReports*>(OpenWindow(*context_, "frmAPReports"));
  ASSERT_NE(wizard, nullptr);
  QApplication::setActiveWindow(wizard);
  QApplication::processEvents();
  EXPECT_EQ(wizard->Caption(), "AP Reports");
  EXPECT_EQ(wizard->Reports().Items(), (std::vector<std::string>{"Open Payables", "AP History"}));

  std::string pdf = folder() + "/open_payables.pdf";
  // The callback holds the path by reference, so giving `pdf` a new value later sends the second
  // preview to another file. A failed ASSERT leaves only the callback, not the test.
  context_->on_preview = [&pdf](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  // The first Next goes from the list to the options; the second previews the report and returns
  // to the list.
  wizard->Next();
  ASSERT_TRUE(wizard->OnOptionsPage());
  // The open payables have no period, so the box for it stays hidden.
  EXPECT_FALSE(wizard->PeriodEdit().isVisible());
  wizard->Next();
  EXPECT_FALSE(wizard->OnOptionsPage()) << "back on the list";
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // 1,234.50 is Baker's 1,000.00 at 1.2345; Cole's 1,000.00 at rate 0 brings the report to
  // 2,234.50.
  for (const char* shown : {"Open Payables", "Baker", "Vendor Total (Domestic):", "1,234.50",
                            "Report Total (Domestic):", "2,234.50", "rate of 0 or 1"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  }

  wizard->Reports().SetItemIndex(1);
  wizard->Next();
  ASSERT_TRUE(wizard->PeriodEdit().isVisible());
  // Both boxes start from the default period and year given to the fixture.
  EXPECT_EQ(wizard->PeriodEdit().Text(), "8");
  EXPECT_EQ(wizard->YearEdit().Text(), "2001");
  QApplication::processEvents();
  // Leaves a picture of the options page in the working directory; the test checks that it was
  // saved, not how it looks.
  ASSERT_TRUE(wizard->grab().toImage().save("ap_reports_options.png"));
  wizard->YearEdit().SetText("ab");
  {
    // Must exist before Next is pressed, because it answers the message that Next brings up. The
    // block ends it before the valid year is tried.
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    wizard->Next();
    // Exactly one message, checked before the first is read.
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, "Period invalid...\rEnter year as 2 digits");
    EXPECT_TRUE(wizard->OnOptionsPage()) << "no preview";
  }
  // Two digits are taken as a year of this century here: the preview below reads "Period:
  // 08/2001".
  wizard->YearEdit().SetText("01");
  pdf = folder() + "/ap_history.pdf";
  wizard->Next();
  EXPECT_FALSE(wizard->OnOptionsPage());
  const std::string history = platform::testing_support::PdfPageText(pdf, 1);
  // The label has three blanks before the total, but the text read back from the PDF has one.
  // Euros and Pesos are both present, so the summary lines carry currency names.
  for (const char* shown : {"AP History", "Period: 08/2001", "Report Totals:", "1 invoices 1,000.00", "Euros:"}) {
    EXPECT_NE(history.find(shown), std::string::npos) << shown << "\n" << history;
  }
  // Done while the registry and the path, which the context still refers to, exist.
  FreeWindows();
}

}  // namespace
}  // namespace kestal::ap_report_testing
