// Purchase order printing in a scratch company: the printed order's rows as data (extensions to
// the cent, the total counted from the lines, the boxes and the terms), its pages read back from
// the PDF (each order on its own pages, continuation pages numbered from 2, one screenshot), and
// the print run with scripted answers (two copies collated, a reprint and a lone work sheet never
// marked, No leaving every order unprinted, the table let go).
#include "app/payables/reports/purchase_orders_print.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/kit/core/report_rows.h"
#include "app/kit/core/report_source.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/reports/defined_report.h"
#include "app/payables/order_documents.h"
#include "platform/locale/date_calendar.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"

namespace kestal::purchase_orders_print_test {
namespace {

using platform::ModalScript;
using platform::Variant;
using platform::testing_support::PdfPageSizes;
using platform::testing_support::PdfPageText;

// Turns an amount into the Currency's whole count of ten-thousandths. The cast truncates, so half
// a unit is added away from zero first: 0.3333 becomes 3333.5 and then 3333, and -10.005 becomes
// -100050.5 and then -100050.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An order as the tests write it. The defaults give an unprinted order on order from vendor 1,
// with one line of 3 at 0.3333, which extends to 1.00; a test names just the fields that matter to
// it.
struct Order {
  int32_t id;
  int status = 2;
  bool printed = false;
  int32_t vendor = 1;
  int lines = 1;
  double quantity = 3;
  double cost = 0.3333;
};

// Fills the scratch company with the rows a printed order draws on; each test then adds its orders
// through Write, and the print run reads their marks back through Stored.
class PurchaseOrdersPrintTest : public kit_testing::WindowTest {
 protected:
  PurchaseOrdersPrintTest()
      : WindowTest({{"CompanyName", "Acme Trading"},
                    {"AddressLine1", "1 Main St"},
                    {"AddressLine2", "Springfield"},
                    {"Phone", "555-0100"},
                    {"TaxNo", "R1234"}}) {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Canadian Dollars"}, {"ExchangeRate", 1.0}});
    AddRow("Vendor", {{"VendorID", 1},
                      {"VendorNo", "V100"},
                      {"VendorName", "Bolt Supply"},
                      {"AddressLine1", "9 Forge Rd"},
                      {"City", "Hamilton"},
                      {"StateProv", "ON"},
                      {"ZipCode", "L8P"},
                      {"Country", "Canada"},
                      {"CurrencyID", 1},
                      {"DiscPC", 0.0},
                      {"NetDays", 0}});
    // The 2.5 discount and 30 days here give terms with a discount and a net period; vendor 1,
    // with 0 for both, gives "Payable on Receipt".
    AddRow("Vendor", {{"VendorID", 2},
                      {"VendorNo", "V200"},
                      {"VendorName", "Nut House"},
                      {"AddressLine1", "3 Bay St"},
                      {"AddressLine2", "Unit 4"},
                      {"City", "Toronto"},
                      {"CurrencyID", 1},
                      {"DiscPC", 2.5},
                      {"NetDays", 30}});
    AddRow("Warehse", {{"WarehouseID", 1},
                       {"WarehouseName", "Main"},
                       {"WHAddressLine1", "12 Dock Rd"},
                       {"WHAddressLine2", "Oshawa"}});
    AddRow("Carrier", {{"CarrierID", 1}, {"CarrierName", "Speedy Freight"}});
    AddRow("VendItem", {{"VItemID", 1}, {"VItemNo", "BOLT-6"}, {"VItemDescription", "Hex bolt 6mm"}, {"VendorID", 1}});
    AddRow("VendItem", {{"VItemID", 2}, {"VItemNo", "NUT-6"}, {"VItemDescription", "Hex nut 6mm"}, {"VendorID", 2}});
  }

