/*
 * Puts the vendor form together in its constructor and leaves the rest to handlers hung on the
 * events of the base window. The controls are bound to the fields of one header record, and the
 * handlers read that record through Header() rather than keep copies of it. Starting a record
 * numbers it, changing the currency looks for invoices first, and saving runs the checks. Changes
 * of data or state lead to ShowState, which derives the caption and buttons afresh.
 */
#include "app/payables/vendors/vendor_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/kit/controls/control_row.h"
#include "app/kit/core/record_references.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/parties/address_block.h"
#include "app/kit/parties/new_party.h"
#include "app/payables/vendors/vendor_fields.h"
#include "app/payables/vendors/vendor_numbers.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

// Null and 0 both count as no key, so a currency stored as 0 is refused just like a cleared one.
bool KeySet(const platform::TField& key) { return !key.IsNull() && key.AsInteger() != 0; }

std::string Text(const platform::TDataSet& vendor, const char* field) { return vendor.FieldByName(field).AsString(); }

}  // namespace

VendorWindow::VendorWindow(ApplicationContext& context)
    : EntryWindow(context, kVendorForm, "Vendor", "Vendor", &VendorFields()) {
  // Pages are numbered in the order they are added, and enum Page relies on it: Address 0, Terms
  // 1, Contacts 2, Notes 3. Moving one of these calls means changing the enum too.
  pages = new platform::PageControl(this);
  BuildAddressPage();
  BuildTermsPage();
  contacts = new ContactsPage(*this, VendorContactNames(), pages->AddPage("Contacts"));
  // Room for fifteen contacts.
  contacts->Grid().setMinimumHeight(contacts->Grid().HeightForRows(15));
  memoNotes = AddNotesPage(*this, *pages);
  ContentLayout()->addWidget(pages);
  AddOkCancelRow();
  // Wide enough for a whole name (40 characters) and the contact grid's columns at 96 dpi; the
  // kit scales it.
  SetClientSize(QSize(520, sizeHint().height()));

  SetKey("VendorID", editVendorNo, "Vendor no. already exists");
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& vendor) { NewVendor(vendor); });
  // Runs while the new value is being validated, so an exception from the check leaves the old
  // currency in the field.
  HeaderEvents().Validate("CurrencyID").Add([this](platform::TField&) { CheckCurrencyChange(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  // Both events are needed: typing a name changes data, while saving a new vendor also changes the
  // state on which the "New Vendor" caption depends.
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowState(); });
  // Contacts are read when their page is turned to, so each visit to the page reads them again.
  pages->OnChange = [this] {
    if (pages->ActivePageIndex() == kContacts) contacts->ReadContacts();
  };
  // The page comes before the focus, because a box on a hidden page cannot take it.
  OnShow.Add([this] {
    pages->SetActivePageIndex(kAddress);
    editVendorNo->setFocus();
  });
  // The handlers above answer later events only, so the first caption and button states are set
  // here.
  ShowState();
}

void VendorWindow::BuildAddressPage() {
  QWidget* page = pages->AddPage("Address");
  auto* form = new QFormLayout(page);
  editVendorNo = BoundEdit(page, "VendorNo");
  chkSuspended = Bound(new platform::DBCheckBox("Suspended", page), "Suspended");
  chkSuspended->setObjectName("chkSuspended");
  chkSuspended->setToolTip("Check here to prevent further invoices from being entered");
  form->addRow("Vendor no.:", ControlRow(page, {editVendorNo, chkSuspended}));
  // The name to dial is read when the button is used, not now, so it follows what has been typed
  // since.
  const AddressBlock block = AddAddressBlock(
      *this, form,
      {.name_field = "VendorName", .contact_rows = true, .dial_name = [this] { return Text(Header(), "VendorName"); }});
  editVendorName = block.name;
  editAddressLine1 = block.line1;
  editAddressLine2 = block.line2;
  editCity = block.city;
  editStateProv = block.state;
  editZipCode = block.zip;
  editCountry = block.country;
  editPhone = block.phone;
  btnPhone = block.dial;
  editFax = block.fax;
  editContact = block.contact;
  editEMail = block.email;
  btnEMail = block.mail;
  editWebPage = block.web_page;
  btnWebPage = block.browse;
}

