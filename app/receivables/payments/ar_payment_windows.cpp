/*
 * Adds the payment window and the payment list to the caller's registry, each through its own
 * registration function.
 */
#include "app/receivables/payments/ar_payment_windows.h"

#include "app/receivables/payments/ar_payment_window.h"
#include "app/receivables/payments/ar_payments_list.h"

namespace kestal {

void RegisterARPaymentWindows(WindowRegistry& windows) {
  RegisterARPaymentWindow(windows);
  RegisterARPaymentsList(windows);
}

}  // namespace kestal
