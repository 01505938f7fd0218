#include "app/kit/reports/defined_report.h"

#include <string>
#include <utility>

#include "app/kit/core/report_source.h"
#include "platform/report/report_band.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

using platform::ReportBox;

platform::ReportAlignment AlignmentOf(CellAlignment alignment) {
  switch (alignment) {
    case CellAlignment::kRight:
      return platform::ReportAlignment::kRight;
    case CellAlignment::kCenter:
      return platform::ReportAlignment::kCenter;
    case CellAlignment::kLeft:
      break;
  }
  return platform::ReportAlignment::kLeft;
}

ReportBox BoxOf(const CellBox& box) { return ReportBox{box.left, box.top, box.width, box.height}; }

platform::ReportFont FontOf(const CellFont& font) { return platform::ReportFont{.size = font.size, .bold = font.bold}; }

// The page footer across `width` layout units: a rule `pen` units thick, "Printed at " with the
// date and time at the left, "Page " with the page number at the right.
void AddPageFooter(platform::Report& report, double width, double pen) {
  platform::ReportBand& footer = report.AddBand(platform::ReportBandKind::kPageFooter);
  footer.SetHeight(24);
  footer.Add<platform::ReportShape>(ReportBox{0, 0, width, 2}, platform::ReportShape::Kind::kHorizontalLine, pen);
  footer.Add<platform::ReportSystemData>(ReportBox{0, 5, width / 2, 16}, platform::ReportSystemData::Kind::kDateTime,
                                         "Printed at ");
  auto& page = footer.Add<platform::ReportSystemData>(ReportBox{width / 2, 5, width / 2, 16},
                                                      platform::ReportSystemData::Kind::kPageNumber, "Page ");
  page.SetAlignment(platform::ReportAlignment::kRight);
}

// The rows of the title and the column header, in layout units.
constexpr double kSubtitleTop = 28;
constexpr double kLine = 18;

}  // namespace

platform::ReportPaper PaperOf(const ApplicationContext& context) {
  return context.PaperIsA4() ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter;
}

RowsLayout::RowsLayout(const ReportDefinition& definition, ReportRows rows, platform::ReportPaper paper)
    : definition_(definition), rows_(std::move(rows)) {
  report_.SetTitle(definition.title);
  report_.SetPaper(paper);
  LayTitle();
  LayColumnHeader();
  for (const GroupLevel& group : definition.groups) {
    LayBands(group.header);
    LayBands(group.footer);
  }
  LayBands(definition.detail);
  if (definition.sub_detail) {
    LayBands(definition.sub_detail->header);
    LayBands(definition.sub_detail->lines);
    LayBands(definition.sub_detail->footer);
  }
  LayBands(definition.summary);
  AddPageFooter(report_, definition.width, definition.page_footer_pen);
  report_.SetBandSequence(this);
}

void RowsLayout::LayTitle() {
  const double width = definition_.width;
  platform::ReportBand& title = report_.AddBand(platform::ReportBandKind::kTitle);
  title.SetHeight(kSubtitleTop + 2 + kLine * static_cast<double>(definition_.subtitles.size()));
  auto& name =
      title.Add<platform::ReportSystemData>(ReportBox{0, 2, width, 24}, platform::ReportSystemData::Kind::kTitle);
  name.SetFont({.size = 14, .bold = true});
  name.SetAlignment(platform::ReportAlignment::kCenter);
  double top = kSubtitleTop;
  for (const Subtitle& subtitle : definition_.subtitles) {
    auto& line = title.Add<platform::ReportLabel>(ReportBox{0, top, width, 16}, subtitle.text);
    line.SetAlignment(platform::ReportAlignment::kCenter);
    if (subtitle.bold) line.SetFont({.bold = true});
    top += kLine;
  }
}

