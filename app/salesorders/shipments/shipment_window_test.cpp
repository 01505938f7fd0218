// The shipment window offscreen with scripted answers: the order typed and picked, the lines it
// proposes, the claims on the orders through changes and Cancel, a claim another user holds, the
// question about shipping more than remains, the checks of a save in their order, and a posted
// shipment.
#include "app/salesorders/shipments/shipment_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>
#include <vector>

#include "app/kit/lists/picker.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/salesorders/shipments/shipments_test_support.h"

namespace kestal {
namespace {

using kit_testing::SaveRefusal;
using kit_testing::ShownBy;
using platform::ModalScript;
using platform::mrCancel;
using platform::mrOk;
using platform::mrRetry;
using platform::Variant;
using shipments_testing::kOrderA;
using shipments_testing::kOrderB;
using shipments_testing::Raised;

// Each test drives a real window over the scratch company's tables and reads the outcome back from
// storage, not only from the controls. The claims text "A1 B0" stands for a count of one on order
// A and none on order B.
class ShipmentWindowTest : public shipments_testing::ShipmentsTest {
 protected:
  // Types the order number as the box does when it is left.
  static std::string TypeOrder(ShipmentWindow& window, const std::string& number) {
    // Assigning the field is what starts the take, so the order's lines and claims have changed by
    // the time this returns. The result is the refusal text, or an empty string when the order was
    // taken.
    return Raised([&] {
      // A stored shipment opens in browse state and must be put into edit before a field can be
      // set. A new one, or one already being edited, skips this, so a second order can be typed in
      // the same edit.
      if (window.Header().State() == platform::dsBrowse) window.Header().Edit();
      window.Header().FieldByName("OrderNo").SetAsString(number);
    });
  }
  // The events are run so that whatever the click leaves queued is done before a test reads the
  // tables. No test touches the window after this call.
  static void Cancel(ShipmentWindow& window) {
    window.btnCancel->click();
    QApplication::processEvents();
  }
  // The key is drawn when the window starts a new shipment, so it can be used to find the stored
  // lines before the header has been saved.
  static int32_t IdOf(const ShipmentWindow& window) { return window.Header().FieldByName("ShipmentID").AsInteger(); }
};

TEST_F(ShipmentWindowTest, ATypedOrderIsTakenOnlyWhenOneOrderOnOrderHasTheNumber) {
  const std::string undo = "\rEnter a different order no. or press Esc to undo";
  struct Case {
    const char* typed;
    std::string refusal;
  } cases[] = {
      {"99999", "Order not found"},
      {"10004", "Order '10004' status is 'Quote'..." + undo},
      {"10005", "Order '10005' status is 'Completed'..." + undo},
      {"10006", "Order '10006' status is 'Cancelled'..." + undo},
      {"10001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ShipmentWindow& window = NewShipment();
    EXPECT_EQ(window.Caption(), "New Shipment");
    EXPECT_EQ(TypeOrder(window, c.typed), c.refusal);
    // An empty refusal marks the one accepted case. The others expect 0 for both keys, which is
    // how an unset integer field reads, and unchanged claims.
    const bool taken = c.refusal.empty();
    EXPECT_EQ(window.Header().FieldByName("OrderID").AsInteger(), taken ? kOrderA : 0);
    EXPECT_EQ(window.Header().FieldByName("CustomerID").AsInteger(), taken ? kTaxed : 0);
    EXPECT_EQ(Claims(), taken ? "A1 B0" : "A0 B0");
    if (taken) {
      EXPECT_EQ(window.Caption(), "Shipment of Order 10001");
      EXPECT_EQ(window.editPartyNo->Text(), "C100");
      EXPECT_EQ(window.editShipToName->Text(), "Same");
      EXPECT_EQ(window.Header().FieldByName("CarrierID").AsInteger(), 0) << "the order has no carrier";
      EXPECT_EQ(window.cboFrtPaymentMethod->ItemIndex(), 0);
    }
    Cancel(window);
    EXPECT_EQ(Claims(), "A0 B0");
    // Counts lines and headers together, so either kind of row left behind would make the sum
    // differ from 0.
    EXPECT_EQ(RowCount("ShipDet") + RowCount("Shipment"), 0) << "a cancelled new shipment leaves nothing";
  }
}

// A new shipment: its key from ARInvCtl past keys in use, today, unposted, the company's default
// period, the first warehouse by name.
TEST_F(ShipmentWindowTest, ANewShipmentTakesItsDefaults) {
  // The control row offers 7 while shipment 7 already exists, so the window has to step on to 8
  // and leave 9 as the next key.
  AddRow("ARInvCtl", {{"NextShipmentID", Variant(7)}});
  AddShipment(7, kOrderB, {1});
  ShipmentWindow& window = NewShipment();
  const platform::TDataSet& shipment = window.Header();
  EXPECT_EQ(IdOf(window), 8) << "7 is used";
  // The row is looked up by the very value expected in it, so a counter left at 7 or 8 would not
  // be found.
  EXPECT_EQ(StoredField("ARInvCtl", "NextShipmentID", 9, "NextShipmentID"), "9");
  EXPECT_EQ(shipment.FieldByName("ShippedDate").AsDateTime(), platform::Date());
  EXPECT_FALSE(shipment.FieldByName("Posted").AsBoolean());
  EXPECT_FALSE(shipment.FieldByName("BillOfLadingPrinted").AsBoolean());
  EXPECT_EQ(shipment.FieldByName("GLPeriod").AsInteger(), 3);
  EXPECT_EQ(shipment.FieldByName("GLYear").AsInteger(), 2026);
  // A warehouse with key 1 exists too, so getting 2 shows that the choice goes by name and not by
  // the lowest key.
  EXPECT_EQ(shipment.FieldByName("WarehouseID").AsInteger(), 2) << "East before North";
  EXPECT_FALSE(window.editInvoiceNo->isVisible()) << "no invoice yet";
  Cancel(window);
}

// Each line proposes what is still to ship: ordered less posted and other unposted shipments,
// two decimals with ties to even; a later shipment only back orders, and only for a customer who
// takes them.
TEST_F(ShipmentWindowTest, TheLinesProposeWhatIsStillToShip) {
  // The preparation in "before" runs ahead of opening the window, because the quantities are
  // worked out when the order is taken. Its rows stay for the later cases, so the order of the
  // cases matters: shipment 20 would turn the first case's 10 into 6 if it came earlier.
  struct Case {
    const char* what;
    const char* order;
    std::function<void()> before;
    std::vector<std::string> proposed;
  } cases[] = {
      {"first shipment: 10/0, 5/5, a completed line", "10001", [] {}, {"10", "0", "0"}},
      {"ties to even", "10003", [] {}, {"0.12", "0.38"}},
      {"another unposted shipment carries 4",
       "10001",
       [this] {
         // Of the 10 ordered on the first line, 4 are on this unposted shipment, which leaves 10 -
         // 4 = 6.
         AddShipment(20, kOrderA, {4, 0, 0});
       },
       {"6", "0", "0"}},
      {"a posted shipment counts through the order line",
       "10002",
       [this] {
         AddShipment(21, kOrderB, {3}, true);
         // The posted 3 are set on the order line as well, and must be deducted once: 8 - 3 = 5.
         // Counting the posted shipment's own line too would give 2.
         SetOrderLine(kOrderB, 1, "QtyShipped", Variant(3.0));
       },
       {"5"}},
      {"second shipment, customer without back orders",
       "10007",
       [this] {
         AddShipment(22, shipments_testing::kOrderG, {2}, true);
         // Two units have already gone out, and this customer takes no back orders, so the rest of
         // the line is proposed as 0 instead of the remaining quantity.
         SetOrderLine(shipments_testing::kOrderG, 1, "QtyShipped", Variant(2.0));
       },
       {"0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    ShipmentWindow& window = NewShipment();
    ASSERT_EQ(TypeOrder(window, c.order), "");
    EXPECT_EQ(QuantitiesOf(IdOf(window)), c.proposed);
    // Without this the proposed lines would stay as another unposted shipment, and the 10 from the
    // first case would be deducted again in the third.
    Cancel(window);
  }
  // Qty on Order: what stays on back order after this shipment.
  ShipmentWindow& window = NewShipment();
  // The posted 3 from the loop above still count, so order B proposes 8 - 3 = 5 and nothing stays
  // on order. Typing 2 instead leaves 5 - 2 = 3.
  ASSERT_EQ(TypeOrder(window, "10002"), "");
  cairn::TCairnTable& lines = *window.Lines();
  lines.First();
  EXPECT_EQ(lines.FieldByName("QtyShipped").AsFloat(), 5);
  EXPECT_EQ(lines.FieldByName("QtyOnOrder").AsFloat(), 0);
  EXPECT_EQ(lines.FieldByName("ItemNo").AsString(), "A200");
  lines.Edit();
  lines.FieldByName("QtyShipped").SetAsFloat(2);
  lines.Post();
  EXPECT_EQ(lines.FieldByName("QtyOnOrder").AsFloat(), 3);
  Cancel(window);
}

// Covers the three ways a change of order can end: a new shipment cancelled, a stored one
// cancelled and a stored one saved. Both orders' counts are read each time, since a move has to
// lower one and raise the other.
TEST_F(ShipmentWindowTest, ClaimsFollowTheOrderTheLinesNameThroughChangesAndCancel) {
  {
    // A, then B, then Cancel on a new shipment.
    ShipmentWindow& window = NewShipment();
    ASSERT_EQ(TypeOrder(window, "10001"), "");
    EXPECT_EQ(Claims(), "A1 B0");
    ASSERT_EQ(TypeOrder(window, "10002"), "");
    EXPECT_EQ(Claims(), "A0 B1");
    Cancel(window);
    EXPECT_EQ(Claims(), "A0 B0");
    EXPECT_EQ(RowCount("ShipDet"), 0);
  }
  // A saved shipment of A moved to B and cancelled: both as before, the old lines back.
  AddShipment(7, kOrderA, {2, 1, 0});
  // The helper that adds a shipment also brings the order's count up to date. The checks below
  // rely on this starting point.
  ASSERT_EQ(Claims(), "A1 B0");
  {
    ShipmentWindow& window = OpenShipment(7);
    EXPECT_EQ(window.ShownOrderID(), kOrderA);
    ASSERT_EQ(TypeOrder(window, "10002"), "");
    EXPECT_EQ(Claims(), "A0 B1");
    EXPECT_EQ(QuantitiesOf(7), (std::vector<std::string>{"8"}));
    Cancel(window);
    EXPECT_EQ(Claims(), "A1 B0");
    // A fresh take of order A would propose 10, 0, 0. Finding 2, 1, 0 shows that the old lines
    // themselves came back, not a new proposal.
    EXPECT_EQ(QuantitiesOf(7), (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(StoredField("Shipment", "ShipmentID", 7, "OrderNo"), "10001");
  }
  // Saved, the move stays.
  ShipmentWindow& window = OpenShipment(7);
  ASSERT_EQ(TypeOrder(window, "10002"), "");
  EXPECT_TRUE(window.Header().FieldByName("CarrierID").IsNull()) << "order B has no carrier";
  // Taking order B replaced the shipment's carrier with none, so one is chosen here before the
  // save checks the required fields.
  window.Header().FieldByName("CarrierID").SetAsInteger(kAlpine);
  ASSERT_EQ(SaveRefusal(window), "");
  EXPECT_EQ(Claims(), "A0 B1");
}

// Another user editing the order: taking it is refused before anything changes. When only the
// order left is held, the take stands and its count is offered again: Retry once the other user
// let go counts it, Cancel shows that it stays high.
TEST_F(ShipmentWindowTest, AnOrderHeldByAnotherUserIsNotTakenAndAFailedReleaseIsOfferedAgain) {
  AddShipment(7, kOrderA, {2, 1, 0});
  ShipmentWindow& window = OpenShipment(7);
  auto holder = OpenTable("SOrder");
  ASSERT_TRUE(holder->Locate("OrderID", Variant(kOrderB), {}));
  // Editing through a second table object holds the record lock on order B until Cancel, just as
  // another user's open edit would.
  holder->Edit();
  EXPECT_EQ(TypeOrder(window, "10002"),
            "Order '10002' cannot be updated at this time...\rIt is currently being updated by another user. Please "
            "try again later.\rPress Esc to undo");
  holder->Cancel();
  // Both the three lines and the counts are unchanged, because the lock on the new order is asked
  // for before the lines are replaced.
  EXPECT_EQ(QuantitiesOf(7).size(), 3u);
  EXPECT_EQ(Claims(), "A1 B0");

  const std::string not_reset =
      "Order '10001' cannot be reset at this time...\rIt is currently being updated by another user. Please try "
      "again later";
  // Now the order being left is the locked one. Order B can be taken, and only counting order A
  // down fails.
  ASSERT_TRUE(holder->Locate("OrderID", Variant(kOrderA), {}));
  holder->Edit();
  {
    ModalScript script;
    // The first answer declines the Retry/Cancel prompt and the second closes the warning that
    // follows it.
    script.Respond([&](QDialog&) { return mrCancel; });
    script.Answer(mrOk);
    ASSERT_EQ(TypeOrder(window, "10002"), "");
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown().at(0).text, not_reset) << "the Retry/Cancel prompt";
    EXPECT_EQ(script.Shown().at(1).text, not_reset) << "cancelled: said again as a warning";
  }
  // Order A is left one too high, as the shipment's lines now belong to B.
  EXPECT_EQ(Claims(), "A1 B1") << "A keeps its count until it is counted again";
  holder->Cancel();
  // Going back to A gives 1 and not 2, because a claim is counted afresh from the shipments and
  // not raised by one each time.
  ASSERT_EQ(TypeOrder(window, "10001"), "");
  EXPECT_EQ(Claims(), "A1 B0");
  // The holder still stands on order A from the Locate above, so this locks A again.
  holder->Edit();
  {
    ModalScript script;
    script.Respond([&](QDialog&) {
      // The lock is let go while the prompt is open, so the retry it answers with succeeds and no
      // second prompt appears.
      holder->Cancel();
      return mrRetry;
    });
    ASSERT_EQ(TypeOrder(window, "10002"), "");
    EXPECT_EQ(script.Shown().size(), 1u);
  }
  EXPECT_EQ(Claims(), "A0 B1") << "Retry counted A once the other user let go";
  Cancel(window);
  // Cancel goes back to the shipment as stored, on order A, however many orders were taken up in
  // between.
  EXPECT_EQ(Claims(), "A1 B0");
}

TEST_F(ShipmentWindowTest, ThePickerTakesTheChosenOrder) {
  ShipmentWindow& window = NewShipment();
  EXPECT_TRUE(window.btnOrderNo->isEnabled());
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    // The cast to a reference throws if the dialog shown is not a picker. The row is chosen by
    // key, and the order number is then filled in by the window.
    dynamic_cast<Picker&>(dialog).LocateOn("OrderID", Variant(kOrderB));
    return mrOk;
  });
  window.btnOrderNo->click();
  EXPECT_EQ(window.Header().FieldByName("OrderNo").AsString(), "10002");
  EXPECT_EQ(window.Header().FieldByName("OrderID").AsInteger(), kOrderB);
  EXPECT_EQ(Claims(), "A0 B1");
  EXPECT_EQ(QuantitiesOf(IdOf(window)), (std::vector<std::string>{"8"}));
  Cancel(window);
}

// More than remains to ship (after the posted and the other unposted shipments) is asked about;
// Cancel keeps the line as it was.
TEST_F(ShipmentWindowTest, ShippingMoreThanRemainsIsAsked) {
  // This unposted shipment takes 5 of the 8 ordered on B, so 3 are left for the new one.
  AddShipment(20, kOrderB, {5});
  ShipmentWindow& window = NewShipment();
  ASSERT_EQ(TypeOrder(window, "10002"), "");
  ASSERT_EQ(QuantitiesOf(IdOf(window)), (std::vector<std::string>{"3"}));
  cairn::TCairnTable& lines = *window.Lines();
  lines.First();
  // Returns the texts shown while the line is stored. Cancel is the scripted answer should a
  // question come; an empty list means that the quantity was accepted unasked.
  auto type = [&](double quantity) {
    return ShownBy({mrCancel}, [&] {
      lines.Edit();
      lines.FieldByName("QtyShipped").SetAsFloat(quantity);
      lines.Post();
    });
  };
  // Exactly 3 is not more than what is left. The line's own stored 3 must not be deducted either,
  // or nothing would remain (8 - 5 - 3 = 0) and the question would come.
  EXPECT_EQ(type(3), std::vector<std::string>{});
  EXPECT_EQ(type(4), std::vector<std::string>{
                         "Qty Shipped 4.00 is more than the 3.00 left to ship on this order line...\rShip it anyway?"});
  // The declined question leaves the line in edit with 4 typed. This drops the typed value before
  // the stored quantity is read.
  lines.Cancel();
  EXPECT_EQ(QuantitiesOf(IdOf(window)), (std::vector<std::string>{"3"}));
  // Answered with OK, the same 4 is stored although only 3 remain: the question warns but does not
  // forbid.
  EXPECT_EQ(ShownBy({mrOk},
                    [&] {
                      lines.Edit();
                      lines.FieldByName("QtyShipped").SetAsFloat(4);
                      lines.Post();
                    })
                .size(),
            1u);
  EXPECT_EQ(QuantitiesOf(IdOf(window)), (std::vector<std::string>{"4"}));
  Cancel(window);
}

// The checks of a save in their order: the period, the freight payment method, the lines, the
// customer, the warehouse.
TEST_F(ShipmentWindowTest, SavingChecksThePeriodFreightLinesCustomerAndWarehouseInOrder) {
  const std::string range = "GL Period is not within allowed range \ras defined by \"Your Company\"";
  ShipmentWindow& window = NewShipment();
  ASSERT_EQ(TypeOrder(window, "10001"), "");
  // The order has no carrier, so one is set first to keep a missing carrier from being the reason
  // for a refusal below.
  window.Header().FieldByName("CarrierID").SetAsInteger(kAlpine);
  // From here on one fault is made at a time and put right before the next, so each refusal has a
  // single cause.
  window.Header().FieldByName("GLYear").SetAsInteger(2027);
  EXPECT_EQ(SaveRefusal(window), range);
  window.Header().FieldByName("GLYear").SetAsInteger(2026);
  window.Header().FieldByName("FrtPaymentMethod").Clear();
  EXPECT_EQ(SaveRefusal(window), "Field 'Freight Payment Method' must have a value");
  // A refused field also takes the focus, so the user can correct it at once.
  EXPECT_EQ(QApplication::focusWidget(), window.cboFrtPaymentMethod);
  window.Header().FieldByName("FrtPaymentMethod").SetAsInteger(3);
  {
    // The customer is deleted behind the open window. The block closes this table before the save
    // looks the customer up again.
    auto customers = OpenTable("Customer");
    ASSERT_TRUE(customers->Locate("CustomerID", Variant(kTaxed), {}));
    customers->Delete();
  }
  EXPECT_EQ(SaveRefusal(window), "Customer no longer exists");
  window.Header().FieldByName("CustomerID").SetAsInteger(kExempt);
  {
    auto warehouses = OpenTable("Warehse");
    ASSERT_TRUE(warehouses->Locate("WarehouseID", Variant(2), {}));
    warehouses->Delete();
  }
  EXPECT_EQ(SaveRefusal(window), "Warehouse no longer exists");
  window.Header().FieldByName("WarehouseID").SetAsInteger(1);
  EXPECT_EQ(SaveRefusal(window), "");
  // Reads the stored row after the five refusals: just one shipment, with the corrected freight
  // method and warehouse, and still unposted, since saving does not post.
  EXPECT_EQ(Rows("Shipment", {"OrderNo", "FrtPaymentMethod", "WarehouseID", "Posted"}),
            (std::vector<kit_testing::ScratchCompany::Row>{
                {{"OrderNo", "10001"}, {"FrtPaymentMethod", "3"}, {"WarehouseID", "1"}, {"Posted", "False"}}}));
  EXPECT_EQ(Claims(), "A1 B0");
}

TEST_F(ShipmentWindowTest, AShipmentWithoutLinesIsRefused) {
  // An order without lines can be taken without complaint. Only the save refuses it, so the user
  // finds out at that point.
  WriteOrder(9, "10009", kTaxed, {});
  ShipmentWindow& window = NewShipment();
  ASSERT_EQ(TypeOrder(window, "10009"), "");
  window.Header().FieldByName("CarrierID").SetAsInteger(kAlpine);
  EXPECT_EQ(SaveRefusal(window), "Items have not been entered");
  Cancel(window);
}

TEST_F(ShipmentWindowTest, APostedShipmentIsReadOnlyAndShowsItsInvoice) {
  AddShipment(7, kOrderA, {2, 1, 0}, true);
  {
    auto shipments = OpenTable("Shipment");
    ASSERT_TRUE(shipments->Locate("ShipmentID", Variant(7), {}));
    shipments->Edit();
    // The number is written straight into the table, as the window only displays it.
    shipments->FieldByName("InvoiceNo").SetAsString("10044");
    shipments->Post();
  }
  ShipmentWindow& window = OpenShipment(7);
  EXPECT_TRUE(window.lblPosted->isVisible());
  EXPECT_TRUE(window.editInvoiceNo->isVisible());
  EXPECT_EQ(window.editInvoiceNo->Text(), "10044");
  EXPECT_FALSE(window.btnOrderNo->isEnabled());
  EXPECT_EQ(ShownBy({mrOk}, [&] { window.Header().Edit(); }),
            (std::vector<std::string>{"Posted shipments cannot be changed...\r\rTo undo a shipment after posting, you "
                                      "must \"reverse\" it (enter it again with the opposite amount)."}));
  // The refused edit leaves the header in browse state, so no half-open edit is left behind the
  // message.
  EXPECT_EQ(window.Header().State(), platform::dsBrowse);
}

// The window as a bookkeeper sees it, drawn into "shipment_window.png" beside the test program.
TEST_F(ShipmentWindowTest, TheWindowShowsItsColumnsWhole) {
  ShipmentWindow& window = NewShipment();
  // An order is taken first so that the grid has rows, both for the column check and for the
  // picture.
  ASSERT_EQ(TypeOrder(window, "10001"), "");
  kit_testing::ExpectColumnsShownWhole(*window.DBGrid1, "shipment");
  EXPECT_TRUE(window.grab().toImage().save("shipment_window.png"));
  Cancel(window);
}

}  // namespace
}  // namespace kestal
