// How sales orders and their lines are shown and typed (field_formats.h), and how an order's
// customer and carrier are typed and listed.
#pragma once

#include "app/kit/core/field_formats.h"

namespace kestal {

inline constexpr char kSalesOrderForm[] = "frmSalesOrder";
inline constexpr char kSalesOrdersForm[] = "frmSalesOrders";
inline constexpr char kSalesOrderSearchForm[] = "frmSalesOrderSearch";
// The shipments list the orders drill down to.
inline constexpr char kShipmentsForm[] = "frmShipments";

// `SOrder`: its fields, the status shown as its text, and the customer's and carrier's fields
// looked up ("CustomerNo", "CustomerName", "Phone", "EMail", "AllowBackorders", "CarrierName").
const FieldList& SalesOrderFields();
// `SOrdDet`: its fields, the item's fields looked up ("ItemNo", "ItemDescription"), and the
// calculated "ExtAmount" and "QtyOnBackorder" (order_rules.h), the latter read through the order
// the lines are linked to.
const FieldList& SalesOrderLineFields();

// An order's customer, typed by number or chosen by name.
const LookupTable& OrderCustomers();
// An order's carrier, chosen by name.
const LookupTable& OrderCarriers();

}  // namespace kestal
