/*
 * Sets up the item picker on the shared Picker window: searches by number and description, a
 * filter by item type, and three columns. Callers move it to an item by key and read the chosen
 * key back.
 */
#include "app/inventory/item_picker/item_search.h"

#include "app/inventory/inventory_fields.h"
#include "app/kit/lists/data_list_window.h"

namespace kestal {

ItemSearch::ItemSearch(ApplicationContext& context)
    : Picker(context, kItemSearchForm, "Item", "Item", &ItemFields(), "ItemID", "ItemNo") {
  editItemNo = &AddSearch("ItemNo", "ItemNo", false, 124, "Item no.");
  editItemNo->setObjectName("editItemNo");
  editItemDescription = &AddSearch("ItemDescription", "ItemDescription1", true, 248, "Description");
  editItemDescription->setObjectName("editItemDescription");
  cboItemType = &SetFilterLookup("ItemTypeID", ItemTypeLookups(), 238, "Item Type Filter");
  cboItemType->setObjectName("cboItemType");
  SetColumns({Column("ItemNo", 124), Column("ItemDescription", 248), Column("TypeName", 219)});
  // Comes after the searches and columns it works on; the search widths 124 and 248 equal those of
  // the first two columns.
  SearchesOverColumns();
}

void ItemSearch::SetItemID(int32_t item_id) { LocateOn("ItemID", platform::Variant(item_id)); }

// With no rows showing, for instance when the filter matches nothing, the result is 0, a key that
// NewItemNumbers doesn't give out.
int32_t ItemSearch::GetItemID() const {
  if (Table().IsEmpty()) return 0;
  return Table().FieldByName("ItemID").AsInteger();
}

void RegisterItemPicker(WindowRegistry& windows) { windows.AddPicker<ItemSearch>(kItemSearchForm); }

}  // namespace kestal
