// How the customers and their contacts are shown and typed (field_formats.h), and how the fields
// of other tables that name a customer, a currency or a tax are typed and listed.
#pragma once

#include "app/kit/core/field_formats.h"

namespace kestal {

inline constexpr char kCustomersForm[] = "frmCustomers";
inline constexpr char kCustomerForm[] = "frmCustomer";
inline constexpr char kCustomersFindForm[] = "frmCustomersFind";
inline constexpr char kCustomerContactForm[] = "frmCContact";
// The lists of other parts of receivables the customer list drills down to.
inline constexpr char kARInvoicesForm[] = "frmARInvoices";
inline constexpr char kARPaymentsForm[] = "frmARPayments";

// `Customer`: its fields, and "Balance" looked up in `CBalance` (empty while the customer has
// no balance row).
const FieldList& CustomerFields();

// The customers as other tables' fields name them: by number, or by name from a list.
const LookupTable& CustomerLookups();
// The customer an invoice or a payment is for: as CustomerLookups, its refusals naming the
// customer ("Customer") and its number ("Customer no.").
const LookupTable& DocumentCustomerLookups();
// The currencies and taxes as a customer's fields name them: by name from a list; the buttons
// open the ledger's lists.
const LookupTable& CurrencyNameLookups();
const LookupTable& TaxNameLookups();

}  // namespace kestal
