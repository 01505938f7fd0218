/*
 * Builds a columnar report from a design and opens it over either a table or an SQL query. The
 * ReportForm constructor makes the data set and lays the bands bound to it; the data is opened
 * later, by Open or TakeListView, so a list's order and filter can be taken over first. The column
 * widths set the left edges in the header, detail and sum bands alike, which keeps captions,
 * values and sums in line. The print functions at the end check for a printer, prepare the form
 * under an hourglass and then preview it.
 */
#include "app/kit/reports/report_design.h"

#include <algorithm>
#include <stdexcept>

#include "platform/report/report_band.h"
#include "platform/ui/application.h"

namespace kestal {

const char* const kNoDefaultPrinter =
    "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, though not "
    "necessarily attached.";

namespace {

using platform::ReportBox;

constexpr double kLineHeight = 18;
constexpr double kNarrowestFooter = 480;

double WidthOf(const ReportDesign& design) {
  double width = 0;
  for (const ReportColumn& column : design.columns) width += column.width;
  return width;
}

// The display format of a summed field, from its table's field list.
std::string SumFormat(const ReportDesign& design, const std::string& field) {
  if (design.fields == nullptr) return {};
  const FieldFormat* found = design.fields->Find(field);
  return found != nullptr ? found->display_format : std::string();
}

// The width a column's texts take of its own: all of it but a gap before the next column, wider
// after a right-aligned column whose neighbour starts at its left edge, so that an amount never
// reads as part of the text beside it.
double TextWidth(const ReportDesign& design, size_t index) {
  const ReportColumn& column = design.columns[index];
  const bool right = column.alignment == platform::ReportAlignment::kRight;
  const bool next_left =
      index + 1 < design.columns.size() && design.columns[index + 1].alignment != platform::ReportAlignment::kRight;
  // A right-aligned column 80 wide gives its text 68 before a left-aligned or centred neighbour,
  // but 76 before another right-aligned column or as the last one.
  return column.width - (right && next_left ? 12 : 4);
}

bool AnySum(const ReportDesign& design) {
  for (const ReportColumn& column : design.columns) {
    if (column.sum) return true;
  }
  return false;
}

// The type size of the columns, the lines and the sums, and the height of a line of it.
constexpr double kPoints = 8;
// A font size of zero or less means the default of 8 points. A size of 12 gives a scale of 1.5, so
// a detail line is 27 high instead of 18.
double PointsOf(const ReportDesign& design) { return design.font_size > 0 ? design.font_size : kPoints; }
double Scale(const ReportDesign& design) { return PointsOf(design) / kPoints; }

// The sums of the summed columns, under their columns, after `caption` at the left: across the
// columns before the first sum, or in the first column without a sum when a sum comes first.
void AddSums(platform::ReportBand& band, const ReportDesign& design, const std::string& caption) {
  const double scale = Scale(design);
  const platform::ReportFont font{.size = PointsOf(design), .bold = true};
  band.SetHeight((kLineHeight + 6) * scale);
  band.Add<platform::ReportShape>(ReportBox{0, 0, WidthOf(design), 2}, platform::ReportShape::Kind::kHorizontalLine);
  // Adds up the widths left of the first summed column. With columns of 60, 100 and 80 where only
  // the last is summed, this is 160 and the caption gets a box 156 wide. With a sum in the first
  // column it stays 0, and the loop below places the caption instead.
  double before_sums = 0;
  for (const ReportColumn& column : design.columns) {
    if (column.sum) break;
    before_sums += column.width;
  }
  // An empty caption counts as placed already, so no label is made for it.
  bool captioned = caption.empty();
  if (!captioned && before_sums > 0) {
    band.Add<platform::ReportLabel>(ReportBox{0, 4 * scale, before_sums - 4, 16 * scale}, caption).SetFont(font);
    captioned = true;
  }
  double left = 0;
  for (size_t i = 0; i < design.columns.size(); ++i) {
    const ReportColumn& column = design.columns[i];
    const ReportBox box{left, 4 * scale, TextWidth(design, i), 16 * scale};
    if (column.sum) {
      auto& sum = band.Add<platform::ReportSum>(box, column.field);
      sum.SetDisplayFormat(SumFormat(design, column.field));
      sum.SetAlignment(column.alignment);
      sum.SetFont(font);
    } else if (!captioned) {
      band.Add<platform::ReportLabel>(box, caption).SetFont(font);
      captioned = true;
    }
    // Advances by the full column width, not the narrower text width, to stay level with the
    // header and detail boxes.
    left += column.width;
  }
}

}  // namespace

ReportForm::ReportForm(ApplicationContext& context, ReportDesign design)
    : context_(context), design_(std::move(design)), read_(context) {
  // The presence of SQL decides which data set is made. Exactly one of table_ and query_ is set
  // from here on, and the rest of the class tells the two kinds of report apart by testing them
  // for null.
  if (design_.sql.empty()) {
    table_ = context_.NewTable(design_.table);
    ApplyFieldList(*table_, design_.fields, context_, read_);
    table_->SetReadOnly(true);
    if (!design_.index.empty()) table_->SetIndexName(design_.index);
  } else {
    query_ = std::make_unique<cairn::TCairnQuery>();
    query_->SetSessionName(context_.Session().SessionName());
    query_->SetDatabaseName(context_.Database().DatabaseName());
    query_->SetSQL(design_.sql);
    // The parameters belong to the statement, so their values are set after the SQL.
    for (const auto& [name, value] : design_.parameters) query_->ParamByName(name).SetValue(value);
    // With calculated fields the list is applied here, before the query opens; without them Open
    // presents the fields once the query is open.
    if (design_.calculated_fields) ApplyQueryFieldList(*query_, design_.fields, context_, read_);
  }
  report_.SetTitle(design_.title);
  report_.SetDataSet(&Data());
  report_.SetPaper(context_.PaperIsA4() ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter);
  if (design_.landscape) report_.SetOrientation(platform::ReportOrientation::kLandscape);
  // Comes last because the detail and group texts are bound to Data(), which needs the table or
  // query made above.
  Lay();
}

// The body of a destructor runs before the members are destroyed, so the data set closes while
// read_ and the design still exist.
ReportForm::~ReportForm() { Data().Close(); }

platform::TDataSet& ReportForm::Data() const {
  if (table_ != nullptr) return *table_;
  return *query_;
}

void ReportForm::Lay() {
  const double width = WidthOf(design_);
  platform::ReportBand& title_band = report_.AddBand(platform::ReportBandKind::kTitle);
  title_band.SetHeight(32);
  auto& caption =
      title_band.Add<platform::ReportSystemData>(ReportBox{0, 4, width, 22}, platform::ReportSystemData::Kind::kTitle);
  caption.SetFont({.size = 14, .bold = true});
  caption.SetAlignment(platform::ReportAlignment::kCenter);

  platform::ReportBand& header = report_.AddBand(platform::ReportBandKind::kColumnHeader);
  platform::ReportBand& detail = report_.AddBand(platform::ReportBandKind::kDetail);
  const double scale = Scale(design_);
  const double points = PointsOf(design_);
  header.SetHeight(24 * scale);
  detail.SetHeight(kLineHeight * scale);
  header.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine);
  double left = 0;
  for (size_t i = 0; i < design_.columns.size(); ++i) {
    const ReportColumn& column = design_.columns[i];
    std::string title = column.title;
    // The column's own title wins, then the label from the field list, and without a list the bare
    // field name.
    if (title.empty()) title = design_.fields != nullptr ? design_.fields->Label(column.field) : column.field;
    auto& label =
        header.Add<platform::ReportLabel>(ReportBox{left, 4 * scale, TextWidth(design_, i), 16 * scale}, title);
    label.SetFont({.size = points, .bold = true});
    label.SetAlignment(column.alignment);
    auto& text = detail.Add<platform::ReportDataText>(ReportBox{left, 1, TextWidth(design_, i), 16 * scale}, Data(),
                                                      column.field);
    text.SetFont({.size = points});
    text.SetAlignment(column.alignment);
    // A text longer than its column goes on in lines under it, the line growing to hold them,
    // rather than being cut at the column's edge.
    if (column.alignment == platform::ReportAlignment::kLeft) {
      text.SetWordWrap(true);
      text.SetStretch(true);
    }
    left += column.width;
  }
  header.Add<platform::ReportShape>(ReportBox{0, 21 * scale, width, 2}, platform::ReportShape::Kind::kHorizontalLine);

