// Date, time and number arithmetic of the SQL functions (EXTRACT, ROUND, TRUNCATE,
// YEARSFROMMSECS and its siblings), the server's scheduled events and session time-outs.
//
// Date-times are the class library's (days since 1899-12-30, see platform/locale/
// date_calendar.h). Spans convert both ends to time stamps and return a 64-bit count
// truncated toward zero; the day difference is multiplied in 64 bits, the rest computed in
// extended precision. Floating-point work uses long double (80-bit on x86-64).
#pragma once

#include <cstdint>

#include "engine/core/values/currency.h"
#include "platform/locale/date_calendar.h"

namespace cairn {

using platform::DateTime;

// Raise platform::ConvertError("Invalid argument to date encode") for a date-time outside
// 0001-01-01..9999-12-31 (or NaN).
int64_t SecondsBetween(DateTime from, DateTime to);
int64_t HoursBetween(DateTime from, DateTime to);
int64_t DaysBetween(DateTime from, DateTime to);
int64_t WeeksBetween(DateTime from, DateTime to);

// 1 Monday .. 7 Sunday.
int ISODayOfWeek(DateTime date);
// Whole days since 1 January of the date's year, plus 1.
int DayOfYear(DateTime date);
// The Monday of the week that holds 4 January of the year.
DateTime ISOWeekOneStart(int year);
int ISOWeekNumber(DateTime date);

constexpr int kFirstWeekdaySelector = 32;  // 32..35: first to fourth occurrence
constexpr int kLastWeekdaySelector = 36;
// Whether the date is the selected occurrence of the weekday (1 Sunday .. 7 Saturday) in
// its month; false for any other selector.
bool IsNthWeekdayOfMonth(int selector, int weekday, DateTime date);

// Splitting of a signed millisecond count (years of 365 days; divisions toward zero).
int64_t YearsFromMSecs(int64_t ms);
int64_t DaysFromMSecs(int64_t ms);
int64_t HoursFromMSecs(int64_t ms);
int64_t MinsFromMSecs(int64_t ms);
int64_t SecsFromMSecs(int64_t ms);
int64_t MSecsFromMSecs(int64_t ms);

long double IntPart(long double x);
long double IntPower(long double x, uint8_t n);
// Cut toward zero to n decimals (n above 20 counts as 20); 0 for 0 and NaN. Computed in
// floating point, so no magnitude overflows.
long double TruncateFloat(long double x, int n);
// Halves away from zero at n decimals (n above 20 counts as 20); 0 for 0 and NaN. The value
// is scaled by 10^n, so exact halves round away from zero.
long double RoundFloat(long double x, int n);

// The whole part of a currency value, toward zero.
Currency IntCurrency(Currency c);
// c to the power n with each product rounded to 1/10,000 (ties to even); 1.0 for n = 0.
// Raises platform::ConvertError("Floating point overflow") outside the currency range.
Currency CurrencyPower(Currency c, uint8_t n);
// Cut toward zero to n decimals (n above 4 counts as 4).
Currency TruncateCurrency(Currency c, int n);
// Halves away from zero at n decimals (n above 4 counts as 4). Raises ConvertError
// ("Floating point overflow") when rounding up leaves the currency range.
Currency RoundCurrency(Currency c, int n);

}  // namespace cairn
