// Receipt posting in a scratch company: the costs, quantities and history a line leaves against
// figures worked out by hand, the order lines and orders it updates, the receipts it refuses,
// the receipt it fails when an order cannot be updated, and a few hundred generated documents
// against the replay of the rules.
#include "app/inventory/receipt_poster.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/inventory/adjustment_poster.h"
#include "app/inventory/stock_posting_test_support.h"
#include "app/kit/core/company_test_support.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

using platform::Currency;
using platform::Variant;
using stock_testing::MoneyOf;
using stock_testing::NeverAsked;
using stock_testing::StockWorld;
using stock_testing::TestOrder;
using stock_testing::TestReceipt;

// Each test describes its rows in a StockWorld, writes them with WriteWorld, posts, and reads the
// tables back. Rows returns values as text, so ids are compared through std::to_string and
// quantities through std::stod.
class ReceiptPostingTest : public kit_testing::CompanyTest {
 protected:
  cairn::TCairnDatabase& database() { return *database_; }

  // The `IBalance` row of the pair, written straight (stock that has no history here).
  void WriteStock(int32_t item, int32_t warehouse, double quantity) {
    AddRow("IBalance",
           {{"ItemID", Variant(item)}, {"WarehouseID", Variant(warehouse)}, {"QtyOnHand", Variant(quantity)}});
  }
  // Reads the stored average through a table opened for this call. A missing item fails the
  // expectation but does not end the test.
  Currency CostOf(int32_t item) {
    auto items = OpenTable("Item");
    EXPECT_TRUE(items->Locate("ItemID", Variant(item), {}));
    return items->FieldByName("WgtAvgCost").AsCurrency();
  }
  double StockOf(int32_t item, int32_t warehouse) {
    for (const auto& row : Rows("IBalance", {"ItemID", "WarehouseID", "QtyOnHand"})) {
      if (row.at("ItemID") == std::to_string(item) && row.at("WarehouseID") == std::to_string(warehouse)) {
        return std::stod(row.at("QtyOnHand"));
      }
    }
    // Stands for a pair with no `IBalance` row, so that a missing row cannot pass for a stock of
    // zero.
    return -999999;
  }
  // Takes every receipt still unposted, including those an earlier run in the same test refused or
  // failed.
  PostingOutcome PostAll() { return PostUnposted<ReceiptPoster>(database(), NeverAsked); }
};

