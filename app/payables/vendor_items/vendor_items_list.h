// The vendor item list ("Vendor Items"): every vendor item with its vendor, its stock item, what
// it costs from the vendor and what that makes per stock unit, by the vendor's description, the
// vendor's item number or the preference.
//
// New, Edit and Copy open the vendor item window (vendor_item_window.h); a copy is a new vendor
// item with the current one's fields and cost date, but a key of its own and no vendor's item
// number yet. Delete asks "Delete '<number>: <description>'?" and refuses while any purchase order
// line names the vendor item, open or finished ("Purchase Order(s) exist for this item"). Vendor
// and Item open the vendor's and the item's windows on them (behind the "Vendors" and "Items"
// access flags; nothing opens when the record is gone); Totals and History open the inventory
// totals and history of the item, by their form names. The filter ("Vendor Items Filter") keeps
// the vendor items of one item, of one vendor, and the suspended ones or the others; Find ("Find
// Vendor Item") moves to a vendor item chosen by the vendor's number or description. Print says
// that the list has no report yet. The pop-up menu dials the vendor's phone and writes to its
// mail address.
#pragma once

#include <string>

#include "app/kit/core/form_names.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/registry/window_opener.h"
#include "app/payables/vendor_items/vendor_item_window.h"

namespace kestal {

class VendorItemsList : public MasterList<VendorItemWindow> {
  Q_OBJECT

 public:
  explicit VendorItemsList(ApplicationContext& context);

  // The vendor's and the item's windows on the current row's.
  void ShowVendor();
  void ShowItem();

  platform::MenuItem* mnuCopy = nullptr;
  platform::MenuItem* mnuVendor = nullptr;
  platform::MenuItem* mnuItem = nullptr;
  platform::MenuItem* mnuTotals = nullptr;
  platform::MenuItem* mnuHistory = nullptr;
  PhoneAndMail mnuPhoneAndMail{};

 protected:
  // "<vendor's number>: <vendor's description>" of the current vendor item.
  std::string CurrentName() const override;

 private:
  // The entry window `form` on the record of the current row's `key_field`, after the access
  // check `flag`; nothing when the row names none or the record is gone.
  void ShowRecordOf(const char* key_field, const char* flag, const char* form);
};

// The vendor item find ("Find Vendor Item").
class VendorItemsFind : public CallerFindDialog {
  Q_OBJECT

 public:
  explicit VendorItemsFind(ApplicationContext& context);
};

// Registers the list (kVendorItemsForm), its vendor item window and the vendor item picker, for
// the payables module.
void RegisterVendorItemWindows(WindowRegistry& windows);

}  // namespace kestal
