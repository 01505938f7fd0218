// Inventory's windows, registered once by the composition root: item types, warehouses, items
// with their picker, the stock totals and history, the receipts and the adjustments, each with
// its window, list and posting dialog.
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterInventory(WindowRegistry& windows);

}  // namespace kestal
