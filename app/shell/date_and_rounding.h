// The amount rounding (the kit's RoundToInteger, app/kit/core/rounding.h) and the typed-date
// conversion every module window uses, and the date formats of the user's locale that dates are
// typed and shown in.
#pragma once

#include <QLocale>
#include <string>
#include <string_view>

#include "app/kit/core/rounding.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/format_settings.h"

namespace kestal {

// A date typed into a date field, in the short date format and separator in force. Two-digit
// years always land in 1950..2049 whatever the platform's century window; a four-digit year in
// 1900..1949 or after 2050 moves by a century too ("1/5/2051" is 5 January 1951); years before
// 1900 stay. "02/29/00" (and "29/02/00") is 29 February 2000. Text that is no date raises the
// platform's conversion error.
platform::DateTime ParseDateText(std::string_view text);

// The date formats of a locale: date order and separator of its short format, day and month
// names. The "C" locale (no locale set) gives US English. Numbers keep the program's formats.
platform::FormatSettings LocaleFormatSettings(const QLocale& locale);

// Installs the date formats of the user's locale (QLocale::system()) for the whole program.
void InstallUserFormatSettings();

// The full name of a date's weekday in the formats in force ("Monday").
std::string WeekdayName(platform::DateTime date);

}  // namespace kestal
