// The ledger period check every document with a year and a period passes before it is saved.
//
// A period is compared as year × 100 + period; a range end below 1 is open. The allowed range
// refuses, the expected range only warns (the window asks, and Cancel aborts the save).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/dataset/dataset.h"

namespace kestal {

// The company's fiscal year and posting ranges, as the company record holds them.
struct CompanyPeriods {
  int32_t fiscal_year = 0;
  int32_t allowed_from_year = 0, allowed_from_period = 0, allowed_to_year = 0, allowed_to_period = 0;
  int32_t expected_from_year = 0, expected_from_period = 0, expected_to_year = 0, expected_to_period = 0;
  int32_t default_period = 0, default_year = 0;

  // Read from the company record (empty fields read 0).
  static CompanyPeriods Of(platform::TDataSet& company);
};

// A period the company refuses; the message is the one the user sees.
class PeriodRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PeriodVerdict { kAllowed, kOutsideExpected };

// Refuses (PeriodRefused) without a fiscal year, before it, or outside the allowed range;
// answers kOutsideExpected when the expected range does not hold the period.
PeriodVerdict CheckGLPeriod(const CompanyPeriods& company, int32_t year, int32_t period);

// The labels an empty year and an empty period are named by in their refusals.
struct PeriodLabels {
  std::string year = "Year of Period";
  std::string period = "Period";
};

// The same check for a document whose year or period may be empty (nullopt), each refused in its
// place: after the fiscal year's test an empty year ("Field 'Year of Period' must have a value"),
// after the test against the fiscal year an empty period ("Field 'Period' must have a value").
PeriodVerdict CheckGLPeriod(const CompanyPeriods& company, std::optional<int32_t> year, std::optional<int32_t> period,
                            const PeriodLabels& labels);

// "GL Period is not within expected range \ras defined by \"Your Company\"." (title "Warning").
extern const char* const kExpectedRangeWarning;

// A new document's period and year: the company's default period and year when they are 1 or
// more, else the month and year of `today`.
struct DefaultPeriod {
  int32_t period;
  int32_t year;
};
DefaultPeriod DefaultPeriodOf(const CompanyPeriods& company, int32_t today_year, int32_t today_month);
// The same for a document started today, from the company record.
DefaultPeriod NewDocumentPeriod(platform::TDataSet& company);

// A year typed with two digits: 50..99 are 1950..1999, 0..49 are 2000..2049 (spaces around the
// digits do not count); anything else is refused with "<name> invalid...\rEnter year as 2
// digits". An empty text is no year (nullopt) where `empty_clears`, else refused too.
std::optional<int32_t> YearFromTwoDigits(std::string_view text, std::string_view name, bool empty_clears);
// The same for a ledger period's year: "Period invalid...", an empty text refused.
int32_t YearFromTwoDigits(const std::string& text);

}  // namespace kestal
