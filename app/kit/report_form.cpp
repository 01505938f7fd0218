/*
 * Lays a fixed columnar report over a table it is handed, and previews it. The constructor takes
 * the table over and lays the bands without opening it; TakeListView then gives it the list's
 * order and filter and opens it, which has to happen before Prepare or Preview. PrintList runs
 * these steps in that order.
 */
#include "app/kit/report_form.h"

#include <stdexcept>

#include "platform/report/report_band.h"
#include "platform/ui/application.h"

namespace kestal {

const char* const kNoDefaultPrinter =
    "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, though not "
    "necessarily attached.";

ReportForm::ReportForm(ApplicationContext& context, std::string title, std::unique_ptr<cairn::TCairnTable> table,
                       std::vector<ReportColumn> columns)
    : context_(context), table_(std::move(table)) {
  using platform::ReportBox;
  // The parameter has been moved from by now; table_ is the one to use.
  table_->SetReadOnly(true);
  report_.SetTitle(std::move(title));
  report_.SetDataSet(table_.get());
  report_.SetPaper(context_.PaperIsA4() ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter);
  // The sum of the column widths, across which the title and the rules run. Texts are 4 units
  // narrower than their column, which leaves the gap between neighbours.
  double width = 0;
  for (const ReportColumn& column : columns) width += column.width;

  platform::ReportBand& title_band = report_.AddBand(platform::ReportBandKind::kTitle);
  title_band.SetHeight(32);
  auto& caption =
      title_band.Add<platform::ReportSystemData>(ReportBox{0, 4, width, 22}, platform::ReportSystemData::Kind::kTitle);
  caption.SetFont({.size = 14, .bold = true});
  caption.SetAlignment(platform::ReportAlignment::kCenter);

  platform::ReportBand& header = report_.AddBand(platform::ReportBandKind::kColumnHeader);
  platform::ReportBand& detail = report_.AddBand(platform::ReportBandKind::kDetail);
  header.SetHeight(24);
  detail.SetHeight(18);
  header.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine);
  double left = 0;
  // One pass lays both the heading and the field text at the same `left`, so they stay aligned.
  for (const ReportColumn& column : columns) {
    auto& label = header.Add<platform::ReportLabel>(ReportBox{left, 4, column.width - 4, 16}, column.title);
    label.SetFont({.bold = true});
    label.SetAlignment(column.alignment);
    auto& text =
        detail.Add<platform::ReportDataText>(ReportBox{left, 1, column.width - 4, 16}, *table_, column.field_name);
    text.SetAlignment(column.alignment);
    left += column.width;
  }
  header.Add<platform::ReportShape>(ReportBox{0, 21, width, 2}, platform::ReportShape::Kind::kHorizontalLine);

  platform::ReportBand& footer = report_.AddBand(platform::ReportBandKind::kPageFooter);
  footer.SetHeight(24);
  footer.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine);
  footer.Add<platform::ReportSystemData>(ReportBox{0, 4, width / 2, 16}, platform::ReportSystemData::Kind::kDateTime,
                                         "Printed at ");
  auto& page = footer.Add<platform::ReportSystemData>(ReportBox{width / 2, 4, width / 2, 16},
                                                      platform::ReportSystemData::Kind::kPageNumber, "Page ");
  page.SetAlignment(platform::ReportAlignment::kRight);
}

// table_ is declared before report_ and therefore destroyed after it, so the report's pointer to
// the table stays valid for as long as the report exists.
ReportForm::~ReportForm() { table_->Close(); }

// Index and filter are changed while the table is closed, so that it opens once, already in the
// list's order and with its filter.
void ReportForm::TakeListView(const cairn::TCairnTable& list) {
  table_->Close();
  // An index name is preferred; index fields count only when there is no name. With neither, the
  // empty name is set.
  if (!list.IndexName().empty() || list.IndexFieldNames().empty()) {
    table_->SetIndexName(list.IndexName());
  } else {
    table_->SetIndexFieldNames(list.IndexFieldNames());
  }
  table_->SetFilterText(list.Filter());
  table_->SetFiltered(list.Filtered());
  table_->Open();
}

// Works on the table as it stands and does not open it.
std::shared_ptr<const platform::ReportPages> ReportForm::Prepare() { return report_.Prepare(); }

void ReportForm::Preview() { context_.PreviewReport(report_); }

// `make_report` is a function and not a finished form, so nothing is made when the printer check
// refuses, and the making happens under the hourglass.
void PrintList(ApplicationContext& context, const cairn::TCairnTable& list,
               const std::function<std::unique_ptr<ReportForm>()>& make_report) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = make_report();
    report->TakeListView(list);
  }
  report->Preview();
}

}  // namespace kestal
