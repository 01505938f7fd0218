// Numbers of tables older than format 4.00.
#include "engine/core/values/bcd.h"

#include <string>

#include "platform/locale/format_settings.h"
#include "platform/locale/number_text.h"

namespace cairn {

// Edits the decimal text of n and parses it back. For -452 the sign is set aside, the final 2
// gives the places, and "45" becomes ".45", then "0.45", then "-0.45".
bool OldBCDToCurrency(int64_t n, Currency& value) {
  auto settings = platform::CurrentFormatSettings();
  std::string digits = platform::FloatToStr(static_cast<double>(n), *settings);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (digits.empty()) digits = "04";
  int places = digits.back() - '0';
  if (places < 0 || places > 9) return false;  // a floating-point text that is not all digits
  digits.pop_back();
  // Pads when places outnumber digits: 13 leaves "1" with 3 places, so "001" and then 0.001.
  if (static_cast<int>(digits.size()) < places) digits.insert(0, static_cast<size_t>(places) - digits.size(), '0');
  digits.insert(digits.size() - static_cast<size_t>(places), 1, settings->decimal_separator);
  if (digits[0] == settings->decimal_separator) digits.insert(0, 1, '0');
  if (negative) digits.insert(0, 1, '-');
  return platform::TryStrToCurr(digits, value, *settings);
}

}  // namespace cairn
