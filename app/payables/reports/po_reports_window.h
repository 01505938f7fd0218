// "Purchase Order Reports" ("frmPOReports"): the purchase order status and detail reports and the
// quantity available report, chosen from a list, each with the options it takes (po_reports.h),
// and previewed. Status and detail take a status ("On Order" at each showing), a vendor and an
// item; "Quantity Available" takes an item type and an item, and is the report another module
// registers under kQuantityAvailableReport (app/kit/registry/named_reports.h): while nobody has,
// its entry stays disabled and previews nothing.
#pragma once

#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_selection.h"
#include "app/payables/reports/po_reports.h"

namespace kestal {

class TfrmPOReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmPOReports(ApplicationContext& context);

  POReportOptions Options() const;
  // Whether the list offers "Quantity Available" (a report of that name is registered).
  bool QuantityAvailableOffered() const;
};

// The purchase order report `kind` of `options`.
ReportDefinition POReportDefinition(ApplicationContext& context, POReportKind kind, const POReportOptions& options);
// A purchase order report with its options, as the window previews it.
using TrptPOReport = ReportOfKind<POReportKind, POReportOptions, POReportDefinition>;

void RegisterPOReports(WindowRegistry& windows);

}  // namespace kestal
