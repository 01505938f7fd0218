// The printed purchase order, computed without a window: its rows are counted from the stored
// order and its lines (`POrder`, `POrdDet`), and its report definition prints them as a document
// of the kit's shared parts (app/kit/core/document_parts.h).
//
// One document per order, by order number: the letterhead, "Purchase Order", the " Vendor" box
// (the vendor's number, its name, its first address line and the printed lines under it), the
// " Ship To" box (the warehouse's name and its four address lines), the boxes " Order no.",
// " Order Date", " Req. Receipt Date", " Status", " Carrier" and " Freight", and the column
// heads; per line the quantity ordered, the vendor item's number, the line's override
// description where it has one (else the vendor item's), the unit cost and the extension (the
// cost times the quantity to the cent, half away from zero), separated by vertical rules; under
// the lines "Total" with the order's amount, the vendor's currency, its printed terms in a box,
// and the order's comments. A later page of an order repeats the heading with "Page " and the
// order's page number (its first continuation page is 2), and every page ends with the company's
// footer.
//
// The amount printed is counted from the stored lines in 1/10,000 units at printing, never taken
// from an amount the header kept while it was edited. Orders whose vendor is gone never print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/report_definition.h"
#include "engine/components/cairn_database.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The batch's WHERE line: every order on order not printed yet.
inline constexpr char kUnprintedPurchaseOrders[] = "WHERE (O.Printed = false) AND (O.OrderStatus = 2)";
// The order query with `where` as its WHERE line (the batch's, or SingleDocumentCondition on
// "O.OrderID").
std::string PurchaseOrdersSql(std::string_view where);

// The extension of a line: `unit_cost` × `quantity` to the cent, half away from zero.
platform::Currency PrintedExtension(platform::Currency unit_cost, double quantity);

struct PrintedOrderLine {
  double quantity = 0;
  std::string vitem_no{};
  std::string description{};
  platform::Currency unit_cost = 0;
  platform::Currency amount = 0;
};
struct PrintedOrder {
  std::vector<PrintedOrderLine> lines;
  platform::Currency total = 0;  // the lines' extensions, summed exactly
};
// The lines of the order `order_id`, in line order (none when it has none or is gone).
PrintedOrder PrintedOrderOf(cairn::TCairnDatabase& database, int32_t order_id);

// `TrptPurchaseOrder`: the orders `where` takes.
ReportDefinition PurchaseOrderReport(cairn::TCairnDatabase& database, const Letterhead& letterhead,
                                     std::string_view where);

}  // namespace kestal
