/*
 * Works out what a shipment line proposes to ship, what stays on back order after it, and how
 * taking an order fills the lines. The quantity functions only calculate from the facts they are
 * given. ReadOrderShipFacts gathers the facts that hold for the whole order, and the line rule in
 * ShipmentFromOrder joins them to the order line and its item before it calls ProposedShipQty.
 * That rule keeps its facts from one line to the next, so it depends on the lines of a take coming
 * in rising `Seq` order.
 */
#include "app/salesorders/shipment_lines.h"

#include <algorithm>
#include <memory>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/posting_rows.h"
#include "app/salesorders/order_rules.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"
#include "platform/locale/number_format.h"

namespace kestal {

double ProposedShipQty(const ShipLineFacts& facts) {
  if (facts.completed) return 0;
  // The count includes this shipment, so 1 means the order has no other and the back-order rules
  // below do not apply.
  const bool later = facts.shipments > 1;
  if (later && !facts.customer_allows) return 0;
  // With 10 ordered, 4 shipped and 3 on other unposted shipments, 3 are left. An over-shipped
  // line, 5 ordered and 7 shipped, comes to -2 and is raised to 0.
  const double left = std::max(0.0, ProposedQuantity(facts.qty_ordered - facts.qty_shipped - facts.other_unposted));
  if (left != 0 && later && !facts.item_backorderable) return 0;
  return left;
}

double ShipQtyOnOrder(const ShipOnOrderFacts& facts) {
  if (facts.order_status != static_cast<int>(SalesOrderStatus::kOnOrder) || facts.completed || !facts.customer_allows)
    return 0;
  double left = facts.qty_ordered - facts.order_qty_shipped;
  // Posting adds the shipment's quantity to the order line's `QtyShipped`, so taking it off again
  // for a posted shipment would count it twice.
  if (!facts.shipment_posted) left -= facts.this_qty;
  left = std::max(0.0, ProposedQuantity(left));
  return facts.item_backorderable ? left : 0;
}

// The same sum as in ProposedShipQty without the completed and back-order rules, so it can be
// above 0 on a line that proposes 0.
double RemainingToShip(double qty_ordered, double qty_shipped, double other_unposted) {
  return std::max(0.0, ProposedQuantity(qty_ordered - qty_shipped - other_unposted));
}

// The tolerance keeps the tiny remainders of floating-point subtraction from raising the question
// when the two quantities are really equal.
bool ShipsMoreThanRemains(double typed, double remaining) { return typed - remaining > kQuantityTolerance; }

std::string OverShipQuestion(double typed, double remaining) {
  return "Qty Shipped " + platform::FormatFloat("0.00##", typed) + " is more than the " +
         platform::FormatFloat("0.00##", remaining) + " left to ship on this order line...\rShip it anyway?";
}

OrderShipFacts ReadOrderShipFacts(cairn::TCairnDatabase& database, int32_t order_id, int32_t shipment_id) {
  OrderShipFacts facts;
  auto orders = OpenCompanyTable(database, "SOrder");
  // When the order or its customer is not found, `customer_allows` stays false, and a later
  // shipment then proposes 0.
  if (orders->Locate("OrderID", platform::Variant(order_id), {})) {
    auto customers = OpenCompanyTable(database, "Customer");
    const int32_t customer = IntegerIn(orders->FieldByName("CustomerID"));
    facts.customer_allows = customers->Locate("CustomerID", platform::Variant(customer), {}) &&
                            BooleanIn(customers->FieldByName("AllowBackorders"));
  }
  // The shipments are those whose lines name the order (the claim's count).
  auto lines = CompanyTableOn(database, "ShipDet");
  lines->SetFilterText(FilterTerm("OrderID", platform::Variant(order_id)));
  lines->SetFiltered(true);
  lines->Open();
  auto shipments = OpenCompanyTable(database, "Shipment");
  int others = 0;
  int32_t last = 0;
  bool last_unposted = false;
  // The lines come in shipment order: a shipment is read at its first line.
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const int32_t shipment = IntegerIn(lines->FieldByName("ShipmentID"));
    // The shipment being filled is left out here and added back as the 1 at the end, so it counts
    // once whether or not its lines are written yet.
    if (shipment == shipment_id) continue;
    // Testing `others == 0` lets the first line through whatever its shipment number is, even one
    // equal to the 0 that `last` starts with.
    if (others == 0 || shipment != last) {
      ++others;
      // A shipment whose header is not found counts as unposted, so its quantities still reduce
      // what is proposed.
      last_unposted = !(shipments->Locate("ShipmentID", platform::Variant(shipment), {}) &&
                        BooleanIn(shipments->FieldByName("Posted")));
    }
    last = shipment;
    if (last_unposted) {
      facts.other_unposted[IntegerIn(lines->FieldByName("Seq"))] += FloatIn(lines->FieldByName("QtyShipped"));
    }
  }
  facts.shipments = others + 1;
  return facts;
}

