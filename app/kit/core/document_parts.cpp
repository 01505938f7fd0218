/*
 * Lays out the shared parts of printed documents as report cells at fixed positions, in layout
 * units counted from the top of the band. A Letterhead is filled from the company record and
 * turned into cells by LetterheadCells and PageFooterCells, and SetOrderDocumentBands stacks those
 * cells with address boxes, value boxes and column captions into a report's bands. Address boxes
 * work in two halves that must agree on their names: AddressBoxCells places cells named by
 * BoxLineNames, and SetBoxLines stores the texts under the same names for each record. The last
 * functions word the condition and caption for printing one document, and IsReprint reads that
 * caption back.
 */
#include "app/kit/core/document_parts.h"

#include <algorithm>
#include <utility>

#include "app/kit/core/field_formats.h"

namespace kestal {

namespace {

// A field that is absent from the record and one that is null both read as an empty string, so
// callers test only for empty.
std::string Text(const platform::TDataSet& record, const char* field) {
  const platform::TField* found = record.FindField(field);
  return found == nullptr || found->IsNull() ? std::string() : found->AsString();
}

// Where the letterhead's parts go, with a logo and without.
constexpr CellBox kLogoBox{20, 20, 105, 105};
constexpr double kBesideLogo = 152;
constexpr double kNameTop = 4, kNameTopBesideLogo = 41;
constexpr double kRuleTop = 68, kRuleTopBesideLogo = 112;

// A box's caption row, then its lines.
constexpr double kCaptionHeight = 18;
constexpr double kBoxLine = 14;
constexpr int kBoxLines = 5;
// Seven lines are needed because two of the five are double height: 18 + 7 * 14 = 116, which fits
// in 118. Raising a line height or the line count past that stops the build instead of printing
// over the border.
static_assert(kWrappingAddressBox >= kCaptionHeight + (kBoxLines + 2) * kBoxLine);

}  // namespace

Letterhead Letterhead::Of(const platform::TDataSet& company, std::string logo) {
  Letterhead letterhead{.name = Text(company, "CompanyName"),
                        .address = Text(company, "AddressLine1"),
                        .tax_no = Text(company, "TaxNo"),
                        .logo = std::move(logo)};
  // An unset line adds no separator: "1 Main St", nothing and "Ottawa" give "1 Main St, Ottawa".
  for (const char* field : {"AddressLine2", "AddressLine3"}) {
    const std::string line = Text(company, field);
    if (!line.empty()) letterhead.address += ", " + line;
  }
  const std::string phone = Text(company, "Phone");
  if (!phone.empty()) letterhead.phone = "Tel: " + phone;
  return letterhead;
}

std::string Letterhead::ReadLogo(ApplicationContext& context) {
  const std::unique_ptr<cairn::TCairnTable> logo = OpenReadOnlyTable(context, "Logo");
  logo->First();
  return logo->Eof() ? std::string() : Text(*logo, "Logo");
}

DocumentCells LetterheadCells(const Letterhead& letterhead, double width) {
  const bool logo = !letterhead.logo.empty();
  // With a logo the texts lose the 152 units at the left from their width too, so on a page 750
  // wide they run 598 and still end at the right edge.
  const double left = logo ? kBesideLogo : 0;
  const double top = logo ? kNameTopBesideLogo : kNameTop;
  const double rule_top = logo ? kRuleTopBesideLogo : kRuleTop;
  DocumentCells parts;
  if (logo) parts.cells.push_back(PictureAt(letterhead.logo, kLogoBox));
  ReportCell name = TextAt(letterhead.name, {left, top, width - left, 24});
  name.font = {.size = 14, .bold = true};
  parts.cells.push_back(name);
  parts.cells.push_back(TextAt(letterhead.address, {left, top + 26, width - left, 14}));
  // The telephone cell is placed even when its text is empty, and the rule below does not move up
  // to fill the gap.
  parts.cells.push_back(TextAt(letterhead.phone, {left, top + 42, width - left, 14}));
  parts.cells.push_back(
      ReportCell{.kind = ReportCell::Kind::kRule, .box = {left, rule_top, width - left, 2}, .pen = 2});
  // Beside a logo the picture reaches lower than the rule: max(112 + 4, 20 + 105) = 125. Without
  // one the result is 68 + 4 = 72. What follows starts from this value, so it must cover the
  // lowest cell.
  parts.bottom = std::max(rule_top + 4, logo ? kLogoBox.top + kLogoBox.height : 0.0);
  return parts;
}

DocumentCells PageFooterCells(const Letterhead& letterhead, double width) {
  DocumentCells parts;
  parts.cells.push_back(ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, 0, width, 2}});
  parts.cells.push_back(TextAt(
      letterhead.tax_no.empty() ? letterhead.name : letterhead.name + "     " + letterhead.tax_no, {0, 4, width, 14}));
  parts.cells.push_back(TextAt(letterhead.address + "   " + letterhead.phone, {0, 18, width, 14}));
  // The last text ends at 18 + 14 = 32, and two units are left under it. SetOrderDocumentBands
  // takes this as the height of the footer band.
  parts.bottom = 34;
  return parts;
}

