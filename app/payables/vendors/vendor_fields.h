// How the vendors' tables are shown and typed: the vendor's fields with its balance, its
// contacts' names, and the vendors and currencies as other windows choose them.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"
#include "app/kit/parties/contact_window.h"

namespace kestal {

// `Vendor`: the labels of the window and the list, the web page kept without its scheme, and
// "Balance" looked up in the vendor's balance row (empty before its first posted document).
const FieldList& VendorFields();

// A vendor's contacts: the contact window "Vendor Contact" and the page of the vendor window.
const ContactNames& VendorContactNames();

// The vendors as the vendor windows and purchase orders type them: the vendors' look-ups
// (core/shared_tables.h), their lists showing names only.
const LookupTable& VendorsByNumber();

}  // namespace kestal