// One receipt line per case, each of its own item, vendor and order, posted in one run; the
// figures are the rules worked by hand.
TEST_F(ReceiptPostingTest, EachLineLeavesTheCostQuantityAndAverageWorkedOutByHand) {
  struct Case {
    const char* what;
    Currency cost_before;
    // An empty list means the item has no `IBalance` row at all before the receipt, not a row of
    // zero.
    std::vector<std::pair<int32_t, double>> stock_before;  // warehouse, quantity
    double received;
    Currency unit_cost;
    // Zero units make both the quantity and the stock cost zero instead of dividing by zero. The
    // average then stays: (5 * 2 + 0) / 5 = 2.
    double units_per_purchase_unit;
    // A rate of 0 counts as no rate, and the unit cost is taken as it stands.
    double rate;
    // Rounded to two decimals: 0.125 packs of 3 is 0.375, stored as 0.38.
    double quantity;      // in stock units
    // Kept to four decimals: a pack of 3 at 10 costs 3.3333 a unit.
    Currency stock_cost;  // per stock unit
    // The value before plus the value received, over the units of both: 15 at 2 and 30 at 2.5 give
    // 105 / 45 = 2.3333, and 1 at 0.0001 with 1 free gives 0.00005, rounded up to 0.0001. Where
    // that has no meaning the old cost stays: 2 - 2 leaves no units to divide by, and 5 * 1 - 3 *
    // 2 is a value of -1. Stock at no cost takes the received cost, even when the quantity
    // received is 0.
    Currency cost_after;
  } cases[] = {
      {"no stock before: the received cost", MoneyOf(5), {}, 4, MoneyOf(3), 1, 0, 4, MoneyOf(3), MoneyOf(3)},
      {"stock at no cost: the received cost", 0, {{1, 10}}, 2, MoneyOf(1.5), 1, 0, 2, MoneyOf(1.5), MoneyOf(1.5)},
      {"10 at 2 and 10 at 3", MoneyOf(2), {{1, 10}}, 10, MoneyOf(3), 1, 1, 10, MoneyOf(3), MoneyOf(2.5)},
      {"3 at 1 and 1 at 2", MoneyOf(1), {{1, 3}}, 1, MoneyOf(2), 1, 0, 1, MoneyOf(2), MoneyOf(1.25)},
      {"a half unit rounds away from zero", MoneyOf(0.0001), {{1, 1}}, 1, 0, 1, 0, 1, 0, MoneyOf(0.0001)},
      {"a pack of 12 at a rate of 1.25 onto 15 at 2",
       MoneyOf(2),
       {{1, 15}},
       2.5,
       MoneyOf(24),
       12,
       1.25,
       30,
       MoneyOf(2.5),
       MoneyOf(2.3333)},
      {"stock over every warehouse", MoneyOf(2), {{1, 4}, {2, 6}}, 10, MoneyOf(3), 1, 0, 10, MoneyOf(3), MoneyOf(2.5)},
      {"taking stock to zero keeps the cost", MoneyOf(3), {{1, 2}}, -2, MoneyOf(5), 1, 0, -2, MoneyOf(5), MoneyOf(3)},
      {"a value below zero keeps the cost", MoneyOf(1), {{1, 5}}, -3, MoneyOf(2), 1, 0, -3, MoneyOf(2), MoneyOf(1)},
      {"nothing received onto stock at no cost", 0, {{1, 5}}, 0, MoneyOf(4), 1, 0, 0, MoneyOf(4), MoneyOf(4)},
      {"no units per purchase unit: nothing and free", MoneyOf(2), {{1, 5}}, 3, MoneyOf(4), 0, 0, 0, 0, MoneyOf(2)},
      {"a rate of 1 converts nothing", MoneyOf(2), {}, 1, MoneyOf(7), 1, 1.0000001, 1, MoneyOf(7), MoneyOf(7)},
      {"quantity to cents, half away from zero",
       MoneyOf(1),
       {},
       0.125,
       MoneyOf(10),
       3,
       0,
       0.38,
       MoneyOf(3.3333),
       MoneyOf(3.3333)},
  };
  StockWorld world;
  world.warehouses = 2;
  int32_t id = 0;
  for (const Case& c : cases) {
    // One id serves as currency, vendor, vendor item, order and receipt of a case, and its item is
    // 10000 + id. No case can therefore disturb another's stock or average, although all are
    // posted in one run.
    ++id;
    world.items.push_back({10000 + id, c.cost_before});
    world.currencies.push_back({id, c.rate});
    world.vendors.push_back({id, id});
    world.vendor_items.push_back({id, id, 10000 + id, c.units_per_purchase_unit});
    TestOrder order{.order_id = id, .vendor_id = id, .warehouse_id = 1};
    // More is ordered than any case receives, so no order completes here.
    order.lines.push_back({.seq = 1, .vitem_id = id, .qty_ordered = 100, .unit_cost = c.unit_cost});
    world.orders.push_back(order);
    world.receipts.push_back(world.ReceiptOf(order, id, {c.received}));
  }
  stock_testing::WriteWorld(database(), world);
  id = 0;
  for (const Case& c : cases) {
    ++id;
    // Has to be stored before the run, because the average weighs the stock it finds at posting
    // time.
    for (const auto& [warehouse, quantity] : c.stock_before) WriteStock(10000 + id, warehouse, quantity);
  }

  const PostingOutcome outcome = PostAll();
  // Lines of zero and negative quantity must post too, not be skipped or refused.
  EXPECT_EQ(outcome.posted, static_cast<int>(std::size(cases)));
  EXPECT_TRUE(outcome.failures.empty());
  const auto history = Rows("IHist", {"ItemID", "Quantity", "UnitCost", "TransType", "TransDescription", "ReceiptID"});
  // Stops the test on a mismatch, because the loop below indexes `history` by case.
  ASSERT_EQ(history.size(), std::size(cases));
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Receipts post in id order with one line each, so row 0 belongs to receipt 1. The index is
    // taken before `id` moves on.
    const auto& row = history[static_cast<size_t>(id)];
    ++id;
    EXPECT_EQ(row.at("ItemID"), std::to_string(10000 + id));
    EXPECT_DOUBLE_EQ(std::stod(row.at("Quantity")), c.quantity);
    EXPECT_EQ(row.at("UnitCost"), platform::CurrToStr(c.stock_cost));
    EXPECT_EQ(row.at("TransType"), "3");
    EXPECT_EQ(row.at("ReceiptID"), std::to_string(id));
    EXPECT_EQ(CostOf(10000 + id), c.cost_after);
    // Every receipt goes to warehouse 1, so only that warehouse's stock before counts. With 4
    // there and 6 in warehouse 2, receiving 10 leaves 14 here.
    double first_before = 0;
    for (const auto& [warehouse, quantity] : c.stock_before) first_before += warehouse == 1 ? quantity : 0;
    EXPECT_DOUBLE_EQ(StockOf(10000 + id, 1), first_before + c.quantity) << "the receipt's warehouse";
    for (const auto& [warehouse, quantity] : c.stock_before) {
      // Other warehouses weigh in the average, but their own quantity must not move.
      if (warehouse != 1) {
        EXPECT_DOUBLE_EQ(StockOf(10000 + id, warehouse), quantity) << "another warehouse";
      }
    }
  }
}

