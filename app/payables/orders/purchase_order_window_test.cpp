// The purchase order window offscreen, with scripted answers, in a scratch company.
#include "app/payables/orders/purchase_order_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/inventory/receipt_poster.h"
#include "app/kit/core/company_test_support.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/payables/orders/purchase_orders_test_support.h"
#include "app/payables/purchase_order_rules.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/child_process.h"
#include "testing/message_of.h"

namespace kestal::purchase_orders_testing {
namespace {

using platform::ModalScript;
using testing_support::MessageOf;

// Another copy of the program posts every unposted receipt of the company in args[0].
KESTAL_CHILD(purchase_order_receipts_posted) {
  kit_testing::ProgramCopy copy(args.at(0));
  const PostingOutcome outcome = PostUnposted<ReceiptPoster>(copy.database, kit_testing::RetryAfterPause);
  copy.Close();
  return outcome.posted == 1 && outcome.failures.empty() ? 0 : 3;
}

class PurchaseOrderWindowTest : public PurchaseOrdersTest {
 protected:
  // The vendor items the lines' drop-down lists.
  static std::vector<std::string> Offered(PurchaseOrderWindow& entry) {
    platform::TDataSet& listed = *entry.Lines()->FieldByName("VItemNo").LookupDataSet();
    std::vector<std::string> numbers;
    for (listed.First(); !listed.Eof(); listed.Next()) numbers.push_back(listed.FieldByName("VItemNo").AsString());
    return numbers;
  }
  void Close(PurchaseOrderWindow& entry) {
    entry.Release();
    platform::Application::ProcessMessages();
  }
  // Runs `change` as the window's handlers run it: the refusal's message, or "" when none.
  static std::string Refusal(const std::function<void()>& change) {
    try {
      change();
    } catch (const std::exception& error) {
      return error.what();
    }
    return "";
  }
  // A receipt of order `order` (line `seq`, `quantity`), unposted; the vendor items name stock items.
  void WriteReceipt(int32_t id, int32_t order, int32_t seq, double quantity) {
    for (int32_t item : {kThird, kTen}) {
      if (StoredField("Item", "ItemID", item, "ItemID") == "<none>") {
        AddRow("Item", {{"ItemID", item}, {"ItemNo", "I-" + std::to_string(item)}, {"Suspended", false}});
        auto items = OpenTable("VendItem");
        ASSERT_TRUE(items->Locate("VItemID", Variant(item), {}));
        items->Edit();
        items->FieldByName("ItemID").SetAsInteger(item);
        items->Post();
      }
    }
    AddRow("IReceipt", {{"ReceiptID", id},
                        {"ReceiptNo", "R" + std::to_string(id)},
                        {"OrderID", order},
                        {"VendorID", kAcme},
                        {"WarehouseID", kMain},
                        {"ReceiptDate", Variant::FromDateTime(platform::Date())},
                        {"GLYear", 2026},
                        {"GLPeriod", 1},
                        {"Posted", false}});
    AddRow("IRecDet", {{"ReceiptID", id}, {"Seq", seq}, {"OrderID", order}, {"QtyReceived", quantity}});
  }
};

// A new order's key starts at 1 and its number within 10001..10,000,000; both are spent when the
// order starts; the order is dated today, due tomorrow, on order, not printed, for the first
// warehouse by name.
TEST_F(PurchaseOrderWindowTest, ANewOrderDrawsItsKeyAndNumberAndTakesItsDefaults) {
  struct Case {
    std::optional<int> next_id, next_no;
    int id;
    const char* number;
    int then_id, then_no;
  } const cases[] = {
      {0, 0, 1, "10001", 2, 10002},
      {7, 9999, 7, "10001", 8, 10002},
      {5, 10'000'000, 5, "10000000", 6, 10'000'001},
      {3, 10'000'001, 3, "10001", 4, 10002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    {
      auto control = OpenTable("ItemCtl");
      while (!control->IsEmpty()) control->Delete();
    }
    AddRow("ItemCtl", {{"NextPurchaseOrderID", *c.next_id}, {"NextPurchaseOrderNo", *c.next_no}});
    PurchaseOrderWindow& entry = New();
    cairn::TCairnTable& order = entry.Header();
    EXPECT_EQ(order.FieldByName("OrderID").AsInteger(), c.id);
    EXPECT_EQ(order.FieldByName("PurchaseOrderNo").AsString(), c.number);
    EXPECT_EQ(order.FieldByName("OrderStatus").AsInteger(), 2);
    EXPECT_EQ(entry.cboOrderStatus->Text(), "On Order");
    EXPECT_FALSE(order.FieldByName("Printed").AsBoolean());
    EXPECT_EQ(order.FieldByName("OrderDate").AsDateTime(), platform::Date());
    EXPECT_EQ(order.FieldByName("RequestedReceiptDate").AsDateTime(), platform::Date() + 1);
    EXPECT_EQ(order.FieldByName("WarehouseID").AsInteger(), kMain);
    EXPECT_EQ(entry.Caption(), "New Purchase Order");
    EXPECT_EQ(Stored("ItemCtl", {"NextPurchaseOrderID", "NextPurchaseOrderNo"}),
              (std::vector<std::string>{std::to_string(c.then_id) + "|" + std::to_string(c.then_no)}));
    entry.CancelEdits();
    Close(entry);
  }
  EXPECT_EQ(RowCount("POrder"), 0);
}

// Quantity 3 at 0.3333 is 1.00; the amount is counted from the stored lines after every change,
// and an order whose last line went has none.
TEST_F(PurchaseOrderWindowTest, TheAmountIsCountedFromTheStoredLines) {
  PurchaseOrderWindow& entry = New();
  entry.Header().FieldByName("VendorID").SetAsInteger(kAcme);
  EXPECT_EQ(entry.Caption(), "Purchase Order " + entry.Header().FieldByName("PurchaseOrderNo").AsString());
  AddLine(entry, kThird, 3);
  EXPECT_EQ(entry.Lines()->FieldByName("UnitCost").AsCurrency(), 3333) << "the vendor item's cost";
  EXPECT_EQ(entry.Lines()->FieldByName("ExtAmount").AsCurrency(), 10000);
  EXPECT_EQ(Amount(entry), "1.0000");
  AddLine(entry, kTen, 2);
  EXPECT_EQ(Amount(entry), "21.0000");
  cairn::TCairnTable& lines = *entry.Lines();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered").SetAsFloat(7);  // 2.3331
  lines.Post();
  EXPECT_EQ(Amount(entry), "22.3300");
  lines.Last();
  lines.Edit();
  lines.FieldByName("UnitCost").SetAsCurrency(12345);  // 2 x 1.2345 = 2.469
  lines.Post();
  EXPECT_EQ(Amount(entry), "4.8000");
  lines.First();
  lines.Delete();
  EXPECT_EQ(Amount(entry), "2.4700");
  lines.First();
  lines.Delete();
  EXPECT_EQ(Amount(entry), "<null>");
  AddLine(entry, kThird, 3);
  entry.cboFrtPaymentMethod->SetText("Collect");
  EXPECT_TRUE(entry.Save());
  EXPECT_EQ(Stored("POrder", {"OrderAmount", "FrtPaymentMethod"}), (std::vector<std::string>{"1|3"}));
}

// The lines name items of the order's vendor only: its list offers them, the picker is handed the
// vendor, another vendor's item is refused, and the vendor stays while lines exist. The first
// item of an order without a vendor gives it its vendor.
TEST_F(PurchaseOrderWindowTest, TheLinesNameItemsOfTheOrdersVendorOnly) {
  PurchaseOrderWindow& entry = New();
  cairn::TCairnTable& lines = *entry.Lines();
  auto& picker = RegisteredWindowAs<VendorItemPickerStandIn>(*context_, kVendorItemSearchForm);
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      dynamic_cast<Picker&>(dialog).LocateOn("VItemID", Variant(kBoltItem));
      return platform::mrOk;
    });
    entry.Detail()->PickInColumn(PurchaseOrderWindow::kItemColumn);
  }
  EXPECT_EQ(picker.vendor_, 0);
  EXPECT_EQ(picker.caption_, "Vendor Items");
  EXPECT_EQ(entry.Header().FieldByName("VendorID").AsInteger(), kBolt) << "the picked item's vendor";
  lines.FieldByName("QtyOrdered").SetAsFloat(1);
  lines.Post();
  EXPECT_EQ(Offered(entry), (std::vector<std::string>{"BN-1"}));
  EXPECT_EQ(Refusal([&] { entry.Header().FieldByName("VendorID").SetAsInteger(kAcme); }), kPurchaseVendorFixedByLines);
  lines.Append();
  EXPECT_EQ(Refusal([&] { lines.FieldByName("VItemID").SetAsInteger(kThird); }),
            "Vendor Item 'AF-1' belongs to another vendor");
  lines.Cancel();
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      EXPECT_EQ(dialog.windowTitle().toStdString(), "Vendor Items - Bolt & Nut");
      return platform::mrCancel;
    });
    entry.Detail()->PickInColumn(PurchaseOrderWindow::kItemColumn);
  }
  EXPECT_EQ(picker.vendor_, kBolt);
  // With the line gone the vendor may change, and the list follows it.
  lines.First();
  lines.Delete();
  entry.Header().FieldByName("VendorID").SetAsInteger(kAcme);
  EXPECT_EQ(Offered(entry), (std::vector<std::string>{"AF-1", "AF-2", "AF-9"}));
  lines.Append();
  EXPECT_EQ(Refusal([&] { lines.FieldByName("VItemID").SetAsInteger(kOldItem); }), "Vendor Item has been suspended");
  EXPECT_EQ(Refusal([&] { lines.FieldByName("VItemID").SetAsInteger(99); }),
            "Vendor Item not found...\rPress Esc or enter a different item no");
  lines.Cancel();
  entry.CancelEdits();
}

