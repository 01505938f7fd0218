/*
 * Sets up the customer list and its find dialog on the shared list classes. The constructor
 * declares the columns, dependent tables, drill-downs, filter and report, and the base class acts
 * on those declarations when a command runs. A delete passes through CheckDelete, which throws to
 * refuse, with CurrentName supplying the label in its messages. Printing passes the declared
 * design to PrintDesign together with the list's own table.
 */
#include "app/receivables/customers/customers_list.h"

#include <stdexcept>
#include <string>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/filter_text.h"
#include "app/kit/core/record_references.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/receivables/codes/code_fields.h"
#include "app/receivables/codes/window_parts.h"
#include "app/receivables/customers/customer_fields.h"

namespace kestal {

CustomersList::CustomersList(ApplicationContext& context)
    : MasterList(context, kCustomersForm, "Customers",
                 {.name = "Customer", .fields = &CustomerFields(), .key_field = "CustomerID", .index = "CustomerName1"},
                 kCustomerForm, {{"C&ustomer no.", "CustomerNo", ""}, {"&Name", "CustomerName1", ""}}) {
  SetColumns({Column("CustomerNo", 90), Column("CustomerName", 240), Column("Contact", 150), Column("Phone", 110),
              Column("Balance", 100)});
  // Both tables are matched on CustomerID, so only the deleted customer's rows go with it.
  DeleteLinesWith("CBalance", "CustomerID");
  DeleteLinesWith("CContact", "CustomerID");
  // The value travels under the key CustomerID, so the opened list's filter dialog needs a control
  // with that key.
  mnuInvoices = AddDrillDown("&Invoices", kARInvoicesForm, {{"CustomerID", "CustomerID"}});
  mnuPayments = AddDrillDown("&Payments", kARPaymentsForm, {{"CustomerID", "CustomerID"}});
  const PhoneAndMail links = AddPhoneAndMail("CustomerName", "Phone", "EMail");
  popPhone = links.phone;
  popEMail = links.mail;
  UseFilterDialog("Customers Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Salesman:", "SalesmanID", SalesmanLookups());
    filter.AddLookupList("Type:", "CustomerTypeID", CustomerTypeLookups());
    filter.AddLookupList("Currency:", "CurrencyID", CurrencyLookups());
    // Index 2 starts the group on "All". Its term is empty, so an untouched dialog shows suspended
    // and active customers alike.
    filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended = false)"}, {"All", ""}}, 2);
  });
  UseCallerFind<CustomersFind>(kCustomersFindForm, "CustomerID");
  SetReport([] {
    return ReportDesign{.title = "Customers",
                        .table = "Customer",
                        .fields = &CustomerFields(),
                        .columns = {{.field = "CustomerNo", .width = 96},
                                    {.field = "CustomerName", .width = 250},
                                    {.field = "Phone", .width = 120},
                                    {.field = "Notes", .width = 260}}};
  });
}

// Reads the row the list stands on, giving for example "1001: Kingsway Industrial".
std::string CustomersList::CurrentName() const {
  return Table().FieldByName("CustomerNo").AsString() + ": " + Table().FieldByName("CustomerName").AsString();
}

// Returning lets the delete go on; throwing stops it. Invoices are checked first, so a customer
// with both an invoice and an order gets the invoice message.
void CustomersList::CheckDelete() {
  const platform::Variant customer = CurrentKey();
  CheckReferences(Context().Database(), {{"ARInv", "CustomerID", "Invoice(s) exist for this customer"}}, customer,
                  CurrentName());
  auto orders = ReadOnlyFiltered(Context(), "SOrder", FilterTerm("CustomerID", customer));
  // One order is enough to refuse, so only the first row is read, and its number goes into the
  // message.
  if (!orders->Eof()) {
    throw std::runtime_error(DeleteRefusal(
        CurrentName(), "This customer is on sales order '" + orders->FieldByName("OrderNo").AsString() + "'."));
  }
}

// The notes print whole, the line growing to hold them.
void CustomersList::PrintDesign(ReportDesign design) {
  // The list's own table is handed over, so the report follows its current order and filter.
  PrintStretching(Context(), std::move(design), "Notes", &Table());
}

CustomersFind::CustomersFind(ApplicationContext& context)
    : CallerFindDialog(context, kCustomersFindForm, "Find Customer", "Customer no.:", CustomerLookups(),
                       [](const std::string& typed) { return "Customer no. '" + typed + "' not found"; }) {}

// The invoice and payment lists are not registered here. Until they are, the two drill-down
// commands stay disabled.
void RegisterCustomerWindows(WindowRegistry& windows) {
  windows.AddList<CustomersList>(kCustomersForm);
  RegisterCustomerWindow(windows);
  windows.AddDialog<CustomersFind>(kCustomersFindForm);
}

}  // namespace kestal
