// Integer, floating-point and currency texts.
#include "platform/locale/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/locale/decimal_digits.h"

namespace platform {
namespace {

using decimal::CurrencyDigits;
using decimal::DecimalDigits;
using decimal::FixedDigits;
using decimal::IsAllZero;
using decimal::ToDecimalDigits;

[[noreturn]] void InvalidInteger(std::string_view text) { throw ConvertError(NotValidText(text, "integer value")); }
// StrToCurr raises this as well, so a bad currency text is reported as an invalid floating point
// value.
[[noreturn]] void InvalidFloat(std::string_view text) {
  throw ConvertError(NotValidText(text, "floating point value"));
}

// Returns -1 for a character that is no hex digit, which ParseInteger takes as the end of a valid
// text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a signed integer of `bits` (32 or 64) bits; see the header for the accepted forms.
bool ParseInteger(std::string_view text, int bits, int64_t& result) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // A shift by the full 64 bits is undefined, so the 64-bit maximum is formed by complement
  // instead.
  const uint64_t unsigned_max = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t value = 0;
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects a text that ends after the blanks, the sign or the hex prefix, such as "", "-" or "$".
  if (i >= text.size()) return false;
  if (hex) {
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return false;
      // Tests before shifting whether the top four bits are still free. With 32 bits, "$100000000"
      // has reached 0x10000000 after eight digits, above 0x0FFFFFFF, so the ninth digit fails.
      // Leading zeros never trip this.
      if (value > (unsigned_max >> 4)) return false;
      value = (value << 4) | static_cast<uint64_t>(d);
    }
    // The digits are the bits of the type.
    int64_t as_signed;
    if (bits == 64) {
      as_signed = static_cast<int64_t>(value);
    } else {
      as_signed = static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    // Negating in unsigned arithmetic wraps instead of overflowing when as_signed is the smallest
    // int64_t.
    result = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(as_signed)) : as_signed;
    // Negating the smallest 32-bit value leaves the 32-bit range: "-$80000000" gives +2147483648
    // here, and the cast wraps it back to -2147483648.
    if (bits == 32) result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(result)));
    return true;
  }
  // The magnitude may be one larger for negatives: 2147483648 with a minus sign, 2147483647
  // without, for 32 bits.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Rearranged from value * 10 + d > limit so that nothing overflows. For limit 2147483647 and
    // value 214748364, a 7 passes since (limit - 7) / 10 is 214748364, while an 8 gives 214748363
    // and fails.
    if (value > (limit - d) / 10) return false;
    value = value * 10 + d;
  }
  result = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

// A number text split into its decimal digits: value = 0.digits x 10^exponent.
struct ScannedNumber {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros; empty for zero
  // "12.5" becomes digits "125" with exponent 2, and "0.05" becomes "5" with exponent -1.
  int64_t exponent = 0;
};

// Blanks, sign, digits with the decimal separator, optional exponent, blanks.
bool ScanNumber(std::string_view text, char decimal_separator, ScannedNumber& number) {
  size_t i = 0;
  size_t end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  if (i < end && (text[i] == '+' || text[i] == '-')) {
    // Written only when a sign is present, and digits are appended below, so the caller must pass
    // a freshly constructed ScannedNumber.
    number.negative = text[i] == '-';
    ++i;
  }
  bool any_digit = false;
  int64_t point_shift = 0;  // digits before the point that count
  bool after_point = false;
  for (; i < end; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      // Leading zeros are not stored, but after the point each one moves the first significant
      // digit a place down, so it lowers point_shift.
      if (number.digits.empty() && c == '0') {
        if (after_point) --point_shift;
        continue;
      }
      number.digits += c;
      if (!after_point) ++point_shift;
    } else if (c == decimal_separator && !after_point) {
      after_point = true;
    } else {
      break;
    }
  }
  // At least one digit is required, on either side of the separator: "5." and ".5" pass, "." and
  // "e5" do not.
  if (!any_digit) return false;
  int64_t exponent = 0;
  if (i < end && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i] == '-';
      ++i;
    }
    if (i >= end) return false;
    for (; i < end; ++i) {
      char c = text[i];
      if (c < '0' || c > '9') return false;
      // Stops accumulating once the exponent has nine digits, so a long one cannot overflow. The
      // loop still goes on to check that the rest are digits.
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (i != end) return false;
  while (!number.digits.empty() && number.digits.back() == '0') number.digits.pop_back();
  // point_shift places the decimal point for the mantissa alone and the written exponent moves it
  // further: "1.5e-3" gives 1 - 3 = -2, that is 0.15 x 10^-2. Zero gets exponent 0 whatever was
  // written.
  number.exponent = number.digits.empty() ? 0 : point_shift + exponent;
  return true;
}

