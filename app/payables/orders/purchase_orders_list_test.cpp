// The purchase orders list, its filter, find, delete, drill-downs, print commands and report, and
// the order picker inventory receipts choose through, offscreen with scripted answers in a
// scratch company.
#include "app/payables/orders/purchase_orders_list.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <string>
#include <vector>

#include "app/inventory/receipts/receipt_records.h"
#include "app/inventory/receipts/receipt_window.h"
#include "app/inventory/receipts/receipts_list.h"
#include "app/kit/lists/document_find_dialog.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/payables/orders/purchase_orders_test_support.h"
#include "app/payables/purchase_order_rules.h"
#include "platform/report/report.h"
#include "platform/report/report_output.h"
#include "platform/report/report_test_support.h"
#include "platform/ui/application.h"
#include "testing/message_of.h"

namespace kestal::purchase_orders_testing {
namespace {

using platform::ModalScript;
using platform::mrOk;
using testing_support::MessageOf;

// What the print dialog takes from the list: the order's key, or nothing for the whole batch.
class PrintDialogStandIn : public platform::Form, public TakesArguments {
 public:
  // Each dialog made adds to the count and starts with no order, so nothing is carried over from
  // the dialog before it.
  explicit PrintDialogStandIn(ApplicationContext&)
      : platform::Form(kPurchaseOrdersPrintForm, platform::FormKind::kDialog) {
    ++made;
    ordered = 0;
  }
  // An order's key never has to be asked for when it is absent: without "OrderID" the dialog
  // records 0, which stands for the batch of unprinted orders.
  void TakeArguments(const WindowArguments& arguments) override {
    ordered = arguments.Has("OrderID") ? arguments.Get("OrderID").AsInteger() : 0;
  }
  // Both are static because the registry makes the dialog and the test has no object of its own to
  // ask once the dialog has closed. They last as long as the process, so another test that makes
  // this dialog would shift the counts expected below. -1 means no dialog was ever made.
  static inline int ordered = -1;
  static inline int made = 0;
};

// Four orders cover the cases between them: 10001 has status 3, a receipt and its printed mark, so
// it is in neither view; 10002 and 10004 are on order for different vendors; 10003 is a work
// sheet. Only 10004 is for the North warehouse.
class PurchaseOrdersListTest : public PurchaseOrdersTest {
 protected:
  PurchaseOrdersListTest() {
    WriteOrder(1, "10001", kAcme, {{kTen, 5, 10.00, 5}}, 1, 3, true);
    WriteOrder(2, "10002", kBolt, {{kBoltItem, 1, 2.00}}, 0, 2);
    WriteOrder(3, "10003", kAcme, {{kThird, 3, 0.3333}}, 0, 1);
    WriteOrder(4, "10004", kAcme, {{kTen, 2, 10.00}, {kThird, 3, 0.3333}}, 0, 2);
    // WriteOrder dates every order today and puts it in Main, so the orders are changed here. The
    // dates rise with the key, order 4 being the latest, which gives newest first one definite
    // answer. Amounts are in ten-thousandths: id * 100000 is 10.00 for order 1 and 40.00 for order
    // 4, whatever the lines come to.
    auto orders = OpenTable("POrder");
    for (orders->First(); !orders->Eof(); orders->Next()) {
      orders->Edit();
      const int32_t id = orders->FieldByName("OrderID").AsInteger();
      if (id == 4) orders->FieldByName("WarehouseID").SetAsInteger(kNorth);
      orders->FieldByName("OrderAmount").SetAsCurrency(id * 100000);
      orders->FieldByName("OrderDate").SetAsDateTime(platform::Date() - 10 + id);
      orders->Post();
    }
  }

