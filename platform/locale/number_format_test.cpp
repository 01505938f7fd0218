/*
 * Checks the texts that FormatFloat and FormatCurr build from a picture, plus the currency style
 * of FloatToStrF and CurrToStrF. The two golden tests walk tables of picture, value and expected
 * text through the overloads that take no settings, so their "." and "," depend on the current
 * settings at run time. The separator and currency tests pass their own FormatSettings instead,
 * changing a local copy and leaving the current settings alone.
 */
#include "platform/locale/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

// Two sections, so negatives get parentheses instead of a sign, and zero falls back to the
// positive section. The "#" after "0.00" allows an optional third decimal.
constexpr const char* kLedger = "#,###,##0.00#;(#,###,##0.00#)";

TEST(NumberFormat, FormatFloatGolden) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {kLedger, -1234.5, "(1,234.50)"},
      {kLedger, 1234.5, "1,234.50"},
      {kLedger, 1234567.125, "1,234,567.125"},
      {kLedger, 0.0, "0.00"},
      {kLedger, -0.0001, "0.00"},  // rounds to zero: positive section, no sign
      {kLedger, -0.0005, "(0.001)"},
      {kLedger, 12345678901.0, "12,345,678,901.00"},
      {"#,###,##0.00###;(#,###,##0.00###)", 3.14159265, "3.14159"},
      {"0.00#", 2.5, "2.50"},
      {"0.00#", -2.5, "-2.50"},
      {"0.00#", 2.0005, "2.001"},
      {"0.00", 2.675, "2.68"},  // 15 significant digits, then half away from zero
      {"0.00", 0.125, "0.13"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#", 0.0, ""},
      {"#.##", 0.5, ".5"},
      {"#.##", 5.0, "5"},
      {"0.##", 5.0, "5"},
      {"000", 7.0, "007"},
      {"00.0", 123.45, "123.5"},
      {"$#,##0.00", -1234.5, "-$1,234.50"},
      {"#,##0;(#,##0);Zero", 0.0, "Zero"},
      {"#,##0;(#,##0);Zero", -0.4, "Zero"},
      {"#,##0;;Zero", -12.0, "-12"},
      {"'Total: '0.0", 7.25, "Total: 7.3"},
      {"\"#\"0", 7.0, "#7"},
      {"0.00E+00", 12345.0, "1.23E+04"},
      {"0.00E+00", 0.00012345, "1.23E-04"},
      {"0.0E-0", 12345.0, "1.2E4"},
      {"0.0E-0", 9.96, "1.0E1"},
      {"00.0E+0", 12345.0, "12.3E+3"},
      {"0.0E+0", 0.0, "0.0E+0"},
      {"", 1.5, "1.5"},
  };
  // The picture and value are streamed because the cases share one assertion; without them a
  // failure would not tell which row broke.
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
}

// Values are raw counts of 1/10,000: 26750 is 2.675 and must give 2.68. INT64_MIN is included
// because its magnitude has no positive int64_t counterpart.
TEST(NumberFormat, FormatCurrRoundsExactDecimals) {
  struct Case {
    const char* format;
    Currency value;
    const char* text;
  };
  const Case cases[] = {
      {kLedger, -12345000, "(1,234.50)"},
      {kLedger, 12345, "1.235"},  // 1.2345 at three places, half away from zero
      {"0.00", 26750, "2.68"},
      {"0.00", -26750, "-2.68"},
      {"0.0000", 1, "0.0001"},
      {"#,##0.00", INT64_MAX, "922,337,203,685,477.58"},
      {"#,##0.00", INT64_MIN, "-922,337,203,685,477.58"},
      {"", 125000, "12.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCurr(c.format, c.value), c.text) << c.format << " " << c.value;
}

TEST(NumberFormat, SeparatorsComeFromTheSettings) {
  // The picture keeps "," and "." in their fixed roles; only the output characters are swapped.
  FormatSettings german;
  german.decimal_separator = ',';
  german.thousand_separator = '.';
  EXPECT_EQ(FormatFloat(kLedger, -1234.5, german), "(1.234,50)");
  EXPECT_EQ(FormatCurr("#,##0.00", 12345678900, german), "1.234.567,89");
}

TEST(NumberFormat, NonFiniteValues) {
  EXPECT_EQ(FormatFloat(kLedger, std::numeric_limits<double>::infinity()), "INF");
  EXPECT_EQ(FormatFloat(kLedger, std::nan("")), "NAN");
}

TEST(NumberText, CurrencyFormatPlacesTheCurrencyString) {
  FormatSettings s;
  EXPECT_EQ(FloatToStrF(1234.5, FloatFormat::kCurrency, 15, 2, s), "$1,234.50");
  EXPECT_EQ(FloatToStrF(-1234.5, FloatFormat::kCurrency, 15, 2, s), "($1,234.50)");
  EXPECT_EQ(CurrToStrF(-12345000, FloatFormat::kCurrency, 2, s), "($1,234.50)");
  // -0.001 rounds to 0.00 at two decimals, so the parentheses must vanish along with the sign.
  EXPECT_EQ(FloatToStrF(-0.001, FloatFormat::kCurrency, 15, 2, s), "$0.00");
  s.currency_string = "EUR";
  // Format 3 puts the currency string after the amount with a space; negative format 8 does the
  // same with a leading minus.
  s.currency_format = 3;
  s.negative_currency_format = 8;
  EXPECT_EQ(FloatToStrF(5.0, FloatFormat::kCurrency, 15, 2, s), "5.00 EUR");
  EXPECT_EQ(FloatToStrF(-5.0, FloatFormat::kCurrency, 15, 2, s), "-5.00 EUR");
  s.negative_currency_format = 1;
  // -50000 is -5 currency units; with zero decimals no decimal separator may appear.
  EXPECT_EQ(CurrToStrF(-50000, FloatFormat::kCurrency, 0, s), "-EUR5");
}

}  // namespace
}  // namespace platform
