// Shipments as the posting tests write them: a world of customers, items, orders and shipments
// written straight into a company, and what posting them must leave, counted here independently
// of the poster (cents half away from zero through llround, taxes on each code's sum).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_rows.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"

namespace kestal::shipment_testing {

using platform::Variant;

// The tests fill this by position, as in `{2, false, true}`, so swapping the two flags would still
// compile and turn each into the other. The exemption covers tax 1 only; tax 2 is due from every
// customer.
struct TestCustomer {
  int32_t id = 0;
  bool allows_backorders = true;
  bool exempt_from_tax1 = false;
};
struct TestItem {
  int32_t id = 0;
  // One character per code, and a line's whole amount counts under each of them: "GP" puts it in
  // the G sum and in the P sum.
  std::string tax_codes;
  bool stock = true;  // its type keeps inventory
  bool backorderable = true;
};
struct TestOrderLine {
  int32_t item = 0;
  double ordered = 0;
  // What had shipped before posting. ExpectPostedWhole adds the posted quantities to it, so 4
  // already shipped and a posted line of -1.5 must leave 2.5.
  double shipped = 0;
  bool completed = false;
};
struct TestOrder {
  int32_t id = 0;
  int32_t customer = 0;
  // Open, as posting finds it. The cases in shipment_poster_test.cpp expect 3 once posting
  // completes the order and 2 while a line still leaves something to back-order.
  int32_t status = 2;
  std::vector<TestOrderLine> lines{};  // Seq 1, 2, ...
  // Refusals name a shipment by this number: a refused shipment of order 2 is reported as "Order
  // 10002".
  std::string Number() const { return std::to_string(10000 + id); }
};
struct TestShipLine {
  int32_t seq = 0;
  double quantity = 0;
  // 100000 is 10.00 and 55550 is 5.555, so a price can hold a fraction of a cent.
  int64_t price = 0;  // 1/10,000 units
};
struct TestShipment {
  int32_t id = 0;
  int32_t order = 0;
  int32_t warehouse = 1;
  std::vector<TestShipLine> lines{};
};

// Taxes: 1 is G at 5%, 2 is P at 7%; item types: 1 keeps stock, 2 does not.
struct ShipmentWorld {
  std::vector<TestCustomer> customers{};
  std::vector<TestItem> items{};
  std::vector<TestOrder> orders{};
  std::vector<TestShipment> shipments{};

