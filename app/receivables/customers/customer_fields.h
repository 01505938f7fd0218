// How the customers are shown and typed (field_formats.h), and the form names of their windows.
// Other tables' fields name a customer, a currency or a tax through core/shared_tables.h.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"

namespace kestal {

// `Customer`: its fields, and "Balance" looked up in `CBalance` (empty while the customer has
// no balance row).
const FieldList& CustomerFields();

}  // namespace kestal