  // Writes the order and its lines. The order number is 10000 plus the id, so order 1 prints as
  // 10001, which is how the tests recognise its pages.
  void Write(const Order& order) {
    AddRow("POrder", {{"OrderID", order.id},
                      {"PurchaseOrderNo", std::to_string(10000 + order.id)},
                      {"OrderDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 2))},
                      {"RequestedReceiptDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 20))},
                      {"VendorID", order.vendor},
                      {"WarehouseID", 1},
                      {"CarrierID", 1},
                      {"FrtPaymentMethod", 2},
                      {"OrderStatus", order.status},
                      {"Printed", order.printed},
                      {"Comments", "Deliver to the back door"},
                      {"OrderAmount", Variant::FromCurrency(Money(999))}});  // stale: the lines count
    // Each line takes the vendor item whose id equals the vendor's: vendor 1 orders BOLT-6 and
    // vendor 2 NUT-6. Only the second line carries an ItemOvDesc, so an order needs at least two
    // lines to show that text replacing the item's description.
    for (int n = 1; n <= order.lines; ++n) {
      AddRow("POrdDet", {{"OrderID", order.id},
                         {"Seq", n},
                         {"QtyOrdered", order.quantity},
                         {"QtyReceived", 0.0},
                         {"VItemID", order.vendor},
                         {"UnitCost", Variant::FromCurrency(Money(order.cost))},
                         {"ItemOvDesc", n == 2 ? "Bolt, special" : ""}});
    }
  }
  std::string Stored(int32_t id) const { return StoredField("POrder", "OrderID", id, "Printed"); }
};

TEST_F(PurchaseOrdersPrintTest, TheOrderPrintsItsLinesBoxesTotalAndTerms) {
  // Extensions round to the cent with halves away from zero: 0.3333 x 3 is 0.9999 and gives 1.00,
  // 10.005 gives 10.01, -10.005 gives -10.01, and 1.25 x 0.5 is 0.625 and gives 0.63.
  struct Extension {
    double cost, quantity, amount;
  } const extensions[] = {{0.3333, 3, 1.00}, {10.005, 1, 10.01}, {-10.005, 1, -10.01}, {1.25, 0.5, 0.63}, {5, 0, 0}};
  for (const Extension& e : extensions) {
    EXPECT_EQ(PrintedExtension(Money(e.cost), e.quantity), Money(e.amount)) << e.cost << " x " << e.quantity;
  }

  Write({.id = 1, .lines = 2});
  Write({.id = 2, .vendor = 2});
  Write({.id = 3, .printed = true});  // not in the batch
  Write({.id = 4, .status = 1});
  AddRow("POrder", {{"OrderID", 5}, {"PurchaseOrderNo", "10005"}, {"VendorID", 9}, {"OrderStatus", 2}});  // vendor gone
  // Reads order 1 directly as data, before the same order is checked below as text rows of the
  // batch report.
  const PrintedOrder one = PrintedOrderOf(context_->Database(), 1);
  ASSERT_EQ(one.lines.size(), 2u);
  EXPECT_EQ(one.lines[0].vitem_no, "BOLT-6");
  EXPECT_EQ(one.lines[0].description, "Hex bolt 6mm");
  EXPECT_EQ(one.lines[1].description, "Bolt, special");
  EXPECT_EQ(one.total, Money(2.00));

  const ReportDefinition report =
      PurchaseOrderReport(context_->Database(), Letterhead::Of(context_->Company()), kUnprintedPurchaseOrders);
  std::vector<std::string> rows;
  for (const std::string& row : RowTexts(ComputeRows(*context_, report))) {
    // Drops the rows that belong to the page rather than to an order. The match is on the start of
    // the text, so an order's own "Footer" row is kept.
    if (row.rfind("Header", 0) != 0 && row.rfind("PageFooter", 0) != 0) rows.push_back(row);
  }
  // Order 1 gives a heading, two lines and a footer, order 2 a heading, one line and a footer: 4 +
  // 3. A wrong size stops the test here, since the rows are indexed below.
  ASSERT_EQ(rows.size(), 7u) << "orders 10001 and 10002 only";
  for (const char* shown :
       {"Purchase Order", "Bolt Supply", "9 Forge Rd", "Hamilton, ON     L8P", "Canada", "Main", "12 Dock Rd", "10001",
        "02 Mar 26", "20 Mar 26", "On Order", "Speedy Freight", "Prepaid/Charge", "V100"}) {
    EXPECT_TRUE(Has(rows[0], shown)) << shown << "\n" << rows[0];
  }
  EXPECT_EQ(rows[1], "Line: 3 | BOLT-6 | Hex bolt 6mm | 0.3333 | 1.00");
  EXPECT_EQ(rows[2], "Line: 3 | BOLT-6 | Bolt, special | 0.3333 | 1.00");
  EXPECT_EQ(rows[3], "Footer: Total | 2.00 | Canadian Dollars | Terms: Payable on Receipt | Deliver to the back door");
  EXPECT_TRUE(Has(rows[4], "Nut House") && Has(rows[4], "Unit 4") && Has(rows[4], "10002")) << rows[4];
  EXPECT_TRUE(Has(rows[6], "Terms: 2.5% 0   Net 30")) << rows[6];
}

// Lays the batch out on paper and reads the PDF back, with an order too long for one page followed
// by a short one, to show that page numbers start again with each order.
TEST_F(PurchaseOrdersPrintTest, ALongOrderRunsOverPagesNumberedFromTwo) {
  Write({.id = 1, .lines = 45});
  Write({.id = 2, .vendor = 2});
  const ReportDefinition report =
      PurchaseOrderReport(context_->Database(), Letterhead::Of(context_->Company()), kUnprintedPurchaseOrders);
  RowsLayout layout(report, ComputeRows(*context_, report), PaperOf(*context_));
  const std::string pdf = folder() + "/orders.pdf";
  ASSERT_TRUE(platform::WriteReportPdf(*layout.Report().Prepare(), pdf));
  ASSERT_EQ(layout.DocumentPageCounts(), (std::vector<int>{2, 1}));
  ASSERT_EQ(PdfPageSizes(pdf).size(), 3u);
  const std::string first = PdfPageText(pdf, 1), second = PdfPageText(pdf, 2), third = PdfPageText(pdf, 3);
  EXPECT_FALSE(Has(first, "Page")) << first;
  EXPECT_FALSE(Has(first, "Total")) << "the total follows the last line";
  // The continuation page repeats the order number, and its total is 45 lines at 1.00 each.
  EXPECT_TRUE(Has(second, "Page 2") && Has(second, "10001") && Has(second, "Total") && Has(second, "45.00")) << second;
  EXPECT_TRUE(Has(third, "10002") && Has(third, "Nut House") && !Has(third, "Page")) << third;
  for (const std::string* page : {&first, &second, &third}) {
    EXPECT_TRUE(Has(*page, "Acme Trading") && Has(*page, "R1234") && Has(*page, "Tel: 555-0100")) << *page;
  }
  // The first page drawn for a reviewer.
  EXPECT_EQ(std::system(("pdftoppm -r 80 -png -singlefile -f 1 -l 1 '" + pdf + "' purchase_order_page1").c_str()), 0);
}

// The print run opened by its form name, as the orders list opens it, as a table of cases.
TEST_F(PurchaseOrdersPrintTest, ThePrintRunMarksWhatPrintedOnlyAfterYes) {
  WindowRegistry windows;
  RegisterPurchaseOrdersPrint(windows);
  context_->windows = &windows;
  const std::string printed_folder = folder() + "/printed";
  // The defaults describe the batch answered Yes; a case overrides just what differs from that.
  struct Case {
    const char* name;
    int32_t selected = 0;  // 0: the batch
    // The answers to the question whether the orders printed; left empty where nothing would be
    // marked and so nothing is asked.
    std::vector<platform::ModalResult> answers = {};
    std::string caption = "Print Purchase Orders";
    std::string count = "2 purchase order(s) to be printed";
    // The Printed marks of orders 1 to 5 after the run. Order 3 starts as True; orders 4 and 5 are
    // not on order, so the batch leaves them False.
    std::vector<std::string> printed_after = {"True", "True", "True", "False", "False"};
    // Page labels in print order: the two pages of 10001 and the one of 10002, then the same set
    // again as the second copy. Answering No changes the marks but not these pages.
    std::vector<std::string> pages = {"10001", "10001 Page 2", "10002", "10001", "10001 Page 2", "10002"};
  } const cases[] = {
      {.name = "batch, Yes: two copies, collated", .answers = {platform::mrYes}},
      {.name = "batch, No", .answers = {platform::mrNo}, .printed_after = {"False", "False", "True", "False", "False"}},
      {.name = "a lone work sheet is never marked",
       .selected = 4,
       .caption = "Print Purchase Order 10004",
       .count = "1 purchase order(s) to be printed",
       .printed_after = {"False", "False", "True", "False", "False"},
       .pages = {"10004", "10004"}},
      {.name = "a reprint asks nothing and marks nothing",
       .selected = 3,
       .caption = "Reprint Purchase Order 10003",
       .count = "1 purchase order(s) to be printed",
       .printed_after = {"False", "False", "True", "False", "False"},
       .pages = {"10003", "10003"}},
      {.name = "a completed order printed alone, Yes",
       .selected = 5,
       .answers = {platform::mrYes},
       .caption = "Print Purchase Order 10005",
       .count = "1 purchase order(s) to be printed",
       .printed_after = {"False", "False", "True", "False", "True"},
       .pages = {"10005", "10005"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the same five orders, because the marks left by one run would
    // change the next batch.
    for (const char* name : {"POrdDet", "POrder"}) {
      auto table = OpenTable(name);
      // Delete leaves the table on the following record, so the loop needs no Next.
      for (table->First(); !table->Eof();) table->Delete();
    }
    Write({.id = 1, .lines = 45});
    Write({.id = 2, .vendor = 2});
    Write({.id = 3, .printed = true});
    Write({.id = 4, .status = 1});
    Write({.id = 5, .status = 3});
    // The check below reads every file in this folder, so those of the case before must go first.
    std::filesystem::remove_all(printed_folder);
    platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = printed_folder});
    ModalScript script;
    // Responses are set up in the order the dialogs appear: the print dialog, the printer dialog
    // that its Run brings up, then the question if there is one.
    script.Respond([&c](QDialog& dialog) {
      auto& print = dynamic_cast<PurchaseOrdersPrint&>(dialog);
      EXPECT_EQ(print.Caption(), c.caption);
      EXPECT_EQ(print.LabelText(), c.count);
      kit_testing::ExpectDialogRoom(print, c.caption);
      if (c.selected == 3) {
        EXPECT_TRUE(print.grab().toImage().save("purchase_order_reprint.png"));
      }
      platform::RunHandler([&print] { print.Run(); });
      return print.GetModalResult();
    });
    script.Respond([](QDialog& dialog) {
      auto& print = dynamic_cast<platform::PrintDialog&>(dialog);
      EXPECT_EQ(print.Settings().copies, 2);
      EXPECT_TRUE(print.Settings().collate);
      return platform::mrOk;
    });
    for (platform::ModalResult answer : c.answers) script.Answer(answer);
    OpenWindow(*context_, kPurchaseOrdersPrintForm,
               c.selected != 0 ? WindowArguments{{"OrderID", Variant(c.selected)}} : WindowArguments{});
    QApplication::processEvents();
    EXPECT_EQ(script.Shown().size(), 2 + c.answers.size()) << "the question only where orders are marked";
    EXPECT_EQ((std::vector<std::string>{Stored(1), Stored(2), Stored(3), Stored(4), Stored(5)}), c.printed_after);
    std::vector<std::string> pages;
    ASSERT_TRUE(std::filesystem::exists(printed_folder));
    for (const auto& file : std::filesystem::directory_iterator(printed_folder)) {
      const std::string path = file.path().string();
      for (size_t page = 1; page <= PdfPageSizes(path).size(); ++page) {
        const std::string text = PdfPageText(path, static_cast<int>(page));
        std::string shown;
        // Labels each page by the order number found in its text, so the second page of order 1
        // becomes "10001 Page 2"; a page showing none of the numbers fails the comparison.
        for (int32_t id = 1; id <= 5; ++id) {
          if (Has(text, std::to_string(10000 + id))) shown = std::to_string(10000 + id);
        }
        if (Has(text, "Page 2")) shown += " Page 2";
        pages.push_back(shown);
      }
    }
    EXPECT_EQ(pages, c.pages) << "each copy a whole set, each order on its own pages";
    // A second handle on the table can lock it only once the run has released its own lock; it is
    // unlocked again so that the next case can rewrite the rows.
    auto other = OpenTable("POrder");
    EXPECT_NO_THROW(other->LockTable()) << "the run let go of the table";
    other->UnlockTable();
  }
  // The printer setting is not held by the fixture, so it is cleared here rather than left for
  // later tests.
  platform::SetPdfPrinter(std::nullopt);
}

}  // namespace
}  // namespace kestal::purchase_orders_print_test