// What an order's receipts forbid is refused with its message, and what they allow is done.
TEST_F(PurchaseOrderWindowTest, AnOrderWithReceiptsRefusesItsStructuralChanges) {
  WriteOrder(5, "20005", kAcme, {{kThird, 6, 0.3333, 2}, {kTen, 1, 10.00}}, 1);
  PurchaseOrderWindow& entry = Open(5);
  cairn::TCairnTable& lines = *entry.Lines();
  cairn::TCairnTable& order = entry.Header();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
  } const cases[] = {
      {"a line added", [&] { lines.Append(); }, kPurchaseLinesCannotBeAdded},
      {"a line deleted",
       [&] {
         lines.First();
         lines.Delete();
       },
       kPurchaseLinesCannotBeDeleted},
      {"an item changed",
       [&] {
         lines.First();
         lines.Edit();
         lines.FieldByName("VItemID").SetAsInteger(kTen);
       },
       kPurchaseItemCannotBeChanged},
      {"the vendor changed", [&] { order.FieldByName("VendorID").SetAsInteger(kBolt); },
       kPurchaseVendorCannotBeChanged},
      {"the warehouse changed", [&] { order.FieldByName("WarehouseID").SetAsInteger(kNorth); },
       kPurchaseWarehouseCannotBeChanged},
      {"the number changed", [&] { order.FieldByName("PurchaseOrderNo").SetAsString("99"); },
       kPurchaseOrderNoCannotBeChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refusal(c.change), c.message);
    if (platform::IsEditing(lines.State())) lines.Cancel();
  }
  for (const char* status : {"Work Sheet", "Cancelled"}) {
    SCOPED_TRACE(status);
    ModalScript script;
    script.Answer(platform::mrOk);
    entry.cboOrderStatus->SetText(status);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, PurchaseStatusRefusal(status));
    EXPECT_EQ(entry.cboOrderStatus->Text(), "On Order");
  }
  entry.cboOrderStatus->SetText("Completed");
  EXPECT_EQ(order.FieldByName("OrderStatus").AsInteger(), 3);
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered").SetAsFloat(9);  // 2.9997
  lines.FieldByName("ItemOvDesc").SetAsString("Longer anchors");
  lines.Post();
  EXPECT_EQ(Amount(entry), "13.0000");
  EXPECT_TRUE(entry.Save());
  EXPECT_EQ(Stored("POrdDet", {"Seq", "QtyOrdered", "QtyReceived", "ItemOvDesc"}),
            (std::vector<std::string>{"1|9|2|Longer anchors", "2|1|0|<null>"}));
}

