/*
 * Describes the Salesman and CusType tables for the code that shows, edits or looks up their
 * records. Each function builds its description on the first call and returns the same object
 * afterwards, so the windows, lists and reports can hold its address.
 */
#include "app/receivables/codes/code_fields.h"

#include "app/kit/parties/contact_window.h"

namespace kestal {

const FieldList& SalesmanFields() {
  static const FieldList fields{
      "Salesman",
      {Labelled("FirstName", "First Name"), Labelled("LastName", "Last Name"), Labelled("JobTitle", "Job Title"),
       Labelled("BusinessPhone", "Phone"), Labelled("BusinessPhoneExt", "Ext."),
       Labelled("BusinessPhone2", "Business 2"), Labelled("BusinessPhone2Ext", "Ext."), Labelled("HomePhone", "Home"),
       Labelled("Fax", "Fax"), Labelled("Cellular", "Cellular"), Labelled("Pager", "Pager"),
       Labelled("EMail", "E-Mail"), Labelled("Notes", "Notes"),
       Calculated("FullName", "Name", 60, [](platform::TDataSet& salesman, platform::TField& name) {
         // Joined from the two stored names whenever it is calculated, so it needs no column of
         // its own; a last name alone, such as "Zed", gives "Zed" with no blank before it.
         name.SetAsString(ContactFullName(salesman.FieldByName("FirstName").AsString(),
                                          salesman.FieldByName("LastName").AsString()));
       })}};
  return fields;
}

const FieldList& CustomerTypeFields() {
  static const FieldList fields{"CusType", {Labelled("TypeName", "Name")}};
  return fields;
}

const LookupTable& SalesmanLookups() {
  // "FullName" here is an index, the one the salesman list also opens on, and not the calculated
  // field of the same name.
  static const LookupTable salesmen{.table = "Salesman",
                                    .key_field = "SalesmanID",
                                    .number_field = "LastName",
                                    .list_fields = "LastName;FirstName",
                                    .name_index = "FullName",
                                    .list_form = kSalesmenForm,
                                    .what = "Salesman"};
  return salesmen;
}

const LookupTable& CustomerTypeLookups() {
  static const LookupTable types =
      ChosenByName("CusType", "CustomerTypeID", "TypeName", kCustomerTypesForm, "Customer Type");
  return types;
}

}  // namespace kestal