  for (const ReportGrouping& grouping : design_.groups) {
    platform::ReportGroup& group = report_.AddGroup(grouping.field);
    platform::ReportBand& group_header = group.AddHeader();
    group_header.SetHeight(kLineHeight + 4);
    auto& name = group_header.Add<platform::ReportLabel>(ReportBox{0, 4, 120, 16}, grouping.caption);
    name.SetFont({.bold = true});
    auto& value = group_header.Add<platform::ReportDataText>(
        ReportBox{120, 4, width - 120, 16}, Data(),
        grouping.shown_field.empty() ? grouping.field : grouping.shown_field);
    value.SetFont({.bold = true});
    // Without a summed column the group gets no footer, and its footer caption is not used.
    if (AnySum(design_)) AddSums(group.AddFooter(), design_, grouping.footer_caption);
  }
  // Depends on `totals` alone: with no summed column the band is still laid, its caption running
  // across all the columns.
  if (design_.totals) AddSums(report_.AddBand(platform::ReportBandKind::kSummary), design_, design_.totals_caption);

  // The page footer is never narrower than its date and time with the page number need, however
  // few the columns.
  const double footer_width = std::max(width, kNarrowestFooter);
  platform::ReportBand& footer = report_.AddBand(platform::ReportBandKind::kPageFooter);
  footer.SetHeight(24);
  footer.Add<platform::ReportShape>(ReportBox{0, 0, footer_width, 2}, platform::ReportShape::Kind::kHorizontalLine);
  footer.Add<platform::ReportSystemData>(ReportBox{0, 4, footer_width / 2, 16},
                                         platform::ReportSystemData::Kind::kDateTime, "Printed at ");
  auto& page = footer.Add<platform::ReportSystemData>(ReportBox{footer_width / 2, 4, footer_width / 2, 16},
                                                      platform::ReportSystemData::Kind::kPageNumber, "Page ");
  page.SetAlignment(platform::ReportAlignment::kRight);
}

