// What a receivables sale counts from its lines: each line's extended amount, the three taxable
// buckets, the two taxes and the amount due. Invoices, sales orders and the invoices shipments
// make all count through here, so an amount stored on one agrees with what posting, printing and
// the windows count again from the same lines.
//
// The rules:
//  - A line's extended amount is its quantity × unit price rounded to the cent, half away from
//    zero (3 × 0.335 is 1.01).
//  - Each tax code character of a line (one per character, so "GG" counts the line twice into G;
//    only the first three count) adds the line's extended amount to the bucket of that code: the
//    bucket that holds the code, else the first free one of the three. A zero amount adds nothing,
//    and a bucket whose amount comes back to exactly 0 frees its slot, so only codes that carry an
//    amount hold a bucket. A code that would need a fourth bucket refuses the lines (TooManyTaxes).
//  - A document stored with buckets (a sales order recounted after each line) may hand them in as
//    the previous buckets: a code that still holds a bucket then keeps the place it had, and the
//    codes new to it take the free places from the lowest, in the order the count gave them. So a
//    tax stays in its bucket while lines come and go around it. Without previous buckets the
//    places are those the lines give.
//  - A tax is its rate (percent) × the amount of the first bucket, in the order 1, 2, 3, holding
//    its code, rounded to the cent half away from zero; 0 when no bucket holds it. Both taxes may
//    fall on one bucket.
//  - The amount due is the sum of the extended amounts plus both taxes.
// Everything is counted afresh from the lines each time, in 1/10,000 units, every sum checked
// (MoneyOverflow): nothing is kept as an increment.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale/number_text.h"

namespace kestal {

// "Too many taxes...": the refusal of a line whose codes would need a fourth bucket, naming the
// document the items are on ("invoice", "order").
extern const char kTooManyTaxes[];  // on an invoice
std::string TooManyTaxesText(std::string_view document);

class TooManyTaxes : public std::runtime_error {
 public:
  explicit TooManyTaxes(std::string_view document = "invoice");
};

// A line of a sale as the counting reads it.
struct TaxedLine {
  double quantity = 0;
  platform::Currency unit_price = 0;
  std::string tax_codes;  // one code per character, at most three
};

// One of the three buckets: a code with its taxable amount; a free bucket has no code.
struct TaxableBucket {
  std::string code;  // "" or one character
  platform::Currency amount = 0;
  friend bool operator==(const TaxableBucket&, const TaxableBucket&) = default;
};
using TaxableBuckets = std::array<TaxableBucket, 3>;

// A tax the sale charges: its code and rate (percent) as copied onto the document.
struct ChargedTax {
  std::string code;  // "" charges nothing
  double rate = 0;
};

struct SaleTotals {
  TaxableBuckets buckets;
  platform::Currency lines = 0;  // the sum of the extended amounts
  platform::Currency tax1 = 0, tax2 = 0;
  platform::Currency amount = 0;  // lines + tax1 + tax2
};

// quantity × unit price rounded to the cent, half away from zero.
platform::Currency ExtendedAmount(double quantity, platform::Currency unit_price);
// Adds `amount` to the bucket of `code` as the file comment says; TooManyTaxes when all three
// hold other codes.
void AddTaxableAmount(TaxableBuckets& buckets, char code, platform::Currency amount);
// The tax `tax` charges on `buckets`.
platform::Currency TaxOn(const TaxableBuckets& buckets, const ChargedTax& tax);
// What a count starts from besides its lines.
struct SaleCountFrom {
  std::optional<TaxableBuckets> previous;  // the buckets the document holds now (see the file comment)
  std::string_view document = "invoice";   // what the TooManyTaxes refusal names
};
// Everything the file comment counts, from `lines` in their order; TooManyTaxes.
SaleTotals CountSale(const std::vector<TaxedLine>& lines, const ChargedTax& tax1, const ChargedTax& tax2,
                     const SaleCountFrom& from = {});

// An item's price (in the company's currency) in a document currency of `exchange_rate`: the
// price itself when the rate is 0 or 1 within 0.000001, else price ÷ rate rounded to the cent.
platform::Currency PriceInCurrency(platform::Currency price, double exchange_rate);

}  // namespace kestal
