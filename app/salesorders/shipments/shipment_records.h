// What the shipment window and the shipments list share: how shipments and their lines are
// shown, the form names they are found by, and the claim a shipment holds on its order.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"

namespace kestal {

// Bills of lading are printed by the order documents' print dialog, found by this form name and
// opened with the argument "ShipmentID" for one shipment (none: every unprinted one).

// `Shipment`: its fields with their labels, the customer looked up ("CustomerNo", "CustomerName",
// "Phone", "EMail"), the warehouse's and carrier's names ("WarehouseName", "CarrierName"), and the
// calculated "Periodppyyyy" ("3/2026").
const FieldList& ShipmentFields();
// `ShipDet`: quantity, unit price and override description; the order line looked up by
// (`OrderID`, `Seq`) ("ItemID", "QtyOrdered", "OrderQtyShipped", "Completed"), the item by
// "ItemID" ("ItemNo", "ItemDescription"), and the calculated "QtyOnOrder" (what stays on back
// order after this shipment, app/salesorders/shipment_lines.h).
const FieldList& ShipmentLineFields();

}  // namespace kestal
