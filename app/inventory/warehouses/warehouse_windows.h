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

#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class WarehouseWindow : public EntryWindow {
  Q_OBJECT

 public:
  explicit WarehouseWindow(ApplicationContext& context);

  platform::PageControl* pages = nullptr;
  platform::DBEdit* editWarehouseName = nullptr;
  platform::DBEdit* editAddress[4] = {};

 private:
  void UpdateCaption();
};

class WarehousesList : public ListWindow {
  Q_OBJECT

 public:
  explicit WarehousesList(ApplicationContext& context);
  // The entry window Edit or New made last (for the callers that go on with it).
  WarehouseWindow* LastEntry() const { return last_entry_; }

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;

 private:
  WarehouseWindow* last_entry_ = nullptr;
};

// Registers the list ("frmWarehouses") and the window ("frmWarehouse").
void RegisterWarehouseWindows(WindowRegistry& windows);

}  // namespace kestal
