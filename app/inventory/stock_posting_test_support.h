// Shared pieces of the stock posting tests: a company's stock world as data (items, vendors,
// currencies, vendor items, warehouses, purchase orders, receipts and adjustments), written
// straight into the company's tables; a generator of such worlds; and a replay, written here
// again from the rules and not through the posters' own arithmetic, of what posting a sequence
// of documents must leave: history rows, stock, order lines and orders, and item costs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace kestal::stock_testing {

// Money in the tests: 2.5 is 25,000 units.
constexpr platform::Currency MoneyOf(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

struct TestItem {
  int32_t item_id = 0;
  platform::Currency wgt_avg_cost = 0;
};
struct TestVendor {
  int32_t vendor_id = 0;
  int32_t currency_id = 0;  // 0: none
};
struct TestCurrency {
  int32_t currency_id = 0;
  double rate = 0;
};
struct TestVendorItem {
  int32_t vitem_id = 0;
  int32_t vendor_id = 0;
  int32_t item_id = 0;
  double qty_per_vitem = 1;
};
struct TestOrderLine {
  int32_t seq = 0;
  int32_t vitem_id = 0;
  double qty_ordered = 0;
  double qty_received = 0;
  bool completed = false;
  platform::Currency unit_cost = 0;
};
struct TestOrder {
  int32_t order_id = 0;
  std::string number{};  // "" : 10000 + order_id
  int32_t vendor_id = 0;
  int32_t warehouse_id = 0;
  int32_t status = 2;
  std::vector<TestOrderLine> lines{};  // Seq 1, 2, ... unless given
};
struct TestReceiptLine {
  int32_t seq = 0;
  double qty_received = 0;
  platform::Currency unit_cost = 0;
  int32_t order_id = 0;  // 0: the receipt's
};
struct TestReceipt {
  int32_t receipt_id = 0;
  std::string number;  // "": 1000 + receipt_id
  int32_t order_id = 0;
  std::string order_number;  // the order's number
  int32_t vendor_id = 0;
  int32_t warehouse_id = 0;
  int32_t gl_year = 2026;
  int32_t gl_period = 3;
  std::vector<TestReceiptLine> lines;
};
struct TestAdjustmentLine {
  int32_t seq = 0;
  int32_t item_id = 0;
  double quantity = 0;
};
struct TestAdjustment {
  int32_t adjustment_id = 0;
  std::string description{};  // "": "Adjustment <id>"
  int32_t warehouse_id = 0;
  int32_t gl_year = 2026;
  int32_t gl_period = 3;
  std::vector<TestAdjustmentLine> lines{};
};

// Everything a posting reads. Warehouses are 1..warehouses.
struct StockWorld {
  int32_t warehouses = 1;
  std::vector<TestItem> items;
  std::vector<TestCurrency> currencies;
  std::vector<TestVendor> vendors;
  std::vector<TestVendorItem> vendor_items;
  std::vector<TestOrder> orders;
  std::vector<TestReceipt> receipts;
  std::vector<TestAdjustment> adjustments;

  // A receipt of `order` with one line per order line, receiving `quantities` (by position).
  TestReceipt ReceiptOf(const TestOrder& order, int32_t receipt_id, const std::vector<double>& quantities) const;
};

// The day of a document of a period: the 10th.
inline platform::DateTime DateIn(int32_t year, int32_t period) {
  return platform::EncodeDate(static_cast<uint16_t>(year), static_cast<uint16_t>(std::clamp(period, 1, 12)), 10);
}

// A receipt's number and an adjustment's description, as written.
inline std::string ReceiptNumber(const TestReceipt& receipt) {
  return receipt.number.empty() ? std::to_string(1000 + receipt.receipt_id) : receipt.number;
}

inline std::string AdjustmentDescription(const TestAdjustment& adjustment) {
  return adjustment.description.empty() ? "Adjustment " + std::to_string(adjustment.adjustment_id)
                                        : adjustment.description;
}

inline TestReceipt StockWorld::ReceiptOf(const TestOrder& order, int32_t receipt_id,
                                         const std::vector<double>& quantities) const {
  TestReceipt receipt;
  receipt.receipt_id = receipt_id;
  receipt.order_id = order.order_id;
  receipt.order_number = order.number.empty() ? std::to_string(10000 + order.order_id) : order.number;
  receipt.vendor_id = order.vendor_id;
  receipt.warehouse_id = order.warehouse_id;
  for (size_t n = 0; n < order.lines.size(); ++n) {
    receipt.lines.push_back({order.lines[n].seq, n < quantities.size() ? quantities[n] : 0, order.lines[n].unit_cost});
  }
  return receipt;
}

// Writes the world into the company's tables, each opened once (rows already there stay).
inline void WriteWorld(cairn::TCairnDatabase& database, const StockWorld& world) {
  auto warehouses = OpenCompanyTable(database, "Warehse");
  for (int32_t id = 1; id <= world.warehouses; ++id) {
    if (warehouses->Locate("WarehouseID", platform::Variant(id), {})) continue;  // written by an earlier world
    warehouses->Append();
    warehouses->FieldByName("WarehouseID").SetAsInteger(id);
    warehouses->FieldByName("WarehouseName").SetAsString("Warehouse " + std::to_string(id));
    warehouses->Post();
  }
  auto items = OpenCompanyTable(database, "Item");
  for (const TestItem& item : world.items) {
    items->Append();
    items->FieldByName("ItemID").SetAsInteger(item.item_id);
    items->FieldByName("ItemNo").SetAsString(std::to_string(item.item_id));
    items->FieldByName("ItemDescription").SetAsString("Item " + std::to_string(item.item_id));
    items->FieldByName("SalesGLAccountID").SetAsInteger(1);
    items->FieldByName("WgtAvgCost").SetAsCurrency(item.wgt_avg_cost);
    items->Post();
  }
  auto currencies = OpenCompanyTable(database, "Currency");
  for (const TestCurrency& currency : world.currencies) {
    currencies->Append();
    currencies->FieldByName("CurrencyID").SetAsInteger(currency.currency_id);
    currencies->FieldByName("CurrencyName").SetAsString("Currency " + std::to_string(currency.currency_id));
    currencies->FieldByName("ExchangeRate").SetAsFloat(currency.rate);
    for (const char* account : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
      currencies->FieldByName(account).SetAsInteger(1);
    }
    currencies->Post();
  }
  auto vendors = OpenCompanyTable(database, "Vendor");
  for (const TestVendor& vendor : world.vendors) {
    vendors->Append();
    vendors->FieldByName("VendorID").SetAsInteger(vendor.vendor_id);
    vendors->FieldByName("VendorNo").SetAsString("V" + std::to_string(vendor.vendor_id));
    if (vendor.currency_id != 0) vendors->FieldByName("CurrencyID").SetAsInteger(vendor.currency_id);
    vendors->Post();
  }
  auto vendor_items = OpenCompanyTable(database, "VendItem");
  for (const TestVendorItem& vendor_item : world.vendor_items) {
    vendor_items->Append();
    vendor_items->FieldByName("VItemID").SetAsInteger(vendor_item.vitem_id);
    vendor_items->FieldByName("VendorID").SetAsInteger(vendor_item.vendor_id);
    vendor_items->FieldByName("ItemID").SetAsInteger(vendor_item.item_id);
    vendor_items->FieldByName("QtyPerVItem").SetAsFloat(vendor_item.qty_per_vitem);
    vendor_items->Post();
  }
  auto orders = OpenCompanyTable(database, "POrder");
  auto order_lines = OpenCompanyTable(database, "POrdDet");
  for (const TestOrder& order : world.orders) {
    orders->Append();
    orders->FieldByName("OrderID").SetAsInteger(order.order_id);
    orders->FieldByName("PurchaseOrderNo")
        .SetAsString(order.number.empty() ? std::to_string(10000 + order.order_id) : order.number);
    orders->FieldByName("VendorID").SetAsInteger(order.vendor_id);
    orders->FieldByName("WarehouseID").SetAsInteger(order.warehouse_id);
    orders->FieldByName("OrderStatus").SetAsInteger(order.status);
    orders->FieldByName("NumberOfReceipts").SetAsInteger(0);
    orders->Post();
    for (const TestOrderLine& line : order.lines) {
      order_lines->Append();
      order_lines->FieldByName("OrderID").SetAsInteger(order.order_id);
      order_lines->FieldByName("Seq").SetAsInteger(line.seq);
      order_lines->FieldByName("QtyOrdered").SetAsFloat(line.qty_ordered);
      order_lines->FieldByName("QtyReceived").SetAsFloat(line.qty_received);
      order_lines->FieldByName("Completed").SetAsBoolean(line.completed);
      order_lines->FieldByName("VItemID").SetAsInteger(line.vitem_id);
      order_lines->FieldByName("UnitCost").SetAsCurrency(line.unit_cost);
      order_lines->Post();
    }
  }
  auto receipts = OpenCompanyTable(database, "IReceipt");
  auto receipt_lines = OpenCompanyTable(database, "IRecDet");
  for (const TestReceipt& receipt : world.receipts) {
    receipts->Append();
    receipts->FieldByName("ReceiptID").SetAsInteger(receipt.receipt_id);
    receipts->FieldByName("ReceiptNo").SetAsString(ReceiptNumber(receipt));
    receipts->FieldByName("GLYear").SetAsInteger(receipt.gl_year);
    receipts->FieldByName("GLPeriod").SetAsInteger(receipt.gl_period);
    receipts->FieldByName("ReceiptDate").SetAsDateTime(DateIn(receipt.gl_year, receipt.gl_period));
    receipts->FieldByName("OrderID").SetAsInteger(receipt.order_id);
    receipts->FieldByName("PurchaseOrderNo").SetAsString(receipt.order_number);
    receipts->FieldByName("VendorID").SetAsInteger(receipt.vendor_id);
    receipts->FieldByName("WarehouseID").SetAsInteger(receipt.warehouse_id);
    receipts->FieldByName("Posted").SetAsBoolean(false);
    receipts->Post();
    for (const TestReceiptLine& line : receipt.lines) {
      receipt_lines->Append();
      receipt_lines->FieldByName("ReceiptID").SetAsInteger(receipt.receipt_id);
      receipt_lines->FieldByName("Seq").SetAsInteger(line.seq);
      receipt_lines->FieldByName("OrderID").SetAsInteger(line.order_id != 0 ? line.order_id : receipt.order_id);
      receipt_lines->FieldByName("QtyReceived").SetAsFloat(line.qty_received);
      receipt_lines->FieldByName("UnitCost").SetAsCurrency(line.unit_cost);
      receipt_lines->Post();
    }
  }
  auto adjustments = OpenCompanyTable(database, "IAdjust");
  auto adjustment_lines = OpenCompanyTable(database, "IAdjDet");
  for (const TestAdjustment& adjustment : world.adjustments) {
    adjustments->Append();
    adjustments->FieldByName("AdjustmentID").SetAsInteger(adjustment.adjustment_id);
    adjustments->FieldByName("GLYear").SetAsInteger(adjustment.gl_year);
    adjustments->FieldByName("GLPeriod").SetAsInteger(adjustment.gl_period);
    adjustments->FieldByName("AdjDate").SetAsDateTime(DateIn(adjustment.gl_year, adjustment.gl_period));
    adjustments->FieldByName("AdjDescription").SetAsString(AdjustmentDescription(adjustment));
    adjustments->FieldByName("WarehouseID").SetAsInteger(adjustment.warehouse_id);
    adjustments->FieldByName("Posted").SetAsBoolean(false);
    adjustments->Post();
    for (const TestAdjustmentLine& line : adjustment.lines) {
      adjustment_lines->Append();
      adjustment_lines->FieldByName("AdjustmentID").SetAsInteger(adjustment.adjustment_id);
      adjustment_lines->FieldByName("Seq").SetAsInteger(line.seq);
      adjustment_lines->FieldByName("ItemID").SetAsInteger(line.item_id);
      adjustment_lines->FieldByName("Quantity").SetAsFloat(line.quantity);
      adjustment_lines->Post();
    }
  }
}

// A world of `receipts` receipts over orders of `lines` lines each, and `adjustments`
// adjustments of 1 to 4 lines, over 12 items, 3 warehouses and vendors buying in the company's
// currency and in three others. Quantities are whole and costs whole cents, and the units per
// purchase unit odd (0 for one vendor item), so that no rounding the rules ask for meets an exact
// half that a floating-point value cannot show; some lines receive nothing, some take stock
// below zero, some orders complete and some order lines are closed by the buyer.
StockWorld RandomWorld(uint32_t seed, int receipts, int lines, int adjustments);

// A document posted: a receipt (true) or an adjustment (false), by key.
struct Posted {
  bool receipt = true;
  int32_t id = 0;
};

// One history row as the checks compare it.
using HistoryRow = std::tuple<int32_t /*item*/, int32_t /*warehouse*/, int32_t /*type*/, double /*quantity*/,
                              std::string /*unit cost, "" when empty*/, std::string /*description*/,
                              int32_t /*ReceiptID*/, int32_t /*AdjustmentID*/>;

// What posting `sequence` in its order must leave, from the world as written.
struct StockState {
  std::vector<HistoryRow> history;                                    // in the order written
  std::map<std::pair<int32_t, int32_t>, double> on_hand;              // (item, warehouse)
  std::map<int32_t, platform::Currency> wgt_avg_cost;                 // by item
  std::map<std::pair<int32_t, int32_t>, double> order_line_received;  // (order, seq)
  std::map<int32_t, int32_t> order_status;                            // by order
};
StockState Replay(const StockWorld& world, const std::vector<Posted>& sequence);

// The same, read from the company.
StockState ReadState(cairn::TCairnDatabase& database);
// Receipts (true) and adjustments (false) whose `Posted` is true.
std::set<int32_t> PostedReceipts(cairn::TCairnDatabase& database);
std::set<int32_t> PostedAdjustments(cairn::TCairnDatabase& database);

// Expects the company to hold what posting the world's documents that are flagged posted leaves,
// taken in `ReceiptID` (then `AdjustmentID`) order, with adjustments first when `adjustments_first`:
// every document wholly posted or not at all.
void ExpectPostedWhole(cairn::TCairnDatabase& database, const StockWorld& world, bool adjustments_first,
                       const std::string& when);

using kit_testing::NeverAsked;
using kit_testing::RetryAfterPause;

}  // namespace kestal::stock_testing
