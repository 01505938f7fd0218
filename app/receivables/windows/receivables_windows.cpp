#include "app/receivables/windows/receivables_windows.h"

#include "app/receivables/payments/ar_payment_windows.h"

namespace kestal {

void RegisterReceivables(WindowRegistry& windows) { RegisterARPaymentWindows(windows); }

}  // namespace kestal
