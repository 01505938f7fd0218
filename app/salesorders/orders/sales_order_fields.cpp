/*
 * Describes the columns of orders and order lines, and fills in the two line values that are
 * calculated. Each list is built on the first call and then shared by reference, so it must not
 * depend on anything that changes later. The extended amount comes from the line alone, while the
 * back order quantity also needs the order the lines are linked to and three further tables. The
 * rules themselves stay in order_rules; the code here gathers their facts and sets a field only
 * when there is a value.
 */
#include "app/salesorders/orders/sales_order_fields.h"

#include <optional>
#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/salesorders/order_rules.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"

namespace kestal {

namespace {

// The quantity on back order of the line `record` stands on, read through its order.
void BackorderOf(platform::TDataSet& line, platform::TField& shown, ReadTables& read) {
  // The order is reached through the line's master link; lines opened without one leave the field
  // unset.
  const platform::TDataSource* master = line.DataSource();
  if (master == nullptr || master->DataSet() == nullptr) return;
  const platform::TDataSet& order = *master->DataSet();
  // The customer, item and shipment facts are not named here and so start as false, the value that
  // blocks a back order, until the look-ups below set them.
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
  // Locate moves the table to the customer's row, so it has to run before AllowBackorders is read.
  // When no row is found, && skips the read, which would otherwise take the flag from some other
  // customer, and the fact stays false.
  facts.customer_allows =
      customers.Locate("CustomerID", platform::Variant(IntegerIn(order.FieldByName("CustomerID"))), {}) &&
      customers.FieldByName("AllowBackorders").AsBoolean();
  cairn::TCairnTable& items = read.Get("Item");
  facts.item_backorderable = items.Locate("ItemID", platform::Variant(IntegerIn(line.FieldByName("ItemID"))), {}) &&
                             items.FieldByName("Backorderable").AsBoolean();
  // Both fields must match in one row: a shipment of this order that is also posted. Only its
  // existence counts, so no field is read from it.
  facts.shipment_posted =
      read.Get("Shipment")
          .Locate("OrderID;Posted", platform::VarArrayOf({IntegerIn(order.FieldByName("OrderID")), true}), {});
  // QtyOnBackorder tests all the conditions again, so the early return above only saves reading
  // tables and decides nothing by itself.
  if (const std::optional<double> left = QtyOnBackorder(facts)) shown.SetAsFloat(*left);
}

}  // namespace

const FieldList& SalesOrderFields() {
  static const FieldList fields{
      "SOrder", Joined({{Labelled("OrderNo", "Order no."), TypedDate("OrderDate", "Order Date"),
                         TypedDate("RequestedShipDate", "Requested Ship Date"), Labelled("CustomerID", "Customer"),
                         Labelled("PurchaseOrderNo", "PO"),
                         CodeTextField(Labelled("OrderStatus", "Status"), SalesOrderStatusText),
                         YesNo("PkSlipPrinted", "Pk Printed"), MoneyField("OrderAmount", "Amount")},
                        FreightFields(),
                        CustomerContactFields(),
                        {CarrierNameField()}})};
  return fields;
}

const FieldList& SalesOrderLineFields() {
  static const FieldList fields = [] {
    // The calculation is left empty here because BackorderOf also needs the tables to read from;
    // it goes into calculate_reading, which takes that third argument. ExtAmount needs only its
    // own row and uses the plain form.
    FieldFormat backorder = Typed(Calculated("QtyOnBackorder", "Qty on B/O", 0, {}), platform::ftFloat);
    backorder.calculate_reading = BackorderOf;
    return FieldList{
        "SOrdDet",
        Joined({{Labelled("QtyOrdered", "Quantity"), Labelled("ItemID", "Item no."),
                 UnitCostField("UnitPrice", "Unit Price"), Labelled("ItemOvDesc", "Override Description"),
                 Labelled("QtyShipped", "Qty Shipped"), CompletedLineField(), Labelled("TaxCodes", "Tax Codes")},
                ItemLookUpFields("Item"),
                {AsMoney(Calculated("ExtAmount", "Amount", 0,
                                    [](platform::TDataSet& line, platform::TField& amount) {
                                      // While quantity or price is null there is no amount, and
                                      // the field is left unset rather than showing 0.
                                      if (const std::optional<platform::Currency> extended = ExtAmountOf(line)) {
                                        amount.SetAsCurrency(*extended);
                                      }
                                    })),
                 backorder}})};
  }();
  return fields;
}

FieldFormat CarrierNameField() { return LookUp("CarrierName", "Carrier", 20, "Carrier", "CarrierID"); }

const LookupTable& OrderCustomers() {
  static const LookupTable customers = [] {
    // This is a copy, so the wider list applies to orders and shipments and leaves the shared
    // customer look-ups as they are.
    LookupTable table = CustomerLookups();
    table.drop_down_width = 300;
    return table;
  }();
  return customers;
}

}  // namespace kestal
