// How customer payments and their application rows are shown and typed, and the customers,
// banks and invoices a payment names, as the entry window, the list and the report read them.
#pragma once

#include "app/kit/core/field_formats.h"

namespace kestal {

// `ARPmt`: the header fields with the customer's number, name, phone, e-mail and currency, the
// bank's currency, and the period as lists show it ("3/2026").
const FieldList& PaymentFields();

// `ARInvPmt`: an application row with its invoice's number, date, amount owing and terms, its
// discount and discount date (calculated), and its write-off account's number and name.
const FieldList& PaymentRowFields();

}  // namespace kestal