namespace {

// The facts of one take, read at its first line: the lines come in `Seq` order, so a line whose
// number does not follow the last one begins another take.
struct TakeFacts {
  int32_t shipment = -1;
  int32_t order = -1;
  int32_t last_seq = 0;
  OrderShipFacts order_facts;
  std::unique_ptr<cairn::TCairnTable> items;
};

// The names of the take; the lines' rule is ShipmentFromOrder's.
TakeKind ShipmentTake() {
  return TakeKind{.what = "Order",
                  .source = "SOrder",
                  .source_key = "OrderID",
                  .source_number = "OrderNo",
                  .source_lines = "SOrdDet",
                  .claim_field = "NumberOfShipments",
                  .target = "Shipment",
                  .target_what = "Shipment",
                  .target_key = "ShipmentID",
                  .target_lines = "ShipDet",
                  .header_fields = {"CustomerID", "CarrierID", "FrtPaymentMethod", "Description", "OrderNo"},
                  .line = {}};
}

}  // namespace

TakeKind ShipmentFromOrder(cairn::TCairnDatabase& database) {
  // Shared, so that copies of the line rule work on the same facts and the open `Item` table
  // instead of each starting afresh.
  auto facts = std::make_shared<TakeFacts>();
  TakeKind kind = ShipmentTake();
  kind.retry_unclaimed = true;
  // The rule holds the database by reference, so the database must outlive the returned kind.
  kind.line = [&database, facts](const platform::TDataSet& order_line, platform::TDataSet& line) {
    const int32_t shipment = IntegerIn(line.FieldByName("ShipmentID"));
    const int32_t order = IntegerIn(order_line.FieldByName("OrderID"));
    const int32_t seq = IntegerIn(order_line.FieldByName("Seq"));
    if (shipment != facts->shipment || order != facts->order || seq <= facts->last_seq) {
      facts->shipment = shipment;
      facts->order = order;
      facts->order_facts = ReadOrderShipFacts(database, order, shipment);
      facts->items = OpenCompanyTable(database, "Item");
    }
    facts->last_seq = seq;
    const auto other = facts->order_facts.other_unposted.find(seq);
    // An item that is not found counts as not back-orderable, which matters only when the order
    // has another shipment.
    const bool backorderable =
        facts->items->Locate("ItemID", platform::Variant(IntegerIn(order_line.FieldByName("ItemID"))), {}) &&
        BooleanIn(facts->items->FieldByName("Backorderable"));
    const ShipLineFacts line_facts{
        .completed = BooleanIn(order_line.FieldByName("Completed")),
        .shipments = facts->order_facts.shipments,
        .customer_allows = facts->order_facts.customer_allows,
        .item_backorderable = backorderable,
        .qty_ordered = FloatIn(order_line.FieldByName("QtyOrdered")),
        .qty_shipped = FloatIn(order_line.FieldByName("QtyShipped")),
        .other_unposted = other == facts->order_facts.other_unposted.end() ? 0.0 : other->second};
    line.FieldByName("QtyShipped").SetAsFloat(ProposedShipQty(line_facts));
    line.FieldByName("UnitPrice").SetValue(order_line.FieldByName("UnitPrice").Value());
    line.FieldByName("ItemOvDesc").SetValue(order_line.FieldByName("ItemOvDesc").Value());
  };
  return kind;
}

bool SetShipmentClaim(cairn::TCairnDatabase& database, int32_t order_id) {
  // This kind holds names only, with no database and no line rule, so one instance serves each
  // call whichever database is passed.
  static const TakeKind kind = ShipmentTake();
  return CountTakeClaim(database, kind, order_id);
}

std::string ShipmentClaimNotReset(cairn::TCairnDatabase& database, int32_t order_id) {
  static const TakeKind kind = ShipmentTake();
  return TakeNotReset(database, kind, order_id);
}

}  // namespace kestal
