#include "app/salesorders/windows/salesorders_windows.h"

#include "app/salesorders/carriers/carrier_windows.h"
#include "app/salesorders/orders/sales_order_window.h"
#include "app/salesorders/orders/sales_orders_list.h"

namespace kestal {

void RegisterSalesOrders(WindowRegistry& windows) {
  RegisterCarrierWindows(windows);
  RegisterSalesOrderWindow(windows);
  RegisterSalesOrdersList(windows);
}

}  // namespace kestal
