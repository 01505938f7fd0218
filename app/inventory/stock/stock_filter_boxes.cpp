/*
 * Builds the warehouse and item selections of a stock filter. The term order is set separately
 * because it differs from the order of the boxes.
 */
#include "app/inventory/stock/stock_filter_boxes.h"

#include <string>

#include "app/inventory/inventory_fields.h"

namespace kestal {

void AddWarehouseAndItemBoxes(FilterDialog& filter) {
  filter.AddLookupList("Warehouse:", "WarehouseID", WarehouseLookups());
  filter.AddNumberNameBox("Item no.:", "ItemID", ItemLookups(),
                          [](const std::string& typed) { return ItemLookups().what + " '" + typed + "' not found"; });
  filter.SetTermOrder({"ItemID", "WarehouseID"});
}

}  // namespace kestal