std::string SpecialFloatText(double value) {
  // NaN must be tested first, because it compares false with 0 and would otherwise come out as
  // "INF".
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Lays out d, read as 0.digits x 10^exponent, in fixed or scientific notation. The first digit
// therefore has the decimal exponent d.exponent - 1.
std::string GeneralText(const DecimalDigits& d, int precision, char separator) {
  std::string out;
  if (d.digits.empty()) return "0";
  if (d.negative) out += '-';
  // At precision 15, 1e15 has exponent 16 and turns scientific, while 123456789012345 has 15 and
  // stays fixed. At the small end 0.00001 has exponent -4 and stays fixed; 0.000001 has -5 and
  // becomes "1E-6".
  if (d.exponent > precision || d.exponent < -4) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += separator;
      out.append(d.digits, 1);
    }
    out += 'E';
    int e = d.exponent - 1;
    if (e < 0) out += '-';
    out += std::to_string(e < 0 ? -e : e);
    return out;
  }
  if (d.exponent <= 0) {
    out += '0';
    out += separator;
    // A negative exponent counts the zeros between the point and the first digit: digits "1" with
    // exponent -4 give "0.00001".
    out.append(static_cast<size_t>(-d.exponent), '0');
    out += d.digits;
    return out;
  }
  size_t whole = static_cast<size_t>(d.exponent);
  // The digits end before the point, so zeros fill the remaining whole places and no separator is
  // written: "1" with exponent 3 gives "100".
  if (d.digits.size() <= whole) {
    out += d.digits;
    out.append(whole - d.digits.size(), '0');
  } else {
    out.append(d.digits, 0, whole);
    out += separator;
    out.append(d.digits, whole);
  }
  return out;
}

// The text of a rounded amount: "-whole.fraction", or in the currency format.
std::string SignedAmount(bool negative, const std::string& whole, const std::string& fraction, FloatFormat format,
                         const FormatSettings& settings) {
  std::string amount =
      format == FloatFormat::kCurrency ? decimal::GroupThousands(whole, settings.thousand_separator) : whole;
  if (!fraction.empty()) {
    amount += settings.decimal_separator;
    amount += fraction;
  }
  // PlaceCurrency gets the amount unsigned and the sign separately, since the settings may call
  // for parentheses. Callers clear negative beforehand when the rounded digits are all zeros.
  if (format == FloatFormat::kCurrency) return decimal::PlaceCurrency(amount, negative, settings);
  return negative ? "-" + amount : amount;
}

}  // namespace

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!ParseInteger(text, 32, v)) return false;
  // Loses nothing, because ParseInteger has already held the value to 32 bits. value stays
  // untouched when parsing fails.
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInteger(text, 64, value); }

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) InvalidInteger(text);
  return v;
}

int64_t StrToInt64(std::string_view text) {
  int64_t v = 0;
  if (!TryStrToInt64(text, v)) InvalidInteger(text);
  return v;
}

