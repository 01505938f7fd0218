// Shared pieces of the stock posting tests: a company's stock world as data (items, vendors,
// currencies, vendor items, warehouses, purchase orders, receipts and adjustments), written
// straight into the company's tables; a generator of such worlds; and a replay, written here
// again from the rules and not through the posters' own arithmetic, of what posting a sequence
// of documents must leave: history rows, stock, order lines and orders, and item costs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/kit/core/company_test_support.h"
#include "engine/components/cairn_database.h"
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

// Writes the world into the company's tables, each opened once (rows already there stay).
void WriteWorld(cairn::TCairnDatabase& database, const StockWorld& world);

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
