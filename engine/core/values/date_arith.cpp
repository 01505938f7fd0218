// Date spans, calendar weeks, millisecond splitting and decimal rounding.
#include "engine/core/values/date_arith.h"

#include <cmath>

#include "platform/locale/format_settings.h"

namespace cairn {
namespace {

using platform::ConvertError;
using platform::TimeStamp;

// The two parts can differ in sign: from 23:30 to 00:29 the next day is 1 day and -82,860,000 ms,
// together 59 minutes.
struct Span {
  int64_t days;
  long double msecs;
};

Span SpanOf(DateTime from, DateTime to) {
  TimeStamp a = platform::DateTimeToTimeStamp(from);
  TimeStamp b = platform::DateTimeToTimeStamp(to);
  return {static_cast<int64_t>(b.day) - a.day, static_cast<long double>(b.time) - a.time};
}

int64_t Truncated(long double value) { return static_cast<int64_t>(std::trunc(value)); }

int32_t DayNumberOf(DateTime date) { return platform::DateTimeToTimeStamp(date).day; }

DateTime DateOfDayNumber(int32_t day) { return static_cast<DateTime>(day - platform::kDateDelta); }

// Shared by the currency functions whose result can leave the 64-bit range.
[[noreturn]] void Overflow() { throw ConvertError("Floating point overflow"); }

// 365 days of 86,400,000 ms; leap days are not counted.
constexpr int64_t kMSecsPerYear = 31536000000LL;
constexpr int64_t kMSecsPerDay64 = 86400000LL;

}  // namespace

int64_t SecondsBetween(DateTime from, DateTime to) {
  Span s = SpanOf(from, to);
  return s.days * 86400 + Truncated(s.msecs / 1000);
}

int64_t HoursBetween(DateTime from, DateTime to) {
  Span s = SpanOf(from, to);
  // Days and milliseconds are added before the cut. From 23:30 to 00:29 the next day this is 24 -
  // 23.02 = 0.98, so 0 hours; cutting the parts separately would give 1.
  return Truncated(static_cast<long double>(s.days * 24) + s.msecs / 1000 / 60 / 60);
}

int64_t DaysBetween(DateTime from, DateTime to) {
  Span s = SpanOf(from, to);
  return Truncated(static_cast<long double>(s.days) + s.msecs / 1000 / 60 / 60 / 24);
}

int64_t WeeksBetween(DateTime from, DateTime to) {
  Span s = SpanOf(from, to);
  return Truncated(static_cast<long double>(s.days) / 7 + s.msecs / 1000 / 60 / 60 / 24 / 7);
}

// Moves the start of the week from Sunday to Monday: Sunday, 1, becomes 6 + 1 = 7, and Monday, 2,
// becomes 0 + 1 = 1.
int ISODayOfWeek(DateTime date) { return (platform::DayOfWeek(date) + 5) % 7 + 1; }

// Works on whole day numbers, so the time of day has no influence.
int DayOfYear(DateTime date) {
  int32_t day = DayNumberOf(date);
  int y = 0, m = 0, d = 0;
  if (!platform::TryDecodeDayNumber(day, y, m, d)) throw ConvertError("Invalid argument to date encode");
  int32_t first = 0;
  platform::TryEncodeDayNumber(y, 1, 1, first);
  return day - first + 1;
}

DateTime ISOWeekOneStart(int year) {
  int32_t first = 0;
  if (!platform::TryEncodeDayNumber(year, 1, 1, first)) throw ConvertError("Invalid argument to date encode");
  // Day number 1 (0001-01-01) is a Monday, so (n - 1) mod 7 is 0 on Mondays.
  int32_t monday = first + (7 - (first - 1) % 7) % 7;
  // The first Monday on or after 1 January is at most 6 days away. In 2005 it is 3 January, 2 days
  // on, and stays. In 2004 it is 5 January, 4 days on, so week one starts on 29 December 2003.
  if (monday - first > 3) monday -= 7;  // after 4 January: the Monday of the week before
  return DateOfDayNumber(monday);
}

// Finds the Monday from which the date's week is counted, which may belong to the calendar year
// before or after, then counts weeks from there.
int ISOWeekNumber(DateTime date) {
  int32_t day = DayNumberOf(date);
  int y = 0, m = 0, d = 0;
  if (!platform::TryDecodeDayNumber(day, y, m, d)) throw ConvertError("Invalid argument to date encode");
  int32_t base = DayNumberOf(ISOWeekOneStart(y));
  // The last days of December can already lie in week 1 of the next year, as 2008-12-29 does. The
  // test on 9999 keeps year 10000, which is outside the date range, from being encoded.
  if (y < 9999 && day >= DayNumberOf(ISOWeekOneStart(y + 1))) {
    base = DayNumberOf(ISOWeekOneStart(y + 1));
  } else if (day < base) {
    // Early January can still belong to the year before: 2005-01-01 is counted from 2003-12-29,
    // which makes n = 370 and the week 53.
    base = y > 1 ? DayNumberOf(ISOWeekOneStart(y - 1)) : base - 364;
  }
  int n = static_cast<int16_t>(day - base + 1);
  // Rounds n / 7 up, so days 1 to 7 are week 1 and day 8 starts week 2.
  return n % 7 == 0 ? n / 7 : n / 7 + 1;
}

// Finds the day of the month the selector stands for and compares it with the date's own day. A
// weekday outside 1 to 7 matches no day, so selected stays 0 and the answer is false.
bool IsNthWeekdayOfMonth(int selector, int weekday, DateTime date) {
  if (selector < kFirstWeekdaySelector || selector > kLastWeekdaySelector) return false;
  int32_t day_number = DayNumberOf(date);
  int y = 0, m = 0, d = 0;
  if (!platform::TryDecodeDayNumber(day_number, y, m, d)) return false;
  int32_t first = 0;
  platform::TryEncodeDayNumber(y, m, 1, first);
  int last = platform::DaysInMonth(y, m);
  // Day number 1 is a Monday, and 1 % 7 + 1 = 2 agrees with counting Sunday as 1.
  auto weekday_of = [&](int day) { return (first + day - 1) % 7 + 1; };  // 1 Sunday
  int selected = 0;
  if (selector == kLastWeekdaySelector) {
    // Searching backwards finds the last occurrence whether the month holds four or five of them.
    for (int day = last; day >= 1 && selected == 0; --day) {
      if (weekday_of(day) == weekday) selected = day;
    }
  } else {
    // Selector 32 becomes 1, the first occurrence, and 35 becomes 4.
    int wanted = selector - (kFirstWeekdaySelector - 1);
    int count = 0;
    for (int day = 1; day <= last && selected == 0; ++day) {
      if (weekday_of(day) == weekday && ++count == wanted) selected = day;
    }
  }
  return selected != 0 && selected == d;
}

// Each of these six strips the larger units with remainders and then divides by its own.
// Remainders keep the sign of ms, so the parts of a negative count are zero or negative and still
// add up: -31536000001 splits into -1 year and -1 ms, with zeros between.
int64_t YearsFromMSecs(int64_t ms) { return ms / kMSecsPerYear; }
int64_t DaysFromMSecs(int64_t ms) { return ms % kMSecsPerYear / kMSecsPerDay64; }
int64_t HoursFromMSecs(int64_t ms) { return ms % kMSecsPerYear % kMSecsPerDay64 / 3600000; }
int64_t MinsFromMSecs(int64_t ms) { return ms % kMSecsPerYear % kMSecsPerDay64 % 3600000 / 60000; }
int64_t SecsFromMSecs(int64_t ms) { return ms % kMSecsPerYear % kMSecsPerDay64 % 3600000 % 60000 / 1000; }
int64_t MSecsFromMSecs(int64_t ms) { return ms % kMSecsPerYear % kMSecsPerDay64 % 3600000 % 60000 % 1000; }

long double IntPart(long double x) { return std::trunc(x); }

long double IntPower(long double x, uint8_t n) {
  if (n == 0) return 1;
  if (x == 0 || n == 1) return x;
  long double result = x;
  for (int k = 1; k < n; ++k) result *= x;
  return result;
}

long double TruncateFloat(long double x, int n) {
  if (x == 0 || std::isnan(x)) return 0;
  if (n > 20) n = 20;
  if (n <= 0) return std::trunc(x);
  long double p = IntPower(10, static_cast<uint8_t>(n));
  return std::trunc(x * p) / p;
}

long double RoundFloat(long double x, int n) {
  if (x == 0 || std::isnan(x)) return 0;
  if (n > 20) n = 20;
  if (n < 0) n = 0;
  // Scaled by 10^n (exact in extended precision up to 10^27) rather than divided by 0.1^n,
  // whose inexact divisor pulls exact halves such as 0.25 at one decimal below the half.
  long double p = IntPower(10, static_cast<uint8_t>(n));
  long double scaled = x * p;
  // At 2^63 and beyond the scaled value has no fraction, and adding 0.5 could round it.
  if (std::fabs(scaled) >= 9223372036854775808.0L) return x;
  // Adding the half away from zero and then cutting rounds both signs alike: 0.25 at one decimal
  // is 2.5 + 0.5 = 3, then 0.3.
  return IntPart(scaled + (x > 0 ? 0.5L : -0.5L)) / p;
}

Currency IntCurrency(Currency c) { return c / kCurrencyScale * kCurrencyScale; }

// Multiplies 1.0 by c n times, rounding at each step, so small values fade out: 0.1 to the fifth
// runs 1000, 100, 10, 1 and then 0 units.
Currency CurrencyPower(Currency c, uint8_t n) {
  if (n == 0) return kCurrencyScale;
  if (c == 0 || n == 1) return c;
  Currency result = kCurrencyScale;
  for (int k = 0; k < n; ++k) {
    // Passing result as both input and output works because MultiplyCurrency takes its factors by
    // value and writes last.
    if (!MultiplyCurrency(result, c, result)) Overflow();
  }
  return result;
}

Currency TruncateCurrency(Currency c, int n) {
  if (c == 0) return 0;
  if (n > 4) n = 4;
  if (n < 0) n = 0;
  // Cut in whole units of 10^(4 - n) directly, which cannot overflow.
  int64_t unit = PowerOfTen(4 - n);
  return c / unit * unit;
}

Currency RoundCurrency(Currency c, int n) {
  if (c == 0) return 0;
  if (n > 4) n = 4;
  if (n < 0) n = 0;
  int64_t unit = PowerOfTen(4 - n);
  int64_t q = c / unit;
  int64_t r = c % unit;
  // The remainder is below 10,000, so doubling it cannot overflow. For 12345 at 3 decimals, unit
  // is 10, q 1234 and r 5; 10 >= 10 lifts q to 1235 and the result is 12350. At 4 decimals unit is
  // 1, r is 0 and the value stays.
  if ((r < 0 ? -r : r) * 2 >= unit) q += c < 0 ? -1 : 1;
  Currency result = 0;
  // Only rounding away from zero can fail here: the largest int64_t at 0 decimals would become
  // 9223372036854780000, which is beyond the range.
  if (__builtin_mul_overflow(q, unit, &result)) Overflow();
  return result;
}

}  // namespace cairn
