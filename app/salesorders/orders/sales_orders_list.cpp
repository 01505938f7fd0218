/*
 * Describes the sales orders list to the shared order list window: the constructor hands the base
 * class the tables, views, filter and delete rule as data, then adds columns, sort orders and menu
 * commands. The print commands read the row the list stands on into a ChosenOrder and pass it to
 * the print dialogs; the rows are fetched again only when a picking slip run returns true. The
 * report design is built apart from the window, over the same table and field definitions.
 * RegisterSalesOrdersList has to run before the list or the order picker can be opened by form
 * name.
 */
#include "app/salesorders/orders/sales_orders_list.h"

#include <optional>

#include "app/kit/core/shared_tables.h"
#include "app/kit/lists/drill_down.h"
#include "app/salesorders/documents/order_print_dialogs.h"
#include "app/salesorders/order_rules.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "platform/dataset/db_types.h"
#include "platform/ui/db_grid.h"

namespace kestal {

SalesOrdersList::SalesOrdersList(ApplicationContext& context)
    : OrderListWindow(
          context, kSalesOrdersForm, "Sales Orders", "SOrder", &SalesOrderFields(), "OrderDateOrderNoDESC",
          {.lines = {"SOrdDet", "OrderID"},
           .entry_form = kSalesOrderForm,
           .name = {"order", "OrderNo"},
           .visible_rows = 11,
           .copy = true},
          {.filter_caption = "Sales Orders Filter",
           .find_caption = "Find Sales Order",
           .parties = OrderCustomers(),
           .others = CarrierLookups(),
           .party = {.caption = "&Customer",
                     .form = "frmCustomer",
                     .access = {"Customers", "Customers"},
                     .key_field = "CustomerID",
                     .name_field = "CustomerName"},
           .unplaced = {"&Quotes", "Ctrl+Q", "Quotes", {}},  // its term is the kit's
           .taken = {.count_field = "NumberOfShipments", .any = HasShipments, .refusal = OrderDeleteRefusal}}) {
  // OrderStatus is stored as a number but shown as words such as "Quote", so its alignment is set
  // to the left explicitly, as for text.
  SetColumns({Column("OrderDate", 64, "Date"), Column("OrderNo", 64, "Order no."), Column("PurchaseOrderNo", 70, "PO"),
              Column("RequestedShipDate", 64, "Req. Ship"),
              Aligned(Column("OrderStatus", 76, "Status"), platform::taLeftJustify),
              Column("CustomerNo", 70, "Customer no."), Column("CustomerName", 180, "Name"),
              Aligned(Column("OrderAmount", 84, "Amount"), platform::taRightJustify),
              Column("PkSlipPrinted", 60, "Pk Printed", true)});
  // The last argument repeats the order name given to the base class in the constructor; change
  // both together, and keep it among the entries listed here.
  SetSortOrders({{"Order &Date", "OrderDateOrderNoDESC", ""},
                 {"&Requested Ship Date", "RequestedShipDate", ""},
                 {"&Order no.", "OrderNo", ""}},
                "OrderDateOrderNoDESC");
  // By the order's key: another order may carry the same number.
  mnuShipments = AddDrillDown("S&hipment(s)", kShipmentsForm, {{"OrderID", "OrderID"}});
  // Both conditions are needed: an order may have shipments while no shipments window is
  // registered to show them. The context is captured by reference, so it must outlive this window.
  EnableOnPopup(*mnuShipments, [this, &context](const platform::TDataSet& order) {
    return WindowRegistered(context, kShipmentsForm) && HasTakenDocuments(order);
  });
  AddPartyPhoneAndMail();
  mnuPrintQuote = AddRecordsCommand(
      "Print Selected &Quote...", [this] { PrintQuote(); }, {}, true);
  mnuPrintPkSlip = AddRecordsCommand(
      "Print &Selected Picking Slip...", [this] { PrintPickingSlip(); }, {}, true);
  mnuPrintPkSlips = AddRecordsCommand("Print &All Unprinted Picking Slips...", [this] { PrintAllPickingSlips(); });
  SetReport(SalesOrdersReport);
}

namespace {

// The list's current order, when it stands on one.
std::optional<ChosenOrder> CurrentOrder(const platform::TDataSet& list) {
  // The tests run left to right, so no field is read on a closed or empty table, and a row without
  // a key counts as no order.
  if (!list.Active() || list.IsEmpty() || list.FieldByName("OrderID").IsNull()) return std::nullopt;
  return ChosenOrder{.order_id = list.FieldByName("OrderID").AsInteger(),
                     .order_no = list.FieldByName("OrderNo").AsString(),
                     .slip_printed = list.FieldByName("PkSlipPrinted").AsBoolean()};
}

}  // namespace

void SalesOrdersList::PrintPickingSlip() {
  // Without a current order the command does nothing. The guard matters because PrintPickingSlips
  // called without an order prints every unprinted slip, not none.
  if (const std::optional<ChosenOrder> order = CurrentOrder(Table())) {
    if (PrintPickingSlips(Context(), order)) Refresh();
  }
}

void SalesOrdersList::PrintAllPickingSlips() {
  if (PrintPickingSlips(Context())) Refresh();
}

void SalesOrdersList::PrintQuote() {
  // The kestal:: prefix is required: inside this member the bare name PrintQuote finds the member
  // itself. There is no Refresh, since printing a quote marks nothing in the order.
  if (const std::optional<ChosenOrder> order = CurrentOrder(Table())) kestal::PrintQuote(Context(), *order);
}

ReportDesign SalesOrdersReport() {
  using platform::ReportAlignment;
  // The design keeps the address of the field definitions, so SalesOrderFields() must return an
  // object that outlives it. OrderAmount is the one summed column and supplies the figure beside
  // the totals caption.
  return ReportDesign{
      .title = "Sales Orders",
      .table = "SOrder",
      .fields = &SalesOrderFields(),
      .columns =
          {{.field = "OrderDate", .width = 56, .title = "Date"},
           {.field = "OrderNo", .width = 68, .title = "Order no."},
           {.field = "PurchaseOrderNo", .width = 68, .title = "PO"},
           {.field = "RequestedShipDate", .width = 56, .title = "Req. Ship"},
           {.field = "OrderStatus", .width = 60, .title = "Status"},
           {.field = "CustomerNo", .width = 68, .title = "Customer"},
           {.field = "CustomerName", .width = 150, .title = "Name"},
           {.field = "OrderAmount", .width = 84, .title = "Amount", .alignment = ReportAlignment::kRight, .sum = true},
           {.field = "PkSlipPrinted", .width = 60, .title = "Pk Printed", .alignment = ReportAlignment::kCenter}},
      .totals = true,
      .totals_caption = "Report Total:"};
}

void RegisterSalesOrdersList(WindowRegistry& windows) {
  windows.AddList<SalesOrdersList>(kSalesOrdersForm);
  // The order picker ("Order") shipment entry takes an order from, narrowed to one customer.
  RegisterOrderPicker(windows, {.form_name = kSalesOrderSearchForm,
                                .orders = SalesOrderFields(),
                                .number_field = "OrderNo",
                                .parties = OrderCustomers(),
                                .party_name_field = "CustomerName",
                                .party_list_name = "cboCustomer"});
}

}  // namespace kestal