// The back order shows once a receipt of the order is posted, on an open order's open lines.
TEST_F(PurchaseOrderWindowTest, TheBackOrderShowsAfterAReceiptIsPosted) {
  WriteOrder(6, "20006", kAcme, {{kThird, 6, 0.3333, 2.125}, {kTen, 2, 10.00, 0, true}}, 1);
  WriteReceipt(1, 6, 1, 2.125);
  auto backorders = [&](PurchaseOrderWindow& entry) {
    std::vector<std::string> shown;
    cairn::TCairnTable& lines = *entry.Lines();
    for (lines.First(); !lines.Eof(); lines.Next()) shown.push_back(lines.FieldByName("QtyOnBackorder").DisplayText());
    return shown;
  };
  {
    PurchaseOrderWindow& entry = Open(6);
    EXPECT_EQ(backorders(entry), (std::vector<std::string>{"", ""})) << "no receipt posted yet";
    Close(entry);
  }
  auto posted = OpenTable("IReceipt");
  posted->First();
  posted->Edit();
  posted->FieldByName("Posted").SetAsBoolean(true);
  posted->Post();
  PurchaseOrderWindow& entry = Open(6);
  EXPECT_EQ(backorders(entry), (std::vector<std::string>{"3.88", ""}));  // 3.875 to the even neighbour
  entry.cboOrderStatus->SetText("Completed");
  EXPECT_EQ(backorders(entry), (std::vector<std::string>{"", ""})) << "the column follows the status";
  entry.CancelEdits();
}

