// "AP Reports" ("frmAPReports"): the open payables and the AP history chosen from a list, each with
// the options it takes (ap_reports.h), and previewed. The open payables take a currency and a
// vendor; the history a ledger period (the kit's period and year boxes, which refuse text that is
// no number), a currency and a vendor. An option chosen for one report and hidden by choosing the
// other is not applied to it.
#pragma once

#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_selection.h"
#include "app/payables/reports/ap_reports.h"

namespace kestal {

enum class APReport { kOpenPayables, kHistory };

class TfrmAPReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmAPReports(ApplicationContext& context);

  // The options of `report`, as it takes them.
  APReportOptions Options(APReport report) const;
};

// The payables report `report` of `options`.
ReportDefinition APReportDefinition(ApplicationContext& context, APReport report, const APReportOptions& options);
// A payables report with its options, as the window previews it.
using TrptAP = ReportOfKind<APReport, APReportOptions, APReportDefinition>;

void RegisterAPReports(WindowRegistry& windows);

}  // namespace kestal
