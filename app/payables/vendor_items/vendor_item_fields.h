// How the vendor items' table is shown and typed, and the form names of its windows.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"

namespace kestal {

// `VendItem`: the vendor's number and description, its cost ("#,###,##0.00###", the date of that
// cost "dd mmm yy"), the stock units per vendor's unit and the preference (1 to 99); the vendor's
// "VendorNo", "VendorName", "Phone" and "EMail" and the item's "ItemNo" and "ItemDescription"
// looked up; and the calculated "Cost" per stock unit (vendor_item_rules.h), at the rate of the
// vendor's currency.
const FieldList& VendorItemFields();

// The item a vendor item names, typed by its number ("Item no. '<text>' not found") or chosen by
// name, and gone since ("Item no longer exists"); its vendor is typed as purchase orders type it
// (VendorsByNumber, vendors/vendor_fields.h).
const LookupTable& VendorItemItems();

}  // namespace kestal
