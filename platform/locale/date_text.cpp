// Date and time formatting and system-format parsing.
#include "platform/locale/date_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

// The cast keeps bytes above 0x7F from reaching toupper as negative values, for which its
// behaviour is undefined.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view what) {
  // An empty marker never matches. Otherwise an empty AM text in the settings would match at any
  // position in Scanner::AmPm.
  if (what.empty() || at + what.size() > text.size()) return false;
  for (size_t k = 0; k < what.size(); ++k) {
    if (Upper(text[at + k]) != Upper(what[k])) return false;
  }
  return true;
}

std::string Padded(int value, int width) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  return buffer;
}

struct Parts {
  int year, month, day, day_of_week, hour, minute, second, millisecond;
};

// Decodes the value once, then walks the format and appends to out_. It keeps a reference to the
// settings, so they must outlive the formatter. A date out of range leaves year, month, day and
// day_of_week at 0, which the name lookups below must allow for.
class Formatter {
 public:
  Formatter(const FormatSettings& settings, DateTime value) : settings_(settings) {
    DecodeDate(value, p_.year, p_.month, p_.day);
    DecodeTime(value, p_.hour, p_.minute, p_.second, p_.millisecond);
    p_.day_of_week = DayOfWeek(value);
  }

  // Groups a run of the same letter, in either case, and lets its length choose the form. Cases
  // that work on single characters advance by their own amount and ignore the run. depth counts
  // how many stored formats enclose this one.
  void Append(std::string_view format, int depth) {
    // Tells whether an "m" means minutes. Separators and quoted text leave it set, so "hh:mm"
    // prints minutes while "mm" on its own prints the month.
    bool last_was_hour = false;
    size_t i = 0;
    while (i < format.size()) {
      char c = format[i];
      char u = Upper(c);
      size_t run = 1;
      while (i + run < format.size() && Upper(format[i + run]) == u) ++run;
      switch (u) {
        case 'C':
          i += 1;
          Nested(settings_.short_date_format, depth);
          // The time is left out at exact midnight, so a pure date prints as a date alone.
          if (p_.hour != 0 || p_.minute != 0 || p_.second != 0 || p_.millisecond != 0) {
            out_ += ' ';
            Nested(settings_.long_time_format, depth);
          }
          last_was_hour = false;
          continue;
        case 'D':
          i += run;
          if (run == 1)
            out_ += std::to_string(p_.day);
          else if (run == 2)
            out_ += Padded(p_.day, 2);
          else if (run == 3)
            out_ += p_.day_of_week > 0 ? settings_.short_day_names[p_.day_of_week - 1] : "";
          else if (run == 4)
            out_ += p_.day_of_week > 0 ? settings_.long_day_names[p_.day_of_week - 1] : "";
          else if (run == 5)
            Nested(settings_.short_date_format, depth);
          else
            Nested(settings_.long_date_format, depth);
          last_was_hour = false;
          continue;
        case 'M':
          i += run;
          // Only one or two letters can mean minutes; "mmm" and longer are month names even right
          // after an hour.
          if (last_was_hour && run <= 2) {
            out_ += run == 1 ? std::to_string(p_.minute) : Padded(p_.minute, 2);
          } else if (run == 1) {
            out_ += std::to_string(p_.month);
          } else if (run == 2) {
            // Names need a month of at least 1, since month 0 from a date out of range would index
            // before the array.
            out_ += Padded(p_.month, 2);
          } else if (p_.month >= 1) {
            out_ += run == 3 ? settings_.short_month_names[p_.month - 1] : settings_.long_month_names[p_.month - 1];
          }
          last_was_hour = false;
          continue;
        case 'Y':
          i += run;
          // One or two letters give the last two digits, so 2024 prints as 24; three or more give
          // four digits.
          out_ += run <= 2 ? Padded(p_.year % 100, 2) : Padded(p_.year, 4);
          last_was_hour = false;
          continue;
        case 'H': {
          i += run;
          int hour = p_.hour;
          // A marker anywhere later in this same format switches to the 12-hour clock: 0 prints as
          // 12 and 13 as 1. The search does not see markers in an enclosing or nested format.
          if (HasAmPmAfter(format, i)) {
            hour %= 12;
            if (hour == 0) hour = 12;
          }
          out_ += run == 1 ? std::to_string(hour) : Padded(hour, 2);
          last_was_hour = true;
          continue;
        }
        case 'N':
          i += run;
          out_ += run == 1 ? std::to_string(p_.minute) : Padded(p_.minute, 2);
          last_was_hour = false;
          continue;
        case 'S':
          i += run;
          out_ += run == 1 ? std::to_string(p_.second) : Padded(p_.second, 2);
          last_was_hour = false;
          continue;
        case 'Z':
          i += run;
          out_ += run < 3 ? std::to_string(p_.millisecond) : Padded(p_.millisecond, 3);
          last_was_hour = false;
          continue;
        case 'T':
          i += run;
          Nested(run == 1 ? settings_.short_time_format : settings_.long_time_format, depth);
          last_was_hour = false;
          continue;
        case 'A': {
          bool pm = p_.hour >= 12;
          if (StartsWithNoCase(format, i, "am/pm")) {
            // The sign is copied from the format itself, so its letter case is kept: "AM/PM"
            // prints PM and "am/pm" prints pm. Only "ampm" uses the texts of the settings.
            std::string_view sign = pm ? format.substr(i + 3, 2) : format.substr(i, 2);
            out_ += sign;
            i += 5;
          } else if (StartsWithNoCase(format, i, "a/p")) {
            out_ += pm ? format[i + 2] : format[i];
            i += 3;
          } else if (StartsWithNoCase(format, i, "ampm")) {
            out_ += pm ? settings_.time_pm_string : settings_.time_am_string;
            i += 4;
          } else {
            out_ += c;
            i += 1;
          }
          continue;
        }
        case '/':
          out_ += settings_.date_separator;
          i += 1;
          continue;
        case ':':
          out_ += settings_.time_separator;
          i += 1;
          continue;
        case '\'':
        case '"': {
          // Looks for the same kind of quote, so the other kind can stand inside the literal.
          // Without a closing quote the rest of the format is literal, and i ends beyond the size,
          // which stops the loop.
          size_t close = format.find(c, i + 1);
          if (close == std::string_view::npos) close = format.size();
          out_.append(format.substr(i + 1, close - i - 1));
          i = close + 1;
          continue;
        }
        default:
          out_ += c;
          i += 1;
          continue;
      }
    }
  }

