// The rules of the company record's settings: years typed with two digits, the fiscal year that
// freezes once the company holds data, the check before the record is saved, and what a
// confirmed year end moves forward.
#pragma once

#include <string>
#include <string_view>

#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_database.h"
#include "platform/dataset/dataset.h"

namespace kestal {

// The year fields of the company record and the name each one's refusal starts with.
struct CompanyYearField {
  std::string_view field;
  std::string_view name;  // "<name> invalid...\rEnter year as 2 digits"
};
extern const CompanyYearField kCompanyYearFields[6];

// How the company record's fields are typed: its six years with two digits (each refusal
// named), its five periods 1 to 12.
const FieldList& CompanyFields();

// A typed year: empty is null (nullopt-like -1), 0..49 is 2000..2049, 50..99 is 1950..1999;
// anything else raises "<name> invalid...\rEnter year as 2 digits".
constexpr int kNoYear = -1;
int YearFromTwoDigits(std::string_view text, std::string_view name);

// Why the fiscal year may not change any more: the first of the journal vouchers, payables
// invoices, receivables invoices and ledger history that holds a row names it; empty when the
// company holds none of them.
std::string FiscalYearFrozenReason(cairn::TCairnDatabase& database);

// The check before the company record is saved: the refusal's message, or empty.
std::string CompanySaveRefusal(platform::TDataSet& company);

// After a confirmed year end: the fiscal year moves one forward and the default period and the
// four posting range ends move to its first period. The record must be in edit state.
void MoveYearsForward(platform::TDataSet& company);
// The question asked before the years move.
std::string YearEndQuestion(int fiscal_year);

}  // namespace kestal
