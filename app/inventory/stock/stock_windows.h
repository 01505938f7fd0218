// The windows of the stock on hand and its movements, registered once by inventory's registration.
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

// Registers the totals ("frmInvTotals") and the history ("frmInvHistory").
void RegisterStockWindows(WindowRegistry& windows);

}  // namespace kestal
