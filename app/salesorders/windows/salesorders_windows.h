// Sales orders' windows, registered once by the composition root.
#pragma once

#include "app/kit/window_registry.h"

namespace kestal {

void RegisterSalesOrders(WindowRegistry& windows);

}  // namespace kestal
