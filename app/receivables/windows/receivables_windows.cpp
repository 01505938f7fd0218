#include "app/receivables/windows/receivables_windows.h"

#include "app/receivables/codes/customer_type_windows.h"
#include "app/receivables/codes/salesman_windows.h"
#include "app/receivables/customers/customers_list.h"
#include "app/receivables/payments/ar_payment_posting.h"
#include "app/receivables/payments/ar_payment_windows.h"

namespace kestal {

void RegisterReceivables(WindowRegistry& windows) {
  RegisterSalesmanWindows(windows);
  RegisterCustomerTypeWindows(windows);
  RegisterCustomerWindows(windows);
  RegisterARPaymentWindows(windows);
  RegisterPaymentPostingDialog(windows);
}

}  // namespace kestal
