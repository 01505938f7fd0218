// The proposals of a shipment's lines and what stays on back order after it, as tables.
#include "app/salesorders/shipment_lines.h"

#include <gtest/gtest.h>

namespace kestal {
namespace {

// Each case sets only the facts it turns on and leaves the rest at their defaults, which are one
// shipment and no back orders. 0.125 and 0.375 have exact binary forms, so they are true halves:
// 0.125 lies between 0.12 and 0.13 and goes to the even 2, and 0.375 goes up to the even 8.
TEST(ShipmentLinesTest, EachLineProposesWhatIsStillToShip) {
  struct Case {
    const char* what;
    ShipLineFacts facts;
    double proposed;
  } cases[] = {
      {"first shipment, nothing shipped", {.qty_ordered = 10}, 10},
      {"first shipment, all shipped", {.qty_ordered = 5, .qty_shipped = 5}, 0},
      {"completed line", {.completed = true, .qty_ordered = 10}, 0},
      {"over-shipped line", {.qty_ordered = 5, .qty_shipped = 7}, 0},
      {"a half to the even neighbour, down", {.qty_ordered = 0.125}, 0.12},
      {"a half to the even neighbour, up", {.qty_ordered = 0.375}, 0.38},
      {"another unposted shipment carries part",
       {.shipments = 2, .customer_allows = true, .item_backorderable = true, .qty_ordered = 10, .other_unposted = 4},
       6},
      {"another unposted shipment carries all",
       {.shipments = 2, .customer_allows = true, .item_backorderable = true, .qty_ordered = 10, .other_unposted = 10},
       0},
      {"second shipment, customer without back orders",
       {.shipments = 2, .customer_allows = false, .item_backorderable = true, .qty_ordered = 10, .qty_shipped = 4},
       0},
      {"second shipment with back orders",
       {.shipments = 2, .customer_allows = true, .item_backorderable = true, .qty_ordered = 10, .qty_shipped = 4},
       6},
      {"second shipment, item not back-orderable",
       {.shipments = 2, .customer_allows = true, .item_backorderable = false, .qty_ordered = 10, .qty_shipped = 4},
       0},
      {"first shipment ignores back-order rules", {.shipments = 1, .qty_ordered = 3}, 3},
  };
  // EXPECT lets the loop go on after a failure, and the case's name tells which row failed, since
  // they all report this line.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ProposedShipQty(c.facts), c.proposed) << c.what;
}

TEST(ShipmentLinesTest, QtyOnOrderIsWhatStaysOnBackOrderAfterTheShipment) {
  // The base for the cases below: 10 ordered less 2 shipped less 3 on this line leaves 5. Each
  // other case copies it and changes only what it tests, so a new fact added here affects them
  // all.
  const ShipOnOrderFacts open{.order_status = 2,
                              .customer_allows = true,
                              .item_backorderable = true,
                              .qty_ordered = 10,
                              .order_qty_shipped = 2,
                              .this_qty = 3};
  struct Case {
    const char* what;
    ShipOnOrderFacts facts;
    double on_order;
  } cases[] = {
      {"open line", open, 5},
      {"posted shipment counts in the order's quantity",
       [&] {
         auto f = open;
         // The 3 on this line are no longer taken off, so 10 less 2 leaves 8.
         f.shipment_posted = true;
         return f;
       }(),
       8},
      {"order completed",
       [&] {
         auto f = open;
         f.order_status = 3;
         return f;
       }(),
       0},
      {"line completed",
       [&] {
         auto f = open;
         f.completed = true;
         return f;
       }(),
       0},
      {"customer without back orders",
       [&] {
         auto f = open;
         f.customer_allows = false;
         return f;
       }(),
       0},
      {"item not back-orderable",
       [&] {
         auto f = open;
         f.item_backorderable = false;
         return f;
       }(),
       0},
      {"shipping more than ordered",
       [&] {
         auto f = open;
         // 10 less 2 less 12 is -4, which must come out as 0.
         f.this_qty = 12;
         return f;
       }(),
       0},
      {"ties to even",
       [&] {
         auto f = open;
         // The other two quantities are set to 0 so that the exact half, 5.125, reaches the
         // rounding unchanged.
         f.qty_ordered = 5.125;
         f.this_qty = 0;
         f.order_qty_shipped = 0;
         return f;
       }(),
       5.12},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ShipQtyOnOrder(c.facts), c.on_order) << c.what;
}

TEST(ShipmentLinesTest, AQuantityAboveWhatRemainsIsAsked) {
  EXPECT_DOUBLE_EQ(RemainingToShip(10, 4, 3), 3);
  // 10 less 8 less 3 is -1, raised to 0.
  EXPECT_DOUBLE_EQ(RemainingToShip(10, 8, 3), 0);
  EXPECT_FALSE(ShipsMoreThanRemains(3, 3));
  // The excess of 0.0000005 is within the tolerance, while the 0.01 below is beyond it.
  EXPECT_FALSE(ShipsMoreThanRemains(3.0000005, 3));
  EXPECT_TRUE(ShipsMoreThanRemains(3.01, 3));
  EXPECT_EQ(OverShipQuestion(4, 3),
            "Qty Shipped 4.00 is more than the 3.00 left to ship on this order line...\rShip it anyway?");
}

}  // namespace
}  // namespace kestal
