// The vendor item window ("Vendor Item"): one vendor item entered, changed or copied, on two pages
// (General, Notes).
//
// A new vendor item draws its key from the inventory control row first (app/inventory/
// item_control.h): while another copy holds that row the draw is tried again after a short pause;
// when every attempt fails, "Unable to open Item Control table exclusively." is raised and the
// window goes without being shown, so no vendor item is ever started without its key. A new one
// is not suspended and ranks 3. The key is used up when the new vendor item is cancelled.
//
// The vendor and the item are typed by their numbers, chosen by name or looked up in their lists
// (app/kit/entry/lookup_slots.h); Enter in a number box holding a number goes on to the vendor's
// cost, or to the quantity. Changing the cost dates it today (clearing it clears the date); "+"
// and "-" move the date a day, the button beside it opens the calendar ("Cost Date"). "+" and "-"
// in the preference, and its arrows, step it within 1..99 (vendor_item_rules.h). The cost per
// stock unit below is calculated and cannot be typed.
//
// Saving checks, in this order, each focusing its control:
//   "Field 'Vendor's Item no.' must have a value", "Field 'Description' must have a value",
//   "Field 'Vendor' must have a value", "Vendor no longer exists", "Field 'Item' must have a
//   value", "Item no longer exists", "Field 'Quantity per Vendor's Item' must be greater than
//   zero". A suspended vendor or item is not refused here; a vendor's item number may repeat.
#pragma once

#include "app/kit/entry/entry_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/range_controls.h"

namespace kestal {

class VendorItemWindow : public EntryWindow {
  Q_OBJECT

 public:
  explicit VendorItemWindow(ApplicationContext& context);

  // Starts a new vendor item holding the fields of the one `source` stands on, but its own key and
  // an empty vendor's item number; the cost keeps its source's date ("New (copied) Vendor Item").
  // A copy that cannot start takes the window along.
  void CopyFrom(const platform::TDataSet& source);
  // What "+" (`up`) and "-" do in the preference, and its arrows.
  void StepPreference(bool up);

  enum Page { kGeneral = 0, kNotes = 1 };
  platform::PageControl* pages = nullptr;
  platform::DBEdit* editVItemNo = nullptr;
  platform::DBEdit* editVItemDescription = nullptr;
  platform::DBCheckBox* chkSuspended = nullptr;
  platform::DBEdit* editVCost = nullptr;
  platform::DBEdit* editVCostDate = nullptr;
  platform::SpeedButton* btnVCostDate = nullptr;
  platform::DBEdit* editQtyPerVItem = nullptr;
  platform::DBEdit* editPreference = nullptr;
  platform::SpeedButton* btnPreferenceUp = nullptr;
  platform::SpeedButton* btnPreferenceDown = nullptr;
  platform::DBEdit* editCost = nullptr;
  platform::DBMemo* memoNotes = nullptr;
  LookupSlots& vendors;
  LookupSlots& items;

 private:
  void BuildGeneralPage();
  void NewVendorItem(platform::TDataSet& vendor_item);
  void CostChanged();
  void SaveChecks();
  void UpdateCaption();
};

// Registers the window (kVendorItemForm).
void RegisterVendorItemWindow(WindowRegistry& windows);

}  // namespace kestal
