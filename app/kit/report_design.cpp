/*
 * Builds a columnar report from a ReportDesign and previews it. The ReportForm constructor makes
 * one data source, a query when the design has SQL and a table otherwise, and lays the bands over
 * it; Data() hides which of the two it is. The data is opened afterwards, by Open or by
 * TakeListView, once a list's order and filter have been taken over. The three print functions
 * follow one path: refuse without a printer, make and open the report under the hourglass, then
 * preview it.
 */
#include "app/kit/report_design.h"

#include <stdexcept>

#include "platform/report/report_band.h"
#include "platform/ui/application.h"

namespace kestal {

// Thrown as the text of a runtime_error by the print functions, before a report form is made.
const char* const kNoDefaultPrinter =
    "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, though not "
    "necessarily attached.";

namespace {

using platform::ReportBox;

// The detail band has exactly this height; the others add to it, giving 24 for a band of sums and
// 22 for a group header.
constexpr double kLineHeight = 18;

// Columns stand side by side without a gap of their own; the gap comes from making each text 4
// units narrower than its column. Columns of 96 and 120 give a width of 216 with texts 92 and 116
// wide.
double WidthOf(const ReportDesign& design) {
  double width = 0;
  for (const ReportColumn& column : design.columns) width += column.width;
  return width;
}

// The display format of a summed field, from its table's field list.
std::string SumFormat(const ReportDesign& design, const std::string& field) {
  // Without a field list, or for a field the list does not hold, the format is empty.
  if (design.fields == nullptr) return {};
  const FieldFormat* found = design.fields->Find(field);
  return found != nullptr ? found->display_format : std::string();
}

// Decides whether groups get a footer; the summary band depends on the design's `totals` instead.
bool AnySum(const ReportDesign& design) {
  for (const ReportColumn& column : design.columns) {
    if (column.sum) return true;
  }
  return false;
}

// The sums of the summed columns, under their columns, after `caption` at the left.
void AddSums(platform::ReportBand& band, const ReportDesign& design, const std::string& caption) {
  // The 6 extra units make room for the rule at the top: the texts begin at 4 and end at 20 in a
  // band of 24.
  band.SetHeight(kLineHeight + 6);
  band.Add<platform::ReportShape>(ReportBox{0, 0, WidthOf(design), 2}, platform::ReportShape::Kind::kHorizontalLine);
  double left = 0;
  // The caption takes the place of the first column that is not summed. With a summed, a plain and
  // a summed column it stands under the second; when every column is summed there is no place for
  // it and it is left out.
  bool captioned = false;
  for (const ReportColumn& column : design.columns) {
    if (column.sum) {
      auto& sum = band.Add<platform::ReportSum>(ReportBox{left, 4, column.width - 4, 16}, column.field);
      sum.SetDisplayFormat(SumFormat(design, column.field));
      sum.SetAlignment(column.alignment);
      sum.SetFont({.bold = true});
    } else if (!captioned && !caption.empty()) {
      auto& label = band.Add<platform::ReportLabel>(ReportBox{left, 4, column.width - 4, 16}, caption);
      label.SetFont({.bold = true});
      captioned = true;
    }
    left += column.width;
  }
}

}  // namespace

// `design` is moved into design_ before the body runs, so the body must read design_ and not the
// parameter.
ReportForm::ReportForm(ApplicationContext& context, ReportDesign design)
    : context_(context), design_(std::move(design)), read_(context) {
  if (design_.sql.empty()) {
    table_ = context_.NewTable(design_.table);
    ApplyFieldList(*table_, design_.fields, context_, read_);
    table_->SetReadOnly(true);
    if (!design_.index.empty()) table_->SetIndexName(design_.index);
  } else {
    query_ = std::make_unique<cairn::TCairnQuery>();
    // This query is made here and not by the context, so it has to be told the session and
    // database it runs in before it is opened.
    query_->SetSessionName(context_.Session().SessionName());
    query_->SetDatabaseName(context_.Database().DatabaseName());
    query_->SetSQL(design_.sql);
    for (const auto& [name, value] : design_.parameters) query_->ParamByName(name).SetValue(value);
    // Calculated fields have to be in place before the query opens. Without them the field list
    // waits until Open, which applies it to the open query.
    if (design_.calculated_fields) ApplyQueryFieldList(*query_, design_.fields, context_, read_);
  }
  report_.SetTitle(design_.title);
  // The data source has to exist by now, since Lay binds the column texts to Data().
  report_.SetDataSet(&Data());
  report_.SetPaper(context_.PaperIsA4() ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter);
  if (design_.landscape) report_.SetOrientation(platform::ReportOrientation::kLandscape);
  Lay();
}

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
  header.SetHeight(24);
  detail.SetHeight(kLineHeight);
  header.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine);
  double left = 0;
  // Heading and field text are laid in the same pass from the same `left`, which keeps them
  // aligned.
  for (const ReportColumn& column : design_.columns) {
    std::string title = column.title;
    // A column without a title is headed by the field list's label, or by the bare field name when
    // the design has no list.
    if (title.empty()) title = design_.fields != nullptr ? design_.fields->Label(column.field) : column.field;
    auto& label = header.Add<platform::ReportLabel>(ReportBox{left, 4, column.width - 4, 16}, title);
    label.SetFont({.bold = true});
    label.SetAlignment(column.alignment);
    auto& text = detail.Add<platform::ReportDataText>(ReportBox{left, 1, column.width - 4, 16}, Data(), column.field);
    text.SetAlignment(column.alignment);
    left += column.width;
  }
  header.Add<platform::ReportShape>(ReportBox{0, 21, width, 2}, platform::ReportShape::Kind::kHorizontalLine);

  for (const ReportGrouping& grouping : design_.groups) {
    platform::ReportGroup& group = report_.AddGroup(grouping.field);
    platform::ReportBand& group_header = group.AddHeader();
    group_header.SetHeight(kLineHeight + 4);
    auto& name = group_header.Add<platform::ReportLabel>(ReportBox{0, 4, 120, 16}, grouping.caption);
    name.SetFont({.bold = true});
    // The group breaks on `field` but may print another one, for example breaking on a number and
    // showing the name that goes with it. The caption has the first 120 units, the value the rest.
    auto& value = group_header.Add<platform::ReportDataText>(
        ReportBox{120, 4, width - 120, 16}, Data(),
        grouping.shown_field.empty() ? grouping.field : grouping.shown_field);
    value.SetFont({.bold = true});
    // The footer is added inside the condition, so a design without summed columns gets no empty
    // band after its groups.
    if (AnySum(design_)) AddSums(group.AddFooter(), design_, grouping.footer_caption);
  }
  // Follows the design's switch alone: without a summed column the band still prints its rule and
  // caption.
  if (design_.totals) AddSums(report_.AddBand(platform::ReportBandKind::kSummary), design_, design_.totals_caption);

  platform::ReportBand& footer = report_.AddBand(platform::ReportBandKind::kPageFooter);
  footer.SetHeight(24);
  footer.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine);
  footer.Add<platform::ReportSystemData>(ReportBox{0, 4, width / 2, 16}, platform::ReportSystemData::Kind::kDateTime,
                                         "Printed at ");
  auto& page = footer.Add<platform::ReportSystemData>(ReportBox{width / 2, 4, width / 2, 16},
                                                      platform::ReportSystemData::Kind::kPageNumber, "Page ");
  page.SetAlignment(platform::ReportAlignment::kRight);
}

