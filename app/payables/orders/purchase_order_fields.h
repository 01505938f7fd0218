// How purchase orders and their lines are shown and typed (field_formats.h), and how an order's
// vendor, warehouse and carrier are typed and listed.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"
#include "app/payables/vendor_items/vendor_item_fields.h"

namespace kestal {

// `POrder`: its fields, the status shown as its text, and the vendor's number, name, phone and
// mail looked up ("VendorNo", "VendorName", "Phone", "EMail").
const FieldList& PurchaseOrderFields();
// `POrdDet`: its fields, the vendor item's fields looked up ("VItemNo", "VItemDescription"), and
// the calculated "ExtAmount" and "QtyOnBackorder" (app/payables/purchase_order_rules.h), the
// latter read through the order the lines are linked to.
const FieldList& PurchaseOrderLineFields();

}  // namespace kestal
