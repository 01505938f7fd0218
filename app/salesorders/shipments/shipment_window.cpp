/*
 * Builds the entry window that turns a sales order into a shipment, on top of the shared
 * order-taking window. The constructor lays out the header, the line grid and the buttons, then
 * hooks the shipment's own rules onto the base's events. A new record gets a default warehouse,
 * taking an order settles the carrier, a line that ships too much raises a question, and saving
 * runs the shipment's checks. Showing a record refreshes the texts read from the customer and the
 * invoice number.
 */
#include "app/salesorders/shipments/shipment_window.h"

#include <QHBoxLayout>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/documents/order_window_parts.h"
#include "app/kit/entry/detail_lines.h"
#include "app/receivables/invoice_numbers.h"
#include "app/salesorders/order_rules.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "app/salesorders/shipment_lines.h"
#include "app/salesorders/shipments/shipment_records.h"
#include "platform/os/abort.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Tells the base window which tables, fields and messages make up a shipment. Shipment keys are
// counted by `NextShipmentID` in receivables' `ARInvCtl`, which is why a busy control table is
// reported with the invoice control's message.
const DocumentKind& ShipmentKind() {
  static const DocumentKind kind{.form = kShipmentForm,
                                 .caption = "Shipment",
                                 .table = "Shipment",
                                 .fields = &ShipmentFields(),
                                 .key_field = "ShipmentID",
                                 .lines_table = "ShipDet",
                                 .line_fields = &ShipmentLineFields(),
                                 .control_table = "ARInvCtl",
                                 .next_key = "NextShipmentID",
                                 .keys = NumberFamily{.first = 1},
                                 .busy_message = kARInvoiceControlBusy,
                                 .date_field = "ShippedDate",
                                 .new_values = {{"BillOfLadingPrinted", platform::Variant(false)}},
                                 .new_caption = "New Shipment",
                                 .shown_prefix = "Shipment of Order ",
                                 .shown_field = "OrderNo",
                                 .named_by = "OrderNo",
                                 .posted_message = ReverseToUndoMessage("shipments", "a shipment"),
                                 .key_box = "OrderNo",
                                 .key_violation = "Key already exists"};
  return kind;
}

}  // namespace

ShipmentWindow::ShipmentWindow(ApplicationContext& context)
    : OrderTakeWindow(context, ShipmentKind(), ShipmentFromOrder(context.Database())),
      warehouses_(AddLookupSlots(WarehouseLookups())),
      carriers_(AddLookupSlots(CarrierLookups())) {
  // Has to run first: the line grid and the required fields below are given controls that are
  // created there.
  LayOutHeader();
  DBGrid1 = &TakeLinesFrom({.picker_tip = "Choose an order on order",
                            .typing = {.picker_form = kSalesOrderSearchForm,
                                       .status_text = [](int status) { return SalesOrderStatusText(status); }},
                            .columns = {.quantity = "QtyShipped",
                                        .item_no = "ItemNo",
                                        .description = "ItemDescription",
                                        .unit_amount = "UnitPrice",
                                        .quantity_width = 76,
                                        .item_width = 96,
                                        .description_width = 200},
                            .back_to = cboFrtPaymentMethod});
  AddButtons();

  // Each required field is paired with the control it is entered in. Freight is not in this group;
  // CheckShipment tests it with a message of its own.
  AddRequired(editOrderNo, "OrderNo");
  AddRequired(editDate, "ShippedDate");
  AddRequired(cboWarehouse, "WarehouseID");
  AddRequired(cboCarrier, "CarrierID");
  AddRequired(editGLPeriod, "GLPeriod");
  AddRequired(editGLYear, "GLYear");
  OnSaveChecks.Add([this] { CheckShipment(); });
  OnRecordShown.Add([this] { ShowShipment(); });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& shipment) {
    // Shipped from the first warehouse by name.
    auto warehouses = OpenCompanyTable(Context().Database(), "Warehse", WarehouseLookups().name_index);
    // The table is opened on its name index, so the first row is the first name. With no
    // warehouses the field is left as it was.
    warehouses->First();
    if (!warehouses->Eof())
      shipment.FieldByName("WarehouseID").SetValue(warehouses->FieldByName("WarehouseID").Value());
  });
  OnSourceTaken.Add([this] {
    // An order without a carrier leaves the shipment's to be chosen.
    if (IntegerIn(Header().FieldByName("CarrierID")) <= 0) PutTaken({{"CarrierID", platform::Variant()}});
    ShowRecordState();
  });
  // Runs with the line checks, while the line's typed quantity is still in the dataset.
  Detail()->OnLineChecks.Add([this] { AskOverShipped(); });
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // Page Down outside the lines goes to the first line.
    if (key.handled || key.key != Qt::Key_PageDown || Detail()->GridHasFocus()) return;
    key.handled = true;
    DBGrid1->setFocus();
    // First is called only on an open dataset; with the lines closed, only the focus moves.
    if (Lines()->Active()) Lines()->First();
    Detail()->SelectColumn(0);
  });
  UseCalendarKeys(*this, {{editDate, btnDate}});
  OnShow.Add([this] { editOrderNo->setFocus(); });
}

