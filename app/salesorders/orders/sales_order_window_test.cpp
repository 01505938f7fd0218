// The sales order window offscreen, with scripted answers, in a scratch company.
#include "app/salesorders/orders/sales_order_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/entry/detail_lines.h"
#include "app/salesorders/order_rules.h"
#include "app/salesorders/orders/sales_orders_test_support.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/message_of.h"

namespace kestal::salesorders_testing {
namespace {

using platform::ModalScript;
using testing_support::MessageOf;

class SalesOrderWindowTest : public SalesOrdersTest {
 protected:
  void Close(SalesOrderWindow& entry) {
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
};

// A new order's key starts at 1 and its number within 10001..10,000,000; both are spent when the
// order starts.
TEST_F(SalesOrderWindowTest, ANewOrderDrawsItsKeyAndNumberFromTheControlRow) {
  struct Case {
    std::optional<int> next_id, next_no;
    int id;
    const char* number;
    int then_id, then_no;
  } const cases[] = {
      {std::nullopt, std::nullopt, 1, "10001", 2, 10002},
      {7, 9999, 7, "10001", 8, 10002},
      {0, 10'000'000, 1, "10000000", 2, 10'000'001},
      {3, 10'000'001, 3, "10001", 4, 10002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    {
      auto control = OpenTable("ARInvCtl");
      while (!control->IsEmpty()) control->Delete();
    }
    if (c.next_id) AddRow("ARInvCtl", {{"NextOrderID", *c.next_id}, {"NextOrderNo", *c.next_no}});
    SalesOrderWindow& entry = New();
    EXPECT_EQ(entry.Header().FieldByName("OrderID").AsInteger(), c.id);
    EXPECT_EQ(entry.Header().FieldByName("OrderNo").AsString(), c.number);
    EXPECT_EQ(entry.Header().FieldByName("OrderStatus").AsInteger(), 2);
    EXPECT_FALSE(entry.Header().FieldByName("PkSlipPrinted").AsBoolean());
    EXPECT_EQ(entry.Caption(), "New Sales Order");
    EXPECT_EQ(Stored("ARInvCtl", {"NextOrderID", "NextOrderNo"}),
              (std::vector<std::string>{std::to_string(c.then_id) + "|" + std::to_string(c.then_no)}));
    entry.CancelEdits();
    Close(entry);
  }
}

// While another copy holds the control table, no order starts and the message says so.
TEST_F(SalesOrderWindowTest, NoOrderStartsWhileTheControlTableStaysHeld) {
  auto held = Table("ARInvCtl");
  held->SetExclusive(true);
  held->Open();
  SalesOrderWindow& entry = Make();
  EXPECT_EQ(MessageOf([&] { entry.Insert(); }), kOrderControlBusy);
  held->Close();
  Close(entry);
  EXPECT_EQ(RowCount("SOrder"), 0);
}

// Quantity 2 → 3 at 10.00 on a G line (GST 5%): bucket 20.00 → 30.00, tax 1.00 → 1.50,
// amount 21.00 → 31.50, and the label follows.
TEST_F(SalesOrderWindowTest, TheAmountAndTaxesFollowEveryLineChange) {
  SalesOrderWindow& entry = New();
  entry.Header().FieldByName("CustomerID").SetAsInteger(kTaxed);
  EXPECT_EQ(entry.Caption(), "Sales Order " + entry.Header().FieldByName("OrderNo").AsString());
  // Once its customer is chosen a new order without lines amounts to 0, and its box shows so.
  EXPECT_EQ(Money(entry, "OrderAmount"), "0.00");
  EXPECT_EQ(entry.editOrderAmount->Text(), "0.00");
  EXPECT_EQ(entry.Header().FieldByName("Tax1Code").AsString(), "G");
  AddLine(entry, kWidget, 2);
  EXPECT_EQ(Money(entry, "TaxableAmount1"), "20.00");
  EXPECT_EQ(Money(entry, "OrderAmount"), "21.00");
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 1.00     ");
  cairn::TCairnTable& lines = *entry.Lines();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered").SetAsFloat(3);
  lines.Post();
  EXPECT_EQ(Money(entry, "TaxableAmtCode1"), "G");
  EXPECT_EQ(Money(entry, "TaxableAmount1"), "30.00");
  EXPECT_EQ(Money(entry, "OrderAmount"), "31.50");
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 1.50     ");
  // A GP line brings the second tax; the label shows both, five blanks apart.
  AddLine(entry, kGadget, 1);
  EXPECT_EQ(Money(entry, "OrderAmount"), "54.10");
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 2.50     PST: 1.60");
  // Deleting every line empties the amount and the buckets.
  lines.First();
  lines.Delete();
  lines.First();
  lines.Delete();
  EXPECT_EQ(Money(entry, "OrderAmount"), "<null>");
  EXPECT_EQ(Money(entry, "TaxableAmtCode1"), "<null>");
  EXPECT_EQ(entry.lblTaxes->Caption(), "");
  entry.CancelEdits();
}

// A customer exempt from both taxes pays the lines alone; changing the customer changes only
// the taxes.
TEST_F(SalesOrderWindowTest, AnExemptCustomerPaysTheLinesAlone) {
  SalesOrderWindow& entry = New();
  entry.Header().FieldByName("CustomerID").SetAsInteger(kExempt);
  EXPECT_TRUE(entry.Header().FieldByName("Tax1ID").IsNull());
  AddLine(entry, kWidget, 6);
  AddLine(entry, kGadget, 2);
  EXPECT_EQ(Money(entry, "OrderAmount"), "100.00");
  EXPECT_EQ(entry.lblTaxes->Caption(), "");
  entry.Header().FieldByName("CustomerID").SetAsInteger(kTaxed);
  EXPECT_EQ(Money(entry, "TaxableAmount1"), "100.00");
  EXPECT_EQ(Money(entry, "OrderAmount"), "108.20");  // 5% of 100 + 8% of 40
  entry.CancelEdits();
}

// A line whose price comes through the customer's currency: 10.00 at a rate of 3 is 3.33.
TEST_F(SalesOrderWindowTest, AForeignCustomersPricesComeThroughItsRate) {
  SalesOrderWindow& entry = New();
  entry.Header().FieldByName("CustomerID").SetAsInteger(kForeign);
  EXPECT_EQ(entry.editCurrency->Text(), "Pesos");
  AddLine(entry, kWidget, 1);
  EXPECT_EQ(entry.Lines()->FieldByName("UnitPrice").AsCurrency(), 33300);
  EXPECT_EQ(entry.Lines()->FieldByName("TaxCodes").AsString(), "G");
  entry.CancelEdits();
}

// A fourth tax code is refused before the line is stored: nothing of it is written and the
// order's amount still agrees with its lines.
TEST_F(SalesOrderWindowTest, AFourthTaxCodeLeavesNothingStored) {
  SalesOrderWindow& entry = New();
  entry.Header().FieldByName("CustomerID").SetAsInteger(kTaxed);
  AddLine(entry, kGadget, 1);  // G and P
  AddLine(entry, kHItem, 1);
  const std::string amount = Money(entry, "OrderAmount");
  const int32_t id = entry.Header().FieldByName("OrderID").AsInteger();
  EXPECT_EQ(MessageOf([&] { AddLine(entry, kXItem, 1); }), TooManyTaxesText("order"));
  entry.Lines()->Cancel();
  EXPECT_EQ(RowCount("SOrdDet"), 2);
  EXPECT_EQ(Money(entry, "OrderAmount"), amount);
  EXPECT_EQ(entry.Header().FieldByName("OrderID").AsInteger(), id);
  // With the H line gone its bucket is free and the X line fits.
  entry.Lines()->Last();
  entry.Lines()->Delete();
  AddLine(entry, kXItem, 1);
  EXPECT_EQ(Money(entry, "TaxableAmtCode3"), "X");
  entry.CancelEdits();
}

// What an order's shipments forbid is refused with its message, and what they allow is done.
TEST_F(SalesOrderWindowTest, AnOrderWithShipmentsRefusesItsStructuralChanges) {
  WriteOrder(5, "20005", kTaxed, {{kWidget, 5, 10.00, "G", 2}, {kGadget, 1, 20.00, "GP", 0}}, 1);
  SalesOrderWindow& entry = Open(5);
  cairn::TCairnTable& lines = *entry.Lines();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string message;
  } const cases[] = {
      {"a line added", [&] { lines.Append(); }, kLinesCannotBeAdded},
      {"a line deleted",
       [&] {
         lines.First();
         lines.Delete();
       },
       kLinesCannotBeDeleted},
      {"an item changed",
       [&] {
         lines.First();
         lines.Edit();
         lines.FieldByName("ItemID").SetAsInteger(kHItem);
       },
       kItemCannotBeChanged},
      {"the customer changed", [&] { entry.Header().FieldByName("CustomerID").SetAsInteger(kExempt); },
       kCustomerCannotBeChanged},
      {"the number changed", [&] { entry.Header().FieldByName("OrderNo").SetAsString("99"); }, kOrderNoCannotBeChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Refusal(c.change), c.message);
    if (platform::IsEditing(lines.State())) lines.Cancel();
  }
  for (const char* status : {"Quote", "Cancelled"}) {
    SCOPED_TRACE(status);
    ModalScript script;
    script.Answer(platform::mrOk);
    entry.cboOrderStatus->SetText(status);
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, StatusRefusal(status));
    EXPECT_EQ(entry.cboOrderStatus->Text(), "On Order");
  }
  entry.cboOrderStatus->SetText("Completed");
  EXPECT_EQ(entry.Header().FieldByName("OrderStatus").AsInteger(), 3);
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered").SetAsFloat(6);
  lines.Post();
  EXPECT_EQ(Money(entry, "OrderAmount"), "85.60");  // 60 + 20 + 5% of 80 + 8% of 20
  entry.CancelEdits();
}

// Cancel puts the lines back as they were, but keeps what another copy's shipment posting wrote
// into the shipped quantities meanwhile.
TEST_F(SalesOrderWindowTest, CancelKeepsAShipmentPostedMeanwhile) {
  WriteOrder(6, "20006", kTaxed, {{kWidget, 5, 10.00, "G", 1}, {kGadget, 2, 20.00, "GP", 0}}, 1);
  SalesOrderWindow& entry = Open(6);
  cairn::TCairnTable& lines = *entry.Lines();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered").SetAsFloat(9);
  lines.Post();
  {
    // Another copy posts a shipment of both lines.
    auto stored = OpenTable("SOrdDet");
    for (stored->First(); !stored->Eof(); stored->Next()) {
      stored->Edit();
      stored->FieldByName("QtyShipped").SetAsFloat(stored->FieldByName("QtyShipped").AsFloat() + 2);
      stored->Post();
    }
  }
  entry.CancelEdits();
  EXPECT_EQ(Stored("SOrdDet", {"Seq", "QtyOrdered", "QtyShipped"}), (std::vector<std::string>{"1|5|3", "2|2|2"}));
}

// The save checks in order, each with the control it focuses.
TEST_F(SalesOrderWindowTest, TheSaveChecksRunInOrder) {
  WriteOrder(7, "20007", kTaxed, {{kWidget, 1, 10.00, "G"}});
  SalesOrderWindow& entry = New();
  cairn::TCairnTable& order = entry.Header();
  order.FieldByName("OrderNo").SetAsString("20007");  // another order's number, checked last
  struct Step {
    std::string message;
    std::function<void()> mend;
  } const steps[] = {
      {"Field 'Customer' must have a value", [&] { order.FieldByName("CustomerID").SetAsInteger(kTaxed); }},
      {"Field 'Freight Payment Method' must have a value", [&] { entry.cboFrtPaymentMethod->SetText("Collect"); }},
      {"Items have not been entered", [&] { AddLine(entry, kWidget, 1); }},
      {"Order no. already exists", [&] { order.FieldByName("OrderNo").SetAsString("20008"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.message);
    ModalScript script;
    script.Answer(platform::mrOk);
    EXPECT_FALSE(entry.Save());
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, step.message);
    step.mend();
  }
  EXPECT_TRUE(entry.Save());
  // By key: the new order drew key 1.
  EXPECT_EQ(Stored("SOrder", {"OrderNo", "FrtPaymentMethod"}), (std::vector<std::string>{"20008|3", "20007|1"}));
}

// A copy is a new order with the source's customer, carrier, freight and lines, priced afresh:
// where an item's price changed since, the person is asked (Yes takes the new price, No keeps the
// old one); a quote's copy is a quote and starts unshipped.
TEST_F(SalesOrderWindowTest, ACopyAsksAboutChangedPricesAndAQuoteStaysAQuote) {
  WriteOrder(8, "20008", kTaxed, {{kWidget, 2, 9.00, "G", 1}, {kGadget, 1, 20.00, "GP", 0}, {kHItem, 3, 0.50, "H", 0}},
             1, 1);
  ModalScript script;
  script.Answer(platform::mrYes).Answer(platform::mrNo);
  SalesOrderWindow& copy = Make();
  copy.CopyDocument(8);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].text,
            "'Widget' default price is not same as original order price.\rUse latest default price?");
  EXPECT_EQ(script.Shown()[1].text,
            "'Hinge' default price is not same as original order price.\rUse latest default price?");
  EXPECT_EQ(copy.Caption(), "New (copied) Sales Order");
  cairn::TCairnTable& order = copy.Header();
  EXPECT_EQ(order.FieldByName("OrderStatus").AsInteger(), 1);
  EXPECT_EQ(order.FieldByName("FrtPaymentMethod").AsInteger(), 1);
  EXPECT_NE(order.FieldByName("OrderID").AsInteger(), 8);
  const std::string id = order.FieldByName("OrderID").AsString();
  EXPECT_EQ(Stored("SOrdDet", {"OrderID", "Seq", "UnitPrice", "QtyShipped"}),
            (std::vector<std::string>{id + "|1|10|<null>", id + "|2|20|<null>", id + "|3|0.5|<null>", "8|1|9|1",
                                      "8|2|20|0", "8|3|0.5|0"}));
  // 20 + 20 + 1.50, with 5% of 40 and 8% of 20.
  EXPECT_EQ(Money(copy, "OrderAmount"), "45.10");
  EXPECT_TRUE(copy.Save());
}

// The window as a bookkeeper sees it, written into the build folder.
TEST_F(SalesOrderWindowTest, TheWindowShowsTheOrderWithItsAddressesAndTaxes) {
  WriteOrder(9, "20009", kTaxed, {{kWidget, 5, 10.00, "G", 2}, {kGadget, 1, 20.00, "GP", 0}}, 1);
  SalesOrderWindow& entry = Open(9);
  EXPECT_EQ(entry.Caption(), "Sales Order 20009");
  EXPECT_EQ(entry.editShipToName->Text(), "Same");
  EXPECT_EQ(entry.cboOrderStatus->Text(), "On Order");
  EXPECT_EQ(entry.lblTaxes->Caption(), "GST: 3.50     PST: 1.60");
  EXPECT_TRUE(entry.grab().toImage().save("sales_order_window.png"));
  EXPECT_GT(QFileInfo("sales_order_window.png").size(), 3000);
}

// In the lines Enter passes the computed columns, and Completed is typed as y, n or the space bar.
TEST_F(SalesOrderWindowTest, TheLinesKeysSkipComputedColumnsAndTypeCompleted) {
  WriteOrder(10, "20010", kTaxed, {{kWidget, 5, 10.00, "G", 2}}, 1);
  SalesOrderWindow& entry = Open(10);
  platform::DBGrid& grid = *entry.DBGrid1;
  grid.setFocus();
  auto press = [&](int key, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&grid, &event);
  };
  grid.SetSelectedIndex(SalesOrderWindow::kUnitAmountColumn);
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), SalesOrderWindow::kOverrideColumn);
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), SalesOrderWindow::kCompletedColumn) << "a shipped order's line";
  struct Step {
    QString key;
    bool completed;
  } const steps[] = {{"y", true}, {"n", false}, {" ", true}, {" ", false}, {"Y", true}};
  for (const Step& step : steps) {
    press(step.key.at(0).unicode(), step.key);
    EXPECT_EQ(entry.Lines()->FieldByName("Completed").AsBoolean(), step.completed) << step.key.toStdString();
  }
  entry.Lines()->Post();
  EXPECT_EQ(entry.Lines()->FieldByName("Completed").DisplayText(), "Yes");
  entry.CancelEdits();
  EXPECT_EQ(Stored("SOrdDet", {"Completed"}), (std::vector<std::string>{"False"}));
}

}  // namespace
}  // namespace kestal::salesorders_testing