std::string FloatToStrF(double value, FloatFormat format, int precision, int digits, const FormatSettings& settings) {
  if (!std::isfinite(value)) return SpecialFloatText(value);
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  if (value == 0) value = 0;  // -0.0 writes as 0
  DecimalDigits d = value == 0 ? DecimalDigits{} : ToDecimalDigits(value, precision);
  // A value with more whole digits than precision falls back to the general format even for
  // kCurrency, so it then carries neither currency string nor thousand separators.
  if (format == FloatFormat::kGeneral || d.exponent > precision) {
    return GeneralText(d, precision, settings.decimal_separator);
  }
  std::string whole, fraction;
  // Second rounding, applied to the already shortened decimal digits rather than to the binary
  // value: 2.675 arrives as "2675" with exponent 1 and becomes 2.68 at two places.
  FixedDigits(d.digits, d.exponent, digits, whole, fraction);
  // The sign is decided after rounding, so -0.004 at two decimals gives "0.00".
  return SignedAmount(d.negative && !IsAllZero(whole, fraction), whole, fraction, format, settings);
}

std::string FloatToStr(double value, const FormatSettings& settings) {
  return FloatToStrF(value, FloatFormat::kGeneral, 15, 0, settings);
}

std::string FloatToStr(double value) { return FloatToStr(value, *CurrentFormatSettings()); }

bool TryStrToFloat(std::string_view text, double& value, const FormatSettings& settings) {
  ScannedNumber n;
  if (!ScanNumber(text, settings.decimal_separator, n)) return false;
  if (n.digits.empty()) {
    value = n.negative ? -0.0 : 0.0;
    return true;
  }
  // Early exits for exponents far beyond the double range on either side; those closer to its
  // limits are left to from_chars.
  if (n.exponent > 400) return false;
  if (n.exponent < -400) {
    value = n.negative ? -0.0 : 0.0;
    return true;
  }
  // Rebuilt with "." whatever the settings say, because from_chars ignores locales and accepts no
  // other decimal separator.
  std::string normal = "0." + n.digits + "e" + std::to_string(n.exponent);
  double v = 0;
  auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports overflow and underflow with the same code. With a positive exponent the
    // value is at least 0.1 x 10^1, so it can only be too large; otherwise it is below 1 and reads
    // as zero.
    if (n.exponent > 0) return false;
    v = 0;
  } else if (ec != std::errc() || ptr != normal.data() + normal.size() || !std::isfinite(v)) {
    return false;
  }
  value = n.negative ? -v : v;
  return true;
}

bool TryStrToFloat(std::string_view text, double& value) {
  return TryStrToFloat(text, value, *CurrentFormatSettings());
}

double StrToFloat(std::string_view text, const FormatSettings& settings) {
  double v = 0;
  if (!TryStrToFloat(text, v, settings)) InvalidFloat(text);
  return v;
}

double StrToFloat(std::string_view text) { return StrToFloat(text, *CurrentFormatSettings()); }

std::string CurrToStrF(Currency value, FloatFormat format, int digits, const FormatSettings& settings) {
  bool negative = false;
  std::string all = CurrencyDigits(value, negative);
  // Relies on CurrencyDigits returning at least four digits, the last four being the decimals:
  // 12345 splits into "1" and "2345".
  std::string whole = all.substr(0, all.size() - 4);
  std::string fraction = all.substr(all.size() - 4);
  if (format == FloatFormat::kGeneral) {
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  } else {
    if (digits < 0) digits = 0;
    if (digits >= 4) {
      fraction.append(static_cast<size_t>(digits - 4), '0');
    } else {
      // Both parts are joined into a separate string first, because FixedDigits writes its results
      // back into whole and fraction.
      std::string significant = whole + fraction;
      FixedDigits(significant, static_cast<int>(whole.size()), digits, whole, fraction);
      // For amounts below 1 the joined digits start with a zero, as in "05000" for 0.5. Stripping
      // here leaves no leading zeros in whole, with a single "0" if nothing else remains.
      size_t first = whole.find_first_not_of('0');
      whole = first == std::string::npos ? "0" : whole.substr(first);
    }
  }
  return SignedAmount(negative && !IsAllZero(whole, fraction), whole, fraction, format, settings);
}

