// What a shipment proposes for the lines of the order it is taken from, and what stays on back
// order once it is shipped.
//
// A shipment has one line per order line. Each proposes what is still to ship: ordered less what
// posted shipments shipped (the order line's `QtyShipped`) and less what the order's other
// unposted shipments carry on that line, so two shipments typed before either is posted do not
// both ship the whole order; two decimals, an exact half to the even neighbour, never below 0.
// A completed line proposes 0. A later shipment of the order (it is not the order's only one)
// proposes 0 unless the customer takes back orders and the item can be back-ordered.
//
// A shipment is a document taken from its order (app/kit/core/document_take.h): taking the order
// writes the lines, and the order's `NumberOfShipments` is the number of shipments whose lines
// name it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "app/kit/core/document_take.h"
#include "engine/components/cairn_database.h"

namespace kestal {

// What decides a shipment line's proposal.
struct ShipLineFacts {
  bool completed = false;           // the order line
  int shipments = 1;                // the order's shipments, this one included
  bool customer_allows = false;     // `Customer`.`AllowBackorders`
  bool item_backorderable = false;  // `Item`.`Backorderable`
  double qty_ordered = 0;
  double qty_shipped = 0;     // by posted shipments
  double other_unposted = 0;  // on the order's other unposted shipments
};

// The quantity a shipment line proposes (see the file comment).
double ProposedShipQty(const ShipLineFacts& facts);

// What stays on back order after a shipment line ("Qty on Order"): 0 unless the order is On Order,
// the line is not completed and the customer takes back orders; then ordered − shipped − this
// line's quantity (while the shipment is unposted), two decimals (ties to even), never below 0, and
// 0 unless the item can be back-ordered.
struct ShipOnOrderFacts {
  int order_status = 0;
  bool completed = false;
  bool customer_allows = false;
  bool item_backorderable = false;
  double qty_ordered = 0;
  double order_qty_shipped = 0;
  double this_qty = 0;
  bool shipment_posted = false;
};
double ShipQtyOnOrder(const ShipOnOrderFacts& facts);

// What is left to ship on an order line once posted shipments and the order's other unposted
// shipments are counted.
double RemainingToShip(double qty_ordered, double qty_shipped, double other_unposted);
// Whether a typed shipment quantity ships more than remains (beyond 0.000001).
bool ShipsMoreThanRemains(double typed, double remaining);
// "Qty Shipped <typed> is more than the <remaining> left to ship on this order line...\rShip it
// anyway?"
std::string OverShipQuestion(double typed, double remaining);

// What an order's shipments say to one of them: how many there are (this one included), whether
// the customer takes back orders, and what the other unposted ones carry on each line (by `Seq`).
struct OrderShipFacts {
  int shipments = 1;
  bool customer_allows = false;
  std::map<int32_t, double> other_unposted;
};
// Read afresh for the shipment `shipment_id` of the order `order_id`.
OrderShipFacts ReadOrderShipFacts(cairn::TCairnDatabase& database, int32_t order_id, int32_t shipment_id);

// The shipment taken from a sales order: its lines as proposed above, the order's unit price and
// override description; its header given the order's customer, carrier, freight payment method,
// description and number. The kind reads `database` while it writes the lines. An order left
// whose claim could not be counted is counted again behind a Retry/Cancel prompt.
TakeKind ShipmentFromOrder(cairn::TCairnDatabase& database);
// Sets the order's `NumberOfShipments` to the number of shipments whose lines name it, under its
// record lock; false when the order is gone. The engine's error passes on when another user holds
// the order.
bool SetShipmentClaim(cairn::TCairnDatabase& database, int32_t order_id);
// "Order '<no.>' cannot be reset at this time...\rIt is currently being updated by another user.
// Please try again later".
std::string ShipmentClaimNotReset(cairn::TCairnDatabase& database, int32_t order_id);

}  // namespace kestal
