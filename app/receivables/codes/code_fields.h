// How the salesmen and customer types are shown and typed (field_formats.h), and how the fields
// of other tables that name them are typed and listed.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"

namespace kestal {

// `Salesman`: the names, phones and notes, and "FullName" calculated as a contact's is
// (ContactFullName, app/kit/contact_window.h).
const FieldList& SalesmanFields();
// `CusType`: its name.
const FieldList& CustomerTypeFields();

// The salesmen and customer types as the fields of other tables name them: chosen by name from
// a list; the buttons open their lists.
const LookupTable& SalesmanLookups();
const LookupTable& CustomerTypeLookups();

}  // namespace kestal