std::string CurrToStrF(Currency value, FloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, *CurrentFormatSettings());
}

std::string CurrToStr(Currency value, const FormatSettings& settings) {
  return CurrToStrF(value, FloatFormat::kGeneral, 0, settings);
}

std::string CurrToStr(Currency value) { return CurrToStr(value, *CurrentFormatSettings()); }

bool TryStrToCurr(std::string_view text, Currency& value, const FormatSettings& settings) {
  ScannedNumber n;
  if (!ScanNumber(text, settings.decimal_separator, n)) return false;
  if (n.digits.empty()) {
    value = 0;
    return true;
  }
  // Units of 1/10,000: the digits up to position exponent + 4 form the whole count.
  int64_t whole_count = n.exponent + 4;
  // The first digit is never zero, so 20 or more whole digits mean at least 10^19, above the
  // 64-bit limit of about 9.22 x 10^18. The bound also keeps the loop short and units well within
  // 128 bits.
  if (whole_count > 19) return false;
  unsigned __int128 units = 0;
  for (int64_t k = 0; k < whole_count; ++k) {
    char c = k < static_cast<int64_t>(n.digits.size()) ? n.digits[static_cast<size_t>(k)] : '0';
    units = units * 10 + static_cast<unsigned>(c - '0');
  }
  // Ties to even on the rest.
  if (whole_count >= -1 && whole_count < static_cast<int64_t>(n.digits.size())) {
    char next = whole_count >= 0 ? n.digits[static_cast<size_t>(whole_count)] : '0';
    bool sticky = whole_count + 1 < static_cast<int64_t>(n.digits.size());
    if (whole_count < 0) sticky = true;  // digits exist below the next position
    // "1.23455" gives units 12345 with next '5' and nothing after it; 12345 is odd, so it goes up
    // to 12346. "1.23445" stays at the even 12344, while "1.234450001" is above the tie and rounds
    // to 12345.
    if (next > '5' || (next == '5' && (sticky || (units & 1) != 0))) ++units;
  }
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (n.negative ? 1 : 0);
  // Checked after rounding, since the increment itself can push the count past the limit.
  if (units > limit) return false;
  // Unsigned negation lets a magnitude of 2^63 become INT64_MIN without signed overflow.
  value = n.negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(units)) : static_cast<int64_t>(units);
  return true;
}

bool TryStrToCurr(std::string_view text, Currency& value) {
  return TryStrToCurr(text, value, *CurrentFormatSettings());
}

Currency StrToCurr(std::string_view text, const FormatSettings& settings) {
  Currency v = 0;
  if (!TryStrToCurr(text, v, settings)) InvalidFloat(text);
  return v;
}

Currency StrToCurr(std::string_view text) { return StrToCurr(text, *CurrentFormatSettings()); }

bool FloatToCurrency(long double value, Currency& result) {
  // NaN would pass the range test below, as both of its comparisons are false, so it is refused
  // here.
  if (!std::isfinite(value)) return false;
  // rint rounds as nearbyint does (to nearest, ties to even, in the default mode) and differs only
  // in raising the inexact flag, which nothing reads; it is one instruction where nearbyint saves
  // and restores the floating-point state, a cost paid for every amount a list or report reads.
  long double scaled = std::rint(value * 10000.0L);
  // 2^63 is exact in long double; the range is [-2^63, 2^63).
  if (scaled >= 9223372036854775808.0L || scaled < -9223372036854775808.0L) return false;
  // Converting an out-of-range floating-point value to an integer is undefined, so this must
  // follow the range test. On failure result keeps its old value.
  result = static_cast<int64_t>(scaled);
  return true;
}

Currency FloatToCurrency(long double value) {
  Currency c = 0;
  if (!FloatToCurrency(value, c)) throw ConvertError("Floating point overflow");
  return c;
}

}  // namespace platform
