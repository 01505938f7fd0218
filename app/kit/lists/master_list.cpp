#include "app/kit/lists/master_list.h"

namespace kestal {

MasterListWindow::MasterListWindow(ApplicationContext& context, const MasterTable& master)
    : ListWindow(context, master.form_name, master.title, master.table_name, master.fields, master.index),
      key_field_(master.key_field),
      name_field_(master.name_field) {
  SetColumns(master.columns);
  SetSortOrders(master.sort_orders, master.index);
  SetKeyFields(master.key_field);
  SetVisibleRows(12);
  SetEntryForm(master.entry_form);
}

std::string MasterListWindow::CurrentName() const { return Table().FieldByName(name_field_).AsString(); }

platform::Variant MasterListWindow::CurrentKey() const {
  return platform::Variant(Table().FieldByName(key_field_).AsInteger());
}

std::string MasterListWindow::DeleteQuestion() { return "Delete '" + CurrentName() + "'?"; }

void MasterListWindow::CheckDelete() {
  if (!references_.empty()) CheckReferences(Context().Database(), references_, CurrentKey(), CurrentName());
}

}  // namespace kestal
