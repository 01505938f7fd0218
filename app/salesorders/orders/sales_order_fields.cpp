#include "app/salesorders/orders/sales_order_fields.h"

#include <optional>
#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/salesorders/carriers/carrier_windows.h"
#include "app/salesorders/order_rules.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"

namespace kestal {

namespace {

FieldFormat Typed(FieldFormat format, platform::TFieldType type) {
  format.type = type;
  format.size = 0;
  return format;
}

FieldFormat Shown(FieldFormat format, std::string display_format) {
  format.display_format = std::move(display_format);
  return format;
}

// The quantity on back order of the line `record` stands on, read through its order.
void BackorderOf(platform::TDataSet& line, platform::TField& shown, ReadTables& read) {
  const platform::TDataSource* master = line.DataSource();
  if (master == nullptr || master->DataSet() == nullptr) return;
  const platform::TDataSet& order = *master->DataSet();
  BackorderFacts facts{
      .number_of_shipments = IntegerIn(order.FieldByName("NumberOfShipments")),
      .order_status = IntegerIn(order.FieldByName("OrderStatus")),
      .completed = line.FieldByName("Completed").AsBoolean(),
      .qty_ordered = line.FieldByName("QtyOrdered").IsNull() ? 0 : line.FieldByName("QtyOrdered").AsFloat(),
      .qty_shipped = line.FieldByName("QtyShipped").IsNull() ? 0 : line.FieldByName("QtyShipped").AsFloat()};
  // What the order alone rules out is known before any other table is read.
  if (!HasShipments(facts.number_of_shipments) || facts.order_status != static_cast<int>(SalesOrderStatus::kOnOrder) ||
      facts.completed) {
    return;
  }
  cairn::TCairnTable& customers = read.Get("Customer");
  facts.customer_allows =
      customers.Locate("CustomerID", platform::Variant(IntegerIn(order.FieldByName("CustomerID"))), {}) &&
      customers.FieldByName("AllowBackorders").AsBoolean();
  cairn::TCairnTable& items = read.Get("Item");
  facts.item_backorderable = items.Locate("ItemID", platform::Variant(IntegerIn(line.FieldByName("ItemID"))), {}) &&
                             items.FieldByName("Backorderable").AsBoolean();
  facts.shipment_posted =
      read.Get("Shipment")
          .Locate("OrderID;Posted", platform::VarArrayOf({IntegerIn(order.FieldByName("OrderID")), true}), {});
  if (const std::optional<double> left = QtyOnBackorder(facts)) shown.SetAsFloat(*left);
}

}  // namespace

const FieldList& SalesOrderFields() {
  static const FieldList fields{
      "SOrder",
      {Labelled("OrderNo", "Order no."), TypedDate("OrderDate", "Order Date"),
       TypedDate("RequestedShipDate", "Requested Ship Date"), Labelled("CustomerID", "Customer"),
       Labelled("PurchaseOrderNo", "PO"), Labelled("CarrierID", "Carrier"),
       Labelled("FrtPaymentMethod", "Freight Payment Method"),
       FieldFormat{
           .name = "OrderStatus",
           .label = "Status",
           .text = [](platform::TField& status,
                      bool) { return status.IsNull() ? std::string() : SalesOrderStatusText(status.AsInteger()); }},
       YesNo("PkSlipPrinted", "Pk Printed"), MoneyField("OrderAmount", "Amount"),
       LookUp("CustomerNo", "Customer no.", 10, "Customer", "CustomerID"),
       LookUp("CustomerName", "Name", 40, "Customer", "CustomerID"),
       LookUp("Phone", "Phone", 20, "Customer", "CustomerID"), LookUp("EMail", "E-Mail", 40, "Customer", "CustomerID"),
       LookUp("CarrierName", "Carrier", 20, "Carrier", "CarrierID")}};
  return fields;
}

const FieldList& SalesOrderLineFields() {
  static const FieldList fields{
      "SOrdDet",
      {Labelled("QtyOrdered", "Quantity"), Labelled("ItemID", "Item no."), UnitCostField("UnitPrice", "Unit Price"),
       Labelled("ItemOvDesc", "Override Description"), Labelled("QtyShipped", "Qty Shipped"),
       [] {
         // A completed line says so; an open one shows nothing.
         FieldFormat completed = YesNo("Completed", "Completed");
         completed.display_values = "Yes;";
         return completed;
       }(),
       Labelled("TaxCodes", "Tax Codes"), LookUp("ItemNo", "Item", 20, "Item", "ItemID"),
       LookUp("ItemDescription", "Description", 40, "Item", "ItemID"),
       Shown(Typed(Calculated("ExtAmount", "Amount", 0,
                              [](platform::TDataSet& line, platform::TField& amount) {
                                if (const std::optional<platform::Currency> extended = ExtAmountOf(line)) {
                                  amount.SetAsCurrency(*extended);
                                }
                              }),
                   platform::ftCurrency),
             kMoneyFormat),
       [] {
         FieldFormat backorder = Typed(Calculated("QtyOnBackorder", "Qty on B/O", 0, {}), platform::ftFloat);
         backorder.calculate_reading = BackorderOf;
         return backorder;
       }()}};
  return fields;
}

const LookupTable& OrderCustomers() {
  static const LookupTable customers{.table = "Customer",
                                     .key_field = "CustomerID",
                                     .number_field = "CustomerNo",
                                     .list_fields = "CustomerName;CustomerNo",
                                     .name_index = "CustomerName1",
                                     .list_form = "frmCustomers",
                                     .what = "Customer",
                                     .drop_down_width = 300,
                                     .number_what = "Customer no.",
                                     .key_not_found = "Customer not found"};
  return customers;
}

const LookupTable& OrderCarriers() {
  static const LookupTable carriers{.table = "Carrier",
                                    .key_field = "CarrierID",
                                    .number_field = "CarrierName",
                                    .list_fields = "CarrierName",
                                    .name_index = "CarrierName1",
                                    .list_form = kCarriersForm,
                                    .what = "Carrier"};
  return carriers;
}

}  // namespace kestal
