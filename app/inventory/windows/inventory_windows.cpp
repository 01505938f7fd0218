#include "app/inventory/windows/inventory_windows.h"

#include "app/inventory/adjustments/adjustment_posting.h"
#include "app/inventory/item_types/item_type_windows.h"
#include "app/inventory/receipts/receipt_posting.h"
#include "app/inventory/warehouses/warehouse_windows.h"

namespace kestal {

void RegisterInventory(WindowRegistry& windows) {
  RegisterItemTypeWindows(windows);
  RegisterWarehouseWindows(windows);
  RegisterReceiptPostingDialog(windows);
  RegisterAdjustmentPostingDialog(windows);
}

}  // namespace kestal