// Makes the report show the list's rows in the list's order. The table is closed while its index
// and filter change, and is left open, so a later Open finds nothing to do. The list's filter
// handler goes on being called as the report reads, so whatever that handler uses must last as
// long as the reading.
void ReportForm::TakeListView(const cairn::TCairnTable& list, const std::vector<platform::Variant>& range) {
  if (table_ == nullptr) throw std::logic_error("a query report takes no list's view");
  table_->Close();
  // A list ordered by index fields rather than by a named index has its fields taken. A list with
  // neither goes through the first branch, so the list's setting replaces the design's index in
  // that case too.
  if (!list.IndexName().empty() || list.IndexFieldNames().empty()) {
    table_->SetIndexName(list.IndexName());
  } else {
    table_->SetIndexFieldNames(list.IndexFieldNames());
  }
  table_->SetFilterText(list.Filter());
  table_->SetOnFilterRecord(list.OnFilterRecord());
  table_->SetFiltered(list.Filtered());
  table_->Open();
  // Set after the index and the opening, since the values are matched against the fields of the
  // current index. The same values serve as both ends, which keeps only the rows equal to them; an
  // empty range leaves the rows unlimited.
  if (!range.empty()) table_->SetRange(range, range);
}

// Takes over the filter only and leaves the query closed, so Open must follow before the rows are
// read.
void ReportForm::TakeQueryView(const cairn::TCairnQuery& list) {
  if (query_ == nullptr) throw std::logic_error("a table report takes no query's view");
  query_->Close();
  query_->SetFilterText(list.Filter());
  query_->SetFiltered(list.Filtered());
}

void ReportForm::Open() {
  // Data already open is kept as it is, so calling Prepare and then Preview does not run the query
  // again, and the view TakeListView set up stays in place.
  if (Data().Active()) return;
  Data().Open();
  if (query_ != nullptr && design_.fields != nullptr && !design_.calculated_fields) {
    PresentFields(*query_, *design_.fields);
  }
}

std::shared_ptr<const platform::ReportPages> ReportForm::Prepare() {
  Open();
  return report_.Prepare();
}

void ReportForm::Preview() {
  Open();
  context_.PreviewReport(report_);
}

void PrintReport(ApplicationContext& context, ReportDesign design) {
  // Checked before the form is made, so without a printer no data is opened and the caller gets
  // the message as an exception.
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    // The inner block ends the hourglass before the preview starts. Opening the data inside it
    // puts the wait for the records under the hourglass, and Preview then finds the data open.
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    report->Open();
  }
  report->Preview();
}

void PrintList(ApplicationContext& context, const cairn::TCairnTable& list, ReportDesign design,
               const std::vector<platform::Variant>& range) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    // Opens the table itself, so no call of Open is needed here. The design must be one without
    // SQL, or this throws std::logic_error.
    report->TakeListView(list, range);
  }
  report->Preview();
}

void PrintQueryList(ApplicationContext& context, const cairn::TCairnQuery& list, ReportDesign design) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    // Needs a design with SQL, or it throws std::logic_error. The filter is set before Open runs
    // the query.
    report->TakeQueryView(list);
    report->Open();
  }
  report->Preview();
}

}  // namespace kestal
