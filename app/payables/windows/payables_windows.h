// Payables' windows, registered once by the composition root.
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterPayables(WindowRegistry& windows);

}  // namespace kestal
