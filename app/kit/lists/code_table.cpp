/*
 * Turns one CodeTable description into both the entry window, with its single required name field,
 * and the settings of the master list, so the two agree on table, fields, key and name.
 */
#include "app/kit/lists/code_table.h"

namespace kestal {

CodeWindow::CodeWindow(ApplicationContext& context, const CodeTable& codes)
    : MasterWindow(context, codes.entry_form, codes.caption, codes.table_name, codes.fields, codes.name_field) {
  name = AddField(AddFormPage("General"), "Name:", codes.name_field);
  name->setObjectName(QString::fromStdString(codes.name_box));
  AddRequired(name, codes.name_field, codes.name_label);
  // Finish comes last because it is handed the name edit created above.
  Finish(codes.key_field, name, codes.key_message, codes.window_width);
}

MasterTable CodeListTable(const CodeTable& codes) {
  return {.form_name = codes.list_form,
          .title = codes.title,
          .table_name = codes.table_name,
          .fields = codes.fields,
          .key_field = codes.key_field,
          .entry_form = std::string(codes.entry_form),
          .columns = {codes.column},
          .index = codes.name_index,
          .name_field = codes.name_field};
}

}  // namespace kestal