  // Opens the list through the registry as the menu does; the cast to a reference throws if
  // another kind of window is registered under the name.
  PurchaseOrdersList& Opened() {
    auto& list = dynamic_cast<PurchaseOrdersList&>(*OpenWindow(*context_, kPurchaseOrdersForm));
    ShowActive(list);
    return list;
  }
  // Walks the list's own table, so the numbers come in the order and under the filter the list has
  // at that moment. It moves the current row and leaves the list on its first one, so a test must
  // locate its order after calling this.
  static std::vector<std::string> Numbers(PurchaseOrdersList& list) {
    std::vector<std::string> numbers;
    cairn::TCairnTable& rows = list.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) numbers.push_back(rows.FieldByName("PurchaseOrderNo").AsString());
    rows.First();
    return numbers;
  }
};

// The views and the filter's choices as captions, filter texts and rows; an opening from the menu
// starts with every order again.
TEST_F(PurchaseOrdersListTest, ViewsAndFilterAreRebuiltWholeIntoTheCaptionAndFilter) {
  PurchaseOrdersList& list = Opened();
  EXPECT_EQ(list.Caption(), "Purchase Orders");
  EXPECT_EQ(Numbers(list), (std::vector<std::string>{"10004", "10003", "10002", "10001"}));
  // The work sheets item is the member named mnuUnplaced.
  EXPECT_EQ(list.mnuUnplaced->shortcut().toString().toStdString(), "Ctrl+W");
  EXPECT_EQ(list.mnuOutstanding->shortcut().toString().toStdString(), "Ctrl+O");
  FilterDialog& filter = *list.MakeFilterDialog();
  EXPECT_EQ(filter.Caption(), "Purchase Orders Filter");
  // A key of 0 means no choice was made for it, and an empty mark means no view. The expected
  // texts fix two details: a chosen key stands in brackets even when alone, while a view alone has
  // none; and only a vendor or warehouse adds "Filtered" to the caption, a view adds its own name.
  struct Case {
    int32_t vendor, warehouse;
    const char* mark;
    std::string filter, caption;
    std::vector<std::string> rows;
  } const cases[] = {
      {0, 0, "Outstanding", "OrderStatus = 2", "Purchase Orders (Outstanding)", {"10004", "10002"}},
      {0, 0, "Work Sheets", "OrderStatus = 1", "Purchase Orders (Work Sheets)", {"10003"}},
      {kAcme,
       0,
       "Outstanding",
       "(VendorID = 1) AND (OrderStatus = 2)",
       "Purchase Orders (Outstanding, Filtered)",
       {"10004"}},
      {kAcme, 0, "", "(VendorID = 1)", "Purchase Orders (Filtered)", {"10004", "10003", "10001"}},
      {kAcme, kNorth, "", "(VendorID = 1) AND (WarehouseID = 2)", "Purchase Orders (Filtered)", {"10004"}},
      {0,
       kMain,
       "Work Sheets",
       "(WarehouseID = 1) AND (OrderStatus = 1)",
       "Purchase Orders (Work Sheets, Filtered)",
       {"10003"}},
      {0, 0, "", "", "Purchase Orders", {"10004", "10003", "10002", "10001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + " " + c.filter);
    // Reset comes first so that a vendor or warehouse of the case before cannot remain. The last
    // case chooses nothing after a filtered one, and so shows that filter, caption and rows all go
    // back to the full list.
    filter.Reset();
    if (c.vendor != 0) filter.SetKey("VendorID", c.vendor);
    if (c.warehouse != 0) filter.SetKey("WarehouseID", c.warehouse);
    list.SetViewMark(c.mark);
    filter.Apply();
    // The text is compared only while the filter is switched on; a table that is not filtered
    // counts as "", whatever text it may still hold.
    EXPECT_EQ(list.Table().Filtered() ? list.Table().Filter() : "", c.filter);
    EXPECT_EQ(list.Caption(), c.caption);
    EXPECT_EQ(Numbers(list), c.rows);
  }
  // Work Sheets unticks Outstanding.
  list.SetViewMark("Outstanding");
  list.mnuUnplaced->trigger();
  EXPECT_FALSE(list.mnuOutstanding->isChecked());
  EXPECT_EQ(list.Caption(), "Purchase Orders (Work Sheets)");
  // The list is closed with Work Sheets still on, so the next opening has a view to drop. The
  // checks go on through the same reference, which relies on the registry bringing back the same
  // window.
  list.Close();
  Opened();
  EXPECT_EQ(list.Caption(), "Purchase Orders");
  EXPECT_FALSE(list.Table().Filtered());
}

// Find locates exactly within the rows the list shows, and names what it cannot find.
TEST_F(PurchaseOrdersListTest, FindLocatesByVendorAndNumberAndNamesWhatItCannotFind) {
  PurchaseOrdersList& list = Opened();
  // The cases run in order on one list, and each begins where the last one ended. A failed search
  // must leave the row alone: "V-200" with 10003 expects 10003 only because the first case went
  // there. Moving or removing a case changes what the following ones should expect.
  struct Case {
    const char* mark;
    const char* vendor;
    const char* number;
    const char* message;  // "" when found
    const char* found;    // the order the list stands on afterwards
  } const cases[] = {
      {"", "V-100", "10003", "", "10003"},
      {"", "V-200", "10003", "Order '10003' not found for 'Bolt & Nut'", "10003"},
      {"", "", "10001", "", "10001"},
      {"", "", "99999", "Order '99999' not found", "10001"},
      {"", "V-200", "", "", "10002"},
      {"", "V-300", "", "No orders found for 'Gone Co'", "10002"},
      {"", "V-999", "", "Vendor no. 'V-999' not found", "10002"},
      {"Outstanding", "", "10003", "Order '10003' not found", "10004"},  // a work sheet, not shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + "/" + c.number);
    // An empty mark leaves the view alone, so the current row survives into the next case. In the
    // last case the change of view counts too: the list stood on 10002, which is also outstanding,
    // yet 10004, the first row of the view, is expected.
    if (*c.mark != '\0') list.SetViewMark(c.mark);
    ModalScript script;
    std::string refused;
    // The answer is prepared before ShowFind, which runs the dialog and returns only when it is
    // done. The refusal is caught inside the dialog and compared afterwards; the dialog ends with
    // OK whether or not the order was found.
    script.Respond([&](QDialog& dialog) {
      auto& find = dynamic_cast<DocumentFindDialog&>(dialog);
      EXPECT_EQ(find.Caption(), "Find Purchase Order");
      find.Master().Box().SetText(c.vendor);
      find.Number().SetText(c.number);
      refused = MessageOf([&] { find.FindTyped(); });
      return mrOk;
    });
    list.ShowFind();
    EXPECT_EQ(refused, c.message);
    EXPECT_EQ(list.Table().FieldByName("PurchaseOrderNo").AsString(), c.found);
  }
}

// An order any receipt names stays with its lines; one without goes with its lines.
TEST_F(PurchaseOrdersListTest, DeleteRefusesAnOrderWithReceiptsAndTakesAnotherWithItsLines) {
  PurchaseOrdersList& list = Opened();
  ASSERT_TRUE(list.Table().Locate("OrderID", platform::Variant(1), {}));
  // Two answers are needed, one for the question and one for the refusal that follows it. Order 1
  // was written with NumberOfReceipts 1; this test adds no receipt row.
  EXPECT_EQ(kit_testing::ShownBy({mrOk, mrOk}, [&] { list.Delete(); }),
            (std::vector<std::string>{"Delete order '10001'?", PurchaseOrderDeleteRefusal("10001")}));
  ASSERT_TRUE(list.Table().Locate("OrderID", platform::Variant(4), {}));
  // After Cancel the same question must come again for 10004 without another Locate, which shows
  // that neither the order nor the current row has gone.
  EXPECT_EQ(kit_testing::ShownBy({platform::mrCancel}, [&] { list.Delete(); }),
            std::vector<std::string>{"Delete order '10004'?"});
  EXPECT_EQ(kit_testing::ShownBy({mrOk}, [&] { list.Delete(); }), std::vector<std::string>{"Delete order '10004'?"});
  EXPECT_EQ(Stored("POrder", {"PurchaseOrderNo"}), (std::vector<std::string>{"10001", "10002", "10003"}));
  // Order 4 had two lines, 4|1 and 4|2; both must be gone, while the line of the refused order 1
  // is still there.
  EXPECT_EQ(Stored("POrdDet", {"OrderID", "Seq"}), (std::vector<std::string>{"1|1", "2|1", "3|1"}));
}

// Receipt(s) opens the receipts list on the order's receipts by key, and is offered only for an
// order a receipt names; the print commands hand the dialog the order's key, or nothing for the
// batch, and are refused without a printer.
TEST_F(PurchaseOrdersListTest, ReceiptsAndPrintingOpenTheirWindowsOnTheOrder) {
  // OpenReceipts reaches the receipts list through the registry, so the receipt windows must be
  // registered first.
  RegisterReceiptWindows(windows_);
  AddRow("IReceipt", {{"ReceiptID", 1}, {"ReceiptNo", "R1"}, {"OrderID", 1}, {"PurchaseOrderNo", "10001"}});
  // This receipt carries the number 10001 but belongs to order 9. A list opened by number would
  // show two rows, one opened by key shows one.
  AddRow("IReceipt", {{"ReceiptID", 2}, {"ReceiptNo", "R2"}, {"OrderID", 9}, {"PurchaseOrderNo", "10001"}});
  PurchaseOrdersList& list = Opened();
  // Moves to the order, then runs the popup menu's own handler, as the item is enabled or disabled
  // for the current order when the menu comes up.
  auto offered = [&list](const char* number) {
    EXPECT_TRUE(list.Table().Locate("PurchaseOrderNo", platform::Variant(number), {}));
    bool show = true;
    list.Popup().OnPopup(show);
    return list.mnuReceipts->isEnabled();
  };
  EXPECT_FALSE(offered("10002"));
  ASSERT_TRUE(offered("10001"));
  list.OpenReceipts();
  auto& receipts = dynamic_cast<ReceiptsList&>(*RegisteredList(*context_, kReceiptsForm));
  EXPECT_EQ(receipts.Table().Filter(), "(OrderID = 1)");
  EXPECT_EQ(receipts.Table().RecordCount(), 1) << "not the other order of the same number";
  EXPECT_TRUE(list.mnuPhoneAndMail.phone->isEnabled()) << "Acme has a phone";

  EXPECT_FALSE(list.mnuPrintSelected->isEnabled()) << "nobody registered the print dialog";
  // The dialog is registered while the list is open, so the list is closed and opened again before
  // its print commands are checked.
  windows_.AddDialog<PrintDialogStandIn>(kPurchaseOrdersPrintForm);
  list.Close();
  PurchaseOrdersList& again = Opened();
  EXPECT_TRUE(again.mnuPrintAll->isEnabled());
  ASSERT_TRUE(again.Table().Locate("PurchaseOrderNo", platform::Variant("10002"), {}));
  {
    // Each script lives in its own block, so it has ended before the next one starts.
    ModalScript script;
    script.Answer(mrOk);
    again.PrintSelected();
  }
  EXPECT_EQ(PrintDialogStandIn::ordered, 2);
  {
    ModalScript script;
    script.Answer(mrOk);
    // The list has a current row here as well; the batch must not pass its key on.
    again.PrintAllUnprinted();
  }
  EXPECT_EQ(PrintDialogStandIn::ordered, 0) << "the batch: no order named";
  EXPECT_EQ(PrintDialogStandIn::made, 2);
  // Without a printer only the message appears: the count of dialogs stays at 2, so the refusal
  // comes before a dialog is made.
  context_->printer_defined = false;
  EXPECT_EQ(kit_testing::ShownBy({mrOk}, [&] { again.PrintAllUnprinted(); }),
            std::vector<std::string>{kNoDefaultPrinter});
  EXPECT_EQ(PrintDialogStandIn::made, 2);
}

// The report prints the list as it is shown, titled with its view, with the total of the amounts.
TEST_F(PurchaseOrdersListTest, TheReportIsTheListWithItsViewAndItsTotal) {
  PurchaseOrdersList& list = Opened();
  list.SetViewMark("Outstanding");
  const std::string pdf = folder() + "/purchase_orders.pdf";
  // Takes the place of the preview and writes the prepared report to a file whose text can be
  // read. A failed ASSERT leaves only this function, not the test.
  context_->on_preview = [&](platform::Report& report) {
    ASSERT_TRUE(platform::WriteReportPdf(*report.Prepare(), pdf));
  };
  platform::RunHandler([&] { list.Print(); });
  const std::string text = platform::testing_support::PdfPageText(pdf, 1);
  // The total is that of the two orders shown, 20.00 for 10002 and 40.00 for 10004.
  for (const char* expected : {"Purchase Orders (Outstanding)", "Order no.", "Req. Receipt", "Printed", "10004",
                               "10002", "On Order", "Bolt & Nut", "Report Total:", "60.00", "Printed at", "Page 1"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
  }
  EXPECT_EQ(text.find("10003"), std::string::npos) << text;
  // The view is taken off again so that the columns are measured with all four orders in the grid.
  list.SetViewMark("");
  kit_testing::ExpectColumnsShownWhole(list.Grid(), "purchase orders list");
  ASSERT_TRUE(list.grab().toImage().save("purchase_orders_list.png"));
  EXPECT_GT(QFileInfo("purchase_orders_list.png").size(), 3000);
}

// The picker lists the orders on order only; a typed number moves to the first order it begins,
// a key that continues none is dropped with a beep; the vendor filter narrows the list.
TEST_F(PurchaseOrdersListTest, ThePickerListsOrdersOnOrderFindsByPrefixAndFiltersByVendor) {
  auto& picker = dynamic_cast<OrderPicker&>(windows_.Window(kPurchaseOrderPickerForm, *context_));
  EXPECT_EQ(picker.Caption(), "Order");
  std::vector<std::string> listed;
  ModalScript script;
  // All of this runs while Pick holds the dialog open. The rows are gathered first, before the
  // vendor filter further down narrows them.
  script.Respond([&](QDialog&) {
    cairn::TCairnTable& rows = picker.Table();
    for (rows.First(); !rows.Eof(); rows.Next()) listed.push_back(rows.FieldByName("PurchaseOrderNo").AsString());
    picker.editFindOrderNo->setFocus();
    // The keys go in one at a time, as typed: up to "1000" both orders still match, the 4 leaves
    // only 10004, and "100049" begins no number.
    for (const char* key : {"1", "0", "0", "0", "4", "9"}) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
      QApplication::sendEvent(picker.editFindOrderNo, &press);
    }
    EXPECT_EQ(picker.editFindOrderNo->Text(), "10004") << "the 9 continues no number";
    EXPECT_EQ(picker.GetOrderID(), 4);
    picker.PartyList().setFocus();
    picker.PartyList().DropDown();
    // Rows count from 0. The filter leaves 10002 as the only order, so OK returns key 2 although
    // the typed number had found order 4.
    picker.PartyList().ChooseRow(1);  // "Bolt & Nut", the second by name
    EXPECT_EQ(picker.Table().Filter(), "(OrderStatus = 2) AND (VendorID = 2)");
    EXPECT_TRUE(picker.grab().toImage().save("purchase_order_picker.png"));
    return mrOk;
  });
  platform::Variant key(0);
  EXPECT_TRUE(Pick(*context_, kPurchaseOrderPickerForm, key));
  EXPECT_EQ(listed, (std::vector<std::string>{"10002", "10004"})) << "on order only";
  EXPECT_EQ(key.AsInteger(), 2);
  EXPECT_GT(QFileInfo("purchase_order_picker.png").size(), 1000);
}

// A receipt picks its order through this picker, as inventory's receipt window reaches it.
TEST_F(PurchaseOrdersListTest, AReceiptPicksItsOrderThroughThePicker) {
  RegisterReceiptWindows(windows_);
  auto& receipt = dynamic_cast<ReceiptWindow&>(MakeEntryWindow(*context_, kReceiptForm));
  // The receipt must be a new one being entered before its order button is tried.
  receipt.Insert();
  ShowActive(receipt);
  ASSERT_TRUE(receipt.btnOrderNo->isEnabled());
  ModalScript script;
  // Set before the click, because the click does not return until the picker has closed.
  script.Respond([](QDialog& dialog) {
    auto& picker = dynamic_cast<OrderPicker&>(dialog);
    picker.SetOrderID(4);
    return mrOk;
  });
  receipt.btnOrderNo->click();
  EXPECT_EQ(receipt.Header().FieldByName("OrderID").AsInteger(), 4);
  EXPECT_EQ(receipt.Header().FieldByName("PurchaseOrderNo").AsString(), "10004");
  EXPECT_EQ(receipt.Header().FieldByName("VendorID").AsInteger(), kAcme);
  // The receipt was never saved; its edits are dropped before the fixture frees the windows.
  receipt.CancelEdits();
}

}  // namespace
}  // namespace kestal::purchase_orders_testing
