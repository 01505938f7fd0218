// Inventory's windows, registered once by the composition root: item types, warehouses, items
// with their picker, the stock totals and history, the receipt window, list and posting dialog,
// and the adjustment posting dialog.
#pragma once

#include "app/kit/window_registry.h"

namespace kestal {

void RegisterInventory(WindowRegistry& windows);

}  // namespace kestal
