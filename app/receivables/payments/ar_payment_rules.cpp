/*
 * Works out what an invoice's terms allow and how a payment settles it, without touching any
 * table. ApplyMode turns a chosen mode into payment, discount and write-off amounts using
 * DiscountAmount and DiscountDate; LeftOwing and PaysMoreThanOwing check such amounts against the
 * balance. An empty optional means no such amount and counts as zero in the sums.
 */
#include "app/receivables/payments/ar_payment_rules.h"

#include "app/kit/core/money.h"
#include "app/kit/core/rounding.h"
#include "platform/locale/number_format.h"

namespace kestal {

std::optional<platform::Currency> DiscountAmount(const InvoiceTerms& invoice) {
  if (invoice.discount_percent == 0) return std::nullopt;
  // The amount times the percent is the discount in hundredths: rounded there, it is whole cents.
  const long double cents = RoundToInteger(static_cast<long double>(invoice.amount) / 10000.0L *
                                           static_cast<long double>(invoice.discount_percent));
  // Cents to ten-thousandths: 333.33 at 2 % is 666.66 cents, rounded to 667, stored as 66700
  // (6.67).
  return static_cast<platform::Currency>(cents) * 100;
}

std::optional<platform::DateTime> DiscountDate(const InvoiceTerms& invoice) {
  if (invoice.discount_percent == 0) return std::nullopt;
  return invoice.invoice_date + invoice.discount_days;
}

ApplicationAmounts ApplyMode(ApplicationMode mode, const InvoiceTerms& invoice, platform::DateTime payment_date) {
  const std::optional<platform::Currency> discount = DiscountAmount(invoice);
  switch (mode) {
    case ApplicationMode::kWriteOff:
      return {.write_off = invoice.owing};
    case ApplicationMode::kDiscountIfEligible: {
      const std::optional<platform::DateTime> last_day = DiscountDate(invoice);
      // The last day itself still earns the discount; only a later payment pays the full amount
      // owing.
      if (!last_day || *last_day < payment_date) return {.payment = invoice.owing};
      [[fallthrough]];
    }
    case ApplicationMode::kTakeDiscount:
      // Owing 100.00 with a discount of 2.00 gives a payment of 98.00. Without a percent the whole
      // amount is paid and the discount stays empty.
      return {.payment = AddMoney(invoice.owing, -discount.value_or(0)), .discount = discount};
    case ApplicationMode::kNoDiscount:
      break;
  }
  return {.payment = invoice.owing};
}

platform::Currency LeftOwing(platform::Currency owing, const ApplicationAmounts& row) {
  MoneySum left;
  left += owing;
  left += NegateMoney(row.payment.value_or(0));
  left += NegateMoney(row.discount.value_or(0));
  left += NegateMoney(row.write_off.value_or(0));
  return left.Total();
}

// Looks for a balance that changed sign, so credits work too: 60 paid on 50 leaves -10, and -60 on
// -50 leaves 10. With nothing owing, any remainder counts.
bool PaysMoreThanOwing(platform::Currency owing, const ApplicationAmounts& row) {
  const platform::Currency left = LeftOwing(owing, row);
  if (left == 0) return false;
  return owing == 0 || (left > 0) != (owing > 0);
}

std::string MessageAmount(platform::Currency amount) {
  return platform::FormatFloat("#,###,##0.00#", static_cast<double>(platform::CurrencyToFloat(amount)));
}

}  // namespace kestal
