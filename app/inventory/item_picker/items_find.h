// The item find ("Find Item"): one dialog the item list, the stock totals and the physical count
// share, each moved to the item chosen by number or description (app/kit/caller_find_dialog.h).
//
// A number typed must be an item's exactly, letter case counting ("Item no. '<text>' not found");
// a caller without a row for the item chosen names it ("'<description>' not found") and the
// dialog stays open: an item outside a filtered list, or an item without stock in the totals.
#pragma once

#include "app/kit/core/form_names.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/data_list_window.h"

namespace kestal {

class ItemsFind : public CallerFindDialog {
  Q_OBJECT

 public:
  explicit ItemsFind(ApplicationContext& context);
};

// Gives `list` the shared item find: its Find locates the chosen item by the list's "ItemID".
void UseItemsFind(DataListWindow& list);

}  // namespace kestal
