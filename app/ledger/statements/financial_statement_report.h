// The statement report ("Financial Statement"): one statement laid out in the designer, printed
// for one period of one year, a printed row per line in line-number order, under the statement's
// title, the period and the company's name.
//
// A heading prints its text in bold and no amounts; a detail line prints the amounts of its
// account ranges, a total line those of the detail lines linked to it, a little lower, with a
// rule over each printed column (statement_totals.h says what each gathers, statement_amounts.h
// which amounts its column format prints under which captions). SetupColumns binds the columns
// and captions of the statement's format, so it runs after the wizard has set the statement and
// the period. Positions are layout units (96 to the inch) whatever the screen's scale: the
// preview scales the pages for the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kit/core/application_context.h"
#include "app/kit/core/report_definition.h"
#include "app/ledger/statement_amounts.h"
#include "app/ledger/statements/ledger_period_report.h"

namespace kestal {

struct StatementOptions {
  int32_t period = 1;  // 1 to 12
  int32_t year = 0;
  int32_t stmt_id = 0;
  std::string title = "Financial Statement";  // the statement's
  std::optional<ColumnFormat> format = {};    // nothing: no amount columns
};

// The statement of `options` over the company of `context` (whose period totals its amounts
// read, and whose name it prints).
ReportDefinition StatementDefinition(ApplicationContext& context, const StatementOptions& options);

class TrptFinancialStmt : public LedgerPeriodReport<StatementOptions> {
 public:
  explicit TrptFinancialStmt(ApplicationContext& context) : LedgerPeriodReport(context, StatementDefinition) {}

  void SetStmtID(int32_t stmt_id) { options_.stmt_id = stmt_id; }
  void SetStmtTitle(std::string title) { options_.title = std::move(title); }
  void SetColumnFormat(std::string format) { column_format_ = std::move(format); }
  // Binds the columns and captions of the statement's column format.
  void SetupColumns() { options_.format = ColumnFormatOf(column_format_); }

 private:
  std::string column_format_;
};

}  // namespace kestal
