/*
 * Builds the wizard in which a user picks a receivables report and its options, and passes the
 * choice on as one ARReportOptions. The constructor adds the option boxes and then the reports,
 * each naming the boxes it shows. Typed minimums pass through the parsing rules into min_owing_
 * and min_days_, which Options reads when a report is created. ARReportDefinition turns a report
 * kind and its options into the definition to run.
 */
#include "app/receivables/reports/ar_reports_window.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "platform/locale/number_format.h"

namespace kestal {

namespace {

constexpr char kAsOf[] = "AsOf";
constexpr char kMinOwing[] = "MinOwing";
constexpr char kMinDays[] = "MinDays";

}  // namespace

TfrmARReports::TfrmARReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmARReports", "AR Reports") {
  // The context's own date parser is handed to AsOfDateFromText, so the century shift and the 29
  // February exception apply to this box.
  as_of_box_ = &AddDateOption(kAsOf, "As of:", "Report As Of Date", [this](std::string_view typed) {
    return AsOfDateFromText(typed, [this](std::string_view text) { return Context().ParseDateText(text); });
  });
  AddPeriodOption();
  // The start function sets min_owing_ along with the text, so both begin at zero. A refused text
  // such as "-1" throws before the assignment, leaving the earlier amount; the days box works
  // alike.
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
  AddTableOption(kCurrency, "Currency:", "Currency", "CurrencyID", {"CurrencyName"});
  AddTableOption(kCustomer, "Customer:", "Customer", "CustomerID", {"CustomerName"});
  // Options is called when the report is created, not here, so the report gets the values the
  // boxes hold at that moment.
  AddOwnReport("Aged Trial Balance", {kAsOf, kMinOwing, kMinDays, kCurrency, kCustomer}, [this] {
    return std::make_unique<TrptAR>(Context(), ARReport::kAgedTrialBalance, Options(ARReport::kAgedTrialBalance));
  });
  AddOwnReport("AR History", {kPeriod, kCurrency, kCustomer},
               [this] { return std::make_unique<TrptAR>(Context(), ARReport::kHistory, Options(ARReport::kHistory)); });
  AddOwnReport("AR Statements", {kAsOf, kMinOwing, kMinDays, kCurrency, kCustomer}, [this] {
    return std::make_unique<TrptAR>(Context(), ARReport::kStatements, Options(ARReport::kStatements));
  });
}

ARReportOptions TfrmARReports::Options(ARReport report) const {
  ARReportOptions options;
  // The history leaves the as-of date and minimums at their zero defaults, and the other reports
  // leave the year and period at 0.
  if (report == ARReport::kHistory) {
    options.year = Year();
    options.period = Period();
  } else {
    options.as_of = as_of_box_->Date();
    options.minimums = {min_owing_, min_days_};
  }
  options.currency_id = ChoiceKey(kCurrency);
  options.currency_name = ChoiceText(kCurrency);
  options.customer_id = ChoiceKey(kCustomer);
  options.customer_name = ChoiceText(kCustomer);
  return options;
}

ReportDefinition ARReportDefinition(ApplicationContext& context, ARReport report, const ARReportOptions& options) {
  // The history needs no context, unlike the other two, which are given one to build their
  // definitions.
  if (report == ARReport::kHistory) return ARHistoryDefinition(options);
  if (report == ARReport::kStatements) return StatementsDefinition(context, options);
  return AgedTrialBalanceDefinition(context, options);
}

void RegisterARReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmARReports>("frmARReports"); }

}  // namespace kestal
