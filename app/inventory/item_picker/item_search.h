// The item picker ("Item"): the item of a line chosen by its number or description.
//
// The number search minds letter case, the description search does not (the picker's searches,
// app/kit/picker.h); a type list beside them shows only the items of one type. The grid has no
// titles: each search box stands over its column and names it while empty. Line grids reach it
// by its form name through the kit's Pick, which sets the line's item first (none: the first item)
// and answers the chosen one; OK over no items leaves the line's item as it was.
#pragma once

#include <cstdint>

#include "app/kit/core/form_names.h"
#include "app/kit/lists/picker.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

class ItemSearch : public Picker {
  Q_OBJECT

 public:
  explicit ItemSearch(ApplicationContext& context);

  // Stands on the item of that key; on the first item when none has it (0 included).
  void SetItemID(int32_t item_id);
  // The key of the item the picker stands on; 0 when there are no items.
  int32_t GetItemID() const;

  platform::Edit* editItemNo = nullptr;
  platform::Edit* editItemDescription = nullptr;
  platform::DBLookupComboBox* cboItemType = nullptr;
};

// Registers the picker (kItemSearchForm).
void RegisterItemPicker(WindowRegistry& windows);

}  // namespace kestal
