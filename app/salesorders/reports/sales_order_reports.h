// The sales order reports as definitions (app/kit/core/report_definition.h), each read by one
// query whose reserved line takes the options chosen, with the rows plain functions compute.
//
// Order Status: each order with one line per shipment (the shipped date, warehouse and invoice
// number; an order without shipments on one line with those columns empty), the order's own
// columns on its first line only, a gap under an order of two or more lines, and the count of
// orders (not of lines) in the report's total.
//
// Order Detail: each order with its lines, the quantities ordered, shipped and on back order
// (empty unless the order is on order with a posted shipment, the line is not completed, the
// customer takes back orders, the item can be back-ordered and something is left; not rounded),
// and the item's text (the line's override, else the item's description); the order's columns on
// its first line only and the count of orders.
//
// Backorders by Item: the lines of orders on order that stand on back order as above, by item:
// the item's number, description and stock on hand over every warehouse on its first line, the
// item's total under two or more lines, and the count of items with a line.
//
// Options: an order status, a customer, an item type and an item, each spliced into the report's
// reserved line as a condition when chosen ("WHERE (" for the first, " AND (" after), keys as
// plain decimal integers; the selection label names each ("Status: On Order     Customer: Acme").
// An item chosen lists whole orders holding it in Order Status, only its lines in Order Detail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/salesorders/order_rules.h"

namespace kestal {

enum class SalesOrderReport { kOrderStatus, kOrderDetail, kBackordersByItem };

struct SalesOrderReportOptions {
  int32_t status = 0;  // 1 to 4; 0: any
  int32_t customer_id = 0;
  std::string customer_name = {};
  int32_t item_type_id = 0;
  std::string type_name = {};
  int32_t item_id = 0;
  std::string item_description = {};
};

// The report's SQL lines with the options it takes spliced into its reserved line, and the
// selection label.
struct SplicedReport {
  std::vector<std::string> lines{};
  std::string label{};
  std::string Sql() const;
};
SplicedReport SalesOrderReportSql(SalesOrderReport report, const SalesOrderReportOptions& options);

// Appends `condition` to a WHERE line: "WHERE (" condition ")" when it is empty, else
// " AND (" condition ")".
void AddCondition(std::string& where, const std::string& condition);
// Appends `prefix` + `shown` to a selection label, after five spaces when it is not empty.
void AddLabel(std::string& label, const std::string& prefix, const std::string& shown);

// The quantity a report shows on back order (see the file comment): nothing when it does not
// apply; not rounded.
std::optional<double> ReportedBackorder(const BackorderFacts& facts);

// The report with its options, over the company of `context`.
ReportDefinition SalesOrderReportDefinition(ApplicationContext& context, SalesOrderReport report,
                                            const SalesOrderReportOptions& options);

}  // namespace kestal
