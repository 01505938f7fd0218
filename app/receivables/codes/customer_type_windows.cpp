/*
 * Sets up the customer type window and list on the kit's master classes and registers them under
 * their form names. Both work on CusType and share one field list, so a name is captioned alike in
 * the window, the list and the report. The list opens the entry window by form name, so both must
 * be registered before it is used.
 */
#include "app/receivables/codes/customer_type_windows.h"

#include "app/kit/reports/report_design.h"
#include "app/receivables/codes/code_fields.h"

namespace kestal {

CusTypeWindow::CusTypeWindow(ApplicationContext& context)
    : MasterWindow(context, kCustomerTypeForm, "Customer Type", "CusType", &CustomerTypeFields(), "TypeName") {
  AddName(AddFormPage("General"), "Type Name");
  // Wide enough for a whole type name (40 characters) at 96 dpi; the kit scales it.
  Finish("CustomerTypeID", name, "Customer Type already exists", 400);
}

CusTypesList::CusTypesList(ApplicationContext& context)
    : MasterList(
          context, kCustomerTypesForm, "Customer Types",
          {.name = "CusType", .fields = &CustomerTypeFields(), .key_field = "CustomerTypeID", .index = "TypeName1"},
          kCustomerTypeForm) {
  SetColumns({Column("TypeName", 240)});
  NameRecordsBy("TypeName");
  HideFind();
  // Checks the customers' CustomerTypeID when a type is deleted; the text is the second line of
  // the refusal, after "Unable to delete 'Government'...".
  RefuseWhileNamed({{"Customer", "CustomerTypeID", "Customer(s) exist for this customer type"}});
  SetReport([] {
    return ReportDesign{.title = "Customer Types",
                        .fields = &CustomerTypeFields(),
                        .sql = "SELECT * FROM CusType\nORDER BY TypeName",
                        .columns = {{.field = "TypeName", .width = 288}}};
  });
}

// The report reads its own query, in name order, whatever the list shows.
void CusTypesList::PrintDesign(ReportDesign design) { PrintReport(Context(), std::move(design)); }

// The form names must be the ones the two constructors pass on.
void RegisterCustomerTypeWindows(WindowRegistry& windows) {
  windows.AddList<CusTypesList>(kCustomerTypesForm);
  windows.AddEntry<CusTypeWindow>(kCustomerTypeForm);
}

}  // namespace kestal