// The lookup rows, the freight box and the invoice row are made before BuildHeader, which places
// them as finished widgets. The boxes passed by address, such as `editPartyNo`, are set by the
// header cells, and ShowShipment fills them later.
void ShipmentWindow::LayOutHeader() {
  QWidget* warehouse_row = warehouses_.AddNamed(this, "WarehouseID", "editWarehouse");
  cboWarehouse = &warehouses_.List("WarehouseID");
  QWidget* carrier_row = carriers_.AddNamed(this, "CarrierID", "editCarrier");
  cboCarrier = &carriers_.List("CarrierID");
  chkBillOfLadingPrinted = Bound(new platform::DBCheckBox("Bill of Lading Printed", this), "BillOfLadingPrinted");
  chkBillOfLadingPrinted->setObjectName("chkBillOfLadingPrinted");
  cboFrtPaymentMethod = new platform::ComboBox(this);
  cboFrtPaymentMethod->setObjectName("cboFrtPaymentMethod");
  // The combo box works on the coded `FrtPaymentMethod` through this helper, so ShowShipment has
  // to call its Show for each record.
  freight_box_ = std::make_unique<CodedBox>(*this, *cboFrtPaymentMethod, "FrtPaymentMethod", FreightTexts());
  // The invoice's number, caption and box, shown once the shipment is posted.
  invoice_row_ = new QWidget(this);
  auto* invoice_layout = new QHBoxLayout(invoice_row_);
  invoice_layout->setContentsMargins(0, 0, 0, 0);
  invoice_layout->addWidget(new platform::Label("Invoice no.:", invoice_row_));
  editInvoiceNo = new platform::Edit(invoice_row_);
  editInvoiceNo->setObjectName("editInvoiceNo");
  editInvoiceNo->setReadOnly(true);
  // Read-only and out of the focus order, since the number is only displayed here.
  editInvoiceNo->setFocusPolicy(Qt::NoFocus);
  editInvoiceNo->setFixedWidth(80);
  invoice_layout->addWidget(editInvoiceNo);
  txtShipToAddress = new platform::Label("", this);
  BuildHeader(
      {{OrderCell("Order no.", "OrderNo", 80), DateCell("Shipped Date"), HeaderCell::Period(), HeaderCell::Posted()},
       {HeaderCell::Shown("Customer no.", 80, &editPartyNo), PartyNameCell(3), HeaderCell::Control("", invoice_row_)},
       {HeaderCell::Gap(), AddressCell(3)},
       {HeaderCell::Shown("Ship to", 220, &editShipToName), HeaderCell::Control("", txtShipToAddress, 3)},
       {HeaderCell::Control("Warehouse", warehouse_row), HeaderCell::Control("Carrier", carrier_row),
        HeaderCell::Control("Freight", cboFrtPaymentMethod)},
       {HeaderCell::Field("Description", "Description", 0, &editDescription, 3),
        HeaderCell::Control("", chkBillOfLadingPrinted)}},
      5);
  // Keeps the carrier list at least 60 pixels wider than the warehouse list's minimum size hint,
  // and never narrower than its own minimum.
  cboCarrier->setMinimumWidth(std::max(cboCarrier->minimumWidth(), cboWarehouse->minimumSizeHint().width() + 60));
  ChainTabOrder({editOrderNo, editDate, editGLPeriod, editGLYear, cboWarehouse, cboCarrier, cboFrtPaymentMethod,
                 editDescription, chkBillOfLadingPrinted});
}

