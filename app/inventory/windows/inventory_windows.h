// Inventory's windows, registered once by the composition root: item types, warehouses, and the
// receipt and adjustment posting dialogs.
#pragma once

#include "app/kit/window_registry.h"

namespace kestal {

void RegisterInventory(WindowRegistry& windows);

}  // namespace kestal