// Cancel puts the lines back as they were, but keeps what another copy's receipt posting added to
// the received quantities meanwhile.
TEST_F(PurchaseOrderWindowTest, CancelKeepsAReceiptPostedMeanwhile) {
  WriteOrder(7, "20007", kAcme, {{kThird, 6, 0.3333, 1}, {kTen, 2, 10.00}});
  WriteReceipt(1, 7, 1, 2.5);
  PurchaseOrderWindow& entry = Open(7);
  cairn::TCairnTable& lines = *entry.Lines();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered").SetAsFloat(9);
  lines.Post();
  ASSERT_EQ(testing_support::RunChild("purchase_order_receipts_posted", {CompanyFolder()}), 0);
  entry.CancelEdits();
  EXPECT_EQ(Stored("POrdDet", {"Seq", "QtyOrdered", "QtyReceived"}), (std::vector<std::string>{"1|6|3.5", "2|2|0"}));
}

// The save checks in order, each with its message; a number another order holds is refused.
TEST_F(PurchaseOrderWindowTest, TheSaveChecksRunInOrder) {
  WriteOrder(8, "20008", kAcme, {{kTen, 1, 10.00}});
  PurchaseOrderWindow& entry = New();
  cairn::TCairnTable& order = entry.Header();
  order.FieldByName("PurchaseOrderNo").SetAsString("20008");  // another order's number, checked last
  struct Step {
    std::string message;
    std::function<void()> mend;
  } const steps[] = {
      {"Field 'Vendor' must have a value", [&] { order.FieldByName("VendorID").SetAsInteger(kAcme); }},
      {"Field 'Freight Payment Method' must have a value", [&] { entry.cboFrtPaymentMethod->SetText("Pick-up"); }},
      {"Vendor Items have not been entered", [&] { AddLine(entry, kTen, 1); }},
      {"Carrier no longer exists", [&] { order.FieldByName("CarrierID").Clear(); }},
      {"Field 'Order no.' must have a value", [&] { order.FieldByName("PurchaseOrderNo").SetAsString("20008"); }},
      {"Order no. already exists", [&] { order.FieldByName("PurchaseOrderNo").SetAsString("20009"); }},
  };
  // A carrier deleted since it was chosen.
  AddRow("Carrier", {{"CarrierID", 9}, {"CarrierName", "Gone"}});
  order.FieldByName("CarrierID").SetAsInteger(9);
  {
    auto carriers = OpenTable("Carrier");
    ASSERT_TRUE(carriers->Locate("CarrierID", Variant(9), {}));
    carriers->Delete();
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    if (step.message == "Field 'Order no.' must have a value") order.FieldByName("PurchaseOrderNo").Clear();
    ModalScript script;
    script.Answer(platform::mrOk);
    EXPECT_FALSE(entry.Save());
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, step.message);
    step.mend();
  }
  EXPECT_TRUE(entry.Save());
  EXPECT_EQ(Stored("POrder", {"PurchaseOrderNo", "FrtPaymentMethod"}),
            (std::vector<std::string>{"20009|4", "20008|1"}));
}

// A line number once given is not given again in the window; an order read again goes on after its
// largest line.
TEST_F(PurchaseOrderWindowTest, LineNumbersAreNotGivenTwice) {
  {
    PurchaseOrderWindow& entry = New();
    entry.Header().FieldByName("VendorID").SetAsInteger(kAcme);
    for (int n = 0; n < 3; ++n) AddLine(entry, kTen, 1);
    for (int n = 0; n < 3; ++n) {
      entry.Lines()->First();
      entry.Lines()->Delete();
    }
    AddLine(entry, kThird, 1);
    EXPECT_EQ(entry.Lines()->FieldByName("Seq").AsInteger(), 4);
    entry.CancelEdits();
  }
  WriteOrder(9, "20009", kAcme, {{kTen, 1, 10.00}, {kTen, 1, 10.00}});
  {
    auto lines = OpenTable("POrdDet");
    lines->Last();
    lines->Edit();
    lines->FieldByName("Seq").SetAsInteger(5);
    lines->Post();
  }
  PurchaseOrderWindow& entry = Open(9);
  AddLine(entry, kThird, 1);
  EXPECT_EQ(entry.Lines()->FieldByName("Seq").AsInteger(), 6);
  entry.CancelEdits();
}

