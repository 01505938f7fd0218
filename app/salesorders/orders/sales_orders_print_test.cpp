// Picking slips and quotes printed from the orders list's commands into PDF files, read back as
// text, with the print dialog and its questions answered by script.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kit/documents/document_print_dialog.h"
#include "app/salesorders/documents/document_print_test_support.h"
#include "app/salesorders/documents/order_print_dialogs.h"
#include "app/salesorders/orders/sales_orders_test_support.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"

namespace kestal::salesorders_testing {
namespace {

using platform::ModalScript;
namespace pdf = platform::testing_support;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture that prints to PDF files in a folder of the scratch company. Tests print through Run,
// then read the pages with PrintedPages and the stored marks with Printed.
class SalesOrdersPrintTest : public SalesOrdersTest {
 protected:
  SalesOrdersPrintTest() {
    SetCompany(
        {{"CompanyName", "Kestal Trading"}, {"AddressLine1", "9 Dock Rd"}, {"Phone", "555-0100"}, {"TaxNo", "R555"}});
    // The printer setting belongs to the whole platform, not to this fixture, so the destructor
    // clears it to keep later tests from printing into this folder.
    platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = printed_});
  }
  ~SalesOrdersPrintTest() override { platform::SetPdfPrinter(std::nullopt); }

  // Sets fields of the row of `table` whose `key` is `id`.
  void UpdateRow(std::string_view table, const char* key, int32_t id, const kit_testing::CompanyValues& values) {
    // A failed ASSERT here leaves only this helper, not the calling test, which then goes on with
    // the row unchanged.
    auto rows = OpenTable(table);
    ASSERT_TRUE(rows->Locate(key, platform::Variant(id), {}));
    rows->Edit();
    for (const auto& [field, value] : values) rows->FieldByName(field).SetValue(value);
    rows->Post();
  }

  // Runs `print` with the print dialogs answered: the document dialog's OK, one copy, then
  // `answers`; the texts of what was shown.
  std::vector<std::string> Run(const std::function<void()>& print, const std::vector<platform::ModalResult>& answers,
                               std::string* caption = nullptr, std::string* label = nullptr) {
    // Emptying the folder before each run means PrintedPages sees the output of the latest run
    // alone. A folder that does not exist yet is no error.
    std::filesystem::remove_all(printed_);
    return document_testing::RunDocumentPrint(print, answers, caption, label);
  }
  // The pages printed, as text.
  std::vector<std::string> PrintedPages() const { return document_testing::PrintedPageTexts(printed_, last_pdf_); }
  // One entry for each stored order, number and mark joined by a bar, such as "10001|True".
  std::vector<std::string> Printed() const { return Stored("SOrder", {"OrderNo", "PkSlipPrinted"}); }

  std::string printed_ = folder() + "/printed";
  // PrintedPages passes this on to receive the path of the PDF it read, so it is mutable for that
  // const method and is current only after PrintedPages has been called for the latest run.
  mutable std::string last_pdf_;
};

