// The rules of a vendor item that need no window: its cost per stock unit and the steps of its
// preference.
//
// A vendor item is priced in its vendor's currency per vendor's unit (a pack of ten, a case of
// twenty); the company stocks the item in its own unit. Its cost per stock unit is the vendor's
// cost converted at the currency's rate (a rate of 0 or 1 is the home currency: no conversion),
// divided by the stock units one vendor's unit holds, kept to 1/10,000 with an exact half going to
// the even neighbour: 10.00 at 1.5 per 8 is 1.875, 1.00 per 3 is 0.3333. A vendor item whose
// quantity is not above zero has no such cost, nor has one whose cost would not fit an amount.
#pragma once

#include <optional>
#include <string_view>

#include "platform/locale/number_text.h"

namespace kestal {

// The cost per stock unit of a vendor's cost `vendor_cost` (in 1/10,000), at `exchange_rate`,
// for `qty_per_vendor_item` stock units per vendor's unit (see the file comment).
std::optional<platform::Currency> VendorItemCost(platform::Currency vendor_cost, double exchange_rate,
                                                 double qty_per_vendor_item);

// The preference ranks 1 (preferred) to 99.
inline constexpr int kHighestPreference = 1;
inline constexpr int kLowestPreference = 99;
// The rank a new vendor item starts at.
inline constexpr int kNewPreference = 3;

// The preference after "+" (`up`) or "-" on the text `shown`: one step within 1..99, a value at its
// end staying there. A text that is no number steps from the middle rank (so either key gives 3).
int SteppedPreference(std::string_view shown, bool up);

}  // namespace kestal
