/*
 * Pins down the date and number arithmetic with worked cases: spans cut toward zero, ISO weeks at
 * the turn of the year, weekday selectors, millisecond splitting, and the rounding of
 * floating-point and currency values. One helper builds the dates from calendar parts, by way of a
 * day number and a time stamp. Currency arguments are raw counts of 1/10,000, so 12345 stands for
 * 1.2345. Many cases sit right at a limit, where an error of one unit would change the result.
 */
#include "engine/core/values/date_arith.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/locale/format_settings.h"

namespace cairn {
namespace {

using platform::EncodeDate;
using platform::EncodeTime;

// Through a time stamp, so that dates before 1899-12-30 carry their time of day as the class
// library counts it.
DateTime At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  // An impossible date is reported as a test failure, but the helper still returns a value.
  int32_t day = 0;
  EXPECT_TRUE(platform::TryEncodeDayNumber(y, m, d, day));
  // The time stamp takes milliseconds since midnight: 11:58 is (11 * 60 + 58) * 60 * 1000 =
  // 43,080,000.
  return platform::TimeStampToDateTime({day, ((h * 60 + n) * 60 + s) * 1000 + z});
}

TEST(DateArith, Spans) {
  EXPECT_EQ(HoursBetween(At(2005, 3, 1, 10, 59), At(2005, 3, 1, 11, 58)), 0);
  // 59 minutes across midnight: the day difference of 1 must not count as 24 full hours.
  EXPECT_EQ(HoursBetween(At(2005, 3, 1, 23, 30), At(2005, 3, 2, 0, 29)), 0);
  // Minus two and a half hours is cut toward zero, not down to -3.
  EXPECT_EQ(HoursBetween(At(2005, 3, 1, 12), At(2005, 3, 1, 9, 30)), -2);
  // 1.9 seconds count as 1.
  EXPECT_EQ(SecondsBetween(At(2005, 3, 1, 0, 0, 0, 100), At(2005, 3, 1, 0, 0, 2, 0)), 1);
  EXPECT_EQ(DaysBetween(At(2005, 3, 1, 18), At(2005, 3, 2, 6)), 0);
  EXPECT_EQ(DaysBetween(At(2005, 3, 1), At(2005, 3, 31)), 30);
  // One hour short of 14 days is still one whole week.
  EXPECT_EQ(WeeksBetween(At(2005, 3, 1, 12), At(2005, 3, 15, 11)), 1);
  EXPECT_EQ(WeeksBetween(At(2005, 3, 1), At(2005, 3, 15)), 2);
  // Spans beyond 24,855 days need 64 bits.
  EXPECT_EQ(SecondsBetween(At(1, 1, 1), At(9999, 12, 31)), int64_t{3652058} * 86400);
  EXPECT_EQ(SecondsBetween(At(9999, 12, 31), At(1, 1, 1)), -int64_t{3652058} * 86400);
  // Dates before 1899-12-30 count their time of day forward too.
  EXPECT_EQ(HoursBetween(At(1800, 1, 1, 6), At(1800, 1, 1, 18)), 12);
  // NaN is no date, and the conversion to a time stamp raises the error.
  EXPECT_THROW(SecondsBetween(std::nan(""), 0), platform::ConvertError);
}

TEST(DateArith, Calendar) {
  EXPECT_EQ(ISODayOfWeek(At(2005, 1, 3)), 1);  // Monday
  EXPECT_EQ(ISODayOfWeek(At(2005, 1, 2)), 7);  // Sunday
  // 2004 is a leap year, and a time of 23:59 must not push the date into the next day.
  EXPECT_EQ(DayOfYear(At(2004, 12, 31, 23, 59)), 366);
  EXPECT_EQ(DayOfYear(At(2005, 12, 31)), 365);
  EXPECT_EQ(DayOfYear(At(2005, 1, 1, 12)), 1);
  EXPECT_EQ(ISOWeekOneStart(2005), At(2005, 1, 3));
  // 1 January 2004 is a Thursday, so its week, which starts in December, is already week 1.
  EXPECT_EQ(ISOWeekOneStart(2004), At(2003, 12, 29));
  EXPECT_EQ(ISOWeekOneStart(2009), At(2008, 12, 29));
  struct Case {
    int y, m, d, week;
  };
  // The dates near a year's end show the week's year parting from the calendar year: 2005-01-01 is
  // in week 53 of 2004, and 2007-12-31 in week 1 of 2008.
  const Case weeks[] = {
      {2005, 1, 1, 53},   {2005, 1, 2, 53}, {2005, 1, 3, 1}, {2007, 12, 31, 1},  {2008, 12, 29, 1},
      {2009, 12, 31, 53}, {2010, 1, 3, 53}, {2010, 1, 4, 1}, {2004, 12, 31, 53}, {2005, 6, 15, 24},
  };
  // The dates are taken at 13:00, so a time of day that leaked into the count would show.
  for (const Case& c : weeks)
    EXPECT_EQ(ISOWeekNumber(At(c.y, c.m, c.d, 13)), c.week) << c.y << "-" << c.m << "-" << c.d;
  // Week 1 is by definition the week that holds 4 January, which gives a check for every year
  // without a table.
  for (int y = 1990; y < 2040; ++y) EXPECT_EQ(ISOWeekNumber(At(y, 1, 4)), 1) << y;
}

TEST(DateArith, NthWeekdayOfMonth) {
  // August 2005 starts on a Monday and has 31 days; Monday is weekday 2, Friday 6.
  EXPECT_TRUE(IsNthWeekdayOfMonth(32, 2, At(2005, 8, 1)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(33, 2, At(2005, 8, 8)));
  // August 2005 has five Mondays, so the last one, the 29th, is not the fourth, the 22nd, which
  // selector 35 picks below.
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, 2, At(2005, 8, 29)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(32, 2, At(2005, 8, 2)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(36, 6, At(2005, 8, 26)));
  // The 19th is a Friday, but the 26th follows it in the same month.
  EXPECT_FALSE(IsNthWeekdayOfMonth(36, 6, At(2005, 8, 19)));
  EXPECT_TRUE(IsNthWeekdayOfMonth(35, 2, At(2005, 8, 22)));
  // Selectors 31 and 37 lie just outside the range; the dates would match their neighbours 32 and
  // 36.
  EXPECT_FALSE(IsNthWeekdayOfMonth(31, 2, At(2005, 8, 1)));
  EXPECT_FALSE(IsNthWeekdayOfMonth(37, 2, At(2005, 8, 29)));
}

TEST(DateArith, MSecsSplitting) {
  EXPECT_EQ(YearsFromMSecs(31535999999LL), 0);
  // One year and one millisecond, negative: the year and the millisecond both carry the sign.
  EXPECT_EQ(YearsFromMSecs(-31536000001LL), -1);
  EXPECT_EQ(DaysFromMSecs(-31536000001LL), 0);
  EXPECT_EQ(MSecsFromMSecs(-31536000001LL), -1);
  // Each unit gets a different count, so a value read from the wrong unit cannot pass unnoticed.
  const int64_t ms = 2 * 31536000000LL + 3 * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6 * 1000LL + 7;
  EXPECT_EQ(YearsFromMSecs(ms), 2);
  EXPECT_EQ(DaysFromMSecs(ms), 3);
  EXPECT_EQ(HoursFromMSecs(ms), 4);
  EXPECT_EQ(MinsFromMSecs(ms), 5);
  EXPECT_EQ(SecsFromMSecs(ms), 6);
  EXPECT_EQ(MSecsFromMSecs(ms), 7);
}

TEST(DateArith, FloatRounding) {
  EXPECT_EQ(RoundFloat(2.5L, 0), 3);
  EXPECT_EQ(RoundFloat(-2.5L, 0), -3);
  EXPECT_EQ(RoundFloat(0, 3), 0);
  // 1.23 has no exact binary form, so such results are compared within a small tolerance.
  EXPECT_NEAR(static_cast<double>(RoundFloat(1.2345L, 2)), 1.23, 1e-15);
  EXPECT_NEAR(static_cast<double>(RoundFloat(-1.2351L, 2)), -1.24, 1e-15);
  // 1.005 is held as 1.00499999999999989...; the extended arithmetic keeps that below the half.
  EXPECT_NEAR(static_cast<double>(RoundFloat(1.005, 2)), 1.0, 1e-15);
  // Exact halves go away from zero at every scale.
  EXPECT_EQ(static_cast<double>(RoundFloat(1.375L, 2)), 1.38);
  EXPECT_EQ(static_cast<double>(RoundFloat(0.25L, 1)), 0.3);
  EXPECT_EQ(static_cast<double>(RoundFloat(-0.125L, 2)), -0.13);
  // The scaled value is far above 2^63, so the input comes back unchanged.
  EXPECT_EQ(RoundFloat(1e300L, 20), 1e300L);
  EXPECT_EQ(RoundFloat(0.123456789L, 25), RoundFloat(0.123456789L, 20));
  EXPECT_EQ(RoundFloat(std::nanl(""), 2), 0);
  EXPECT_NEAR(static_cast<double>(TruncateFloat(1.239L, 2)), 1.23, 1e-15);
  EXPECT_NEAR(static_cast<double>(TruncateFloat(-1.239L, 2)), -1.23, 1e-15);
  EXPECT_EQ(TruncateFloat(-7.9L, 0), -7);
  EXPECT_EQ(TruncateFloat(0, 5), 0);
  EXPECT_EQ(TruncateFloat(std::nanl(""), 5), 0);
  // Beyond the 64-bit range the value is kept, not wrapped.
  EXPECT_EQ(TruncateFloat(1e17L, 5), 1e17L);
  EXPECT_EQ(TruncateFloat(-1e30L, 0), -1e30L);
  // n above 20 counts as 20.
  EXPECT_EQ(TruncateFloat(0.123456789012345678901234L, 25), TruncateFloat(0.123456789012345678901234L, 20));
  EXPECT_EQ(IntPower(2, 10), 1024);
  EXPECT_EQ(IntPower(5, 0), 1);
  EXPECT_EQ(IntPower(0, 3), 0);
  EXPECT_EQ(IntPart(-3.7L), -3);
}

TEST(DateArith, CurrencyRounding) {
  // 1.2345 lies exactly halfway between 1.234 and 1.235 and goes away from zero.
  EXPECT_EQ(RoundCurrency(12345, 3), 12350);
  EXPECT_EQ(RoundCurrency(-12345, 3), -12350);
  EXPECT_EQ(RoundCurrency(12345, 9), 12345);
  EXPECT_EQ(RoundCurrency(25000, 0), 30000);
  EXPECT_EQ(RoundCurrency(-25000, 0), -30000);
  // 2.4999 is one unit below the half and goes down to 2.
  EXPECT_EQ(RoundCurrency(24999, 0), 20000);
  EXPECT_EQ(TruncateCurrency(-12399, 2), -12300);
  EXPECT_EQ(TruncateCurrency(12399, 0), 10000);
  EXPECT_EQ(TruncateCurrency(12399, 9), 12399);
  // Cutting moves toward zero, so even the largest value has a result in range.
  EXPECT_EQ(TruncateCurrency(INT64_MAX, 2), INT64_MAX / 100 * 100);
  EXPECT_EQ(IntCurrency(-12399), -10000);
  EXPECT_EQ(CurrencyPower(15000, 2), 22500);  // 1.5^2
  EXPECT_EQ(CurrencyPower(1000, 3), 10);      // 0.1^3
  EXPECT_EQ(CurrencyPower(1000, 5), 0);       // 0.00001 rounds to 0 (ties to even at each step)
  EXPECT_EQ(CurrencyPower(123, 0), 10000);
  EXPECT_EQ(CurrencyPower(0, 4), 0);
  // Ten million cubed: the square, 10^18 units, still fits, and the third factor leaves the range.
  EXPECT_THROW(CurrencyPower(100000000000LL, 3), platform::ConvertError);
  // The remainder 5807 is over half of 10,000, and rounding up passes the largest value.
  EXPECT_THROW(RoundCurrency(INT64_MAX, 0), platform::ConvertError);
}

}  // namespace
}  // namespace cairn
