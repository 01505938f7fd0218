/*
 * Answers the reports' side questions from tables opened through `tables_`. Names, flags and item
 * rows are found by key at each call, while posted orders and stock sums are gathered in one pass
 * on first use and then answered from maps. Those maps are not refreshed, so an object should
 * serve one run of a report.
 */
#include "app/salesorders/reports/sales_order_lookups.h"

#include "app/kit/core/posting_rows.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The result is the table itself, standing on the row found. Another lookup in the same table can
// move it, so read the fields needed before making one.
const platform::TDataSet* SalesOrderLookups::Row(const char* table, const char* key, int32_t id) {
  cairn::TCairnTable& rows = tables_.Get(table);
  return rows.Locate(key, platform::Variant(id), {}) ? &rows : nullptr;
}

std::string SalesOrderLookups::CustomerName(int32_t customer_id) {
  const platform::TDataSet* row = Row("Customer", "CustomerID", customer_id);
  return row == nullptr ? std::string() : row->FieldByName("CustomerName").AsString();
}

// A customer that cannot be found counts as not taking back orders.
bool SalesOrderLookups::AllowsBackorders(int32_t customer_id) {
  const platform::TDataSet* row = Row("Customer", "CustomerID", customer_id);
  return row != nullptr && BooleanIn(row->FieldByName("AllowBackorders"));
}

std::string SalesOrderLookups::VendorName(int32_t vendor_id) {
  const platform::TDataSet* row = Row("Vendor", "VendorID", vendor_id);
  return row == nullptr ? std::string() : row->FieldByName("VendorName").AsString();
}

std::string SalesOrderLookups::WarehouseName(int32_t warehouse_id) {
  const platform::TDataSet* row = Row("Warehse", "WarehouseID", warehouse_id);
  return row == nullptr ? std::string() : row->FieldByName("WarehouseName").AsString();
}

const platform::TDataSet* SalesOrderLookups::Item(int32_t item_id) { return Row("Item", "ItemID", item_id); }

const std::map<int32_t, bool>& SalesOrderLookups::PostedOrders(const char* table,
                                                               std::optional<std::map<int32_t, bool>>& posted) {
  // The optional tells "not read yet" from "read and empty", so a table without rows is not gone
  // through again.
  if (!posted) {
    posted.emplace();
    cairn::TCairnTable& rows = tables_.Get(table);
    for (rows.First(); !rows.Eof(); rows.Next()) {
      // A new entry starts as false, and one posted row is enough: rows of false, true, false for
      // an order leave true. Orders with unposted rows alone stay in the map as false, which is
      // why callers test the value as well as the presence.
      bool& any = (*posted)[IntegerIn(rows.FieldByName("OrderID"))];
      any = any || BooleanIn(rows.FieldByName("Posted"));
    }
  }
  return *posted;
}

bool SalesOrderLookups::HasPostedShipment(int32_t order_id) {
  const auto& posted = PostedOrders("Shipment", shipped_);
  const auto found = posted.find(order_id);
  return found != posted.end() && found->second;
}

bool SalesOrderLookups::HasPostedReceipt(int32_t purchase_order_id) {
  const auto& posted = PostedOrders("IReceipt", received_);
  const auto found = posted.find(purchase_order_id);
  return found != posted.end() && found->second;
}

void SalesOrderLookups::ReadBalances() {
  if (stock_) return;
  stock_.emplace();
  cairn::TCairnTable& balances = tables_.Get("IBalance");
  for (balances.First(); !balances.Eof(); balances.Next()) {
    // A new entry starts at zero and each balance row adds to it. Rows with 10 on hand and 3
    // shipped, then 5 and 0, give 15 on hand and 12 available.
    Stock& stock = (*stock_)[IntegerIn(balances.FieldByName("ItemID"))];
    const double on_hand = FloatIn(balances.FieldByName("QtyOnHand"));
    stock.on_hand += on_hand;
    stock.available += on_hand - FloatIn(balances.FieldByName("QtyShippedNotYetUpd"));
  }
}

double SalesOrderLookups::OnHand(int32_t item_id) {
  ReadBalances();
  const auto found = stock_->find(item_id);
  return found == stock_->end() ? 0 : found->second.on_hand;
}

double SalesOrderLookups::Available(int32_t item_id) {
  ReadBalances();
  const auto found = stock_->find(item_id);
  // An item without balance rows has 0 available.
  return found == stock_->end() ? 0 : found->second.available;
}

}  // namespace kestal
