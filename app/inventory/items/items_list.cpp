/*
 * Describes the item list to the shared master list it is built on: columns, sort orders, menu
 * commands, filter, find and report are handed over in the constructor. The list and its report
 * take their fields from the same item field table. On a delete, the current key and name go to
 * the check of the rows that refer to the item. The registration at the end makes the list, its
 * item window, the picker and the find reachable by form name.
 */
#include "app/inventory/items/items_list.h"

#include "app/inventory/inventory_fields.h"
#include "app/inventory/item_picker/item_search.h"
#include "app/inventory/item_picker/items_find.h"
#include "app/inventory/items/item_references.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

ItemsList::ItemsList(ApplicationContext& context)
    : MasterList(context, kItemsForm, "Items",
                 {.name = "Item", .fields = &ItemFields(), .key_field = "ItemID", .index = "ItemNo"}, kItemForm,
                 {{"&Item no.", "ItemNo", ""}, {"&Description", "ItemDescription1", ""}}) {
  SetColumns({Column("ItemNo", 100), Column("ItemDescription", 240), Column("UnitPrice", 90), Column("WgtAvgCost", 90),
              Column("StandardCost", 90)});
  // Balance rows carry the item's key, so they are deleted with it and none is left naming a
  // missing item.
  DeleteLinesWith("IBalance", "ItemID");
  mnuCopy = AddRecordsCommand(
      "&Copy", [this] { Copy(); }, {}, true);
  // The pair carries the current row's ItemID into the opened list's filter: item 10001 gives
  // "(ItemID = 10001)".
  mnuTotals = AddDrillDown("&Totals", kStockTotalsForm, {{"ItemID", "ItemID"}});
  mnuHistory = AddDrillDown("&History", kStockHistoryForm, {{"ItemID", "ItemID"}});
  UseFilterDialog("Items Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Type:", "ItemTypeID", ItemTypeLookups());
    // The last argument, 2, starts the group on "All", whose empty condition adds nothing to the
    // filter.
    filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended = false)"}, {"All", ""}}, 2);
  });
  UseItemsFind(*this);
  SetReport([] {
    using platform::ReportAlignment;
    return ReportDesign{
        .title = "Items",
        .table = "Item",
        .fields = &ItemFields(),
        .columns = {
            {.field = "ItemNo", .width = 128},
            {.field = "ItemDescription", .width = 240},
            {.field = "UnitPrice", .width = 90, .alignment = ReportAlignment::kRight},
            {.field = "TaxCodes", .width = 56, .title = "Tax", .alignment = ReportAlignment::kCenter},
            {.field = "WgtAvgCost", .width = 90, .title = "Wgt Av Cost", .alignment = ReportAlignment::kRight},
            {.field = "StandardCost", .width = 90, .title = "Stnd Cost", .alignment = ReportAlignment::kRight}}};
  });
}

std::string ItemsList::CurrentName() const {
  return Table().FieldByName("ItemNo").AsString() + ": " + Table().FieldByName("ItemDescription").AsString();
}

void ItemsList::CheckDelete() { CheckItemDelete(Context(), CurrentKey().AsInteger(), CurrentName()); }

void RegisterItemWindows(WindowRegistry& windows) {
  windows.AddList<ItemsList>(kItemsForm);
  RegisterItemWindow(windows);
  RegisterItemPicker(windows);
  windows.AddDialog<ItemsFind>(kItemsFindForm);
}

}  // namespace kestal