// The table is closed while its order and filter change and opened with them in place. A later
// Open finds it active and does nothing.
void ReportForm::TakeListView(const cairn::TCairnTable& list) {
  if (table_ == nullptr) throw std::logic_error("a query report takes no list's view");
  table_->Close();
  // A named index wins over index fields. A list with neither also comes this way, and its empty
  // name replaces the index the design had set.
  if (!list.IndexName().empty() || list.IndexFieldNames().empty()) {
    table_->SetIndexName(list.IndexName());
  } else {
    table_->SetIndexFieldNames(list.IndexFieldNames());
  }
  table_->SetFilterText(list.Filter());
  // Records that the list drops in its handler are dropped from the report too. The handler
  // belongs to the list, so what it refers to must stay alive while the report reads.
  table_->SetOnFilterRecord(list.OnFilterRecord());
  table_->SetFiltered(list.Filtered());
  table_->Open();
}

// Unlike TakeListView this leaves the data closed: Open has to follow, because it also presents
// the fields. The record order is not copied, as it comes from the SQL.
void ReportForm::TakeQueryView(const cairn::TCairnQuery& list) {
  if (query_ == nullptr) throw std::logic_error("a table report takes no query's view");
  query_->Close();
  query_->SetFilterText(list.Filter());
  query_->SetFiltered(list.Filtered());
}

void ReportForm::Open() {
  // Makes repeated calls harmless: Preview calls Open again after the print functions have opened
  // the data.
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
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    // The block ends before the preview, so the hourglass is gone by the time the user has the
    // report in front of him.
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    report->Open();
  }
  report->Preview();
}

void PrintList(ApplicationContext& context, const cairn::TCairnTable& list, ReportDesign design) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    // Opens the table as well, so no call of Open is needed here.
    report->TakeListView(list);
  }
  report->Preview();
}

void PrintQueryList(ApplicationContext& context, const cairn::TCairnQuery& list, ReportDesign design) {
  if (!context.PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  std::unique_ptr<ReportForm> report;
  {
    platform::HourglassCursor hourglass;
    report = std::make_unique<ReportForm>(context, std::move(design));
    report->TakeQueryView(list);
    // Must come after TakeQueryView, which closes the query.
    report->Open();
  }
  report->Preview();
}

}  // namespace kestal
