/*
 * Builds the Windows-style description of a locale from ICU data. ReadLocaleInfo looks the id up
 * in the locale table, opens ICU symbols and formats for the matching ICU locale and fills one
 * LocaleInfo field by field. Date and time patterns become picture strings and also yield the
 * separators, while currency patterns are reduced to a short shape that is matched against the
 * Windows numbering. Text taken from ICU goes through one Windows-1252 conversion. Symbols that
 * fail to load give nullopt, whereas missing formats fall back to fixed defaults.
 */
#include "platform/locale/locale_info.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <memory>

#include "platform/locale/cp1252.h"
#include "platform/locale/locale_ids.h"

namespace platform {
namespace {

// Ordinary, no-break, narrow no-break, thin and figure space. The separator search skips them, and
// currency shapes write them as one blank.
bool IsSpaceLike(char16_t c) { return c == 0x0020 || c == 0x00A0 || c == 0x202F || c == 0x2009 || c == 0x2007; }

// The nearest Windows-1252 character of a few that CLDR uses in symbols: full-width forms
// (the Japanese yen sign) and the minus sign; 0 when there is none.
char16_t BestFit(char16_t c) {
  // The full-width forms repeat printable ASCII at a fixed distance: 0xFF04 - 0xFEE0 = 0x0024, the
  // dollar sign. The full-width cent, pound and yen signs lie outside this range and need their
  // own cases.
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char16_t>(c - 0xFEE0);
  switch (c) {
    case 0xFFE0:
      return 0x00A2;
    case 0xFFE1:
      return 0x00A3;
    case 0xFFE5:
      return 0x00A5;
    case 0x2212:
      return u'-';
    default:
      return 0;
  }
}

// `space` replaces the space characters that Windows-1252 lacks.
std::string ToCp1252(const icu::UnicodeString& text, char space) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) {
    char16_t c = text.charAt(i);
    if (const char16_t fit = BestFit(c); fit != 0) c = fit;
    uint8_t byte;
    // Just the spaces without a Windows-1252 byte are replaced; 0x00A0 has one and is left to
    // UnicodeToCp1252.
    if (c == 0x202F || c == 0x2009 || c == 0x2007) {
      out.push_back(space);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A high surrogate takes the unit after it along, so a surrogate pair gives one replacement
      // character, not two.
      if (c <= 0xDBFF && i + 1 < text.length()) ++i;
      out.push_back(kCp1252Replacement);
    } else {
      out.push_back(UnicodeToCp1252(c, byte) ? static_cast<char>(byte) : kCp1252Replacement);
    }
  }
  return out;
}

bool IsPatternLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Walks the pattern once: a run of one repeated letter is a field, quoted text is copied with its
// quotes, other characters are converted singly. "EEE, MMM d" becomes "ddd, MMM d".
std::string PictureOf(const icu::UnicodeString& pattern, bool keep_two_digit_years) {
  std::string out;
  int32_t i = 0;
  const int32_t n = pattern.length();
  while (i < n) {
    const char16_t c = pattern.charAt(i);
    if (c == '\'') {
      // Quoted literal, copied with its quotes; '' is an apostrophe.
      int32_t j = i + 1;
      while (j < n && pattern.charAt(j) != '\'') ++j;
      icu::UnicodeString literal;
      // An unclosed quote leaves j at n, so the requested length runs one past the end; ICU clips
      // it to the text.
      pattern.extract(i, j + 1 - i, literal);
      out += ToCp1252(literal, ' ');
      i = j < n ? j + 1 : n;
      continue;
    }
    if (!IsPatternLetter(c)) {
      out += ToCp1252(icu::UnicodeString(c), ' ');
      ++i;
      continue;
    }
    int32_t count = 1;
    while (i + count < n && pattern.charAt(i + count) == c) ++count;
    i += count;
    switch (c) {
      case 'y':
      case 'u':
      case 'Y':
        // A single "y" is ICU's full year, so it gives "yyyy" whatever the flag says; the flag
        // matters for "yy" alone.
        out += count == 2 && keep_two_digit_years ? "yy" : "yyyy";
        break;
      case 'M':
      case 'L':
        // Runs of one to three keep their length; the cap turns the five-letter narrow form into
        // "MMMM".
        out += count >= 4 ? "MMMM" : std::string(static_cast<size_t>(count), 'M');
        break;
      case 'd':
        out += count >= 2 ? "dd" : "d";
        break;
      case 'E':
      case 'c':
      case 'e':
        out += count >= 4 ? "dddd" : "ddd";
        break;
      case 'G':
        out += "gg";
        break;
      case 'h':
      case 'K':
        out += count >= 2 ? "hh" : "h";
        break;
      case 'H':
      case 'k':
        out += count >= 2 ? "HH" : "H";
        break;
      case 'm':
        out += count >= 2 ? "mm" : "m";
        break;
      case 's':
        out += count >= 2 ? "ss" : "s";
        break;
      case 'a':
      case 'b':
      case 'B':
        out += "tt";
        break;
      default:
        break;  // time zones, fractions, weeks: no Windows picture letter
    }
  }
  // Dropped fields can leave blanks at the ends.
  const auto first = out.find_first_not_of(' ');
  // A pattern made up of dropped fields, such as "zzzz", ends here as an empty picture.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

// dynamic_cast of a null pointer is null, so a missing format and one that is not a
// SimpleDateFormat both give an empty pattern. ReadLocaleInfo tests for that to choose its short
// date and time defaults.
icu::UnicodeString PatternOf(const icu::DateFormat* format) {
  icu::UnicodeString pattern;
  if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format)) simple->toPattern(pattern);
  return pattern;
}

