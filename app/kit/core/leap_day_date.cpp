/*
 * Runs the given date rule first and looks at the text itself only after that rule has thrown.
 * DateParts then cuts the text into numbers, and both day-month and month-day order count. When
 * they do not spell the leap day, the rule's own exception goes on to the caller unchanged.
 */
#include "app/kit/core/leap_day_date.h"

#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/locale/date_calendar.h"

namespace kestal {
namespace {

std::optional<int32_t> WholeNumber(std::string_view text) {
  int32_t value = 0;
  // The number has to fill the whole text: "29a" stops early and a value too big for 32 bits
  // reports an error, and both give nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The whole numbers of `text` between the separators; nothing when a part is no whole number.
std::optional<std::vector<int32_t>> DateParts(std::string_view text) {
  std::vector<int32_t> parts;
  std::string part;
  // The added slash closes the last part, which would otherwise be lost.
  for (char c : std::string(text) + "/") {
    if (c != '/' && c != '-' && c != '.' && c != ' ') {
      part += c;
      continue;
    }
    // Empty parts are skipped, so blanks in front or doubled separators do no harm: " 2/29/00"
    // yields 2, 29 and 0.
    if (!part.empty()) {
      const std::optional<int32_t> number = WholeNumber(part);
      if (!number) return std::nullopt;
      parts.push_back(*number);
    }
    part.clear();
  }
  return parts;
}

}  // namespace

platform::DateTime ParseDateOrLeapDay(std::string_view text,
                                      const std::function<platform::DateTime(std::string_view)>& parse) {
  try {
    return parse(text);
  } catch (const std::exception&) {
    const std::optional<std::vector<int32_t>> parts = DateParts(text);
    const bool leap_day = parts && parts->size() == 3 && (*parts)[2] == 0 &&
                          (((*parts)[0] == 29 && (*parts)[1] == 2) || ((*parts)[0] == 2 && (*parts)[1] == 29));
    if (!leap_day) throw;
    return platform::EncodeDate(2000, 2, 29);
  }
}

}  // namespace kestal
