// "Sales Reports" ("frmSalesReports"): the sales reports chosen from a list, each with a ledger
// period and the selections it offers (sales_reports.h), and previewed. A selection chosen for
// one report and hidden by choosing another is not applied to it.
#pragma once

#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_selection.h"
#include "app/receivables/sales_analysis/sales_reports.h"

namespace kestal {

class TfrmSalesReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmSalesReports(ApplicationContext& context);

  // The options as `report` takes them.
  SalesReportOptions Options(SalesReport report) const;
};

// The sales report `report` of `options`.
ReportDefinition SalesReportDefinition(ApplicationContext& context, SalesReport report,
                                       const SalesReportOptions& options);
// A sales report with its options, as the window previews it.
using TrptSales = ReportOfKind<SalesReport, SalesReportOptions, SalesReportDefinition>;

void RegisterSalesReports(WindowRegistry& windows);

}  // namespace kestal
