/*
 * Checks conversions between numbers and texts in both directions: integers, doubles and currency
 * counts. Tables pair an input with its expected text or value, and for parsing also with an ok
 * flag; the value columns count only where that flag is true. Formatting rounds halves away from
 * zero, whereas reading or converting to currency rounds ties to even, and separate tests hold
 * each rule. Calls without a settings argument use the current settings and expect "." as decimal
 * separator, except inside the scoped swap of the last test.
 */
#include "platform/locale/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

// The neighbouring rows mark where notation changes: 999999999999999 stays fixed and 1e15 turns
// scientific; 0.00001 stays fixed and 0.000001 does not. The row just under 0.0001 shows that
// rounding to 15 digits can carry into a higher decimal place before the notation is chosen.
TEST(NumberText, FloatToStrGolden) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {1e20, "1E20"},
      {1.5e300, "1.5E300"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1E-6"},
      {-1.5e-7, "-1.5E-7"},
      {0.30000000000000004, "0.3"},
      {1000000000000005.0, "1.00000000000001E15"},  // halves round away from zero
      {9.9999999999999995e-5, "0.0001"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
      {4.9406564584124654e-324, "4.94065645841247E-324"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.value;
}

TEST(NumberText, FloatToStrUsesDecimalSeparator) {
  FormatSettings comma;
  comma.decimal_separator = ',';
  EXPECT_EQ(FloatToStr(-2.25, comma), "-2,25");
  EXPECT_EQ(FloatToStr(2.5e-9, comma), "2,5E-9");
  EXPECT_EQ(FloatToStrF(2.345, FloatFormat::kFixed, 15, 2, comma), "2,35");
  // Rounds to zero at two decimals, so the minus sign must go.
  EXPECT_EQ(FloatToStrF(-0.004, FloatFormat::kFixed, 15, 2, comma), "0,00");
  EXPECT_EQ(FloatToStrF(12.0, FloatFormat::kFixed, 15, 3, comma), "12,000");
}

TEST(NumberText, StrToFloat) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1", true, 1},          {" -2.5 ", true, -2.5}, {"+.5", true, 0.5},  {"5.", true, 5},     {"1e3", true, 1000},
      {"1.5E-2", true, 0.015}, {"0.1", true, 0.1},     {"1e-400", true, 0}, {"", false, 0},      {" ", false, 0},
      {"-", false, 0},         {"e5", false, 0},       {"1e", false, 0},    {"1,5", false, 0},   {"1.2.3", false, 0},
      {"1e400", false, 0},     {"INF", false, 0},      {"$10", false, 0},   {"12abc", false, 0}, {"1 2", false, 0},
  };
  for (const Case& c : cases) {
    // A value no row expects, so a call that reports success without writing its result is caught.
    double v = -99;
    EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  try {
    StrToFloat("abc");
    // Reached only if StrToFloat returns normally; without it a missing exception would pass
    // unnoticed.
    FAIL();
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
  }
}

TEST(NumberText, FloatTextRoundTripsAtFifteenDigits) {
  const double values[] = {1.25, -3.0e-5, 123456.789, 6.02214076e23, 1.79769313486231e308, 2.2250738585072014e-308};
  for (double v : values) {
    double back = StrToFloat(FloatToStr(v));
    // Fifteen significant digits can be off by up to 5e-15 of the value, so exact equality cannot
    // be demanded; the tolerance is relative because the values span the whole double range.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
  // Fifteen digits round the largest double up beyond the double range: its text does not read back.
  EXPECT_EQ(FloatToStr(1.7976931348623157e308), "1.79769313486232E308");
  double v = 0;
  EXPECT_FALSE(TryStrToFloat("1.79769313486232E308", v));
}

// The widths have separate expectations because the same text can differ: "$FFFFFFFF" is -1 in 32
// bits but 4294967295 in 64, and "2147483648" fits only the wider type. "42 " must fail, since
// blanks are allowed only in front.
TEST(NumberText, StrToInt) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t v32;
    bool ok64;
    int64_t v64;
  };
  const Case cases[] = {
      {"0", true, 0, true, 0},
      {"  42", true, 42, true, 42},
      {"+7", true, 7, true, 7},
      {"-2147483648", true, INT32_MIN, true, -2147483648LL},
      {"2147483647", true, INT32_MAX, true, 2147483647},
      {"2147483648", false, 0, true, 2147483648LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"$FF", true, 255, true, 255},
      {"0x10", true, 16, true, 16},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 4294967295LL},
      {"$100000000", false, 0, true, 4294967296LL},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"42 ", false, 0, false, 0},
      {"", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"$G", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    // Separate variables, reset for each row, keep one width's result from standing in for the
    // other's.
    int32_t v32 = 0;
    int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.text;
    }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
    if (c.ok64) {
      EXPECT_EQ(v64, c.v64) << c.text;
    }
  }
  EXPECT_THROW(StrToInt("x"), ConvertError);
  try {
    StrToInt64("12x");
  } catch (const ConvertError& e) {
    EXPECT_STREQ(e.what(), "'12x' is not a valid integer value");
  }
}

