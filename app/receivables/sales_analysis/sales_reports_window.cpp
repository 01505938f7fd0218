/*
 * Builds a selection window whose report list comes from a table of entries. The headings of an
 * entry decide twice: in the constructor, which selections are offered for its report, and in
 * Options, which of them are read back. When a report is made, Options gathers the year, period
 * and choices, and SalesReportDefinition turns them into a definition, through one function for
 * the invoice register and another for the other reports.
 */
#include "app/receivables/sales_analysis/sales_reports_window.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestal {

TfrmSalesReports::TfrmSalesReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmSalesReports", "Sales Reports") {
  AddPeriodOption();
  // The names given to the options here are the same ones Options looks choices up by, so the two
  // must stay in step.
  AddTableOption(kSalesman, "Salesman:", "Salesman", "SalesmanID", {"FirstName", "LastName"});
  AddTableOption(kCustomer, "Customer:", "Customer", "CustomerID", {"CustomerName"});
  AddTableOption(kItemType, "Item Type:", "ItemType", "ItemTypeID", {"TypeName"});
  AddTableOption(kItem, "Item:", "Item", "ItemID", {"ItemDescription"});
  for (const SalesReportEntry& entry : SalesReportEntries()) {
    std::vector<std::string> options = {kPeriod};
    if (entry.salesman != SalesHeading::kNone) options.push_back(kSalesman);
    if (entry.customer != SalesHeading::kNone) options.push_back(kCustomer);
    if (entry.item_type != SalesHeading::kNone) options.push_back(kItemType);
    if (entry.item != SalesHeading::kNone) options.push_back(kItem);
    // The lambda holds its own copy of the report but calls Options only when it runs, so it takes
    // the selections as they stand then.
    AddOwnReport(entry.caption, options, [this, report = entry.report] {
      return std::make_unique<TrptSales>(Context(), report, Options(report));
    });
  }
}

SalesReportOptions TfrmSalesReports::Options(SalesReport report) const {
  SalesReportOptions options{.year = Year(), .period = Period()};
  const SalesReportEntry& entry = SalesReportEntryOf(report);
  auto chosen = [this](SalesHeading offered, const char* name) {
    // Key 0 counts as nothing chosen and gives a default SalesChoice.
    if (offered == SalesHeading::kNone || ChoiceKey(name) == 0) return SalesChoice{};
    return SalesChoice{ChoiceKey(name), ChoiceText(name)};
  };
  options.salesman = chosen(entry.salesman, kSalesman);
  options.customer = chosen(entry.customer, kCustomer);
  options.item_type = chosen(entry.item_type, kItemType);
  options.item = chosen(entry.item, kItem);
  return options;
}

ReportDefinition SalesReportDefinition(ApplicationContext& context, SalesReport report,
                                       const SalesReportOptions& options) {
  if (report == SalesReport::kInvoiceRegister) return SalesInvoiceRegisterDefinition(context, options);
  return SalesByDefinition(report, options);
}

void RegisterSalesReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmSalesReports>("frmSalesReports"); }

}  // namespace kestal
