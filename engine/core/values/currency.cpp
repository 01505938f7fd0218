// Currency arithmetic shared by BCD values and the SQL functions.
#include "engine/core/values/currency.h"

#include <limits>

namespace cairn {

// The exponent stops at 18 because 10^19 no longer fits in int64_t; a negative n gives 1.
int64_t PowerOfTen(int n) {
  int64_t p = 1;
  for (int k = 0; k < n && k < 18; ++k) p *= 10;
  return p;
}

int64_t DivideRoundHalfEven(int64_t value, int64_t divisor) {
  int64_t q = value / divisor;
  int64_t r = value % divisor;
  // |r| compared with divisor / 2 without overflow.
  uint64_t twice = static_cast<uint64_t>(r < 0 ? -r : r) * 2;
  uint64_t d = static_cast<uint64_t>(divisor);
  // The step takes its sign from value because q may be 0. For 15 / 10, q is 1 and twice equals
  // 10, a tie with q odd, giving 2; 25 / 10 stays at 2.
  if (twice > d || (twice == d && (q % 2 != 0))) q += value < 0 ? -1 : 1;
  return q;
}

bool MultiplyCurrency(Currency a, Currency b, Currency& result) {
  // The raw product carries the scale twice: 1.5 x 1.5 is 15000 x 15000 = 225000000, and one
  // division by 10000 gives 22500. It needs 128 bits before that division.
  __int128 product = static_cast<__int128>(a) * b;
  __int128 q = product / kCurrencyScale;
  __int128 r = product % kCurrencyScale;
  __int128 twice = (r < 0 ? -r : r) * 2;
  if (twice > kCurrencyScale || (twice == kCurrencyScale && (q % 2 != 0))) q += product < 0 ? -1 : 1;
  // On false, result keeps its former value.
  if (q > std::numeric_limits<int64_t>::max() || q < std::numeric_limits<int64_t>::min()) return false;
  result = static_cast<int64_t>(q);
  return true;
}

}  // namespace cairn