  // The reference points into `orders`, so it must not be kept across a change to that vector. An
  // unknown id throws, so a mistyped world stops the test instead of comparing against nothing.
  const TestOrder& Order(int32_t id) const {
    for (const TestOrder& order : orders) {
      if (order.id == id) return order;
    }
    throw std::logic_error("no order " + std::to_string(id));
  }
  const TestItem& Item(int32_t id) const {
    for (const TestItem& item : items) {
      if (item.id == id) return item;
    }
    throw std::logic_error("no item " + std::to_string(id));
  }
  const TestCustomer& Customer(int32_t id) const {
    for (const TestCustomer& customer : customers) {
      if (customer.id == id) return customer;
    }
    throw std::logic_error("no customer " + std::to_string(id));
  }
};

// Adds and posts one row; fields not named here are left as Append made them.
inline void Append(cairn::TCairnTable& table, const std::vector<std::pair<std::string, Variant>>& values) {
  table.Append();
  for (const auto& [field, value] : values) table.FieldByName(field).SetValue(value);
  table.Post();
}

// Writes the world into the company (rows already there stay).
inline void WriteWorld(cairn::TCairnDatabase& database, const ShipmentWorld& world) {
  auto taxes = OpenCompanyTable(database, "Tax");
  // An empty Tax table stands for a company not yet set up, and it guards the item types too.
  // Later worlds written into the same company therefore reuse both taxes and both types.
  if (taxes->IsEmpty()) {
    Append(*taxes, {{"TaxID", 1},
                    {"TaxName", "GST"},
                    {"TaxCode", "G"},
                    {"Rate", 5.0},
                    {"TaxDescription", "GST"},
                    {"TaxGLAccountID", 1}});
    Append(*taxes, {{"TaxID", 2},
                    {"TaxName", "PST"},
                    {"TaxCode", "P"},
                    {"Rate", 7.0},
                    {"TaxDescription", "PST"},
                    {"TaxGLAccountID", 1}});
    auto types = OpenCompanyTable(database, "ItemType");
    Append(*types, {{"ItemTypeID", 1}, {"TypeName", "Stock"}, {"Inventory", true}});
    Append(*types, {{"ItemTypeID", 2}, {"TypeName", "Service"}, {"Inventory", false}});
  }
  auto customers = OpenCompanyTable(database, "Customer");
  // Customers and items have no such guard, so a world written into a company that already holds
  // them must leave them out, as the case loop in shipment_poster_test.cpp does by clearing both
  // lists after its first case.
  for (const TestCustomer& customer : world.customers) {
    Append(*customers, {{"CustomerID", customer.id},
                        {"CustomerNo", "C" + std::to_string(customer.id)},
                        {"CustomerName", "Customer " + std::to_string(customer.id)},
                        {"Tax1ID", 1},
                        {"Tax2ID", 2},
                        {"Tax1ExemptionNo", customer.exempt_from_tax1 ? "E1" : ""},
                        {"AllowBackorders", customer.allows_backorders},
                        {"DiscPC", 2.0},
                        {"DiscDays", 10},
                        {"NetDays", 30},
                        {"COD", false},
                        {"CurrencyID", 1}});
  }
  auto items = OpenCompanyTable(database, "Item");
  for (const TestItem& item : world.items) {
    Append(*items, {{"ItemID", item.id},
                    {"ItemNo", "I" + std::to_string(item.id)},
                    {"ItemDescription", "Item " + std::to_string(item.id)},
                    {"TaxCodes", item.tax_codes},
                    {"SalesGLAccountID", 1},
                    {"ItemTypeID", item.stock ? 1 : 2},
                    {"Backorderable", item.backorderable}});
  }
  auto orders = OpenCompanyTable(database, "SOrder");
  auto order_lines = OpenCompanyTable(database, "SOrdDet");
  for (const TestOrder& order : world.orders) {
    Append(*orders, {{"OrderID", order.id},
                     {"OrderNo", order.Number()},
                     {"CustomerID", order.customer},
                     {"OrderStatus", order.status},
                     {"PurchaseOrderNo", "PO" + std::to_string(order.id)}});
    int32_t seq = 0;
    for (const TestOrderLine& line : order.lines) {
      // The price of 1.00 and the code Z belong to the order line alone. Neither tax has code Z,
      // so an invoice that took its codes from here instead of from the item would count no tax
      // and miss the expected amount.
      Append(*order_lines, {{"OrderID", order.id},
                            {"Seq", ++seq},
                            {"ItemID", line.item},
                            {"QtyOrdered", line.ordered},
                            {"QtyShipped", line.shipped},
                            {"Completed", line.completed},
                            {"UnitPrice", Variant::FromCurrency(10000)},
                            {"TaxCodes", "Z"}});
    }
  }
  auto shipments = OpenCompanyTable(database, "Shipment");
  auto lines = OpenCompanyTable(database, "ShipDet");
  for (const TestShipment& shipment : world.shipments) {
    // The order must be in this same world even when its row was written earlier; otherwise this
    // throws with the rows before it already written.
    const TestOrder& order = world.Order(shipment.order);
    // The description carries the shipment's id, which is how ExpectPostedWhole tells that an
    // invoice belongs to its shipment. InvoiceNo is not set, because an unposted shipment must
    // show none.
    Append(*shipments, {{"ShipmentID", shipment.id},
                        {"OrderID", order.id},
                        {"OrderNo", order.Number()},
                        {"CustomerID", order.customer},
                        {"ShippedDate", Variant::FromDateTime(platform::EncodeDate(2026, 3, 14))},
                        {"WarehouseID", shipment.warehouse},
                        {"Description", "Shipment " + std::to_string(shipment.id)},
                        {"GLPeriod", 3},
                        {"GLYear", 2026},
                        {"Posted", false},
                        {"BillOfLadingPrinted", false}});
    for (const TestShipLine& line : shipment.lines) {
      Append(*lines, {{"ShipmentID", shipment.id},
                      {"Seq", line.seq},
                      {"OrderID", order.id},
                      {"QtyShipped", line.quantity},
                      {"UnitPrice", Variant::FromCurrency(line.price)},
                      {"ItemOvDesc", ""}});
    }
  }
}

// The invoice a shipment must make, counted independently: its amount and two taxes, in cents.
struct ExpectedInvoice {
  // In cents; the amount ends up including both taxes.
  int64_t amount = 0, tax1 = 0, tax2 = 0;
  int lines = 0;
};
inline ExpectedInvoice ExpectedInvoiceOf(const ShipmentWorld& world, const TestShipment& shipment) {
  const TestOrder& order = world.Order(shipment.order);
  const TestCustomer& customer = world.Customer(order.customer);
  std::map<char, int64_t> sums;  // cents per code
  ExpectedInvoice expected;
  for (const TestShipLine& line : shipment.lines) {
    // The same threshold as posting: a zero line makes no invoice line, while a negative one does
    // and lowers the sums.
    if (std::fabs(line.quantity) <= 0.000001) continue;
    ++expected.lines;
    // Quantity times ten-thousandths, divided by 100, gives cents: 1 × 55550 is 555.5, rounded to
    // 556. Each line is rounded before it joins the sums, so the tax is taken on whole cents.
    const int64_t cents = std::llround(line.quantity * static_cast<double>(line.price) / 100.0);
    expected.amount += cents;
    // Seq counts from 1 and the vector from 0. `at` throws for a line the order lacks, so this
    // must be called only for shipments that could be posted; ExpectPostedWhole skips the unposted
    // ones first.
    const std::string& codes = world.Item(order.lines.at(static_cast<size_t>(line.seq) - 1).item).tax_codes;
    for (char code : codes) sums[code] += cents;
  }
  // Tax is rounded once on the code's sum, not per line: two lines of 10 cents at 5% owe 1 cent
  // together, where rounding each would give 2. For G 2556 and P 556 the taxes are 127.8, so 128,
  // and 38.92, so 39; with lines of 2000 and 556 the amount is 2723.
  if (!customer.exempt_from_tax1) expected.tax1 = std::llround(5.0 * static_cast<double>(sums['G']) / 100.0);
  expected.tax2 = std::llround(7.0 * static_cast<double>(sums['P']) / 100.0);
  expected.amount += expected.tax1 + expected.tax2;
  return expected;
}

// Currency is held in ten-thousandths, so 272300 reads as 2723 cents. The division drops any
// fraction of a cent, and null counts as 0.
inline int64_t CentsIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsCurrency() / 100; }

