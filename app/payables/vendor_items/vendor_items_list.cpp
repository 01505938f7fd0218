/*
 * Puts the VendItem table in a browsing window with its own find dialog, and registers both
 * alongside the entry window and the picker. The list's constructor does most of the work: it
 * hands the base class the table, sort orders and columns, then attaches commands, filter, delete
 * check, find and print, whose callbacks run later against the current row. The vendor and item
 * commands share ShowRecordOf, which opens another module's entry window by its form name. The
 * filter and the find dialog word an unknown number alike through ItemNotFound.
 */
#include "app/payables/vendor_items/vendor_items_list.h"

#include <stdexcept>

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/record_references.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "app/payables/vendor_items/vendor_item_fields.h"
#include "app/payables/vendor_items/vendor_item_search.h"
#include "app/payables/vendors/vendor_fields.h"
#include "platform/ui/message_box.h"

namespace kestal {
namespace {

std::string ItemNotFound(const std::string& typed) { return "Item no. '" + typed + "' not found"; }

// The vendor items as the find dialog chooses one: by the vendor's number or description.
const LookupTable& FoundVendorItems() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid for the dialogs that use it.
  static const LookupTable table{.table = "VendItem",
                                 .key_field = "VItemID",
                                 .number_field = "VItemNo",
                                 .list_fields = "VItemDescription;VItemNo",
                                 .name_index = "VItemDescription1",
                                 .list_form = kVendorItemsForm,
                                 .what = "Item no."};
  return table;
}

}  // namespace

VendorItemsList::VendorItemsList(ApplicationContext& context)
    : MasterList(
          context, kVendorItemsForm, "Vendor Items",
          {.name = "VendItem", .fields = &VendorItemFields(), .key_field = "VItemID", .index = "VItemDescription1"},
          kVendorItemForm,
          {{"Vendor's &Item no.", "VItemNo", ""},
           {"Vendor's &Description", "VItemDescription1", ""},
           {"&Preference", "Preference", ""}}) {
  // VCost is the vendor's price and Cost the price per stock unit: 10.00 at rate 1.5 for a
  // quantity of 8 shows as 1.875.
  SetColumns({Column("VendorName", 150, "Vendor"), Column("VItemNo", 100), Column("VItemDescription", 180),
              Column("Preference", 32, "Pref"), Column("VCost", 72, "Cost"), Column("VCostDate", 72, "Date"),
              Column("QtyPerVItem", 56, "Quantity"), Column("ItemNo", 80), Column("ItemDescription", 180),
              Column("Cost", 72, "Unit Cost")});
  mnuCopy = AddRecordsCommand(
      "&Copy", [this] { Copy(); }, {}, true);
  mnuVendor = AddViewCommand(
      "&Vendor", [this] { ShowVendor(); }, {}, true);
  mnuItem = AddViewCommand(
      "&Item", [this] { ShowItem(); }, {}, true);
  mnuTotals = AddDrillDown("&Totals", kStockTotalsForm, {{"ItemID", "ItemID"}});
  mnuHistory = AddDrillDown("&History", kStockHistoryForm, {{"ItemID", "ItemID"}});
  mnuPhoneAndMail = AddPhoneAndMail("VendorName", "Phone", "EMail");
  // Conditions chosen here are joined with AND, as in "(ItemID = 1) AND (Suspended = false)";
  // "All" has an empty condition and so adds nothing.
  UseFilterDialog("Vendor Items Filter", [](FilterDialog& filter) {
    filter.AddNumberNameBox("Item:", "ItemID", ItemLookups(), ItemNotFound);
    filter.AddLookupList("Vendor:", "VendorID", VendorsByNumber());
    filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended = false)"}, {"All", ""}}, 2);
  });
  // Read afresh on the vendor item's locked row: an order line written meanwhile keeps it.
  RefuseWhileNamed({{"POrdDet", "VItemID", "Purchase Order(s) exist for this item"}});
  UseCallerFind<VendorItemsFind>(kVendorItemsFindForm, "VItemID");
  // The notice comes before the printer check, so a user with no printer sees two messages, the
  // second from the exception.
  SetPrintAction([this] {
    platform::MessageBox("\"Print Vendor Items\" will be added in a future version of " + ProgramTitle() + ".",
                         platform::MessageIcon::kInformation);
    if (!Context().PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  });
}

void VendorItemsList::ShowVendor() { ShowRecordOf("VendorID", "Vendors", kVendorForm); }

void VendorItemsList::ShowItem() { ShowRecordOf("ItemID", "Items", kItemForm); }

void VendorItemsList::ShowRecordOf(const char* key_field, const char* flag, const char* form) {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& key = Table().FieldByName(key_field);
  // HasAccess comes last because it tells the user about a refusal; a row without a key or a form
  // that is not registered ends here silently.
  if (key.IsNull() || !WindowRegistered(Context(), form) || !Context().HasAccess(flag, flag)) return;
  EntryWindow& entry = kestal::MakeEntryWindow(Context(), form);
  // The window is made hidden and shown only once it stands on the record. If the record is gone
  // it is released, with no message.
  if (!entry.LocateKey(platform::Variant(key.AsInteger()))) {
    entry.Release();
    return;
  }
  entry.Show();
}

std::string VendorItemsList::CurrentName() const {
  return Table().FieldByName("VItemNo").AsString() + ": " + Table().FieldByName("VItemDescription").AsString();
}

VendorItemsFind::VendorItemsFind(ApplicationContext& context)
    : CallerFindDialog(context, kVendorItemsFindForm, "Find Vendor Item", "Vendor's Item no.:", FoundVendorItems(),
                       ItemNotFound) {}

// The vendor and item windows are not registered here; until they are, ShowRecordOf does nothing
// for them.
void RegisterVendorItemWindows(WindowRegistry& windows) {
  windows.AddList<VendorItemsList>(kVendorItemsForm);
  RegisterVendorItemWindow(windows);
  RegisterVendorItemPicker(windows);
}

}  // namespace kestal
