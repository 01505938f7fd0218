/*
 * Describes receipts and their lines to the kit as data: field lists for display, and the rule by
 * which an order's lines become receipt lines. The lists and the rule are built on first call and
 * then shared by reference for the rest of the run. Quantities still to come are worked out twice,
 * once as a proposal when the order is taken and once live on each shown line, with the same
 * rounding and floor of 0. The claim count uses the same rule object as the take.
 */
#include "app/inventory/receipts/receipt_records.h"

#include <algorithm>
#include <utility>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/core/shared_tables.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"

namespace kestal {
namespace {

// What is still to come of the order line once this receipt is in.
void QtyOnOrder(platform::TDataSet& line, platform::TField& shown) {
  // A null status counts as not open, and testing it first keeps AsInteger from being asked of a
  // null field.
  const platform::TField& status = line.FieldByName("OrderStatus");
  const bool open = !status.IsNull() && status.AsInteger() == static_cast<int>(OrderStatus::kOnOrder) &&
                    !BooleanIn(line.FieldByName("Completed"));
  if (!open) {
    shown.SetAsFloat(0);
    return;
  }
  double left = FloatIn(line.FieldByName("QtyOrdered")) - FloatIn(line.FieldByName("OrderQtyReceived"));
  // OrderQtyReceived is the order line's own total, QtyReceived this receipt's. Only an unposted
  // receipt's quantity is taken off here; for a posted one the order's total stands alone. With 10
  // ordered, 0 received on the order and 4 on this unposted receipt, 6 stay to come.
  if (!BooleanIn(line.FieldByName("ReceiptPosted"))) left -= FloatIn(line.FieldByName("QtyReceived"));
  // Rounded first, then held at 0: 10 ordered with 12 received leaves -2 and shows 0.
  shown.SetAsFloat(std::max(0.0, ProposedQuantity(left)));
}

}  // namespace

// The list must outlive its callers, since the window's document kind keeps its address.
// OrderStatus is looked up as a number through OrderID, and OrderStatusText turns it into words
// for display.
const FieldList& ReceiptFields() {
  static const FieldList fields{
      "IReceipt", Joined({{Labelled("ReceiptNo", "Receipt no."), TypedDate("ReceiptDate", "Date"),
                           Labelled("PurchaseOrderNo", "Purchase Order no."), Labelled("VendorID", "Vendor"),
                           Labelled("WarehouseID", "Warehouse")},
                          VendorContactFields("Vendor"),
                          {LookUp("AddressLine1", "Address", 35, "Vendor", "VendorID"),
                           LookUp("AddressLine2", "Address Line 2", 35, "Vendor", "VendorID"),
                           LookUp("City", "City", 35, "Vendor", "VendorID"),
                           LookUp("StateProv", "State/Prov", 20, "Vendor", "VendorID"),
                           LookUp("ZipCode", "Zip Code", 10, "Vendor", "VendorID"), WarehouseNameField(),
                           CodeTextField(Showing(LookUp("OrderStatus", "Status", 0, "POrder", "OrderID"), "OrderStatus",
                                                 platform::ftSmallint),
                                         OrderStatusText)},
                          PostedPeriodFields("Year")})};
  return fields;
}

// VItemID is itself looked up from the order line and then serves as the key to VendItem, so a
// line reaches its item's number and description through POrdDet. QtyOnOrder reads OrderStatus,
// Completed, QtyOrdered, OrderQtyReceived and ReceiptPosted by name, so these have to stay in the
// list even if no grid shows them.
const FieldList& ReceiptLineFields() {
  static const FieldList fields = [] {
    FieldFormat on_order =
        Typed(Calculated("QtyOnOrder", "Qty on Order", 0, QtyOnOrder), platform::ftFloat, "#,##0.00");
    FieldFormat received = Labelled("QtyReceived", "Qty Received");
    // Two decimals at least and four at most: 4 shows as 4.00, 0.125 as 0.125.
    received.display_format = "#,##0.00##";
    return FieldList{
        "IRecDet",
        {received, UnitCostField("UnitCost", "Unit Cost"), Labelled("ItemOvDesc", "Override Description"),
         Showing(LookUp("QtyOrdered", "Qty Ordered", 0, "POrdDet", "OrderID;Seq"), "QtyOrdered", platform::ftFloat),
         Showing(LookUp("OrderQtyReceived", "Qty Received on Order", 0, "POrdDet", "OrderID;Seq"), "QtyReceived",
                 platform::ftFloat),
         Showing(LookUp("Completed", "Completed", 0, "POrdDet", "OrderID;Seq"), "Completed", platform::ftBoolean),
         Showing(LookUp("VItemID", "Vendor Item", 0, "POrdDet", "OrderID;Seq"), "VItemID", platform::ftInteger),
         LookUp("VItemNo", "Vendor's Item no.", 20, "VendItem", "VItemID"),
         LookUp("VItemDescription", "Description", 40, "VendItem", "VItemID"),
         Showing(LookUp("OrderStatus", "Status", 0, "POrder", "OrderID"), "OrderStatus", platform::ftSmallint),
         Showing(LookUp("ReceiptPosted", "Posted", 0, "IReceipt", "ReceiptID"), "Posted", platform::ftBoolean),
         on_order}};
  }();
  return fields;
}

const TakeKind& ReceiptFromOrder() {
  static const TakeKind kind{.what = "Order",
                             .source = "POrder",
                             .source_key = "OrderID",
                             .source_number = "PurchaseOrderNo",
                             .source_lines = "POrdDet",
                             .claim_field = "NumberOfReceipts",
                             .target = "IReceipt",
                             .target_what = "Receipt",
                             .target_key = "ReceiptID",
                             .target_lines = "IRecDet",
                             .header_fields = {"VendorID", "WarehouseID", "PurchaseOrderNo"},
                             .line = [](const platform::TDataSet& order_line, platform::TDataSet& line) {
                               // Stays 0 for a completed line, which still gets its receipt line,
                               // whatever quantity is missing on the order.
                               double outstanding = 0;
                               if (!BooleanIn(order_line.FieldByName("Completed"))) {
                                 // QtyReceived here is the order line's total so far, while the
                                 // one set below is the new receipt's: 10 ordered and 4 received
                                 // propose 6, and 12 received propose 0.
                                 outstanding =
                                     std::max(0.0, ProposedQuantity(FloatIn(order_line.FieldByName("QtyOrdered")) -
                                                                    FloatIn(order_line.FieldByName("QtyReceived"))));
                               }
                               line.FieldByName("QtyReceived").SetAsFloat(outstanding);
                               line.FieldByName("UnitCost").SetValue(order_line.FieldByName("UnitCost").Value());
                               line.FieldByName("ItemOvDesc").SetValue(order_line.FieldByName("ItemOvDesc").Value());
                             }};
  return kind;
}

// The count is taken anew from the receipt lines instead of being stepped up or down, so a
// repeated call does no harm and a later one corrects a count that an earlier failure left behind.
bool SetOrderClaim(cairn::TCairnDatabase& database, int32_t order_id) {
  return CountTakeClaim(database, ReceiptFromOrder(), order_id);
}

}  // namespace kestal
