// Decimal digit strings of numbers, shared by the number texts and the number formats of
// this folder (not a public interface of the library).
#pragma once

#include <string>

#include "platform/locale/number_text.h"

namespace platform::decimal {

// Decimal digits of a finite non-zero double: value = 0.digits x 10^exponent, at most
// `precision` digits (rounded half away from zero from the first 18), no trailing zeros.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

DecimalDigits ToDecimalDigits(double value, int precision);

// Cuts a digit string (value = 0.digits x 10^exponent) to its first `keep` digits, rounding
// half away from zero; a carry out of the first digit adds a leading 1 and raises the exponent.
void RoundDigits(std::string& digits, size_t keep, int& exponent);

// Rounds a digit string (value = 0.digits x 10^exponent) to `decimals` places, half away
// from zero; returns the whole part (at least "0") and exactly `decimals` fraction digits.
void FixedDigits(std::string digits, int exponent, int decimals, std::string& whole, std::string& fraction);

bool IsAllZero(const std::string& a, const std::string& b);

// The digits of |value|: at least one whole digit and exactly four decimals at the end.
std::string CurrencyDigits(Currency value, bool& negative);

// Inserts the thousand separator between groups of three digits of a whole-number text.
std::string GroupThousands(const std::string& whole, char separator);

// Places the currency string and the sign around an amount text (digits and separators,
// no sign) by the currency formats of the settings.
std::string PlaceCurrency(const std::string& amount, bool negative, const FormatSettings& settings);

}  // namespace platform::decimal
