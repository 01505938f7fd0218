// The picking slip and the quote as report definitions of documents (app/kit/core/
// report_definition.h): one document per order, each on its own pages, its rows those of
// order_documents.h.
//
// Both print the company's letterhead, the document's title, the customer's " Sold To" box with
// the customer's number, the " Ship To" box ("Same" when the customer has neither a ship-to name
// nor a first ship-to line), the order's boxes and the column headings; a later page of a document
// repeats them with "Page " and its number while the document's lines go on, and every page ends
// with the company's footer.
//
// Picking slips: the orders the header query's WHERE line takes (every order on order whose slip
// is not printed, or one order by its key, whatever its status), by order number; per line the
// quantity on order, an empty "Qty Shipped" column for the picker, the item, the description or
// its override, the unit and extended weights; under the lines the total weight.
//
// Bills of lading: the shipments the header query's WHERE line takes (every shipment whose bill is
// not printed, or one shipment by its key), by order number, each with its order's customer; the
// boxes of the order number, the order's purchase-order number, the shipped date, the carrier, the
// freight, the warehouse and the shipment's description; per line the quantity shipped, what
// stays on back order, the item, the description or its override, the unit and extended weights;
// under the lines the total weight.
//
// Quote: one order by its key; per line the quantity ordered, the item, the description, the unit
// price, the codes of the order's taxes the line pays and the extended amount; under the lines
// the customer's message, the subtotal, each tax (its amount only when not 0), the order total, the
// currency and the terms; at the page's foot the company's invoice message when it has one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/kit/core/document_parts.h"
#include "app/kit/core/report_definition.h"
#include "engine/components/cairn_database.h"

namespace kestal {

// The picking slips' WHERE line for every unprinted slip of an order on order.
inline constexpr char kUnprintedPickingSlips[] = "WHERE (O.PkSlipPrinted = false) AND (O.OrderStatus = 2)";
// The header query of picking slips with `where` as its WHERE line.
std::string PickingSlipsSql(std::string_view where);

// The picking slips of the orders `where` takes.
ReportDefinition PickingSlipReport(cairn::TCairnDatabase& database, const Letterhead& letterhead,
                                   std::string_view where);
// The bills of lading's WHERE line for every shipment whose bill is not printed.
inline constexpr char kUnprintedBillsOfLading[] = "WHERE (S.BillOfLadingPrinted = false)";
// The header query of bills of lading with `where` as its WHERE line.
std::string BillsOfLadingSql(std::string_view where);

// The bills of lading of the shipments `where` takes.
ReportDefinition BillOfLadingReport(cairn::TCairnDatabase& database, const Letterhead& letterhead,
                                    std::string_view where);
// The quote of the order `order_id`; `company_message` is the company's `ARInvoiceMessage`.
ReportDefinition QuoteReport(cairn::TCairnDatabase& database, const Letterhead& letterhead, int32_t order_id,
                             const std::string& company_message);

}  // namespace kestal