// Each count is written in the general format, cut to two decimals and padded to six. -1 loses its
// sign only in the two-decimal column, where its digits vanish, and 99995 carries from 9.9995 to
// 10.00.
TEST(NumberText, CurrencyTexts) {
  struct Case {
    Currency value;
    const char* general;
    const char* fixed2;
    const char* fixed6;
  };
  const Case cases[] = {
      {0, "0", "0.00", "0.000000"},
      {125000, "12.5", "12.50", "12.500000"},
      {-1, "-0.0001", "0.00", "-0.000100"},
      {-123450, "-12.345", "-12.35", "-12.345000"},  // cut half away from zero
      {1000000, "100", "100.00", "100.000000"},
      {99995, "9.9995", "10.00", "9.999500"},
      {INT64_MAX, "922337203685477.5807", "922337203685477.58", "922337203685477.580700"},
      {INT64_MIN, "-922337203685477.5808", "-922337203685477.58", "-922337203685477.580800"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CurrToStr(c.value), c.general);
    EXPECT_EQ(CurrToStrF(c.value, FloatFormat::kFixed, 2), c.fixed2);
    EXPECT_EQ(CurrToStrF(c.value, FloatFormat::kFixed, 6), c.fixed6);
  }
  // 5000 is half a currency unit: with no decimals it rounds away from zero to 1, where ties to
  // even would give 0.
  EXPECT_EQ(CurrToStrF(5000, FloatFormat::kFixed, 0), "1");
  EXPECT_EQ(CurrToStrF(-5000, FloatFormat::kFixed, 0), "-1");
}

// The rows come in ties and near-ties: 0.00005 is half a unit and goes to the even 0, 0.00015 goes
// to 2, and 0.000050001 lies above the tie and gives 1. The range rows show that the negative side
// reaches one unit further.
TEST(NumberText, StrToCurrRoundsTiesToEven) {
  struct Case {
    const char* text;
    bool ok;
    Currency value;
  };
  const Case cases[] = {
      {"1.23455", true, 12346},
      {"1.23445", true, 12344},
      {"1.234450001", true, 12345},
      {"-1.23455", true, -12346},
      {"0.00005", true, 0},
      {"0.00015", true, 2},
      {"0.000050001", true, 1},
      {"0.000005", true, 0},
      {"12", true, 120000},
      {"1e2", true, 1000000},
      {"1.5e-3", true, 15},
      {" 3.25 ", true, 32500},
      {"922337203685477.5807", true, INT64_MAX},
      {"-922337203685477.5808", true, INT64_MIN},
      {"922337203685477.5808", false, 0},
      {"1e15", false, 0},
      {"-0", true, 0},
      {"abc", false, 0},
      {"1,5", false, 0},
      {"0.00000000000000000000000000000000000000001", true, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value absent from the table, so a success that leaves v unwritten fails the
    // comparison.
    Currency v = -99;
    EXPECT_EQ(TryStrToCurr(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberText, FloatToCurrencyBankersRounding) {
  Currency c = 0;
  EXPECT_TRUE(FloatToCurrency(0.00005L, c));
  EXPECT_EQ(c, 0);
  EXPECT_TRUE(FloatToCurrency(0.00015L, c));
  EXPECT_EQ(c, 2);
  // Minus two and a half units must go to the even -2; rounding away from zero would give -3.
  EXPECT_TRUE(FloatToCurrency(-2.5L / 10000, c));
  EXPECT_EQ(c, -2);
  EXPECT_TRUE(FloatToCurrency(1.5, c));
  EXPECT_EQ(c, 15000);
  // 1e15 scaled by 10,000 is 1e19, beyond the 64-bit limit of about 9.22e18.
  EXPECT_FALSE(FloatToCurrency(1e15L, c));
  EXPECT_FALSE(FloatToCurrency(std::nanl(""), c));
  EXPECT_FALSE(FloatToCurrency(std::numeric_limits<long double>::infinity(), c));
  EXPECT_THROW(FloatToCurrency(1e300L), ConvertError);
}

TEST(NumberText, SwappedSettingsAreRestored) {
  FormatSettings comma;
  comma.decimal_separator = ',';
  {
    // Changes the current settings for the enclosing block, which is how the overloads without a
    // settings argument see the comma. The block must close before the last check, as the scope's
    // end brings the old settings back.
    ScopedFormatSettings scope(comma);
    EXPECT_EQ(FloatToStr(1.5), "1,5");
    EXPECT_EQ(StrToCurr("2,5"), 25000);
  }
  EXPECT_EQ(FloatToStr(1.5), "1.5");
}

}  // namespace
}  // namespace platform
