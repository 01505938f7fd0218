#include "app/payables/vendor_items/vendor_item_rules.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kestal {

std::optional<platform::Currency> VendorItemCost(platform::Currency vendor_cost, double exchange_rate,
                                                 double qty_per_vendor_item) {
  if (!(qty_per_vendor_item > 0)) return std::nullopt;  // NaN too
  // Worked in 1/10,000 units, so the halves that decide the rounding are the amount's own.
  long double units = static_cast<long double>(vendor_cost);
  if (exchange_rate != 0 && exchange_rate != 1) units *= exchange_rate;
  units /= qty_per_vendor_item;
  // The default rounding mode of the floating-point environment sends an exact half to the even
  // neighbour; it is asked for here rather than assumed.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyintl(units);
  std::fesetround(mode);
  constexpr auto kLargest = static_cast<long double>(std::numeric_limits<platform::Currency>::max());
  if (!std::isfinite(rounded) || rounded >= kLargest || rounded <= -kLargest) return std::nullopt;
  return static_cast<platform::Currency>(rounded);
}

int SteppedPreference(std::string_view shown, bool up) {
  int value = 0;
  const auto [end, error] = std::from_chars(shown.data(), shown.data() + shown.size(), value);
  if (shown.empty() || error != std::errc() || end != shown.data() + shown.size()) value = up ? 2 : 4;
  if (up) return value < kLowestPreference ? value + 1 : value;
  return value > kHighestPreference ? value - 1 : value;
}

}  // namespace kestal
