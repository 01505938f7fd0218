// 29 February 2000 typed with a two-digit year. The typed-date rule reads the year 00 as 1900,
// which has no 29 February, and refuses the date; a window that takes a date typed as text
// (a report's as-of date, a count's date) reads it as the year 2000's.
#pragma once

#include <functional>
#include <string_view>

#include "platform/dataset/variant.h"

namespace kestal {

// What `parse` (the typed-date rule) answers; where it refuses, a text of the three whole numbers
// 29, 2 and 0, or 2, 29 and 0, joined by any of "/-. " (leading blanks allowed: " 2/29/00") is
// 29 February 2000, and anything else the refusal of `parse`.
platform::DateTime ParseDateOrLeapDay(std::string_view text,
                                      const std::function<platform::DateTime(std::string_view)>& parse);

}  // namespace kestal
