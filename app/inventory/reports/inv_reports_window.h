// "Inventory Reports" ("frmInvReports"): the twelve inventory reports chosen from a list, each
// with the options it takes (a ledger period, a warehouse and an item type chosen by look-up, each
// at its report's place for it), and previewed (inventory_reports.h). An option chosen for one
// report and hidden by choosing another is not applied to it.
#pragma once

#include "app/inventory/reports/inventory_reports.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_selection.h"

namespace kestal {

class TfrmInvReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmInvReports(ApplicationContext& context);

  // The options of the report chosen, as it takes them.
  InventoryReportOptions Options(const InventoryReportEntry& entry) const;
};

// An inventory report with its options, as the window previews it.
using TrptInventory = ReportOfKind<InventoryReport, InventoryReportOptions, InventoryReportDefinition>;

void RegisterInventoryReports(WindowRegistry& windows);

}  // namespace kestal
