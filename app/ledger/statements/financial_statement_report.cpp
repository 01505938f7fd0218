/*
 * Builds the layout and the data source of a printed statement. The column format decides which
 * columns exist, while a callback computes all twelve amounts for each line and stores them under
 * their names, from which the columns take what they show. Three bands, one for each kind of line,
 * carry conditions on the line type so that a row prints through exactly one of them. The tables
 * behind the amounts are opened when the definition is built and stay open as long as the callback
 * does.
 */
#include "app/ledger/statements/financial_statement_report.h"

#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/report_options.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"
#include "app/ledger/statement_totals.h"

namespace kestal {

namespace {

constexpr double kFirstColumn = 245;
constexpr double kColumnStep = 85;
constexpr double kColumnWidth = 84;
constexpr double kHeadingWidth = 229;
constexpr double kRuleWidth = 50;
// Room for six columns, the most a format has: 245 + 5 × 85 + 84 = 754, with the sixth starting at
// 670.
constexpr double kReportWidth = kFirstColumn + 5 * kColumnStep + kColumnWidth;

// Takes all fields because the calculation also needs StmtID and Seq, which are not among the
// printed ones.
constexpr char kLinesSql[] = "SELECT * FROM FStmtLin\nWHERE StmtID=:SelectedStmtID\nORDER BY LineNo";

// How a line of one type prints: its band's height, its heading's indent, and the top of its
// texts.
struct LineStyle {
  std::string type;  // "Heading", "Total", or "Detail" for any other type
  double height = 16;
  double indent = 36;
  double top = 0;
};

// A heading prints its text in bold and no amounts; a total line a rule over each amount.
RowBand LineBand(const LineStyle& style, const std::vector<PageColumn>& columns) {
  const bool heading = style.type == "Heading";
  const bool total = style.type == "Total";
  RowBand band{.name = style.type, .height = style.height};
  // Captures the two flags by value, since the condition is evaluated after `style` is gone. An
  // unknown line type falls to the detail band, so its row still prints.
  band.condition.when = [heading, total](const ValueReader& value) {
    const std::string type = value("LineType").AsString();
    return heading ? type == "Heading" : total ? type == "Total" : type != "Heading" && type != "Total";
  };
  // A heading has the line to itself: its bold text reaches across the amounts' columns.
  const double width = heading ? kReportWidth - style.indent : kHeadingWidth;
  ReportCell text{.name = "LineHeading", .box = {style.indent, style.top, width}};
  band.cells.push_back(heading ? text.Bold() : text);
  if (heading) return band;
  for (const PageColumn& column : columns) {
    band.cells.push_back(ValueIn(column, style.top));
    if (total) band.cells.push_back(RuleOver(column, 0, kRuleWidth, /*pen=*/1, /*height=*/1));
  }
  return band;
}

}  // namespace

ReportDefinition StatementDefinition(ApplicationContext& context, const StatementOptions& options) {
  ReportDefinition report{.title = options.title,
                          .subtitles = {{PeriodLabel(options.period, options.year)},
                                        {context.Company().FieldByName("CompanyName").AsString()}},
                          .width = kReportWidth,
                          .page_footer_pen = 2};
  if (options.format) {
    double left = kFirstColumn;
    for (const StatementColumn& column : ColumnsOf(*options.format)) {
      report.columns.push_back(MoneyColumn(StatementAmountName(column.amount), column.caption, left, kColumnWidth));
      left += kColumnStep;
    }
  }

  // Shared because the callback below outlives this function and may be copied, while
  // StatementTotals itself cannot be; copies of the callback then use the same open tables.
  auto totals = std::make_shared<StatementTotals>(
      context.Database(), StatementTotals::Options{.year = options.year,
                                                   .budget = options.format && UsesBudget(*options.format),
                                                   .read_afresh = !context.Session().StrictChangeDetection()});
  std::vector<std::string> amounts;
  // Names are collected in enum order, so `amounts[n]` is the name of slot n in the array
  // AmountsOf returns.
  for (int n = 0; n < kStatementAmountCount; ++n)
    amounts.push_back(StatementAmountName(static_cast<StatementAmount>(n)));
  const int32_t period = options.period;
  // Without a format the calculation still runs, under one that needs no budget and no variance;
  // no column shows its results.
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
        // A heading leaves its calculated values unset, and its band has no cells that read them.
        if (!accum) return;
        const LineAmounts line_amounts = AmountsOf(*accum, period, format);
        for (size_t n = 0; n < amounts.size(); ++n) {
          values.Set(amounts[n], platform::Variant::FromCurrency(line_amounts[n]));
        }
      }};
  // Each band creates its cells from the columns it is given, so `report.columns` must be complete
  // by now.
  report.detail = {LineBand({.type = "Heading", .height = 18, .indent = 12}, report.columns),
                   LineBand({.type = "Total", .height = 20, .indent = 24, .top = 4}, report.columns),
                   LineBand({.type = "Detail"}, report.columns)};
  return report;
}

}  // namespace kestal
