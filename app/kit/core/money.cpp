// Exact sums of money.
#include "app/kit/core/money.h"

#include <limits>

#include "platform/locale/number_format.h"

namespace kestal {

MoneyOverflow::MoneyOverflow()
    : std::runtime_error("Amounts too large: their total would exceed " +
                         platform::FormatCurr("#,###,##0.00##", std::numeric_limits<platform::Currency>::max())) {}

std::optional<platform::Currency> CheckedMoneySum(platform::Currency a, platform::Currency b) {
  platform::Currency sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

platform::Currency AddMoney(platform::Currency a, platform::Currency b) {
  const std::optional<platform::Currency> sum = CheckedMoneySum(a, b);
  if (!sum) throw MoneyOverflow();
  return *sum;
}

platform::Currency NegateMoney(platform::Currency a) {
  if (a == std::numeric_limits<platform::Currency>::min()) throw MoneyOverflow();
  return -a;
}

}  // namespace kestal
