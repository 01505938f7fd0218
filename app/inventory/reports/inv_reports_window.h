// "Inventory Reports" ("frmInvReports"): the twelve inventory reports chosen from a list, each
// with the options it takes (a ledger period, a warehouse and an item type chosen by look-up, each
// at its report's place for it), and previewed (inventory_reports.h). An option chosen for one
// report and hidden by choosing another is not applied to it.
#pragma once

#include <memory>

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
class TrptInventory : public DefinedReport {
 public:
  TrptInventory(ApplicationContext& context, InventoryReport report, InventoryReportOptions options)
      : DefinedReport(context), report_(report), options_(std::move(options)) {}

 protected:
  ReportDefinition Define() override { return InventoryReportDefinition(Context(), report_, options_); }

 private:
  InventoryReport report_;
  InventoryReportOptions options_;
};

void RegisterInventoryReports(WindowRegistry& windows);

}  // namespace kestal
