/*
 * Describes the fields of purchase orders and of their lines for the windows that show them:
 * labels, formats, look-ups and calculated columns. Both lists are built at first use and then
 * shared by reference. The extension of a line comes from its own quantity and cost, while the
 * quantity on back order also needs the order the lines are linked to and the stored receipts. The
 * arithmetic of both is left to the purchase order rules; the code here gathers their input and
 * shows the result.
 */
#include "app/payables/orders/purchase_order_fields.h"

#include <optional>
#include <string>
#include <utility>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/shared_tables.h"
#include "app/payables/purchase_order_rules.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"

namespace kestal {

namespace {

// Keeps an empty field apart from a stored 0, because the rules give no amount for a missing
// quantity but an amount of 0 for a zero one.
std::optional<double> FloatIn(const platform::TField& field) {
  return field.IsNull() ? std::nullopt : std::optional(field.AsFloat());
}

std::optional<platform::Currency> LineAmountOf(const platform::TDataSet& line) {
  const platform::TField& cost = line.FieldByName("UnitCost");
  return PurchaseLineAmount(FloatIn(line.FieldByName("QtyOrdered")),
                            cost.IsNull() ? std::nullopt : std::optional(MoneyOf(cost)));
}

// The quantity on back order of the line `line` stands on, read through its order.
void BackorderOf(platform::TDataSet& line, platform::TField& shown, ReadTables& read) {
  // Lines that are not linked to an order have no status or receipts to judge by, so the field is
  // left without a value.
  const platform::TDataSource* master = line.DataSource();
  if (master == nullptr || master->DataSet() == nullptr) return;
  const platform::TDataSet& order = *master->DataSet();
  PurchaseBackorderFacts facts{.number_of_receipts = IntegerIn(order.FieldByName("NumberOfReceipts")),
                               .order_status = IntegerIn(order.FieldByName("OrderStatus")),
                               .completed = line.FieldByName("Completed").AsBoolean(),
                               .qty_ordered = FloatIn(line.FieldByName("QtyOrdered")).value_or(0),
                               .qty_received = FloatIn(line.FieldByName("QtyReceived")).value_or(0)};
  // A posted receipt only lets the quantity show, so it is counted as if one were posted, and the
  // receipts are read only for a line that would show one.
  facts.receipt_posted = true;
  const std::optional<double> left = PurchaseBackorder(facts, BackorderPrecision::kProposed);
  if (!left) return;
  // Both fields must match on one row, so a receipt that is still unposted does not let the
  // quantity show.
  const bool receipt_posted =
      read.Get("IReceipt")
          .Locate("OrderID;Posted", platform::VarArrayOf({IntegerIn(order.FieldByName("OrderID")), true}), {});
  if (receipt_posted) shown.SetAsFloat(*left);
}

}  // namespace

// The list lives as long as the program, so callers may keep its address, as the order window
// does.
const FieldList& PurchaseOrderFields() {
  static const FieldList fields{
      "POrder", Joined({{Labelled("PurchaseOrderNo", "Order no."), Labelled("OrderedBy", "Ordered by"),
                         TypedDate("OrderDate", "Date"), TypedDate("RequestedReceiptDate", "Req. Receipt"),
                         Labelled("VendorID", "Vendor"), Labelled("WarehouseID", "Warehouse"),
                         CodeTextField(Labelled("OrderStatus", "Status"), OrderStatusText), YesNo("Printed", "Printed"),
                         MoneyField("OrderAmount", "Amount")},
                        FreightFields(),
                        VendorContactFields()})};
  return fields;
}

const FieldList& PurchaseOrderLineFields() {
  static const FieldList fields = [] {
    // Made apart from the other fields because its calculation reads a further table:
    // `calculate_reading` receives the read tables, which the plain callback of ExtAmount does
    // not. The type is given explicitly since no stored column supplies it.
    FieldFormat backorder = Typed(Calculated("QtyOnBackorder", "Qty on B/O", 0, {}), platform::ftFloat);
    backorder.calculate_reading = BackorderOf;
    return FieldList{"POrdDet",
                     {Labelled("QtyOrdered", "Quantity"), Labelled("VItemID", "Vendor's Item no."),
                      UnitCostField("UnitCost", "Unit Cost"), Labelled("ItemOvDesc", "Override Description"),
                      Labelled("QtyReceived", "Qty Received"), CompletedLineField(),
                      LookUp("VItemNo", "Vendor's Item no.", 20, "VendItem", "VItemID"),
                      LookUp("VItemDescription", "Description", 40, "VendItem", "VItemID"),
                      AsMoney(Calculated("ExtAmount", "Amount", 0,
                                         [](platform::TDataSet& line, platform::TField& shown) {
                                           // Without a quantity or a cost nothing is set, so the
                                           // amount shows as missing and not as 0.00.
                                           if (const auto extended = LineAmountOf(line)) shown.SetAsCurrency(*extended);
                                         })),
                      backorder}};
  }();
  return fields;
}

}  // namespace kestal
