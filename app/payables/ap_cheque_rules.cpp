/*
 * Works out what a cheque may pay on an invoice and what the invoice looks like afterwards. One
 * function copies the current table row into a plain struct, and the others calculate on that copy
 * alone, so nothing here writes to a table. Storing the result is left to the caller.
 */
#include "app/payables/ap_cheque_rules.h"

#include <cmath>

#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/ledger/ledger_tables.h"

namespace kestal {

using platform::Currency;
using platform::DateTime;

ChequeInvoice ChequeInvoiceIn(cairn::TCairnTable& invoices) {
  ChequeInvoice invoice;
  invoice.amount = AmountOf(invoices.FieldByName("InvoiceAmount"));
  invoice.paid = AmountOf(invoices.FieldByName("PaidAmount"));
  invoice.owing = AmountOf(invoices.FieldByName("Owing"));
  invoice.discount = AmountOf(invoices.FieldByName("DiscountAmount"));
  invoice.discount_date = DateIn(invoices.FieldByName("DiscountDate"));
  invoice.discount_taken = BooleanIn(invoices.FieldByName("DiscountTaken"));
  return invoice;
}

// The time of day is dropped on both sides, so a discount dated 100.0 is still open at 100.75. The
// zero test matters when both dates are empty, since 0 >= 0 would pass.
bool DiscountOpen(DateTime discount_date, DateTime cheque_date) {
  return discount_date != 0 && std::floor(discount_date) >= std::floor(cheque_date);
}

// Owing 100 with an open discount of 2 proposes 98; a credit of -100 with -2 proposes -98.
Currency ProposedPayment(const ChequeInvoice& invoice, DateTime cheque_date) {
  if (invoice.owing != 0 && !invoice.discount_taken && DiscountOpen(invoice.discount_date, cheque_date)) {
    return AddMoney(invoice.owing, NegateMoney(invoice.discount));
  }
  return invoice.owing;
}

Currency AmountDue(const ChequeInvoice& invoice, DateTime cheque_date) {
  if (invoice.owing != 0 && DiscountOpen(invoice.discount_date, cheque_date)) {
    return AddMoney(invoice.owing, NegateMoney(invoice.discount));
  }
  return invoice.owing;
}

// A due of 0 admits only a payment of 0.
std::optional<std::string> PaymentRefusal(Currency due, Currency payment) {
  if (due >= 0) {
    if (payment > due) return kPaymentExceedsDue;
    if (payment < 0) return kPaymentOppositeSign;
  } else {
    if (payment < due) return kPaymentExceedsDue;
    if (payment > 0) return kPaymentOppositeSign;
  }
  return std::nullopt;
}

PaidInvoice PayInvoice(const ChequeInvoice& invoice, Currency payment, DateTime cheque_date) {
  PaidInvoice paid{invoice, 0};
  ChequeInvoice& after = paid.invoice;
  after.paid = AddMoney(invoice.paid, payment);
  if (!invoice.discount_taken && invoice.discount != 0 && DiscountOpen(invoice.discount_date, cheque_date)) {
    // For an invoice of 100 with a discount of 2, paying 98 reaches 100 and takes it; paying 50
    // reaches 52 and does not.
    const Currency with_discount = AddMoney(after.paid, invoice.discount);
    if ((invoice.amount > 0 && with_discount >= invoice.amount) ||
        (invoice.amount < 0 && with_discount <= invoice.amount)) {
      after.discount_taken = true;
      paid.discount_taken = invoice.discount;
    }
  }
  after.owing = AddMoney(invoice.amount, NegateMoney(after.paid));
  // Also applies when an earlier cheque took the discount, because owing is rebuilt from the full
  // amount.
  if (after.discount_taken) after.owing = AddMoney(after.owing, NegateMoney(invoice.discount));
  return paid;
}

}  // namespace kestal
