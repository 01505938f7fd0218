#include "app/ledger/statements/financial_statement_report.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"
#include "app/ledger/statement_totals.h"

namespace kestal {

namespace {

constexpr double kFirstColumn = 245;
constexpr double kColumnStep = 85;
constexpr double kColumnWidth = 84;
constexpr double kHeadingWidth = 229;

constexpr char kLinesSql[] = "SELECT * FROM FStmtLin\nWHERE StmtID=:SelectedStmtID\nORDER BY LineNo";

// The line band of one line type: its heading at `indent`, its amounts (none for a heading) at
// `top`, rules over them on a total line.
RowBand LineBand(std::string name, double height, double indent, double top, const std::vector<PageColumn>& columns,
                 std::function<bool(std::string_view type)> of_type) {
  const bool heading = name == "Heading";
  RowBand band{.name = name, .height = height};
  band.condition.when = [of_type = std::move(of_type)](const ValueReader& value) {
    return of_type(value("LineType").AsString());
  };
  ReportCell text{.name = "LineHeading", .box = {indent, top, kHeadingWidth}};
  band.cells.push_back(heading ? text.Bold() : text);
  if (heading) return band;
  for (const PageColumn& column : columns) {
    band.cells.push_back(ValueIn(column, top));
    if (name == "Total") band.cells.push_back(RuleOver(column, 0, 50, 1, 1));
  }
  return band;
}

}  // namespace

void TrptFinancialStmt::SetGLPeriod(int32_t period) {
  CheckLedgerPeriod(period);
  options_.period = period;
}

ReportDefinition StatementDefinition(ApplicationContext& context, const StatementOptions& options) {
  ReportDefinition report{.title = options.title,
                          .subtitles = {{LedgerPeriodCaption(options.period, options.year)},
                                        {context.Company().FieldByName("CompanyName").AsString()}},
                          .width = kFirstColumn + 5 * kColumnStep + kColumnWidth,
                          .page_footer_pen = 2};
  if (options.format) {
    double left = kFirstColumn;
    for (const StatementColumn& column : ColumnsOf(*options.format)) {
      report.columns.push_back(MoneyColumn(StatementAmountName(column.amount), column.caption, left, kColumnWidth));
      left += kColumnStep;
    }
  }

  auto totals = std::make_shared<StatementTotals>(
      context.Database(), StatementTotals::Options{.year = options.year,
                                                   .budget = options.format && UsesBudget(*options.format),
                                                   .read_afresh = !context.Session().StrictChangeDetection()});
  std::vector<std::string> amounts;
  for (int n = 0; n < kStatementAmountCount; ++n)
    amounts.push_back(StatementAmountName(static_cast<StatementAmount>(n)));
  const int32_t period = options.period;
  const ColumnFormat format = options.format.value_or(ColumnFormat::kNetChangeSimple);
  report.source = {
      .sql = kLinesSql,
      .parameters = {{"SelectedStmtID", platform::Variant(options.stmt_id)}},
      .fields = {"LineType", "LineHeading"},
      .calculated = amounts,
      .calculate = [totals, period, format, amounts](const platform::TDataSet& line, CalculatedValues& values) {
        const std::optional<LineAccum> accum =
            totals->LineTotals(IntegerOf(line.FieldByName("StmtID")), IntegerOf(line.FieldByName("Seq")),
                               line.FieldByName("LineType").AsString());
        if (!accum) return;
        const LineAmounts line_amounts = AmountsOf(*accum, period, format);
        for (size_t n = 0; n < amounts.size(); ++n) {
          values.Set(amounts[n], platform::Variant::FromCurrency(line_amounts[n]));
        }
      }};
  report.detail = {
      LineBand("Heading", 18, 12, 0, report.columns, [](std::string_view type) { return type == "Heading"; }),
      LineBand("Total", 20, 24, 4, report.columns, [](std::string_view type) { return type == "Total"; }),
      LineBand("Detail", 16, 36, 0, report.columns,
               [](std::string_view type) { return type != "Heading" && type != "Total"; })};
  return report;
}

}  // namespace kestal
