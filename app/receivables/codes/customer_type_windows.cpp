#include "app/receivables/codes/customer_type_windows.h"

#include "app/receivables/codes/code_fields.h"

namespace kestal {

const CodeTable& CustomerTypes() {
  static const CodeTable types{
      .list_form = kCustomerTypesForm,
      .entry_form = kCustomerTypeForm,
      .title = "Customer Types",
      .caption = "Customer Type",
      .table_name = "CusType",
      .fields = &CustomerTypeFields(),
      .key_field = "CustomerTypeID",
      .key_message = "Customer Type already exists",
      .name_field = "TypeName",
      .name_index = "TypeName1",
      .name_label = "Type Name",
      .name_box = "editTypeName",
      .window_width = 400,  // a whole type name: 40 characters
      .column = Column("TypeName", 240),
      .references = {{"Customer", "CustomerTypeID", "Customer(s) exist for this customer type"}},
      .report = [] {
        return ReportDesign{.title = "Customer Types",
                            .fields = &CustomerTypeFields(),
                            .sql = "SELECT * FROM CusType\nORDER BY TypeName",
                            .columns = {{.field = "TypeName", .width = 288}}};
      }};
  return types;
}

void RegisterCustomerTypeWindows(WindowRegistry& windows) { RegisterCodeTable<CustomerTypes>(windows); }

}  // namespace kestal