// A copy is a new order with the source's vendor, warehouse, freight and lines (their numbers kept,
// nothing received); a completed order's copy is on order, a work sheet's a work sheet.
TEST_F(PurchaseOrderWindowTest, ACopyIsANewOrderWithTheSourcesLines) {
  WriteOrder(10, "20010", kAcme, {{kTen, 2, 9.50, 2, true}, {kThird, 3, 0.3333, 1}}, 1, 3, true);
  WriteOrder(11, "20011", kAcme, {{kTen, 1, 10.00}}, 0, 1);
  struct Case {
    int32_t source;
    int status;
  } const cases[] = {{10, 2}, {11, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    PurchaseOrderWindow& copy = Make();
    copy.CopyDocument(c.source);
    EXPECT_EQ(copy.Caption(), "New (copied) Purchase Order");
    cairn::TCairnTable& order = copy.Header();
    EXPECT_EQ(order.FieldByName("OrderStatus").AsInteger(), c.status);
    EXPECT_EQ(order.FieldByName("VendorID").AsInteger(), kAcme);
    EXPECT_FALSE(order.FieldByName("Printed").AsBoolean());
    EXPECT_EQ(IntegerIn(order.FieldByName("NumberOfReceipts")), 0);
    const std::string id = order.FieldByName("OrderID").AsString();
    if (c.source == 10) {
      EXPECT_EQ(Amount(copy), "20.0000");
      std::vector<std::string> copied;
      for (const std::string& row :
           Stored("POrdDet", {"OrderID", "Seq", "QtyOrdered", "UnitCost", "QtyReceived", "Completed"})) {
        if (row.rfind(id + "|", 0) == 0) copied.push_back(row);
      }
      EXPECT_EQ(copied, (std::vector<std::string>{id + "|1|2|9.5|<null>|False", id + "|2|3|0.3333|<null>|False"}));
    }
    EXPECT_TRUE(copy.Save());
  }
  EXPECT_EQ(RowCount("POrder"), 4);
}

// The window as a bookkeeper sees it, written into the build folder.
TEST_F(PurchaseOrderWindowTest, TheWindowShowsTheOrderWithItsVendorAndLines) {
  WriteOrder(12, "20012", kAcme, {{kTen, 5, 10.00, 2}, {kThird, 3, 0.3333}}, 1);
  WriteReceipt(1, 12, 1, 2);
  {
    auto posted = OpenTable("IReceipt");
    posted->First();
    posted->Edit();
    posted->FieldByName("Posted").SetAsBoolean(true);
    posted->Post();
  }
  PurchaseOrderWindow& entry = Open(12);
  EXPECT_EQ(entry.Caption(), "Purchase Order 20012");
  EXPECT_EQ(entry.cboOrderStatus->Text(), "On Order");
  EXPECT_EQ(entry.cboFrtPaymentMethod->Text(), "Prepaid");
  EXPECT_EQ(entry.txtAddress->Caption(), "12 Harbour Road, Portsmouth");
  EXPECT_EQ(entry.editPartyNo->Text(), "V-100");
  kit_testing::ExpectCaptionsBesideTheirBoxes(entry, "the purchase order");
  EXPECT_TRUE(entry.grab().toImage().save("purchase_order_window.png"));
  EXPECT_GT(QFileInfo("purchase_order_window.png").size(), 3000);
}

// In the lines Enter passes the computed columns, and on an order with receipts goes on to
// Completed (the keys themselves are the kit's order-line keys).
TEST_F(PurchaseOrderWindowTest, EnterGoesOnToCompletedOnAnOrderWithReceipts) {
  WriteOrder(13, "20013", kAcme, {{kTen, 5, 10.00, 2}}, 1);
  PurchaseOrderWindow& entry = Open(13);
  platform::DBGrid& grid = *entry.DBGrid1;
  grid.setFocus();
  auto press = [&](int key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&grid, &event);
  };
  grid.SetSelectedIndex(PurchaseOrderWindow::kUnitAmountColumn);
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), PurchaseOrderWindow::kOverrideColumn);
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), PurchaseOrderWindow::kCompletedColumn) << "an order with receipts";
  press('y', "y");
  entry.Lines()->Post();
  EXPECT_EQ(entry.Lines()->FieldByName("Completed").DisplayText(), "Yes");
  entry.CancelEdits();
  EXPECT_EQ(Stored("POrdDet", {"Completed"}), (std::vector<std::string>{"False"}));
}

}  // namespace
}  // namespace kestal::purchase_orders_testing