// Expects each shipment of the world wholly posted or not at all, and what the posted ones leave
// in the orders and the stock; answers how many are posted.
inline int ExpectPostedWhole(cairn::TCairnDatabase& database, const ShipmentWorld& world, const std::string& when) {
  SCOPED_TRACE(when);
  auto shipments = OpenCompanyTable(database, "Shipment");
  // Opened by InvoiceNo because a shipment records its invoice's number, not its key.
  auto invoices = OpenCompanyTable(database, "ARInv", "InvoiceNo");
  auto invoice_lines = OpenCompanyTable(database, "ARInvDet");
  std::map<std::pair<int32_t, int32_t>, double> shipped;          // order line: posted quantity
  std::map<std::pair<int32_t, int32_t>, double> not_yet_updated;  // item, warehouse
  int posted = 0;
  for (const TestShipment& shipment : world.shipments) {
    EXPECT_TRUE(SeekKey(*shipments, {Variant(shipment.id)}));
    const bool is_posted = BooleanIn(shipments->FieldByName("Posted"));
    const platform::TField& number = shipments->FieldByName("InvoiceNo");
    // An unposted shipment adds nothing to the two maps, so quantities it left behind on an order
    // line show up as a mismatch in the checks after this loop.
    if (!is_posted) {
      EXPECT_TRUE(number.IsNull() || number.AsString().empty()) << "shipment " << shipment.id;
      continue;
    }
    ++posted;
    if (!SeekKey(*invoices, {Variant(number.AsString())})) {
      ADD_FAILURE() << "no invoice for shipment " << shipment.id;
      continue;
    }
    EXPECT_EQ(invoices->RecordCount(), 1) << "one invoice per number";
    EXPECT_EQ(invoices->FieldByName("Description").AsString(), "Shipment " + std::to_string(shipment.id));
    const ExpectedInvoice expected = ExpectedInvoiceOf(world, shipment);
    EXPECT_EQ(CentsIn(invoices->FieldByName("InvoiceAmount")), expected.amount) << "shipment " << shipment.id;
    EXPECT_EQ(CentsIn(invoices->FieldByName("Owing")), expected.amount);
    EXPECT_TRUE(BooleanIn(invoices->FieldByName("SOInvoice")));
    const int32_t invoice_id = IntegerIn(invoices->FieldByName("ARInvoiceID"));
    // The seek gives only the first part of the line key, and the count is read as that invoice's
    // lines. A shipment of nothing but zero lines still has its invoice, with 0 lines.
    EXPECT_EQ(SeekKey(*invoice_lines, {Variant(invoice_id)}) ? invoice_lines->RecordCount() : 0, expected.lines);
    const TestOrder& order = world.Order(shipment.order);
    for (const TestShipLine& line : shipment.lines) {
      if (std::fabs(line.quantity) > 0.000001) shipped[{order.id, line.seq}] += line.quantity;
      const TestItem& item = world.Item(order.lines.at(static_cast<size_t>(line.seq) - 1).item);
      // Zero quantities are added too: the entry this creates demands a balance row holding 0.
      // Sums run over all posted shipments of the world, so the balance must have started at
      // nothing for that item and warehouse.
      if (item.stock) not_yet_updated[{item.id, shipment.warehouse}] += line.quantity;
    }
  }
  auto order_lines = OpenCompanyTable(database, "SOrdDet");
  // Every order is checked, shipped or not; a line without posted quantity must still hold what it
  // began with.
  for (const TestOrder& order : world.orders) {
    for (size_t n = 0; n < order.lines.size(); ++n) {
      const int32_t seq = static_cast<int32_t>(n) + 1;
      EXPECT_TRUE(SeekKey(*order_lines, {Variant(order.id), Variant(seq)}));
      const double expected = order.lines[n].shipped + shipped[std::make_pair(order.id, seq)];
      EXPECT_NEAR(FloatIn(order_lines->FieldByName("QtyShipped")), expected, 1e-9)
          << "order " << order.id << " line " << seq;
    }
  }
  auto balances = OpenCompanyTable(database, "IBalance");
  for (const auto& [key, quantity] : not_yet_updated) {
    EXPECT_TRUE(SeekKey(*balances, {Variant(key.first), Variant(key.second)}));
    EXPECT_NEAR(FloatIn(balances->FieldByName("QtyShippedNotYetUpd")), quantity, 1e-9)
        << "item " << key.first << " warehouse " << key.second;
  }
  return posted;
}