// Compares a whole history row, so a wrong or extra reference to a source document shows as well
// as a wrong figure.
TEST_F(ReceiptPostingTest, TheHistoryRowNamesTheReceiptAndItsOrder) {
  StockWorld world;
  // The order uses the second warehouse, so a row that fell back to the first would be noticed.
  world.warehouses = 2;
  world.items = {{10000, 0}};
  world.vendors = {{1, 0}};
  world.vendor_items = {{1, 1, 10000, 1}};
  TestOrder order{.order_id = 1, .vendor_id = 1, .warehouse_id = 2};
  order.lines = {{.seq = 1, .vitem_id = 1, .qty_ordered = 5, .unit_cost = MoneyOf(2)}};
  world.orders = {order};
  TestReceipt with_order = world.ReceiptOf(order, 1, {3});
  with_order.number = "1001";
  with_order.order_number = "10001";
  // Year and period are set on the receipt itself; the history row must repeat them.
  with_order.gl_year = 2025;
  with_order.gl_period = 11;
  TestReceipt without_order = world.ReceiptOf(order, 2, {1});
  without_order.number = "1002";
  // Only the printed number is blank. The receipt still belongs to order 1 and posts, but its text
  // ends after the receipt number.
  without_order.order_number = "";
  world.receipts = {with_order, without_order};
  stock_testing::WriteWorld(database(), world);

  EXPECT_EQ(PostAll().posted, 2);
  const auto history =
      Rows("IHist", {"ItemID", "WarehouseID", "GLYear", "GLPeriod", "TransType", "TransDate", "Quantity", "UnitCost",
                     "TransDescription", "ReceiptID", "AdjustmentID", "ARInvoiceID"});
  ASSERT_EQ(history.size(), 2u);
  // The receipt is the row's only source, so the adjustment and invoice ids stay null rather than
  // zero.
  EXPECT_EQ(history[0], (kit_testing::ScratchCompany::Row{{"ItemID", "10000"},
                                                          {"WarehouseID", "2"},
                                                          {"GLYear", "2025"},
                                                          {"GLPeriod", "11"},
                                                          {"TransType", "3"},
                                                          {"TransDate", "11/10/2025"},
                                                          {"Quantity", "3"},
                                                          {"UnitCost", "2"},
                                                          {"TransDescription", "Receipt: 1001   PO: 10001"},
                                                          {"ReceiptID", "1"},
                                                          {"AdjustmentID", "<null>"},
                                                          {"ARInvoiceID", "<null>"}}));
  EXPECT_EQ(history[1].at("TransDescription"), "Receipt: 1002");
  EXPECT_EQ(ReceiptHistoryText("1001", "10001"), "Receipt: 1001   PO: 10001");
}

