// Bills of lading printed into PDF files and read back as text, with the print dialog and its
// questions answered by script: what stays on back order before and after the shipment is posted,
// the marking, the reprint through the registered form name, and the refusals.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/kit/core/form_names.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/documents/document_print_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/salesorders/documents/document_print_test_support.h"
#include "app/salesorders/documents/order_print_dialogs.h"
#include "app/salesorders/order_documents.h"
#include "app/salesorders/shipment_poster.h"
#include "app/salesorders/shipment_test_support.h"
#include "platform/report/preview/print_dialog.h"
#include "platform/report/printer.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal.h"

namespace kestal::shipment_testing {
namespace {

using platform::ModalScript;
namespace pdf = platform::testing_support;

// The words of the page's line that holds `word` as a word, joined by single blanks ("" when none).
std::string LineWith(const std::string& page, const std::string& word) {
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> all;
    bool found = false;
    for (std::string each; words >> each;) {
      found = found || each == word;
      all.push_back(each);
    }
    if (!found) continue;
    std::string joined;
    for (const std::string& each : all) joined += (joined.empty() ? "" : " ") + each;
    return joined;
  }
  return {};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BillsOfLadingTest : public kit_testing::WindowTest {
 protected:
  BillsOfLadingTest() {
    platform::SetPdfPrinter(platform::PdfPrinterSettings{.output_folder = printed_});
    RegisterBillsOfLading(windows_);
    context_->windows = &windows_;
    // Customer 1 takes back orders, 2 does not; item 1 back-orderable and weighing 2.5, item 2
    // not back-orderable. Order 10001 (customer 1): 10 of item 1 and 10 of item 2; order 10002
    // (customer 2): 10 of item 1. Shipment 1 ships 4 and 0 of order 10001, shipment 2 ships 4
    // of order 10002.
    world_.customers = {{1, true, false}, {2, false, false}};
    world_.items = {{1, "G", true, true}, {2, "G", true, false}};
    world_.orders = {{.id = 1, .customer = 1, .lines = {{1, 10}, {2, 10}}},
                     {.id = 2, .customer = 2, .lines = {{1, 10}}}};
    world_.shipments = {{.id = 1, .order = 1, .lines = {{1, 4, 100000}, {2, 0, 100000}}},
                        {.id = 2, .order = 2, .lines = {{1, 4, 100000}}}};
    WriteWorld(*database_, world_);
    auto items = OpenTable("Item");
    EXPECT_TRUE(items->Locate("ItemID", platform::Variant(1), {}));
    items->Edit();
    items->FieldByName("UnitWgtGross").SetAsFloat(2.5);
    items->Post();
    AddRow("Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main Depot"}});
  }
  ~BillsOfLadingTest() override {
    FreeWindows();
    platform::SetPdfPrinter(std::nullopt);
  }

  // Runs `print` with the print dialogs answered: the document dialog's OK, one copy, then
  // `answers`; the texts of what was shown.
  std::vector<std::string> Run(const std::function<void()>& print, const std::vector<platform::ModalResult>& answers,
                               std::string* caption = nullptr, std::string* label = nullptr) {
    std::filesystem::remove_all(printed_);
    return document_testing::RunDocumentPrint(print, answers, caption, label);
  }
  // The pages printed, as text.
  std::vector<std::string> PrintedPages() { return document_testing::PrintedPageTexts(printed_, last_pdf_); }
  std::string Marked(int32_t shipment) const {
    return StoredField("Shipment", "ShipmentID", shipment, "BillOfLadingPrinted");
  }

  ShipmentWorld world_;
  WindowRegistry windows_;
  std::string printed_ = folder() + "/printed";
  std::string last_pdf_;
};

