/*
 * Builds the window that picks a payables report. The constructor adds the option boxes and gives
 * each list entry a factory. When called, a factory reads the boxes through Options and passes the
 * result to TrptAP, which gets its layout from APReportDefinition.
 */
#include "app/payables/reports/ap_reports_window.h"

#include <memory>

namespace kestal {

TfrmAPReports::TfrmAPReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmAPReports", "AP Reports") {
  AddPeriodOption();
  AddTableOption(kCurrency, "Currency:", "Currency", "CurrencyID", {"CurrencyName"});
  AddTableOption(kVendor, "Vendor:", "Vendor", "VendorID", {"VendorName"});
  AddOwnReport("Open Payables", {kCurrency, kVendor}, [this] {
    return std::make_unique<TrptAP>(Context(), APReport::kOpenPayables, Options(APReport::kOpenPayables));
  });
  AddOwnReport("AP History", {kPeriod, kCurrency, kVendor},
               [this] { return std::make_unique<TrptAP>(Context(), APReport::kHistory, Options(APReport::kHistory)); });
}

APReportOptions TfrmAPReports::Options(APReport report) const {
  APReportOptions options;
  // Year and period keep their defaults for the open payables, so a period picked for the history
  // cannot slip into them. Currency and vendor are read either way because both entries offer
  // them.
  if (report == APReport::kHistory) {
    options.year = Year();
    options.period = Period();
  }
  options.currency_id = ChoiceKey(kCurrency);
  options.currency_name = ChoiceText(kCurrency);
  options.vendor_id = ChoiceKey(kVendor);
  options.vendor_name = ChoiceText(kVendor);
  return options;
}

ReportDefinition APReportDefinition(ApplicationContext&, APReport report, const APReportOptions& options) {
  return report == APReport::kHistory ? APHistoryDefinition(options) : OpenPayablesDefinition(options);
}

void RegisterAPReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmAPReports>("frmAPReports"); }

}  // namespace kestal
