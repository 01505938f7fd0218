// The master tables that the fields of several modules name, described once: how a window types or
// lists a vendor, a customer, a currency, a tax or a carrier (LookupTable), and what a document
// looks up of the vendor or customer it names (its number, name, phone and e-mail).
//
// A table belongs to one module, but the modules that name it do not all see that module (a
// receipt names vendors below payables; a purchase order names carriers beside sales orders), so
// its description lives here. A window that words a refusal or sizes a list its own way copies
// the description and changes that one member.
#pragma once

#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"

namespace kestal {

// Vendors typed by number ("Vendor no. '<text>' not found", "Vendor not found") or chosen by name
// from a list of names and numbers; the buttons open the vendor list.
const LookupTable& VendorLookups();
// Customers the same way ("Customer no. '<text>' not found", "Customer not found").
const LookupTable& CustomerLookups();
// Currencies, taxes and carriers, chosen by name; the buttons open their lists.
const LookupTable& CurrencyLookups();
const LookupTable& TaxLookups();
const LookupTable& CarrierLookups();

// What a document shows of the vendor its "VendorID" names: "VendorNo" ("Vendor no."),
// "VendorName" (labelled `name_label`), "Phone" and "EMail".
std::vector<FieldFormat> VendorContactFields(std::string name_label = "Name");
// What a document shows of the customer its "CustomerID" names: "CustomerNo" ("Customer no."),
// "CustomerName" ("Name"), "Phone" (`phone_size` characters) and "EMail".
std::vector<FieldFormat> CustomerContactFields(int phone_size = 20);

}  // namespace kestal
