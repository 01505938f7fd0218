// What stock costs: the one cost rule every reader takes an item's cost by, the cost of goods sold,
// the stock quantity and unit cost of a received line, the weighted average a receipt leaves, and
// the roundings they go through.
//
// Costs and amounts are exact four-decimal values (platform::Currency, 1/10,000 units), as the
// currency fields store them. Two roundings meet here, and each step names the one it takes:
//  - to currency: a floating-point value stored into a currency field goes to the nearest
//    ten-thousandth, an exact half to the even neighbour (CurrencyOf);
//  - scaled: a value multiplied by 100 (cents), 1,000 (count variances) or 10,000 (four-decimal
//    costs) is rounded to a whole number half away from zero, after a first rounding at seven
//    decimals so that a representation error below 1e-7 cannot decide it (the kit's
//    RoundToInteger, app/kit/core/rounding.h), and divided again (RoundScaled).
// An amount outside the currency type is refused (the kit's MoneyOverflow, "Amounts too large ...")
// rather than wrapped.
#pragma once

#include <optional>

#include "platform/dataset/field.h"
#include "platform/locale/number_text.h"

namespace kestal {

// `value` × scale rounded half away from zero (after the first rounding at seven decimals), then
// divided by scale: RoundScaled(2.345, 100) is 2.35, RoundScaled(-2.345, 100) is -2.35.
long double RoundScaled(long double value, long double scale);

// The currency value nearest to `value`, an exact half to the even neighbour; MoneyOverflow outside
// the currency type (and for NaN).
platform::Currency CurrencyOf(long double value);
// Stores `value` into a currency field as CurrencyOf rounds it.
void StoreCurrency(platform::TField& field, long double value);
// A currency field's value; an empty field reads 0.
platform::Currency CurrencyIn(const platform::TField& field);

// The cost per stock unit an item is taken at, for every reader alike (receivables posting's cost
// of goods sold, the value reports): its type's costing method 2 takes the standard cost, any
// other value (1, an empty field, a method no window stores) the weighted average.
platform::Currency ItemUnitCost(int costing_method, platform::Currency wgt_avg_cost, platform::Currency standard_cost);

// The cost of goods of `quantity` stock units at `unit_cost`: the product rounded to cents, half
// away from zero.
platform::Currency CostOfGoods(double quantity, platform::Currency unit_cost);

// A received line in stock units.
struct ReceivedStock {
  double quantity = 0;               // stock units
  platform::Currency unit_cost = 0;  // per stock unit, in the company's currency
};

// The stock a received line brings: `received` purchase units of `units_per_purchase_unit` stock
// units each (the vendor item's factor), bought at `unit_cost` per purchase unit in the vendor's
// currency of rate `exchange_rate` (0 or 1, within 0.000001, means the company's own).
//  - quantity: `received` when the factor is exactly 1, else received × factor rounded to cents;
//  - cost: unit cost × rate to currency (when there is a rate), divided by the factor to currency;
//    0 when the factor is 0 or less.
ReceivedStock StockReceived(double received, platform::Currency unit_cost, double exchange_rate,
                            double units_per_purchase_unit);

// The item's weighted average cost after `received` arrives into a stock of `on_hand_before`
// units over every warehouse, or nothing when it stays as it is:
//  - stays when on hand + received quantity is not positive (0.000001 or less);
//  - becomes the received cost when the stock before, or the current average, was not positive;
//  - else (current × on hand to currency + received quantity × cost to currency) divided by the
//    new stock, to four decimals half away from zero; stays when that value is not positive.
std::optional<platform::Currency> WeightedAverageAfterReceipt(platform::Currency current, double on_hand_before,
                                                              const ReceivedStock& received);

}  // namespace kestal
