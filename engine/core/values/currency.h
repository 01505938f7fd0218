// The engine's currency values: a signed 64-bit count of 1/10,000 (four fixed decimals).
// BCD values are compared, indexed and computed through this form.
#pragma once

#include <cstdint>

#include "platform/locale/number_text.h"

namespace cairn {

using Currency = platform::Currency;
constexpr int64_t kCurrencyScale = platform::kCurrencyScale;

// 10^n for n in 0..18.
int64_t PowerOfTen(int n);

// a x b with the product rounded to whole units of 1/10,000, ties to even. False when the
// result is outside the currency range.
bool MultiplyCurrency(Currency a, Currency b, Currency& result);

// value / divisor rounded to the nearest whole number, ties to even (divisor > 0).
int64_t DivideRoundHalfEven(int64_t value, int64_t divisor);

}  // namespace cairn