void RowsLayout::LayColumnHeader() {
  const double top = definition_.spans.empty() ? 2 : 2 + kLine;
  platform::ReportBand& header = report_.AddBand(platform::ReportBandKind::kColumnHeader);
  header.SetHeight(top + 20);
  auto caption = [&header](const std::string& text, ReportBox box, platform::ReportAlignment alignment) {
    auto& label = header.Add<platform::ReportLabel>(box, text);
    label.SetFont({.bold = true});
    label.SetAlignment(alignment);
  };
  const std::vector<PageColumn>& columns = definition_.columns;
  for (const SpanCaption& span : definition_.spans) {
    // Across the spanned columns, to where the next column begins.
    const PageColumn& first = definition_.Column(span.first);
    double right = definition_.width;
    for (size_t i = 0; i + 1 < columns.size(); ++i) {
      if (columns[i].name == span.last) right = columns[i + 1].left;
    }
    caption(span.caption, ReportBox{first.left, 2, right - first.left, 16}, platform::ReportAlignment::kCenter);
  }
  for (const PageColumn& column : columns) {
    caption(column.caption, ReportBox{column.left, top, column.width, 16}, AlignmentOf(column.alignment));
  }
  header.Add<platform::ReportShape>(ReportBox{0, top + 17, definition_.width, 2},
                                    platform::ReportShape::Kind::kHorizontalLine);
}

void RowsLayout::LayBands(const std::vector<RowBand>& bands) {
  for (const RowBand& row_band : bands) {
    Band& laid = bands_[&row_band];
    laid.band = &report_.AddSequenceBand();
    laid.band->SetHeight(row_band.height);
    laid.band->SetKeepTogether(row_band.keep_together);
    laid.band->SetForceNewPage(row_band.new_page);
    for (const ReportCell& cell : row_band.cells) {
      platform::ReportValueText* text = nullptr;
      switch (cell.kind) {
        case ReportCell::Kind::kValue:
        case ReportCell::Kind::kSum:
          text = &laid.band->Add<platform::ReportValueText>(BoxOf(cell.box));
          text->SetAlignment(AlignmentOf(cell.alignment));
          text->SetFont(FontOf(cell.font));
          text->SetWordWrap(cell.wrap);
          text->SetStretch(cell.wrap);
          break;
        case ReportCell::Kind::kText: {
          auto& label = laid.band->Add<platform::ReportLabel>(BoxOf(cell.box), cell.name);
          label.SetAlignment(AlignmentOf(cell.alignment));
          label.SetFont(FontOf(cell.font));
          break;
        }
        case ReportCell::Kind::kRule:
          laid.band->Add<platform::ReportShape>(BoxOf(cell.box), platform::ReportShape::Kind::kHorizontalLine,
                                                cell.pen);
          break;
      }
      laid.texts.push_back(text);
    }
  }
}

void RowsLayout::Start() { next_ = 0; }

platform::ReportBand* RowsLayout::Next() {
  if (next_ == rows_.size()) return nullptr;
  const ReportRow& row = rows_[next_++];
  const Band& laid = bands_.at(row.band);
  for (size_t i = 0; i < laid.texts.size(); ++i) {
    if (laid.texts[i] != nullptr) laid.texts[i]->SetText(CellText(row.band->cells[i], row.values[i]));
  }
  return laid.band;
}

DefinedReport::~DefinedReport() = default;

RowsLayout& DefinedReport::Lay() {
  layout_.reset();
  definition_ = std::make_unique<ReportDefinition>(Define());
  layout_ = std::make_unique<RowsLayout>(*definition_, ComputeRows(context_, *definition_), PaperOf(context_));
  return *layout_;
}

const ReportRows& DefinedReport::Rows() { return Lay().Rows(); }

std::shared_ptr<const platform::ReportPages> DefinedReport::Prepare() { return Lay().Report().Prepare(); }

void DefinedReport::Preview() {
  RowsLayout* layout = nullptr;
  {
    platform::HourglassCursor hourglass;
    layout = &Lay();
  }
  context_.PreviewReport(layout->Report());
}

}  // namespace kestal