TEST_F(ReceiptPostingTest, OrderLinesCountWhatArrivedAndAnOrderCompletesWhenEveryLineIsIn) {
  // Order lines: ordered, received before, closed by the buyer; then the quantities of one receipt.
  struct Case {
    const char* what;
    int32_t status;
    std::vector<std::tuple<double, double, bool>> lines;
    std::vector<double> received;
    // The order line's total after posting, not this receipt's share: 1 in before and 2 now gives
    // 3.
    std::vector<double> received_after;
    // Only status 2 may turn into 3. Of 3 ordered with 1 in before, 2 more completes the order,
    // while 1.5 leaves 0.5 open. A line marked completed does not hold the order back at 1 of 3.
    // 4.9999995 of 5 counts as full; statuses 1 and 4 stay whatever arrives.
    int32_t status_after;
  } cases[] = {
      {"every line in full", 2, {{5, 0, false}, {3, 1, false}}, {5, 2}, {5, 3}, 3},
      {"one line short", 2, {{5, 0, false}, {3, 1, false}}, {5, 1.5}, {5, 2.5}, 2},
      {"the short line closed by the buyer", 2, {{5, 0, false}, {3, 1, false}}, {5, 0}, {5, 1}, 2},
      {"the open line closed by the buyer", 2, {{5, 0, false}, {3, 1, true}}, {5, 0}, {5, 1}, 3},
      {"received beyond what was ordered", 2, {{5, 0, false}}, {7}, {7}, 3},
      {"within the tolerance", 2, {{5, 0, false}}, {4.9999995}, {4.9999995}, 3},
      {"a work sheet stays one", 1, {{5, 0, false}}, {5}, {5}, 1},
      {"a cancelled order stays cancelled", 4, {{5, 0, false}}, {5}, {5}, 4},
  };
  StockWorld world;
  world.items = {{10000, 0}};
  world.vendors = {{1, 0}};
  world.vendor_items = {{1, 1, 10000, 1}};
  int32_t id = 0;
  for (const Case& c : cases) {
    // The order and its receipt share the id. All cases use one item and one vendor, since only
    // the order side is compared here.
    TestOrder order{.order_id = ++id, .vendor_id = 1, .warehouse_id = 1, .status = c.status};
    int32_t seq = 0;
    for (const auto& [ordered, received, completed] : c.lines) {
      order.lines.push_back({.seq = ++seq,
                             .vitem_id = 1,
                             .qty_ordered = ordered,
                             .qty_received = received,
                             .completed = completed,
                             .unit_cost = MoneyOf(1)});
    }
    world.orders.push_back(order);
    world.receipts.push_back(world.ReceiptOf(order, id, c.received));
  }
  stock_testing::WriteWorld(database(), world);
  EXPECT_EQ(PostAll().posted, static_cast<int>(std::size(cases)));

  const auto lines = Rows("POrdDet", {"OrderID", "Seq", "QtyReceived"});
  const auto orders = Rows("POrder", {"OrderID", "OrderStatus"});
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    std::vector<double> received;
    for (const auto& row : lines) {
      // Collected in table order, which has to be `Seq` order for the comparison with the expected
      // list.
      if (row.at("OrderID") == std::to_string(id)) received.push_back(std::stod(row.at("QtyReceived")));
    }
    EXPECT_EQ(received, c.received_after);
    // Order ids run from 1 without gaps, so order `id` is row `id - 1`.
    EXPECT_EQ(orders[static_cast<size_t>(id - 1)].at("OrderStatus"), std::to_string(c.status_after));
  }
}

