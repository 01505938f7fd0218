#include "app/kit/core/rounding.h"

#include <cmath>

namespace kestal {
namespace {

// Half away from zero on a value already free of the digits below the point that matters. The
// fraction is taken by subtracting the whole part, which is exact, so no half is lost to an
// addition that rounds.
long double RoundHalfAway(long double value) {
  const long double whole = std::trunc(value);
  if (value > 0) return value - whole >= 0.5L ? whole + 1 : whole;
  return whole - value >= 0.5L ? whole - 1 : whole;
}

}  // namespace

long double RoundToInteger(long double value) {
  const long double scaled = value * 10000000.0L;
  if (std::isfinite(scaled)) value = RoundHalfAway(scaled) / 10000000.0L;
  return RoundHalfAway(value);
}

}  // namespace kestal
