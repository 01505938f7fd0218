// Canonical, import and export texts of field values.
#include "engine/core/values/field_text.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/core/values/bcd.h"
#include "platform/locale/date_text.h"
#include "platform/locale/format_settings.h"
#include "platform/locale/number_text.h"

namespace cairn {
namespace {

using platform::ConvertError;
using platform::NotValidText;
using platform::Succeeds;

// The cast matters: toupper is undefined for negative values, which a character above 127 has
// where char is signed.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The length test comes first, so the loop can index both texts by the same position.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (Upper(a[k]) != Upper(b[k])) return false;
  }
  return true;
}

// The copy has the same length as its source, so a position found in it is valid in the original.
// The AM/PM handling depends on this when it erases the marker.
std::string UpperCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

// Blanks and control characters at both ends removed.
std::string_view Trimmed(std::string_view text) {
  // The comparison is made unsigned so that bytes above 127 do not count as below a blank and get
  // stripped. The result is a view into the argument and must not outlive it; a text of blanks
  // alone gives an empty view.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// Fills with zeros on the left up to the width and leaves longer numbers whole: 5 at width 2 gives
// "05", 123 at width 2 stays "123".
std::string Padded(int value, size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string Replaced(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

// Fetched from the current settings on each call instead of being kept in a variable here.
char SystemDecimalSeparator() { return platform::CurrentFormatSettings()->decimal_separator; }

// TryEncodeTime serves only as the range check and its floating-point result is dropped. The
// returned count is pure integer arithmetic, so it is exact: 10:30 gives 36000000 + 1800000 =
// 37800000.
int32_t EncodeTimeMSecs(int hour, int minute, int second, int millisecond) {
  platform::DateTime unused = 0;
  if (!platform::TryEncodeTime(hour, minute, second, millisecond, unused)) {
    throw ConvertError("Invalid argument to time encode");
  }
  return hour * 3600000 + minute * 60000 + second * 1000 + millisecond;
}

// Turns the encoder's false into a ConvertError, so that a date that does not exist takes the same
// path as an unreadable number in the callers' catch blocks.
int32_t EncodeDayNumber(int year, int month, int day) {
  int32_t n = 0;
  if (!platform::TryEncodeDayNumber(year, month, day, n)) throw ConvertError("Invalid argument to date encode");
  return n;
}

// Stops at the first zero byte or at the end of the buffer, so a text without terminator is not
// read past its end. The view points into the buffer; callers that store a value there take a copy
// first.
std::string_view BufferText(std::span<const uint8_t> buffer) {
  const char* p = reinterpret_cast<const char*>(buffer.data());
  return std::string_view(p, ::strnlen(p, buffer.size()));
}

// Copies bytes instead of casting the pointer, since the buffer need not be aligned for T. A
// buffer that is too short is left untouched and gives false.
template <typename T>
bool WriteValue(std::span<uint8_t> buffer, T value) {
  if (buffer.size() < sizeof value) return false;
  std::memcpy(buffer.data(), &value, sizeof value);
  return true;
}

// The counterpart of WriteValue: an empty optional means that the buffer is shorter than the type.
template <typename T>
std::optional<T> ReadValue(std::span<const uint8_t> buffer) {
  if (buffer.size() < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, buffer.data(), sizeof value);
  return value;
}

// A stored timestamp counts milliseconds, day number times milliseconds per day plus the time of
// day. Rounding to a whole millisecond comes before the split, so a fraction just below midnight
// carries into the next day instead of giving an out-of-range time. On failure day and time keep
// their values.
bool SplitTimestamp(double timestamp, int32_t& day, int32_t& time) {
  // NaN and infinity must go before the cast to int64_t below, which is undefined for them.
  if (!std::isfinite(timestamp)) return false;
  double total = std::nearbyint(timestamp);
  // Day numbers start at 1, so anything below one full day is refused. The upper limit is the
  // first millisecond after the last valid day, which keeps that day usable up to its end.
  if (total < kMSecsPerDay || total >= (static_cast<double>(platform::kMaxDayNumber) + 1) * kMSecsPerDay) return false;
  int64_t ms = static_cast<int64_t>(total);
  day = static_cast<int32_t>(ms / kMSecsPerDay);
  time = static_cast<int32_t>(ms % kMSecsPerDay);
  return true;
}

}  // namespace

// Needs one byte more than the text for the terminator. When that does not fit, nothing is cut:
// the buffer gets an empty text, provided it has at least one byte. The text must not lie inside
// the buffer, as memcpy does not allow overlap.
bool WriteText(std::span<uint8_t> buffer, std::string_view text) {
  if (text.size() + 1 > buffer.size()) {
    if (!buffer.empty()) buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer.data(), text.data(), text.size());
  buffer[text.size()] = 0;
  return true;
}

// The year is padded to four digits, so year 99 becomes "0099-01-05". A day number that cannot be
// decoded raises ConvertError with the number in its message.
std::string DateToText(int32_t day_number) {
  int y = 0, m = 0, d = 0;
  if (!platform::TryDecodeDayNumber(day_number, y, m, d))
    throw ConvertError(NotValidText(std::to_string(day_number), "date"));
  return Padded(y, 4) + "-" + Padded(m, 2) + "-" + Padded(d, 2);
}

// Writes the shortest form that loses nothing: 37800000 gives "10:30", 37805250 gives
// "10:30:05.250". Values outside one day raise ConvertError.
std::string TimeToText(int32_t milliseconds) {
  if (milliseconds < 0 || milliseconds >= kMSecsPerDay)
    throw ConvertError(NotValidText(std::to_string(milliseconds), "time"));
  int hour = milliseconds / 3600000;
  // The total of minutes is reduced to the minute of the hour: 37805250 / 60000 is 630, and 630 %
  // 60 is 30.
  int minute = milliseconds / 60000 % 60;
  int second = milliseconds / 1000 % 60;
  int ms = milliseconds % 1000;
  std::string out = Padded(hour, 2) + ":" + Padded(minute, 2);
  // Seconds are also written when they are 0 but milliseconds follow, because TextToTime looks for
  // milliseconds only behind a seconds part.
  if (second != 0 || ms != 0) out += ":" + Padded(second, 2);
  if (ms != 0) out += "." + std::to_string(ms);
  return out;
}

// The time is written even at midnight, as "00:00", so the text has a date, a blank and a time for
// every valid timestamp.
std::string DateTimeToText(double timestamp) {
  int32_t day = 0, time = 0;
  if (!SplitTimestamp(timestamp, day, time))
    throw ConvertError(NotValidText(platform::FloatToStr(timestamp), "date and time"));
  return DateToText(day) + " " + TimeToText(time);
}

// Cuts at the first two hyphens and takes everything behind the second as the day, so a further
// hyphen ends up in the day's number. Blanks are not trimmed here.
int32_t TextToDate(std::string_view text) {
  try {
    size_t first = text.find('-');
    // The empty message is not seen by callers; the catch block below replaces it, as it does the
    // errors of the number and range checks, with one that quotes the whole text.
    if (first == std::string_view::npos) throw ConvertError("");
    size_t second = text.find('-', first + 1);
    if (second == std::string_view::npos) throw ConvertError("");
    int year = TextToInt(text.substr(0, first));
    int month = TextToInt(text.substr(first + 1, second - first - 1));
    int day = TextToInt(text.substr(second + 1));
    return EncodeDayNumber(year, month, day);
  } catch (const ConvertError&) {
    throw ConvertError(NotValidText(text, "date"));
  }
}

// Reads hours and minutes with optional seconds and milliseconds, and an optional AM or PM
// anywhere in the text. At least one colon is required, so "10" alone is refused.
int32_t TextToTime(std::string_view text) {
  try {
    std::string work(text);
    int hour_add = 0;
    bool twelve_hour = false;
    std::string upper = UpperCopy(work);
    // Searched in the upper-case copy but erased from the original-case text at the same position.
    size_t at = upper.find("AM");
    if (at != std::string::npos) {
      work.erase(at, 2);
      twelve_hour = true;
    } else if ((at = upper.find("PM")) != std::string::npos) {
      work.erase(at, 2);
      hour_add = 12;
      twelve_hour = true;
    }
    // Removing the marker leaves the blank before it, as in "10:30 PM", which has to go before the
    // numbers are read. From here on the views point into work, so work must not change any more.
    std::string_view rest = Trimmed(work);
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos) throw ConvertError("");
    int hour = TextToInt(rest.substr(0, colon));
    rest = rest.substr(colon + 1);
    int minute = 0, second = 0, ms = 0;
    colon = rest.find(':');
    if (colon != std::string_view::npos) {
      minute = TextToInt(rest.substr(0, colon));
      std::string_view tail = rest.substr(colon + 1);
      size_t point = tail.find('.');
      if (point != std::string_view::npos) {
        second = TextToInt(tail.substr(0, point));
        // The digits behind the point are a count of milliseconds, not a decimal fraction: ".250"
        // is 250 and ".5" is 5.
        ms = TextToInt(tail.substr(point + 1));
      } else {
        second = TextToInt(tail);
      }
    } else {
      minute = TextToInt(rest);
    }
    if (twelve_hour) {
      // 12 AM is midnight, 12 PM noon; other hours move by the afternoon offset.
      if (hour == 12) {
        if (hour_add == 0) hour = 0;
      } else {
        hour += hour_add;
      }
    }
    // The range check runs after the twelve-hour adjustment, so it sees the final hour.
    return EncodeTimeMSecs(hour, minute, second, ms);
  } catch (const ConvertError&) {
    throw ConvertError(NotValidText(text, "time"));
  }
}

// Accepts three forms: date and time with a blank between them, a time alone, which is placed on
// the base day of kTimestampOfDateDelta, and a date alone, which means midnight. A colon tells the
// last two apart.
double TextToDateTime(std::string_view text) {
  try {
    // The first blank ends the date; later ones, such as the one before PM, stay with the time.
    size_t blank = text.find(' ');
    if (blank != std::string_view::npos) {
      int32_t day = TextToDate(text.substr(0, blank));
      int32_t time = TextToTime(text.substr(blank + 1));
      // The day is widened to double before the multiplication, as the product exceeds 32 bits
      // from the 25th day number on.
      return static_cast<double>(day) * kMSecsPerDay + time;
    }
    if (text.find(':') != std::string_view::npos) return kTimestampOfDateDelta + TextToTime(text);
    return static_cast<double>(TextToDate(text)) * kMSecsPerDay;
  } catch (const ConvertError&) {
    throw ConvertError(NotValidText(text, "date and time"));
  }
}

std::string BooleanToText(bool value) { return value ? "True" : "False"; }

// Only the two words count, in any letter case. Blanks are not trimmed, and "1" or "yes" raises
// ConvertError.
bool TextToBoolean(std::string_view text) {
  if (EqualsNoCase(text, "TRUE")) return true;
  if (EqualsNoCase(text, "FALSE")) return false;
  throw ConvertError(NotValidText(text, "boolean"));
}

// The platform writes the decimal separator of the current settings. Exchanging it for a point
// makes the text independent of those settings.
std::string FloatToText(double value) { return Replaced(platform::FloatToStr(value), SystemDecimalSeparator(), '.'); }

// The reverse exchange: the point becomes the separator that the platform's parser expects under
// the current settings.
double TextToFloat(std::string_view text) {
  return platform::StrToFloat(Replaced(text, '.', SystemDecimalSeparator()));
}

std::string CurrencyToText(Currency value) {
  return Replaced(platform::CurrToStr(value), SystemDecimalSeparator(), '.');
}

Currency TextToCurrency(std::string_view text) {
  return platform::StrToCurr(Replaced(text, '.', SystemDecimalSeparator()));
}

std::string IntToText(int64_t value) { return platform::IntToStr(value); }

// The date and time parsers rely on a bad number arriving as ConvertError, which they turn into
// their own message.
int32_t TextToInt(std::string_view text) { return platform::StrToInt(text); }

// Keeps the separator of the current settings, unlike FloatToText, so the result is meant for
// places that read numbers by those settings.
std::string FloatToSystemText(double value) { return platform::FloatToStr(value); }

bool IsIntegerText(std::string_view text) {
  int32_t v = 0;
  return platform::TryStrToInt(text, v);
}

// The text is parsed as 32 bits and the narrower range is tested afterwards, so "70000" is a
// number but not a smallint.
bool IsSmallIntText(std::string_view text) {
  int32_t v = 0;
  return platform::TryStrToInt(text, v) && v >= -32768 && v <= 32767;
}

bool IsWordText(std::string_view text) {
  int32_t v = 0;
  return platform::TryStrToInt(text, v) && v >= 0 && v <= 65535;
}

bool IsLargeIntText(std::string_view text) {
  int64_t v = 0;
  return platform::TryStrToInt64(text, v);
}

bool IsBooleanText(std::string_view text) { return EqualsNoCase(text, "TRUE") || EqualsNoCase(text, "FALSE"); }
// Runs the real parser and drops its result, so the check and the conversion accept exactly the
// same texts. The other Succeeds checks below work the same way.
bool IsFloatText(std::string_view text) {
  return Succeeds([&] { TextToFloat(text); });
}
bool IsCurrencyText(std::string_view text) {
  return Succeeds([&] { TextToCurrency(text); });
}
bool IsDateText(std::string_view text) {
  return Succeeds([&] { TextToDate(text); });
}
bool IsTimeText(std::string_view text) {
  return Succeeds([&] { TextToTime(text); });
}
bool IsDateTimeText(std::string_view text) {
  return Succeeds([&] { TextToDateTime(text); });
}

// Reads by the date format of the current settings, where IsDateText accepts the fixed
// year-month-day form.
bool IsSystemDateText(std::string_view text) {
  platform::DateTime v = 0;
  return platform::TryStrToDate(text, v, *platform::CurrentFormatSettings());
}
bool IsSystemTimeText(std::string_view text) {
  platform::DateTime v = 0;
  return platform::TryStrToTime(text, v, *platform::CurrentFormatSettings());
}
bool IsSystemDateTimeText(std::string_view text) {
  platform::DateTime v = 0;
  return platform::TryStrToDateTime(text, v, *platform::CurrentFormatSettings());
}

// Tells whether a text may stand for a value of the type. An empty text passes for every type,
// BLOB included, because it is tested before the switch; types without a case of their own pass
// too.
bool IsValidFieldValueText(std::string_view text, EngineFieldType type) {
  if (text.empty()) return true;
  switch (type) {
    case kFieldTypeString:
    case kFieldTypeBytes:
    case kFieldTypeVarBytes:
      return true;
    case kFieldTypeDate:
      return EqualsNoCase(text, "CURRENT_DATE") || IsDateText(text);
    case kFieldTypeBlob:
      return false;
    case kFieldTypeBoolean:
      return IsBooleanText(text);
    case kFieldTypeSmallInt:
      return IsSmallIntText(text);
    case kFieldTypeInteger:
      return IsIntegerText(text);
    case kFieldTypeFloat:
      return IsFloatText(text);
    case kFieldTypeBcd:
      return IsCurrencyText(text);
    case kFieldTypeTime:
      return EqualsNoCase(text, "CURRENT_TIME") || IsTimeText(text);
    case kFieldTypeTimestamp:
      // A timestamp takes all three CURRENT_ words and a date, a time or both, so "2005-01-02" and
      // "10:30" are each valid alone.
      return EqualsNoCase(text, "CURRENT_TIMESTAMP") || EqualsNoCase(text, "CURRENT_DATE") ||
             EqualsNoCase(text, "CURRENT_TIME") || IsDateText(text) || IsDateTimeText(text) || IsTimeText(text);
    case kFieldTypeWord:
      return IsWordText(text);
    case kFieldTypeLargeInt:
      return IsLargeIntText(text);
    default:
      return true;
  }
}

int CurrentYear() { return platform::CurrentYear(); }

// The date format names up to three runs of the letters D, M and Y (either case) and one
// separator: the first character that is neither such a letter nor a blank. The text is cut
// at the separator into as many parts as there are runs.
int32_t ImportTextToDate(std::string_view text, std::string_view format, int current_year) {
  try {
    std::optional<char> separator;
    std::string runs;
    for (char c : format) {
      if (c == ' ') continue;
      char u = Upper(c);
      if (u == 'D' || u == 'M' || u == 'Y') {
        // A repeated letter extends the current run, so "dd/mm/yyyy" becomes "DMY". Runs after the
        // third are ignored.
        if ((runs.empty() || runs.back() != u) && runs.size() < 3) runs += u;
      } else if (!separator) {
        separator = c;
      }
    }
    int day = 0, month = 0, year = 0;
    // Starting at 4 keeps the two-digit year rule off when the format names no year.
    size_t year_length = 4;
    std::string_view rest = text;
    for (char letter : runs) {
      // With "dd.mm.yy", the text "02.01.05" is cut into 02, 01 and 05; the last part is whatever
      // remains. A text with fewer parts than the format hands an empty part to TextToInt.
      size_t cut = separator ? rest.find(*separator) : std::string_view::npos;
      std::string_view part = cut == std::string_view::npos ? rest : rest.substr(0, cut);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      int value = TextToInt(part);
      if (letter == 'D') day = value;
      if (letter == 'M') month = value;
      if (letter == 'Y') {
        year = value;
        // The number of characters decides, not the value: "05" is a two-digit year, while "0005"
        // is taken as year 5.
        year_length = part.size();
      }
    }
    if (year_length <= 2) {
      // The current year comes in as a parameter so that the result for a two-digit year can be
      // fixed independently of the clock.
      year = platform::ApplyTwoDigitYearWindow(year, platform::CurrentFormatSettings()->two_digit_year_century_window,
                                               current_year);
    }
    return EncodeDayNumber(year, month, day);
  } catch (const ConvertError&) {
    throw ConvertError(NotValidText(text, "date"));
  }
}

int32_t ImportTextToDate(std::string_view text, std::string_view format) {
  return ImportTextToDate(text, format, CurrentYear());
}

// The time format names up to four runs of H, M, S and Z (either case) and one separator;
// "AM"/"PM" groups (an A or P followed by M) switch to twelve-hour reading and form no run.
// The last part is cut at "." when no separator is left, so seconds and milliseconds split.
int32_t ImportTextToTime(std::string_view text, std::string_view format) {
  try {
    std::optional<char> separator;
    std::string runs;
    bool twelve_hour = false;
    for (size_t k = 0; k < format.size(); ++k) {
      char c = format[k];
      char u = Upper(c);
      if (c == ' ') continue;
      if (u == 'A' || u == 'P') {
        if (k + 1 < format.size() && Upper(format[k + 1]) == 'M') {
          twelve_hour = true;
          // The M of the marker is skipped here; otherwise it would start a minute run and shift
          // the parts that follow.
          ++k;
        }
        continue;
      }
      if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
        // "hh:mm:ss.zzz" becomes "HMSZ" with the colon as separator. The point is not recorded, as
        // only the first such character is.
        if ((runs.empty() || runs.back() != u) && runs.size() < 4) runs += u;
      } else if (!separator) {
        separator = c;
      }
    }
    int hour = 0, minute = 0, second = 0, ms = 0;
    bool afternoon = false;
    std::string_view rest = text;
    for (char letter : runs) {
      size_t cut = separator ? rest.find(*separator) : std::string_view::npos;
      std::string_view part;
      if (cut != std::string_view::npos) {
        part = rest.substr(0, cut);
        rest = rest.substr(cut + 1);
      } else if ((cut = rest.find('.')) != std::string_view::npos) {
        part = rest.substr(0, cut);
        rest = rest.substr(cut + 1);
      } else {
        part = rest;
        rest = std::string_view();
      }
      std::string piece(part);
      // The marker may hang on any part, as in "30 PM" for the minutes, so each one is searched.
      // It has to be removed before the number is read.
      if (twelve_hour) {
        std::string upper = UpperCopy(piece);
        size_t at = upper.find("AM");
        if (at != std::string::npos) {
          afternoon = false;
          piece.erase(at, 2);
          piece = std::string(Trimmed(piece));
        } else if ((at = upper.find("PM")) != std::string::npos) {
          afternoon = true;
          piece.erase(at, 2);
          piece = std::string(Trimmed(piece));
        }
      }
      int value = TextToInt(piece);
      if (letter == 'H') hour = value;
      if (letter == 'M') minute = value;
      if (letter == 'S') second = value;
      if (letter == 'Z') ms = value;
    }
    // Done after the loop because the marker often follows the hour: in "1:30 PM" the hour is read
    // before afternoon is known. The result is 13, while 12 with AM becomes 0.
    if (twelve_hour) {
      if (hour == 12) {
        if (!afternoon) hour = 0;
      } else if (afternoon) {
        hour += 12;
      }
    }
    return EncodeTimeMSecs(hour, minute, second, ms);
  } catch (const ConvertError&) {
    throw ConvertError(NotValidText(text, "time"));
  }
}

