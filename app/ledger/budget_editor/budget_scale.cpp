#include "app/ledger/budget_editor/budget_scale.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestal {
namespace {

using Wide = __int128;

constexpr platform::Currency kUnit = platform::kCurrencyScale;
constexpr Wide kHundredThousand = Wide{100000} * kUnit;

// n / d rounded to the nearest whole number, halves to even (n >= 0, d > 0).
Wide RoundedQuotient(Wide n, Wide d) {
  Wide q = n / d;
  const Wide twice_remainder = 2 * (n % d);
  if (twice_remainder > d || (twice_remainder == d && q % 2 != 0)) ++q;
  return q;
}

bool KnownType(int account_type) { return account_type >= 1 && account_type <= 5; }

// The amount as the bar measures it: a debit for debit accounts, a credit otherwise.
Wide Measured(int account_type, platform::Currency amount) {
  return MeasuredAsDebits(account_type) ? Wide{amount} : -Wide{amount};
}

}  // namespace

bool MeasuredAsDebits(int account_type) { return account_type == 1 || account_type == 4; }

platform::Currency TrackBarScaleFor(int account_type, const std::vector<platform::Currency>& amounts) {
  Wide largest = 0;
  for (platform::Currency amount : amounts) largest = std::max(largest, Measured(account_type, amount));
  const Wide s = RoundedQuotient(3 * largest, 2);
  for (int64_t step : {2000, 4000, 10000, 20000, 40000, 100000}) {
    if (s < Wide{step} * kUnit) return step * kUnit;
  }
  // Beyond every amount the currency type holds the scale stops at its largest whole step.
  const Wide scale = (s / kHundredThousand + 1) * kHundredThousand;
  const Wide largest_scale = std::numeric_limits<platform::Currency>::max() / kHundredThousand * kHundredThousand;
  return static_cast<platform::Currency>(std::min(scale, largest_scale));
}

int TrackBarPositionOf(int account_type, platform::Currency scale, platform::Currency amount) {
  if (!KnownType(account_type) || scale <= 0) return 0;
  const Wide measured = Measured(account_type, amount);
  if (measured <= 0) return 0;
  if (measured > scale) return kTrackBarEnd;
  return static_cast<int>(RoundedQuotient(measured * kTrackBarEnd, scale));
}

platform::Currency AmountAtPosition(int account_type, platform::Currency scale, int position) {
  const Wide amount = RoundedQuotient(
      Wide{std::clamp(position, 0, kTrackBarEnd)} * std::max<platform::Currency>(scale, 0), kTrackBarEnd);
  return static_cast<platform::Currency>(MeasuredAsDebits(account_type) ? amount : -amount);
}

}  // namespace kestal
