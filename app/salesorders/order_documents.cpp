/*
 * Works out the lines and totals of picking slips, bills of lading and quotes from the company's
 * tables. The two back-order rules are pure functions of their facts; `OrderLineLookups` gathers
 * those facts for one line by moving its own order, customer and item tables. The three document
 * functions walk a document's lines through one such object, then add up weights or attach taxes
 * and terms. A looked-up row is read only when its lookup succeeded, so missing rows leave blanks
 * or zeros. Consecutive lines of one order share a single order and customer lookup.
 */
#include "app/salesorders/order_documents.h"

#include <memory>
#include <tuple>

#include "app/kit/core/company_table.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/receivables/invoice_print_texts.h"
#include "app/salesorders/order_rules.h"
#include "app/salesorders/order_taxes.h"
#include "engine/components/cairn_table.h"

namespace kestal {

namespace {

// An empty number counts as 0, so quantities, weights and percentages can be used in sums without
// a null check.
double FloatOf(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// The line's item (its table positioned on it); false when it is gone.
bool OnItem(cairn::TCairnTable& items, const platform::TDataSet& line) {
  return items.Locate("ItemID", platform::Variant(IntegerIn(line.FieldByName("ItemID"))), {});
}

// The line's own text wins even when the item is gone; `items` is read only when `item_found` says
// it stands on the line's item.
std::string DescriptionOf(const platform::TDataSet& line, const cairn::TCairnTable& items, bool item_found) {
  const std::string override_text = TextIn(line.FieldByName("ItemOvDesc"));
  if (!override_text.empty()) return override_text;
  return item_found ? TextIn(items.FieldByName("ItemDescription")) : std::string();
}

// Runs `visit` on each line of the order, in line order.
template <class Visit>
void ForEachLine(cairn::TCairnDatabase& database, int32_t order_id, const Visit& visit) {
  // The same value at both ends limits the walk to this order. `visit` gets the walking table
  // itself, so it must read the current row and leave the cursor in place.
  auto lines = OpenCompanyTable(database, "SOrdDet");
  lines->SetRange({platform::Variant(order_id)}, {platform::Variant(order_id)});
  for (lines->First(); !lines->Eof(); lines->Next()) visit(*lines);
}

// The item of a shipping document's line, `found` when `items` stands on it.
ShippedItem ShippedItemOf(const platform::TDataSet& line, const cairn::TCairnTable& items, bool found) {
  // `ext_weight` stays 0 here, because the quantity to multiply by differs per document; the
  // callers fill it in.
  return {.item_no = found ? TextIn(items.FieldByName("ItemNo")) : std::string(),
          .description = DescriptionOf(line, items, found),
          .unit_weight = found ? FloatOf(items.FieldByName("UnitWgtGross")) : 0};
}

}  // namespace

double QtyOnOrder(const PickFacts& facts) {
  if (facts.order_status != static_cast<int>(SalesOrderStatus::kOnOrder) || facts.completed) return 0;
  // Before the first shipment the whole rest is to be picked, whatever the back-order settings;
  // afterwards customer and item must both allow it.
  if (HasShipments(facts.number_of_shipments) && !(facts.customer_allows && facts.item_backorderable)) return 0;
  const double left = facts.qty_ordered - facts.qty_shipped;
  // Over-shipping gives no negative quantity: 10 ordered and 12 shipped leaves 0.
  return left < 0 ? 0 : left;
}

// Counts this shipment exactly once. With 300 ordered, 100 shipped earlier and 50 on this
// shipment, an unposted one gives 300 - 100 - 50 = 150; once posted the order line holds 150
// shipped, and 300 - 150 is again 150.
double LadingBackorder(const LadingFacts& facts) {
  if (facts.order_status != static_cast<int>(SalesOrderStatus::kOnOrder) || facts.completed || !facts.customer_allows) {
    return 0;
  }
  // A posted shipment is in the order line's shipped quantity already.
  double left = facts.qty_ordered - facts.order_qty_shipped;
  if (!facts.shipment_posted) left -= facts.line_qty_shipped;
  if (left < 0 || !facts.item_backorderable) return 0;
  return left;
}

OrderLineLookups::OrderLineLookups(cairn::TCairnDatabase& database)
    : database_(database),
      orders_(OpenCompanyTable(database, "SOrder")),
      customers_(OpenCompanyTable(database, "Customer")),
      items_(OpenCompanyTable(database, "Item")) {}

OrderLineLookups::~OrderLineLookups() = default;

bool OrderLineLookups::OnOrder(const platform::TDataSet& line) {
  const int32_t order_id = IntegerIn(line.FieldByName("OrderID"));
  // Skips both lookups while the order stays the same, including for an order already known to be
  // missing. This relies on nothing else moving `orders_` or `customers_`.
  if (order_id == order_id_) return order_found_;
  order_id_ = order_id;
  order_found_ = orders_->Locate("OrderID", platform::Variant(order_id), {});
  // The order's `CustomerID` is read only if the order was found; otherwise the customer counts as
  // missing too, and so as taking no back orders.
  customer_found_ =
      order_found_ &&
      customers_->Locate("CustomerID", platform::Variant(IntegerIn(orders_->FieldByName("CustomerID"))), {});
  return order_found_;
}

PickingSlipLine OrderLineLookups::PickingLine(const platform::TDataSet& line) {
  const bool order_found = OnOrder(line);
  const bool found = OnItem(*items_, line);
  const double qty_on_order =
      !order_found
          ? 0
          : QtyOnOrder({.order_status = IntegerIn(orders_->FieldByName("OrderStatus")),
                        .number_of_shipments = IntegerIn(orders_->FieldByName("NumberOfShipments")),
                        .completed = line.FieldByName("Completed").AsBoolean(),
                        .customer_allows = customer_found_ && customers_->FieldByName("AllowBackorders").AsBoolean(),
                        .item_backorderable = found && items_->FieldByName("Backorderable").AsBoolean(),
                        .qty_ordered = FloatOf(line.FieldByName("QtyOrdered")),
                        .qty_shipped = FloatOf(line.FieldByName("QtyShipped"))});
  PickingSlipLine row{ShippedItemOf(line, *items_, found), qty_on_order};
  // Weighs what is still to pick, not what was ordered: 200 left at 2.5 each weighs 500, and a
  // completed line weighs nothing.
  row.ext_weight = row.qty_on_order * row.unit_weight;
  return row;
}

BillOfLadingLine OrderLineLookups::LadingLine(const platform::TDataSet& line) {
  // Both tables are opened together, so testing one is enough. Picking slips and quotes never open
  // them.
  if (!shipments_) {
    shipments_ = OpenCompanyTable(database_, "Shipment");
    order_lines_ = OpenCompanyTable(database_, "SOrdDet");
  }
  const bool order_found = OnOrder(line);
  const bool shipment_found =
      shipments_->Locate("ShipmentID", platform::Variant(IntegerIn(line.FieldByName("ShipmentID"))), {});
  // The shipment line names its order line by order and sequence number; ordered and shipped
  // totals, completion and the item come from that row.
  const bool order_line_found = SeekKey(*order_lines_, {platform::Variant(IntegerIn(line.FieldByName("OrderID"))),
                                                        platform::Variant(IntegerIn(line.FieldByName("Seq")))});
  // The item is taken from the order line, so without that line the number and unit weight stay
  // empty, though the shipment line's override and quantity still print.
  const bool found = order_line_found && OnItem(*items_, *order_lines_);
  BillOfLadingLine row{ShippedItemOf(line, *items_, found), FloatOf(line.FieldByName("QtyShipped")), 0};
  // Without the order or its line there is nothing to compare with, and the back order stays 0. A
  // missing shipment counts as unposted, so its quantity is still subtracted.
  if (order_found && order_line_found) {
    row.qty_on_backorder =
        LadingBackorder({.order_status = IntegerIn(orders_->FieldByName("OrderStatus")),
                         .completed = BooleanIn(order_lines_->FieldByName("Completed")),
                         .customer_allows = customer_found_ && BooleanIn(customers_->FieldByName("AllowBackorders")),
                         .item_backorderable = found && BooleanIn(items_->FieldByName("Backorderable")),
                         .qty_ordered = FloatOf(order_lines_->FieldByName("QtyOrdered")),
                         .order_qty_shipped = FloatOf(order_lines_->FieldByName("QtyShipped")),
                         .line_qty_shipped = row.qty_shipped,
                         .shipment_posted = shipment_found && BooleanIn(shipments_->FieldByName("Posted"))});
  }
  row.ext_weight = row.unit_weight * row.qty_shipped;
  return row;
}

QuoteLine OrderLineLookups::QuotingLine(const platform::TDataSet& line) {
  const bool order_found = OnOrder(line);
  const bool found = OnItem(*items_, line);
  // Without the order no tax codes are known, and the line then shows none.
  const std::string tax1 = order_found ? ChargedTaxOf(*orders_, 1).code : std::string();
  const std::string tax2 = order_found ? ChargedTaxOf(*orders_, 2).code : std::string();
  return {.quantity = FloatOf(line.FieldByName("QtyOrdered")),
          .item_no = found ? TextIn(items_->FieldByName("ItemNo")) : std::string(),
          .description = DescriptionOf(line, *items_, found),
          .unit_price = MoneyOf(line.FieldByName("UnitPrice")),
          .tax_codes = ApplicableTaxCodes(TextIn(line.FieldByName("TaxCodes")), tax1, tax2).substr(0, 2),
          .amount = ExtAmountOf(line).value_or(0)};
}

PickingSlip PickingSlipOf(cairn::TCairnDatabase& database, int32_t order_id) {
  PickingSlip slip;
  OrderLineLookups lookups(database);
  ForEachLine(database, order_id, [&](cairn::TCairnTable& line) {
    PickingSlipLine row = lookups.PickingLine(line);
    // The total adds the unrounded line weights.
    slip.total_weight += row.ext_weight;
    slip.lines.push_back(std::move(row));
  });
  return slip;
}

BillOfLading BillOfLadingOf(cairn::TCairnDatabase& database, int32_t shipment_id) {
  BillOfLading bill;
  // One object serves all lines of the shipment; it moves to another order by itself if a line
  // names one.
  OrderLineLookups lookups(database);
  auto lines = OpenCompanyTable(database, "ShipDet");
  lines->SetRange({platform::Variant(shipment_id)}, {platform::Variant(shipment_id)});
  for (lines->First(); !lines->Eof(); lines->Next()) {
    BillOfLadingLine row = lookups.LadingLine(*lines);
    bill.total_weight += row.ext_weight;
    bill.lines.push_back(std::move(row));
  }
  return bill;
}

std::string QuoteTerms(bool cod, double discount_percent, std::optional<int> discount_days, int net_days) {
  return PrintedTerms(cod, discount_percent, discount_days, net_days).substr(0, 60);
}

Quote QuoteOf(cairn::TCairnDatabase& database, int32_t order_id) {
  Quote quote;
  auto order = OpenCompanyTable(database, "SOrder");
  // An order that is gone returns the empty quote before lines or totals are read.
  if (!order->Locate("OrderID", platform::Variant(order_id), {})) return quote;
  const ChargedTax tax1 = ChargedTaxOf(*order, 1), tax2 = ChargedTaxOf(*order, 2);
  // The lookups hold their own order table, so walking the lines does not move `order`, which the
  // totals below still read.
  OrderLineLookups lookups(database);
  ForEachLine(database, order_id, [&](cairn::TCairnTable& line) { quote.lines.push_back(lookups.QuotingLine(line)); });
  // The taxes of the stored buckets, as the order window counted them.
  const TaxableBuckets buckets = BucketsOf(*order);
  quote.tax1 = TaxOn(buckets, tax1);
  quote.tax2 = TaxOn(buckets, tax2);
  quote.total = MoneyOf(order->FieldByName("OrderAmount"));
  // Derived from the stored total rather than from the lines, so subtotal and taxes always add up
  // to the printed total: 1,070.00 less 70.00 gives 1,000.00.
  quote.subtotal = AddMoney(quote.total, NegateMoney(AddMoney(quote.tax1, quote.tax2)));
  auto taxes = OpenCompanyTable(database, "Tax");
  // The rate printed is the one charged on the order, while only the description comes from the
  // tax table. An empty tax ID or a missing tax leaves the text empty.
  for (auto [id_field, rate, text] :
       {std::tuple{"Tax1ID", tax1.rate, &quote.tax1_text}, std::tuple{"Tax2ID", tax2.rate, &quote.tax2_text}}) {
    const platform::TField& id = order->FieldByName(id_field);
    if (!id.IsNull() && taxes->Locate("TaxID", platform::Variant(id.AsInteger()), {})) {
      *text = TaxDescriptionRate(TextIn(taxes->FieldByName("TaxDescription")), rate).substr(0, 30);
    }
  }
  auto customer = OpenCompanyTable(database, "Customer");
  // Terms and currency both hang on the customer; without one they stay empty, while lines and
  // amounts remain.
  if (customer->Locate("CustomerID", platform::Variant(IntegerIn(order->FieldByName("CustomerID"))), {})) {
    // Empty discount days are passed on as no value, leaving it to the terms text how to show
    // them.
    const platform::TField& days = customer->FieldByName("DiscDays");
    quote.terms = QuoteTerms(customer->FieldByName("COD").AsBoolean(), FloatOf(customer->FieldByName("DiscPC")),
                             days.IsNull() ? std::nullopt : std::optional<int>(days.AsInteger()),
                             IntegerIn(customer->FieldByName("NetDays")));
    auto currencies = OpenCompanyTable(database, "Currency");
    if (currencies->Locate("CurrencyID", platform::Variant(IntegerIn(customer->FieldByName("CurrencyID"))), {})) {
      quote.currency = TextIn(currencies->FieldByName("CurrencyName"));
    }
  }
  return quote;
}

}  // namespace kestal
