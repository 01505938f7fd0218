// The vendor list ("Vendors"): every vendor by name or number, with its phone, its main contact
// and its balance (empty before its first posted document).
//
// New and Edit open the vendor window (vendor_window.h). Delete asks "Delete '<number>: <name>'?"
// and refuses while an invoice names the vendor ("Invoice(s) exist for this vendor") or a purchase
// order does ("This vendor is on purchase order '<order no.>'."); otherwise the vendor goes with
// its balance row, its contacts and its vendor items, all or nothing (app/kit/list_window.h).
// Invoices and Cheques open the payables invoice and cheque lists filtered to the vendor, by their
// form names (each stays disabled while its list is not there). The filter ("Vendors Filter")
// keeps the vendors of one currency, the suspended ones ("(Suspended = true)") or the others
// ("(Suspended <> true)"); Find ("Find Vendor") moves to a vendor chosen by number or name; Print
// previews the list as it shows ("Vendors": number, name, phone and notes). The pop-up menu
// dials the vendor's phone and writes to its mail address.
#pragma once

#include <string>

#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/vendors/vendor_window.h"

namespace kestal {

class VendorsList : public MasterList<VendorWindow> {
  Q_OBJECT

 public:
  explicit VendorsList(ApplicationContext& context);

  platform::MenuItem* mnuInvoices = nullptr;
  platform::MenuItem* mnuCheques = nullptr;
  PhoneAndMail mnuPhoneAndMail{};

 protected:
  // "<number>: <name>" of the current vendor.
  std::string CurrentName() const override;
  void CheckDelete() override;
};

// The vendor find ("Find Vendor").
class VendorsFind : public CallerFindDialog {
  Q_OBJECT

 public:
  explicit VendorsFind(ApplicationContext& context);
};

// Registers the list (kVendorsForm), the vendor window and its contact window, for the payables
// module.
void RegisterVendorWindows(WindowRegistry& windows);

}  // namespace kestal
