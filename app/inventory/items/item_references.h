// The rows that keep an item from being deleted.
//
// An item goes only while nothing names it: every document line, count and vendor item that
// names a deleted item would post stock, history or costs for an item that no longer exists.
// Each kind of row is read afresh, in this order, and the first one found is the refusal
// ("Unable to delete '<number>: <description>'...\r<reason>"):
//   history rows         "Inventory History data (posted transactions) exists for this item"
//   invoice lines        "Invoice(s) exist for this item"
//   sales order lines    "This item is on sales order '<order no.>'." (empty when the order is gone)
//   adjustment lines     "Adjustment(s) exist for this item"
//   receipt lines        "Receipt(s) exist for this item": a receipt line names no item itself, but
//                        the purchase order line it receives, whose vendor item names the item
//   physical counts      "Physical count(s) exist for this item"
//   vendor items         "Vendor item(s) exist for this item"
//   stock rows           "Stock on hand exists for this item", else "Stock shipped and not yet
//                        invoiced exists for this item" (an item on order has a vendor item)
// A stock row (`IBalance`) whose quantities are empty or 0 is no reference: the list deletes the
// item's empty stock rows with it, in the delete's one transaction, after these checks.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/application_context.h"

namespace kestal {

// Raises the refusal (std::runtime_error) when a row names the item `item_id`; `name` is the
// item's number and description as the refusal shows them.
void CheckItemDelete(ApplicationContext& context, int32_t item_id, const std::string& name);

}  // namespace kestal
