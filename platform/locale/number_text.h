// Number texts as the class library writes and reads them: integers, floating-point values
// in the general and fixed formats (15 significant digits), and currency values (signed
// 64-bit counts of 1/10,000).
//
// Choices that stored texts depend on:
// - FloatToStr writes 15 significant digits in the general format: fixed notation while the
//   decimal exponent lies in -4..15, else "d.dddE[-]x" with no "+" and no padding ("1E20",
//   "1.5E-7"). Digits are cut by rounding half away from zero from the value's first 18
//   digits. NaN writes "NAN", infinities "INF" and "-INF"; -0.0 writes "0".
// - StrToInt and StrToInt64 accept blanks before the number (not after), an optional sign,
//   and hexadecimal after "$" or "0x" (the digits are the two's-complement bits of the
//   type: "$FFFFFFFF" reads as -1 for a 32-bit integer).
// - StrToFloat and StrToCurr accept blanks at both ends, an optional sign, digits with the
//   decimal separator of the settings and an exponent; no thousand separators, no hex.
//   StrToCurr reads the decimal digits exactly and rounds to 1/10,000 with ties to even.
// Failures raise ConvertError with the class library's messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale/format_settings.h"

namespace platform {

// A currency value: the amount x 10,000.
using Currency = int64_t;
constexpr int64_t kCurrencyScale = 10000;

// kCurrency is kFixed with thousand separators and the currency string of the settings, placed
// by their currency formats (for negative amounts the sign or parentheses of the format).
enum class FloatFormat { kGeneral, kFixed, kCurrency };

std::string IntToStr(int64_t value);

// "'%s' is not a valid integer value" on failure.
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);

std::string FloatToStr(double value);
std::string FloatToStr(double value, const FormatSettings& settings);
// General: `precision` significant digits (1..18). Fixed and currency: `digits` decimals (0..18) after
// rounding to `precision` significant digits; values of more than `precision` whole digits
// are written in the general format.
std::string FloatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings& settings);

// "'%s' is not a valid floating point value" on failure, also for values outside the range
// of a double; values too small for a double read as zero.
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const FormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings);

// The general format: the amount with as few decimals as it needs ("12.5", "100", "-0.0001").
std::string CurrToStr(Currency value);
std::string CurrToStr(Currency value, const FormatSettings& settings);
// kFixed and kCurrency: exactly `digits` decimals, cut half away from zero below 4 and padded
// with zeros above 4; kGeneral ignores `digits`.
std::string CurrToStrF(Currency value, FloatFormat format, int digits);
std::string CurrToStrF(Currency value, FloatFormat format, int digits, const FormatSettings& settings);

// "'%s' is not a valid floating point value" on failure and outside the currency range.
Currency StrToCurr(std::string_view text);
Currency StrToCurr(std::string_view text, const FormatSettings& settings);
bool TryStrToCurr(std::string_view text, Currency& value);
bool TryStrToCurr(std::string_view text, Currency& value, const FormatSettings& settings);

// x as currency: x x 10,000 in extended precision, rounded to the nearest whole unit with
// ties to even. False for NaN, infinities and values outside the currency range.
bool FloatToCurrency(long double value, Currency& result);
// The same, raising ConvertError("Floating point overflow") on failure.
Currency FloatToCurrency(long double value);
// The currency as a floating-point value (amount = value / 10,000).
inline long double CurrencyToFloat(Currency value) { return static_cast<long double>(value) / kCurrencyScale; }

}  // namespace platform
