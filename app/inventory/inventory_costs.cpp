/*
 * Works out the cost of goods of a quantity, and the stock quantity, unit cost and weighted
 * average a receipt brings. A received line goes through StockReceived first; its result, in stock
 * units and the company's currency, is what WeightedAverageAfterReceipt blends in. Products return
 * to currency through CurrencyOf, while cents and averages go through RoundToInteger and
 * WholeUnits. The functions keep no state between calls.
 */
#include "app/inventory/inventory_costs.h"

#include <cmath>

#include "app/inventory/inventory_codes.h"
#include "app/kit/core/money.h"
#include "app/kit/core/rounding.h"

namespace kestal {
namespace {

// A whole number of currency units, refused outside the currency type.
platform::Currency WholeUnits(long double units) {
  constexpr long double kLimit = 9223372036854775807.0L;
  // NaN fails both comparisons, so it needs the isfinite test. The upper limit itself is refused,
  // since as a long double it may round up to 2^63, which the cast cannot hold.
  if (!std::isfinite(units) || units >= kLimit || units < -kLimit) throw MoneyOverflow();
  return static_cast<platform::Currency>(units);
}

// A rate of 0 stands for no rate: multiplying by it would wipe out the cost.
bool NoExchange(double rate) { return std::fabs(rate) <= 0.000001 || std::fabs(rate - 1) <= 0.000001; }

}  // namespace

long double RoundScaled(long double value, long double scale) { return RoundToInteger(value * scale) / scale; }

platform::Currency CurrencyOf(long double value) { return ToMoney(value); }

void StoreCurrency(platform::TField& field, long double value) { field.SetAsCurrency(CurrencyOf(value)); }

platform::Currency CurrencyIn(const platform::TField& field) { return MoneyOf(field); }

platform::Currency ItemUnitCost(int costing_method, platform::Currency wgt_avg_cost, platform::Currency standard_cost) {
  return costing_method == kStandardCosting ? standard_cost : wgt_avg_cost;
}

platform::Currency CostOfGoods(double quantity, platform::Currency unit_cost) {
  // quantity × cost in cents is quantity × units / 100; whole cents are 100 units each.
  return WholeUnits(RoundToInteger(static_cast<long double>(quantity) * unit_cost / 100) * 100);
}

ReceivedStock StockReceived(double received, platform::Currency unit_cost, double exchange_rate,
                            double units_per_purchase_unit) {
  ReceivedStock stock;
  stock.quantity =
      units_per_purchase_unit == 1
          ? received
          : static_cast<double>(RoundScaled(static_cast<long double>(received) * units_per_purchase_unit, 100));
  platform::Currency cost = unit_cost;
  // The converted cost is rounded to currency before the division below rounds again, so merging
  // the two steps can change the last digit.
  if (!NoExchange(exchange_rate)) cost = CurrencyOf(platform::CurrencyToFloat(unit_cost) * exchange_rate);
  stock.unit_cost =
      units_per_purchase_unit > 0 ? CurrencyOf(platform::CurrencyToFloat(cost) / units_per_purchase_unit) : 0;
  return stock;
}

std::optional<platform::Currency> WeightedAverageAfterReceipt(platform::Currency current, double on_hand_before,
                                                              const ReceivedStock& received) {
  const double on_hand_after = on_hand_before + received.quantity;
  // Tested first because the new stock is the divisor at the end.
  if (!StockPositive(on_hand_after)) return std::nullopt;
  if (!StockPositive(on_hand_before) || current <= 0) {
    return received.unit_cost;
  }
  const platform::Currency value_before = CurrencyOf(platform::CurrencyToFloat(current) * on_hand_before);
  const platform::Currency value_after =
      AddMoney(value_before,
               CurrencyOf(static_cast<long double>(received.quantity) * platform::CurrencyToFloat(received.unit_cost)));
  if (value_after <= 0) return std::nullopt;
  // The value is in units, so the quotient is too: 3,000,000 units over 20 pieces give 150,000, or
  // 15.00.
  return WholeUnits(RoundToInteger(static_cast<long double>(value_after) / on_hand_after));
}

}  // namespace kestal