  // Moves the text out, so call it once, after the last Append.
  std::string Take() { return std::move(out_); }

 private:
  void Nested(const std::string& format, int depth) {
    // Stops stored formats that refer to themselves: a short date format containing "c" would
    // otherwise recurse without end. Formats run at depths 0, 1 and 2, and a further reference
    // adds nothing.
    if (depth < 2) Append(format, depth + 1);
  }

  // Skips quoted text, so letters of a literal such as 'a/p' do not turn the hour into 12-hour
  // form.
  static bool HasAmPmAfter(std::string_view format, size_t from) {
    for (size_t k = from; k < format.size(); ++k) {
      char c = format[k];
      if (c == '\'' || c == '"') {
        size_t close = format.find(c, k + 1);
        if (close == std::string_view::npos) return false;
        k = close;
        continue;
      }
      if (StartsWithNoCase(format, k, "am/pm") || StartsWithNoCase(format, k, "a/p") ||
          StartsWithNoCase(format, k, "ampm")) {
        return true;
      }
    }
    return false;
  }

  const FormatSettings& settings_;
  Parts p_{};
  std::string out_;
};

std::string Message(std::string_view text, const char* what) {
  std::string m = "'";
  m.append(text);
  m += "' is not a valid ";
  m += what;
  return m;
}

// A cursor over a text being scanned.
struct Scanner {
  // A view, so the scanned text must outlive the scanner. The methods skip blanks first, and a
  // failed attempt may leave pos beyond them.
  std::string_view text;
  size_t pos = 0;