TEST_F(ReceiptPostingTest, ASecondReceiptOfACompletedOrderLeavesTheOrderAlone) {
  StockWorld world;
  world.items = {{10000, 0}};
  world.vendors = {{1, 0}};
  world.vendor_items = {{1, 1, 10000, 1}};
  TestOrder order{.order_id = 1, .vendor_id = 1, .warehouse_id = 1};
  order.lines = {{.seq = 1, .vitem_id = 1, .qty_ordered = 5, .unit_cost = MoneyOf(1)}};
  world.orders = {order};
  world.receipts = {world.ReceiptOf(order, 1, {5})};
  stock_testing::WriteWorld(database(), world);
  EXPECT_EQ(PostAll().posted, 1);
  EXPECT_EQ(Rows("POrder", {"OrderStatus"}).at(0).at("OrderStatus"), "3");

  // The order is held by another user: a receipt that touched it would fail.
  stock_testing::StockWorld second;
  // The second world holds nothing but the new receipt, so writing it adds no second copy of the
  // item, vendor or order.
  second.receipts = {world.ReceiptOf(order, 2, {1})};
  stock_testing::WriteWorld(database(), second);
  auto held = OpenTable("POrder");
  // The edit keeps the order row taken until Cancel. Posting may read status 3 from it, but must
  // not try to edit it.
  held->Edit();
  const PostingOutcome outcome = PostAll();
  held->Cancel();
  EXPECT_EQ(outcome.posted, 1);
  EXPECT_TRUE(outcome.failures.empty());
  // The order line still counts what arrives after completion: 5 + 1 = 6, beyond the 5 ordered.
  EXPECT_EQ(Rows("POrdDet", {"QtyReceived"}).at(0).at("QtyReceived"), "6");
}

// What another user holds makes the receipt fail as a whole; the run goes on with the next.
TEST_F(ReceiptPostingTest, AnOrderLineOrOrderThatCannotBeUpdatedFailsTheReceiptWhole) {
  // Both rounds run in the same company, so each shifts its ids by 10 to stay clear of the rows
  // the other wrote.
  int32_t base = 0;
  for (const char* held_table : {"POrdDet", "POrder"}) {
    SCOPED_TRACE(held_table);
    const int32_t item = 20000 + base;
    StockWorld world;
    world.items = {{item, MoneyOf(1)}};
    world.vendors = {{1 + base, 0}};
    world.vendor_items = {{1 + base, 1 + base, item, 1}};
    // Two receipts of two orders: the first meets the held row, the second does not and shows that
    // the run carries on.
    for (int32_t n = 1; n <= 2; ++n) {
      TestOrder order{.order_id = base + n, .vendor_id = 1 + base, .warehouse_id = 1};
      order.lines = {{.seq = 1, .vitem_id = 1 + base, .qty_ordered = 2, .unit_cost = MoneyOf(3)},
                     {.seq = 2, .vitem_id = 1 + base, .qty_ordered = 2, .unit_cost = MoneyOf(3)}};
      world.orders.push_back(order);
      world.receipts.push_back(world.ReceiptOf(order, base + n, {2, 2}));
    }
    stock_testing::WriteWorld(database(), world);

    // The first order's last line, or the order itself: the receipt writes its first line (or
    // all of them) before it meets the row.
    auto held = OpenTable(held_table);
    held->SetRange({Variant(base + 1)}, {Variant(base + 1)});
    held->Last();
    held->Edit();
    const PostingOutcome outcome = PostAll();
    held->Cancel();

    EXPECT_EQ(outcome.posted, 1);
    // Stops here unless there is exactly one failure, since the next check reads it by index.
    ASSERT_EQ(outcome.failures.size(), 1u);
    // A test receipt's number is 1000 plus its id unless a test sets another.
    EXPECT_EQ(outcome.failures[0].document, std::to_string(1000 + base + 1));
    const std::set<int32_t> posted = stock_testing::PostedReceipts(database());
    EXPECT_EQ(posted.count(base + 1), 0u) << "the failed receipt stays unposted";
    EXPECT_EQ(posted.count(base + 2), 1u) << "the next one posts";
    // The failed receipt left nothing: its order, history, stock and cost are the next one's alone.
    for (const auto& row : Rows("POrdDet", {"OrderID", "QtyReceived"})) {
      if (row.at("OrderID") == std::to_string(base + 1)) {
        EXPECT_EQ(row.at("QtyReceived"), "0");
      }
    }
    for (const auto& row : Rows("POrder", {"OrderID", "OrderStatus"})) {
      if (row.at("OrderID") == std::to_string(base + 1)) {
        EXPECT_EQ(row.at("OrderStatus"), "2");
      }
      if (row.at("OrderID") == std::to_string(base + 2)) {
        EXPECT_EQ(row.at("OrderStatus"), "3");
      }
    }
    int rows = 0;
    for (const auto& row : Rows("IHist", {"ItemID", "ReceiptID"})) {
      // Skips the history the other round left under its own item.
      if (row.at("ItemID") != std::to_string(item)) continue;
      EXPECT_EQ(row.at("ReceiptID"), std::to_string(base + 2));
      ++rows;
    }
    // The two lines of the second receipt, and no row from the first.
    EXPECT_EQ(rows, 2);
    // Two lines of 2 units from the second receipt alone; anything the failed one left behind
    // would add to this.
    EXPECT_DOUBLE_EQ(StockOf(item, 1), 4);
    // The cost of 1 is gone: with no stock before, the first line sets 3, and the second gives (2
    // * 3 + 2 * 3) / 4 = 3.
    EXPECT_EQ(CostOf(item), MoneyOf(3));

    // Once the other user lets go, the receipt posts.
    EXPECT_EQ(PostAll().posted, 1);
    // The retry adds its own 4 units once, which also shows that the failed attempt had added
    // none.
    EXPECT_DOUBLE_EQ(StockOf(item, 1), 8);
    base += 10;
  }
}

