// Calendar arithmetic on day numbers.
#include "platform/locale/date_calendar.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

#include "platform/locale/format_settings.h"

namespace platform {
namespace {

// Day number of 1970-01-01.
constexpr int64_t kUnixEpochDay = 719163;

}  // namespace

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Adds the days of the earlier months and of the i full years before this one, with one leap day
// per 4 years, less one per 100, plus one per 400. For 1899-12-30, n is 364 and i is 1898: 364 +
// 692770 + 474 - 18 + 4 = 693594, which is kDateDelta. day_number is untouched on failure.
bool TryEncodeDayNumber(int year, int month, int day, int32_t& day_number) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  int32_t n = day;
  for (int m = 1; m < month; ++m) n += DaysInMonth(year, m);
  int32_t i = year - 1;
  day_number = n + i * 365 + i / 4 - i / 100 + i / 400;
  return true;
}

bool TryDecodeDayNumber(int32_t day_number, int& year, int& month, int& day) {
  if (day_number < 1 || day_number > kMaxDayNumber) return false;
  // Civil date from days since 1970-01-01, counted in 400-year eras starting in March.
  int64_t z = day_number - kUnixEpochDay + 719468;
  // Starting years in March puts the leap day at the end of the year, so month lengths follow one
  // formula. Day 693594 gives z = 693899, era 4 and day of era 109511; then year of era 299, day
  // of year 304 and mp 9, which is 30 December 1899.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
  return true;
}

bool TryEncodeDate(int year, int month, int day, DateTime& date) {
  int32_t n = 0;
  if (!TryEncodeDayNumber(year, month, day, n)) return false;
  date = static_cast<double>(n - kDateDelta);
  return true;
}

DateTime EncodeDate(int year, int month, int day) {
  DateTime d = 0;
  if (!TryEncodeDate(year, month, day, d)) throw ConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& time) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || millisecond < 0 ||
      millisecond >= 1000) {
    return false;
  }
  time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / kMSecsPerDay;
  return true;
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  DateTime t = 0;
  if (!TryEncodeTime(hour, minute, second, millisecond, t)) throw ConvertError("Invalid argument to time encode");
  return t;
}

bool TryDateTimeToTimeStamp(DateTime value, TimeStamp& stamp) {
  // The test is a negated "in range", so NaN, for which both comparisons are false, is refused
  // too.
  if (!(value > -(kDateDelta + 1.0) && value < static_cast<double>(kMaxDayNumber - kDateDelta + 1))) return false;
  // Rounding comes before the split into day and time, so a value a fraction of a millisecond
  // short of midnight carries into the next day with time 0 instead of giving 24:00.
  long double ms = std::nearbyint(static_cast<long double>(value) * kMSecsPerDay);
  int64_t total = static_cast<int64_t>(ms);
  // Division truncates toward zero and the remainder is taken from the absolute value. For -1.25
  // the total is -108000000, giving day 693593 and time 21600000, which is 06:00.
  stamp.day = static_cast<int32_t>(kDateDelta + total / kMSecsPerDay);
  stamp.time = static_cast<int32_t>((total < 0 ? -total : total) % kMSecsPerDay);
  return true;
}

TimeStamp DateTimeToTimeStamp(DateTime value) {
  TimeStamp s;
  if (!TryDateTimeToTimeStamp(value, s)) throw ConvertError("Invalid argument to date encode");
  return s;
}

DateTime TimeStampToDateTime(const TimeStamp& stamp) {
  double days = static_cast<double>(stamp.day) - kDateDelta;
  double fraction = static_cast<double>(stamp.time) / kMSecsPerDay;
  // Before 1899-12-30 the fraction is subtracted, the inverse of the split above: day 693593 at
  // 06:00 gives -1.25, where adding would give -0.75.
  return days < 0 ? days - fraction : days + fraction;
}

void DecodeDate(DateTime date, int& year, int& month, int& day) {
  TimeStamp s;
  // Both checks are needed: day number 0 can pass the first and is refused only by the second.
  if (!TryDateTimeToTimeStamp(date, s) || !TryDecodeDayNumber(s.day, year, month, day)) {
    year = month = day = 0;
  }
}

void DecodeTime(DateTime time, int& hour, int& minute, int& second, int& millisecond) {
  TimeStamp s;
  // A value out of range decodes as midnight rather than failing.
  if (!TryDateTimeToTimeStamp(time, s)) s.time = 0;
  int32_t t = s.time;
  hour = t / 3600000;
  minute = t / 60000 % 60;
  second = t / 1000 % 60;
  millisecond = t % 1000;
}

int DayOfWeek(DateTime date) {
  TimeStamp s;
  if (!TryDateTimeToTimeStamp(date, s)) return 0;
  // Day 1 was a Monday and gives 2; 1899-12-30 is 693594, with remainder 6, and gives 7, Saturday.
  return s.day % 7 + 1;
}

DateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  DateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // The C library may report second 60 for a leap second, which EncodeTime would refuse with an
  // exception.
  int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  return d + EncodeTime(local.tm_hour, local.tm_min, sec, static_cast<int>(tv.tv_usec / 1000));
}

// Rounding down equals dropping the time of day here, because present dates are positive numbers.
DateTime Date() { return std::floor(Now()); }

int CurrentYear() {
  int y = 0, m = 0, d = 0;
  DecodeDate(Date(), y, m, d);
  return y;
}

}  // namespace platform