// Three orders on order and unprinted, a quote, a printed one: the run prints the three, each on
// its own page with its own boxes, and marks them only on Yes.
TEST_F(SalesOrdersPrintTest, AllUnprintedPickingSlipsPrintOnePerPageAndAreMarkedOnYes) {
  // This customer has a ship-to address of its own, so its slip must print that address where the
  // other customers' slips say "Same".
  Customer(104, "C104", "Shipped To Ltd",
           {{"ShipToName", "Depot"},
            {"ShipToAddressLine1", "5 Quay St"},
            {"ShipToCity", "Kingston"},
            {"StateProv", "ON"},
            {"ZipCode", "K1A"},
            {"AddressLine2", "Suite 4"},
            {"Country", "Canada"}});
  // Orders 1 to 3 are the ones to print. Order 4 stays out because it is a quote, order 5 because
  // it is marked as printed just below.
  WriteOrder(1, "10001", kTaxed, {{kWidget, 4, 10, "G"}});
  WriteOrder(2, "10002", 104, {{kGadget, 2, 20, "GP"}});
  WriteOrder(3, "10003", kExempt, {{kWidget, 1, 10, "G"}, {kHItem, 3, 1, "H"}});
  WriteOrder(4, "10004", kTaxed, {{kWidget, 1, 10, "G"}}, 0, 1);
  WriteOrder(5, "10005", kTaxed, {{kWidget, 1, 10, "G"}});
  UpdateRow("SOrder", "OrderID", 5, {{"PkSlipPrinted", true}});
  // Order 1 has 4 widgets, so at 2.5 each its slip shows a total weight of 10.
  UpdateRow("Item", "ItemID", kWidget, {{"UnitWgtGross", 2.5}});
  const std::vector<std::string> before = Printed();

  // No has to come before Yes: after No the same three orders are still unprinted and can be run
  // again, while Yes marks them and leaves nothing to print.
  struct Case {
    platform::ModalResult answer;
    std::vector<std::string> marked;
  } const cases[] = {
      {platform::mrNo, before},
      {platform::mrYes, {"10001|True", "10002|True", "10003|True", "10004|False", "10005|True"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == platform::mrYes ? "Yes" : "No");
    std::string caption, label;
    const std::vector<std::string> shown = Run([&] { PrintPickingSlips(*context_); }, {c.answer}, &caption, &label);
    EXPECT_EQ(caption, "Print Picking Slips");
    EXPECT_EQ(label, "3 picking slip(s) to be printed");
    EXPECT_EQ(shown.back(), "Did picking slip(s) print OK?");
    const std::vector<std::string> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 3u);
    // Pages come in order number sequence, so page index 0 must carry 10001, index 1 10002 and
    // index 2 10003.
    for (size_t n = 0; n < pages.size(); ++n) {
      EXPECT_TRUE(Has(pages[n], "Picking Slip") && Has(pages[n], "1000" + std::to_string(n + 1))) << pages[n];
      EXPECT_FALSE(Has(pages[n], "Page ")) << "a slip's first page has no number";
      // Text read back from a PDF may keep the run of spaces between name and tax number or
      // shorten it, so either form is accepted.
      EXPECT_TRUE(Has(pages[n], "Kestal Trading     R555") || Has(pages[n], "Kestal Trading R555")) << pages[n];
      EXPECT_TRUE(Has(pages[n], "Total Weight"));
    }
    EXPECT_TRUE(Has(pages[0], "Same") && Has(pages[0], "Taxed Ltd") && Has(pages[0], "2.5") && Has(pages[0], "10"))
        << pages[0];
    EXPECT_TRUE(Has(pages[0], "Prepaid") && Has(pages[0], "C100"));
    EXPECT_TRUE(Has(pages[1], "Depot") && Has(pages[1], "5 Quay St") && Has(pages[1], "Ottawa, ON") &&
                Has(pages[1], "K1A") && Has(pages[1], "Suite 4") && Has(pages[1], "Canada") && !Has(pages[1], "Same"))
        << pages[1];
    EXPECT_EQ(Printed(), c.marked);
    if (c.answer == platform::mrNo) UpdateRow("SOrder", "OrderID", 5, {{"PkSlipPrinted", true}});
  }
  // Nothing left to print: OK closes without printing.
  Run([&] { EXPECT_FALSE(PrintPickingSlips(*context_)); }, {});
  // Run emptied the folder beforehand, so no pages here means that this run itself printed none.
  EXPECT_TRUE(PrintedPages().empty());
}