  void Blanks() {
    while (pos < text.size() && text[pos] == ' ') ++pos;
  }
  bool Number(int& value, int& digits) {
    Blanks();
    size_t start = pos;
    int64_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Refuses a tenth digit, so the value stays at 999999999 or below and fits an int. On this
      // exit value and digits are not set.
      if (pos - start >= 9) return false;
      v = v * 10 + (text[pos] - '0');
      ++pos;
    }
    // The count of typed digits includes leading zeros, which lets ScanDate tell "24" from "0024".
    digits = static_cast<int>(pos - start);
    value = static_cast<int>(v);
    return digits > 0;
  }
  bool Char(char c) {
    Blanks();
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return pos >= text.size();
  }
  // AM or PM marker: sets base_hour to 0 or 12.
  bool AmPm(const FormatSettings& settings, int& base_hour) {
    Blanks();
    // The texts from the settings are tried first, then the longer fixed marker before the single
    // letter; with "A" first, the "M" of "AM" would be left over and fail the end check.
    const std::string_view am[] = {settings.time_am_string, "AM", "A"};
    const std::string_view pm[] = {settings.time_pm_string, "PM", "P"};
    for (int k = 0; k < 3; ++k) {
      if (StartsWithNoCase(text, pos, am[k])) {
        pos += am[k].size();
        base_hour = 0;
        return true;
      }
      if (StartsWithNoCase(text, pos, pm[k])) {
        pos += pm[k].size();
        base_hour = 12;
        return true;
      }
    }
    return false;
  }
};

enum class DateOrder { kMDY, kDMY, kYMD };

// The first d, m or y in the short date format decides: "dd/mm/yyyy" gives day first. A format
// with none of these letters counts as month first.
DateOrder OrderOf(const std::string& format) {
  for (char c : format) {
    switch (Upper(c)) {
      case 'D':
        return DateOrder::kDMY;
      case 'M':
        return DateOrder::kMDY;
      case 'Y':
        return DateOrder::kYMD;
      default:
        break;
    }
  }
  return DateOrder::kMDY;
}

// Reads two or three numbers separated by the date separator, in the order given by the short date
// format. It checks no end of text, so the caller can go on to a time; ranges are left to
// TryEncodeDate.
bool ScanDate(Scanner& s, const FormatSettings& settings, DateTime& date) {
  int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
  if (!s.Number(n1, l1) || !s.Char(settings.date_separator) || !s.Number(n2, l2)) return false;
  DateOrder order = OrderOf(settings.short_date_format);
  int year, month, day, year_digits;
  if (s.Char(settings.date_separator)) {
    if (!s.Number(n3, l3)) return false;
    switch (order) {
      case DateOrder::kMDY:
        month = n1, day = n2, year = n3, year_digits = l3;
        break;
      case DateOrder::kDMY:
        day = n1, month = n2, year = n3, year_digits = l3;
        break;
      default:
        year = n1, month = n2, day = n3, year_digits = l1;
        break;
    }
    // Decided by the digits typed, not by the value: "24" is moved into the century window, while
    // "0024" stays year 24.
    if (year_digits <= 2) year = ApplyTwoDigitYearWindow(year, settings.two_digit_year_century_window, CurrentYear());
  } else {
    // With two numbers the year is the current one. A year-first order then reads them as month
    // and day.
    year = CurrentYear();
    if (order == DateOrder::kDMY) {
      day = n1, month = n2;
    } else {
      month = n1, day = n2;
    }
  }
  return TryEncodeDate(year, month, day, date);
}

