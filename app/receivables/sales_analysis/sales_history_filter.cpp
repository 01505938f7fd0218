/*
 * Builds the Sales History filter window and carries its settings to the list. On OK the dialog
 * calls the opener, which reads the settings back from the dialog, turns them into a selection,
 * and makes the list or gives an existing one the new selection. The opener therefore needs the
 * dialog set before it is applied, which the window's constructor does first.
 */
#include "app/receivables/sales_analysis/sales_history_filter.h"

#include <string>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/ledger_fields.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/sales_analysis/sales_history_list.h"
#include "platform/ui/application.h"

namespace kestal {
namespace {

// These name the boxes when the dialog is built and find them again in Settings, so both places
// must use the same constant.
constexpr char kFilterCustomer[] = "CustomerID";
constexpr char kFilterItemType[] = "ItemTypeID";
constexpr char kFilterItem[] = "ItemID";
constexpr char kFilterYear[] = "GLYear";
constexpr char kFilterPeriod[] = "GLPeriod";

// The text an up-down box's number goes into the selection as: none for "All".
std::optional<std::string> HistoryNumberText(const FilterDialog& dialog, std::string_view name) {
  const std::optional<int32_t> number = dialog.Number(name);
  return number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
}

}  // namespace

void SalesHistoryOpener::ApplyView(const ListView&) {
  // The cast to a reference throws if the dialog set is of another type, and the pointer must
  // already be set.
  const auto& filter = dynamic_cast<const TfrmSalesHistoryFilter&>(*dialog_);
  // The selection is made before any window is touched, so a refused year or period leaves an open
  // list as it was.
  const SalesHistorySelection selection = SalesHistorySelectionOf(filter.Settings());
  platform::HourglassCursor hourglass;
  auto* list = dynamic_cast<TfrmSalesHistory*>(ExistingWindow(kSalesHistoryForm));
  if (list == nullptr) {
    list = &NewWindow<TfrmSalesHistory>(context_, selection);
  } else {
    list->Select(selection);
  }
  list->Restore();
  if (list->isVisible()) list->RunOnShow();
  list->Show();
}

TfrmSalesHistoryFilter::TfrmSalesHistoryFilter(ApplicationContext& context)
    : SalesHistoryOpenerHolder(context), FilterDialog(opener, kSalesHistoryFilterForm, "Sales History Filter") {
  opener.SetDialog(*this);
  SetClosesModeless();
  // The customer first: Reset and OK leave the focus there.
  AddLookupList("Customer:", kFilterCustomer, CustomerLookups());
  AddLookupList("Item Type:", kFilterItemType, ItemTypeLookups());
  AddNumberNameBox("Item:", kFilterItem, ItemLookups(),
                   [](const std::string& typed) { return "Item no. '" + typed + "' not found"; });
  // Unlike the period, the year does not go to "All" at Reset, which puts back the company's year
  // instead.
  AddUpDownBox("Year:", kFilterYear,
               {.what = "Year",
                .min = 0,
                .max = 2050,
                .unticked = [&context] { return UntickedFilterYear(context); },
                .all_at_reset = false});
  AddUpDownBox("Period:", kFilterPeriod, {.what = "Period", .min = 1, .max = 12, .unticked = [] { return 1; }});
  invoice_no = &AddTextBox("Invoice no.:", "InvoiceNo", 10);
}

SalesHistoryFilter TfrmSalesHistoryFilter::Settings() const {
  // A key of 0, nothing chosen, adds no condition, as the selection takes only keys above 0.
  return SalesHistoryFilter{.item_id = Key(kFilterItem),
                            .customer_id = Key(kFilterCustomer),
                            .item_type_id = Key(kFilterItemType),
                            .year = HistoryNumberText(*this, kFilterYear),
                            .period = HistoryNumberText(*this, kFilterPeriod),
                            .invoice_no = invoice_no->Text()};
}

TfrmSalesHistoryFilter& SalesHistoryFilterOf(ApplicationContext& context) {
  // The cast gives null when no such window exists, and one is then made. The menu and the list
  // both come through here, so they share one dialog and its settings.
  if (auto* filter = dynamic_cast<TfrmSalesHistoryFilter*>(ExistingWindow(kSalesHistoryFilterForm))) return *filter;
  return NewWindow<TfrmSalesHistoryFilter>(context);
}

void RegisterSalesHistory(WindowRegistry& windows) {
  // Made once and shown without a modal loop, as a report selection is.
  windows.Add(kSalesHistoryFilterForm, WindowKind::kReportSelection,
              [](ApplicationContext& context) -> TfrmSalesHistoryFilter& { return SalesHistoryFilterOf(context); });
}

}  // namespace kestal