std::vector<std::string> AddressBoxLines(std::string name, const PartyAddress& address) {
  std::vector<std::string> lines{std::move(name), address.line1};
  for (std::string& line : PrintedLines(address)) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> ShipToBoxLines(std::string name, const PartyAddress& address) {
  // The four blanks matter: SetBoxLines stops at the end of a shorter list, so "Same" alone would
  // leave values 2 to 5 unset.
  if (name.empty() && address.line1.empty()) return {"Same", "", "", "", ""};
  return AddressBoxLines(std::move(name), address);
}

std::vector<std::string> BoxLineNames(std::string_view prefix) {
  std::vector<std::string> names;
  for (int line = 1; line <= kBoxLines; ++line) names.push_back(std::string(prefix) + std::to_string(line));
  return names;
}

void SetBoxLines(CalculatedValues& values, std::string_view prefix, const std::vector<std::string>& lines) {
  const std::vector<std::string> names = BoxLineNames(prefix);
  // Stops at the shorter list. Lines beyond the fifth are dropped, and names without a line are
  // not touched.
  for (size_t line = 0; line < names.size() && line < lines.size(); ++line) values.Set(names[line], lines[line]);
}

std::vector<ReportCell> AddressBoxCells(std::string caption, CellBox box, std::string_view prefix) {
  std::vector<ReportCell> cells{BoxAt(std::move(caption), box)};
  // The box's height alone decides the layout. A lower box needs 18 + 5 * 14 = 88 units for its
  // lines; one of 118 or more uses 116.
  const bool wrapping = box.height >= kWrappingAddressBox;
  double top = box.top + kCaptionHeight;
  int line = 1;
  for (std::string& name : BoxLineNames(prefix)) {
    // The third and the fourth line are those that may hold the city line (PrintedLines).
    const bool city = wrapping && (line == 3 || line == 4);
    ReportCell cell{.name = std::move(name),
                    .box = {box.left + 6, top, box.width - 12, city ? 2 * kBoxLine : kBoxLine}};
    cell.wrap = city;
    // Each line starts where the one before ends, so the lines after a double one move down with
    // it. In a wrapping box the tops are 18, 32, 46, 74 and 102 below the box's top.
    top += cell.box.height;
    cells.push_back(std::move(cell));
    ++line;
  }
  return cells;
}

std::vector<ReportCell> ValueBoxCells(std::string caption, CellBox box, std::string value, std::string format,
                                      CellAlignment alignment) {
  return {BoxAt(std::move(caption), box),
          ReportCell{.name = std::move(value),
                     .box = {box.left + 6, box.top + kCaptionHeight, box.width - 12, kBoxLine},
                     .alignment = alignment,
                     .format = std::move(format)}};
}

void SetOrderDocumentBands(ReportDefinition& report, const Letterhead& letterhead, const OrderHeading& heading,
                           const std::vector<PageColumn>& columns, std::string band_name) {
  const double width = report.width;
  const DocumentCells head = LetterheadCells(letterhead, width);
  // Everything below is placed from the title's top: 72 + 6 = 78 without a logo, 125 + 6 = 131
  // with one.
  const double top = head.bottom + 6;
  std::vector<ReportCell> cells = head.cells;
  ReportCell title = TextAt(heading.title, {0, top, width, 24}, CellAlignment::kCenter);
  title.font = {.size = 14, .bold = true};
  cells.push_back(std::move(title));
  for (ReportCell& cell :
       AddressBoxCells(heading.party_caption, {0, top + 30, 300, kWrappingAddressBox}, heading.party_prefix)) {
    cells.push_back(std::move(cell));
  }
  // The number shares the caption row of the party's box, right-aligned to end at 296, just inside
  // the border at 300.
  cells.push_back(
      ReportCell{.name = heading.party_number, .box = {196, top + 32, 100, 14}, .alignment = CellAlignment::kRight});
  for (ReportCell& cell : AddressBoxCells(" Ship To", {310, top + 30, 260, kWrappingAddressBox}, "ShipTo"))
    cells.push_back(std::move(cell));
  // The columns' captions go under the lowest of the value boxes.
  double heads = top + kUnderAddressBoxes + 48;
  for (const std::vector<ReportCell>& box : heading.boxes) {
    // Each cell is copied, because its top is shifted from the title's to the band's and the
    // heading passed in must stay as it was.
    for (ReportCell cell : box) {
      cell.box.top += top;
      // Only ruled boxes count here; the value cells inside them do not move the captions.
      if (cell.kind == ReportCell::Kind::kBox) heads = std::max(heads, cell.box.top + cell.box.height + 8);
      cells.push_back(std::move(cell));
    }
  }
  for (const PageColumn& column : columns) {
    cells.push_back(TextAt(column.caption, {column.left, heads, column.width, 14}, column.alignment).Bold());
  }
  cells.push_back(ReportCell{.kind = ReportCell::Kind::kRule, .box = {0, heads + 14, width, 2}});
  const double height = heads + 20;
  // The copy must be taken before the cells are moved into the detail band. Only the copy gets the
  // page number, so a document's first page prints none.
  std::vector<ReportCell> continued = cells;
  continued.push_back(PageNumberAt("Page ", {width - 100, top, 100, 14}));
  report.detail = {RowBand{.name = std::move(band_name), .height = height, .cells = std::move(cells)}};
  const DocumentCells foot = PageFooterCells(letterhead, width);
  report.documents =
      DocumentPages{.continued = RowBand{.name = "Header", .height = height, .cells = std::move(continued)},
                    .page_footer = RowBand{.name = "PageFooter", .height = foot.bottom, .cells = foot.cells}};
}

std::string SingleDocumentCondition(std::string_view key, int64_t id) {
  return "WHERE " + std::string(key) + " = " + std::to_string(id);
}

std::string SingleDocumentCaption(std::string_view document, std::string_view number, bool printed) {
  // IsReprint depends on this first word, so the two must change together.
  return (printed ? "Reprint " : "Print ") + std::string(document) + " " + std::string(number);
}

bool IsReprint(std::string_view caption) { return caption.starts_with("Reprint"); }

}  // namespace kestal
