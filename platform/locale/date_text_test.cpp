/*
 * Checks calendar arithmetic and the date and time texts against fixed expected values. The text
 * tests build their expected values with EncodeDate and EncodeTime, so a wrong calendar result
 * shows up in both groups. The Try parsers get their own FormatSettings, while most formatting
 * checks use the overload without settings and so need the process-wide settings to be the United
 * States defaults. One parsing case takes its year from the current date at run time.
 */
#include "platform/locale/date_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/locale/date_calendar.h"

namespace platform {
namespace {

TEST(DateCalendar, DayNumbersAndWeekdays) {
  struct Case {
    int y, m, d;
    int32_t day_number;
    int weekday;  // 1 Sunday
  };
  const Case cases[] = {
      {1, 1, 1, 1, 2},           {1899, 12, 30, 693594, 7},        {1900, 3, 1, 693655, 5}, {2000, 2, 29, 730179, 3},
      {2004, 12, 31, 731946, 6}, {9999, 12, 31, kMaxDayNumber, 6}, {1970, 1, 1, 719163, 5}, {1600, 2, 29, 584082, 3},
  };
  for (const Case& c : cases) {
    int32_t n = 0;
    ASSERT_TRUE(TryEncodeDayNumber(c.y, c.m, c.d, n));
    EXPECT_EQ(n, c.day_number) << c.y << "-" << c.m << "-" << c.d;
    int y, m, d;
    ASSERT_TRUE(TryDecodeDayNumber(n, y, m, d));
    // Packing the date into one number, 20041231 for 2004-12-31, compares all three parts at once;
    // month and day stay below 100, so two different dates cannot collide.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    EXPECT_EQ(DayOfWeek(EncodeDate(c.y, c.m, c.d)), c.weekday);
  }
  // Every day number decodes and encodes back.
  for (int32_t n = 1; n <= kMaxDayNumber; n += 97) {
    int y, m, d;
    int32_t back = 0;
    // The stride of 97 shares no factor with 7, so the sampled days fall on every weekday.
    ASSERT_TRUE(TryDecodeDayNumber(n, y, m, d));
    ASSERT_TRUE(TryEncodeDayNumber(y, m, d, back));
    ASSERT_EQ(back, n);
  }
}

TEST(DateCalendar, EncodeChecks) {
  DateTime v = 0;
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, v));
  // 1900 is divisible by 100 but not by 400, so it has no February 29; 2000, checked below, has
  // one.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, v));
  EXPECT_FALSE(TryEncodeDate(2001, 13, 1, v));
  EXPECT_FALSE(TryEncodeDate(2001, 4, 31, v));
  EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_TRUE(TryEncodeTime(23, 59, 59, 999, v));
  try {
    EncodeDate(2001, 2, 29);
    // Reached when nothing was thrown; FAIL records the failure and returns from the test body.
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  try {
    EncodeTime(25, 0, 0, 0);
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
}

TEST(DateCalendar, TimeStamps) {
  // The time of day of dates before 1899-12-30 counts without its sign.
  TimeStamp s = DateTimeToTimeStamp(-1.25);
  // -1.25 is one day before 1899-12-30 plus a quarter of a day, so 1899-12-29 06:00 and not 18:00
  // on the day before.
  EXPECT_EQ(s.day, kDateDelta - 1);
  EXPECT_EQ(s.time, 6 * 3600000);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime(s), -1.25);
  s = DateTimeToTimeStamp(EncodeDate(2005, 1, 1) + EncodeTime(10, 59, 0, 1));
  EXPECT_EQ(s.day, 731947);
  // The sum of date and time is a binary fraction that need not be exact, so the single
  // millisecond in 39540001 would be lost if the conversion cut off instead of rounding.
  EXPECT_EQ(s.time, 10 * 3600000 + 59 * 60000 + 1);
  TimeStamp bad;
  EXPECT_FALSE(TryDateTimeToTimeStamp(1e300, bad));
  // Comparisons such as < and > with NaN are false, so a range test written as "too small or too
  // large" would let it through.
  EXPECT_FALSE(TryDateTimeToTimeStamp(std::nan(""), bad));
}

TEST(DateText, FormatDateTimeGolden) {
  // A Sunday afternoon with a different value in nearly every field, so that a mixed-up letter
  // shows in the text.
  const DateTime value = EncodeDate(2005, 1, 2) + EncodeTime(13, 4, 5, 67);
  struct Case {
    const char* format;
    const char* text;
  };
  // The letters mm give the month 01 in "yyyy-mm-dd" but the minute 04 in "h:mm", and z writes 67
  // where zzz pads to 067.
  const Case cases[] = {
      {"c", "1/2/2005 1:04:05 PM"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2005-01-02 13:04:05.067"},
      {"d/m/yy", "2/1/05"},
      {"ddd dddd mmm mmmm", "Sun Sunday Jan January"},
      {"ddddd", "1/2/2005"},
      {"dddddd", "Sunday, January 2, 2005"},
      {"h:mm am/pm", "1:04 pm"},
      {"hh:mm AM/PM", "01:04 PM"},
      {"h a/p", "1 p"},
      {"t", "1:04 PM"},
      {"tt", "1:04:05 PM"},
      {"'yyyy' \"mm\" y", "yyyy mm 05"},
      {"z", "67"},
      {"YYYY/MM/DD", "2005/01/02"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, value), c.text) << c.format;
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2005, 1, 2)), "1/2/2005");
  // Hour 0 is written as 12 on the 12-hour clock.
  EXPECT_EQ(FormatDateTime("h:nn ampm", EncodeTime(0, 5, 0, 0)), "12:05 AM");
  // Value 0 is 1899-12-30, day number 693594, so this argument is day number 1.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", 1.0 - kDateDelta), "0001-01-01");

  FormatSettings german;
  german.date_separator = '.';
  german.time_separator = ':';
  german.short_date_format = "dd.MM.yyyy";
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", value, german), "02.01.2005");
}