// The first literal between two fields of a date or time pattern.
std::string SeparatorOf(const icu::UnicodeString& pattern, char16_t after_letters, const char* fallback) {
  bool after_field = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const char16_t c = pattern.charAt(i);
    if (IsPatternLetter(c)) {
      // 0 accepts any letter; 'h' stands for all four hour letters, so punctuation before the hour
      // is not taken as the time separator.
      if (after_letters == 0 || c == after_letters || (after_letters == 'h' && (c == 'H' || c == 'k' || c == 'K'))) {
        after_field = true;
      }
      continue;
    }
    // Quotes, blanks and commas are passed over: "h:mm:ss a" gives ":" and "d. M. y" gives ".".
    if (after_field && c != '\'' && !IsSpaceLike(c) && c != ',') {
      const std::string separator = ToCp1252(icu::UnicodeString(c), '\xA0');
      return separator[0] == kCp1252Replacement ? fallback : separator;
    }
  }
  return fallback;
}

// Windows numbering of negative currency formats, as sequences of "(", "-", "$", " ", "N", ")".
constexpr const char* kNegativeCurrencyForms[16] = {"($N)", "-$N",  "$-N",  "$N-",  "(N$)", "-N$",  "N-$",   "N$-",
                                                    "-N $", "-$ N", "N $-", "$ N-", "$ -N", "N- $", "($ N)", "(N $)"};

// Reduces a currency pattern to the alphabet of the table above. In "#,##0.00 ¤" the digit part
// merges into one N, the space and the sign follow, and the result is "N $".
std::string CurrencyShape(const icu::UnicodeString& pattern) {
  std::string shape;
  bool in_quote = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const char16_t c = pattern.charAt(i);
    if (c == '\'') {
      in_quote = !in_quote;
      continue;
    }
    if (in_quote) continue;
    char token = 0;
    if (c == 0x00A4) {
      token = '$';
    } else if (c == '-' || c == 0x2212) {
      token = '-';
    } else if (c == '(' || c == ')') {
      token = static_cast<char>(c);
    } else if (IsSpaceLike(c)) {
      token = ' ';
    } else if (c == '#' || c == '0' || c == ',' || c == '.' || (c >= '1' && c <= '9')) {
      token = 'N';
    }
    // Token 0 marks a character that has no part in the shape. Repeats collapse, so a doubled
    // currency sign still counts as one "$"; parentheses are exempt.
    if (token != 0 && (shape.empty() || shape.back() != token || token == '(' || token == ')')) shape.push_back(token);
  }
  return shape;
}

void ReadCurrencyFormats(const icu::Locale& locale, LocaleInfo& info) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createCurrencyInstance(locale, status));
  const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format.get());
  // Leaves the defaults of LocaleInfo in place: two decimals and 0 for both format numbers.
  if (U_FAILURE(status) || decimal == nullptr) return;
  info.currency_digits = decimal->getMinimumFractionDigits();
  icu::UnicodeString pattern;
  decimal->toPattern(pattern);
  const int32_t semicolon = pattern.indexOf(u';');
  icu::UnicodeString positive = semicolon >= 0 ? pattern.tempSubString(0, semicolon) : pattern;
  // A pattern without a negative half means a minus before the positive one. The substrings can
  // alias the buffer of pattern, so pattern must stay alive and unchanged while they are read.
  icu::UnicodeString negative = semicolon >= 0 ? pattern.tempSubString(semicolon + 1) : u"-" + positive;

  // A shape other than these four leaves currency_format at 0.
  const std::string pos = CurrencyShape(positive);
  if (pos == "$N")
    info.currency_format = 0;
  else if (pos == "N$")
    info.currency_format = 1;
  else if (pos == "$ N")
    info.currency_format = 2;
  else if (pos == "N $")
    info.currency_format = 3;

  const std::string neg = CurrencyShape(negative);
  // 1 stands when no form matches. The sixteen forms are all different, so at most one k is
  // stored: "-N $" gives 8.
  info.negative_currency_format = 1;
  for (int k = 0; k < 16; ++k) {
    if (neg == kNegativeCurrencyForms[k]) info.negative_currency_format = k;
  }
}

}  // namespace

