#include "app/receivables/windows/receivables_windows.h"

#include "app/receivables/codes/customer_type_windows.h"
#include "app/receivables/codes/salesman_windows.h"
#include "app/receivables/customers/customers_list.h"

namespace kestal {

void RegisterReceivables(WindowRegistry& windows) {
  RegisterSalesmanWindows(windows);
  RegisterCustomerTypeWindows(windows);
  RegisterCustomerWindows(windows);
}

}  // namespace kestal
