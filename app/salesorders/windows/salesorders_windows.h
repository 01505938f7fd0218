// Sales orders' windows, registered once by the composition root.
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterSalesOrders(WindowRegistry& windows);

}  // namespace kestal