// Needs both parts and both formats; a date alone is refused here, unlike in TextToDateTime.
// Errors inside a part pass through with the message of that part.
double ImportTextToTimestamp(std::string_view text, std::string_view date_format, std::string_view time_format) {
  size_t blank = text.find(' ');
  std::string_view date_part = blank == std::string_view::npos ? text : text.substr(0, blank);
  std::string_view time_part = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  if (date_part.empty() || time_part.empty() || date_format.empty() || time_format.empty()) {
    throw ConvertError(NotValidText(text, "date and time"));
  }
  int32_t day = ImportTextToDate(date_part, date_format);
  int32_t time = ImportTextToTime(time_part, time_format);
  return static_cast<double>(day) * kMSecsPerDay + time;
}

// The given separator is exchanged for the one of the current settings, which the platform's
// parser expects.
double ImportTextToFloat(std::string_view text, char separator) {
  return platform::StrToFloat(Replaced(text, separator, SystemDecimalSeparator()));
}

Currency ImportTextToCurrency(std::string_view text, char separator) {
  return platform::StrToCurr(Replaced(text, separator, SystemDecimalSeparator()));
}

std::string ExportFloatToText(char separator, double value) {
  return Replaced(platform::FloatToStr(value), SystemDecimalSeparator(), separator);
}