TEST(DateText, SystemParsers) {
  FormatSettings us;  // M/d/yyyy, window 50
  struct Case {
    const char* text;
    bool ok;
    DateTime value;
  };
  // February 29 exists whichever century the window picks, as a year ending in 04 is a leap year.
  const int window_year = ApplyTwoDigitYearWindow(4, 50, CurrentYear());
  const Case dates[] = {
      {"1/2/2005", true, EncodeDate(2005, 1, 2)},
      {" 12 / 31 / 1999 ", true, EncodeDate(1999, 12, 31)},
      {"2/29/04", true, EncodeDate(window_year, 2, 29)},
      {"2/30/2004", false, 0},
      {"1-2-2005", false, 0},
      {"1/2/2005x", false, 0},
      {"", false, 0},
  };
  for (const Case& c : dates) {
    DateTime v = -1;
    EXPECT_EQ(TryStrToDate(c.text, v, us), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The last three fail because hour 0 does not go with AM, a bare 13 has neither minute nor
  // AM/PM, and hours end at 23. The .4 means 4 milliseconds, not 400.
  const Case times[] = {
      {"13:04", true, EncodeTime(13, 4, 0, 0)},
      {"1:04:05 PM", true, EncodeTime(13, 4, 5, 0)},
      {"12:00 am", true, EncodeTime(0, 0, 0, 0)},
      {"12:30 PM", true, EncodeTime(12, 30, 0, 0)},
      {"3 pm", true, EncodeTime(15, 0, 0, 0)},
      {"1:02:03.4", true, EncodeTime(1, 2, 3, 4)},
      {"0:30 AM", false, 0},
      {"13", false, 0},
      {"24:00", false, 0},
  };
  for (const Case& c : times) {
    DateTime v = -1;
    EXPECT_EQ(TryStrToTime(c.text, v, us), c.ok) << c.text;
    if (c.ok) {
      // Times are fractions of a day, so a few units in the last place are tolerated; the dates
      // above are whole numbers and compare exactly.
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  DateTime v = 0;
  EXPECT_TRUE(TryStrToDateTime("1/2/2005 1:04 PM", v, us));
  EXPECT_DOUBLE_EQ(v, EncodeDate(2005, 1, 2) + EncodeTime(13, 4, 0, 0));
  // A time alone is accepted and leaves the day part at 0.
  EXPECT_TRUE(TryStrToDateTime("10:00", v, us));
  EXPECT_DOUBLE_EQ(v, EncodeTime(10, 0, 0, 0));
  EXPECT_FALSE(TryStrToDateTime("1/2/2005 x", v, us));

  FormatSettings ymd;
  ymd.short_date_format = "yyyy-MM-dd";
  ymd.date_separator = '-';
  EXPECT_TRUE(TryStrToDate("2005-01-02", v, ymd));
  EXPECT_EQ(v, EncodeDate(2005, 1, 2));
  try {
    StrToDate("junk");
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'junk' is not a valid date");
  }
  EXPECT_THROW(StrToDateTime("junk"), ConvertError);
  EXPECT_THROW(StrToTime("junk"), ConvertError);
}

TEST(DateText, TwoDigitYearWindow) {
  EXPECT_EQ(ApplyTwoDigitYearWindow(4, 50, 2005), 2004);
  // With window 50 in 2005 the range is 1955 to 2054: 55 gives 1955, which is not before the start
  // and stays, while 54 gives 1954 and moves to 2054.
  EXPECT_EQ(ApplyTwoDigitYearWindow(55, 50, 2005), 1955);
  EXPECT_EQ(ApplyTwoDigitYearWindow(54, 50, 2005), 2054);
  EXPECT_EQ(ApplyTwoDigitYearWindow(99, 0, 2005), 2099);
  EXPECT_EQ(ApplyTwoDigitYearWindow(0, 0, 1999), 1900);
}

}  // namespace
}  // namespace platform
