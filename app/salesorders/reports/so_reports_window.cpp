/*
 * Fills a report selection window with look-ups that its reports share, then tells it for each
 * report which of them to show and where. A report is made when its factory lambda runs, and the
 * lambda reads the choices at that point through Options() or AvailabilityOptions(). Quantity
 * Available can also be previewed by name without the window; both ways end in
 * QuantityAvailableDefinition with a list of ChosenOption.
 */
#include "app/salesorders/reports/so_reports_window.h"

#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/shared_tables.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/salesorders/reports/quantity_available.h"

namespace kestal {

namespace {

struct ReportEntry {
  const char* entry;
  SalesOrderReport report;
};
constexpr ReportEntry kOrderReports[] = {{"Order Status", SalesOrderReport::kOrderStatus},
                                         {"Order Detail", SalesOrderReport::kOrderDetail},
                                         {"Backorders by Item", SalesOrderReport::kBackordersByItem}};

}  // namespace

TfrmSOReports::TfrmSOReports(ApplicationContext& context)
    : ReportSelectionWindow(context, kSOReportsForm, "Sales Order Reports") {
  status_ = &AddChoiceOption(kStatus, "Status:", NumberedChoices(SalesOrderStatusTexts()));
  AddLookupOption(kCustomer, "Customer:", CustomerLookups());
  AddLookupOption(kItemType, "Item Type:", ItemTypeLookups());
  AddLookupOption(kItem, "Item:", ItemLookups());
  for (const ReportEntry& entry : kOrderReports) {
    // The factory lambda captures this copy, so each report keeps its own kind after the loop has
    // moved on.
    const SalesOrderReport report = entry.report;
    // Backorders by Item shows the item type in place of the status. Options() makes the same
    // split, so a change to one needs the same change in the other.
    const bool by_item = report == SalesOrderReport::kBackordersByItem;
    AddOwnReport(entry.entry,
                 by_item ? std::vector<std::string>{kCustomer, kItemType, kItem}
                         : std::vector<std::string>{kStatus, kCustomer, kItem},
                 [this, report] { return std::make_unique<TrptSalesOrder>(Context(), report, Options(report)); });
    PlaceOptions(entry.entry,
                 by_item
                     ? std::vector<OptionPlace>{{kCustomer, 56, 20, 92}, {kItemType, 84, 20, 92}, {kItem, 112, 20, 92}}
                     : std::vector<OptionPlace>{{kStatus, 56, 20, 92}, {kCustomer, 84, 20, 92}, {kItem, 112, 20, 92}});
  }
  AddOwnReport(kQuantityAvailableReport, {kItemType, kItem}, [this] {
    // The choices are read once, as the report is made, and the inner lambda keeps them by value.
    // Choosing something else in the window afterwards does not alter a report already made.
    return std::make_unique<ReportOfDefinition>(
        Context(), [this, options = AvailabilityOptions()] { return QuantityAvailableDefinition(Context(), options); });
  });
  PlaceOptions(kQuantityAvailableReport, {{kItemType, 70, 20, 92}, {kItem, 98, 20, 92}});
  // The options' inputs stand right of the widest label ("Item Type:").
  // Each showing starts on "On Order" (after the window's own start, which empties the lists).
  OnShow.Add([this] { status_->SetItemIndex(static_cast<int>(SalesOrderStatus::kOnOrder) - 1); });
}

SalesOrderReportOptions TfrmSOReports::Options(SalesOrderReport report) const {
  SalesOrderReportOptions options{.customer_id = ChoiceKey(kCustomer),
                                  .customer_name = ChoiceText(kCustomer),
                                  .item_id = ChoiceKey(kItem),
                                  .item_description = ChoiceText(kItem)};
  // The member not set here keeps its default, so a status left over from another report does not
  // reach Backorders by Item, nor an item type the other two.
  if (report == SalesOrderReport::kBackordersByItem) {
    options.item_type_id = ChoiceKey(kItemType);
    options.type_name = ChoiceText(kItemType);
  } else {
    options.status = ChoiceKey(kStatus);
  }
  return options;
}

std::vector<ChosenOption> TfrmSOReports::AvailabilityOptions() const {
  return {{"ItemTypeID", ChoiceKey(kItemType), "Type: ", ChoiceText(kItemType)},
          {"ItemID", ChoiceKey(kItem), "Item: ", ChoiceText(kItem)}};
}

void RegisterSalesOrderReports(WindowRegistry& windows) {
  windows.AddReportSelection<TfrmSOReports>(kSOReportsForm);
  windows.Reports().Add(kQuantityAvailableReport,
                        [](ApplicationContext& context, const std::vector<ChosenOption>& options) {
                          // The report is a temporary that ends with this statement, so its lambda
                          // can hold the context and the options by reference. A report kept
                          // longer would need its own copy of the options, as the window's has.
                          ReportOfDefinition(context, [&context, &options] {
                            return QuantityAvailableDefinition(context, options);
                          }).Preview();
                        });
}

}  // namespace kestal
