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
#include <string>
#include <string_view>

#include "platform/dataset/field.h"
#include "platform/locale/number_text.h"

namespace kestal {

// A sum of money that does not fit, or an amount outside the currency type; its message is the
// one the user reads, the same for both.
class MoneyOverflow : public std::runtime_error {
 public:
  MoneyOverflow();
};

// The currency value nearest to `value`, an exact half to the even neighbour; MoneyOverflow
// outside the currency type (and for NaN).
platform::Currency ToMoney(long double value);
// A stored amount: 0 when null; MoneyOverflow when it lies outside the currency type (a value
// another program wrote there, which would otherwise be read as a wrong amount or not at all).
platform::Currency MoneyOf(const platform::TField& field);

// An amount as the user types it: the thousands separators of the user's locale are taken out
// where they group the whole digits by three ("1,234.5" reads 1234.5); any other text is left as
// it is, for the field to read or refuse.
std::string WithoutThousandsSeparators(std::string_view typed);

// An amount as a posting's messages show it: "#,###,##0.00#" (1,234.50).
std::string MoneyText(platform::Currency amount);

// a + b, or nothing when the sum does not fit.
std::optional<platform::Currency> CheckedMoneySum(platform::Currency a, platform::Currency b);
// a + b; MoneyOverflow when it does not fit.
platform::Currency AddMoney(platform::Currency a, platform::Currency b);
// -a; MoneyOverflow for the one amount whose negation does not fit.
platform::Currency NegateMoney(platform::Currency a);

// `amount` in the company's currency at `rate`: rounded to the cent, half away from zero, when the
// rate is neither 0 nor 1 (a rate of 0 is an unset one); as it is otherwise. MoneyOverflow when it
// does not fit.
platform::Currency ConvertedAtRate(platform::Currency amount, double rate);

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
