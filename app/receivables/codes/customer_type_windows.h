// The customer type list ("Customer Types") and the customer type window ("Customer Type").
//
// A customer type is a name ("Field 'Type Name' must have a value"); its key is drawn as the
// largest + 1 when it is saved, and drawn again when another copy saved that key meanwhile
// ("Customer Type already exists" only when that keeps failing). A type some customer still has
// cannot be deleted. The list and its report show the types by name.
#pragma once

#include "app/kit/lists/code_table.h"

namespace kestal {

// The customer types as a code table.
const CodeTable& CustomerTypes();

using CusTypeWindow = CodeWindowOf<CustomerTypes>;
using CusTypesList = CodeListOf<CustomerTypes>;

// Registers the list (kCustomerTypesForm) and the window (kCustomerTypeForm).
void RegisterCustomerTypeWindows(WindowRegistry& windows);

}  // namespace kestal
