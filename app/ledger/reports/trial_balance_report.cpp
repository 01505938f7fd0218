/*
 * Builds the definition of the trial balance: its columns, where its rows come from and which
 * bands print them. The rows are the accounts in order of number, and a callback fills in the type
 * name and four amounts, looked up in the actual and budget tables for the chosen year. The detail
 * band prints an account and the summary band adds the amounts up. Columns, calculated values and
 * bands are tied together by field name, so a renamed field must change in all of them.
 */
#include "app/ledger/reports/trial_balance_report.h"

#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"

namespace kestal {

namespace {

constexpr double kAmountWidth = 85;
// The order matters: change and balance alternate, so an even position gets the heading "Change",
// and the positions also set the columns from left to right.
const std::vector<std::string> kAmounts = {"ActualChange", "ActualBalance", "BudgetChange", "BudgetBalance"};

}  // namespace

ReportDefinition TrialBalanceDefinition(ApplicationContext& context, const TrialBalanceOptions& options) {
  ReportDefinition report{.title = "Trial Balance", .subtitles = {{options.period_caption}}};
  report.columns = {TextColumn("GLAccount", "Account no.", 0, 72), TextColumn("AccountName", "Name", 74, 282),
                    TextColumn("AccountTypeName", "Type", 358, 48)};
  // The four amounts at the right-hand edge.
  const double first_amount = report.width - static_cast<double>(kAmounts.size()) * kAmountWidth;
  // Four columns of 85 take the last 340 of the width. Column n starts 85 * n into that and is 82
  // wide, which leaves a gap of 3 before the next.
  for (size_t n = 0; n < kAmounts.size(); ++n) {
    report.columns.push_back(MoneyColumn(kAmounts[n], n % 2 == 0 ? "Change" : "Balance",
                                         first_amount + static_cast<double>(n) * kAmountWidth, kAmountWidth - 3));
  }
  report.spans = {{"----------- Actual -----------", "ActualChange", "ActualBalance"},
                  {"---------- Budget -----------", "BudgetChange", "BudgetBalance"}};

  // Shared because the callback outlives this function; its copies go on using the same tables.
  auto totals = std::make_shared<ReadTables>(context);
  const platform::Variant year(options.year);
  const int32_t period = options.period;
  report.source = {.table = "GLAccnt",
                   .index = "GLAccount",
                   .fields = {"GLAccount", "AccountName"},
                   .calculated = {"AccountTypeName", "ActualChange", "ActualBalance", "BudgetChange", "BudgetBalance"},
                   .calculate = [totals, year, period](const platform::TDataSet& account, CalculatedValues& values) {
                     const platform::TField& type = account.FieldByName("AccountType");
                     values.Set("AccountTypeName", type.IsNull() ? "" : AccountTypeName(type.AsInteger()));
                     // The values stand in the order of the fields named in Locate, account first
                     // and year second.
                     const platform::Variant key =
                         platform::VarArrayOf({platform::Variant(IntegerOf(account.FieldByName("GLAccountID"))), year});
                     auto amounts_of = [&totals, &key](const char* table) {
                       cairn::TCairnTable& rows = totals->Get(table);
                       // Without a row for the year the amounts are empty ones, so an account with
                       // neither actuals nor budget is dropped by the detail band's condition.
                       return rows.Locate("GLAccountID;GLYear", key, {}) ? YearAmounts::Of(rows) : YearAmounts{};
                     };
                     const YearAmounts actual = amounts_of("GLActual");
                     const YearAmounts budget = amounts_of("GLBudget");
                     values.Set("ActualChange", platform::Variant::FromCurrency(actual.Change(period)));
                     values.Set("ActualBalance", platform::Variant::FromCurrency(actual.Balance(period)));
                     values.Set("BudgetChange", platform::Variant::FromCurrency(budget.Change(period)));
                     values.Set("BudgetBalance", platform::Variant::FromCurrency(budget.Balance(period)));
                   }};

  RowBand account{.name = "Account", .height = 16, .condition = {.any_non_zero = kAmounts}};
  for (const PageColumn& column : report.columns) account.cells.push_back(ValueIn(column, 1));
  report.detail = {account};

  RowBand summary{.name = "Totals", .height = 24, .condition = {.min_lines = 1}};
  for (const std::string& amount : kAmounts) {
    const PageColumn& column = report.Column(amount);
    summary.cells.push_back(RuleOver(column, 1, column.width - 10));
    summary.cells.push_back(SumIn(column, 6));
  }
  const PageColumn& name = report.Column("AccountName");
  summary.cells.push_back(TextAt("Report Totals:", {name.left, 6, name.width}).Bold());
  report.summary = {summary};
  return report;
}

}  // namespace kestal
