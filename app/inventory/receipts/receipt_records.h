// What the receipt window and the receipts list share: how receipts and their lines are shown,
// the purchase orders a receipt is made from, and the claim a receipt holds on its order.
//
// The claim: `POrder`.`NumberOfReceipts` is the number of receipts whose lines name the order.
// A receipt takes up an order as a document taken from another (core/document_take.h): its lines
// are written, with the header's order, as soon as it takes the order (in any copy of the program,
// saved or still being typed), and the count is taken from them after every change of a receipt's
// order, after its Cancel and after its delete. While the count is above 0 payables refuses to
// change the order's lines, so the lines a receipt was built from stay.
#pragma once

#include <cstdint>
#include <string>

#include "app/inventory/inventory_codes.h"
#include "app/inventory/stock_posting.h"
#include "app/kit/core/document_take.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"
#include "engine/components/cairn_database.h"
#include "platform/dataset/field.h"

namespace kestal {

// `IReceipt`: number, date, period, order number, posted flag, the looked-up vendor (number,
// name, address, phone, e-mail), warehouse name and order status, and the calculated
// "Periodppyyyy" ("3/2026").
const FieldList& ReceiptFields();
// `IRecDet`: quantity received and unit cost, the order line looked up by (`OrderID`, `Seq`)
// ("QtyOrdered", "OrderQtyReceived", "Completed", "VItemID"), the vendor item by "VItemID"
// ("VItemNo", "VItemDescription"), and the calculated "QtyOnOrder" (what is still to come after
// this receipt: two decimals, never below 0; 0 once the order or the line is done).
const FieldList& ReceiptLineFields();

// A receipt taken from a purchase order: one line per order line with what is still outstanding
// (two decimals, an exact half to the even neighbour; 0 for a completed or an over-received line),
// its unit cost and description; the header given the order's vendor, warehouse and number.
const TakeKind& ReceiptFromOrder();
// Sets the order's `NumberOfReceipts` to the number of receipts whose lines name it, under its
// record lock; false when the order is gone. The engine's error passes on when another user
// holds the order.
bool SetOrderClaim(cairn::TCairnDatabase& database, int32_t order_id);

}  // namespace kestal
