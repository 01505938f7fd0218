// The warehouse list ("Warehouses") and the warehouse window ("Warehouse").
//
// A warehouse is a name and four address lines. A new warehouse's key is drawn as the largest + 1
// when it is saved (drawn again when another copy saved that key meanwhile), so two copies adding
// warehouses at once both save. Two warehouses may share a name.
//
// Deleting a warehouse asks first, then deletes it with its stock rows in one transaction, under
// its record lock and after every check (the kit's delete with dependent rows, list_window.h): a
// row that still names it refuses the delete with its reason (inventory_references.h); a row
// another copy holds is reported as the shared edit-error handler reports a locked record (Retry
// tries again); either way nothing is deleted.
#pragma once

#include <string>

#include "app/kit/entry/master_window.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class WarehouseWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit WarehouseWindow(ApplicationContext& context);

  platform::DBEdit* editAddress[4] = {};
};

class WarehousesList : public MasterList<WarehouseWindow> {
  Q_OBJECT

 public:
  explicit WarehousesList(ApplicationContext& context);
};

// Registers the list ("frmWarehouses") and the window ("frmWarehouse").
void RegisterWarehouseWindows(WindowRegistry& windows);

}  // namespace kestal
