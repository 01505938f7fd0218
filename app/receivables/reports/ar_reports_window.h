// "AR Reports" ("frmARReports"): the aged trial balance, the AR history and the statements
// chosen from a list, each with the options it takes (ar_reports.h), and previewed. The aged trial
// balance takes the as-of date in the kit's date box (today at each showing; typed under the date
// mask, "+" and "-" step it a day, Ctrl+Enter, a double-click and its calendar button open the
// calendar), Min Owing and Min Days Old (0 at each showing), a currency and a customer, and so do
// the statements; the history a ledger period, a currency and a customer. An option chosen for one
// report and hidden by choosing another is not applied to it.
#pragma once

#include <memory>
#include <string>

#include "app/kit/controls/date_box.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_selection.h"
#include "app/receivables/reports/ar_reports.h"

namespace kestal {

enum class ARReport { kAgedTrialBalance, kHistory, kStatements };

class TfrmARReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmARReports(ApplicationContext& context);

  // The options of `report`, as it takes them.
  ARReportOptions Options(ARReport report) const;
  platform::Edit& AsOfEdit() const { return as_of_box_->DateEdit(); }
  platform::SpeedButton& AsOfButton() const { return as_of_box_->CalendarButton(); }
  platform::Edit& MinOwingEdit() const { return *min_owing_edit_; }
  platform::Edit& MinDaysEdit() const { return *min_days_edit_; }

 private:
  DateBox* as_of_box_ = nullptr;
  platform::Edit* min_owing_edit_ = nullptr;
  platform::Edit* min_days_edit_ = nullptr;
  platform::Currency min_owing_ = 0;
  int32_t min_days_ = 0;
};

// The receivables report `report` of `options`.
ReportDefinition ARReportDefinition(ApplicationContext& context, ARReport report, const ARReportOptions& options);
// A receivables report with its options, as the window previews it.
using TrptAR = ReportOfKind<ARReport, ARReportOptions, ARReportDefinition>;

void RegisterARReports(WindowRegistry& windows);

}  // namespace kestal
