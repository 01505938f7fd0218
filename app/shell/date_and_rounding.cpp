/*
 * Turns typed text into dates and fills the class library's format settings from a Qt locale.
 * InstallUserFormatSettings builds the settings from the system locale and installs them;
 * ParseDateText and WeekdayName then read whichever settings are current. ParseDateText also moves
 * years into 1950 to 2050, so its result can differ from a plain StrToDate.
 */
#include "app/shell/date_and_rounding.h"

#include <cctype>

#include "platform/locale/date_text.h"
#include "platform/ui/qt_text.h"

namespace kestal {
namespace {

// A Qt date pattern as the class library's format letters: both use d, M and y, and the
// class library reads its letters without regard to case; quoted text stays quoted.
std::string ClassLibraryDateFormat(const QString& qt_format) {
  std::string format = platform::FromQt(qt_format);
  return format.empty() ? std::string("M/d/yyyy") : format;
}

// Returns the first character outside quotes that is not d, m, y or a space: "dd.MM.yyyy" gives
// '.', while "d MMM yyyy" has none and gives '/'.
char DateSeparatorOf(const std::string& format) {
  bool quoted = false;
  for (char c : format) {
    if (c == '\'') quoted = !quoted;
    if (quoted || c == '\'') continue;
    // Setting this bit turns an ASCII capital into its small letter, so 'M' and 'm' both match.
    const char lower = static_cast<char>(c | 0x20);
    if (lower != 'd' && lower != 'm' && lower != 'y' && c != ' ') return c;
  }
  return '/';
}

}  // namespace

platform::DateTime ParseDateText(std::string_view text) {
  const auto settings = platform::CurrentFormatSettings();
  const std::string s(1, settings->date_separator);
  // Year 00 is replaced by 2000 before parsing: 1900 was not a leap year, so 29 February would not
  // exist if 00 were read as 1900. Only these exact two-digit spellings match.
  if (text == "02" + s + "29" + s + "00") return platform::StrToDate("02" + s + "29" + s + "2000");
  if (text == "29" + s + "02" + s + "00") return platform::StrToDate("29" + s + "02" + s + "2000");
  const platform::DateTime date = platform::StrToDate(text);
  int year = 0;
  int month = 0;
  int day = 0;
  platform::DecodeDate(date, year, month, day);
  // The test sees only the parsed year, so a year typed in full moves too: 1925 becomes 2025, 2060
  // becomes 1960, and 1950 to 2050 stay.
  if (year >= 1900 && year <= 1949) {
    year += 100;
  } else if (year > 2050) {
    year -= 100;
  } else {
    return date;
  }
  // The new text must list its parts in the order StrToDate expects, judged by the first letter of
  // the short format. With "d/M/yyyy", 5 March 1925 is rebuilt as "5/3/2025".
  const char order = settings->short_date_format.empty()
                         ? 'M'
                         : static_cast<char>(std::toupper(static_cast<unsigned char>(settings->short_date_format[0])));
  const std::string d = std::to_string(day);
  const std::string m = std::to_string(month);
  const std::string y = std::to_string(year);
  if (order == 'D') return platform::StrToDate(d + s + m + s + y);
  if (order == 'Y') return platform::StrToDate(y + s + m + s + d);
  return platform::StrToDate(m + s + d + s + y);
}

platform::FormatSettings LocaleFormatSettings(const QLocale& locale) {
  platform::FormatSettings settings;
  // The C locale keeps the defaults of FormatSettings.
  if (locale.language() == QLocale::C) return settings;
  settings.short_date_format = ClassLibraryDateFormat(locale.dateFormat(QLocale::ShortFormat));
  settings.long_date_format = ClassLibraryDateFormat(locale.dateFormat(QLocale::LongFormat));
  // Derived from the short format, so it must come after that is set.
  settings.date_separator = DateSeparatorOf(settings.short_date_format);
  for (int month = 1; month <= 12; ++month) {
    settings.long_month_names[month - 1] = platform::FromQt(locale.monthName(month, QLocale::LongFormat));
    settings.short_month_names[month - 1] = platform::FromQt(locale.monthName(month, QLocale::ShortFormat));
  }
  for (int day = 1; day <= 7; ++day) {
    // Qt counts Monday as 1; the class library's lists start on Sunday.
    const size_t index = static_cast<size_t>(day % 7);
    // Sunday is Qt's day 7, and 7 % 7 puts it at index 0; Monday to Saturday keep 1 to 6.
    settings.long_day_names[index] = platform::FromQt(locale.dayName(day, QLocale::LongFormat));
    settings.short_day_names[index] = platform::FromQt(locale.dayName(day, QLocale::ShortFormat));
  }
  return settings;
}

void InstallUserFormatSettings() {
  // Held while the settings are built and installed.
  std::lock_guard<std::mutex> guard(platform::FormatSettingsLock());
  platform::InstallFormatSettings(
      std::make_shared<const platform::FormatSettings>(LocaleFormatSettings(QLocale::system())));
}

std::string WeekdayName(platform::DateTime date) {
  // DayOfWeek counts from 1 for Sunday, so subtracting 1 gives the index into the list that starts
  // on Sunday.
  return platform::CurrentFormatSettings()->long_day_names[static_cast<size_t>(platform::DayOfWeek(date) - 1)];
}

}  // namespace kestal
