#include "app/salesorders/windows/salesorders_windows.h"

#include "app/salesorders/carriers/carrier_windows.h"
#include "app/salesorders/orders/sales_order_window.h"

namespace kestal {

void RegisterSalesOrders(WindowRegistry& windows) {
  RegisterCarrierWindows(windows);
  RegisterSalesOrderWindow(windows);
}

}  // namespace kestal
