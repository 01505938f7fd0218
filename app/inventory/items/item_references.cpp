#include "app/inventory/items/item_references.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/core/record_references.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

// The rows of `table` whose `field` holds `value`, read afresh.
std::unique_ptr<cairn::TCairnTable> RowsNaming(ApplicationContext& context, const char* table, const char* field,
                                               int32_t value) {
  return ReadOnlyFiltered(context, table, FilterTerm(field, platform::Variant(value)));
}

// The number of the first sales order with a line for the item; nothing when none has one.
std::optional<std::string> SalesOrderNaming(ApplicationContext& context, int32_t item_id) {
  auto lines = RowsNaming(context, "SOrdDet", "ItemID", item_id);
  if (lines->Eof()) return std::nullopt;
  auto orders = RowsNaming(context, "SOrder", "OrderID", lines->FieldByName("OrderID").AsInteger());
  return orders->Eof() ? std::string() : orders->FieldByName("OrderNo").AsString();
}

// Whether a receipt line receives a purchase order line whose vendor item is the item's.
bool ReceiptNaming(ApplicationContext& context, int32_t item_id) {
  auto vendor_items = RowsNaming(context, "VendItem", "ItemID", item_id);
  auto receipt_lines = OpenReadOnlyTable(context, "IRecDet");
  for (; !vendor_items->Eof(); vendor_items->Next()) {
    auto order_lines = RowsNaming(context, "POrdDet", "VItemID", vendor_items->FieldByName("VItemID").AsInteger());
    for (; !order_lines->Eof(); order_lines->Next()) {
      const platform::Variant order_line =
          platform::VarArrayOf({order_lines->FieldByName("OrderID").Value(), order_lines->FieldByName("Seq").Value()});
      if (receipt_lines->Locate("OrderID;Seq", order_line, {})) return true;
    }
  }
  return false;
}

// Why the item's stock rows keep it: stock on hand, or shipped and not yet invoiced, in any
// warehouse; "" when every row of it is empty.
std::string StockReason(ApplicationContext& context, int32_t item_id) {
  bool shipped = false;
  for (auto rows = RowsNaming(context, "IBalance", "ItemID", item_id); !rows->Eof(); rows->Next()) {
    if (QuantityNonZero(FloatIn(rows->FieldByName("QtyOnHand")))) return "Stock on hand exists for this item";
    shipped = shipped || QuantityNonZero(FloatIn(rows->FieldByName("QtyShippedNotYetUpd")));
  }
  return shipped ? "Stock shipped and not yet invoiced exists for this item" : "";
}

}  // namespace

void CheckItemDelete(ApplicationContext& context, int32_t item_id, const std::string& name) {
  cairn::TCairnDatabase& database = context.Database();
  const platform::Variant key(item_id);
  CheckReferences(database,
                  {{"IHist", {"ItemID"}, "Inventory History data (posted transactions) exists for this item"},
                   {"ARInvDet", {"ItemID"}, "Invoice(s) exist for this item"}},
                  key, name);
  if (const std::optional<std::string> order = SalesOrderNaming(context, item_id)) {
    throw std::runtime_error(DeleteRefusal(name, "This item is on sales order '" + *order + "'."));
  }
  CheckReferences(database, {{"IAdjDet", {"ItemID"}, "Adjustment(s) exist for this item"}}, key, name);
  if (ReceiptNaming(context, item_id)) throw std::runtime_error(DeleteRefusal(name, "Receipt(s) exist for this item"));
  CheckReferences(database,
                  {{"ICount", {"ItemID"}, "Physical count(s) exist for this item"},
                   {"VendItem", {"ItemID"}, "Vendor item(s) exist for this item"}},
                  key, name);
  if (const std::string stock = StockReason(context, item_id); !stock.empty()) {
    throw std::runtime_error(DeleteRefusal(name, stock));
  }
}

}  // namespace kestal
