// The vendor item picker ("Vendor Items"): the vendor item of an order line, chosen by the vendor's
// item number or description, among one vendor's items or all of them.
//
// The number search minds letter case, the description search does not (the picker's searches,
// app/kit/lists/picker.h): a key that leaves a text no vendor item begins with is refused with a
// beep, Backspace always goes. An item list beside them shows only the vendor items of one stock
// item; emptying it (Delete) shows them all again. The grid has no titles: each search box stands
// over its column and names it while empty.
//
// A caller reaches it by its form name through the kit's Pick, the vendor item's key in and out,
// and narrows it to one vendor with the argument "VendorID" (app/kit/registry/window_opener.h):
//   platform::Variant key(line_vitem_id);                 // 0 or null: the first vendor item
//   if (Pick(context, kVendorItemSearchForm, key, {}, {{"VendorID", platform::Variant(vendor_id)}}))
//     ... key.AsInteger() is the chosen VItemID ...
// With a vendor the picker lists that vendor's items only, also under an item chosen in its list,
// and is captioned "Vendor Items - <vendor's name>"; without one (no argument, a null or 0) it
// lists every vendor item under "Vendor Items". Every use says its vendor anew: nothing of an
// earlier narrowing stays.
#pragma once

#include <cstdint>

#include "app/kit/lists/picker.h"
#include "app/kit/registry/window_arguments.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

class VendorItemSearch : public Picker, public TakesArguments {
  Q_OBJECT

 public:
  explicit VendorItemSearch(ApplicationContext& context);

  // The vendor the list is narrowed to; 0 (or less): every vendor's items.
  void SetFilterVendorID(int32_t vendor_id);
  int32_t FilterVendorID() const { return filter_vendor_id_; }
  // "VendorID" among the arguments narrows the list to that vendor; without it, every vendor.
  void TakeArguments(const WindowArguments& arguments) override;

  // Stands on the vendor item of that key; on the first one when none has it (0 included).
  void SetVItemID(int32_t vitem_id);
  // The key of the vendor item the picker stands on; 0 when it lists none.
  int32_t GetVItemID() const;

  platform::Edit* editVItemNo = nullptr;
  platform::Edit* editVItemDescription = nullptr;
  platform::DBLookupComboBox* cboItem = nullptr;

 private:
  int32_t filter_vendor_id_ = 0;
};

// Registers the picker (kVendorItemSearchForm).
void RegisterVendorItemPicker(WindowRegistry& windows);

}  // namespace kestal
