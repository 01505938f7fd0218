// Payables' windows, registered once by the composition root.
#pragma once

#include "app/kit/registry/window_registry.h"

namespace kestal {

void RegisterPayables(WindowRegistry& windows);

}  // namespace kestal