std::string ExportCurrencyToText(char separator, Currency value) {
  return Replaced(platform::CurrToStr(value), SystemDecimalSeparator(), separator);
}

namespace {

// The common body of canonical and import reading: takes the text out of the buffer, parses it
// with the given function and stores the value over it. A failed parse stores the default of the
// type and returns false. The member read from the result depends on the type.
template <typename Parse>
bool StoreDateTime(std::span<uint8_t> buffer, EngineFieldType type, Parse&& parse) {
  std::string text(BufferText(buffer));
  switch (type) {
    case kFieldTypeDate: {
      int32_t day = kDateDelta;
      bool ok = Succeeds([&] { day = parse(text, type).day; });
      // The write stands before "&& ok" on purpose: in the other order a failed parse would skip
      // it and leave the text in the buffer instead of the default.
      return WriteValue(buffer, ok ? day : kDateDelta) && ok;
    }
    case kFieldTypeTime: {
      int32_t time = 0;
      bool ok = Succeeds([&] { time = parse(text, type).time; });
      return WriteValue(buffer, ok ? time : 0) && ok;
    }
    case kFieldTypeTimestamp: {
      double stamp = kTimestampOfDateDelta;
      bool ok = Succeeds([&] { stamp = parse(text, type).stamp; });
      return WriteValue(buffer, ok ? stamp : kTimestampOfDateDelta) && ok;
    }
    default:
      return true;
  }
}

// Carries the result from a parse function to StoreDateTime; only the member that belongs to the
// requested type is filled, the others stay 0.
struct ParsedDateTime {
  int32_t day = 0;
  int32_t time = 0;
  double stamp = 0;
};

}  // namespace

