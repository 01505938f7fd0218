/*
 * Turns a report definition and its computed rows into printed bands. RowsLayout lays the bands
 * once, then serves as the report's band sequence: Start rewinds it, and Next walks the rows,
 * writes a row's texts into its band and hands the band over. A row finds its band by the address
 * of the RowBand in the definition, so the definition has to outlive the layout. In document
 * reports the page header and footer callbacks share their counters with Next. DefinedReport
 * defines, computes and lays everything anew whenever its rows, pages or preview are asked for.
 */
#include "app/kit/reports/defined_report.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
  // Also the answer for a value outside the enumeration.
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

// A box's outline and, when it has one, its caption in bold over a rule at its top.
void AddBox(platform::ReportBand& band, const ReportCell& cell) {
  // Offsets count from the box's own top: a box at 10 has its caption at 12 and the rule below it
  // at 25. A box without a name is the bare outline.
  band.Add<platform::ReportShape>(BoxOf(cell.box), platform::ReportShape::Kind::kRectangle, cell.pen);
  if (cell.name.empty()) return;
  const CellBox& box = cell.box;
  auto& caption = band.Add<platform::ReportLabel>(ReportBox{box.left + 1, box.top + 2, box.width - 2, 14}, cell.name);
  caption.SetFont({.size = cell.font.size, .bold = true});
  band.Add<platform::ReportShape>(ReportBox{box.left, box.top + 15, box.width, 2},
                                  platform::ReportShape::Kind::kHorizontalLine, cell.pen);
}

// The rows of the title and the column header, in layout units.
constexpr double kSubtitleTop = 28;
// The step from one subtitle to the next, and the room a row of span captions takes above the
// column captions.
constexpr double kLine = 18;

}  // namespace

platform::ReportPaper PaperOf(const ApplicationContext& context) {
  return context.PaperIsA4() ? platform::ReportPaper::kA4 : platform::ReportPaper::kLetter;
}

RowsLayout::RowsLayout(const ReportDefinition& definition, ReportRows rows, platform::ReportPaper paper)
    : definition_(definition), rows_(std::move(rows)) {
  report_.SetTitle(definition.title);
  report_.SetPaper(paper);
  // Document reports bring their own page header and footer; the others get the title, the column
  // captions and the common page footer.
  if (definition.documents) {
    LayDocumentPages();
  } else {
    LayTitle();
    LayColumnHeader();
  }
  // The order in which these bands are laid does not decide the order of printing: Next hands them
  // out as the rows call for them.
  for (const GroupLevel& group : definition.groups) {
    LayBands(group.header);
    LayBands(group.footer);
  }
  LayBands(definition.detail);
  if (definition.sub_detail) {
    LayBands(definition.sub_detail->header);
    LayBands(definition.sub_detail->lines, true);
    LayBands(definition.sub_detail->footer);
  }
  LayBands(definition.summary);
  if (!definition.documents) AddPageFooter(report_, definition.width, definition.page_footer_pen);
  // The report and the callbacks keep the address of this layout, so it must stay where it was
  // made for as long as the report is in use.
  report_.SetBandSequence(this);
}

void RowsLayout::LayDocumentPages() {
  report_.SetPrintIfEmpty(false);
  // document_rows_[d] is the position of document d's `continued` row. The page footer callback
  // reads the row right after it, so the two must stay neighbours and the documents must come in
  // the order of their numbers.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].band == &definition_.documents->continued) document_rows_.push_back(i);
  }
  continued_ = LaidBand(report_.AddBand(platform::ReportBandKind::kPageHeader), definition_.documents->continued);
  // By the time a page begins for a new document, Next has set its page to 1 and its printed lines
  // to 0, so no continuation header prints. When lines of document 0 run over, lines_printed_ is
  // above 0: the page goes from 1 to 2 and the header prints with 2.
  continued_.band->BeforePrint = [this](platform::ReportBand&, bool& print) {
    if (document_ >= 0) ++document_pages_.at(static_cast<size_t>(document_));
    print = lines_printed_ > 0;
    if (print) {
      ++document_page_;
      SetTexts(continued_, rows_[document_rows_.at(static_cast<size_t>(document_))], document_page_);
    }
    // Kept apart from document_page_, which Next resets to 1 for the following document before the
    // footer of the page being finished has printed.
    footer_page_ = document_page_;
  };
  page_footer_ = LaidBand(report_.AddBand(platform::ReportBandKind::kPageFooter), definition_.documents->page_footer);
  // Goes by page_document_, the document last printed on the page, and not by document_, which may
  // already be the next one. It is -1 until a band has printed, and then there is no footer.
  page_footer_.band->BeforePrint = [this](platform::ReportBand&, bool& print) {
    print = page_document_ >= 0;
    if (print) SetTexts(page_footer_, rows_[document_rows_.at(static_cast<size_t>(page_document_)) + 1], footer_page_);
  };
}

