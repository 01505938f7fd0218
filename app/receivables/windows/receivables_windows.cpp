#include "app/receivables/windows/receivables_windows.h"

#include "app/receivables/payments/ar_payment_posting.h"

namespace kestal {

void RegisterReceivables(WindowRegistry& windows) { RegisterPaymentPostingDialog(windows); }

}  // namespace kestal
