// The AR invoice windows' one registration: the invoice window, the list, the print and print setup dialogs and the
// posting dialog.
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

void RegisterARInvoiceWindows(WindowRegistry& windows);

}  // namespace kestal