// Compares the typed quantity with what the order line still has to ship and lets the user decide.
// With 10 ordered, 4 already shipped and 3 on another unposted shipment, RemainingToShip is given
// 10, 4 and 3.
void ShipmentWindow::AskOverShipped() {
  cairn::TCairnTable& line = *Lines();
  const double typed = FloatIn(line.FieldByName("QtyShipped"));
  const int32_t order_id = IntegerIn(line.FieldByName("OrderID"));
  auto order_lines = OpenCompanyTable(Context().Database(), "SOrdDet");
  // Without its order line there is nothing to compare with, so the line passes unasked.
  if (!order_lines->Locate("OrderID;Seq", platform::VarArrayOf({order_id, IntegerIn(line.FieldByName("Seq"))}), {}))
    return;
  // This shipment's own key is passed along so that the unposted quantities of other shipments can
  // be told from its own.
  const OrderShipFacts facts =
      ReadOrderShipFacts(Context().Database(), order_id, IntegerIn(Header().FieldByName("ShipmentID")));
  // A line with no entry here is on no other unposted shipment and counts as 0.
  const auto other = facts.other_unposted.find(IntegerIn(line.FieldByName("Seq")));
  const double remaining =
      RemainingToShip(FloatIn(order_lines->FieldByName("QtyOrdered")), FloatIn(order_lines->FieldByName("QtyShipped")),
                      other == facts.other_unposted.end() ? 0.0 : other->second);
  if (!ShipsMoreThanRemains(typed, remaining)) return;
  if (platform::MessageBox(OverShipQuestion(typed, remaining), platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kOkCancel) != platform::mrOk) {
    // Any answer but OK breaks off the line check; EAbort is the exception that stops an action
    // without an error message.
    throw platform::EAbort();
  }
}

// Runs on saving, for what the required fields don't cover: the freight method, at least one line,
// and a customer and warehouse that still exist.
void ShipmentWindow::CheckShipment() {
  cairn::TCairnTable& shipment = Header();
  if (shipment.FieldByName("FrtPaymentMethod").IsNull()) {
    Refuse(cboFrtPaymentMethod, "Field 'Freight Payment Method' must have a value");
  }
  RequireLines("Items have not been entered");
  cairn::TCairnTable& customers = Read().Get("Customer");
  // The shared table may hold rows read earlier, so it is refreshed to notice a customer deleted
  // in the meantime. The refusal points at the order number because the customer comes with the
  // order.
  customers.Refresh();
  if (!customers.Locate("CustomerID", platform::Variant(IntegerIn(shipment.FieldByName("CustomerID"))), {})) {
    Refuse(editOrderNo, "Customer no longer exists");
  }
  warehouses_.CheckStillExists("WarehouseID", true);
}

// Brings the controls that are not bound to a field in line with the current record; it has to set
// or hide each of them, or the previous shipment's texts would stay.
void ShipmentWindow::ShowShipment() {
  cairn::TCairnTable& shipment = Header();
  freight_box_->Show();
  const platform::TField& invoice = shipment.FieldByName("InvoiceNo");
  editInvoiceNo->SetText(invoice.IsNull() ? std::string() : invoice.AsString());
  // The whole row, caption included, is hidden while the shipment has no invoice number.
  invoice_row_->setVisible(!invoice.IsNull());
  cairn::TCairnTable& customer = Read().Get("Customer");
  // False both for a shipment without a customer and for one whose customer is gone; the name and
  // number are then blanked.
  const bool chosen =
      !shipment.FieldByName("CustomerID").IsNull() &&
      customer.Locate("CustomerID", platform::Variant(IntegerIn(shipment.FieldByName("CustomerID"))), {});
  // The two address labels are hidden in that case, so their old captions need no clearing.
  txtAddress->setVisible(chosen);
  txtShipToAddress->setVisible(chosen);
  std::string ship_to_name;
  if (chosen) {
    editPartyNo->SetText(customer.FieldByName("CustomerNo").AsString());
    lblPartyName->SetCaption(customer.FieldByName("CustomerName").AsString());
    txtAddress->SetCaption(OneLineAddress(PartyAddress::Of(customer)));
    txtShipToAddress->SetCaption(OneLineAddress(PartyAddress::Of(customer, "ShipTo")));
    ship_to_name = ShipToName(customer);
  } else {
    editPartyNo->SetText("");
    lblPartyName->SetCaption("");
  }
  editShipToName->SetText(ship_to_name);
  // Once the shipment is posted, the printed mark can no longer be changed by hand.
  chkBillOfLadingPrinted->setEnabled(!Posted());
}

// The name registered is the same one ShipmentKind gives as its form, so both must change
// together.
void RegisterShipmentWindow(WindowRegistry& windows) { windows.AddEntry<ShipmentWindow>(kShipmentForm); }

}  // namespace kestal
