/*
 * Fills in the delete question and checks of a list window from a table description, a name field
 * and a set of references.
 */
#include "app/kit/lists/master_list.h"

namespace kestal {

MasterListWindow::MasterListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                   const MasterTable& table, std::string entry_form, std::vector<SortOrder> sort_orders)
    : ListWindow(context, form_name, std::move(title), table.name, table.fields, table.index),
      key_field_(table.key_field) {
  // The base constructor already opened the table in this index, so passing it again mainly ticks
  // the matching sort item.
  SetSortOrders(std::move(sort_orders), table.index);
  SetKeyFields(table.key_field);
  SetVisibleRows(12);
  SetEntryForm(std::move(entry_form));
}

std::string MasterListWindow::CurrentName() const { return Table().FieldByName(name_field_).AsString(); }

platform::Variant MasterListWindow::CurrentKey() const {
  return platform::Variant(Table().FieldByName(key_field_).AsInteger());
}

std::string MasterListWindow::DeleteQuestion() { return "Delete '" + CurrentName() + "'?"; }

void MasterListWindow::CheckDelete() {
  // Without references the delete goes unrefused here.
  if (!references_.empty()) CheckReferences(Context().Database(), references_, CurrentKey(), CurrentName());
}

}  // namespace kestal
