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
    : ListWindow(context, kVendorItemsForm, "Vendor Items", "VendItem", &VendorItemFields(), "VItemDescription1") {
  SetColumns({Column("VendorName", 150, "Vendor"), Column("VItemNo", 100), Column("VItemDescription", 180),
              Column("Preference", 32, "Pref"), Column("VCost", 72, "Cost"), Column("VCostDate", 72, "Date"),
              Column("QtyPerVItem", 56, "Quantity"), Column("ItemNo", 80), Column("ItemDescription", 180),
              Column("Cost", 72, "Unit Cost")});
  SetSortOrders({{"Vendor's &Item no.", "VItemNo", ""},
                 {"Vendor's &Description", "VItemDescription1", ""},
                 {"&Preference", "Preference", ""}},
                "VItemDescription1");
  SetKeyFields("VItemID");
  SetVisibleRows(12);
  SetEntryForm(kVendorItemForm);
  mnuCopy = AddRecordsCommand(
      "&Copy", [this] { Copy(); }, {}, true);
  mnuVendor = AddViewCommand(
      "&Vendor", [this] { ShowVendor(); }, {}, true);
  mnuItem = AddViewCommand(
      "&Item", [this] { ShowItem(); }, {}, true);
  mnuTotals = AddDrillDown("&Totals", kVendorItemTotalsForm, {{"ItemID", "ItemID"}});
  mnuHistory = AddDrillDown("&History", kVendorItemHistoryForm, {{"ItemID", "ItemID"}});
  mnuPhoneAndMail = AddPhoneAndMail("VendorName", "Phone", "EMail");
  UseFilterDialog("Vendor Items Filter", [](FilterDialog& filter) {
    filter.AddNumberNameBox("Item:", "ItemID", ItemLookups(), ItemNotFound);
    filter.AddLookupList("Vendor:", "VendorID", VendorsByNumber());
    filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended = false)"}, {"All", ""}}, 2);
  });
  UseCallerFind<VendorItemsFind>(kVendorItemsFindForm, "VItemID");
  SetPrintAction([this] {
    platform::MessageBox("\"Print Vendor Items\" will be added in a future version of " + ProgramTitle() + ".",
                         platform::MessageIcon::kInformation);
    if (!Context().PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  });
}

EntryWindow& VendorItemsList::MakeEntryWindow() {
  last_entry_ = &dynamic_cast<VendorItemWindow&>(ListWindow::MakeEntryWindow());
  return *last_entry_;
}

void VendorItemsList::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  VendorItemWindow& entry = dynamic_cast<VendorItemWindow&>(MakeEntryWindow());
  entry.OnSaved.Add([this](const platform::Variant& key) { ShowRecord(key); });
  entry.CopyFrom(Table());
  entry.Show();
}

void VendorItemsList::ShowVendor() { ShowRecordOf("VendorID", "Vendors", kVendorForm); }

void VendorItemsList::ShowItem() { ShowRecordOf("ItemID", "Items", kVendorItemItemForm); }

void VendorItemsList::ShowRecordOf(const char* key_field, const char* flag, const char* form) {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& key = Table().FieldByName(key_field);
  if (key.IsNull() || !WindowRegistered(Context(), form) || !Context().HasAccess(flag, flag)) return;
  EntryWindow& entry = kestal::MakeEntryWindow(Context(), form);
  if (!entry.LocateKey(platform::Variant(key.AsInteger()))) {
    entry.Release();
    return;
  }
  entry.Show();
}

std::string VendorItemsList::CurrentName() const {
  return Table().FieldByName("VItemNo").AsString() + ": " + Table().FieldByName("VItemDescription").AsString();
}

std::string VendorItemsList::DeleteQuestion() { return "Delete '" + CurrentName() + "'?"; }

// Read afresh on the vendor item's locked row: an order line written meanwhile keeps it.
void VendorItemsList::CheckDelete() {
  CheckReferences(Context().Database(), {{"POrdDet", "VItemID", "Purchase Order(s) exist for this item"}},
                  Table().FieldByName("VItemID").Value(), CurrentName());
}

VendorItemsFind::VendorItemsFind(ApplicationContext& context)
    : CallerFindDialog(context, kVendorItemsFindForm, "Find Vendor Item", "Vendor's Item no.:", FoundVendorItems(),
                       ItemNotFound) {}

void RegisterVendorItemWindows(WindowRegistry& windows) {
  windows.AddList<VendorItemsList>(kVendorItemsForm);
  RegisterVendorItemWindow(windows);
  RegisterVendorItemPicker(windows);
}

}  // namespace kestal
