// What a cheque's payment takes from the invoice it pays: the payment proposed, the bounds of a
// typed payment, and what posting the payment does to the invoice.
//
// Dates compare as day numbers, an empty date as day 0, earlier than any real one: an invoice
// without a discount date never offers its discount, and while a cheque has no date every
// invoice with a discount date does. Amounts are in 1/10,000 units, signed: a credit invoice owes
// a negative amount and is paid by a negative payment.
//
// What must stay true:
//  - A payment lies between 0 and the amount due, with the amount due's sign; an invoice is
//    never taken past what it owes.
//  - The discount is taken only by the cheque whose payment completes the invoice (what is paid
//    with the discount reaches the invoice's amount), and only once; a payment that leaves part
//    of the invoice open takes none.
#pragma once

#include <optional>
#include <string>

#include "engine/components/cairn_table.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace kestal {

inline constexpr char kPaymentExceedsDue[] = "Payment exceeds amount due";
inline constexpr char kPaymentOppositeSign[] = "Payment must have the same sign as the amount due";

// An invoice as a cheque reads it (`APInv`).
struct ChequeInvoice {
  platform::Currency amount = 0;    // `InvoiceAmount`
  platform::Currency paid = 0;      // `PaidAmount`
  platform::Currency owing = 0;     // `Owing`
  platform::Currency discount = 0;  // `DiscountAmount`
  platform::DateTime discount_date = 0;
  bool discount_taken = false;
};
// The invoice `invoices` stands on, as a cheque reads it; empty fields read 0 (false).
ChequeInvoice ChequeInvoiceIn(cairn::TCairnTable& invoices);

// Whether a discount dated `discount_date` is open on `cheque_date`: on or after it, by days; an
// empty discount date never is.
bool DiscountOpen(platform::DateTime discount_date, platform::DateTime cheque_date);

// The payment a line proposes: what the invoice owes less its discount while that is open and
// not taken, otherwise what it owes.
platform::Currency ProposedPayment(const ChequeInvoice& invoice, platform::DateTime cheque_date);

// The most a typed payment may be: what the invoice owes less its discount while that is open,
// otherwise what it owes.
platform::Currency AmountDue(const ChequeInvoice& invoice, platform::DateTime cheque_date);

// Why `payment` may not pay an invoice with `due` (kPaymentExceedsDue, kPaymentOppositeSign), or
// nothing when it lies between 0 and `due`.
std::optional<std::string> PaymentRefusal(platform::Currency due, platform::Currency payment);

// The invoice once a posted cheque dated `cheque_date` pays it `payment`, and the discount that
// payment took (0 when none). MoneyOverflow when a sum does not fit.
struct PaidInvoice {
  ChequeInvoice invoice;
  platform::Currency discount_taken = 0;
};
PaidInvoice PayInvoice(const ChequeInvoice& invoice, platform::Currency payment, platform::DateTime cheque_date);

}  // namespace kestal