bool ScanTime(Scanner& s, const FormatSettings& settings, DateTime& time) {
  // -1 means no marker seen. The marker may stand before or after the numbers, and the second
  // attempt is made only if the first found none.
  int base_hour = -1;
  s.AmPm(settings, base_hour);
  int hour = 0, minute = 0, second = 0, ms = 0, digits = 0;
  if (!s.Number(hour, digits)) return false;
  bool has_minute = false;
  if (s.Char(settings.time_separator)) {
    if (!s.Number(minute, digits)) return false;
    has_minute = true;
    if (s.Char(settings.time_separator)) {
      if (!s.Number(second, digits)) return false;
      if (s.Char(settings.decimal_separator) && !s.Number(ms, digits)) return false;
    }
  }
  if (base_hour < 0) s.AmPm(settings, base_hour);
  // A lone number is a time only with a marker: "5" fails, "5 pm" is 17:00.
  if (!has_minute && base_hour < 0) return false;
  if (base_hour >= 0) {
    if (hour == 0 || hour > 12) return false;
    // 12 counts as 0 before the half-day is added: 12:30 AM becomes 0:30 and 12:30 PM becomes
    // 12:30. A marked hour of 0 or above 12 was refused just before.
    if (hour == 12) hour = 0;
    hour += base_hour;
  }
  return TryEncodeTime(hour, minute, second, ms, time);
}

}  // namespace

// Puts the year in the century of the pivot, then one century later if it falls before the pivot.
// With current year 2024 and window 50 the pivot is 1974: 80 becomes 1980, while 30 becomes 1930
// and then 2030. A window of 0 keeps every year in the current century.
int ApplyTwoDigitYearWindow(int year, int window, int current_year) {
  int pivot = current_year - window;
  year += pivot / 100 * 100;
  if (window > 0 && year < pivot) year += 100;
  return year;
}

std::string FormatDateTime(std::string_view format, DateTime value, const FormatSettings& settings) {
  Formatter f(settings, value);
  // An empty format means "c", the short date followed by the time unless it is midnight.
  f.Append(format.empty() ? std::string_view("c") : format, 0);
  return f.Take();
}

std::string FormatDateTime(std::string_view format, DateTime value) {
  return FormatDateTime(format, value, *CurrentFormatSettings());
}

std::string DateTimeToStr(DateTime value) { return FormatDateTime("c", value); }

bool TryStrToDate(std::string_view text, DateTime& value, const FormatSettings& settings) {
  Scanner s{text};
  DateTime d = 0;
  // The whole text must be used up, apart from trailing blanks. value is written only on success,
  // here and in the other Try functions.
  if (!ScanDate(s, settings, d) || !s.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view text, DateTime& value, const FormatSettings& settings) {
  Scanner s{text};
  DateTime t = 0;
  if (!ScanTime(s, settings, t) || !s.AtEnd()) return false;
  value = t;
  return true;
}

// Accepts a date, a date followed by a time, or a time alone. Once a date has been read, whatever
// follows must be a complete time.
bool TryStrToDateTime(std::string_view text, DateTime& value, const FormatSettings& settings) {
  Scanner s{text};
  DateTime d = 0;
  if (ScanDate(s, settings, d)) {
    if (s.AtEnd()) {
      value = d;
      return true;
    }
    DateTime t = 0;
    if (!ScanTime(s, settings, t) || !s.AtEnd()) return false;
    // Dates before 1899-12-30 are negative and carry their time of day as a subtracted fraction:
    // day -1 at 06:00 is -1.25.
    value = d < 0 ? d - t : d + t;
    return true;
  }
  // Starts again from the beginning of the text, because the failed date scan has already moved
  // its cursor.
  return TryStrToTime(text, value, settings);
}

DateTime StrToDate(std::string_view text) {
  DateTime v = 0;
  // The current format settings apply, and the error quotes the input, as in "'abc' is not a valid
  // date".
  if (!TryStrToDate(text, v, *CurrentFormatSettings())) throw ConvertError(Message(text, "date"));
  return v;
}

DateTime StrToTime(std::string_view text) {
  DateTime v = 0;
  if (!TryStrToTime(text, v, *CurrentFormatSettings())) throw ConvertError(Message(text, "time"));
  return v;
}

DateTime StrToDateTime(std::string_view text) {
  DateTime v = 0;
  if (!TryStrToDateTime(text, v, *CurrentFormatSettings())) throw ConvertError(Message(text, "date and time"));
  return v;
}

}  // namespace platform