void VendorWindow::BuildTermsPage() {
  QWidget* page = pages->AddPage("Terms, etc.");
  auto* column = new QVBoxLayout(page);
  auto* terms = new QGroupBox("Terms", page);
  auto* terms_form = new QFormLayout(terms);
  editDiscPC = AddField(terms_form, "Discount %:", "DiscPC");
  editDiscDays = AddField(terms_form, "Discount days:", "DiscDays");
  editNetDays = AddField(terms_form, "Net days:", "NetDays");
  editNetDays->SetHint("Vendor's terms");
  editDelayDays = AddField(terms_form, "Default number of days to due date:", "DelayDays");
  column->addWidget(terms);

  auto* other = new QGroupBox("Other", page);
  auto* other_form = new QFormLayout(other);
  // A member rather than a local, because the combo box is given its address below and uses it
  // after this method returns.
  currencies_source_.SetDataSet(&Read().Get("Currency", CurrencyLookups().name_index));
  cboCurrency = Bound(new platform::DBLookupComboBox(other), "CurrencyID");
  cboCurrency->setObjectName("cboCurrency");
  cboCurrency->SetListSource(&currencies_source_);
  cboCurrency->SetKeyField("CurrencyID");
  cboCurrency->SetListField("CurrencyName");
  btnCurrency = new platform::SpeedButton("...", other);
  btnCurrency->setObjectName("btnCurrency");
  btnCurrency->SetHint("Currencies");
  // The currency is read at the click, so the list opens on the one chosen at that moment.
  btnCurrency->OnClick = [this] {
    OpenWindow(Context(), kCurrenciesForm, {{"CurrencyID", Header().FieldByName("CurrencyID").Value()}});
  };
  other_form->addRow("Currency:", ControlRow(other, {cboCurrency, btnCurrency}));
  editDefaultInvDescription = AddField(other_form, "Default Description:", "DefaultInvDescription");
  editTaxNo = AddField(other_form, "Tax no./Business no.:", "TaxNo");
  column->addWidget(other);
  column->addStretch();
}

// A new vendor's number and key come first: without them no window is shown (see the file
// comment), and the window made for it goes along.
void VendorWindow::NewVendor(platform::TDataSet& vendor) {
  // Both values are drawn before either field is written: if the draw throws, the record has
  // neither a number nor a key.
  StartNewParty(*this, vendor, [this, &vendor] {
    const VendorNumbers numbers = NewVendorNumbers(Context().Database());
    vendor.FieldByName("VendorNo").SetAsString(numbers.vendor_no);
    vendor.FieldByName("VendorID").SetAsInteger(numbers.vendor_id);
  });
}

// The currency of a vendor's invoices is the vendor's: it stays while any invoice names it.
void VendorWindow::CheckCurrencyChange() {
  const platform::TDataSet& vendor = Header();
  // A new vendor has no invoices of its own yet, so its currency may change without a search.
  if (vendor.State() == platform::dsInsert) return;
  // An empty result means that no row of `APInv` holds this VendorID; any other text refuses the
  // change.
  const std::string invoices =
      FirstReference(Context().Database(), {{"APInv", "VendorID", "invoices"}}, vendor.FieldByName("VendorID").Value());
  if (!invoices.empty()) throw std::runtime_error("Currency cannot be changed... \rInvoice(s) already exist");
}

void VendorWindow::SaveChecks() {
  const platform::TDataSet& vendor = Header();
  // A refusal ends the save, so the order decides which message is seen, and each later check can
  // count on the earlier ones having passed.
  if (Text(vendor, "VendorNo").empty()) Refuse(editVendorNo, "Field 'Vendor no.' must have a value");
  if (Text(vendor, "VendorName").empty()) Refuse(editVendorName, "Field 'Vendor Name' must have a value");
  const platform::TField& currency = vendor.FieldByName("CurrencyID");
  if (!KeySet(currency)) Refuse(cboCurrency, "Field 'Currency' must have a value");
  cairn::TCairnTable& currencies = Read().Get("Currency", CurrencyLookups().name_index);
  // Another copy of the program may have deleted the currency since the table was read, so it is
  // read again before the search.
  currencies.Refresh();
  if (!currencies.Locate("CurrencyID", currency.Value(), {})) Refuse(cboCurrency, "Currency no longer exists");
  // The key field tells this vendor's own row from another's, so saving under an unchanged number
  // is no clash.
  CheckUniqueNumber({.table = "Vendor", .index = "VendorNo", .number_field = "VendorNo", .key_field = "VendorID"},
                    editVendorNo, "Vendor no. already exists");
  // Only a new vendor's key can clash as it is saved; its number box must show to take the focus.
  if (vendor.State() == platform::dsInsert) pages->SetActivePageIndex(kAddress);
}

void VendorWindow::ShowState() {
  const platform::TDataSet& vendor = Header();
  const std::string name = Text(vendor, "VendorName");
  // The state matters as well as the name: an existing vendor whose name is cleared gets an empty
  // caption, not "New Vendor".
  SetCaption(name.empty() && vendor.State() == platform::dsInsert ? "New Vendor" : name);
  ShowLinkButtons(*this);
}

void RegisterVendorWindow(WindowRegistry& windows) {
  windows.AddEntry<VendorWindow>(kVendorForm);
  RegisterContactWindow(windows, VendorContactNames());
}

}  // namespace kestal
