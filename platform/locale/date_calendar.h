// The proleptic Gregorian calendar as the class library counts it.
//
// A date-time is a double counting days since 1899-12-30 00:00; the fraction is the time of
// day, taken without its sign for dates before that day (-1.25 is 1899-12-29 06:00).
// A time stamp is a pair of a day number (0001-01-01 is day 1, 1899-12-30 is day 693,594)
// and the milliseconds since midnight.
#pragma once

#include <cstdint>

namespace platform {

using DateTime = double;

struct TimeStamp {
  int32_t day = 0;   // 0001-01-01 is day 1
  int32_t time = 0;  // milliseconds since midnight
};

constexpr int32_t kDateDelta = 693594;  // day number of 1899-12-30
constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t kMaxDayNumber = 3652059;  // 9999-12-31

bool IsLeapYear(int year);
// 28..31 for month 1..12; 0 for an invalid month.
int DaysInMonth(int year, int month);

// Day number of a valid date; false for year outside 1..9999 or an invalid month or day.
bool TryEncodeDayNumber(int year, int month, int day, int32_t& day_number);
// Year, month and day of a day number in 1..kMaxDayNumber; false outside.
bool TryDecodeDayNumber(int32_t day_number, int& year, int& month, int& day);

// "Invalid argument to date encode" (ConvertError) for an invalid date.
DateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, DateTime& date);
// "Invalid argument to time encode" (ConvertError) unless hour < 24, minute < 60,
// second < 60 and millisecond < 1000.
DateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& time);

// Year, month and day of a date-time; all 0 outside 0001-01-01..9999-12-31.
void DecodeDate(DateTime date, int& year, int& month, int& day);
// Hour, minute, second and millisecond of the time of day (rounded to whole milliseconds).
void DecodeTime(DateTime time, int& hour, int& minute, int& second, int& millisecond);

// Whole milliseconds (ties to even), then the day part toward zero. False for NaN and
// values beyond day numbers 0..kMaxDayNumber + 1.
bool TryDateTimeToTimeStamp(DateTime value, TimeStamp& stamp);
// ConvertError("Invalid argument to date encode") where the Try form fails.
TimeStamp DateTimeToTimeStamp(DateTime value);
DateTime TimeStampToDateTime(const TimeStamp& stamp);

// 1 Sunday .. 7 Saturday.
int DayOfWeek(DateTime date);

// Today at midnight and now, in local time.
DateTime Date();
DateTime Now();
int CurrentYear();

}  // namespace platform
