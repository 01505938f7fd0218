// The selections both stock filters start with: "Warehouse:" (a look-up list of the warehouses by
// name) above "Item no.:" (the item's number typed, its description chosen beside it; a number no
// item has is refused with "Item no. '<text>' not found"), keyed "WarehouseID" and "ItemID", the
// item's term first in the filter text.
#pragma once

#include "app/kit/lists/filter_dialog.h"

namespace kestal {

void AddWarehouseAndItemBoxes(FilterDialog& filter);

}  // namespace kestal
