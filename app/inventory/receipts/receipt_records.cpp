#include "app/inventory/receipts/receipt_records.h"

#include <algorithm>
#include <utility>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/inventory_fields.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"

namespace kestal {
namespace {

// A look-up whose result is another field of that table, typed as `type`.
FieldFormat Showing(FieldFormat format, std::string result, platform::TFieldType type) {
  format.lookup_result = std::move(result);
  format.type = type;
  return format;
}

// What is still to come of the order line once this receipt is in.
void QtyOnOrder(platform::TDataSet& line, platform::TField& shown) {
  const platform::TField& status = line.FieldByName("OrderStatus");
  const bool open = !status.IsNull() && status.AsInteger() == static_cast<int>(OrderStatus::kOnOrder) &&
                    !BooleanIn(line.FieldByName("Completed"));
  if (!open) {
    shown.SetAsFloat(0);
    return;
  }
  double left = FloatIn(line.FieldByName("QtyOrdered")) - FloatIn(line.FieldByName("OrderQtyReceived"));
  if (!BooleanIn(line.FieldByName("ReceiptPosted"))) left -= FloatIn(line.FieldByName("QtyReceived"));
  shown.SetAsFloat(std::max(0.0, ProposedQuantity(left)));
}

}  // namespace

const FieldList& ReceiptFields() {
  static const FieldList fields = [] {
    FieldFormat year = TwoDigitYear("GLYear", "Year");
    FieldFormat period = PeriodField("GLPeriod", "Period");
    FieldFormat status =
        Showing(LookUp("OrderStatus", "Status", 0, "POrder", "OrderID"), "OrderStatus", platform::ftSmallint);
    status.text = [](platform::TField& shown, bool) {
      return shown.IsNull() ? std::string() : OrderStatusText(shown.AsInteger());
    };
    return FieldList{"IReceipt",
                     {Labelled("ReceiptNo", "Receipt no."),
                      TypedDate("ReceiptDate", "Date"),
                      year,
                      period,
                      Labelled("PurchaseOrderNo", "Purchase Order no."),
                      Labelled("VendorID", "Vendor"),
                      Labelled("WarehouseID", "Warehouse"),
                      YesNo("Posted", "Posted"),
                      LookUp("VendorNo", "Vendor no.", 10, "Vendor", "VendorID"),
                      LookUp("VendorName", "Vendor", 40, "Vendor", "VendorID"),
                      LookUp("AddressLine1", "Address", 35, "Vendor", "VendorID"),
                      LookUp("AddressLine2", "Address Line 2", 35, "Vendor", "VendorID"),
                      LookUp("City", "City", 35, "Vendor", "VendorID"),
                      LookUp("StateProv", "State/Prov", 20, "Vendor", "VendorID"),
                      LookUp("ZipCode", "Zip Code", 10, "Vendor", "VendorID"),
                      LookUp("Phone", "Phone", 20, "Vendor", "VendorID"),
                      LookUp("EMail", "E-Mail", 40, "Vendor", "VendorID"),
                      LookUp("WarehouseName", "Warehouse", 20, "Warehse", "WarehouseID"),
                      status,
                      Calculated("Periodppyyyy", "Period", 7, [](platform::TDataSet& receipt, platform::TField& text) {
                        text.SetAsString(PeriodText(receipt.FieldByName("GLPeriod"), receipt.FieldByName("GLYear")));
                      })}};
  }();
  return fields;
}

const FieldList& ReceiptLineFields() {
  static const FieldList fields = [] {
    FieldFormat on_order = Calculated("QtyOnOrder", "Qty on Order", 0, QtyOnOrder);
    on_order.type = platform::ftFloat;
    on_order.display_format = "#,##0.00";
    FieldFormat received = Labelled("QtyReceived", "Qty Received");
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

const LookupTable& VendorLookups() {
  static const LookupTable vendors{.table = "Vendor",
                                   .key_field = "VendorID",
                                   .number_field = "VendorNo",
                                   .list_fields = "VendorName;VendorNo",
                                   .name_index = "VendorName1",
                                   .list_form = "frmVendors",
                                   .what = "Vendor",
                                   .number_what = "Vendor no."};
  return vendors;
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
                               double outstanding = 0;
                               if (!BooleanIn(order_line.FieldByName("Completed"))) {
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

bool SetOrderClaim(cairn::TCairnDatabase& database, int32_t order_id) {
  return CountTakeClaim(database, ReceiptFromOrder(), order_id);
}

}  // namespace kestal