// Each round writes one broken and one sound receipt. Refused receipts stay unposted in the
// company, so later runs meet them again.
TEST_F(ReceiptPostingTest, AReceiptNamingRowsThatAreGoneIsRefusedByNumberAndLineWithNothingWritten) {
  struct Case {
    const char* what;
    // Changes the world before it is stored, so the row is missing from the start. The id 99 is
    // never used: the ids of the five rounds end at 43.
    std::function<void(StockWorld&)> break_it;
    std::string reason;
  } cases[] = {
      {"vendor gone", [](StockWorld& w) { w.receipts[0].vendor_id = 99; }, "Vendor no longer exists"},
      {"order line gone", [](StockWorld& w) { w.receipts[0].lines[1].seq = 7; },
       "Line 7: Purchase order line no longer exists"},
      {"line of another order", [](StockWorld& w) { w.receipts[0].lines[1].order_id = 99; },
       "Line 2: Purchase order line no longer exists"},
      {"vendor item gone", [](StockWorld& w) { w.orders[0].lines[1].vitem_id = 99; },
       "Line 2: Vendor item no longer exists"},
      {"item gone", [](StockWorld& w) { w.vendor_items[1].item_id = 99; }, "Line 2: Item no longer exists"},
  };
  int32_t base = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StockWorld world;
    world.items = {{10000 + base, MoneyOf(1)}, {10001 + base, MoneyOf(1)}};
    world.vendors = {{1 + base, 0}};
    // The sound receipt has vendor item 3 to itself, so breaking vendor item 2 or its item cannot
    // touch it.
    world.vendor_items = {{1 + base, 1 + base, 10000 + base, 1},
                          {2 + base, 1 + base, 10001 + base, 1},
                          {3 + base, 1 + base, 10000 + base, 1}};
    // The first receipt is broken; the second, of another order, is sound.
    TestOrder broken{.order_id = 1 + base, .vendor_id = 1 + base, .warehouse_id = 1};
    broken.lines = {{.seq = 1, .vitem_id = 1 + base, .qty_ordered = 5, .unit_cost = MoneyOf(2)},
                    {.seq = 2, .vitem_id = 2 + base, .qty_ordered = 5, .unit_cost = MoneyOf(2)}};
    TestOrder sound{.order_id = 2 + base, .vendor_id = 1 + base, .warehouse_id = 1};
    sound.lines = {{.seq = 1, .vitem_id = 3 + base, .qty_ordered = 5, .unit_cost = MoneyOf(2)}};
    world.orders = {broken, sound};
    world.receipts = {world.ReceiptOf(broken, 1 + base, {5, 5}), world.ReceiptOf(sound, 2 + base, {1})};
    // Runs after the receipts are built from their orders, so a change to an order line or vendor
    // item does not rework the receipt.
    c.break_it(world);
    stock_testing::WriteWorld(database(), world);

    // The receipts refused in the cases before are refused again, named first.
    const PostingOutcome outcome = PostAll();
    EXPECT_EQ(outcome.posted, 1) << "the run goes on";
    // One refusal from each round so far: in the third round `base` is 20, which makes 3.
    ASSERT_EQ(outcome.failures.size(), static_cast<size_t>(base / 10 + 1));
    // Receipts are taken in id order, so this round's refusal, with the highest id, comes last.
    EXPECT_EQ(outcome.failures.back().document, std::to_string(1001 + base));
    EXPECT_EQ(outcome.failures.back().message, c.reason);
    EXPECT_EQ(stock_testing::PostedReceipts(database()).count(1 + base), 0u);
    // No history row may name the refused receipt, not even for its intact first line.
    for (const auto& row : Rows("IHist", {"ReceiptID"})) EXPECT_NE(row.at("ReceiptID"), std::to_string(1 + base));
    base += 10;
  }
}

