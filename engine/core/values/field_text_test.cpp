/*
 * Pins the text conversions of field values to literal results: canonical texts, import and export
 * formats, error messages and conversions inside a value buffer. DayNumber and Ms build the
 * expected stored values from calendar and clock parts, and MessageOf turns a raised ConvertError
 * into its text. TextBuffer lays a text into a buffer, and Stored and StoredText read the result
 * back. The in-place tests reuse one buffer, so some steps work on the bytes the step before left
 * there and their order matters.
 */
#include "engine/core/values/field_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/values/bcd.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/date_text.h"
#include "platform/locale/format_settings.h"

namespace cairn {
namespace {

using platform::ConvertError;

// An impossible date marks the test as failed but does not stop it, since EXPECT_TRUE is not fatal
// and a value is still returned.
int32_t DayNumber(int y, int m, int d) {
  int32_t n = 0;
  EXPECT_TRUE(platform::TryEncodeDayNumber(y, m, d, n));
  return n;
}

// Does no range check, so the parts must already be valid: Ms(7, 5, 0, 250) is 425 minutes, 25,500
// seconds, 25,500,250 ms.
int32_t Ms(int h, int n, int s = 0, int z = 0) { return ((h * 60 + n) * 60 + s) * 1000 + z; }

// Takes a plain function pointer, so only lambdas without captures fit. When nothing is raised the
// result is empty, which matches no expected message; exceptions of other types pass through to
// the test framework.
std::string MessageOf(void (*f)()) {
  try {
    f();
  } catch (const ConvertError& e) {
    return e.what();
  }
  return "";
}

TEST(FieldText, CanonicalWriters) {
  EXPECT_EQ(DateToText(DayNumber(99, 1, 5)), "0099-01-05");
  EXPECT_EQ(DateToText(DayNumber(2005, 12, 31)), "2005-12-31");
  EXPECT_EQ(TimeToText(Ms(7, 5)), "07:05");
  EXPECT_EQ(TimeToText(Ms(7, 5, 9)), "07:05:09");
  // The digits after the point are a count of milliseconds, not a decimal fraction: 50 ms is ".50"
  // and 250 ms is ".250".
  EXPECT_EQ(TimeToText(Ms(7, 5, 9, 50)), "07:05:09.50");
  EXPECT_EQ(TimeToText(Ms(7, 5, 0, 250)), "07:05:00.250");
  EXPECT_EQ(DateTimeToText(DayNumber(2005, 1, 2) * 86400000.0 + Ms(13, 4, 5)), "2005-01-02 13:04:05");
  EXPECT_EQ(DateTimeToText(DayNumber(2005, 1, 2) * 86400000.0 + 0.6), "2005-01-02 00:00:00.1");  // whole milliseconds
  EXPECT_EQ(BooleanToText(true), "True");
  EXPECT_EQ(BooleanToText(false), "False");
  // These three values lie just outside the range: day 0 precedes 0001-01-01, 86,400,000 ms is the
  // midnight that ends the day, and -1 is before any stored timestamp.
  EXPECT_THROW(DateToText(0), ConvertError);
  EXPECT_THROW(TimeToText(86400000), ConvertError);
  EXPECT_THROW(DateTimeToText(-1), ConvertError);
}

TEST(FieldText, CanonicalParsers) {
  EXPECT_EQ(TextToDate("2005-1-2"), DayNumber(2005, 1, 2));
  EXPECT_EQ(TextToDate("0099-01-05"), DayNumber(99, 1, 5));
  EXPECT_EQ(TextToTime("12:15 AM"), Ms(0, 15));
  EXPECT_EQ(TextToTime("12:15 PM"), Ms(12, 15));
  // Reading follows the same rule as writing: ".4" is 4 ms, not 400.
  EXPECT_EQ(TextToTime("1:02:03.4 pm"), Ms(13, 2, 3, 4));
  EXPECT_EQ(TextToTime("23:59:59.999"), Ms(23, 59, 59, 999));
  EXPECT_EQ(TextToTime(" 7:05 "), Ms(7, 5));
  EXPECT_EQ(TextToDateTime("2005-01-02 13:04"), DayNumber(2005, 1, 2) * 86400000.0 + Ms(13, 4));
  // A time alone is placed on 1899-12-30; a date alone, below, gets midnight.
  EXPECT_EQ(TextToDateTime("10:00"), kTimestampOfDateDelta + Ms(10, 0));
  EXPECT_EQ(TextToDateTime("2005-01-02"), DayNumber(2005, 1, 2) * 86400000.0);
  EXPECT_TRUE(TextToBoolean("tRuE"));
  EXPECT_FALSE(TextToBoolean("FALSE"));
  EXPECT_EQ(TextToFloat("-1.5e3"), -1500.0);
  EXPECT_EQ(FloatToText(0.1), "0.1");
  EXPECT_EQ(CurrencyToText(-123450), "-12.345");
  // Currency counts ten-thousandths, so 1.23455 is 12345.5 units and must round to 12346 rather
  // than be cut to 12345.
  EXPECT_EQ(TextToCurrency("1.23455"), 12346);

  struct Failure {
    void (*call)();
    const char* message;
  };
  // Each message quotes the whole input. "1005" fails for want of a colon, and a bad date inside a
  // date and time is reported as a bad date and time.
  const Failure failures[] = {
      {[] { TextToDate("2005/01/02"); }, "'2005/01/02' is not a valid date"},
      {[] { TextToDate("2005-02-30"); }, "'2005-02-30' is not a valid date"},
      {[] { TextToTime("1005"); }, "'1005' is not a valid time"},
      {[] { TextToTime("24:00"); }, "'24:00' is not a valid time"},
      {[] { TextToDateTime("2005-02-30 10:00"); }, "'2005-02-30 10:00' is not a valid date and time"},
      {[] { TextToDateTime("junk"); }, "'junk' is not a valid date and time"},
      {[] { TextToBoolean("yes"); }, "'yes' is not a valid boolean"},
      {[] { TextToFloat("1,5"); }, "'1,5' is not a valid floating point value"},
      {[] { TextToInt("9x"); }, "'9x' is not a valid integer value"},
  };
  for (const Failure& f : failures) EXPECT_EQ(MessageOf(f.call), f.message);
}

TEST(FieldText, CanonicalTextsRoundTrip) {
  // Day 1 and day 3652059 are the two ends of the range, 0001-01-01 and 9999-12-31; 693594 is
  // 1899-12-30.
  for (int32_t day : {1, 2, 693594, 731947, 3652059}) EXPECT_EQ(TextToDate(DateToText(day)), day);
  for (int32_t ms : {0, 1, 50, 999, 1000, 60000, Ms(7, 5, 0, 250), 86399999}) EXPECT_EQ(TextToTime(TimeToText(ms)), ms);
  // Exact comparison of doubles is sound here: the largest stamp is about 3.2e14, far below 2^53,
  // so whole milliseconds have no rounding error.
  for (double stamp :
       {86400000.0, DayNumber(2005, 1, 2) * 86400000.0 + Ms(1, 2, 3, 4), 3652059 * 86400000.0 + 86399999}) {
    EXPECT_EQ(TextToDateTime(DateTimeToText(stamp)), stamp);
  }
  for (double x : {0.0, -1.5, 1e-7, 123456.75, 6.25e100}) EXPECT_EQ(TextToFloat(FloatToText(x)), x);
  // INT64_MIN is the hard case, because its magnitude has no positive int64 counterpart and the
  // sign cannot simply be stripped first.
  for (Currency c : {Currency{0}, Currency{1}, Currency{-123450}, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(TextToCurrency(CurrencyToText(c)), c);
  }
  // Under a comma separator the canonical texts still use ".".
  platform::FormatSettings comma;
  comma.decimal_separator = ',';
  platform::ScopedFormatSettings scope(comma);
  EXPECT_EQ(FloatToText(-2.5), "-2.5");
  EXPECT_EQ(TextToFloat("-2.5"), -2.5);
  EXPECT_EQ(CurrencyToText(25000), "2.5");
  EXPECT_EQ(TextToCurrency("2.5"), 25000);
  // Shows that the comma setting is really in force; without this check the four before it would
  // pass even if the scope had no effect.
  EXPECT_EQ(FloatToSystemText(2.5), "2,5");
}

TEST(FieldText, ValidFieldValueTexts) {
  struct Case {
    const char* text;
    EngineFieldType type;
    bool valid;
  };
  // Keywords match in any case but must suit the type: CURRENT_TIMESTAMP is refused for a plain
  // date. Numbers are held to the range of the type, so 70000 fails as a small integer and passes
  // as an integer, and 1e20 exceeds the Currency limit of about 9.2e14.
  const Case cases[] = {
      {"", kFieldTypeBlob, true},
      {"x", kFieldTypeBlob, false},
      {"", kFieldTypeInteger, true},
      {"anything", kFieldTypeString, true},
      {"current_date", kFieldTypeDate, true},
      {"current_date", kFieldTypeTimestamp, true},
      {"Current_Time", kFieldTypeTime, true},
      {"CURRENT_TIME", kFieldTypeTimestamp, true},
      {"CURRENT_TIMESTAMP", kFieldTypeTimestamp, true},
      {"CURRENT_TIMESTAMP", kFieldTypeDate, false},
      {"2005-01-02", kFieldTypeDate, true},
      {"2005-02-30", kFieldTypeDate, false},
      {"10:00", kFieldTypeTimestamp, true},
      {"2005-01-02 10:00", kFieldTypeTimestamp, true},
      {"10:00", kFieldTypeTime, true},
      {"10", kFieldTypeTime, false},
      {"70000", kFieldTypeSmallInt, false},
      {"70000", kFieldTypeInteger, true},
      {"-32768", kFieldTypeSmallInt, true},
      {"65535", kFieldTypeWord, true},
      {"-1", kFieldTypeWord, false},
      {"9223372036854775807", kFieldTypeLargeInt, true},
      {"true", kFieldTypeBoolean, true},
      {"1", kFieldTypeBoolean, false},
      {"1.5e3", kFieldTypeFloat, true},
      {"1.5x", kFieldTypeFloat, false},
      {"12.34", kFieldTypeBcd, true},
      {"1e20", kFieldTypeBcd, false},
      {"x", kFieldTypeVarBytes, true},
      {"x", kFieldTypeCursor, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidFieldValueText(c.text, c.type), c.valid) << c.text << " " << int(c.type);
}

TEST(FieldText, ImportDates) {
  platform::FormatSettings window50;
  window50.two_digit_year_century_window = 50;
  platform::ScopedFormatSettings scope(window50);
  // Passing 2005 as the current year keeps the results independent of the clock. With the window
  // of 50, 04 becomes 2004 while 60 below goes back to 1960 instead of on to 2060.
  EXPECT_EQ(ImportTextToDate("02/29/04", "MM/DD/YY", 2005), DayNumber(2004, 2, 29));
  EXPECT_EQ(ImportTextToDate("29.02.2004", "dd.mm.yyyy", 2005), DayNumber(2004, 2, 29));
  EXPECT_EQ(ImportTextToDate("12/31/60", "m/d/y", 2005), DayNumber(1960, 12, 31));
  EXPECT_EQ(ImportTextToDate("2004-2-9", "YYYY-M-D", 2005), DayNumber(2004, 2, 9));
  // The parts are found by their separators, not by the widths in the format, so eight digits in a
  // row fail.
  EXPECT_EQ(MessageOf([] { ImportTextToDate("02292004", "MMDDYYYY", 2005); }), "'02292004' is not a valid date");
  EXPECT_THROW(ImportTextToDate("02/30/2004", "MM/DD/YYYY", 2005), ConvertError);
  EXPECT_THROW(ImportTextToDate("02/30", "MM/DD/YYYY", 2005), ConvertError);
}

TEST(FieldText, ImportTimes) {
  EXPECT_EQ(ImportTextToTime("01:30:00 PM", "hh:mm:ss AM/PM"), Ms(13, 30));
  EXPECT_EQ(ImportTextToTime("12:05:00 am", "hh:mm:ss am/pm"), Ms(0, 5));
  EXPECT_EQ(ImportTextToTime("12:05:00 PM", "hh:mm:ss am/pm"), Ms(12, 5));
  EXPECT_EQ(ImportTextToTime("13:45:10.250", "hh:mm:ss.zzz"), Ms(13, 45, 10, 250));
  EXPECT_EQ(ImportTextToTime("13.45", "hh.mm"), Ms(13, 45));
  // "n" is not a format letter: the minutes read as 0.
  EXPECT_EQ(ImportTextToTime("13:45:10", "hh:nn:ss"), Ms(13, 0, 45));
  EXPECT_EQ(MessageOf([] { ImportTextToTime("25:00", "hh:mm"); }), "'25:00' is not a valid time");

  // The time may contain a blank of its own, so "PM" has to stay with the time when date and time
  // are separated.
  EXPECT_EQ(ImportTextToTimestamp("02/29/2004 01:30:00 PM", "MM/DD/YYYY", "hh:mm:ss AM/PM"),
            DayNumber(2004, 2, 29) * 86400000.0 + Ms(13, 30));
  EXPECT_EQ(MessageOf([] { ImportTextToTimestamp("02/29/2004", "MM/DD/YYYY", "hh:mm"); }),
            "'02/29/2004' is not a valid date and time");
  EXPECT_EQ(MessageOf([] { ImportTextToTimestamp("02/29/2004 10:00", "", "hh:mm"); }),
            "'02/29/2004 10:00' is not a valid date and time");
  // Here both parts are present, so the date parser raises its own error, quoting only the date.
  // The two failures above quote the full text.
  EXPECT_EQ(MessageOf([] { ImportTextToTimestamp("02/30/2004 10:00", "MM/DD/YYYY", "hh:mm"); }),
            "'02/30/2004' is not a valid date");
}

TEST(FieldText, ImportExportNumbers) {
  EXPECT_EQ(ImportTextToFloat("1,5", ','), 1.5);
  EXPECT_EQ(ImportTextToCurrency("-2;25", ';'), -22500);
  EXPECT_EQ(ExportFloatToText(',', -0.5), "-0,5");
  EXPECT_EQ(ExportCurrencyToText('#', 12345), "1#2345");
}

// The 0xCC fill leaves no zero bytes after the text, so a conversion that forgets its terminator
// shows up. The text and its terminator must fit in size; the copy does not check.
std::vector<uint8_t> TextBuffer(const std::string& text, size_t size = kValueBufferSize) {
  std::vector<uint8_t> b(size, 0xCC);
  std::memcpy(b.data(), text.c_str(), text.size() + 1);
  return b;
}

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. The buffer must hold at least sizeof(T) bytes.
template <typename T>
T Stored(const std::vector<uint8_t>& b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

std::string StoredText(const std::vector<uint8_t>& b) { return std::string(reinterpret_cast<const char*>(b.data())); }

TEST(FieldText, InPlaceDateTimeConversions) {
  auto b = TextBuffer("2005-01-02");
  EXPECT_TRUE(TextToStoredDateTime(b, kFieldTypeDate));
  EXPECT_EQ(Stored<int32_t>(b), DayNumber(2005, 1, 2));
  b = TextBuffer("junk");
  EXPECT_FALSE(TextToStoredDateTime(b, kFieldTypeDate));
  // Failure still overwrites the text, with the stored form of 1899-12-30 00:00: its day number
  // for a date, 0 for a time, both combined for a timestamp.
  EXPECT_EQ(Stored<int32_t>(b), kDateDelta);
  b = TextBuffer("junk");
  EXPECT_FALSE(TextToStoredDateTime(b, kFieldTypeTime));
  EXPECT_EQ(Stored<int32_t>(b), 0);
  b = TextBuffer("junk");
  EXPECT_FALSE(TextToStoredDateTime(b, kFieldTypeTimestamp));
  EXPECT_EQ(Stored<double>(b), kTimestampOfDateDelta);
  b = TextBuffer("junk");
  EXPECT_TRUE(TextToStoredDateTime(b, kFieldTypeInteger));
  EXPECT_EQ(StoredText(b), "junk");

  b = TextBuffer("1/2/05 1:04 PM");
  ASSERT_TRUE(ImportTextToDateTime(b, kFieldTypeTimestamp, "M/D/YY", "h:mm AM/PM"));
  double stamp = Stored<double>(b);
  // The in-place import takes no current year, so the expected year is worked out from today's
  // date and the active window; a fixed 2005 would fail in time.
  int year = platform::ApplyTwoDigitYearWindow(5, platform::CurrentFormatSettings()->two_digit_year_century_window,
                                               CurrentYear());
  EXPECT_EQ(stamp, DayNumber(year, 1, 2) * 86400000.0 + Ms(13, 4));

  std::memcpy(b.data(), &stamp, sizeof stamp);
  // Export formats write minutes as "nn", whereas the import format above reads them with "mm".
  ASSERT_TRUE(ExportDateTimeToText(b, kFieldTypeTimestamp, "yyyy-mm-dd", "hh:nn"));
  EXPECT_EQ(StoredText(b), std::to_string(year) + "-01-02 13:04");
  int32_t time = Ms(9, 5, 7);
  std::memcpy(b.data(), &time, sizeof time);
  ASSERT_TRUE(ExportDateTimeToText(b, kFieldTypeTime, "", "h:nn:ss am/pm"));
  EXPECT_EQ(StoredText(b), "9:05:07 am");
  int32_t bad = -5;
  std::memcpy(b.data(), &bad, sizeof bad);
  EXPECT_FALSE(ExportDateTimeToText(b, kFieldTypeDate, "yyyy", ""));
  EXPECT_EQ(StoredText(b), "");
  // A text that does not fit the buffer fails rather than overrunning it.
  auto small = std::vector<uint8_t>(8, 0);
  int32_t day = DayNumber(2005, 1, 2);
  std::memcpy(small.data(), &day, sizeof day);
  // With English names the text would be "Sunday, January 2, 2005", 23 characters and a terminator
  // against 8 bytes.
  EXPECT_FALSE(ExportDateTimeToText(small, kFieldTypeDate, "dddd, mmmm d, yyyy", ""));
}

TEST(FieldText, InPlaceNumberConversions) {
  auto b = TextBuffer("12,5");
  ASSERT_TRUE(ImportTextToNumber(b, kFieldTypeFloat, 0, ','));
  EXPECT_EQ(Stored<double>(b), 12.5);
  b = TextBuffer("x");
  EXPECT_FALSE(ImportTextToNumber(b, kFieldTypeFloat, 0, ','));
  EXPECT_EQ(Stored<double>(b), 0.0);
  b = TextBuffer("-12,345");
  ASSERT_TRUE(ImportTextToNumber(b, kFieldTypeBcd, 2, ','));
  Currency c = 0;
  ASSERT_TRUE(BCDToCurrency(ReadBcd(b.data()), c));
  // At scale 2 the value -12.345 is stored as -12.34, not -12.35, hence -123400 ten-thousandths.
  EXPECT_EQ(c, -123400);
  // Works on the BCD left by the import above, so it must run before the buffer is refilled.
  ASSERT_TRUE(ExportNumberToText(b, kFieldTypeBcd, ';'));
  EXPECT_EQ(StoredText(b), "-12;34");
  b = TextBuffer("x");
  EXPECT_FALSE(ImportTextToNumber(b, kFieldTypeBcd, 2, ','));
  ASSERT_TRUE(BCDToCurrency(ReadBcd(b.data()), c));
  EXPECT_EQ(c, 0);
  double x = 0.25;
  std::memcpy(b.data(), &x, sizeof x);
  ASSERT_TRUE(ExportNumberToText(b, kFieldTypeFloat, ','));
  EXPECT_EQ(StoredText(b), "0,25");
}

TEST(FieldText, StoredTimestampsAndDateTimes) {
  platform::DateTime dt = 0;
  ASSERT_TRUE(StoredTimestampToDateTime(kTimestampOfDateDelta + Ms(6, 0), dt));
  EXPECT_EQ(dt, 0.25);
  double stamp = 0;
  ASSERT_TRUE(DateTimeToStoredTimestamp(-1.25, stamp));
  // In a negative date-time the fraction still counts forward from midnight: -1.25 is day -1 at
  // 06:00, that is 1899-12-29 06:00, not 18:00 on the day before.
  EXPECT_EQ(stamp, (kDateDelta - 1) * 86400000.0 + Ms(6, 0));
  EXPECT_FALSE(StoredTimestampToDateTime(-1, dt));
  // Only 693,593 days lie between 0001-01-01 and 1899-12-30, so -700000 falls before the first
  // valid day.
  EXPECT_FALSE(DateTimeToStoredTimestamp(-700000, stamp));
}

}  // namespace
}  // namespace cairn
