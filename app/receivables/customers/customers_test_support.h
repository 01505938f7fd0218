// The company the customer windows' tests work in: currencies, taxes, salesmen, customer types
// and a few customers, the company's default currency, the customer windows registered with the
// code lists their buttons open, and stand-ins for the AR invoice and AR payment lists the
// customer list drills down to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/kit/core/filter_text.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/codes/customer_type_windows.h"
#include "app/receivables/codes/salesman_windows.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/customers/customers_list.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"

namespace kestal::customers_testing {

using kit_testing::SaveRefusal;
using kit_testing::ShowActive;
using kit_testing::ShownBy;

// What the AR invoice and payment lists offer the customer list: a filter dialog whose customer
// is set by the key "CustomerID", and their own view mark.
class DocumentListStandIn : public ListWindow {
 public:
  DocumentListStandIn(ApplicationContext& context, std::string_view form, std::string title, std::string_view table,
                      const char* key, ViewMark mark)
      : ListWindow(context, form, std::move(title), table) {
    SetColumns({Column("CustomerID", 80)});
    SetKeyFields(key);
    SetReadOnly();
    UseFilterDialog(Title() + " Filter", [](FilterDialog& filter) {
      filter.AddNumberNameBox("Customer no.:", "CustomerID", CustomerLookups(),
                              [](const std::string& typed) { return "Customer no. '" + typed + "' not found"; });
    });
    AddViewMark(std::move(mark));
  }
};
class InvoicesStandIn : public DocumentListStandIn {
 public:
  explicit InvoicesStandIn(ApplicationContext& context)
      : DocumentListStandIn(context, kARInvoicesForm, "AR Invoices", "ARInv", "ARInvoiceID",
                            {"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"}) {}
};
class PaymentsStandIn : public DocumentListStandIn {
 public:
  explicit PaymentsStandIn(ApplicationContext& context)
      : DocumentListStandIn(context, kARPaymentsForm, "AR Payments", "ARPmt", "PaymentID",
                            {"&Outstanding", "Ctrl+O", "Outstanding", "(Reconciled <> true)"}) {}
};

// Currencies 1 "Canadian Dollars" (the company's default) and 2 "US Dollars"; taxes 1 "GST" and
// 2 "PST"; salesmen 3 "Dale Pemberton" and 7 "Priya Arcand"; customer types 1 "General" and 2
// "Wholesaler"; customers 10000 "1001" Kingsway (salesman 7, type 1, with a balance and two
// contacts), 10001 "1002" Prairie (salesman 3, suspended), 10002 "1003" Brightwater (US dollars);
// the next customer is "1004", 10003.
class CustomersTest : public kit_testing::RecordWindowsTest<CustomersList, CustomerWindow> {
 protected:
  explicit CustomersTest(kit_testing::CompanyRow row = kit_testing::CompanyRow::kWritten)
      : RecordWindowsTest(kCustomersForm, "Customer", "CustomerID", {{"DefaultCurrencyID", 1}}, row) {
    if (row == kit_testing::CompanyRow::kWritten) WriteCustomers();
    RegisterCustomerWindows(windows_);
    RegisterSalesmanWindows(windows_);
    RegisterCustomerTypeWindows(windows_);
  }

  void WriteCustomers() {
    AddRow("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Canadian Dollars"}});
    AddRow("Currency", {{"CurrencyID", 2}, {"CurrencyName", "US Dollars"}});
    AddRow("Tax", {{"TaxID", 1}, {"TaxName", "GST"}});
    AddRow("Tax", {{"TaxID", 2}, {"TaxName", "PST"}});
    AddRow("Salesman", {{"SalesmanID", 3}, {"FirstName", "Dale"}, {"LastName", "Pemberton"}});
    AddRow("Salesman", {{"SalesmanID", 7}, {"FirstName", "Priya"}, {"LastName", "Arcand"}});
    AddRow("CusType", {{"CustomerTypeID", 1}, {"TypeName", "General"}});
    AddRow("CusType", {{"CustomerTypeID", 2}, {"TypeName", "Wholesaler"}});
    AddCustomer(10000, "1001", "Kingsway Industrial", 1, 7, 1);
    AddCustomer(10001, "1002", "Prairie Wholesale", 1, 3, 2, true);
    AddCustomer(10002, "1003", "Brightwater Trading", 2, 0, 0);
    AddRow("CustCtl", {{"NextCustomerNo", 1004}, {"NextCustomerID", 10003}});
    AddRow("CBalance", {{"CustomerID", 10000}, {"Balance", 1250.5}});
    AddRow("CContact", {{"CustomerID", 10000}, {"ContactID", 1}, {"FirstName", "Tom"}, {"LastName", "Reyes"}});
    AddRow("CContact", {{"CustomerID", 10000}, {"ContactID", 2}, {"FirstName", "Ann"}, {"LastName", "Lind"}});
    AddRow("CContact", {{"CustomerID", 10001}, {"ContactID", 3}, {"LastName", "Vogel"}});
  }
  void AddCustomer(int id, const std::string& number, const std::string& name, int currency, int salesman, int type,
                   bool suspended = false) {
    AddRow("Customer", {{"CustomerID", id},
                        {"CustomerNo", number},
                        {"CustomerName", name},
                        {"Phone", "905-555-0" + std::to_string(id % 1000 + 100)},
                        {"CurrencyID", currency},
                        {"SalesmanID", salesman == 0 ? platform::Variant::Null() : platform::Variant(salesman)},
                        {"CustomerTypeID", type == 0 ? platform::Variant::Null() : platform::Variant(type)},
                        {"Suspended", suspended},
                        {"PrintStatement", true},
                        {"AllowBackorders", true}});
  }
  // The AR invoice and payment lists the customer list drills down to.
  void RegisterDocumentStandIns() {
    windows_.AddList<InvoicesStandIn>(kARInvoicesForm);
    windows_.AddList<PaymentsStandIn>(kARPaymentsForm);
  }
};

}  // namespace kestal::customers_testing
