/*
 * Builds the field lists by which shipments and their lines are shown, and computes the back order
 * quantity of a line. Each list is a local static, built on the first call and returned by
 * reference afterwards. The line list reaches from `ShipDet` into the order line by (`OrderID`,
 * `Seq`), and "QtyOnOrder" is filled through QtyOnOrderOf, which gathers facts from the order, its
 * line, the customer and the item.
 */
#include "app/salesorders/shipments/shipment_records.h"

#include <string>
#include <utility>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/salesorders/orders/sales_order_fields.h"
#include "app/salesorders/shipment_lines.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"

namespace kestal {

namespace {

// A field of the shipment line's order line, read by (`OrderID`, `Seq`).
FieldFormat OrderLineField(std::string name, std::string label, std::string result, platform::TFieldType type) {
  // The field's own name and the `SOrdDet` column are given apart, so the order line's
  // `QtyShipped` can appear as "OrderQtyShipped" beside the shipment line's own `QtyShipped`.
  return Showing(LookUp(std::move(name), std::move(label), 0, "SOrdDet", "OrderID;Seq"), std::move(result), type);
}

// What stays on back order after the line `line` stands on, read through its order and shipment.
void QtyOnOrderOf(platform::TDataSet& line, platform::TField& shown, ReadTables& read) {
  // Zero goes in first, so the early returns below, for an order or order line that is not found,
  // leave 0 on show.
  shown.SetAsFloat(0);
  const platform::TDataSource* master = line.DataSource();
  // Whether the shipment is posted stands on the header, reached as the master of the line
  // dataset; lines read without a master count as unposted.
  const bool posted =
      master != nullptr && master->DataSet() != nullptr && BooleanIn(master->DataSet()->FieldByName("Posted"));
  const int32_t order_id = IntegerIn(line.FieldByName("OrderID"));
  cairn::TCairnTable& orders = read.Get("SOrder");
  if (!orders.Locate("OrderID", platform::Variant(order_id), {})) return;
  cairn::TCairnTable& order_lines = read.Get("SOrdDet");
  if (!order_lines.Locate("OrderID;Seq", platform::VarArrayOf({order_id, IntegerIn(line.FieldByName("Seq"))}), {})) {
    return;
  }
  cairn::TCairnTable& customers = read.Get("Customer");
  cairn::TCairnTable& items = read.Get("Item");
  // The customer comes from the order and the item from the order line. Each Locate stands before
  // its flag in the `&&`, so a missing row counts as "no" and no flag is read from some other row.
  const ShipOnOrderFacts facts{
      .order_status = IntegerIn(orders.FieldByName("OrderStatus")),
      .completed = BooleanIn(order_lines.FieldByName("Completed")),
      .customer_allows =
          customers.Locate("CustomerID", platform::Variant(IntegerIn(orders.FieldByName("CustomerID"))), {}) &&
          BooleanIn(customers.FieldByName("AllowBackorders")),
      .item_backorderable =
          items.Locate("ItemID", platform::Variant(IntegerIn(order_lines.FieldByName("ItemID"))), {}) &&
          BooleanIn(items.FieldByName("Backorderable")),
      .qty_ordered = FloatIn(order_lines.FieldByName("QtyOrdered")),
      .order_qty_shipped = FloatIn(order_lines.FieldByName("QtyShipped")),
      .this_qty = FloatIn(line.FieldByName("QtyShipped")),
      .shipment_posted = posted};
  shown.SetAsFloat(ShipQtyOnOrder(facts));
}

}  // namespace

const FieldList& ShipmentFields() {
  static const FieldList fields{"Shipment",
                                Joined({{Labelled("OrderNo", "Order no."), TypedDate("ShippedDate", "Shipped Date"),
                                         Labelled("InvoiceNo", "Invoice no."), Labelled("CustomerID", "Customer"),
                                         Labelled("WarehouseID", "Warehouse"), Labelled("Description", "Description"),
                                         YesNo("BillOfLadingPrinted", "Printed")},
                                        FreightFields(),
                                        CustomerContactFields(),
                                        {WarehouseNameField(), CarrierNameField()},
                                        PostedPeriodFields()})};
  return fields;
}

const FieldList& ShipmentLineFields() {
  // A lambda builds the list because two fields are adjusted after they are made. The shipped
  // quantity shows two to four decimals: 2.5 as 2.50, 1.2345 in full.
  static const FieldList fields = [] {
    FieldFormat shipped = Labelled("QtyShipped", "Qty Shipped");
    shipped.display_format = "#,##0.00##";
    FieldFormat on_order = Typed(Calculated("QtyOnOrder", "Qty on Order", 0, {}), platform::ftFloat, "#,##0.00");
    // The calculation needs other tables, so it is hooked in as a reading that is given
    // ReadTables.
    on_order.calculate_reading = QtyOnOrderOf;
    return FieldList{
        "ShipDet",
        Joined({{shipped, UnitCostField("UnitPrice", "Unit Price"), Labelled("ItemOvDesc", "Override Description"),
                 OrderLineField("ItemID", "Item", "ItemID", platform::ftInteger),
                 OrderLineField("QtyOrdered", "Qty Ordered", "QtyOrdered", platform::ftFloat),
                 OrderLineField("OrderQtyShipped", "Qty Shipped on Order", "QtyShipped", platform::ftFloat),
                 OrderLineField("Completed", "Completed", "Completed", platform::ftBoolean)},
                ItemLookUpFields("Item"),
                {on_order}})};
  }();
  return fields;
}

}  // namespace kestal
