/*
 * Drives the period check through tables of company settings and documents, and compares the
 * message or verdict with the expected one. MessageOf turns a refusal into text, and an empty
 * string stands for no refusal, so refusals, warnings and acceptance fit one column. Most tests
 * fill the struct by hand; the last one goes through a company record to tie the field names to
 * it.
 */
#include "app/kit/core/gl_period.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/core/company_test_support.h"

namespace kestal {
namespace {

using kit_testing::CompanyTest;
using kit_testing::MessageOf;

// The messages are written out again here, so a change to a text the user sees fails the test.
const char* const kNoFiscalYear = "Current fiscal year is not yet defined...\rSee \"Your Company\"";
const char* const kPrior = "GL Period is prior to current fiscal year \ras defined by \"Your Company\"";
const char* const kNotAllowed = "GL Period is not within allowed range \ras defined by \"Your Company\"";
const char* const kWarn = "warn";

TEST(GLPeriodCheck, RefusesOrWarnsByTheCompanysRanges) {
  // Fields not named stay 0, so this company has a lower end of 202401, no upper end and no
  // expected range.
  CompanyPeriods open_from_2024{.fiscal_year = 2024, .allowed_from_year = 2024, .allowed_from_period = 1};
  // Allowed from 202403 to 202409, expected from 202404 to 202406; the cases step across each of
  // the four ends.
  CompanyPeriods closed{.fiscal_year = 2024,
                        .allowed_from_year = 2024,
                        .allowed_from_period = 3,
                        .allowed_to_year = 2024,
                        .allowed_to_period = 9,
                        .expected_from_year = 2024,
                        .expected_from_period = 4,
                        .expected_to_year = 2024,
                        .expected_to_period = 6};
  CompanyPeriods no_year = closed;
  no_year.fiscal_year = 0;
  struct Case {
    // A reference, so the companies have to be declared before the table and outlive it.
    const CompanyPeriods& company;
    int year, period;
    const char* expected;  // a refusal, kWarn, or "" for allowed
  } cases[] = {
      {no_year, 2024, 5, kNoFiscalYear},  // before any range check
      {no_year, 2023, 1, kNoFiscalYear},
      {closed, 2023, 12, kPrior},
      {open_from_2024, 2024, 1, ""},  // both end fields 0: open, and no expected range
      {open_from_2024, 2031, 12, ""},
      {closed, 2024, 2, kNotAllowed},
      {closed, 2024, 3, kWarn},  // allowed, before the expected range
      {closed, 2024, 4, ""},
      {closed, 2024, 6, ""},
      {closed, 2024, 7, kWarn},
      {closed, 2024, 9, kWarn},
      {closed, 2024, 10, kNotAllowed},
      {closed, 2025, 1, kNotAllowed},
  };
  for (const Case& c : cases) {
    std::string outcome;
    std::string refusal = MessageOf(
        [&] { outcome = CheckGLPeriod(c.company, c.year, c.period) == PeriodVerdict::kOutsideExpected ? kWarn : ""; });
    // A throw leaves outcome empty, so the refusal is compared when there is one and the verdict
    // otherwise.
    EXPECT_EQ(refusal.empty() ? outcome : refusal, c.expected) << c.year << "/" << c.period;
  }
}

TEST(GLPeriodCheck, TwoDigitYearsAndDefaultPeriods) {
  struct Case {
    const char* typed;
    int year;  // 0: refused
  } cases[] = {{"50", 1950}, {"99", 1999}, {"0", 2000}, {"00", 2000}, {"49", 2049}, {"7", 2007},
               {"", 0},      {"100", 0},   {"2024", 0}, {"-1", 0},    {"a1", 0}};
  for (const Case& c : cases) {
    // An expected 0 can stand for a refusal because accepted years lie between 1950 and 2049.
    if (c.year == 0) {
      EXPECT_EQ(MessageOf([&] { YearFromTwoDigits(c.typed); }), "Period invalid...\rEnter year as 2 digits") << c.typed;
    } else {
      EXPECT_EQ(YearFromTwoDigits(c.typed), c.year) << c.typed;
    }
  }
  DefaultPeriod today = DefaultPeriodOf(CompanyPeriods{}, 2026, 12);
  EXPECT_EQ(today.period, 12);
  EXPECT_EQ(today.year, 2026);
  DefaultPeriod preset = DefaultPeriodOf(CompanyPeriods{.default_period = 3, .default_year = 2024}, 2026, 12);
  EXPECT_EQ(preset.period, 3);
  EXPECT_EQ(preset.year, 2024);
}

TEST(GLPeriodCheck, AnEmptyYearOrPeriodIsRefusedInItsPlace) {
  const CompanyPeriods open{.fiscal_year = 2024, .allowed_from_year = 2024, .allowed_from_period = 1};
  CompanyPeriods no_year = open;
  no_year.fiscal_year = 0;
  // Other words than the defaults, to show that the caller's labels reach the messages.
  const PeriodLabels labels{.year = "Year", .period = "GL Period"};
  const std::optional<int32_t> none;
  struct Case {
    const CompanyPeriods& company;
    std::optional<int32_t> year, period;
    std::string expected;
  } cases[] = {
      {no_year, none, none, kNoFiscalYear},  // the fiscal year first
      {open, none, 3, "Field 'Year' must have a value"},
      {open, none, none, "Field 'Year' must have a value"},
      {open, 2023, none, kPrior},  // the year's own test before the empty period
      {open, 2024, none, "Field 'GL Period' must have a value"},
      {open, 2024, 3, ""},
  };
  for (const Case& c : cases) {
    // The verdict is dropped here: an accepted period just yields an empty message.
    EXPECT_EQ(MessageOf([&] { CheckGLPeriod(c.company, c.year, c.period, labels); }), c.expected)
        << c.year.value_or(-1) << "/" << c.period.value_or(-1);
  }
  EXPECT_EQ(MessageOf([&] { CheckGLPeriod(open, 2024, none, {}); }), "Field 'Period' must have a value");
}

TEST_F(CompanyTest, CompanyPeriodsAreReadFromTheCompanyRecord) {
  // The upper allowed end and the lower expected end are left out, so both are open and only the
  // end at 202406 parts the two verdicts below.
  SetCompany({{"FiscalYear", 2024},
              {"EPeriodFromYYYY", 2024},
              {"EPeriodFromPP", 1},
              {"WPeriodToYYYY", 2024},
              {"WPeriodToPP", 6}});
  CompanyPeriods periods = CompanyPeriods::Of(context_->Company());
  EXPECT_EQ(periods.fiscal_year, 2024);
  EXPECT_EQ(periods.allowed_to_year, 0) << "an empty field reads 0";
  EXPECT_EQ(CheckGLPeriod(periods, 2024, 6), PeriodVerdict::kAllowed);
  EXPECT_EQ(CheckGLPeriod(periods, 2024, 7), PeriodVerdict::kOutsideExpected);
}

}  // namespace
}  // namespace kestal
