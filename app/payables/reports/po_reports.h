// The purchase order reports as definitions (app/kit/core/report_definition.h), each read by one
// query whose condition line the options write: keys only as formatted integers.
//
// Status ("Purchase Order Status"): one block per order with a row per receipt that refers to it
// (posted or not; one row with no receipt when it has none): the order's number, vendor,
// warehouse, dates and status on its first row only, the receipt's date and number on every row,
// and a blank spacer after an order of more than one row. An item chosen takes the whole orders
// with at least one line of a vendor item of that stock item.
//
// Detail ("Purchase Order Detail"): one block per order with a row per line: the order's number,
// vendor, requested date and status on its first row only; on every row the line's description
// (its override, else the vendor item's), the quantity on back order, ordered and received. An
// item chosen takes only the lines of that stock item's vendor items. The quantity on back order
// is what an order on order still awaits on a line not completed once one of its receipts is
// posted (blank otherwise, and blank when nothing is left), not rounded.
//
// Both end with "Report Total:" and the number of orders (not rows), and take the selection label
// "Status: On Order     Vendor: Bolt Supply     Item: Hex bolt".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/core/report_definition.h"
#include "engine/components/cairn_database.h"

namespace kestal {

struct POReportOptions {
  int32_t status = 0;  // 1 to 4; 0: every status
  int32_t vendor_id = 0;
  std::string vendor_name = {};
  int32_t item_id = 0;
  std::string item_name = {};
  int32_t item_type_id = 0;  // Quantity Available only
  std::string item_type_name = {};
};

enum class POReportKind { kStatus, kDetail };

// The four lines of the report's query, the condition (third) line written from the options.
std::string POReportSql(POReportKind kind, const POReportOptions& options);
// The label printed under the title.
std::string POSelectionLabel(const POReportOptions& options);

ReportDefinition PurchaseOrderStatusDefinition(cairn::TCairnDatabase& database, const POReportOptions& options);
ReportDefinition PurchaseOrderDetailDefinition(cairn::TCairnDatabase& database, const POReportOptions& options);

}  // namespace kestal
