// The receipt window offscreen with scripted answers: the order typed and picked, the lines made
// from it, the claims on the orders through changes and Cancel, the checks of a save in their
// order, the numbering and a posted receipt.
#include "app/inventory/receipts/receipt_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/receipts/receipts_test_support.h"
#include "app/kit/lists/picker.h"
#include "app/kit/registry/kit_test_support.h"

namespace kestal {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShownBy;

using platform::ModalScript;
using platform::mrOk;
using platform::Variant;
using receipts_testing::kOrderA;
using receipts_testing::kOrderB;
using receipts_testing::Raised;
using receipts_testing::ShownBy;

// What payables' purchase-order picker answers: a picker over the orders, found by form name.
class OrderPickerStandIn : public Picker {
 public:
  explicit OrderPickerStandIn(ApplicationContext& context)
      : Picker(context, kPurchaseOrderPickerForm, "Purchase Orders", "POrder", nullptr, "OrderID", "") {
    SetColumns({Column("PurchaseOrderNo", 80)});
  }
};

class ReceiptWindowTest : public receipts_testing::ReceiptsTest {
 protected:
  // Types the order number as the box does when it is left.
  static std::string TypeOrder(ReceiptWindow& window, const std::string& number) {
    return Raised([&] {
      if (window.Header().State() == platform::dsBrowse) window.Header().Edit();
      window.Header().FieldByName("PurchaseOrderNo").SetAsString(number);
    });
  }
  static void Cancel(ReceiptWindow& window) {
    window.btnCancel->click();
    QApplication::processEvents();
  }
};

TEST_F(ReceiptWindowTest, ATypedOrderIsTakenOnlyWhenOneOrderOnOrderHasTheNumber) {
  const std::string undo = "\rEnter a different order no. or press Esc to undo";
  struct Case {
    const char* typed;
    std::string refusal;
  } cases[] = {
      {"99999", "Order not found"},
      {"10003", "Order '10003' status is 'Work Sheet'..." + undo},
      {"10004", "Order '10004' status is 'Completed'..." + undo},
      {"10005", "Order '10005' status is 'Cancelled'..." + undo},
      {"10006",
       "Order no. '10006' is held by more than one order...\rChoose the order from the list or press Esc "
       "to undo"},
      {"10001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ReceiptWindow& window = NewReceipt();
    EXPECT_EQ(TypeOrder(window, c.typed), c.refusal);
    const bool taken = c.refusal.empty();
    EXPECT_EQ(window.Header().FieldByName("OrderID").AsInteger(), taken ? kOrderA : 0);
    EXPECT_EQ(window.Header().FieldByName("VendorID").AsInteger(), taken ? 1 : 0);
    EXPECT_EQ(window.Header().FieldByName("WarehouseID").AsInteger(), taken ? 1 : 0);
    EXPECT_EQ(Claims(), taken ? "A1 B0" : "A0 B0");
    // The order is stored with its lines: the new receipt's row is written with them.
    EXPECT_EQ(Rows("IReceipt", {"OrderID"}).size(), taken ? 1u : 0u);
    ModalScript script;
    Cancel(window);
    EXPECT_EQ(Claims(), "A0 B0");
    EXPECT_EQ(RowCount("IRecDet") + RowCount("IReceipt"), 0) << "a cancelled new receipt leaves nothing";
  }
}

// One line per order line with what is still outstanding: two decimals, an exact half to the
// even neighbour, 0 for a completed or over-received line; cost and description from the order.
TEST_F(ReceiptWindowTest, TheLinesProposeWhatIsOutstandingOfEachOrderLine) {
  ReceiptWindow& window = NewReceipt();
  ASSERT_EQ(TypeOrder(window, "10001"), "");
  const int32_t id = window.Header().FieldByName("ReceiptID").AsInteger();
  EXPECT_EQ(LinesOf(id),
            (std::vector<std::string>{"1:1:0.12:Line 1", "2:1:0.38:Line 2", "3:1:0:Line 3", "4:1:0:Line 4"}));
  cairn::TCairnTable& lines = *window.Lines();
  lines.First();
  EXPECT_EQ(lines.FieldByName("VItemNo").AsString(), "AF-1");
  EXPECT_EQ(lines.FieldByName("VItemDescription").AsString(), "Anchor bolt 1");
  EXPECT_EQ(lines.FieldByName("UnitCost").AsFloat(), 2.5);
  EXPECT_EQ(window.Caption(), "Receipt 1001") << "named once it has its number and its order";
  EXPECT_EQ(window.editPartyNo->Text(), "V-100");
  EXPECT_EQ(window.lblPartyName->text().toStdString(), "Acme Fasteners");
  EXPECT_EQ(window.editStatus->Text(), "On Order");

  // Qty on Order: what stays to come once this receipt is in.
  ASSERT_EQ(TypeOrder(window, "10002"), "");
  lines.First();
  EXPECT_EQ(lines.FieldByName("QtyOnOrder").AsFloat(), 0);
  lines.Edit();
  lines.FieldByName("QtyReceived").SetAsFloat(4);
  lines.Post();
  EXPECT_EQ(lines.FieldByName("QtyOnOrder").AsFloat(), 6);
  EXPECT_EQ(window.Header().FieldByName("VendorID").AsInteger(), 12);
  EXPECT_EQ(window.Header().FieldByName("WarehouseID").AsInteger(), 2);
  ASSERT_EQ(SaveRefusal(window), "");
  EXPECT_EQ(Rows("IReceipt", {"ReceiptNo", "OrderID", "PurchaseOrderNo", "VendorID", "WarehouseID", "Posted"}),
            (std::vector<kit_testing::ScratchCompany::Row>{{{"ReceiptNo", "1001"},
                                                            {"OrderID", "2"},
                                                            {"PurchaseOrderNo", "10002"},
                                                            {"VendorID", "12"},
                                                            {"WarehouseID", "2"},
                                                            {"Posted", "False"}}}));
  EXPECT_EQ(LinesOf(id), (std::vector<std::string>{"1:2:4:Line 1"}));
  EXPECT_EQ(Claims(), "A0 B1");
}

// The claim follows the lines: choosing another order moves it, Cancel moves it back with the
// lines as they were, and coming back to the first order leaves the counts as they were at show.
TEST_F(ReceiptWindowTest, ClaimsFollowTheOrderTheLinesNameThroughChangesAndCancel) {
  AddReceiptOfA(7);
  const std::vector<std::string> stored = LinesOf(7);
  ASSERT_EQ(Claims(), "A1 B0");
  struct Case {
    std::vector<const char*> typed;
    const char* after_typing;
  } cases[] = {{{"10002"}, "A0 B1"}, {{"10002", "10001"}, "A1 B0"}, {{"10002", "10001", "10002"}, "A0 B1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    ReceiptWindow& window = OpenReceipt(7);
    EXPECT_EQ(window.Caption(), "Receipt 1007");
    EXPECT_EQ(window.ShownOrderID(), kOrderA);
    for (const char* typed : c.typed) ASSERT_EQ(TypeOrder(window, typed), "");
    EXPECT_EQ(Claims(), c.after_typing);
    EXPECT_EQ(Rows("IReceipt", {"OrderID"}).at(0).at("OrderID"), c.typed.size() % 2 == 1 ? "2" : "1");
    Cancel(window);
    EXPECT_EQ(Claims(), "A1 B0");
    EXPECT_EQ(Rows("IReceipt", {"OrderID", "PurchaseOrderNo", "VendorID"}),
              (std::vector<kit_testing::ScratchCompany::Row>{
                  {{"OrderID", "1"}, {"PurchaseOrderNo", "10001"}, {"VendorID", "1"}}}));
    EXPECT_EQ(LinesOf(7), stored) << "the lines as they were stored, quantities and descriptions";
  }
  // Saved, the change stays.
  ReceiptWindow& window = OpenReceipt(7);
  ASSERT_EQ(TypeOrder(window, "10002"), "");
  ASSERT_EQ(SaveRefusal(window), "");
  EXPECT_EQ(Claims(), "A0 B1");
  EXPECT_EQ(LinesOf(7), (std::vector<std::string>{"1:2:10:Line 1"}));
}

// Another user editing the order: taking it up is refused before anything changes; the order
// left is released anyway when it alone is held, and the failure is said.
TEST_F(ReceiptWindowTest, AnOrderHeldByAnotherUserIsNotTakenAndAReleaseFailureIsShown) {
  AddReceiptOfA(7);
  {
    ReceiptWindow& window = OpenReceipt(7);
    auto holder = OpenTable("POrder");
    ASSERT_TRUE(holder->Locate("OrderID", Variant(kOrderB), {}));
    holder->Edit();
    EXPECT_EQ(TypeOrder(window, "10002"),
              "Order '10002' cannot be updated at this time...\rIt is currently being updated by another user. Please "
              "try again later.\rPress Esc to undo");
    holder->Cancel();
    EXPECT_EQ(LinesOf(7).size(), 4u);
    EXPECT_EQ(Claims(), "A1 B0");
    Cancel(window);
  }
  ReceiptWindow& window = OpenReceipt(7);
  auto holder = OpenTable("POrder");
  ASSERT_TRUE(holder->Locate("OrderID", Variant(kOrderA), {}));
  holder->Edit();
  EXPECT_EQ(ShownBy({mrOk}, [&] { ASSERT_EQ(TypeOrder(window, "10002"), ""); }),
            (std::vector<std::string>{"Order '10001' cannot be reset at this time...\rIt is currently being updated "
                                      "by another user. Please try again later"}));
  EXPECT_EQ(Claims(), "A1 B1") << "the order left keeps its count until it is counted again";
  // Cancel must put the lines back on A, whose count cannot be written while it is held.
  EXPECT_EQ(ShownBy({mrOk}, [&] { window.btnCancel->click(); }),
            (std::vector<std::string>{"Original order '10001' cannot be reset at this time...\rIt is currently being "
                                      "updated by another user. Please try again later"}));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(LinesOf(7), (std::vector<std::string>{"1:2:10:Line 1"}));
  holder->Cancel();
  Cancel(window);
  EXPECT_EQ(Claims(), "A1 B0") << "the next count mends what the failure left";
  EXPECT_EQ(LinesOf(7).size(), 4u);
}

TEST_F(ReceiptWindowTest, ThePickerTakesTheChosenOrderAndIsDisabledWhileNoneIsRegistered) {
  {
    ReceiptWindow& window = NewReceipt();
    EXPECT_FALSE(window.btnOrderNo->isEnabled());
    Cancel(window);
  }
  windows_.AddPicker<OrderPickerStandIn>(kPurchaseOrderPickerForm);
  ReceiptWindow& window = NewReceipt();
  EXPECT_TRUE(window.btnOrderNo->isEnabled());
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    dynamic_cast<Picker&>(dialog).LocateOn("OrderID", Variant(kOrderB));
    return mrOk;
  });
  window.btnOrderNo->click();
  EXPECT_EQ(window.Header().FieldByName("PurchaseOrderNo").AsString(), "10002");
  EXPECT_EQ(window.Header().FieldByName("OrderID").AsInteger(), kOrderB);
  EXPECT_EQ(Claims(), "A0 B1");
  EXPECT_EQ(LinesOf(window.Header().FieldByName("ReceiptID").AsInteger()).size(), 1u);
}

// The checks of a save in their order: the period first, then the lines, then the key.
TEST_F(ReceiptWindowTest, SavingChecksThePeriodThenTheLinesThenTheKey) {
  const std::string range = "GL Period is not within allowed range \ras defined by \"Your Company\"";
  {
    ReceiptWindow& window = NewReceipt();
    window.Header().FieldByName("GLYear").SetAsInteger(2027);
    EXPECT_EQ(SaveRefusal(window), range) << "the period before the lines";
    window.Header().FieldByName("GLYear").SetAsInteger(2026);
    EXPECT_EQ(SaveRefusal(window), "Items have not been entered");
    EXPECT_EQ(TypeOrder(window, "10008"), "");
    EXPECT_EQ(SaveRefusal(window), "Items have not been entered") << "an order without lines";
    Cancel(window);
  }
  ReceiptWindow& window = NewReceipt();
  // Another copy stored a receipt under the key meanwhile: the order change that writes the new
  // receipt's row is refused, and nothing of it is stored.
  AddRow("IReceipt", {{"ReceiptID", window.Header().FieldByName("ReceiptID").Value()}, {"ReceiptNo", Variant("9999")}});
  EXPECT_EQ(TypeOrder(window, "10001"), "Key already exists");
  EXPECT_EQ(QApplication::focusWidget(), window.editReceiptNo);
  EXPECT_EQ(window.Header().State(), platform::dsInsert);
  EXPECT_EQ(Claims(), "A0 B0");
}

TEST_F(ReceiptWindowTest, NewReceiptsAreNumberedFromTheControlRowPastKeysInUse) {
  struct Case {
    int next_no;
    int next_id;
    const char* number;
    int key;
  } cases[] = {{0, 0, "1001", 0}, {10'000'001, 4, "1001", 4}, {2500, 5, "2500", 6}};
  // Lines of receipt 5 written by a receipt never saved: the key skips them.
  AddRow("IRecDet", {{"ReceiptID", Variant(5)}, {"Seq", Variant(1)}, {"OrderID", Variant(kOrderA)}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto control = OpenTable("ItemCtl");
    if (control->IsEmpty()) {
      control->Append();
    } else {
      control->Edit();
    }
    control->FieldByName("NextInvReceiptNo").SetAsInteger(c.next_no);
    control->FieldByName("NextInvReceiptID").SetAsInteger(c.next_id);
    control->Post();
    control->Close();
    ReceiptWindow& window = NewReceipt();
    EXPECT_EQ(window.Header().FieldByName("ReceiptNo").AsString(), c.number);
    EXPECT_EQ(window.Header().FieldByName("ReceiptID").AsInteger(), c.key);
    EXPECT_EQ(window.Header().FieldByName("GLPeriod").AsInteger(), 3);
    EXPECT_EQ(window.Header().FieldByName("GLYear").AsInteger(), 2026);
    EXPECT_FALSE(window.Header().FieldByName("Posted").AsBoolean());
    Cancel(window);
  }
}

TEST_F(ReceiptWindowTest, APostedReceiptIsReadOnly) {
  AddReceiptOfA(7, true);
  ReceiptWindow& window = OpenReceipt(7);
  EXPECT_TRUE(window.lblPosted->isVisible());
  EXPECT_FALSE(window.btnOrderNo->isEnabled());
  const std::string refusal =
      "Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it (enter it "
      "again with the opposite amount).";
  EXPECT_EQ(ShownBy({mrOk}, [&] { window.Header().Edit(); }), (std::vector<std::string>{refusal}));
  EXPECT_EQ(ShownBy({mrOk},
                    [&] {
                      window.Lines()->Edit();
                      window.Lines()->FieldByName("QtyReceived").SetAsFloat(9);
                    }),
            (std::vector<std::string>{refusal}));
  EXPECT_EQ(window.Header().State(), platform::dsBrowse);
  EXPECT_EQ(LinesOf(7).front(), "1:1:0.5:Kept 1");
}

// The receipt typed from the keyboard: Page Down from the header reaches the first line, Enter
// goes from the quantity to the unit cost and the description, then to the next line; the last
// line's Enter and Page Down add nothing.
TEST_F(ReceiptWindowTest, TheKeysGoAlongTheLinesAndAddNone) {
  AddReceiptOfA(7);
  ReceiptWindow& window = OpenReceipt(7);
  QApplication::setActiveWindow(&window);
  auto press = [](Qt::Key key) {
    QTest::keyClick(QApplication::focusWidget(), key);
    QApplication::processEvents();
  };
  window.editGLYear->setFocus();
  QApplication::processEvents();
  press(Qt::Key_PageDown);
  platform::DBGrid& grid = *window.DBGrid1;
  EXPECT_TRUE(grid.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &grid);
  EXPECT_EQ(grid.SelectedIndex(), 0);
  QTest::keyClicks(QApplication::focusWidget(), "3");
  QApplication::processEvents();
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), 4) << "from the quantity to the unit cost";
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), 5);
  press(Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), 0);
  EXPECT_EQ(window.Lines()->FieldByName("Seq").AsInteger(), 2) << "the next line";
  EXPECT_EQ(LinesOf(7).front(), "1:1:3:Kept 1");
  window.Lines()->Last();
  grid.SetSelectedIndex(5);
  press(Qt::Key_Return);
  press(Qt::Key_PageDown);
  window.Lines()->Cancel();
  EXPECT_EQ(LinesOf(7).size(), 4u) << "no line added";
  Cancel(window);
  EXPECT_EQ(LinesOf(7).front(), "1:1:0.5:Kept 1") << "Cancel puts the typed quantity back";
}

// The window as a bookkeeper sees it, drawn into "receipt_window.png" beside the test program.
TEST_F(ReceiptWindowTest, TheWindowShowsItsColumnsWhole) {
  AddReceiptOfA(7);
  ReceiptWindow& window = OpenReceipt(7);
  QApplication::processEvents();
  kit_testing::ExpectColumnsShownWhole(*window.DBGrid1, "receipt window");
  EXPECT_TRUE(window.grab().toImage().save("receipt_window.png"));
}

}  // namespace
}  // namespace kestal
