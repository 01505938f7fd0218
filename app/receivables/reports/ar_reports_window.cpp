#include "app/receivables/reports/ar_reports_window.h"

#include <utility>
#include <vector>

#include "app/kit/controls/date_box.h"
#include "app/kit/core/field_formats.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/locale/number_format.h"

namespace kestal {

namespace {

constexpr char kAsOf[] = "AsOf";
constexpr char kMinOwing[] = "MinOwing";
constexpr char kMinDays[] = "MinDays";
constexpr char kCurrency[] = "Currency";
constexpr char kCustomer[] = "Customer";

}  // namespace

TfrmARReports::TfrmARReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmARReports", "AR Reports") {
  as_of_edit_ = &AddTypedOption(kAsOf, "As of:",
                                {.start =
                                     [this] {
                                       as_of_ = platform::Date();
                                       return platform::FormatDateTime(kDateFormat, as_of_);
                                     },
                                 .read = [this](const std::string& typed) { return ReadAsOf(typed); }});
  UseDateBox(context, *as_of_edit_, "Report As Of Date",
             {.read =
                  [this] {
                    as_of_edit_->SetText(ReadAsOf(as_of_edit_->Text()));
                    return as_of_;
                  },
              .put =
                  [this](platform::DateTime day) {
                    as_of_ = day;
                    as_of_edit_->SetText(platform::FormatDateTime(kDateFormat, as_of_));
                  }});
  AddPeriodOption();
  min_owing_edit_ = &AddTypedOption(kMinOwing, "Min Owing:",
                                    {.start =
                                         [this] {
                                           min_owing_ = 0;
                                           return platform::FormatCurr(kMoneyFormat, 0);
                                         },
                                     .read =
                                         [this](const std::string& typed) {
                                           min_owing_ = MinOwingFromText(typed);
                                           return platform::FormatCurr(kMoneyFormat, min_owing_);
                                         }});
  min_days_edit_ = &AddTypedOption(kMinDays, "Min Days Old:",
                                   {.start =
                                        [this] {
                                          min_days_ = 0;
                                          return std::string("0");
                                        },
                                    .read =
                                        [this](const std::string& typed) {
                                          min_days_ = MinDaysFromText(typed);
                                          return std::to_string(min_days_);
                                        }});
  AddChoiceOption(kCurrency, "Currency:", TableChoices(context, "Currency", "CurrencyID", {"CurrencyName"}));
  AddChoiceOption(kCustomer, "Customer:", TableChoices(context, "Customer", "CustomerID", {"CustomerName"}));
  AddOwnReport("Aged Trial Balance", {kAsOf, kMinOwing, kMinDays, kCurrency, kCustomer},
               [this]() -> std::unique_ptr<PreviewableReport> {
                 return std::make_unique<TrptAR>(Context(), ARReport::kAgedTrialBalance,
                                                 Options(ARReport::kAgedTrialBalance));
               });
  AddOwnReport("AR History", {"Period", kCurrency, kCustomer}, [this]() -> std::unique_ptr<PreviewableReport> {
    return std::make_unique<TrptAR>(Context(), ARReport::kHistory, Options(ARReport::kHistory));
  });
  AddOwnReport("AR Statements", {kAsOf, kMinOwing, kMinDays, kCurrency, kCustomer},
               [this]() -> std::unique_ptr<PreviewableReport> {
                 return std::make_unique<TrptAR>(Context(), ARReport::kStatements, Options(ARReport::kStatements));
               });
}

std::string TfrmARReports::ReadAsOf(const std::string& typed) {
  // The box shows "dd mmm yy"; only a date typed anew is read.
  if (typed != platform::FormatDateTime(kDateFormat, as_of_)) {
    as_of_ = AsOfDateFromText(typed, [this](std::string_view text) { return Context().ParseDateText(text); });
  }
  return platform::FormatDateTime(kDateFormat, as_of_);
}

ARReportOptions TfrmARReports::Options(ARReport report) const {
  ARReportOptions options;
  if (report == ARReport::kHistory) {
    options.year = Year();
    options.period = Period();
  } else {
    options.as_of = as_of_;
    options.minimums = {min_owing_, min_days_};
  }
  if (const platform::Variant currency = Choice(kCurrency); !currency.IsNull()) {
    options.currency_id = currency.AsInteger();
    options.currency_name = ChoiceText(kCurrency);
  }
  if (const platform::Variant customer = Choice(kCustomer); !customer.IsNull()) {
    options.customer_id = customer.AsInteger();
    options.customer_name = ChoiceText(kCustomer);
  }
  return options;
}

ReportDefinition TrptAR::Define() {
  if (report_ == ARReport::kHistory) return ARHistoryDefinition(options_);
  if (report_ == ARReport::kStatements) return StatementsDefinition(Context(), options_);
  return AgedTrialBalanceDefinition(Context(), options_);
}

void RegisterARReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmARReports>("frmARReports"); }

}  // namespace kestal
