// Locale information of a Windows locale id, read from ICU's CLDR data and written the way the
// system's locale information reads: Windows picture strings ("M/d/yyyy", "dddd, MMMM d, yyyy",
// "h:mm:ss tt"), the Windows numbering of currency formats, Windows-1252 texts.
//
// Characters that Windows-1252 lacks become "?", except the narrow and thin spaces that CLDR
// uses in number and time formats, which become the no-break space (0xA0) in separators and an
// ordinary space in picture strings, and full-width symbols (the yen sign), which become their
// ordinary forms. A date or time separator without a byte falls back to "/" or ":".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct LocaleInfo {
  std::string language_name;    // Windows-style name of the locale table
  std::string abbreviation;     // three-letter abbreviated language name
  std::string currency_string;  // "$", "\x80" (euro) ...
  // Position of the currency string for positive amounts: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int currency_format = 0;
  // Negative amounts, Windows numbering 0..15: 0 "($1.1)", 1 "-$1.1", 2 "$-1.1", 3 "$1.1-",
  // 4 "(1.1$)", 5 "-1.1$", 6 "1.1-$", 7 "1.1$-", 8 "-1.1 $", 9 "-$ 1.1", 10 "1.1 $-",
  // 11 "$ 1.1-", 12 "$ -1.1", 13 "1.1- $", 14 "($ 1.1)", 15 "(1.1 $)".
  int negative_currency_format = 0;
  std::string thousand_separator;
  std::string decimal_separator;
  int currency_digits = 2;  // decimals of the locale's currency
  std::string date_separator;
  std::string short_date_format;  // years always written with four digits: "M/d/yyyy", "dd.MM.yyyy"
  std::string long_date_format;   // "dddd, MMMM d, yyyy"
  std::string time_separator;
  std::string am_string;
  std::string pm_string;
  bool leading_zero_hour = false;  // hours written with two digits
  bool twenty_four_hour = false;   // 24-hour clock
  std::string time_format;         // "h:mm:ss tt", "HH:mm:ss"
  std::array<std::string, 12> short_month_names;
  std::array<std::string, 12> long_month_names;
  // Index 0 is Sunday.
  std::array<std::string, 7> short_day_names;
  std::array<std::string, 7> long_day_names;
};

// The information of a supported locale id (not 0); nullopt for an unsupported id.
std::optional<LocaleInfo> ReadLocaleInfo(uint32_t lcid);

// Converts an ICU date or time pattern (UTF-8) into a Windows picture string (Windows-1252).
// Years become "yyyy" (two-letter years stay "yy" when `keep_two_digit_years`), weekdays
// "ddd"/"dddd", day periods "tt", eras "gg"; time-zone and fraction fields are dropped.
std::string IcuPatternToWindowsPicture(const std::string& icu_pattern_utf8, bool keep_two_digit_years = false);

}  // namespace platform
