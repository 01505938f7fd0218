// The customer list ("Customers"): every customer by name or number, with its balance.
//
// New and Edit open the customer window (customer_window.h). Delete asks "Delete '<number>:
// <name>'?" and refuses a customer with any invoice ("Invoice(s) exist for this customer") or on
// a sales order ("This customer is on sales order '<order no.>'."); otherwise the customer goes
// with its balance row and its contacts, wholly or not at all. Invoices and Payments open the AR
// invoice and AR payment lists filtered to the current customer, by their form names (each
// command disabled while its list is not there); the pop-up menu dials the customer and writes
// to it. The filter ("Customers Filter") keeps the customers of a salesman, a type, a currency,
// the suspended ones or the others; "Find Customer" moves to a customer by number or name; Print
// previews the list as it shows ("Customers"), each customer's notes whole.
#pragma once

#include <string>

#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "app/receivables/customers/customer_window.h"

namespace kestal {

class CustomersList : public MasterList<CustomerWindow> {
  Q_OBJECT

 public:
  explicit CustomersList(ApplicationContext& context);

  platform::MenuItem* mnuInvoices = nullptr;
  platform::MenuItem* mnuPayments = nullptr;
  platform::MenuItem* popPhone = nullptr;
  platform::MenuItem* popEMail = nullptr;

 protected:
  // "<number>: <name>" of the current customer.
  std::string CurrentName() const override;
  void CheckDelete() override;
  void PrintDesign(ReportDesign design) override;
};

// "Find Customer": a customer chosen by number or name, located in the list that shows it.
class CustomersFind : public CallerFindDialog {
  Q_OBJECT

 public:
  explicit CustomersFind(ApplicationContext& context);
};

// Registers the list (kCustomersForm), the customer window (kCustomerForm) and the find
// (kCustomersFindForm).
void RegisterCustomerWindows(WindowRegistry& windows);

}  // namespace kestal
