// How the customers are shown and typed (field_formats.h), and the form names of their windows.
// Other tables' fields name a customer, a currency or a tax through core/shared_tables.h.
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

}  // namespace kestal
