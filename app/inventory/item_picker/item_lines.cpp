/*
 * Checks a document line's item against the `Item` table at two moments: CheckTypedItem when a
 * value is about to be set, CheckLineItem when the line is to be stored. Both refuse by throwing,
 * and both move the cursor of the Item table they get from `read`.
 */
#include "app/inventory/item_picker/item_lines.h"

#include <stdexcept>
#include <string>

#include "app/kit/entry/entry_window.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/db_grid.h"

namespace kestal {

void CheckTypedItem(DetailLines& lines, ReadTables& read, const platform::TField& item, int item_column,
                    int description_column) {
  if (item.IsNull() || item.AsInteger() == 0) return;
  cairn::TCairnTable& items = read.Get("Item");
  // The selected column tells how the item was chosen, and so which wording a suspended item gets.
  const bool from_description = lines.Grid().SelectedIndex() == description_column;
  if (!items.Locate("ItemID", platform::Variant(item.AsInteger()), {})) {
    throw std::runtime_error("Item not found...\rPress Esc or enter a different item no");
  }
  // Reads the row that the Locate above has just found.
  if (!items.FieldByName("Suspended").AsBoolean()) return;
  if (from_description) {
    lines.SelectColumn(item_column);
    throw std::runtime_error("Item '" + items.FieldByName("ItemNo").AsString() + ": " +
                             items.FieldByName("ItemDescription").AsString() + "' has been suspended");
  }
  throw std::runtime_error("Item has been suspended");
}

void CheckLineItem(DetailLines& lines, ReadTables& read, int item_column) {
  const platform::TField& item = lines.Table().FieldByName("ItemID");
  // A null item is looked up as key 0, so a line without an item is refused here although
  // CheckTypedItem lets it pass.
  if (!read.Get("Item").Locate("ItemID", platform::Variant(item.IsNull() ? 0 : item.AsInteger()), {})) {
    lines.SelectColumn(item_column);
    throw std::runtime_error(std::string("Item not found") + kLineUndo);
  }
}

}  // namespace kestal
