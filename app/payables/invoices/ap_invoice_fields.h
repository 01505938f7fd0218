// How AP invoices, their lines and the cheques that paid them are shown and typed: one field list
// each, shared by the invoice window, the invoice list, its report and the cheques window; and the
// vendors as an invoice names them (a number typed, a name chosen).
#pragma once

#include "app/kit/core/field_formats.h"

namespace kestal {

// `APInv`: labels and formats, the vendor's number, name, phone and mail looked up, the period
// as "3/2024" (Periodppyyyy) and the invoice's age in days since its date (Age).
const FieldList& APInvoiceFields();
// `APInvDet`: the amount, and the account's number and name looked up.
const FieldList& APInvoiceLineFields();
// `APInvChq`: the payment, and the paying cheque's number, date and total looked up.
const FieldList& APInvoiceChequeFields();
// `APCheq`: labels and formats, the vendor's number, name, phone, mail and currency and the bank's
// currency looked up, the period as "3/2024" (Periodppyyyy), and the number as lists show it
// ("Not Printed " while it has none: ChequeNoText).
const FieldList& APChequeFields();
// `APInvChq`: the payment, and the invoice's number, dates and amounts looked up.
const FieldList& APChequeLineFields();

// The vendor an invoice or a cheque names: the vendors' look-ups (core/shared_tables.h), its list
// dropped wider.
LookupTable InvoiceVendors();

}  // namespace kestal