void RowsLayout::LayTitle() {
  const double width = definition_.width;
  // True when at least one row lies outside the summary bands. A report with nothing but summary
  // rows counts as having no rows, and its `without_rows` subtitles appear.
  const bool rows = std::any_of(rows_.begin(), rows_.end(), [this](const ReportRow& row) {
    return std::none_of(definition_.summary.begin(), definition_.summary.end(),
                        [&row](const RowBand& summary) { return row.band == &summary; });
  });
  std::vector<Subtitle> subtitles;
  for (const Subtitle& subtitle : definition_.subtitles) {
    if (!subtitle.without_rows || !rows) subtitles.push_back(subtitle);
  }
  platform::ReportBand& title = report_.AddBand(platform::ReportBandKind::kTitle);
  // Counts just the subtitles kept above: two of them give 28 + 2 + 36 = 66, with their lines at
  // 28 and 46.
  title.SetHeight(kSubtitleTop + 2 + kLine * static_cast<double>(subtitles.size()));
  auto& name =
      title.Add<platform::ReportSystemData>(ReportBox{0, 2, width, 24}, platform::ReportSystemData::Kind::kTitle);
  name.SetFont({.size = 14, .bold = true});
  name.SetAlignment(platform::ReportAlignment::kCenter);
  double top = kSubtitleTop;
  for (const Subtitle& subtitle : subtitles) {
    auto& line = title.Add<platform::ReportLabel>(ReportBox{0, top, width, 16}, subtitle.text);
    line.SetAlignment(platform::ReportAlignment::kCenter);
    if (subtitle.bold) line.SetFont({.bold = true});
    top += kLine;
  }
}

