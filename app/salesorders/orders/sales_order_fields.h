// How sales orders and their lines are shown and typed (field_formats.h), and how an order's
// customer and carrier are typed and listed.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"

namespace kestal {

// `SOrder`: its fields, the status shown as its text, and the customer's and carrier's fields
// looked up ("CustomerNo", "CustomerName", "Phone", "EMail", "AllowBackorders", "CarrierName").
const FieldList& SalesOrderFields();
// `SOrdDet`: its fields, the item's fields looked up ("ItemNo", "ItemDescription"), and the
// calculated "ExtAmount" and "QtyOnBackorder" (order_rules.h), the latter read through the order
// the lines are linked to.
const FieldList& SalesOrderLineFields();

// The name of the carrier a row's "CarrierID" names: "CarrierName" ("Carrier").
FieldFormat CarrierNameField();

// An order's or a shipment's customer: the customers' look-ups (core/shared_tables.h), the list
// dropped wider. Their carrier is chosen by the carriers' look-ups.
const LookupTable& OrderCustomers();

}  // namespace kestal
