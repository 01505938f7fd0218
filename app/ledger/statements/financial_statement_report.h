// The statement report ("Financial Statement"): one statement laid out in the designer, printed
// for one period of one year, a printed row per line in line-number order.
//
// A heading prints its text in bold and no amounts; a detail line prints the amounts of its
// account ranges, a total line those of the detail lines linked to it, with a rule over each
// printed column (statement_totals.h says what each gathers, statement_amounts.h which amounts
// its column format prints under which captions). SetupColumns binds the columns and captions of
// the statement's format, so it runs after the wizard has set the statement and the period.
// Positions are layout units (96 to the inch) whatever the screen's scale: the preview scales
// the pages for the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/report_selection.h"
#include "app/ledger/statement_amounts.h"
#include "app/ledger/statement_totals.h"
#include "engine/components/cairn_query.h"
#include "platform/report/report.h"
#include "platform/report/report_element.h"

namespace kestal {

class TrptFinancialStmt : public PreviewableReport {
 public:
  explicit TrptFinancialStmt(ApplicationContext& context);
  ~TrptFinancialStmt() override;

  void SetGLPeriod(int32_t period);
  void SetGLYear(int32_t year) { year_ = year; }
  void SetStmtID(int32_t stmt_id) { stmt_id_ = stmt_id; }
  void SetStmtTitle(std::string title) { title_ = std::move(title); }
  void SetColumnFormat(std::string format) { column_format_ = std::move(format); }
  // Opens the statement's lines and binds the columns and captions of its column format.
  void SetupColumns();

  platform::Report& Report() { return report_; }
  std::shared_ptr<const platform::ReportPages> Prepare();
  void Preview() override;

  platform::ReportLabel* lblPeriod = nullptr;
  platform::ReportLabel* lblCompanyName = nullptr;

 private:
  void Lay();
  // The amounts of the line the query is on, computed once per record.
  void Calculate(platform::TDataSet& line);
  // The heading, detail and total lines each print in their own way.
  void FormatLine(platform::ReportBand& band);

  ApplicationContext& context_;
  FieldList fields_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnQuery> lines_;
  std::unique_ptr<StatementTotals> totals_;
  platform::Report report_;
  int32_t period_ = 1;
  int32_t year_ = 0;
  int32_t stmt_id_ = 0;
  std::string title_;
  std::string column_format_;
  std::optional<ColumnFormat> format_;
  std::optional<LineAmounts> amounts_;  // of the line being read; nothing for a heading

  // The band's parts that change with the line.
  platform::ReportDataText* heading_ = nullptr;
  std::vector<platform::ReportLabel*> captions_;
  std::vector<platform::ReportDataText*> columns_;
  std::vector<platform::ReportShape*> rules_;
};

}  // namespace kestal
