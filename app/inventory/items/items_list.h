// The item list ("Items"): every item by number or description, with its price and costs.
//
// New, Edit and Copy open the item window (item_window.h); a copy is a new item with the current
// item's fields but a number and key of its own. Delete asks "Delete '<number>: <description>'?"
// and refuses while any row names the item (item_references.h). Totals and History open the stock
// totals and the stock history of the current item, by their form names; each command stays
// disabled while its list is not there. The filter ("Items Filter") keeps the items of one type,
// the suspended ones or the others; Find is the item find the stock lists share; Print previews
// the list as it shows ("Items").
#pragma once

#include <string>

#include "app/inventory/items/item_window.h"
#include "app/kit/core/form_names.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

class ItemsList : public MasterList<ItemWindow> {
  Q_OBJECT

 public:
  explicit ItemsList(ApplicationContext& context);

  platform::MenuItem* mnuCopy = nullptr;
  platform::MenuItem* mnuTotals = nullptr;
  platform::MenuItem* mnuHistory = nullptr;

 protected:
  // "<number>: <description>" of the current item.
  std::string CurrentName() const override;
  void CheckDelete() override;
};

// Registers the list (kItemsForm), its item window, the item picker and the item find the stock
// totals reach by its form name, for the inventory module.
void RegisterItemWindows(WindowRegistry& windows);

}  // namespace kestal
