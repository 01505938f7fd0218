/*
 * Turns the lines of a sale into taxable buckets, taxes and an amount due. CountSale drives it:
 * each line is extended and rounded, added to the running sum and to the buckets of its codes, and
 * only when all lines are in are the taxes taken from the buckets. Every rounded result passes
 * through FromCents, which checks its range. Nothing is shared between calls; the buckets are
 * handed along as arguments.
 */
#include "app/receivables/invoice_taxes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "app/kit/core/money.h"
#include "app/kit/core/rounding.h"

namespace kestal {

using platform::Currency;

// Must stay word for word what TooManyTaxesText gives for "invoice"; the test compares the two.
const char kTooManyTaxes[] =
    "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this invoice. \rPlease "
    "check the items to ensure the tax codes are correct";

std::string TooManyTaxesText(std::string_view document) {
  return "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this " +
         std::string(document) + ". \rPlease check the items to ensure the tax codes are correct";
}

TooManyTaxes::TooManyTaxes(std::string_view document) : std::runtime_error(TooManyTaxesText(document)) {}

namespace {

// A count of cents as 1/10,000 units; MoneyOverflow when it does not fit.
Currency FromCents(long double cents) {
  // Written as a negated comparison so that a NaN is refused too. The bound leaves room for the
  // multiplication by 100.
  if (!(std::fabs(cents) <= static_cast<long double>(INT64_MAX / 100))) throw MoneyOverflow();
  return static_cast<Currency>(cents) * 100;
}

}  // namespace

// 3 × 0.335 is 3350 × 3 / 100 = 100.5 cents, which rounds to 101 and comes back as 10100.
Currency ExtendedAmount(double quantity, Currency unit_price) {
  // 1/10,000 units × quantity / 100 is the amount in cents.
  return FromCents(RoundToInteger(static_cast<long double>(unit_price) * quantity / 100));
}

void AddTaxableAmount(TaxableBuckets& buckets, char code, Currency amount) {
  // Leaving before the search keeps a code without an amount from taking a bucket or being refused
  // as a fourth.
  if (amount == 0) return;
  const std::string wanted(1, code);
  // All buckets are searched for the code before a free one is taken; otherwise a code in the
  // third bucket would be split once the first came free.
  for (TaxableBucket& bucket : buckets) {
    if (bucket.code != wanted) continue;
    bucket.amount = AddMoney(bucket.amount, amount);
    if (bucket.amount == 0) bucket.code.clear();
    return;
  }
  for (TaxableBucket& bucket : buckets) {
    if (!bucket.code.empty()) continue;
    bucket = {wanted, amount};
    return;
  }
  throw TooManyTaxes();
}

Currency TaxOn(const TaxableBuckets& buckets, const ChargedTax& tax) {
  // An empty code would otherwise match a free bucket.
  if (tax.code.empty()) return 0;
  for (const TaxableBucket& bucket : buckets) {
    // rate % of the amount in cents: rate × amount in 1/10,000 units / 10,000.
    if (bucket.code == tax.code)
      return FromCents(RoundToInteger(tax.rate * static_cast<long double>(bucket.amount) / 10000));
  }
  return 0;
}

namespace {

// `counted` rearranged so that each code `previous` held keeps its place; the other codes fill the
// free places from the lowest, in their counted order.
TaxableBuckets KeepPlaces(const TaxableBuckets& counted, const TaxableBuckets& previous) {
  TaxableBuckets placed;
  std::vector<TaxableBucket> newcomers;
  for (const TaxableBucket& bucket : counted) {
    if (bucket.code.empty()) continue;
    auto held = std::find_if(previous.begin(), previous.end(),
                             [&bucket](const TaxableBucket& before) { return before.code == bucket.code; });
    // New codes wait until every held code is placed, or they could take a place that a later one
    // keeps. With G, P before and X, P counted, P stays second and X then takes the first place.
    if (held == previous.end()) {
      newcomers.push_back(bucket);
    } else {
      placed[static_cast<size_t>(held - previous.begin())] = bucket;
    }
  }
  auto free = placed.begin();
  for (const TaxableBucket& bucket : newcomers) {
    // The search goes on from the place filled last; those before it are taken already.
    free = std::find_if(free, placed.end(), [](const TaxableBucket& place) { return place.code.empty(); });
    *free = bucket;  // counted holds at most three codes, so a place is always left
  }
  return placed;
}

}  // namespace

SaleTotals CountSale(const std::vector<TaxedLine>& lines, const ChargedTax& tax1, const ChargedTax& tax2,
                     const SaleCountFrom& from) {
  SaleTotals totals;
  MoneySum sum;
  try {
    for (const TaxedLine& line : lines) {
      const Currency extended = ExtendedAmount(line.quantity, line.unit_price);
      // Lines are summed after rounding, so the total agrees with the extensions shown line by
      // line.
      sum += extended;
      // A blank is skipped but uses up one of the three positions: " GPX" counts G and P, not X.
      for (char code : std::string_view(line.tax_codes).substr(0, 3)) {
        if (code != '\0' && code != ' ') AddTaxableAmount(totals.buckets, code, extended);
      }
    }
  } catch (const TooManyTaxes&) {
    // AddTaxableAmount does not know the document, so its refusal is thrown again with the right
    // name.
    throw TooManyTaxes(from.document);
  }
  if (from.previous) totals.buckets = KeepPlaces(totals.buckets, *from.previous);
  totals.lines = sum.Total();
  totals.tax1 = TaxOn(totals.buckets, tax1);
  totals.tax2 = TaxOn(totals.buckets, tax2);
  totals.amount = AddMoney(AddMoney(totals.lines, totals.tax1), totals.tax2);
  return totals;
}

// 10.00 at a rate of 1.5 is 100000 / 1.5 / 100 = 666.67 cents, so 6.67. Inside the two bands the
// price comes back with its digits below the cent, and a rate of 0 never reaches the division.
Currency PriceInCurrency(Currency price, double exchange_rate) {
  const double r = exchange_rate;
  if ((r > -0.000001 && r < 0.000001) || (r > 0.999999 && r < 1.000001)) return price;
  // price ÷ rate in cents: 1/10,000 units ÷ rate / 100.
  return FromCents(RoundToInteger(static_cast<long double>(price) / r / 100));
}

}  // namespace kestal
