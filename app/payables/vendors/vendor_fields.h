// How the vendors' tables are shown and typed: the vendor's fields with its balance, its
// contacts' names, and the vendors and currencies as other windows choose them.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/parties/contact_window.h"

namespace kestal {

inline constexpr char kVendorForm[] = "frmVendor";
inline constexpr char kVendorsForm[] = "frmVendors";
inline constexpr char kVendorContactForm[] = "frmVContact";
inline constexpr char kVendorsFilterForm[] = "frmVendorsFilter";
inline constexpr char kVendorsFindForm[] = "frmVendorsFind";
// The lists the vendor list drills down to, and the currency list the vendor window opens.
inline constexpr char kVendorInvoicesList[] = "frmAPInvoices";
inline constexpr char kVendorChequesList[] = "frmAPCheques";
inline constexpr char kVendorCurrencyList[] = "frmCurrencies";

// `Vendor`: the labels of the window and the list, the web page kept without its scheme, and
// "Balance" looked up in the vendor's balance row (empty before its first posted document).
const FieldList& VendorFields();

// A vendor's contacts: the contact window "Vendor Contact" and the page of the vendor window.
const ContactNames& VendorContactNames();

// The vendors as the vendor windows and purchase orders type them: the vendors' look-ups
// (core/shared_tables.h), their lists showing names only.
const LookupTable& VendorsByNumber();

}  // namespace kestal
