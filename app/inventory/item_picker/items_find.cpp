/*
 * Sets up the shared find dialog with the item lookups, its captions and its not-found message,
 * and hands it to a list under its form name.
 */
#include "app/inventory/item_picker/items_find.h"

#include <string>

#include "app/inventory/inventory_fields.h"

namespace kestal {

ItemsFind::ItemsFind(ApplicationContext& context)
    : CallerFindDialog(context, kItemsFindForm, "Find Item", "Item no.:", ItemLookups(),
                       [](const std::string& typed) { return "Item no. '" + typed + "' not found"; }) {}

void UseItemsFind(DataListWindow& list) { list.UseCallerFind<ItemsFind>(kItemsFindForm, "ItemID"); }

}  // namespace kestal
