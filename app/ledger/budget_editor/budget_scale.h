// How the budget editor's track bars measure amounts.
//
// A bar stands for amounts in the account's natural direction: debits for assets and expenses,
// credits (negative amounts) for liabilities, revenue and equity; an amount the other way stands
// at 0. Its positions run from 0 to kTrackBarEnd, the end standing for the scale, which is chosen
// when the editor is shown: 1.5 times the largest amount in the account's direction, rounded up to
// 2,000, 4,000, 10,000, 20,000, 40,000 or 100,000, or above that to the next whole hundred
// thousand (an amount of exactly 100,000 gives 200,000). A new budget takes 10,000.
//
// Amounts are currency values in 1/10,000 units, computed exactly in integers; a position is the
// amount's share of the scale rounded to the nearest step (halves to even), an amount beyond the
// scale pins the bar at its end, and a position's amount is rounded to 1/10,000 the same way.
#pragma once

#include <vector>

#include "platform/locale/number_text.h"

namespace kestal {

inline constexpr int kTrackBarEnd = 10000;
// The scale of a new budget.
inline constexpr platform::Currency kNewBudgetScale = 10000 * platform::kCurrencyScale;

// Assets (1) and expenses (4) are measured as debits; the other types as credits.
bool MeasuredAsDebits(int account_type);

// The scale for the opening balance and period amounts `amounts` of an account of that type.
platform::Currency TrackBarScaleFor(int account_type, const std::vector<platform::Currency>& amounts);

// The position of `amount` on a bar of `scale` for an account of that type; 0 when the type is not
// one of the five (an account that cannot be read) or there is no scale yet.
int TrackBarPositionOf(int account_type, platform::Currency scale, platform::Currency amount);

// The amount a bar of `scale` at `position` stands for, for an account of that type.
platform::Currency AmountAtPosition(int account_type, platform::Currency scale, int position);

}  // namespace kestal
