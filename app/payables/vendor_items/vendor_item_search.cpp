/*
 * Lists vendor items for picking, either one vendor's or all of them. The constructor sets up two
 * searches, an item filter and the grid columns. The vendor comes in through the window arguments,
 * which end in SetFilterVendorID; that sets the caption and the base filter together, so both are
 * replaced on each use.
 */
#include "app/payables/vendor_items/vendor_item_search.h"

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/lists/data_list_window.h"
#include "app/payables/vendor_items/vendor_item_fields.h"

namespace kestal {

VendorItemSearch::VendorItemSearch(ApplicationContext& context)
    : Picker(context, kVendorItemSearchForm, "Vendor Items", "VendItem", &VendorItemFields(), "VItemID", "VItemNo") {
  editVItemNo = &AddSearch("VItemNo", "VItemNo", false, 124, "Vendor's Item no.");
  editVItemNo->setObjectName("editVItemNo");
  editVItemDescription = &AddSearch("VItemDescription", "VItemDescription1", true, 248, "Description");
  editVItemDescription->setObjectName("editVItemDescription");
  cboItem = &SetFilterLookup("ItemID", ItemLookups(), 238, "Item Filter");
  cboItem->setObjectName("cboItem");
  // The columns keep the order of the boxes added above, since each box stands over its own
  // column.
  SetColumns({Column("VItemNo", 124), Column("VItemDescription", 248), Column("ItemDescription", 219, "Item")});
  SearchesOverColumns();
}

void VendorItemSearch::SetFilterVendorID(int32_t vendor_id) {
  filter_vendor_id_ = vendor_id > 0 ? vendor_id : 0;
  std::string caption = "Vendor Items";
  if (filter_vendor_id_ > 0) {
    auto vendors = OpenReadOnlyTable(Context(), "Vendor");
    // A vendor whose row is not found still narrows the list; only its name is left out of the
    // caption.
    if (vendors->Locate("VendorID", platform::Variant(filter_vendor_id_), {})) {
      caption += " - " + vendors->FieldByName("VendorName").AsString();
    }
  }
  SetCaption(caption);
  SetBaseFilter(filter_vendor_id_ > 0 ? FilterTerm("VendorID", platform::Variant(filter_vendor_id_)) : std::string());
}

void VendorItemSearch::TakeArguments(const WindowArguments& arguments) {
  // A missing argument must still reach SetFilterVendorID as 0, or the last vendor would stay.
  const platform::Variant vendor = arguments.Get("VendorID");
  SetFilterVendorID(vendor.IsNullOrEmpty() ? 0 : vendor.AsInteger());
}

void VendorItemSearch::SetVItemID(int32_t vitem_id) { LocateOn("VItemID", platform::Variant(vitem_id)); }

int32_t VendorItemSearch::GetVItemID() const {
  if (Table().IsEmpty()) return 0;
  return Table().FieldByName("VItemID").AsInteger();
}

void RegisterVendorItemPicker(WindowRegistry& windows) { windows.AddPicker<VendorItemSearch>(kVendorItemSearchForm); }

}  // namespace kestal
