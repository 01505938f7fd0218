#include "app/payables/vendors/vendor_window.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/kit/control_row.h"
#include "app/kit/core/record_references.h"
#include "app/kit/outside_links.h"
#include "app/payables/vendors/vendor_fields.h"
#include "app/payables/vendors/vendor_numbers.h"
#include "engine/components/cairn_table.h"

namespace kestal {
namespace {

bool KeySet(const platform::TField& key) { return !key.IsNull() && key.AsInteger() != 0; }

std::string Text(const platform::TDataSet& vendor, const char* field) { return vendor.FieldByName(field).AsString(); }

}  // namespace

VendorWindow::VendorWindow(ApplicationContext& context)
    : EntryWindow(context, kVendorForm, "Vendor", "Vendor", &VendorFields()) {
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
  HeaderEvents().Validate("CurrencyID").Add([this](platform::TField&) { CheckCurrencyChange(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { ShowState(); });
  HeaderSourceEvents().StateChange.Add([this] { ShowState(); });
  pages->OnChange = [this] {
    if (pages->ActivePageIndex() == kContacts) contacts->ReadContacts();
  };
  OnShow.Add([this] {
    pages->SetActivePageIndex(kAddress);
    editVendorNo->setFocus();
  });
  ShowState();
}

void VendorWindow::BuildAddressPage() {
  QWidget* page = pages->AddPage("Address");
  auto* form = new QFormLayout(page);
  editVendorNo = BoundEdit(page, "VendorNo");
  editVendorNo->setObjectName("editVendorNo");
  chkSuspended = Bound(new platform::DBCheckBox("Suspended", page), "Suspended");
  chkSuspended->setObjectName("chkSuspended");
  chkSuspended->setToolTip("Check here to prevent further invoices from being entered");
  form->addRow("Vendor no.:", ControlRow(page, {editVendorNo, chkSuspended}));
  editVendorName = AddField(form, "Name:", "VendorName");
  editVendorName->setObjectName("editVendorName");
  editAddressLine1 = AddField(form, "Address:", "AddressLine1");
  editAddressLine1->setObjectName("editAddressLine1");
  editAddressLine2 = AddField(form, "", "AddressLine2");
  editAddressLine2->setObjectName("editAddressLine2");
  editCity = BoundEdit(page, "City");
  editCity->setObjectName("editCity");
  editStateProv = BoundEdit(page, "StateProv");
  editStateProv->setObjectName("editStateProv");
  editZipCode = BoundEdit(page, "ZipCode");
  editZipCode->setObjectName("editZipCode");
  // Postal codes are kept in upper case, whatever is typed.
  editZipCode->OnKeyPress = [](platform::KeyEvent& key) { key.text = key.text.toUpper(); };
  form->addRow("", ControlRow(page, {editCity, editStateProv, editZipCode}));
  editCountry = AddField(form, "", "Country");
  editCountry->setObjectName("editCountry");

  editPhone = BoundEdit(page, "Phone");
  editPhone->setObjectName("editPhone");
  btnPhone = new platform::SpeedButton("Dial", page);
  btnPhone->setObjectName("btnPhone");
  btnPhone->SetHint("Dial");
  btnPhone->OnClick = [this] { DialPhone(Context(), Text(Header(), "VendorName"), Text(Header(), "Phone")); };
  form->addRow("Phone:", ControlRow(page, {editPhone, btnPhone}));
  editFax = AddField(form, "Fax:", "Fax");
  editFax->setObjectName("editFax");
  editContact = AddField(form, "Contact:", "Contact");
  editContact->setObjectName("editContact");
  editEMail = BoundEdit(page, "EMail");
  editEMail->setObjectName("editEMail");
  btnEMail = new platform::SpeedButton("@", page);
  btnEMail->setObjectName("btnEMail");
  btnEMail->SetHint("Send e-mail");
  btnEMail->OnClick = [this] { SendMail(Context(), Text(Header(), "EMail")); };
  form->addRow("E-Mail:", ControlRow(page, {editEMail, btnEMail}));
  editWebPage = BoundEdit(page, "WebPage");
  editWebPage->setObjectName("editWebPage");
  btnWebPage = new platform::SpeedButton("Go", page);
  btnWebPage->setObjectName("btnWebPage");
  btnWebPage->SetHint("Browse the web page");
  btnWebPage->OnClick = [this] { OpenWebPage(Context(), Text(Header(), "WebPage")); };
  form->addRow("Web Page:", ControlRow(page, {editWebPage, btnWebPage}));
}

void VendorWindow::BuildTermsPage() {
  QWidget* page = pages->AddPage("Terms, etc.");
  auto* column = new QVBoxLayout(page);
  auto* terms = new QGroupBox("Terms", page);
  auto* terms_form = new QFormLayout(terms);
  editDiscPC = AddField(terms_form, "Discount %:", "DiscPC");
  editDiscPC->setObjectName("editDiscPC");
  editDiscDays = AddField(terms_form, "Discount days:", "DiscDays");
  editDiscDays->setObjectName("editDiscDays");
  editNetDays = AddField(terms_form, "Net days:", "NetDays");
  editNetDays->setObjectName("editNetDays");
  editNetDays->SetHint("Vendor's terms");
  editDelayDays = AddField(terms_form, "Default number of days to due date:", "DelayDays");
  editDelayDays->setObjectName("editDelayDays");
  column->addWidget(terms);

  auto* other = new QGroupBox("Other", page);
  auto* other_form = new QFormLayout(other);
  currencies_source_.SetDataSet(&Read().Get("Currency", VendorCurrencies().name_index));
  cboCurrency = Bound(new platform::DBLookupComboBox(other), "CurrencyID");
  cboCurrency->setObjectName("cboCurrency");
  cboCurrency->SetListSource(&currencies_source_);
  cboCurrency->SetKeyField("CurrencyID");
  cboCurrency->SetListField("CurrencyName");
  btnCurrency = new platform::SpeedButton("...", other);
  btnCurrency->setObjectName("btnCurrency");
  btnCurrency->SetHint("Currencies");
  btnCurrency->OnClick = [this] {
    OpenWindow(Context(), kVendorCurrencyList, {{"CurrencyID", Header().FieldByName("CurrencyID").Value()}});
  };
  other_form->addRow("Currency:", ControlRow(other, {cboCurrency, btnCurrency}));
  editDefaultInvDescription = AddField(other_form, "Default Description:", "DefaultInvDescription");
  editDefaultInvDescription->setObjectName("editDefaultInvDescription");
  editTaxNo = AddField(other_form, "Tax no./Business no.:", "TaxNo");
  editTaxNo->setObjectName("editTaxNo");
  column->addWidget(other);
  column->addStretch();
}

// A new vendor's number and key come first: without them no window is shown (see the file
// comment), and the window made for it goes along.
void VendorWindow::NewVendor(platform::TDataSet& vendor) {
  try {
    const VendorNumbers numbers = NewVendorNumbers(Context().Database());
    vendor.FieldByName("VendorNo").SetAsString(numbers.vendor_no);
    vendor.FieldByName("VendorID").SetAsInteger(numbers.vendor_id);
    const platform::TField& currency = Context().Company().FieldByName("DefaultCurrencyID");
    if (!currency.IsNull() && currency.AsInteger() > 0)
      vendor.FieldByName("CurrencyID").SetAsInteger(currency.AsInteger());
    vendor.FieldByName("Suspended").SetAsBoolean(false);
  } catch (const std::exception&) {
    Release();
    throw;
  }
}

// The currency of a vendor's invoices is the vendor's: it stays while any invoice names it.
void VendorWindow::CheckCurrencyChange() {
  const platform::TDataSet& vendor = Header();
  if (vendor.State() == platform::dsInsert) return;
  const std::string invoices =
      FirstReference(Context().Database(), {{"APInv", "VendorID", "invoices"}}, vendor.FieldByName("VendorID").Value());
  if (!invoices.empty()) throw std::runtime_error("Currency cannot be changed... \rInvoice(s) already exist");
}

void VendorWindow::Refuse(Page page, QWidget* control, const std::string& message) {
  pages->SetActivePageIndex(page);
  control->setFocus();
  throw std::runtime_error(message);
}

void VendorWindow::SaveChecks() {
  const platform::TDataSet& vendor = Header();
  if (Text(vendor, "VendorNo").empty()) Refuse(kAddress, editVendorNo, "Field 'Vendor no.' must have a value");
  if (Text(vendor, "VendorName").empty()) Refuse(kAddress, editVendorName, "Field 'Vendor Name' must have a value");
  const platform::TField& currency = vendor.FieldByName("CurrencyID");
  if (!KeySet(currency)) Refuse(kTerms, cboCurrency, "Field 'Currency' must have a value");
  cairn::TCairnTable& currencies = Read().Get("Currency", VendorCurrencies().name_index);
  currencies.Refresh();
  if (!currencies.Locate("CurrencyID", currency.Value(), {})) Refuse(kTerms, cboCurrency, "Currency no longer exists");
  CheckNumberUnique();
  // Only a new vendor's key can clash as it is saved; its number box must show to take the focus.
  if (vendor.State() == platform::dsInsert) pages->SetActivePageIndex(kAddress);
}

void VendorWindow::CheckNumberUnique() {
  const platform::TDataSet& vendor = Header();
  auto others = Context().NewTable("Vendor");
  others->SetReadOnly(true);
  others->SetIndexName("VendorNo");
  others->Open();
  const platform::Variant number(Text(vendor, "VendorNo"));
  others->SetRange({number}, {number});
  const int32_t own_key = vendor.FieldByName("VendorID").AsInteger();
  for (others->First(); !others->Eof(); others->Next()) {
    if (others->FieldByName("VendorID").AsInteger() != own_key) {
      Refuse(kAddress, editVendorNo, "Vendor no. already exists");
    }
  }
}

void VendorWindow::ShowState() {
  const platform::TDataSet& vendor = Header();
  const std::string name = Text(vendor, "VendorName");
  SetCaption(name.empty() && vendor.State() == platform::dsInsert ? "New Vendor" : name);
  btnPhone->setEnabled(!Text(vendor, "Phone").empty());
  btnEMail->setEnabled(!Text(vendor, "EMail").empty());
  btnWebPage->setEnabled(!Text(vendor, "WebPage").empty());
}

void RegisterVendorWindow(WindowRegistry& windows) {
  windows.AddEntry<VendorWindow>(kVendorForm);
  RegisterContactWindow(windows, VendorContactNames());
}

}  // namespace kestal
