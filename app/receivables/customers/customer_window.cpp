/*
 * Builds the customer window's pages and hooks the customer rules to its events. The constructor
 * adds the pages, whose controls are bound by name to fields of the one header record, then
 * attaches the handlers and calls Finish. From then on a new record draws its numbers, a currency
 * change is tested against the invoices, and a save runs its checks in a fixed order. The look-up
 * lists read tables obtained through Read(), except the salesmen's, which the window opens and
 * owns.
 */
#include "app/receivables/customers/customer_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSize>
#include <QVBoxLayout>
#include <stdexcept>
#include <string>

#include "app/kit/controls/control_row.h"
#include "app/kit/core/control_record.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/parties/address_block.h"
#include "app/kit/parties/new_party.h"
#include "app/receivables/codes/code_fields.h"
#include "app/receivables/customers/customer_control.h"
#include "app/receivables/customers/customer_fields.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/os/abort.h"
#include "platform/ui/message_box.h"

namespace kestal {
namespace {

// A null key and a zero key both mean that nothing is chosen. A currency key of 0 is thus refused
// as missing, and a salesman key of 0 is accepted as none.
bool KeySet(const platform::TField& key) { return !key.IsNull() && key.AsInteger() != 0; }

}  // namespace

CustomerWindow::CustomerWindow(ApplicationContext& context)
    : MasterWindow(context, kCustomerForm, "Customer", "Customer", &CustomerFields(), "CustomerName") {
  // The pages must be added in the order of the Page enum, because its values are used as page
  // indexes: Address becomes 0 and Contacts 4. A page put in between has to be added to the enum
  // at the same place.
  BuildAddressPage();
  BuildShipToPage();
  BuildTermsPage();
  BuildSalesPage();
  contacts = new ContactsPage(*this, CustomerContactNames(), pages->AddPage("Contacts"));
  memoNotes = AddNotesPage(*this, *pages);

  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& customer) { NewCustomer(customer); });
  // The handler refuses a new currency by throwing, and the field then keeps its old value.
  HeaderEvents().Validate("CurrencyID").Add([this](platform::TField&) { RefuseCurrencyChange(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  pages->OnChange = [this] {
    // The contacts are read again each time their page comes up.
    if (pages->ActivePageIndex() == kContacts) contacts->ReadContacts();
  };
  // Wide enough for a whole name and address line and the contacts' four columns at 96 dpi; the
  // kit scales it.
  Finish("CustomerID", editCustomerNo, "Customer no. already exists", 560, NewKey::kFromControlRecord);
}

void CustomerWindow::BuildAddressPage() {
  QWidget* page = pages->AddPage("Address");
  auto* form = new QFormLayout(page);
  editCustomerNo = BoundEdit(page, "CustomerNo");
  chkSuspended = Bound(new platform::DBCheckBox("Suspended", page), "Suspended");
  chkSuspended->setObjectName("chkSuspended");
  chkSuspended->setToolTip("Check here to prevent further invoices from being entered");
  form->addRow("Customer no.:", ControlRow(page, {editCustomerNo, chkSuspended}));
  // The name for dialing is passed as a function that reads the header when called, so a name
  // typed since the page was built is the one used.
  const AddressBlock block =
      AddAddressBlock(*this, form, {.name_field = "CustomerName", .contact_rows = true, .dial_name = [this] {
                                      return Header().FieldByName("CustomerName").AsString();
                                    }});
  editCustomerName = block.name;
  editWebPage = block.web_page;
  btnPhone = block.dial;
  btnEmail = block.mail;
  btnWebPage = block.browse;
}

void CustomerWindow::BuildShipToPage() {
  QWidget* page = pages->AddPage("Ship-to");
  auto* column = new QVBoxLayout(page);
  auto* group = new QGroupBox("Ship-to (if different)", page);
  // The same block serves the ship-to address, without contact rows or a dialing name. Its
  // controls are not kept, since no check or handler of the window refers to them.
  AddAddressBlock(*this, new QFormLayout(group), {.prefix = "ShipTo", .name_field = "ShipToName"});
  column->addWidget(group);
  column->addStretch();
}

// The source must have its data set before the call, as the callers see to, and must last as long
// as the list. The button's handler keeps the `key_field` pointer, so that text must outlive the
// button too; the callers pass literals.
platform::DBLookupComboBox* CustomerWindow::LookupList(QWidget* parent, const LookupTable& lookups,
                                                       platform::TDataSource& source, const char* list_name,
                                                       const char* key_field, const char* button_name,
                                                       platform::SpeedButton** button) {
  auto* list = Bound(new platform::DBLookupComboBox(parent), key_field);
  list->setObjectName(list_name);
  list->SetListSource(&source);
  list->SetKeyField(lookups.key_field);
  list->SetListField(lookups.list_fields);
  list->SetDropDownWidth(lookups.drop_down_width);
  // A null `button_name` means no button, and `button` is then left untouched.
  if (button_name == nullptr) return list;
  *button = new platform::SpeedButton("...", parent);
  (*button)->setObjectName(button_name);
  (*button)->OnClick = [this, form = lookups.list_form, key_field] {
    platform::HourglassCursor hourglass;
    // The key is read at the click, not when the button is made, so the list opens on the choice
    // as it stands then, saved or not.
    const platform::TField& key = Header().FieldByName(key_field);
    OpenWindow(Context(), form, {{key_field, key.IsNull() ? platform::Variant::Null() : key.Value()}});
  };
  return list;
}

void CustomerWindow::BuildTermsPage() {
  QWidget* page = pages->AddPage("Terms, etc.");
  auto* column = new QVBoxLayout(page);
  auto* terms = new QGroupBox("Terms", page);
  auto* form = new QFormLayout(terms);
  AddField(form, "Discount %:", "DiscPC")->SetHint("Discount % for prompt payment");
  AddField(form, "Discount days:", "DiscDays")
      ->SetHint("Number of days from invoice date during which time discount allowed");
  AddField(form, "Net days:", "NetDays");
  // The box has no caption of its own because the form row already labels it.
  chkCOD = Bound(new platform::DBCheckBox({}, terms), "COD");
  chkCOD->setObjectName("chkCOD");
  chkCOD->setToolTip("Cash On Delivery");
  form->addRow("C.O.D.:", chkCOD);
  AddField(form, "Credit Limit:", "CreditLimit");
  column->addWidget(terms);

  auto* other = new QGroupBox("Other", page);
  auto* others = new QFormLayout(other);
  currencies_.SetDataSet(&Read().Get("Currency", CurrencyLookups().name_index));
  cboCurrency =
      LookupList(other, CurrencyLookups(), currencies_, "cboCurrency", "CurrencyID", "btnCurrency", &btnCurrency);
  others->addRow("Currency:", ControlRow(other, {cboCurrency, btnCurrency}));
  auto* message = Bound(new platform::DBMemo(other), "CustomerMessage");
  message->setObjectName("memoCustomerMessage");
  message->setToolTip("Message to print on invoices and statements");
  message->setMaximumHeight(60);
  others->addRow("Message:", message);
  chkPrintStatement = Bound(new platform::DBCheckBox({}, other), "PrintStatement");
  chkPrintStatement->setObjectName("chkPrintStatement");
  others->addRow("Print Stmt:", chkPrintStatement);
  column->addWidget(other);
  column->addStretch();
}

void CustomerWindow::BuildSalesPage() {
  QWidget* page = pages->AddPage("Sales");
  auto* column = new QVBoxLayout(page);
  auto* taxes = new QGroupBox("Taxes", page);
  auto* form = new QFormLayout(taxes);
  taxes_.SetDataSet(&Read().Get("Tax", TaxLookups().name_index));
  // The tax buttons have no members in the class: these pointers are needed only until each row is
  // put together, and the group box is the buttons' parent.
  platform::SpeedButton* tax_buttons[2] = {};
  // Addresses of the members, so that one loop fills both. The pass with tax = 0 makes cboTax1 on
  // Tax1ID, the box editTax1ExemptionNo and the label "Tax 1:"; tax = 1 makes the second set.
  platform::DBLookupComboBox** tax_lists[2] = {&cboTax1, &cboTax2};
  for (int tax = 0; tax < 2; ++tax) {
    const std::string number = std::to_string(tax + 1);
    *tax_lists[tax] = LookupList(taxes, TaxLookups(), taxes_, tax == 0 ? "cboTax1" : "cboTax2",
                                 tax == 0 ? "Tax1ID" : "Tax2ID", tax == 0 ? "btnTax1" : "btnTax2", &tax_buttons[tax]);
    platform::DBEdit* exemption = BoundEdit(taxes, tax == 0 ? "Tax1ExemptionNo" : "Tax2ExemptionNo");
    exemption->setObjectName(QString::fromStdString("editTax" + number + "ExemptionNo"));
    form->addRow(QString::fromStdString("Tax " + number + ":"),
                 ControlRow(taxes, {*tax_lists[tax], tax_buttons[tax], new platform::Label("Exemption no.:", taxes),
                                    exemption}));
  }
  AddField(form, "Tax no./Business no.:", "TaxNo");
  column->addWidget(taxes);

  auto* other = new QGroupBox("Other", page);
  auto* others = new QFormLayout(other);
  // The salesmen's list shows their whole names, which only the salesman's fields calculate.
  salesman_list_ = Context().NewTable("Salesman");
  salesman_list_->SetReadOnly(true);
  salesman_list_->SetIndexName(SalesmanLookups().name_index);
  // The field list goes on before the table is opened, as it supplies the calculated FullName that
  // the list shows below.
  ApplyFieldList(*salesman_list_, &SalesmanFields(), Context(), Read());
  salesman_list_->Open();
  salesmen_.SetDataSet(salesman_list_.get());
  // A changed copy of the shared description: only the shown field differs, while the key, width
  // and list form stay the same.
  LookupTable salesmen = SalesmanLookups();
  salesmen.list_fields = "FullName";
  cboSalesman = LookupList(other, salesmen, salesmen_, "cboSalesman", "SalesmanID", "btnSalesman", &btnSalesman);
  others->addRow("Salesman:", ControlRow(other, {cboSalesman, btnSalesman}));
  types_.SetDataSet(&Read().Get("CusType", CustomerTypeLookups().name_index));
  cboCustomerType = LookupList(other, CustomerTypeLookups(), types_, "cboCustomerType", "CustomerTypeID",
                               "btnCustomerType", &btnCustomerType);
  others->addRow("Customer Type:", ControlRow(other, {cboCustomerType, btnCustomerType}));
  chkAllowBackorders = Bound(new platform::DBCheckBox({}, other), "AllowBackorders");
  chkAllowBackorders->setObjectName("chkAllowBackorders");
  others->addRow("Allow Backorders:", chkAllowBackorders);
  column->addWidget(other);
  column->addStretch();
}

void CustomerWindow::NewCustomer(platform::TDataSet& customer) {
  StartNewParty(
      *this, customer,
      [this, &customer] {
        // Both numbers are drawn before either field is set. When the control table stays busy the
        // draw throws here, and the record gets neither a number nor a key.
        const CustomerNumbers numbers = NewCustomerNumbers(Context().Database());
        customer.FieldByName("CustomerNo").SetAsString(numbers.customer_no);
        customer.FieldByName("CustomerID").SetAsInteger(numbers.customer_id);
      },
      [&customer] {
        customer.FieldByName("COD").SetAsBoolean(false);
        customer.FieldByName("PrintStatement").SetAsBoolean(true);
        customer.FieldByName("AllowBackorders").SetAsBoolean(true);
      });
}

// Opens the table anew for each question instead of asking the look-up lists, whose rows may have
// been read before another copy of the program deleted one.
bool CustomerWindow::Exists(const char* table, const char* key_field, const platform::TField& key) {
  return OpenReadOnlyTable(Context(), table)->Locate(key_field, key.Value(), {});
}

void CustomerWindow::SaveChecks() {
  const platform::TDataSet& customer = Header();
  if (customer.FieldByName("CustomerNo").AsString().empty()) {
    Refuse(editCustomerNo, "Field 'Customer no.' must have a value");
  }
  if (customer.FieldByName("CustomerName").AsString().empty()) {
    Refuse(editCustomerName, "Field 'Customer Name' must have a value");
  }
  const platform::TField& currency = customer.FieldByName("CurrencyID");
  if (!KeySet(currency)) Refuse(cboCurrency, "Field 'Currency' must have a value");
  const platform::TField& salesman = customer.FieldByName("SalesmanID");
  // Salesman and customer type are optional, so only a key that is set is looked for. An empty one
  // passes.
  if (KeySet(salesman) && !Exists("Salesman", "SalesmanID", salesman)) {
    Refuse(cboSalesman, "Salesman no longer exists");
  }
  const platform::TField& type = customer.FieldByName("CustomerTypeID");
  if (KeySet(type) && !Exists("CusType", "CustomerTypeID", type)) {
    Refuse(cboCustomerType, "Customer Type no longer exists");
  }
  // No KeySet test is needed here: a null or zero currency has already been refused above.
  if (!Exists("Currency", "CurrencyID", currency)) Refuse(cboCurrency, "Currency no longer exists");
  // Asked last, close to the save, to leave other copies little time to take the number. The key
  // field tells the customer's own row from another's, so saving with an unchanged number passes.
  CheckUniqueNumber(
      {.table = "Customer", .index = "CustomerNo", .number_field = "CustomerNo", .key_field = "CustomerID"},
      editCustomerNo, "Customer no. already exists");
  // Only a new customer's key can clash as it is saved; its number box must show to take the focus.
  if (customer.State() == platform::dsInsert) pages->SetActivePageIndex(kAddress);
}

// A customer's invoices carry its currency: once it has any, the currency stays.
void CustomerWindow::RefuseCurrencyChange() {
  // A customer not yet saved has no invoices. Returning here also lets a default currency be set
  // on a new record without reading the invoice table.
  if (Header().State() == platform::dsInsert) return;
  const platform::Variant customer(Header().FieldByName("CustomerID").AsInteger());
  // The range holds this customer's invoices alone, so being at its end at once means there are
  // none. Posted is not looked at: one unposted invoice is enough to refuse.
  auto invoices = ReadOnlyRange(Context(), "ARInv", "CustomerID", {customer});
  if (!invoices->Eof()) throw std::runtime_error("Currency cannot be changed... \rInvoice(s) already exist");
}

void CustomerWindow::ShowRecordState() {
  // The base class shows the record's state first; the link buttons are then brought into line
  // with the fields of the same record.
  MasterWindow::ShowRecordState();
  ShowLinkButtons(*this);
}

const ContactNames& CustomerContactNames() {
  // Static because the contacts page and the contact window's registration are both given this
  // object by reference.
  static const ContactNames names{.form = kCustomerContactForm,
                                  .caption = "Customer Contact",
                                  .table = "CContact",
                                  .owner_key = "CustomerID",
                                  .owner_name = "CustomerName",
                                  .owner_form = kCustomerForm,
                                  .order = "CustomerIDFullName",
                                  .owner_word = "customer"};
  return names;
}

void RegisterCustomerWindow(WindowRegistry& windows) {
  windows.AddEntry<CustomerWindow>(kCustomerForm);
  // The contact window is registered along with the customer window, as the Contacts page opens it
  // for New and Edit.
  RegisterContactWindow(windows, CustomerContactNames());
}

}  // namespace kestal
