// "Sales Order Reports" ("frmSOReports"): Order Status, Order Detail, Backorders by Item and
// Quantity Available chosen from a list, each with the options it takes at its place (a status,
// on "On Order" at each showing, a customer, an item type and an item, each chosen by look-up),
// and previewed (sales_order_reports.h, quantity_available.h). An option chosen for one report
// and hidden by choosing another is not applied to it. Quantity Available is registered by name
// too (app/kit/registry/named_reports.h), for the purchase order reports.
#pragma once

#include <memory>
#include <vector>

#include "app/kit/core/form_names.h"
#include "app/kit/core/report_options.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/defined_report.h"
#include "app/kit/reports/report_selection.h"
#include "app/salesorders/reports/sales_order_reports.h"

namespace kestal {

class TfrmSOReports : public ReportSelectionWindow {
  Q_OBJECT

 public:
  explicit TfrmSOReports(ApplicationContext& context);

  // The options chosen that `report` takes.
  SalesOrderReportOptions Options(SalesOrderReport report) const;
  // Quantity Available's: the item type and the item.
  std::vector<ChosenOption> AvailabilityOptions() const;
  platform::ComboBox& StatusBox() const { return *status_; }

 private:
  platform::ComboBox* status_ = nullptr;
};

// A sales order report with its options, as the window previews it.
using TrptSalesOrder = ReportOfKind<SalesOrderReport, SalesOrderReportOptions, SalesOrderReportDefinition>;

// Registers the window and the named report Quantity Available.
void RegisterSalesOrderReports(WindowRegistry& windows);

}  // namespace kestal
