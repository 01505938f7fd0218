// The vendor window ("Vendor"): one vendor entered or changed, on four pages: "Address" (number,
// name, address, phone, fax, contact, mail address, web page, Suspended), "Terms, etc." (the
// discount, the days to the discount and to the due date, the net days, the currency, the
// invoices' default description, the tax number), "Contacts" (contact_window.h) and "Notes".
//
// A new vendor draws its number and key first (vendor_numbers.h): when another copy holds the
// control row through every attempt, "Unable to open Vendor Control table exclusively." is
// raised and the window goes without being shown. A new vendor takes the company's default
// currency and is not suspended.
//
// A vendor's currency is that of all its invoices: once it has an invoice (posted or not) the
// currency can be neither changed nor cleared ("Currency cannot be changed... \rInvoice(s)
// already exist"), the old one staying; a new vendor, or one without invoices, may change it.
// The web page is kept without a leading "http://" or "https://", at most 30 characters. The
// address with its dial, mail and web buttons is the kit's address block (app/kit/address_block.h);
// the currency button opens the currency list on the vendor's currency.
//
// Saving checks, in this order, each showing its page and focusing its control:
//   "Field 'Vendor no.' must have a value", "Field 'Vendor Name' must have a value",
//   "Field 'Currency' must have a value", "Currency no longer exists", and "Vendor no. already
//   exists" when another vendor holds the number (read afresh just before the save, so that a
//   number always finds one vendor).
// The caption is the vendor's name ("New Vendor" while a new vendor has none). A saved vendor is
// shown in the vendor list.
#pragma once

#include <string>

#include "app/kit/entry/entry_window.h"
#include "app/kit/parties/contact_window.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class VendorWindow : public EntryWindow {
  Q_OBJECT

 public:
  explicit VendorWindow(ApplicationContext& context);

  enum Page { kAddress = 0, kTerms = 1, kContacts = 2, kNotes = 3 };
  platform::PageControl* pages = nullptr;
  platform::DBEdit* editVendorNo = nullptr;
  platform::DBCheckBox* chkSuspended = nullptr;
  platform::DBEdit* editVendorName = nullptr;
  platform::DBEdit* editAddressLine1 = nullptr;
  platform::DBEdit* editAddressLine2 = nullptr;
  platform::DBEdit* editCity = nullptr;
  platform::DBEdit* editStateProv = nullptr;
  platform::DBEdit* editZipCode = nullptr;
  platform::DBEdit* editCountry = nullptr;
  platform::DBEdit* editPhone = nullptr;
  platform::SpeedButton* btnPhone = nullptr;
  platform::DBEdit* editFax = nullptr;
  platform::DBEdit* editContact = nullptr;
  platform::DBEdit* editEMail = nullptr;
  platform::SpeedButton* btnEMail = nullptr;
  platform::DBEdit* editWebPage = nullptr;
  platform::SpeedButton* btnWebPage = nullptr;
  platform::DBEdit* editDiscPC = nullptr;
  platform::DBEdit* editDiscDays = nullptr;
  platform::DBEdit* editNetDays = nullptr;
  platform::DBEdit* editDelayDays = nullptr;
  platform::DBLookupComboBox* cboCurrency = nullptr;
  platform::SpeedButton* btnCurrency = nullptr;
  platform::DBEdit* editDefaultInvDescription = nullptr;
  platform::DBEdit* editTaxNo = nullptr;
  ContactsPage* contacts = nullptr;
  platform::DBMemo* memoNotes = nullptr;

 private:
  void BuildAddressPage();
  void BuildTermsPage();
  void NewVendor(platform::TDataSet& vendor);
  void CheckCurrencyChange();
  void SaveChecks();
  void ShowState();

  platform::TDataSource currencies_source_;
};

// Registers the window (kVendorForm) and the contact window it opens.
void RegisterVendorWindow(WindowRegistry& windows);

}  // namespace kestal
