#include "app/ledger/statements/financial_statement_report.h"

#include <utility>

#include "app/kit/report_parts.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/period_amounts.h"
#include "platform/report/report_band.h"

namespace kestal {

namespace {

using platform::ReportAlignment;
using platform::ReportBox;

constexpr int kColumns = 6;
constexpr double kFirstColumn = 245;
constexpr double kColumnStep = 85;
constexpr double kColumnWidth = 84;
constexpr double kHeadingWidth = 229;
constexpr double kRuleWidth = 50;
constexpr double kWidth = kFirstColumn + (kColumns - 1) * kColumnStep + kColumnWidth;

constexpr char kLinesSql[] = "SELECT * FROM FStmtLin\nWHERE StmtID=:SelectedStmtID\nORDER BY LineNo";

double ColumnLeft(int column) { return kFirstColumn + column * kColumnStep; }

}  // namespace

TrptFinancialStmt::TrptFinancialStmt(ApplicationContext& context)
    : context_(context), read_(context), lines_(std::make_unique<cairn::TCairnQuery>()) {
  lines_->SetSessionName(context_.Session().SessionName());
  lines_->SetDatabaseName(context_.Database().DatabaseName());
  lines_->SetSQL(kLinesSql);
  lines_->ParamByName("SelectedStmtID").SetValue(platform::Variant(stmt_id_));
  fields_.table = "FStmtLin";
  for (int n = 0; n < kStatementAmountCount; ++n) {
    const auto amount = static_cast<StatementAmount>(n);
    FieldFormat format = Calculated(StatementAmountName(amount), StatementAmountName(amount), 0,
                                    [this, n](platform::TDataSet& line, platform::TField& field) {
                                      // The first amount reads the line's totals; the others take theirs.
                                      if (n == 0) Calculate(line);
                                      if (amounts_) field.SetAsCurrency((*amounts_)[static_cast<size_t>(n)]);
                                    });
    format.type = platform::ftCurrency;
    format.display_format = kMoneyFormat;
    fields_.fields.push_back(std::move(format));
  }
  ApplyQueryFieldList(*lines_, &fields_, context_, read_);
  report_.SetTitle("Financial Statement");
  report_.SetDataSet(lines_.get());
  report_.SetPaper(PaperOf(context_));
  Lay();
}

TrptFinancialStmt::~TrptFinancialStmt() { lines_->Close(); }

void TrptFinancialStmt::SetGLPeriod(int32_t period) {
  CheckLedgerPeriod(period);
  period_ = period;
}

void TrptFinancialStmt::Lay() {
  platform::ReportBand& title = report_.AddBand(platform::ReportBandKind::kTitle);
  title.SetHeight(66);
  auto& name =
      title.Add<platform::ReportSystemData>(ReportBox{0, 2, kWidth, 24}, platform::ReportSystemData::Kind::kTitle);
  name.SetFont({.size = 14, .bold = true});
  name.SetAlignment(ReportAlignment::kCenter);
  lblPeriod = &title.Add<platform::ReportLabel>(ReportBox{0, 28, kWidth, 16}, "");
  lblPeriod->SetAlignment(ReportAlignment::kCenter);
  lblCompanyName = &title.Add<platform::ReportLabel>(ReportBox{0, 46, kWidth, 16}, "");
  lblCompanyName->SetAlignment(ReportAlignment::kCenter);

  platform::ReportBand& header = report_.AddBand(platform::ReportBandKind::kColumnHeader);
  header.SetHeight(22);
  platform::ReportBand& detail = report_.AddBand(platform::ReportBandKind::kDetail);
  detail.SetHeight(16);
  heading_ = &detail.Add<platform::ReportDataText>(ReportBox{36, 0, kHeadingWidth, 14}, *lines_, "LineHeading");
  for (int column = 0; column < kColumns; ++column) {
    auto& caption = header.Add<platform::ReportLabel>(ReportBox{ColumnLeft(column), 2, kColumnWidth, 16}, "");
    caption.SetAlignment(ReportAlignment::kRight);
    caption.SetFont({.bold = true});
    caption.SetEnabled(false);
    captions_.push_back(&caption);
    auto& amount = detail.Add<platform::ReportDataText>(ReportBox{ColumnLeft(column), 0, kColumnWidth, 14}, *lines_,
                                                        "LineHeading");
    amount.SetAlignment(ReportAlignment::kRight);
    amount.SetEnabled(false);
    columns_.push_back(&amount);
    auto& rule =
        detail.Add<platform::ReportShape>(ReportBox{ColumnLeft(column) + kColumnWidth - kRuleWidth, 0, kRuleWidth, 1},
                                          platform::ReportShape::Kind::kHorizontalLine);
    rule.SetEnabled(false);
    rules_.push_back(&rule);
  }
  header.Add<platform::ReportShape>(ReportBox{0, 19, kWidth, 2}, platform::ReportShape::Kind::kHorizontalLine);
  detail.BeforePrint = [this](platform::ReportBand& band, bool&) { FormatLine(band); };
  AddPageFooter(report_, kWidth, 2);
}

void TrptFinancialStmt::SetupColumns() {
  format_ = ColumnFormatOf(column_format_);
  totals_ = std::make_unique<StatementTotals>(
      context_.Database(), StatementTotals::Options{.year = year_,
                                                    .budget = format_ && UsesBudget(*format_),
                                                    .read_afresh = !context_.Session().StrictChangeDetection()});
  lines_->Close();
  lines_->ParamByName("SelectedStmtID").SetValue(platform::Variant(stmt_id_));
  lines_->Open();
  report_.SetTitle(title_);
  lblCompanyName->SetCaption(context_.Company().FieldByName("CompanyName").AsString());
  lblPeriod->SetCaption(LedgerPeriodCaption(period_, year_));
  const std::vector<StatementColumn> none;
  const std::vector<StatementColumn>& columns = format_ ? ColumnsOf(*format_) : none;
  for (size_t column = 0; column < static_cast<size_t>(kColumns); ++column) {
    const bool used = column < columns.size();
    captions_[column]->SetCaption(used ? columns[column].caption : "");
    captions_[column]->SetEnabled(used);
    columns_[column]->SetEnabled(used);
    if (used) columns_[column]->SetFieldName(StatementAmountName(columns[column].amount));
  }
}

void TrptFinancialStmt::Calculate(platform::TDataSet& line) {
  amounts_.reset();
  if (totals_ == nullptr) return;
  const std::optional<LineAccum> accum =
      totals_->LineTotals(IntegerOf(line.FieldByName("StmtID")), IntegerOf(line.FieldByName("Seq")),
                          line.FieldByName("LineType").AsString());
  if (!accum) return;
  amounts_ = AmountsOf(*accum, period_, format_.value_or(ColumnFormat::kNetChangeSimple));
}

void TrptFinancialStmt::FormatLine(platform::ReportBand& band) {
  const std::string type = lines_->FieldByName("LineType").AsString();
  const bool heading = type == "Heading";
  const bool total = type == "Total";
  band.SetHeight(heading ? 18 : total ? 20 : 16);
  const double top = total ? 4 : 0;
  heading_->SetLeft(heading ? 12 : total ? 24 : 36);
  heading_->SetTop(top);
  heading_->SetFont({.bold = heading});
  for (size_t column = 0; column < columns_.size(); ++column) {
    columns_[column]->SetTop(top);
    rules_[column]->SetEnabled(total && captions_[column]->Enabled());
  }
}

std::shared_ptr<const platform::ReportPages> TrptFinancialStmt::Prepare() { return report_.Prepare(); }

void TrptFinancialStmt::Preview() { context_.PreviewReport(report_); }

}  // namespace kestal
