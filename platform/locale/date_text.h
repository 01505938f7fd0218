// Date and time texts as the class library writes and reads them under the format settings.
//
// FormatDateTime reads the class library's format letters, without regard to case:
//   c        short date format, then a blank and the long time format when the time is not 0
//   d dd     day; ddd dddd short and long day name; ddddd short, dddddd long date format
//   m mm     month (minutes right after an h or hh); mmm mmmm short and long month name
//   yy yyyy  two- and four-digit year (a run of at most two letters writes two digits)
//   h hh     hour (12-hour when an am/pm letter group follows anywhere later)
//   n nn  s ss   minute and second;  z zzz  milliseconds
//   t tt     short and long time format
//   am/pm a/p    "am"/"pm" ("AM"/"PM" when written so), "a"/"p"; ampm: the settings' AM/PM texts
//   / :      the date and time separators of the settings
//   '...' "..."  literal text; any other character is copied
// StrToDate reads one, two or three numbers separated by the date separator in the order of
// the short date format (month-day-year, day-month-year or year-month-day); two numbers are
// in the current year; a year of at most two digits goes through the two-digit-year window.
// StrToTime reads hour[:minute[:second[.millisecond]]] with an optional AM or PM before or
// after; without AM or PM a minute is required. Blanks around the parts are allowed.
#pragma once

#include <string>
#include <string_view>

#include "platform/locale/date_calendar.h"
#include "platform/locale/format_settings.h"

namespace platform {

std::string FormatDateTime(std::string_view format, DateTime value);
std::string FormatDateTime(std::string_view format, DateTime value, const FormatSettings& settings);
// FormatDateTime("c").
std::string DateTimeToStr(DateTime value);

// "'%s' is not a valid date", "'%s' is not a valid time", "'%s' is not a valid date and time".
DateTime StrToDate(std::string_view text);
DateTime StrToTime(std::string_view text);
DateTime StrToDateTime(std::string_view text);
bool TryStrToDate(std::string_view text, DateTime& value, const FormatSettings& settings);
bool TryStrToTime(std::string_view text, DateTime& value, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, DateTime& value, const FormatSettings& settings);

// The year for a two-digit year under a century window, as of `current_year`: the year plus
// the century of (current_year - window), plus 100 more when the window is not 0 and the
// result is still before current_year - window.
int ApplyTwoDigitYearWindow(int year, int window, int current_year);

}  // namespace platform
