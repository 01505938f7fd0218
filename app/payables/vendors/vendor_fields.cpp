/*
 * Builds the fixed descriptions that vendor windows are made from: field labels, contact names and
 * a look-up table. Each function fills a static local on its first call and returns a const
 * reference to it, so callers share one object and none of them owns or changes it.
 */
#include "app/payables/vendors/vendor_fields.h"

#include "app/kit/core/shared_tables.h"

namespace kestal {

const FieldList& VendorFields() {
  static const FieldList fields = [] {
    // Built ahead of the list so that the look-up by VendorID can be wrapped as money. It is moved
    // into the list as the last field and not used after that.
    FieldFormat balance = AsMoney(LookUp("Balance", "Balance", 0, "VBalance", "VendorID"));
    return FieldList{
        "Vendor",
        {Labelled("VendorNo", "Vendor no."), Labelled("VendorName", "Name"), Labelled("AddressLine1", "Address"),
         Labelled("AddressLine2", "Address Line 2"), Labelled("StateProv", "State/Prov"),
         Labelled("ZipCode", "Zip Code"), Labelled("EMail", "E-Mail"), WebPageField("WebPage", "Web Page"),
         Labelled("TaxNo", "Tax no./Business no."), Labelled("DefaultInvDescription", "Default Description"),
         Labelled("DiscPC", "Discount %"), Labelled("DiscDays", "Discount days"), Labelled("NetDays", "Net days"),
         Labelled("DelayDays", "Default number of days to due date"), Labelled("CurrencyID", "Currency"),
         YesNo("Suspended", "Suspended"), std::move(balance)}};
  }();
  return fields;
}

const ContactNames& VendorContactNames() {
  static const ContactNames names{.form = kVendorContactForm,
                                  .caption = "Vendor Contact",
                                  .table = "VContact",
                                  .owner_key = "VendorID",
                                  .owner_name = "VendorName",
                                  .owner_form = kVendorForm,
                                  .order = "VendorIDFullName",
                                  .owner_word = "vendor"};
  return names;
}

const LookupTable& VendorsByNumber() {
  static const LookupTable table = [] {
    // The change is made to a local copy, so setting list_fields here leaves the look-ups of other
    // callers as they were.
    LookupTable vendors = VendorLookups();
    vendors.list_fields = "VendorName";
    return vendors;
  }();
  return table;
}

}  // namespace kestal