// One order chosen in the list prints whatever its status; printed before, it is a reprint that
// asks and marks nothing. Its lines run onto a second page, which repeats the heading with its
// page number.
TEST_F(SalesOrdersPrintTest, ASelectedSlipPrintsWhateverItsStatusAndAReprintMarksNothing) {
  // Forty-five lines are more than one page of a slip holds, which forces the second page checked
  // below.
  std::vector<OrderLine> lines;
  for (int n = 0; n < 45; ++n) lines.push_back({kWidget, 1, 10, "G"});
  // Status 3 is neither a quote nor on order, so a run over all unprinted slips would not be the
  // way to reach this order; it prints because it is named.
  WriteOrder(7, "10007", kTaxed, lines, 0, 3);
  // The first case marks the slip on Yes. The second has no answers scripted, since a reprint asks
  // no question, and its expected "True" is the mark left by the first.
  struct Case {
    bool printed;
    std::vector<platform::ModalResult> answers;
    std::string caption;
    std::string marked;
  } const cases[] = {
      {false, {platform::mrYes}, "Print Picking Slip 10007", "10007|True"},
      {true, {}, "Reprint Picking Slip 10007", "10007|True"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    std::string caption, label;
    // Whether this is a print or a reprint follows from the flag in the ChosenOrder handed over,
    // which also decides the caption.
    Run([&] { PrintPickingSlips(*context_, ChosenOrder{7, "10007", c.printed}); }, c.answers, &caption, &label);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(label, "1 picking slip(s) to be printed");
    const std::vector<std::string> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(Has(pages[0], "Page "));
    EXPECT_TRUE(Has(pages[1], "Page 2") && Has(pages[1], "Qty on Order") && Has(pages[1], "10007")) << pages[1];
    // The total belongs to the whole slip, so it must be on the page where the lines end and, as
    // the next check says, not on the first.
    EXPECT_TRUE(Has(pages[1], "Total Weight")) << "after the last line only";
    EXPECT_FALSE(Has(pages[0], "Total Weight"));
    EXPECT_EQ(Printed(), std::vector<std::string>{c.marked});
  }
}

// While an order window is open the run is refused, and without a printer nothing opens.
TEST_F(SalesOrdersPrintTest, TheRunIsRefusedWhileAnOrderWindowIsOpenOrWithoutAPrinter) {
  WriteOrder(1, "10001", kTaxed, {{kWidget, 4, 10, "G"}});
  SalesOrderWindow& entry = Open(1);
  {
    // The inner block ends this script before the second one is created further down.
    ModalScript script;
    // The responder presses the dialog's run itself. RunHandler turns the refusal into a message
    // box, which the mrOk scripted next answers, and the dialog's own modal result is then passed
    // back.
    script.Respond([](QDialog& dialog) {
      auto& documents = dynamic_cast<DocumentPrintDialog&>(dialog);
      platform::RunHandler([&documents] { documents.Run(); });
      return documents.GetModalResult();
    });
    script.Answer(platform::mrOk);
    // The false result is what tells the orders list that no slip was marked and its rows need no
    // refresh.
    platform::RunHandler([&] { EXPECT_FALSE(PrintPickingSlips(*context_)); });
    EXPECT_EQ(script.Shown().back().text, "A conflicting program is running...\rPlease close 'Sales Order' form");
  }
  // The entry window must be gone before the next attempt, so pending events are processed after
  // Release; otherwise the open window could still be the reason for refusal instead of the
  // printer.
  entry.Release();
  platform::Application::ProcessMessages();
  context_->printer_defined = false;
  ModalScript refused;
  refused.Answer(platform::mrOk);
  platform::RunHandler([&] { PrintPickingSlips(*context_); });
  EXPECT_TRUE(Has(refused.Shown().back().text, "You do not have a default printer defined."));
  EXPECT_EQ(Printed(), std::vector<std::string>{"10001|False"});
}

// A G bucket of 1,000.00 at 7% and no second tax: 1,000.00, 70.00, 1,070.00; the GX line shows
// G; a rate of 0 prints the description alone and no amount. The quote is asked nothing and marks
// nothing; the screenshot of a slip and of the quote is kept in the build folder.
TEST_F(SalesOrdersPrintTest, TheQuotePrintsItsTotalsTermsAndMessages) {
  AddRow("Tax", {{"TaxID", 3}, {"TaxName", "Nil"}, {"Rate", 0.0}, {"TaxCode", "N"}, {"TaxDescription", "Nil rated"}});
  WriteOrder(8, "10008", kTaxed, {{kWidget, 100, 10, "GX"}}, 0, 1);
  // The tax and total fields are written by hand, as the quote prints stored figures. Currency is
  // in ten-thousandths: 10'000'000 is 1,000.00 and 10'700'000 is 1,070.00, the difference being 7%
  // tax.
  UpdateRow("SOrder", "OrderID", 8,
            {{"Tax1Rate", 7.0},
             {"Tax2ID", 3},
             {"Tax2Code", "N"},
             {"Tax2Rate", 0.0},
             {"TaxableAmtCode1", "G"},
             {"TaxableAmount1", platform::Variant::FromCurrency(10'000'000)},
             {"OrderAmount", platform::Variant::FromCurrency(10'700'000)},
             {"Description", "Spring stock"},
             {"OrderDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, 3, 2))},
             {"RequestedShipDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, 3, 16))},
             {"PurchaseOrderNo", "PO-77"},
             {"CarrierID", kAlpine}});
  UpdateRow("Item", "ItemID", kWidget, {{"UnitWgtGross", 1.25}});
  // These three numbers produce the terms text: 2.0, 10 and 30 become "Terms: 2% 10" and "Net 30".
  UpdateRow("Customer", "CustomerID", kTaxed,
            {{"DiscPC", 2.0}, {"DiscDays", 10}, {"NetDays", 30}, {"CustomerMessage", "Thank you, Taxed Ltd"}});
  SetCompany({{"ARInvoiceMessage", "Goods remain ours until paid"}});
  std::string caption, label;
  const std::vector<std::string> shown = Run(
      [&] {
        PrintQuote(*context_, ChosenOrder{8, "10008", false});
      },
      {}, &caption, &label);
  EXPECT_EQ(caption, "Print Quote 10008");
  EXPECT_EQ(label, "1 quote to be printed");
  // The two entries are the document dialog and the printer dialog. A first print of a picking
  // slip would add a third, the question whether it printed well.
  EXPECT_EQ(shown.size(), 2u) << "nothing asked";
  const std::vector<std::string> pages = PrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  const std::string& page = pages[0];
  for (const char* text : {"Quote", "10008", "Quote", "Spring stock", "Subtotal", "1,000.00", "GST @ 7%", "70.00",
                           "Order Total", "1,070.00", "Dollars", "Terms: 2% 10", "Net 30", "Thank you, Taxed Ltd",
                           "Goods remain ours until paid", "Nil rated", "Same"}) {
    EXPECT_TRUE(Has(page, text)) << text << "\n" << page;
  }
  EXPECT_TRUE(Has(page, "02 Mar 26") && Has(page, "16 Mar 26")) << "dates as dd mmm yy";
  EXPECT_FALSE(Has(page, "Nil rated @")) << "a rate of 0 prints no rate";
  EXPECT_FALSE(Has(page, "GX")) << "only the order's own codes print";
  EXPECT_EQ(Printed(), std::vector<std::string>{"10008|False"});
  const std::string png = (std::filesystem::current_path() / "sales_order_quote").string();
  // The picture must be made now, while the quote's PDF is still there, because the next Run
  // empties the folder. With -singlefile the tool adds only ".png" to the given name, which is the
  // path loaded below.
  pdf::CommandOutput("pdftoppm -r 96 -f 1 -l 1 -png -singlefile '" + last_pdf_ + "' '" + png + "'");
  EXPECT_FALSE(QImage(QString::fromStdString(png + ".png")).isNull());

  UpdateRow("SOrder", "OrderID", 8, {{"OrderStatus", 2}});
  // The same order now prints as a picking slip, and No leaves it unmarked.
  Run([&] { PrintPickingSlips(*context_, ChosenOrder{8, "10008", false}); }, {platform::mrNo});
  const std::vector<std::string> slips = PrintedPages();
  ASSERT_EQ(slips.size(), 1u);
  // 100 widgets at 1.25 each give the total weight of 125.
  for (const char* text : {"Alpine", "PO-77", "16 Mar 26", "1.25", "125", "Total Weight"}) {
    EXPECT_TRUE(Has(slips[0], text)) << text << "\n" << slips[0];
  }
  const std::string slip = (std::filesystem::current_path() / "sales_order_picking_slip").string();
  // PrintedPages was called again after the slip run, so last_pdf_ now names the slip and no
  // longer the quote.
  pdf::CommandOutput("pdftoppm -r 96 -f 1 -l 1 -png -singlefile '" + last_pdf_ + "' '" + slip + "'");
  EXPECT_FALSE(QImage(QString::fromStdString(slip + ".png")).isNull());
}

}  // namespace
}  // namespace kestal::salesorders_testing
