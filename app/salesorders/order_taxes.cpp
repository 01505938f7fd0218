/*
 * Carries an order's tax figures between its row and the sale count. TaxedLineOf, BucketsOf and
 * ChargedTaxOf read rows into plain values, CountOrderSale passes them to CountSale, and
 * StoreTaxCount writes the result back. The stored buckets are an input to the next count, so they
 * must be read before StoreTaxCount overwrites them.
 */
#include "app/salesorders/order_taxes.h"

#include <string>

#include "app/kit/core/money.h"

namespace kestal {

std::optional<SaleTotals> CountOrderSale(const std::vector<TaxedLine>& lines, const platform::TDataSet& order) {
  // The empty result is what makes StoreTaxCount clear the row instead of writing zeros.
  if (lines.empty()) return std::nullopt;
  return CountSale(lines, ChargedTaxOf(order, 1), ChargedTaxOf(order, 2),
                   {.previous = BucketsOf(order), .document = "order"});
}

TaxedLine TaxedLineOf(const platform::TDataSet& line) {
  const platform::TField& quantity = line.FieldByName("QtyOrdered");
  const platform::TField& codes = line.FieldByName("TaxCodes");
  // A line still without a quantity counts as 0, and one without tax codes belongs to no bucket.
  return {.quantity = quantity.IsNull() ? 0 : quantity.AsFloat(),
          .unit_price = MoneyOf(line.FieldByName("UnitPrice")),
          .tax_codes = codes.IsNull() ? std::string() : codes.AsString()};
}

TaxableBuckets BucketsOf(const platform::TDataSet& order) {
  TaxableBuckets buckets;
  for (int n = 1; n <= 3; ++n) {
    const platform::TField& code = order.FieldByName("TaxableAmtCode" + std::to_string(n));
    // Field names count from 1 and the array from 0, so TaxableAmtCode1 lands in element 0.
    buckets[static_cast<size_t>(n) - 1] = {code.IsNull() ? std::string() : code.AsString(),
                                           MoneyOf(order.FieldByName("TaxableAmount" + std::to_string(n)))};
  }
  return buckets;
}

ChargedTax ChargedTaxOf(const platform::TDataSet& order, int tax) {
  const std::string n = std::to_string(tax);
  const platform::TField& code = order.FieldByName("Tax" + n + "Code");
  const platform::TField& rate = order.FieldByName("Tax" + n + "Rate");
  return {code.IsNull() ? std::string() : code.AsString(), rate.IsNull() ? 0 : rate.AsFloat()};
}

void StoreTaxCount(platform::TDataSet& order, const std::optional<SaleTotals>& count) {
  for (int n = 1; n <= 3; ++n) {
    // Without a count, an empty bucket stands in, so its blank code clears the code field below.
    const TaxableBucket bucket = count ? count->buckets[static_cast<size_t>(n) - 1] : TaxableBucket{};
    platform::TField& code = order.FieldByName("TaxableAmtCode" + std::to_string(n));
    platform::TField& amount = order.FieldByName("TaxableAmount" + std::to_string(n));
    if (bucket.code.empty()) {
      code.Clear();
    } else {
      code.SetAsString(bucket.code);
    }
    // This depends on the count and not on the code: a free bucket of a counted order still gets
    // its amount written, and only an order without lines gets null.
    if (count) {
      amount.SetAsCurrency(bucket.amount);
    } else {
      amount.Clear();
    }
  }
  platform::TField& amount = order.FieldByName("OrderAmount");
  if (count) {
    amount.SetAsCurrency(count->amount);
  } else {
    amount.Clear();
  }
}

}  // namespace kestal
