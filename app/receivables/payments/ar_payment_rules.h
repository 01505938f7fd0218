// What an application row of a customer payment takes from its invoice: the discount the invoice
// offers, the four ways a row is filled, and how much of the invoice a row leaves owing.
//
// Amounts are in 1/10,000 units. An invoice offers a discount when its percent is not 0: the
// invoice amount times the percent, rounded to the cent, until its discount date (the invoice
// date plus its discount days). A row never pays more than the invoice owes: what it leaves
// (owing less payment, discount and write-off) keeps the sign of the amount owing or is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace kestal {

// The terms of an invoice that an application reads.
struct InvoiceTerms {
  platform::Currency owing = 0;
  platform::Currency amount = 0;
  double discount_percent = 0;
  int32_t discount_days = 0;
  platform::DateTime invoice_date = 0;
};

// The discount the invoice offers and its last day; none when its percent is 0.
std::optional<platform::Currency> DiscountAmount(const InvoiceTerms& invoice);
std::optional<platform::DateTime> DiscountDate(const InvoiceTerms& invoice);

// The pop-up's ways of filling a row.
enum class ApplicationMode { kNoDiscount, kTakeDiscount, kDiscountIfEligible, kWriteOff };

// A row's amounts; an empty one is none.
struct ApplicationAmounts {
  std::optional<platform::Currency> payment = {};
  std::optional<platform::Currency> discount = {};
  std::optional<platform::Currency> write_off = {};
};

// The row as `mode` fills it for a payment dated `payment_date`: "if eligible" takes the discount
// while the payment is dated on or before the discount date.
ApplicationAmounts ApplyMode(ApplicationMode mode, const InvoiceTerms& invoice, platform::DateTime payment_date);

// Owing less the row's amounts (empty ones count as 0).
platform::Currency LeftOwing(platform::Currency owing, const ApplicationAmounts& row);

// The row takes the invoice past what it owes: what it leaves has the other sign than the amount
// owing (or is not 0 where nothing is owed).
bool PaysMoreThanOwing(platform::Currency owing, const ApplicationAmounts& row);

// An amount as the payment's messages show it: "#,###,##0.00#".
std::string MessageAmount(platform::Currency amount);

}  // namespace kestal
