#include "app/salesorders/order_taxes.h"

#include <algorithm>

#include "app/kit/core/money.h"
#include "app/kit/core/rounding.h"

namespace kestal {

std::optional<platform::Currency> OrderTaxCount::Amount() const {
  if (!has_lines) return std::nullopt;
  return AddMoney(AddMoney(lines, tax1), tax2);
}

platform::Currency TaxOf(double rate, platform::Currency amount) {
  const long double cents = RoundToInteger(static_cast<long double>(rate) * platform::CurrencyToFloat(amount));
  return ToMoney(cents / 100);
}

OrderTaxCount CountOrderTaxes(const std::vector<OrderTaxLine>& lines, const OrderBuckets& previous,
                              const OrderChargedTax& tax1, const OrderChargedTax& tax2) {
  OrderTaxCount count;
  count.has_lines = !lines.empty();
  // Each code's sum, in the order the lines bring the codes.
  std::vector<OrderBucket> sums;
  MoneySum total;
  for (const OrderTaxLine& line : lines) {
    total += line.amount;
    for (char letter : line.codes.substr(0, 3)) {
      if (letter == ' ') continue;
      const std::string code(1, letter);
      auto sum = std::find_if(sums.begin(), sums.end(), [&code](const OrderBucket& b) { return b.code == code; });
      if (sum == sums.end()) sum = sums.insert(sums.end(), {code, 0});
      sum->amount = AddMoney(sum->amount, line.amount);
    }
  }
  count.lines = total.Total();
  std::erase_if(sums, [](const OrderBucket& sum) { return sum.amount == 0; });
  for (size_t n = 0; n < previous.size(); ++n) {
    auto sum = std::find_if(sums.begin(), sums.end(), [&](const OrderBucket& b) { return b.code == previous[n].code; });
    if (previous[n].code.empty() || sum == sums.end()) continue;
    count.buckets[n] = *sum;
    sums.erase(sum);
  }
  for (const OrderBucket& sum : sums) {
    auto free =
        std::find_if(count.buckets.begin(), count.buckets.end(), [](const OrderBucket& b) { return b.code.empty(); });
    if (free == count.buckets.end()) throw TooManyOrderTaxes();
    *free = sum;
  }
  auto tax_of = [&count](const OrderChargedTax& tax) -> platform::Currency {
    if (tax.code.empty()) return 0;
    for (const OrderBucket& bucket : count.buckets) {
      if (bucket.code == tax.code) return TaxOf(tax.rate, bucket.amount);
    }
    return 0;
  };
  count.tax1 = tax_of(tax1);
  count.tax2 = tax_of(tax2);
  return count;
}

OrderBuckets BucketsOf(const platform::TDataSet& order) {
  OrderBuckets buckets;
  for (int n = 1; n <= 3; ++n) {
    const platform::TField& code = order.FieldByName("TaxableAmtCode" + std::to_string(n));
    buckets[static_cast<size_t>(n) - 1] = {code.IsNull() ? std::string() : code.AsString(),
                                           MoneyOf(order.FieldByName("TaxableAmount" + std::to_string(n)))};
  }
  return buckets;
}

OrderChargedTax ChargedTaxOf(const platform::TDataSet& order, int tax) {
  const std::string n = std::to_string(tax);
  const platform::TField& code = order.FieldByName("Tax" + n + "Code");
  const platform::TField& rate = order.FieldByName("Tax" + n + "Rate");
  return {code.IsNull() ? std::string() : code.AsString(), rate.IsNull() ? 0 : rate.AsFloat()};
}

void StoreTaxCount(platform::TDataSet& order, const OrderTaxCount& count) {
  for (int n = 1; n <= 3; ++n) {
    const OrderBucket& bucket = count.buckets[static_cast<size_t>(n) - 1];
    platform::TField& code = order.FieldByName("TaxableAmtCode" + std::to_string(n));
    platform::TField& amount = order.FieldByName("TaxableAmount" + std::to_string(n));
    if (bucket.code.empty()) {
      code.Clear();
    } else {
      code.SetAsString(bucket.code);
    }
    if (count.has_lines) {
      amount.SetAsCurrency(bucket.amount);
    } else {
      amount.Clear();
    }
  }
  platform::TField& amount = order.FieldByName("OrderAmount");
  if (const std::optional<platform::Currency> total = count.Amount()) {
    amount.SetAsCurrency(*total);
  } else {
    amount.Clear();
  }
}

}  // namespace kestal
