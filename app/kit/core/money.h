// Exact sums of money.
//
// Amounts are counted in 1/10,000 of the currency unit as 64-bit integers (platform::Currency),
// never accumulated in floating point. A sum that leaves the 64-bit range would wrap around to a
// wrong amount of the other sign (an all-debit voucher could add up to 0 and pass as balanced),
// so every money sum of the kit and the modules goes through the checked additions here, which
// refuse such a sum with MoneyOverflow instead; the document it belongs to is then refused.
#pragma once

#include <optional>
#include <stdexcept>

#include "platform/locale/number_text.h"

namespace kestal {

// A sum of money that does not fit; its message is the one the user reads.
class MoneyOverflow : public std::runtime_error {
 public:
  MoneyOverflow();
};

// a + b, or nothing when the sum does not fit.
std::optional<platform::Currency> CheckedMoneySum(platform::Currency a, platform::Currency b);
// a + b; MoneyOverflow when it does not fit.
platform::Currency AddMoney(platform::Currency a, platform::Currency b);
// -a; MoneyOverflow for the one amount whose negation does not fit.
platform::Currency NegateMoney(platform::Currency a);

// A running total of amounts, each added with AddMoney.
class MoneySum {
 public:
  MoneySum& operator+=(platform::Currency amount) {
    total_ = AddMoney(total_, amount);
    return *this;
  }
  platform::Currency Total() const { return total_; }

 private:
  platform::Currency total_ = 0;
};

}  // namespace kestal
