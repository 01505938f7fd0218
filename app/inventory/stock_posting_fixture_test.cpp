// The stock posting tests' world writer and generator, the replay of the posting rules the
// postings are checked against, and the reader of what the company holds.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "app/inventory/stock_posting_test_support.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/date_calendar.h"

namespace kestal::stock_testing {

using platform::Currency;
using platform::Variant;

namespace {

// Opens its own table object on the database's session, so reading a table here does not move the
// cursor of a table the postings hold. The caller owns it.
std::unique_ptr<cairn::TCairnTable> OpenWorldTable(cairn::TCairnDatabase& database, const char* name) {
  auto table = std::make_unique<cairn::TCairnTable>();
  table->SetSessionName(database.SessionName());
  table->SetDatabaseName(database.DatabaseName());
  table->SetTableName(name);
  table->Open();
  return table;
}

// ---- The rules, written again from their statement.

// A floating-point value stored as a four-decimal amount: to the nearest 1/10,000, an exact half
// to the even neighbour (the default rounding mode of nearbyint).
Currency StoredAmount(long double value) { return static_cast<Currency>(std::nearbyint(value * 10000.0L)); }

// The main window's rounding to a whole number: half away from zero, after a first rounding at
// seven decimals.
long double RoundToInteger(long double value) {
  // The first rounding lifts values that fall just short of a half: 2.49999999 becomes 2.5 and
  // then 3, where a single rounding would give 2.
  value = std::round(value * 10000000.0L) / 10000000.0L;
  return std::round(value);
}

// A Currency counts ten-thousandths, so 12500 becomes 1.25.
long double AsFloat(Currency amount) { return static_cast<long double>(amount) / 10000.0L; }

// The reference points into the world, which must outlive it. An unknown order throws, because a
// replay without it would have nothing to compare.
const TestOrder& OrderOf(const StockWorld& world, int32_t order_id) {
  for (const TestOrder& order : world.orders) {
    if (order.order_id == order_id) return order;
  }
  throw std::logic_error("no order " + std::to_string(order_id));
}

// Replays one receipt line by line in Seq order: the quantity received on the order line, the
// history row, the item's average cost, then the stock on hand. The average has to come before the
// stock, because it weighs the new goods against what was there without them.
void ReplayReceipt(const StockWorld& world, const TestReceipt& receipt, StockState& state) {
  // Stays 0, which means no conversion, when the vendor has no currency or its currency is not in
  // the world.
  double rate = 0;
  for (const TestVendor& vendor : world.vendors) {
    if (vendor.vendor_id != receipt.vendor_id) continue;
    for (const TestCurrency& currency : world.currencies) {
      if (currency.currency_id == vendor.currency_id && vendor.currency_id != 0) rate = currency.rate;
    }
  }
  // Read once, before the lines. The count test keeps operator[] from adding an entry for an
  // unknown order, which would later be reported as a missing status.
  const int32_t status = state.order_status.count(receipt.order_id) ? state.order_status[receipt.order_id] : 0;
  bool all_received = true;
  std::vector<TestReceiptLine> lines = receipt.lines;
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
  for (const TestReceiptLine& line : lines) {
    // A line may name an order of its own; 0 falls back to the receipt's order.
    const int32_t order_id = line.order_id != 0 ? line.order_id : receipt.order_id;
    const TestOrder& order = OrderOf(world, order_id);
    // The order must hold a line with this Seq, and the world a vendor item for it: the steps
    // below use both pointers without a test.
    const TestOrderLine* order_line = nullptr;
    for (const TestOrderLine& candidate : order.lines) {
      if (candidate.seq == line.seq) order_line = &candidate;
    }
    double& received = state.order_line_received[{order_id, line.seq}];
    // A quantity within 0.000001 of zero leaves the order line alone, but the line still gets its
    // history row below.
    if (line.qty_received > 0.000001 || line.qty_received < -0.000001) received += line.qty_received;
    // With 10 ordered and 8 received the order stays open, unless the order line is marked
    // completed. Just the lines on this receipt are looked at.
    if (status == 2 && !order_line->completed && order_line->qty_ordered - received > 0.000001) {
      all_received = false;
    }
    const TestVendorItem* vendor_item = nullptr;
    for (const TestVendorItem& candidate : world.vendor_items) {
      if (candidate.vitem_id == order_line->vitem_id) vendor_item = &candidate;
    }
    const double factor = vendor_item->qty_per_vitem;
    // Converts to stock units, rounded to two decimals: 0.125 at factor 3 is 0.375 and becomes
    // 0.38. At factor 1 the quantity is kept unrounded.
    const double q =
        factor == 1
            ? line.qty_received
            : static_cast<double>(RoundToInteger(static_cast<long double>(line.qty_received) * factor * 100) / 100);
    Currency c0 = line.unit_cost;
    // Rates of 0 and 1 leave the cost as it is. At rate 1.25 a cost of 10.00 becomes 12.50,
    // rounded to four decimals before the division below.
    if (std::fabs(rate) > 0.000001 && std::fabs(rate - 1) > 0.000001) c0 = StoredAmount(AsFloat(line.unit_cost) * rate);
    // The cost per stock unit: 12.50 at factor 5 gives 2.50. A factor of 0 gives cost 0 instead of
    // a division by zero.
    const Currency c = factor > 0 ? StoredAmount(AsFloat(c0) / factor) : 0;
    // The order of these values must match the one in ReadState, since the tuples are compared
    // whole. The cost is kept as text so that "" can mean no cost, apart from "0".
    state.history.emplace_back(
        vendor_item->item_id, receipt.warehouse_id, 3, q, std::to_string(c),
        "Receipt: " + ReceiptNumber(receipt) + (receipt.order_number.empty() ? "" : "   PO: " + receipt.order_number),
        receipt.receipt_id, 0);
    // Summed over the item's warehouses, because the average cost belongs to the item and not to a
    // pair.
    double old = 0;
    for (const auto& [pair, on_hand] : state.on_hand) {
      if (pair.first == vendor_item->item_id) old += on_hand;
    }
    const double total = old + q;
    Currency& average = state.wgt_avg_cost[vendor_item->item_id];
    // With no stock left after the line, the average stays as it was.
    if (total > 0.000001) {
      // Without earlier stock or an earlier cost there is nothing to weigh, so the line's cost
      // becomes the average.
      if (old <= 0.000001 || average <= 0) {
        average = c;
      } else {
        // For 10 on hand at 2.00 and 5 received at 3.50, v0 is 20.00, v1 is 37.50 and the average
        // 37.50 / 15 = 2.50. Each amount is rounded before the next step uses it, and averages are
        // compared exactly, so merging the steps could change the last digit.
        const Currency v0 = StoredAmount(AsFloat(average) * old);
        const Currency v1 = StoredAmount(AsFloat(v0) + static_cast<long double>(q) * AsFloat(c));
        if (v1 > 0) average = static_cast<Currency>(RoundToInteger(AsFloat(v1) * 10000 / total));
      }
    }
    state.on_hand[{vendor_item->item_id, receipt.warehouse_id}] += q;
  }
  // Set after the last line, so a later receipt for this order finds status 3 and skips the check
  // for completeness.
  if (status == 2 && all_received) state.order_status[receipt.order_id] = 3;
}

// An adjustment writes history and stock but leaves the average cost alone; its rows carry no cost
// and 0 as the receipt key.
void ReplayAdjustment(const TestAdjustment& adjustment, StockState& state) {
  std::vector<TestAdjustmentLine> lines = adjustment.lines;
  std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
  for (const TestAdjustmentLine& line : lines) {
    state.history.emplace_back(line.item_id, adjustment.warehouse_id, 1, line.quantity, "",
                               AdjustmentDescription(adjustment), 0, adjustment.adjustment_id);
    state.on_hand[{line.item_id, adjustment.warehouse_id}] += line.quantity;
  }
}

std::set<int32_t> PostedIn(cairn::TCairnDatabase& database, const char* table_name, const char* key) {
  std::set<int32_t> posted;
  auto table = OpenWorldTable(database, table_name);
  for (table->First(); !table->Eof(); table->Next()) {
    // An empty flag counts as not posted. The set hands the keys back in ascending order, which
    // ExpectPostedWhole uses as the posting order.
    if (!table->FieldByName("Posted").IsNull() && table->FieldByName("Posted").AsBoolean()) {
      posted.insert(table->FieldByName(key).AsInteger());
    }
  }
  return posted;
}

// An empty field reads as 0, the value the replay uses for a document key that does not apply.
int32_t IntegerOr0(const platform::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }
double FloatOr0(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// The first pass finds missing and differing entries, the second those nobody expected.
// ADD_FAILURE does not stop the test, so one run reports them together. Values are compared
// exactly, doubles included.
template <class Map>
void ExpectMapsEqual(const Map& expected, const Map& actual, const std::string& what, const std::string& when) {
  for (const auto& [key, value] : expected) {
    const auto found = actual.find(key);
    if (found == actual.end()) {
      ADD_FAILURE() << what << " missing " << testing::PrintToString(key) << " " << when;
    } else if (found->second != value) {
      ADD_FAILURE() << what << " " << testing::PrintToString(key) << " is " << found->second << ", expected " << value
                    << " " << when;
    }
  }
  for (const auto& [key, value] : actual) {
    if (expected.count(key) == 0) ADD_FAILURE() << what << " unexpected " << testing::PrintToString(key) << " " << when;
  }
}

}  // namespace

// Builds a world from the seed alone. The draws come from one generator in a fixed order, so an
// added, dropped or moved pick changes everything drawn after it for the same seed.
StockWorld RandomWorld(uint32_t seed, int receipts, int lines, int adjustments) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  StockWorld world;
  world.warehouses = 3;
  for (int32_t n = 0; n < 12; ++n) {
    // About one item in three starts without a cost; the others cost from 0.01 to 50.00.
    world.items.push_back({10000 + n, pick(0, 2) == 0 ? 0 : MoneyOf(pick(1, 5000) / 100.0)});
  }
  // Vendor n gets currency n - 1, so vendor 1 has none, while vendors 5 and 6 get rates 1 and 0,
  // which leave costs unconverted.
  world.currencies = {{1, 1.25}, {2, 0.8}, {3, 1.5}, {4, 1}, {5, 0}};
  for (int32_t vendor = 1; vendor <= 6; ++vendor) world.vendors.push_back({vendor, vendor - 1});
  static constexpr double kFactors[] = {1, 1, 3, 5, 7};
  int32_t vitem = 0;
  for (const TestVendor& vendor : world.vendors) {
    for (int n = 0; n < 4; ++n) {
      // Braces evaluate their values from left to right, so the item is drawn before the factor.
      // The numbering gives vendor 2 the vendor items 5 to 8, which the order lines below count
      // on.
      world.vendor_items.push_back({++vitem, vendor.vendor_id, 10000 + pick(0, 11), kFactors[pick(0, 4)]});
    }
  }
  // Makes vendor item 6, one of vendor 2's, bring in no stock units and no cost.
  world.vendor_items[5].qty_per_vitem = 0;
  // One order for up to three receipts, rounded up: 7 receipts need 3 orders, and receipt 7 uses
  // the third, index (7 - 1) / 3 = 2.
  const int orders = (receipts + 2) / 3;
  for (int32_t id = 1; id <= orders; ++id) {
    TestOrder order;
    order.order_id = id;
    order.vendor_id = pick(1, 6);
    order.warehouse_id = pick(1, world.warehouses);
    const int roll = pick(0, 11);
    // Ten rolls in twelve give status 2, the one a receipt can turn into 3; the others test that 1
    // and 3 stay.
    order.status = roll == 0 ? 1 : roll == 1 ? 3 : 2;
    for (int32_t seq = 1; seq <= lines; ++seq) {
      TestOrderLine line;
      line.seq = seq;
      line.vitem_id = (order.vendor_id - 1) * 4 + pick(1, 4);
      line.qty_ordered = pick(2, 12);
      line.qty_received = pick(0, 3) == 0 ? pick(1, 2) : 0;
      line.completed = pick(0, 7) == 0;
      line.unit_cost = MoneyOf(pick(1, 5000) / 100.0);
      order.lines.push_back(line);
    }
    world.orders.push_back(order);
  }
  for (int32_t id = 1; id <= receipts; ++id) {
    const TestOrder& order = world.orders[static_cast<size_t>((id - 1) / 3)];
    std::vector<double> quantities;
    // About one line in ten takes 1 or 2 back; the rest receive 0 to 6, so an order may fill up
    // over its receipts or stay open.
    for (int n = 0; n < lines; ++n) quantities.push_back(pick(0, 9) == 0 ? -pick(1, 2) : pick(0, 6));
    TestReceipt receipt = world.ReceiptOf(order, id, quantities);
    receipt.gl_period = pick(1, 12);
    for (TestReceiptLine& line : receipt.lines) {
      if (pick(0, 4) == 0) line.unit_cost = MoneyOf(pick(1, 5000) / 100.0);
    }
    world.receipts.push_back(receipt);
  }
  for (int32_t id = 1; id <= adjustments; ++id) {
    TestAdjustment adjustment;
    adjustment.adjustment_id = id;
    adjustment.warehouse_id = pick(1, world.warehouses);
    adjustment.gl_period = pick(1, 12);
    const int count = pick(1, 4);
    for (int32_t seq = 1; seq <= count; ++seq) {
      // Negative quantities can push stock below zero, which leads later receipts into the branch
      // that restarts the average.
      adjustment.lines.push_back({seq, 10000 + pick(0, 11), static_cast<double>(pick(-6, 12))});
    }
    world.adjustments.push_back(adjustment);
  }
  return world;
}

// Starts from the world's costs, statuses and received quantities, with no stock and no history,
// then applies the documents in the order given. That order matters, because an average depends on
// the stock at the time. A key the world does not hold is passed over.
StockState Replay(const StockWorld& world, const std::vector<Posted>& sequence) {
  StockState state;
  for (const TestItem& item : world.items) state.wgt_avg_cost[item.item_id] = item.wgt_avg_cost;
  for (const TestOrder& order : world.orders) {
    state.order_status[order.order_id] = order.status;
    for (const TestOrderLine& line : order.lines)
      state.order_line_received[{order.order_id, line.seq}] = line.qty_received;
  }
  for (const Posted& posted : sequence) {
    if (posted.receipt) {
      for (const TestReceipt& receipt : world.receipts) {
        if (receipt.receipt_id == posted.id) ReplayReceipt(world, receipt, state);
      }
    } else {
      for (const TestAdjustment& adjustment : world.adjustments) {
        if (adjustment.adjustment_id == posted.id) ReplayAdjustment(adjustment, state);
      }
    }
  }
  return state;
}

// Reads the tables into the same shape Replay builds. History rows keep the table's order, as they
// are compared by position.
StockState ReadState(cairn::TCairnDatabase& database) {
  StockState state;
  auto history = OpenWorldTable(database, "IHist");
  for (history->First(); !history->Eof(); history->Next()) {
    const platform::TField& cost = history->FieldByName("UnitCost");
    state.history.emplace_back(
        IntegerOr0(history->FieldByName("ItemID")), IntegerOr0(history->FieldByName("WarehouseID")),
        IntegerOr0(history->FieldByName("TransType")), FloatOr0(history->FieldByName("Quantity")),
        cost.IsNull() ? "" : std::to_string(cost.AsCurrency()), history->FieldByName("TransDescription").AsString(),
        IntegerOr0(history->FieldByName("ReceiptID")), IntegerOr0(history->FieldByName("AdjustmentID")));
  }
  auto balances = OpenWorldTable(database, "IBalance");
  for (balances->First(); !balances->Eof(); balances->Next()) {
    state.on_hand[{IntegerOr0(balances->FieldByName("ItemID")), IntegerOr0(balances->FieldByName("WarehouseID"))}] =
        FloatOr0(balances->FieldByName("QtyOnHand"));
  }
  auto items = OpenWorldTable(database, "Item");
  for (items->First(); !items->Eof(); items->Next()) {
    const platform::TField& cost = items->FieldByName("WgtAvgCost");
    // An empty cost reads as 0, so it equals an item the world gives no cost.
    state.wgt_avg_cost[IntegerOr0(items->FieldByName("ItemID"))] = cost.IsNull() ? 0 : cost.AsCurrency();
  }
  auto order_lines = OpenWorldTable(database, "POrdDet");
  for (order_lines->First(); !order_lines->Eof(); order_lines->Next()) {
    state.order_line_received[{IntegerOr0(order_lines->FieldByName("OrderID")),
                               IntegerOr0(order_lines->FieldByName("Seq"))}] =
        FloatOr0(order_lines->FieldByName("QtyReceived"));
  }
  auto orders = OpenWorldTable(database, "POrder");
  for (orders->First(); !orders->Eof(); orders->Next()) {
    state.order_status[IntegerOr0(orders->FieldByName("OrderID"))] = IntegerOr0(orders->FieldByName("OrderStatus"));
  }
  return state;
}

std::set<int32_t> PostedReceipts(cairn::TCairnDatabase& database) {
  return PostedIn(database, "IReceipt", "ReceiptID");
}

std::set<int32_t> PostedAdjustments(cairn::TCairnDatabase& database) {
  return PostedIn(database, "IAdjust", "AdjustmentID");
}

// Takes the documents flagged as posted, replays just those and compares the result with the
// tables. It therefore also fits a run that stopped partway: a document without the flag must have
// left no trace.
void ExpectPostedWhole(cairn::TCairnDatabase& database, const StockWorld& world, bool adjustments_first,
                       const std::string& when) {
  std::vector<Posted> sequence;
  const auto add = [&](bool receipts) {
    for (int32_t id : receipts ? PostedReceipts(database) : PostedAdjustments(database)) {
      sequence.push_back({receipts, id});
    }
  };
  // With adjustments_first set, this call adds the adjustments and the next one the receipts;
  // otherwise the other way round.
  add(!adjustments_first);
  add(adjustments_first);
  const StockState expected = Replay(world, sequence);
  const StockState actual = ReadState(database);
  if (expected.history != actual.history) {
    // Finds the first differing row, to report one pair instead of two whole histories. If one
    // history is the start of the other, n ends at the shorter length and that side prints "none".
    size_t n = 0;
    while (n < expected.history.size() && n < actual.history.size() && expected.history[n] == actual.history[n]) ++n;
    ADD_FAILURE() << "history rows differ from row " << n << " of " << actual.history.size() << " (expected "
                  << expected.history.size()
                  << "): " << (n < actual.history.size() ? testing::PrintToString(actual.history[n]) : "none")
                  << " against " << (n < expected.history.size() ? testing::PrintToString(expected.history[n]) : "none")
                  << " " << when;
  }
  ExpectMapsEqual(expected.on_hand, actual.on_hand, "stock of", when);
  ExpectMapsEqual(expected.wgt_avg_cost, actual.wgt_avg_cost, "cost of", when);
  ExpectMapsEqual(expected.order_line_received, actual.order_line_received, "received on order line", when);
  ExpectMapsEqual(expected.order_status, actual.order_status, "status of order", when);
}

}  // namespace kestal::stock_testing
