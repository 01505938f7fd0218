// The inventory reports as definitions (app/kit/core/report_definition.h): six value reports and
// six perpetual reports, each read by one query over the stock rows (`IBalance`) whose reserved
// line takes the options chosen (report_options.h), the item's type and warehouse resolved by the
// query's joins.
//
// Value reports: the stock on hand of each row priced at the item's unit cost by the one cost rule
// (standard cost for costing method 2, else the weighted average, an item gone or without a type
// included), its value the product rounded to cents half away from zero; group and report totals
// add those values exactly. In the warehouse reports an item's number and description print on
// its first warehouse line only, and its total only under two or more lines.
//
// Perpetual reports: for a ledger period, each item (or item in a warehouse) starts from its
// stock at the start of the period, worked back from the stock now through its history with one
// sign rule (perpetual_stock.h); the detail reports list the period's movements with a running
// balance, the summaries one line of opening, receipts, adjustments, sales and closing. With a
// warehouse chosen, the per-item reports take that warehouse's stock and movements only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"

namespace kestal {

enum class InventoryReport {
  kValueByItem,
  kValueByItemWhse,
  kValueByType,
  kValueByTypeItem,
  kValueByTypeItemWhse,
  kValueByGLAccountItem,
  kPerpetualByItem,
  kPerpetualByItemWhse,
  kPerpetualByTypeItem,
  kPerpetualByTypeItemWhse,
  kPerpetualSummaryByItem,
  kPerpetualSummaryByTypeItem,
};

struct InventoryReportEntry {
  InventoryReport report;
  std::string entry;  // its line in the reports list
  std::string title;
  bool period = false;
  bool warehouse = false;
  bool item_type = false;
};
// The twelve reports in the list's order, with the options each takes.
const std::vector<InventoryReportEntry>& InventoryReportEntries();

struct InventoryReportOptions {
  int32_t warehouse_id = 0;  // 0: every warehouse
  std::string warehouse_name = {};
  int32_t item_type_id = 0;  // 0: every type
  std::string type_name = {};
  int32_t year = 0;
  int32_t period = 0;
};

// The report's SQL with its options in the reserved line (those it does not take are not applied).
std::string InventoryReportSql(InventoryReport report, const InventoryReportOptions& options);

// The report with its options, over the company of `context`.
ReportDefinition InventoryReportDefinition(ApplicationContext& context, InventoryReport report,
                                           const InventoryReportOptions& options);

}  // namespace kestal
