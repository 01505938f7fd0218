#include "app/inventory/windows/inventory_windows.h"

#include "app/inventory/adjustments/adjustment_list.h"
#include "app/inventory/count/count_windows.h"
#include "app/inventory/item_types/item_type_windows.h"
#include "app/inventory/items/items_list.h"
#include "app/inventory/receipts/receipts_list.h"
#include "app/inventory/reports/inv_reports_window.h"
#include "app/inventory/stock/stock_windows.h"
#include "app/inventory/warehouses/warehouse_windows.h"

namespace kestal {

void RegisterInventory(WindowRegistry& windows) {
  RegisterItemTypeWindows(windows);
  RegisterWarehouseWindows(windows);
  RegisterItemWindows(windows);
  RegisterStockWindows(windows);
  RegisterReceiptWindows(windows);
  RegisterAdjustmentWindows(windows);
  RegisterCountWindows(windows);
  RegisterInventoryReports(windows);
}

}  // namespace kestal