// Each line's On Backorder, from the rows and from the printed page, before the shipment is
// posted and after it: the unposted 4 are counted against the order line, the posted 4 are in it
// already, so both read 6; a customer without back orders and an item that cannot be
// back-ordered read 0. A line of 0 prints with weight 0.
TEST_F(BillsOfLadingTest, OnBackorderIsTheSameBeforeAndAfterPostingAndZeroWithoutBackOrders) {
  struct Line {
    int32_t shipment;
    std::string item_no;
    std::string printed;  // the line's words on the page
    double backorder;
  } const lines[] = {
      {1, "I1", "4 6 I1 Item 1 2.5 10", 6},
      {1, "I2", "0 0 I2 Item 2 0 0", 0},
      {2, "I1", "4 0 I1 Item 1 2.5 10", 0},
  };
  for (const char* when : {"before posting", "after posting"}) {
    SCOPED_TRACE(when);
    if (std::string(when) == "after posting") {
      EXPECT_EQ(PostUnposted<ShipmentPoster>(*database_, [](const std::string&) { return false; }).posted, 2);
    }
    std::string caption, label;
    const std::vector<std::string> shown =
        Run([&] { EXPECT_FALSE(PrintBillsOfLading(*context_)); }, {platform::mrNo}, &caption, &label);
    EXPECT_EQ(caption, "Print Bills of Lading");
    EXPECT_EQ(label, "2 bill(s) of lading to be printed");
    EXPECT_EQ(shown.back(), "Did bill(s) of lading print OK?");
    const std::vector<std::string> pages = PrintedPages();
    ASSERT_EQ(pages.size(), 2u) << "one bill per shipment, by order number";
    for (const Line& line : lines) {
      const std::string& page = pages.at(static_cast<size_t>(line.shipment) - 1);
      EXPECT_EQ(LineWith(page, line.item_no), line.printed) << page;
      const BillOfLading bill = BillOfLadingOf(*database_, line.shipment);
      bool seen = false;
      for (const BillOfLadingLine& row : bill.lines) {
        if (row.item_no != line.item_no) continue;
        EXPECT_EQ(row.qty_on_backorder, line.backorder) << line.shipment << " " << line.item_no;
        seen = true;
      }
      EXPECT_TRUE(seen);
    }
    EXPECT_TRUE(Has(pages[0], "Bill of Lading") && Has(pages[0], "10001") && Has(pages[0], "PO1") &&
                Has(pages[0], "Main Depot") && Has(pages[0], "Shipment 1") && Has(pages[0], "14 Mar 26") &&
                Has(pages[0], "Customer 1") && Has(pages[0], "On Backorder"))
        << pages[0];
    EXPECT_EQ(LineWith(pages[0], "Total"), "Total Weight 10") << pages[0];
    EXPECT_TRUE(Has(pages[1], "10002") && Has(pages[1], "Customer 2")) << pages[1];
    EXPECT_EQ(Marked(1), "False") << "No marks nothing";
  }
  const std::string png = (std::filesystem::current_path() / "bill_of_lading").string();
  pdf::CommandOutput("pdftoppm -r 96 -f 1 -l 1 -png -singlefile '" + last_pdf_ + "' '" + png + "'");
  EXPECT_FALSE(QImage(QString::fromStdString(png + ".png")).isNull());
}

// Yes marks every bill printed; one shipment's bill opened through the registered form name is
// then a reprint: it prints, asks nothing and marks nothing. Nothing left unprinted: OK prints
// nothing.
TEST_F(BillsOfLadingTest, YesMarksTheBillsAndAReprintThroughTheFormNameAsksNothing) {
  Run([&] { EXPECT_TRUE(PrintBillsOfLading(*context_)); }, {platform::mrYes});
  EXPECT_EQ(Marked(1), "True");
  EXPECT_EQ(Marked(2), "True");
  std::string caption, label;
  const std::vector<std::string> shown = Run(
      [&] {
        OpenWindow(*context_, kBillsOfLadingForm, {{"ShipmentID", platform::Variant(2)}});
      },
      {}, &caption, &label);
  EXPECT_EQ(caption, "Reprint Bill of Lading 10002");
  EXPECT_EQ(label, "1 bill(s) of lading to be printed");
  EXPECT_TRUE(shown.size() == 2) << "the two dialogs only, no question";
  const std::vector<std::string> pages = PrintedPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(Has(pages[0], "10002") && !Has(pages[0], "10001")) << pages[0];
  EXPECT_EQ(Marked(2), "True");
  Run([&] { EXPECT_FALSE(PrintBillsOfLading(*context_)); }, {});
  EXPECT_TRUE(PrintedPages().empty());
}

// While a shipment window is open the run is refused and marks nothing; without a printer
// nothing opens, by either road.
TEST_F(BillsOfLadingTest, TheRunIsRefusedWhileAShipmentWindowIsOpenOrWithoutAPrinter) {
  auto& entry =
      platform::Application::Instance().CreateForm<platform::Form>("frmShipment", platform::FormKind::kDialog);
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& documents = dynamic_cast<DocumentPrintDialog&>(dialog);
      platform::RunHandler([&documents] { documents.Run(); });
      return documents.GetModalResult();
    });
    script.Answer(platform::mrOk);
    platform::RunHandler([&] { EXPECT_FALSE(PrintBillsOfLading(*context_)); });
    EXPECT_EQ(script.Shown().back().text, "A conflicting program is running...\rPlease close 'Shipment' form");
  }
  entry.Release();
  platform::Application::ProcessMessages();
  context_->printer_defined = false;
  for (const std::function<void()>& open : std::vector<std::function<void()>>{
           [&] { PrintBillsOfLading(*context_, 1); },
           [&] {
             OpenWindow(*context_, kBillsOfLadingForm, {{"ShipmentID", platform::Variant(1)}});
           }}) {
    const std::vector<std::string> refused = kit_testing::ShownBy({platform::mrOk}, open);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(Has(refused[0], "You do not have a default printer defined.")) << refused[0];
  }
  EXPECT_EQ(Marked(1), "False");
  EXPECT_EQ(Marked(2), "False");
}

}  // namespace
}  // namespace kestal::shipment_testing