// Replaces the terminated text in the buffer by its binary value, reading the canonical forms
// only. Types other than date, time and timestamp are left alone and give true.
bool TextToStoredDateTime(std::span<uint8_t> buffer, EngineFieldType type) {
  return StoreDateTime(buffer, type, [](const std::string& text, EngineFieldType t) {
    ParsedDateTime p;
    if (t == kFieldTypeDate) p.day = TextToDate(text);
    if (t == kFieldTypeTime) p.time = TextToTime(text);
    if (t == kFieldTypeTimestamp) p.stamp = TextToDateTime(text);
    return p;
  });
}

bool ImportTextToDateTime(std::span<uint8_t> buffer, EngineFieldType type, std::string_view date_format,
                          std::string_view time_format) {
  return StoreDateTime(buffer, type, [&](const std::string& text, EngineFieldType t) {
    ParsedDateTime p;
    if (t == kFieldTypeDate) p.day = ImportTextToDate(text, date_format);
    if (t == kFieldTypeTime) p.time = ImportTextToTime(text, time_format);
    if (t == kFieldTypeTimestamp) p.stamp = ImportTextToTimestamp(text, date_format, time_format);
    return p;
  });
}

// The value is read from the buffer into a local text first and written back last, since both use
// the same bytes. Other types return true with the buffer unchanged.
bool ExportDateTimeToText(std::span<uint8_t> buffer, EngineFieldType type, std::string_view date_format,
                          std::string_view time_format) {
  std::optional<std::string> text;
  switch (type) {
    case kFieldTypeDate: {
      auto day = ReadValue<int32_t>(buffer);
      // The range is checked before the platform call, so only valid day numbers are formatted.
      if (day && *day >= 1 && *day <= platform::kMaxDayNumber) {
        text = platform::FormatDateTime(date_format, platform::TimeStampToDateTime({*day, 0}));
      }
      break;
    }
    case kFieldTypeTime: {
      auto time = ReadValue<int32_t>(buffer);
      if (time && *time >= 0 && *time < kMSecsPerDay) {
        // A time has no date of its own, so day 1, the first valid one, completes the time stamp.
        text = platform::FormatDateTime(time_format, platform::TimeStampToDateTime({1, *time}));
      }
      break;
    }
    case kFieldTypeTimestamp: {
      auto stamp = ReadValue<double>(buffer);
      int32_t day = 0, time = 0;
      if (stamp && SplitTimestamp(*stamp, day, time)) {
        // The formats are joined by one blank, the character at which ImportTextToTimestamp
        // separates date from time.
        std::string format(date_format);
        format += ' ';
        format += time_format;
        text = platform::FormatDateTime(format, platform::TimeStampToDateTime({day, time}));
      }
      break;
    }
    default:
      return true;
  }
  // No text means an invalid value or a buffer too short to hold one; both leave an empty text.
  if (!text) {
    WriteText(buffer, "");
    return false;
  }
  return WriteText(buffer, *text);
}

