// Exact sums of money.
#include "app/kit/core/money.h"

#include <limits>

#include "app/kit/core/rounding.h"
#include "platform/dataset/field_classes.h"
#include "platform/locale/format_settings.h"
#include "platform/locale/number_format.h"

namespace kestal {

MoneyOverflow::MoneyOverflow()
    : std::runtime_error("Amounts too large: their total would exceed " +
                         platform::FormatCurr("#,###,##0.00##", std::numeric_limits<platform::Currency>::max())) {}

platform::Currency ToMoney(long double value) {
  platform::Currency amount = 0;
  if (!platform::FloatToCurrency(value, amount)) throw MoneyOverflow();
  return amount;
}

platform::Currency MoneyOf(const platform::TField& field) {
  if (field.IsNull()) return 0;
  // A decimal field holds its value in the currency type already; the others as a double.
  if (dynamic_cast<const platform::TBCDField*>(&field) != nullptr) return field.AsCurrency();
  return ToMoney(field.AsFloat());
}

std::string MoneyText(platform::Currency amount) { return platform::FormatCurr("#,###,##0.00#", amount); }

std::string WithoutThousandsSeparators(std::string_view typed) {
  const auto settings = platform::CurrentFormatSettings();
  const char separator = settings->thousand_separator;
  const char decimal = settings->decimal_separator;
  const std::string text(typed);
  if (separator == '\0' || separator == decimal || text.find(separator) == std::string::npos) return text;
  // The whole digits run from after the blanks and the sign to the decimal separator, the
  // exponent or the end; a separator stands before every third digit from the right there, and
  // nowhere else.
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return text;
  if (text[start] == '-' || text[start] == '+') ++start;
  size_t end = start;
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == separator)) ++end;
  if (end < text.size() && text[end] != decimal && text[end] != 'e' && text[end] != 'E' && text[end] != ' ') {
    return text;
  }
  if (text.find(separator, end) != std::string::npos) return text;
  const std::string whole = text.substr(start, end - start);
  const size_t first = whole.find(separator);
  if (first == 0 || first > 3 || (whole.size() - first) % 4 != 0) return text;
  std::string plain = text.substr(0, start);
  for (size_t at = 0; at < whole.size(); ++at) {
    const bool grouping = at >= first && (at - first) % 4 == 0;
    if ((whole[at] == separator) != grouping) return text;
    if (!grouping) plain += whole[at];
  }
  return plain + text.substr(end);
}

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

platform::Currency ConvertedAtRate(platform::Currency amount, double rate) {
  if (rate == 0 || rate == 1) return amount;
  // amount × rate in cents is units × rate / 100; a whole cent is 100 units.
  const long double cents = RoundToInteger(static_cast<long double>(amount) * rate / 100);
  constexpr long double kLargest = static_cast<long double>(std::numeric_limits<platform::Currency>::max() / 100);
  if (!(cents <= kLargest && cents >= -kLargest)) throw MoneyOverflow();
  return static_cast<platform::Currency>(cents) * 100;
}

}  // namespace kestal
