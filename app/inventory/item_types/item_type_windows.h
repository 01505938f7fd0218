// The item type list ("Item Types") and the item type window ("Item Type").
//
// An item type says whether its items are stock items ("Inventory:") and at which cost they are
// taken ("Default Costing Method": weighted average 1 or standard 2, the only values the window
// stores; a type read with any other method is saved as weighted average, the cost every reader
// takes it at). The method is greyed while the type is no stock type, and keeps its value. A new
// type is a stock type at weighted average; its key is drawn as the largest + 1 when it is saved
// (drawn again when another copy saved that key meanwhile). Two types may share a name. A type
// some item still has cannot be deleted.
#pragma once

#include <string>

#include "app/kit/entry/master_window.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class ItemTypeWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit ItemTypeWindow(ApplicationContext& context);

  platform::DBCheckBox* chkInventory = nullptr;
  platform::DBRadioGroup* radioCostingMethod = nullptr;

 private:
  void ShowRecordState() override;
};

class ItemTypesList : public MasterList<ItemTypeWindow> {
  Q_OBJECT

 public:
  explicit ItemTypesList(ApplicationContext& context);
};

// Registers the list ("frmItemTypes") and the window ("frmItemType").
void RegisterItemTypeWindows(WindowRegistry& windows);

}  // namespace kestal
