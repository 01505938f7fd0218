// "Quantity Available": for every stock item (its type keeps inventory), what will be free as the
// open sales orders ship and the open purchase orders arrive, in the order of their requested
// dates. Each item starts from its current balance, Σ over its warehouses of on hand less shipped
// but not invoiced, and each open order line prints its effect and the running balance after it.
//
// The effect of a line of an order on order:
//   sales order: a completed line nothing; before the order's first posted shipment, all it
//     ordered; after, what is left to ship (never below 0), and only when the item can be
//     back-ordered and the customer takes back orders; taken away from the balance;
//   purchase order: a completed line nothing; before the order's first posted receipt, all it
//     ordered; after, what is left to receive (never below 0); in stock units (the vendor item's
//     quantity per unit); added to the balance.
// A line whose effect is 0 does not print; an item's gap under it prints only after a line.
//
// Options: an item type and an item, each appended to the three WHERE lines of the query
// (" AND (I.ItemTypeID = 3)") and named in the selection label ("Type: Parts     Item: Hinge").
#pragma once

#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/kit/core/report_options.h"
#include "app/salesorders/reports/sales_order_reports.h"

namespace kestal {

// What decides the effect of an order line.
struct AvailabilityFacts {
  bool sales = true;             // a sales order's line, else a purchase order's
  bool posted = false;           // the order has a posted shipment (receipt)
  bool completed = false;        // the line's
  bool backorderable = false;    // the item's (sales)
  bool customer_allows = false;  // the customer's `AllowBackorders` (sales)
  double qty_ordered = 0;        // in stock units
  double qty_shipped = 0;        // shipped or received, in stock units
};
// The line's effect on the balance (negative for a sales order); 0 leaves the line out.
double AvailabilityEffect(const AvailabilityFacts& facts);

// The query with the options (`column` "ItemTypeID" or "ItemID", the key, the label's prefix and
// text) appended to its three WHERE lines, and the selection label.
SplicedReport QuantityAvailableSql(const std::vector<ChosenOption>& options);

ReportDefinition QuantityAvailableDefinition(ApplicationContext& context, const std::vector<ChosenOption>& options);

}  // namespace kestal
