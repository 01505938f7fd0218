// The inventory totals ("Inventory Totals"): what is available of every item in every warehouse,
// one row per stock row, read-only.
//
// Available is on hand less what was shipped and is not yet invoiced, an empty quantity counting
// as 0, so a stock row a shipment made before any receipt shows minus the shipped quantity. A
// stock row whose item or warehouse is gone still shows, its number or name empty; an item
// without any stock row does not show at all. The rows are ordered by item number or by
// description ("&Sort by"), within each by warehouse name; sorting keeps the filter, and Refresh
// comes back to the row it stood on.
//
// The filter ("Inventory Totals Filter") chooses a warehouse and an item (its number typed, or
// its description chosen); its keys "ItemID" and "WarehouseID" are the getters and setters the
// item lists' Totals drill-downs use, and the item comes first in the filter text. History (also
// Enter and a double-click) opens the inventory history of the row's item in the row's
// warehouse. Find is the item windows' shared "Find Item", reached by its form name, which
// locates the chosen item's first row here; it is disabled while nobody registered that dialog.
// The report prints the rows as the list shows them, in its order and under its filter.
#pragma once

#include "app/kit/lists/query_list_window.h"
#include "platform/ui/menus.h"

namespace kestal {

class InvTotalsList : public QueryListWindow {
  Q_OBJECT

 public:
  explicit InvTotalsList(ApplicationContext& context);

  // Opened from its command when it exists: the query runs again.
  void RefreshOnOpen() override { ReadAnew(); }

  platform::MenuItem* history = nullptr;
};

}  // namespace kestal
