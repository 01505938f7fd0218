/*
 * Enters the carrier, sales order, shipment, bill of lading and report windows, and shipment
 * posting, in one WindowRegistry: a single call hands the caller's registry to each area's own
 * register function in turn, and nothing is kept here between calls.
 */
#include "app/salesorders/windows/salesorders_windows.h"

#include "app/salesorders/carriers/carrier_windows.h"
#include "app/salesorders/documents/order_print_dialogs.h"
#include "app/salesorders/orders/sales_order_window.h"
#include "app/salesorders/orders/sales_orders_list.h"
#include "app/salesorders/reports/so_reports_window.h"
#include "app/salesorders/shipments/shipment_posting.h"
#include "app/salesorders/shipments/shipments_list.h"

namespace kestal {

void RegisterSalesOrders(WindowRegistry& windows) {
  RegisterCarrierWindows(windows);
  RegisterSalesOrderWindow(windows);
  RegisterSalesOrdersList(windows);
  RegisterShipmentPosting(windows);
  RegisterBillsOfLading(windows);
  RegisterSalesOrderReports(windows);
  RegisterShipmentWindows(windows);
}

}  // namespace kestal
