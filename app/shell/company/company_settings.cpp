// The company record's settings rules.
#include "app/shell/company/company_settings.h"

#include <charconv>
#include <memory>
#include <stdexcept>

#include "app/kit/core/gl_period.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// FiscalYear stands alone, while each of the other five years has a matching "PP" period field,
// listed in CompanyFields.
const CompanyYearField kCompanyYearFields[6] = {
    {"FiscalYear", "Current Fiscal Year"},      {"DefaultPeriodYYYY", "Default Period"},
    {"WPeriodFromYYYY", "Warn Before Period"},  {"WPeriodToYYYY", "Warn After Period"},
    {"EPeriodFromYYYY", "Error Before Period"}, {"EPeriodToYYYY", "Error After Period"},
};

// The third argument selects the kit's function of the same name, which returns an optional;
// without it this function would call itself. A missing year becomes kNoYear here.
int YearFromTwoDigits(std::string_view text, std::string_view name) {
  return kestal::YearFromTwoDigits(text, name, true).value_or(kNoYear);
}

const FieldList& CompanyFields() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const FieldList fields = [] {
    FieldList list{"Company", {}};
    for (const CompanyYearField& year : kCompanyYearFields) {
      FieldFormat year_format = TwoDigitYear(std::string(year.field), {});
      year_format.year_name = year.name;
      year_format.empty_year_clears = true;
      list.fields.push_back(std::move(year_format));
    }
    for (const char* period : {"DefaultPeriodPP", "WPeriodFromPP", "WPeriodToPP", "EPeriodFromPP", "EPeriodToPP"}) {
      list.fields.push_back(PeriodField(period, {}));
    }
    return list;
  }();
  return fields;
}

std::string FiscalYearFrozenReason(cairn::TCairnDatabase& database) {
  struct Holder {
    const char* table;
    const char* what;
  };
  static const Holder kHolders[] = {
      {"JV", "Journal Voucher(s) exist."},
      {"APInv", "AP Invoice(s) exist."},
      {"ARInv", "AR Invoice(s) exist."},
      {"GLHist", "GL History exists."},
  };
  // The order of the list decides the message: with both vouchers and ledger history present, the
  // vouchers are named and the later tables are not opened. Each table lives for one pass, and one
  // that fails to open raises its error to the caller.
  for (const Holder& holder : kHolders) {
    cairn::TCairnTable table;
    table.SetSessionName(database.SessionName());
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName(holder.table);
    table.SetReadOnly(true);
    table.Open();
    if (!table.IsEmpty()) {
      return std::string("Fiscal Year cannot be changed...\r") + holder.what + "\rPress Esc to undo";
    }
  }
  return {};
}

std::string CompanySaveRefusal(platform::TDataSet& company) {
  const platform::TField& name = company.FieldByName("CompanyName");
  if (name.IsNull() || name.AsString().empty()) return "Field 'Company Name' must have a value";
  const platform::TField& year = company.FieldByName("FiscalYear");
  // Null is tested before the number is read. Both ends are allowed: 1989 and 2050 pass, 1988 and
  // 2051 are refused.
  if (year.IsNull() || year.AsInteger() < 1989 || year.AsInteger() > 2050) {
    return "Fiscal Year must be between 1989 and 2050";
  }
  return {};
}

// Only sets fields and leaves the post to the caller. From fiscal year 2024 with default period 12
// of 2024, the record goes to 2025 and period 1 of 2025.
void MoveYearsForward(platform::TDataSet& company) {
  const int year = company.FieldByName("FiscalYear").AsInteger() + 1;
  company.FieldByName("FiscalYear").SetAsInteger(year);
  platform::TField& default_year = company.FieldByName("DefaultPeriodYYYY");
  // A default that is null or zero stays so: a company that works without a default period does
  // not gain one at year end.
  if (!default_year.IsNull() && default_year.AsInteger() > 0) default_year.SetAsInteger(year);
  platform::TField& default_period = company.FieldByName("DefaultPeriodPP");
  if (!default_period.IsNull() && default_period.AsInteger() > 0) default_period.SetAsInteger(1);
  // Unlike the default, the four range ends are set whatever they held, even null, so warning and
  // error ranges all start and end at period 1 of the new year.
  for (const char* range : {"WPeriodFrom", "WPeriodTo", "EPeriodFrom", "EPeriodTo"}) {
    company.FieldByName(std::string(range) + "YYYY").SetAsInteger(year);
    company.FieldByName(std::string(range) + "PP").SetAsInteger(1);
  }
}

// Takes the year being closed, so it must be read before MoveYearsForward: 2024 asks to close 2024
// and speaks of statements for 2025.
std::string YearEndQuestion(int fiscal_year) {
  const std::string year = std::to_string(fiscal_year);
  return "Year End: Permanently close " + year + "?\r\rGL balances have been carried forward, etc. so you can now " +
         "print financial statements for " + std::to_string(fiscal_year + 1) + ".  You can leave " + year +
         " open if there will be more transactions.";
}

}  // namespace kestal