void RowsLayout::LayColumnHeader() {
  // Span captions push the column captions down a line: `top` is 2 without them and 20 with them,
  // and the band is 22 or 40 high.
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
    // The page width stands for a span ending in the last column. With columns at 0, 100 and 200
    // on a width of 300, a span over the first two ends at 200, one up to the third at 300.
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

void RowsLayout::LayBands(const std::vector<RowBand>& bands, bool lines) {
  for (const RowBand& row_band : bands) {
    // Keyed by the address of the definition's own band, the same address the rows carry; a copy
    // of the band would not be found by Next.
    Band& laid = bands_[&row_band];
    laid = LaidBand(report_.AddSequenceBand(), row_band);
    laid.band->SetKeepTogether(row_band.keep_together);
    laid.band->SetForceNewPage(row_band.new_page);
    laid.band->SetAlignToBottom(row_band.at_page_foot);
    if (definition_.documents) {
      // Runs after the band has been tried. One that did not print must not claim the page for its
      // document, and `lines`, passed as true for the sub-detail lines alone, decides whether it
      // counts towards a continuation.
      laid.band->AfterPrint = [this, lines](platform::ReportBand&, bool printed) {
        if (!printed) return;
        page_document_ = document_;
        if (lines) ++lines_printed_;
      };
    }
  }
}

RowsLayout::Band RowsLayout::LaidBand(platform::ReportBand& band, const RowBand& row_band) {
  Band laid{.band = &band, .texts = {}};
  band.SetHeight(row_band.height);
  for (const ReportCell& cell : row_band.cells) {
    // Stays null for cells whose content is fixed at layout. It is stored all the same, so that
    // texts[i], cells[i] and the row's values[i] belong to the same cell.
    platform::ReportValueText* text = nullptr;
    switch (cell.kind) {
      case ReportCell::Kind::kValue:
      case ReportCell::Kind::kSum:
      case ReportCell::Kind::kPageNumber:
        text = &band.Add<platform::ReportValueText>(BoxOf(cell.box));
        text->SetAlignment(AlignmentOf(cell.alignment));
        text->SetFont(FontOf(cell.font));
        // Wrapping and stretching go together, so that a long text can grow downwards.
        text->SetWordWrap(cell.wrap);
        text->SetStretch(cell.wrap);
        break;
      case ReportCell::Kind::kText: {
        auto& label = band.Add<platform::ReportLabel>(BoxOf(cell.box), cell.name);
        label.SetAlignment(AlignmentOf(cell.alignment));
        label.SetFont(FontOf(cell.font));
        break;
      }
      case ReportCell::Kind::kRule:
        band.Add<platform::ReportShape>(BoxOf(cell.box), platform::ReportShape::Kind::kHorizontalLine, cell.pen);
        break;
      case ReportCell::Kind::kVerticalRule:
        band.Add<platform::ReportShape>(BoxOf(cell.box), platform::ReportShape::Kind::kVerticalLine, cell.pen);
        break;
      case ReportCell::Kind::kBox:
        AddBox(band, cell);
        break;
      case ReportCell::Kind::kPicture:
        band.Add<platform::ReportPicture>(BoxOf(cell.box)).SetBytes(cell.picture);
        break;
    }
    laid.texts.push_back(text);
  }
  return laid;
}

void RowsLayout::SetTexts(const Band& laid, const ReportRow& row, int page) const {
  for (size_t i = 0; i < laid.texts.size(); ++i) {
    if (laid.texts[i] == nullptr) continue;
    const ReportCell& cell = row.band->cells[i];
    // A page number cell uses its name as the prefix: "Page " on page 2 becomes "Page 2". The
    // others are formatted from the row's value at the same position.
    laid.texts[i]->SetText(cell.kind == ReportCell::Kind::kPageNumber ? cell.name + std::to_string(page)
                                                                      : CellText(cell, row.values[i]));
  }
}

// Puts the layout back to its first row, so the same report can be run through again. -1 stands
// for no document yet; with 0 the first row of document 0 would not count as a start.
void RowsLayout::Start() {
  next_ = 0;
  document_ = page_document_ = -1;
  document_page_ = footer_page_ = lines_printed_ = 0;
  document_pages_.assign(document_rows_.size(), 0);
}

platform::ReportBand* RowsLayout::Next() {
  while (next_ < rows_.size()) {
    const ReportRow& row = rows_[next_++];
    const auto laid = bands_.find(row.band);
    // Such a row was laid by LayDocumentPages and not by LayBands; its texts are set by the page
    // callbacks.
    if (laid == bands_.end()) continue;  // a document's page bands print with its pages
    const bool starts = definition_.documents && row.document != document_;
    if (starts) {
      document_ = row.document;
      document_page_ = 1;
      // Must be 0 before the new page begins, or its header would print as a continuation.
      lines_printed_ = 0;
    }
    SetTexts(laid->second, row, document_page_);
    // Set at each handing over, true or false, because one band serves many rows: the page break
    // from a document's first row would otherwise stay on for the later ones.
    laid->second.band->SetForceNewPage(row.band->new_page || starts);
    return laid->second.band;
  }
  return nullptr;
}

DefinedReport::~DefinedReport() = default;

RowsLayout& DefinedReport::Lay() {
  // The old layout points into the old definition, so it goes first; the new definition is then in
  // its final place before rows and layout take addresses from it.
  layout_.reset();
  definition_ = std::make_unique<ReportDefinition>(Define());
  layout_ = std::make_unique<RowsLayout>(*definition_, ComputeRows(context_, *definition_), PaperOf(context_));
  return *layout_;
}

// The rows belong to the layout made by this call, so a later call of Rows, Prepare or Preview
// replaces them.
const ReportRows& DefinedReport::Rows() { return Lay().Rows(); }

std::shared_ptr<const platform::ReportPages> DefinedReport::Prepare() { return Lay().Report().Prepare(); }

void DefinedReport::Preview() {
  // Points at the layout that layout_ owns, so it outlives the block; the block ends the hourglass
  // before the preview is shown.
  RowsLayout* layout = nullptr;
  {
    platform::HourglassCursor hourglass;
    layout = &Lay();
  }
  context_.PreviewReport(layout->Report());
}

}  // namespace kestal
