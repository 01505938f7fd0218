// Decimal digit strings of doubles and currency values.
#include "platform/locale/decimal_digits.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace platform::decimal {

// Only the first dropped digit decides. "9996" with keep 3 and exponent 1 (9.996) is cut to "999",
// the carry turns that into "000", and the result is "1000" with exponent 2 (10.00), one digit
// longer than keep.
void RoundDigits(std::string& digits, size_t keep, int& exponent) {
  if (keep >= digits.size()) return;
  bool round_up = digits[keep] >= '5';
  digits.resize(keep);
  if (!round_up) return;
  size_t k = keep;
  while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
  // Either all kept digits were 9 or keep was 0; "7" with keep 0 becomes "1".
  if (k == 0) {
    digits.insert(digits.begin(), '1');
    ++exponent;
  } else {
    ++digits[k - 1];
  }
}

// The value must be finite, since the parsing below expects digits. Zero comes back with an empty
// digit string, as the trimming removes every digit.
DecimalDigits ToDecimalDigits(double value, int precision) {
  DecimalDigits result;
  result.negative = std::signbit(value);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(value));
  // "d.ddddddddddddddddde[+-]xx"
  std::string digits;
  digits += buffer[0];
  const char* p = buffer + 2;
  while (*p >= '0' && *p <= '9') digits += *p++;
  // p stands on the 'e'. The added 1 moves the point before the first digit: 1234.5 prints as
  // 1.2345e+03 and becomes 0.12345 with exponent 4.
  int exponent = std::atoi(p + 1) + 1;
  // Rounding comes before the zeros are trimmed because a carry can leave new zeros at the end.
  if (precision < static_cast<int>(digits.size())) RoundDigits(digits, static_cast<size_t>(precision), exponent);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  result.digits = digits;
  result.exponent = exponent;
  return result;
}

// For 12.345, "12345" with exponent 2 and two decimals keeps 4 digits, rounds to "1235" and yields
// "12" and "35".
void FixedDigits(std::string digits, int exponent, int decimals, std::string& whole, std::string& fraction) {
  // Place the digits on a grid with exponent leading positions.
  int keep = exponent + decimals;  // digits kept from the start of `digits`
  // The first digit lies beyond the rounding position, so even 0.0009 at two decimals becomes 0.
  // With keep exactly 0 it can still round up: 0.007 gives 0.01.
  if (keep < 0) {
    digits.clear();
    exponent = 0;
  } else {
    RoundDigits(digits, static_cast<size_t>(keep), exponent);
  }
  whole.clear();
  fraction.clear();
  for (int pos = 0; pos < exponent; ++pos) {
    whole += pos < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(pos)] : '0';
  }
  if (whole.empty()) whole = "0";
  for (int k = 0; k < decimals; ++k) {
    // A negative position is a zero between the point and the first digit.
    int pos = exponent + k;
    fraction += pos >= 0 && pos < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(pos)] : '0';
  }
}

bool IsAllZero(const std::string& a, const std::string& b) {
  for (char c : a)
    if (c != '0') return false;
  for (char c : b)
    if (c != '0') return false;
  return true;
}

std::string CurrencyDigits(Currency value, bool& negative) {
  negative = value < 0;
  // Negating as unsigned also gives the magnitude of the most negative 64-bit value, where a
  // signed negation would overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  // 25 becomes "00025", which reads as 0.0025.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return digits;  // at least one whole digit and exactly four decimals at the end
}

// Expects digits without a sign: "1234567" gives "1,234,567", but "-123" would become "-,123".
std::string GroupThousands(const std::string& whole, char separator) {
  std::string out;
  const size_t n = whole.size();
  for (size_t k = 0; k < n; ++k) {
    out += whole[k];
    size_t rest = n - k - 1;
    if (rest > 0 && rest % 3 == 0) out += separator;
  }
  return out;
}

// The sign comes from `negative` alone, so an amount of zeros still gets its minus or parentheses.
// Format numbers without a case use the default layout, the same as 0.
std::string PlaceCurrency(const std::string& amount, bool negative, const FormatSettings& settings) {
  const std::string& c = settings.currency_string;
  if (!negative) {
    switch (settings.currency_format) {
      case 1:
        return amount + c;
      case 2:
        return c + " " + amount;
      case 3:
        return amount + " " + c;
      default:
        return c + amount;
    }
  }
  switch (settings.negative_currency_format) {
    case 1:
      return "-" + c + amount;
    case 2:
      return c + "-" + amount;
    case 3:
      return c + amount + "-";
    case 4:
      return "(" + amount + c + ")";
    case 5:
      return "-" + amount + c;
    case 6:
      return amount + "-" + c;
    case 7:
      return amount + c + "-";
    case 8:
      return "-" + amount + " " + c;
    case 9:
      return "-" + c + " " + amount;
    case 10:
      return amount + " " + c + "-";
    case 11:
      return c + " " + amount + "-";
    case 12:
      return c + " -" + amount;
    case 13:
      return amount + "- " + c;
    case 14:
      return "(" + c + " " + amount + ")";
    case 15:
      return "(" + amount + " " + c + ")";
    default:
      return "(" + c + amount + ")";
  }
}

}  // namespace platform::decimal