std::string IcuPatternToWindowsPicture(const std::string& icu_pattern_utf8, bool keep_two_digit_years) {
  return PictureOf(icu::UnicodeString::fromUTF8(icu_pattern_utf8), keep_two_digit_years);
}

std::optional<LocaleInfo> ReadLocaleInfo(uint32_t lcid) {
  const LocaleIdEntry* entry = FindLocaleId(lcid);
  // The null test must come before entry is used below; nullopt also covers a listed id whose
  // language ICU lacks.
  if (entry == nullptr || !IsValidLocaleId(lcid)) return std::nullopt;
  const icu::Locale locale(entry->icu_locale);
  LocaleInfo info;
  info.language_name = entry->name;
  info.abbreviation = entry->abbreviation;

  UErrorCode status = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return std::nullopt;
  // The no-break space is the substitute in these three: a grouping sign of U+202F becomes "\xA0",
  // still a single byte.
  info.currency_string = ToCp1252(symbols.getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol), '\xA0');
  info.decimal_separator = ToCp1252(symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), '\xA0');
  info.thousand_separator = ToCp1252(symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), '\xA0');
  ReadCurrencyFormats(locale, info);

  std::unique_ptr<icu::DateFormat> short_date(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  std::unique_ptr<icu::DateFormat> long_date(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
  std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  // Kept in ICU form because the separators and the clock flags are read from these patterns as
  // well as the pictures.
  const icu::UnicodeString short_pattern = PatternOf(short_date.get());
  const icu::UnicodeString time_pattern = PatternOf(time.get());
  info.short_date_format = short_pattern.isEmpty() ? "M/d/yyyy" : PictureOf(short_pattern, false);
  info.long_date_format = long_date ? PictureOf(PatternOf(long_date.get()), false) : "dddd, MMMM dd, yyyy";
  info.date_separator = SeparatorOf(short_pattern, 0, "/");
  info.time_separator = SeparatorOf(time_pattern, 'h', ":");
  info.time_format = time_pattern.isEmpty() ? "h:mm:ss tt" : PictureOf(time_pattern, false);
  // H and k count the hours of the whole day, h and K those of a half day.
  info.twenty_four_hour = time_pattern.indexOf(u'H') >= 0 || time_pattern.indexOf(u'k') >= 0;
  info.leading_zero_hour = time_pattern.indexOf(u"HH") >= 0 || time_pattern.indexOf(u"hh") >= 0 ||
                           time_pattern.indexOf(u"kk") >= 0 || time_pattern.indexOf(u"KK") >= 0;

  status = U_ZERO_ERROR;
  const icu::DateFormatSymbols date_symbols(locale, status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t count = 0;
  // The array belongs to date_symbols, and count is set by the call; a missing entry falls back to
  // the English text.
  const icu::UnicodeString* am_pm = date_symbols.getAmPmStrings(count);
  info.am_string = count > 0 ? ToCp1252(am_pm[0], ' ') : "AM";
  info.pm_string = count > 1 ? ToCp1252(am_pm[1], ' ') : "PM";

  using Symbols = icu::DateFormatSymbols;
  // Standalone names are those used outside a full date, which differ in languages that inflect
  // month names. The bound of 12 protects the fixed arrays from calendars with a thirteenth month,
  // and count protects the ICU array.
  const icu::UnicodeString* names = date_symbols.getMonths(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  for (int32_t k = 0; k < 12 && k < count; ++k) info.short_month_names[k] = ToCp1252(names[k], ' ');
  names = date_symbols.getMonths(count, Symbols::STANDALONE, Symbols::WIDE);
  for (int32_t k = 0; k < 12 && k < count; ++k) info.long_month_names[k] = ToCp1252(names[k], ' ');
  // Weekday arrays are indexed from 1 (Sunday).
  names = date_symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::ABBREVIATED);
  // k + 1 passes over slot 0: k = 0 reads Sunday at 1 and k = 6 reads Saturday at 7, which takes a
  // count of 8.
  for (int32_t k = 0; k < 7 && k + 1 < count; ++k) info.short_day_names[k] = ToCp1252(names[k + 1], ' ');
  names = date_symbols.getWeekdays(count, Symbols::STANDALONE, Symbols::WIDE);
  for (int32_t k = 0; k < 7 && k + 1 < count; ++k) info.long_day_names[k] = ToCp1252(names[k + 1], ' ');
  return info;
}

}  // namespace platform
