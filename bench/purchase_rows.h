// Rows of the purchase side that the application benchmarks write straight through the cursor
// before their clocks start: accounts, items, vendor items, and purchase orders each with its
// unposted receipt.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/database/local_database.h"
#include "engine/core/values/field_types.h"
#include "table_cursor.h"

namespace bench_support {

// An amount in 1/10,000 as the tables store it.
inline double StoredMoney(int64_t units) { return static_cast<double>(units) / 10'000; }

// Accounts of these ids, numbered and named after them, of type 1.
inline void AppendAccounts(cairn::LocalDatabase& database, std::initializer_list<int32_t> ids) {
  TableCursor accounts(database, "GLAccnt");
  for (int32_t id : ids) {
    accounts.Clear();
    accounts.Set<int32_t>("GLAccountID", id);
    accounts.SetText("GLAccount", std::to_string(id));
    accounts.SetText("AccountName", "Account " + std::to_string(id));
    accounts.Set<int16_t>("AccountType", 1);
    accounts.cursor().AppendRecord(accounts.record());
  }
}

// Items 1..count, item n costing n × 0.10 on average, sold to `sales_account`.
inline void AppendItems(cairn::LocalDatabase& database, int32_t count, int32_t sales_account) {
  TableCursor items(database, "Item");
  for (int32_t id = 1; id <= count; ++id) {
    items.Clear();
    items.Set<int32_t>("ItemID", id);
    items.SetText("ItemNo", std::to_string(100 + id));
    items.SetText("ItemDescription", "Item " + std::to_string(id));
    items.Set<int32_t>("SalesGLAccountID", sales_account);
    items.Set<double>("WgtAvgCost", StoredMoney(id * 1'000));
    items.cursor().AppendRecord(items.record());
  }
}

// `per_vendor` vendor items for each of vendors 1..vendors, numbered from 1 vendor by vendor, over
// items 1..items, every third one in packs of 12.
inline void AppendVendorItems(cairn::LocalDatabase& database, int32_t vendors, int32_t per_vendor, int32_t items) {
  TableCursor vendor_items(database, "VendItem");
  for (int32_t id = 1; id <= vendors * per_vendor; ++id) {
    vendor_items.Clear();
    vendor_items.Set<int32_t>("VItemID", id);
    vendor_items.Set<int32_t>("VendorID", 1 + (id - 1) / per_vendor);
    vendor_items.Set<int32_t>("ItemID", 1 + (id * 7) % items);
    vendor_items.Set<double>("QtyPerVItem", id % 3 == 0 ? 12 : 1);
    vendor_items.cursor().AppendRecord(vendor_items.record());
  }
}

// One line of an order and of its receipt: the vendor item, the quantities ordered and received,
// and the cost per purchase unit in 1/10,000.
struct OrderLine {
  int32_t vitem;
  double ordered;
  double received;
  int64_t cost;
};

// Appends purchase orders, each with its unposted receipt of the same number receiving its lines.
class OrdersWithReceipts {
 public:
  explicit OrdersWithReceipts(cairn::LocalDatabase& database)
      : orders_(database, "POrder"),
        order_lines_(database, "POrdDet"),
        receipts_(database, "IReceipt"),
        receipt_lines_(database, "IRecDet") {}

  void Append(int32_t id, int32_t vendor, int32_t warehouse, const std::vector<OrderLine>& lines) {
    orders_.Clear();
    orders_.Set<int32_t>("OrderID", id);
    orders_.SetText("PurchaseOrderNo", std::to_string(10000 + id));
    orders_.Set<int32_t>("VendorID", vendor);
    orders_.Set<int32_t>("WarehouseID", warehouse);
    orders_.Set<int16_t>("OrderStatus", 2);
    orders_.Set<int16_t>("NumberOfReceipts", 1);
    orders_.cursor().AppendRecord(orders_.record());
    receipts_.Clear();
    receipts_.Set<int32_t>("ReceiptID", id);
    receipts_.SetText("ReceiptNo", std::to_string(1000 + id));
    receipts_.Set<int16_t>("GLYear", 2026);
    receipts_.Set<int16_t>("GLPeriod", static_cast<int16_t>(1 + id % 12));
    receipts_.Set<int32_t>("ReceiptDate", cairn::kDateDelta + 46'000 + id % 365);
    receipts_.Set<int32_t>("OrderID", id);
    receipts_.SetText("PurchaseOrderNo", std::to_string(10000 + id));
    receipts_.Set<int32_t>("VendorID", vendor);
    receipts_.Set<int32_t>("WarehouseID", warehouse);
    receipts_.Set<int16_t>("Posted", 0);
    receipts_.cursor().AppendRecord(receipts_.record());
    int32_t seq = 0;
    for (const OrderLine& line : lines) {
      ++seq;
      order_lines_.Clear();
      order_lines_.Set<int32_t>("OrderID", id);
      order_lines_.Set<int32_t>("Seq", seq);
      order_lines_.Set<double>("QtyOrdered", line.ordered);
      order_lines_.Set<double>("QtyReceived", 0.0);
      order_lines_.Set<int16_t>("Completed", 0);
      order_lines_.Set<int32_t>("VItemID", line.vitem);
      order_lines_.Set<double>("UnitCost", StoredMoney(line.cost));
      order_lines_.cursor().AppendRecord(order_lines_.record());
      receipt_lines_.Clear();
      receipt_lines_.Set<int32_t>("ReceiptID", id);
      receipt_lines_.Set<int32_t>("Seq", seq);
      receipt_lines_.Set<int32_t>("OrderID", id);
      receipt_lines_.Set<double>("QtyReceived", line.received);
      receipt_lines_.Set<double>("UnitCost", StoredMoney(line.cost));
      receipt_lines_.cursor().AppendRecord(receipt_lines_.record());
    }
  }

 private:
  TableCursor orders_, order_lines_, receipts_, receipt_lines_;
};

}  // namespace bench_support
