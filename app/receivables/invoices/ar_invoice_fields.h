// How AR invoices and their lines are presented: labels, formats, look-ups and calculated fields,
// shared by the invoice window and the invoice list.
#pragma once

#include "app/kit/core/field_formats.h"
#include "app/kit/entry/lookup_slots.h"

namespace kestal {

// `ARInv`: its fields, the customer's number and name, the warehouse's and currency's names.
const FieldList& ARInvoiceFields();
// `ARInvDet`: its fields, the item's number and description, and the extended amount.
const FieldList& ARInvoiceLineFields();
// `ARInvPmt`: what each payment applied to the invoice, with the payment's cheque number, date
// and amount.
const FieldList& ARInvoicePaymentFields();

}  // namespace kestal
