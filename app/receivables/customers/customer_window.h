// The customer window ("Customer"): one customer entered or changed on six pages (Address,
// Ship-to, Terms etc., Sales, Contacts, Notes).
//
// A new customer draws its number and key from the customer control row first
// (customer_control.h): when another copy holds that row through every attempt, "Unable to open
// Customer Control table exclusively." is raised and the window goes without being shown, so no
// customer is ever started without its key. A new customer takes the company's default currency
// (when it has one), is not suspended nor C.O.D., gets statements and may be back-ordered.
//
// The currency, the two taxes, the salesman and the customer type are chosen by name from lists
// (Delete empties one), each with a button that opens its list window on the chosen record. The
// currency of a customer that has any invoice, posted or not, is not changed: "Currency cannot
// be changed... \rInvoice(s) already exist". A web page is kept without a leading "http://" or
// "https://" (in any letter case). The phone, mail and web page buttons work while their fields
// hold something, through the context's checked links.
//
// Saving checks, in this order, each showing its page and focusing its control:
//   "Field 'Customer no.' must have a value", "Field 'Customer Name' must have a value" (Address),
//   "Field 'Currency' must have a value" (Terms etc.), "Salesman no longer exists",
//   "Customer Type no longer exists" (Sales), "Currency no longer exists" (Terms etc.), and
//   "Customer no. already exists" (Address) when another customer holds the number, read afresh
//   just before the save, so finds and number boxes never reach the wrong customer.
//
// The Contacts page lists the customer's contacts by name; New, Edit and Delete work on them (a
// new customer is saved first, after asking), and its pop-up menu dials a contact or writes to
// one.
#pragma once

#include <memory>
#include <string>

#include "app/kit/entry/master_window.h"
#include "app/kit/parties/contact_window.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/menus.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class CustomerWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit CustomerWindow(ApplicationContext& context);

  enum Page { kAddress = 0, kShipTo = 1, kTerms = 2, kSales = 3, kContacts = 4, kNotes = 5 };
  platform::DBEdit* editCustomerNo = nullptr;
  platform::DBCheckBox* chkSuspended = nullptr;
  platform::DBEdit* editCustomerName = nullptr;
  platform::DBEdit* editWebPage = nullptr;
  platform::SpeedButton* btnPhone = nullptr;
  platform::SpeedButton* btnEmail = nullptr;
  platform::SpeedButton* btnWebPage = nullptr;
  platform::DBLookupComboBox* cboCurrency = nullptr;
  platform::SpeedButton* btnCurrency = nullptr;
  platform::DBLookupComboBox* cboTax1 = nullptr;
  platform::DBLookupComboBox* cboTax2 = nullptr;
  platform::DBLookupComboBox* cboSalesman = nullptr;
  platform::SpeedButton* btnSalesman = nullptr;
  platform::DBLookupComboBox* cboCustomerType = nullptr;
  platform::SpeedButton* btnCustomerType = nullptr;
  platform::DBCheckBox* chkCOD = nullptr;
  platform::DBCheckBox* chkPrintStatement = nullptr;
  platform::DBCheckBox* chkAllowBackorders = nullptr;
  platform::DBMemo* memoNotes = nullptr;
  ContactsPage* contacts = nullptr;

 private:
  void BuildAddressPage();
  void BuildShipToPage();
  void BuildTermsPage();
  void BuildSalesPage();
  // A look-up list of `lookups` bound to the header field of its key, with a button that opens
  // its list on the chosen record (none when `button_name` is empty).
  platform::DBLookupComboBox* LookupList(QWidget* parent, const struct LookupTable& lookups,
                                         platform::TDataSource& source, const char* list_name, const char* key_field,
                                         const char* button_name, platform::SpeedButton** button);
  void NewCustomer(platform::TDataSet& customer);
  void SaveChecks();
  bool Exists(const char* table, const char* key_field, const platform::TField& key);
  void RefuseCurrencyChange();
  void ShowRecordState() override;

  platform::TDataSource currencies_, taxes_, salesmen_, types_;
  std::unique_ptr<cairn::TCairnTable> salesman_list_;
};

// The names of the customers' contacts in the contact window and page (contact_window.h).
const ContactNames& CustomerContactNames();

// Registers the window (kCustomerForm) and the contact window (kCustomerContactForm).
void RegisterCustomerWindow(WindowRegistry& windows);

}  // namespace kestal
