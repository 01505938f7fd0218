/*
 * Loads a company's fiscal year, ranges and defaults from its record, then judges a document's
 * period against them. CompanyPeriods::Of reads the record; the check and the defaults work on the
 * plain struct, so they can be run on made-up numbers. Refusals leave as PeriodRefused, while a
 * period outside the expected range is a return value that the caller has to act on. Two-digit
 * years are widened by a separate function that needs no company.
 */
#include "app/kit/core/gl_period.h"

#include <cctype>

#include "platform/locale/date_calendar.h"

namespace kestal {

namespace {

// A missing field reads 0 just like a null one, and 0 is what the check and the defaults take as
// not set.
int32_t Read(platform::TDataSet& company, const char* name) {
  platform::TField* field = company.FindField(name);
  return field == nullptr || field->IsNull() ? 0 : field->AsInteger();
}

}  // namespace

const char* const kExpectedRangeWarning = "GL Period is not within expected range \ras defined by \"Your Company\".";

CompanyPeriods CompanyPeriods::Of(platform::TDataSet& company) {
  CompanyPeriods periods;
  periods.fiscal_year = Read(company, "FiscalYear");
  periods.allowed_from_year = Read(company, "EPeriodFromYYYY");
  periods.allowed_from_period = Read(company, "EPeriodFromPP");
  periods.allowed_to_year = Read(company, "EPeriodToYYYY");
  periods.allowed_to_period = Read(company, "EPeriodToPP");
  periods.expected_from_year = Read(company, "WPeriodFromYYYY");
  periods.expected_from_period = Read(company, "WPeriodFromPP");
  periods.expected_to_year = Read(company, "WPeriodToYYYY");
  periods.expected_to_period = Read(company, "WPeriodToPP");
  periods.default_period = Read(company, "DefaultPeriodPP");
  periods.default_year = Read(company, "DefaultPeriodYYYY");
  return periods;
}

PeriodVerdict CheckGLPeriod(const CompanyPeriods& company, int32_t year, int32_t period) {
  return CheckGLPeriod(company, std::optional<int32_t>(year), std::optional<int32_t>(period), {});
}

PeriodVerdict CheckGLPeriod(const CompanyPeriods& company, std::optional<int32_t> year_given,
                            std::optional<int32_t> period_given, const PeriodLabels& labels) {
  if (company.fiscal_year == 0) throw PeriodRefused("Current fiscal year is not yet defined...\rSee \"Your Company\"");
  if (!year_given) throw PeriodRefused("Field '" + labels.year + "' must have a value");
  const int32_t year = *year_given;
  if (year < company.fiscal_year) {
    throw PeriodRefused("GL Period is prior to current fiscal year \ras defined by \"Your Company\"");
  }
  if (!period_given) throw PeriodRefused("Field '" + labels.period + "' must have a value");
  const int32_t period = *period_given;
  // Computed in 64 bits, since a large year times 100 can overflow 32. Period 3 of 2024 becomes
  // 202403, so one comparison orders year and period together.
  const int64_t p = int64_t{year} * 100 + period;
  const int64_t from = int64_t{company.allowed_from_year} * 100 + company.allowed_from_period;
  const int64_t to = int64_t{company.allowed_to_year} * 100 + company.allowed_to_period;
  // Unset fields make an end 0. As a lower end that lets every later period pass, but as an upper
  // end it would refuse them all without the test to < 1.
  if (!(p >= from && (to < 1 || to >= p))) {
    throw PeriodRefused("GL Period is not within allowed range \ras defined by \"Your Company\"");
  }
  const int64_t wfrom = int64_t{company.expected_from_year} * 100 + company.expected_from_period;
  const int64_t wto = int64_t{company.expected_to_year} * 100 + company.expected_to_period;
  if (p < wfrom || (wto > 0 && wto < p)) return PeriodVerdict::kOutsideExpected;
  return PeriodVerdict::kAllowed;
}

DefaultPeriod DefaultPeriodOf(const CompanyPeriods& company, int32_t today_year, int32_t today_month) {
  // DefaultPeriod holds the period before the year, the reverse of the parameters. The two are
  // replaced independently: a default period of 3 with no default year gives period 3 of today's
  // year.
  DefaultPeriod result{today_month, today_year};
  if (company.default_period >= 1) result.period = company.default_period;
  if (company.default_year >= 1) result.year = company.default_year;
  return result;
}

DefaultPeriod NewDocumentPeriod(platform::TDataSet& company) {
  int year, month, day;
  platform::DecodeDate(platform::Date(), year, month, day);
  return DefaultPeriodOf(CompanyPeriods::Of(company), year, month);
}

std::optional<int32_t> YearFromTwoDigits(std::string_view text, std::string_view name, bool empty_clears) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  if (digits.empty() && empty_clears) return std::nullopt;
  // The length is checked before std::stoi, which therefore cannot overflow; the digit test then
  // catches texts such as "-1", which are short enough.
  bool valid = !digits.empty() && digits.size() <= 2;
  for (char c : digits) valid = valid && std::isdigit(static_cast<unsigned char>(c));
  if (!valid) throw PeriodRefused(std::string(name) + " invalid...\rEnter year as 2 digits");
  const int32_t value = std::stoi(digits);
  return value >= 50 ? 1900 + value : 2000 + value;
}

// The dereference holds because nullopt comes back only when empty_clears is true.
int32_t YearFromTwoDigits(const std::string& text) { return *YearFromTwoDigits(text, "Period", false); }

}  // namespace kestal