// A few hundred generated documents: adjustments first (stock, also below zero), then receipts
// over it; every pair's stock equals the sum of its history, and the costs, history rows and
// orders equal the replay of the rules.
TEST_F(ReceiptPostingTest, GeneratedDocumentsLeaveStockEqualToHistoryAndCostsEqualToTheReplay) {
  const StockWorld world = stock_testing::RandomWorld(57, 160, 4, 80);
  stock_testing::WriteWorld(database(), world);
  // Has to run before the receipts, because each average depends on the stock already there. The
  // replay below is told the same order.
  EXPECT_EQ(PostUnposted<AdjustmentPoster>(database(), NeverAsked).posted, 80);
  const PostingOutcome outcome = PostAll();
  EXPECT_EQ(outcome.posted, 160);
  // The message is only evaluated when the expectation fails, that is when there is a failure to
  // read, so `at(0)` does not throw on success.
  EXPECT_TRUE(outcome.failures.empty()) << outcome.failures.at(0).message;

  std::map<std::pair<std::string, std::string>, double> history_sum;
  for (const auto& row : Rows("IHist", {"ItemID", "WarehouseID", "Quantity"})) {
    history_sum[{row.at("ItemID"), row.at("WarehouseID")}] += std::stod(row.at("Quantity"));
  }
  const auto balances = Rows("IBalance", {"ItemID", "WarehouseID", "QtyOnHand"});
  // Equal counts catch a pair that has history but no balance row, which the loop over the
  // balances would miss.
  EXPECT_EQ(balances.size(), history_sum.size());
  for (const auto& row : balances) {
    // The extra parentheses keep the comma of the key from being read as a separator of macro
    // arguments. A balance without history is compared with 0, the value the map adds for a new
    // key.
    EXPECT_DOUBLE_EQ(std::stod(row.at("QtyOnHand")), (history_sum[{row.at("ItemID"), row.at("WarehouseID")}]))
        << "item " << row.at("ItemID") << " in warehouse " << row.at("WarehouseID");
  }
  stock_testing::ExpectPostedWhole(database(), world, /*adjustments_first=*/true, "after posting");

  // Posting again finds nothing left.
  EXPECT_EQ(CountUnposted<ReceiptPoster>(database()), 0);
  // A second run must not post a receipt twice, which would double its quantities.
  EXPECT_EQ(PostAll().posted, 0);
}

}  // namespace
}  // namespace kestal
