#include "app/payables/reports/ap_reports_window.h"

#include <memory>

namespace kestal {

namespace {

constexpr char kCurrency[] = "Currency";
constexpr char kVendor[] = "Vendor";

}  // namespace

TfrmAPReports::TfrmAPReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmAPReports", "AP Reports") {
  AddPeriodOption();
  AddChoiceOption(kCurrency, "Currency:", TableChoices(context, "Currency", "CurrencyID", {"CurrencyName"}));
  AddChoiceOption(kVendor, "Vendor:", TableChoices(context, "Vendor", "VendorID", {"VendorName"}));
  AddOwnReport("Open Payables", {kCurrency, kVendor}, [this]() -> std::unique_ptr<PreviewableReport> {
    return std::make_unique<TrptAP>(Context(), APReport::kOpenPayables, Options(APReport::kOpenPayables));
  });
  AddOwnReport("AP History", {"Period", kCurrency, kVendor}, [this]() -> std::unique_ptr<PreviewableReport> {
    return std::make_unique<TrptAP>(Context(), APReport::kHistory, Options(APReport::kHistory));
  });
}

APReportOptions TfrmAPReports::Options(APReport report) const {
  APReportOptions options;
  if (report == APReport::kHistory) {
    options.year = Year();
    options.period = Period();
  }
  if (const platform::Variant currency = Choice(kCurrency); !currency.IsNull()) {
    options.currency_id = currency.AsInteger();
    options.currency_name = ChoiceText(kCurrency);
  }
  if (const platform::Variant vendor = Choice(kVendor); !vendor.IsNull()) {
    options.vendor_id = vendor.AsInteger();
    options.vendor_name = ChoiceText(kVendor);
  }
  return options;
}

ReportDefinition TrptAP::Define() {
  return report_ == APReport::kHistory ? APHistoryDefinition(options_) : OpenPayablesDefinition(options_);
}

void RegisterAPReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmAPReports>("frmAPReports"); }

}  // namespace kestal