// A world of `count` shipments of 1 to 5 lines over orders of their own (one order in five
// shipped twice), two customers with back orders and one without and exempt from tax 1, eight
// items (stock and service, back-orderable or not, codes G, P, GP or none). Quantities are whole
// or halves, some 0 and some negative; prices whole cents.
inline ShipmentWorld RandomWorld(uint32_t seed, int count) {
  // A fixed seed repeats the same world, but each value depends on the draws before it, so adding,
  // removing or reordering a `pick` changes everything after it.
  std::mt19937 random(seed);
  auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  ShipmentWorld world;
  world.customers = {{1, true, false}, {2, false, true}, {3, true, false}};
  const char* codes[] = {"G", "P", "GP", ""};
  // Items 1 and 5 get P, 2 and 6 GP, 3 and 7 no code, 4 and 8 G. Items 3 and 6 are services, and
  // the even ones can be back-ordered. With only two codes in play, no shipment is refused for too
  // many taxes.
  for (int32_t id = 1; id <= 8; ++id) world.items.push_back({id, codes[id % 4], id % 3 != 0, id % 2 == 0});
  int32_t order_id = 0;
  for (int32_t id = 1; id <= count; ++id) {
    // The first shipment always opens an order; later ones do so four times in five and otherwise
    // ship the latest order again.
    if (order_id == 0 || pick(0, 4) != 0) {
      TestOrder order{.id = ++order_id, .customer = pick(1, 3)};
      const int lines = pick(1, 5);
      // Only the fifth line of a five-line order is marked completed.
      for (int n = 0; n < lines; ++n) order.lines.push_back({pick(1, 8), static_cast<double>(pick(1, 20)), 0, n == 4});
      world.orders.push_back(order);
    }
    const TestOrder& order = world.orders.back();
    TestShipment shipment{.id = id, .order = order.id, .warehouse = pick(1, 2)};
    for (size_t n = 0; n < order.lines.size(); ++n) {
      // Besides the one draw in seven that forces 0, quantities run from -1 to 12 in halves and
      // are not held to what was ordered. Half of an odd number of cents lands exactly on a half
      // cent, which exercises the rounding.
      const double quantity = pick(0, 6) == 0 ? 0 : pick(-2, 24) / 2.0;
      shipment.lines.push_back({static_cast<int32_t>(n) + 1, quantity, static_cast<int64_t>(pick(1, 99999)) * 100});
    }
    world.shipments.push_back(shipment);
  }
  return world;
}

}  // namespace kestal::shipment_testing
