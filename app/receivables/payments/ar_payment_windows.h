// The customer payment windows, registered once by receivables.
#pragma once

#include "app/kit/registry/window_opener.h"

namespace kestal {

// The payment window ("frmARPayment") and the payment list ("frmARPayments").
void RegisterARPaymentWindows(WindowRegistry& windows);

}  // namespace kestal
