/*
 * Fills a selection window with the inventory reports and turns the user's choices into report
 * options. The constructor adds the three shared inputs first, then registers each entry with the
 * options it takes and their places on the page. A report is created only when its stored function
 * is called, and Options reads the inputs at that moment.
 */
#include "app/inventory/reports/inv_reports_window.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/inventory_fields.h"

namespace kestal {

namespace {

constexpr char kWarehouse[] = "Warehouse";

// The top of each option's input on the options page, in design pixels (0: not taken), per entry
// of the list; the period row's lefts move right where it stands alone.
struct OptionTops {
  int period, warehouse, item_type;
};
// Matched to InventoryReportEntries by position, so a report added, removed or moved there needs
// the same change here. A top is above 0 exactly where the entry takes that option.
constexpr OptionTops kTops[] = {{0, 70, 98},   {0, 0, 78},  {0, 78, 0},  {0, 78, 0}, {0, 0, 0},     {0, 78, 0},
                                {56, 84, 112}, {64, 0, 92}, {64, 92, 0}, {72, 0, 0}, {56, 84, 112}, {64, 92, 0}};

std::vector<ReportSelectionWindow::OptionPlace> PlacesOf(const OptionTops& tops) {
  using Window = ReportSelectionWindow;
  std::vector<Window::OptionPlace> places;
  if (tops.period > 0) {
    const bool alone = tops.warehouse == 0 && tops.item_type == 0;
    // The row {72, 0, 0} is the one that stands alone; in {64, 0, 92} the item type follows the
    // period.
    places.push_back(alone ? Window::OptionPlace{Window::kPeriod, tops.period, 76, 124, 151}
                           : Window::OptionPlace{Window::kPeriod, tops.period});
  }
  if (tops.warehouse > 0) places.push_back({kWarehouse, tops.warehouse});
  if (tops.item_type > 0) places.push_back({Window::kItemType, tops.item_type});
  return places;
}

}  // namespace

TfrmInvReports::TfrmInvReports(ApplicationContext& context)
    : ReportSelectionWindow(context, "frmInvReports", "Inventory Reports") {
  AddPeriodOption();
  AddLookupOption(kWarehouse, "Warehouse:", WarehouseLookups());
  AddLookupOption(kItemType, "Item Type:", ItemTypeLookups());
  static_assert(std::size(kTops) == 12);
  size_t n = 0;
  for (const InventoryReportEntry& entry : InventoryReportEntries()) {
    std::vector<std::string> options;
    if (entry.period) options.push_back(kPeriod);
    if (entry.warehouse) options.push_back(kWarehouse);
    if (entry.item_type) options.push_back(kItemType);
    // The reference to the entry stays valid because the entries live in a static vector; a copy
    // local to this loop would be gone when the function runs.
    AddOwnReport(entry.entry, options,
                 [this, &entry] { return std::make_unique<TrptInventory>(Context(), entry.report, Options(entry)); });
    PlaceOptions(entry.entry, PlacesOf(kTops[n++]));
  }
}

InventoryReportOptions TfrmInvReports::Options(const InventoryReportEntry& entry) const {
  InventoryReportOptions options{.year = Year(), .period = Period()};
  if (entry.warehouse) {
    options.warehouse_id = ChoiceKey(kWarehouse);
    options.warehouse_name = ChoiceText(kWarehouse);
  }
  if (entry.item_type) {
    options.item_type_id = ChoiceKey(kItemType);
    options.type_name = ChoiceText(kItemType);
  }
  return options;
}

void RegisterInventoryReports(WindowRegistry& windows) { windows.AddReportSelection<TfrmInvReports>("frmInvReports"); }

}  // namespace kestal