// Failed texts become 0 in the target type and give false. Types other than float and BCD are
// untouched and give true.
bool ImportTextToNumber(std::span<uint8_t> buffer, EngineFieldType type, int scale, char separator) {
  std::string text(BufferText(buffer));
  if (type == kFieldTypeFloat) {
    double value = 0;
    bool ok = Succeeds([&] { value = ImportTextToFloat(text, separator); });
    return WriteValue(buffer, ok ? value : 0.0) && ok;
  }
  if (type == kFieldTypeBcd) {
    // Tested up front because WriteBcd gets a bare pointer and cannot check the length itself.
    if (buffer.size() < kBcdSize) return false;
    Currency value = 0;
    bool ok = Succeeds([&] { value = ImportTextToCurrency(text, separator); });
    TBcd bcd;
    // Covers both an unreadable text and a value that cannot be stored at this scale. A zero of
    // the same scale then replaces it, so the buffer no longer holds the text.
    if (!ok || !CurrencyToBCD(scale, bcd, value)) {
      ok = false;
      CurrencyToBCD(scale, bcd, 0);
    }
    WriteBcd(bcd, buffer.data());
    return ok;
  }
  return true;
}

bool ExportNumberToText(std::span<uint8_t> buffer, EngineFieldType type, char separator) {
  if (type == kFieldTypeFloat) {
    auto value = ReadValue<double>(buffer);
    if (!value) return false;
    return WriteText(buffer, ExportFloatToText(separator, *value));
  }
  if (type == kFieldTypeBcd) {
    Currency value = 0;
    // The length test has to come first, since ReadBcd also gets only a pointer. A BCD that does
    // not convert to currency ends in an empty text.
    if (buffer.size() < kBcdSize || !BCDToCurrency(ReadBcd(buffer.data()), value)) {
      WriteText(buffer, "");
      return false;
    }
    return WriteText(buffer, ExportCurrencyToText(separator, value));
  }
  return true;
}

// Rounds to a whole millisecond on the way, and leaves value as it was when the timestamp is not
// finite or its day is out of range.
bool StoredTimestampToDateTime(double timestamp, platform::DateTime& value) {
  int32_t day = 0, time = 0;
  if (!SplitTimestamp(timestamp, day, time)) return false;
  value = platform::TimeStampToDateTime({day, time});
  return true;
}

// Accepts the same day range as SplitTimestamp, so a stored result can be read back. Day 2 at
// 10:30 gives 2 * 86400000 + 37800000 = 210600000.
bool DateTimeToStoredTimestamp(platform::DateTime value, double& timestamp) {
  platform::TimeStamp stamp;
  if (!platform::TryDateTimeToTimeStamp(value, stamp) || stamp.day < 1 || stamp.day > platform::kMaxDayNumber) {
    return false;
  }
  timestamp = static_cast<double>(stamp.day) * kMSecsPerDay + stamp.time;
  return true;
}

}  // namespace cairn
