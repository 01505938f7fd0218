/*
 * Sets up the shipments list by describing it to its base class: columns, sort orders, filter
 * controls, customer commands and report are handed over in the constructor, and the base runs
 * them. Added here are the recount of an order's claim after a delete and two commands that open
 * the bill of lading dialog by its registered name, then reload the rows. The list and its report
 * share one field set and one default order. The entry window is likewise reached by form name, so
 * both have to be registered before the list is used.
 */
#include "app/salesorders/shipments/shipments_list.h"

#include <stdexcept>
#include <utility>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "app/salesorders/shipment_lines.h"
#include "app/salesorders/shipments/shipment_posting.h"
#include "app/salesorders/shipments/shipment_records.h"
#include "app/salesorders/shipments/shipment_window.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Serves as the opening order, the Date entry of the sort menu and the report's index, so a change
// here moves all three together.
constexpr char kDateOrder[] = "ShippedDateOrderNoDESC";

}  // namespace

// The base needs the line table and its key field to delete a shipment's lines with it, and the
// name pair to word its question, as in "Delete shipment of order '10001'?".
ShipmentsList::ShipmentsList(ApplicationContext& context)
    : DocumentListWindow(context, kShipmentsForm, "Shipments", "Shipment", &ShipmentFields(), kDateOrder,
                         {.lines = {"ShipDet", "ShipmentID"},
                          .entry_form = kShipmentForm,
                          .name = {"shipment of order", "OrderNo"},
                          .visible_rows = 11,
                          .posting = {.form = kShipmentPosting.form_name, .on_tool_bar = true}}) {
  SetColumns({Column("ShippedDate", 76, "Date"), Column("OrderNo", 64, "Order no."),
              Column("InvoiceNo", 64, "Invoice no."), Column("CustomerNo", 70, "Customer no."),
              Column("CustomerName", 180, "Name"), Column("WarehouseName", 120, "Warehouse"),
              Column("BillOfLadingPrinted", 48, "Printed"), Column("Periodppyyyy", 56, "Period"),
              Column("Posted", 48, "Posted")});
  SetSortOrders({{"&Date", kDateOrder, ""}, {"&Order no.", "OrderNo", ""}, {"&Invoice no.", "InvoiceNo", ""}},
                kDateOrder);
  // The mark tests the invoice number and not the Posted field: a row belongs to this view for as
  // long as its InvoiceNo is null.
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(InvoiceNo = null)"});
  UseFilterDialog("Shipments Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Customer:", "CustomerID", OrderCustomers());
    filter.AddLookupList("Carrier:", "CarrierID", CarrierLookups());
    filter.AddLookupList("Warehouse:", "WarehouseID", WarehouseLookups());
    filter.AddTextBox("Order no.:", "OrderNo", 10);
    // Fixes the order in which the terms are joined, so the same choices give the same filter text
    // each time.
    filter.SetTermOrder({"CustomerID", "CarrierID", "WarehouseID", "OrderNo"});
  });
  AddPartyCommand({.caption = "&Customer",
                   .form = "frmCustomer",
                   .access = {"Customers", "Customers"},
                   .key_field = "CustomerID",
                   .name_field = "CustomerName"});
  AddPartyPhoneAndMail();
  mnuPrintBillOfLading = AddFileCommand(
      "Print &Selected Bill of Lading...", [this] { PrintBillOfLading(); }, "Print Bill of Lading...");
  mnuPrintBillsOfLading =
      AddFileCommand("Print &All Unprinted Bills of Lading...", [this] { PrintAllBillsOfLading(); });
  // Looked up once, while the list is built. A dialog registered later would not enable the
  // commands of a list that is already open.
  const bool bills = WindowRegistered(context, kBillsOfLadingForm);
  mnuPrintBillOfLading->setEnabled(bills);
  mnuPrintBillsOfLading->setEnabled(bills);
  SetReport(ShipmentsReport);
  TakenFromOrders([this](int32_t order) {
    // The shipment is gone: the order's count is mended now, or by the next count of the order.
    const std::string not_reset = ShipmentClaimNotReset(Context().Database(), order);
    // The delete is already done, so a failure here cannot undo it. The same text serves as prompt
    // and warning: Retry, then Cancel while the order stays locked shows it three times, twice as
    // the prompt and once as the warning.
    try {
      RetryWhileAsked([&] { SetShipmentClaim(Context().Database(), order); }, not_reset, AskRetry);
    } catch (const std::exception&) {
      platform::MessageBox(not_reset, platform::MessageIcon::kWarning);
    }
  });
}

void ShipmentsList::PrintBillOfLading() {
  // The command works on the current row, so it does nothing when the table is closed, the list is
  // empty or the row has no key.
  if (!Table().Active() || Table().IsEmpty() || Table().FieldByName("ShipmentID").IsNull()) return;
  if (!WindowRegistered(Context(), kBillsOfLadingForm)) return;
  OpenWindow(Context(), kBillsOfLadingForm,
             {{"ShipmentID", platform::Variant(IntegerIn(Table().FieldByName("ShipmentID")))}});
  // Reloads the rows so that the Printed column shows what is stored once the dialog has run.
  Refresh();
}

void ShipmentsList::PrintAllBillsOfLading() {
  if (!WindowRegistered(Context(), kBillsOfLadingForm)) return;
  // Passing no ShipmentID is what asks for every unprinted bill. It does not depend on the current
  // row, so an empty list is no obstacle.
  OpenWindow(Context(), kBillsOfLadingForm);
  Refresh();
}

// Has its own widths and leaves out the Printed column. The fields are a pointer to the shared
// set, not a copy, so they match the list's.
ReportDesign ShipmentsReport() {
  return ReportDesign{.title = "Shipments",
                      .table = "Shipment",
                      .fields = &ShipmentFields(),
                      .index = kDateOrder,
                      .columns = {{.field = "ShippedDate", .width = 60, .title = "Date"},
                                  {.field = "OrderNo", .width = 68, .title = "Order no."},
                                  {.field = "InvoiceNo", .width = 68, .title = "Invoice no."},
                                  {.field = "CustomerNo", .width = 68, .title = "Customer"},
                                  {.field = "CustomerName", .width = 170, .title = "Name"},
                                  {.field = "WarehouseName", .width = 110, .title = "Warehouse"},
                                  {.field = "Posted", .width = 44, .title = "Posted"},
                                  {.field = "Periodppyyyy", .width = 56, .title = "Period"}}};
}

// The bill of lading dialog is not registered here, and the list's print commands stay disabled
// until it is registered elsewhere.
void RegisterShipmentWindows(WindowRegistry& windows) {
  RegisterShipmentWindow(windows);
  windows.AddList<ShipmentsList>(kShipmentsForm);
}

}  // namespace kestal
