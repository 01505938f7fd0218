/*
 * Builds the pieces of a report definition as plain values: columns, cells placed on them, and
 * bands made of those cells. A cell made from a column copies its name, box, alignment and format,
 * so changing the column afterwards does not move cells already made. Cells are varied by
 * functions that return a changed copy, which lets calls be chained. An unknown column name, or a
 * calculated value the source does not list, raises std::logic_error.
 */
#include "app/kit/core/report_definition.h"

#include <stdexcept>

#include "app/kit/core/field_formats.h"
#include "platform/dataset/variant_sum.h"

namespace kestal {

ReportCell ReportCell::Bold() const {
  ReportCell cell = *this;
  cell.font.bold = true;
  return cell;
}

// Moving the left edge and narrowing the box by the same amount keeps the right edge: a box at 10,
// 100 wide, indented by 8 starts at 18, is 92 wide and still ends at 110.
ReportCell ReportCell::Indented(double by) const {
  ReportCell cell = *this;
  cell.box.left += by;
  cell.box.width -= by;
  return cell;
}

// Only the name changes, so a cell made by SumIn stays a sum, now of `value`.
ReportCell ReportCell::Showing(std::string value) const {
  ReportCell cell = *this;
  cell.name = std::move(value);
  return cell;
}

// The search starts at `first_`, so a name before that position is not found and its value cannot
// be overwritten. `names_` and `values_` share positions, so `values_` must already hold an
// element for each name.
void CalculatedValues::Set(std::string_view name, platform::Variant value) {
  for (size_t i = first_; i < names_.size(); ++i) {
    if (names_[i] == name) {
      values_[i] = std::move(value);
      return;
    }
  }
  throw std::logic_error("the report calculates no value " + std::string(name));
}

// This order is a contract: report_rows.cpp turns a name into its position here and reads the
// record's values at that position.
std::vector<std::string> RecordSource::ValueNames() const {
  std::vector<std::string> names = fields;
  names.insert(names.end(), calculated.begin(), calculated.end());
  return names;
}

LinkValue Linked(std::string master_value) { return LinkValue{.master_value = std::move(master_value)}; }

LinkValue Fixed(platform::Variant value) { return LinkValue{.fixed = std::move(value)}; }

// The reference points into `columns`, so it lasts only until that vector is changed or the
// definition goes.
const PageColumn& ReportDefinition::Column(std::string_view name) const {
  for (const PageColumn& column : columns) {
    if (column.name == name) return column;
  }
  throw std::logic_error("the report has no column " + std::string(name));
}

RowBand ColumnValuesBand(const ReportDefinition& report, std::string name, double height,
                         const std::vector<std::string>& columns, double top) {
  RowBand band{.name = std::move(name), .height = height};
  for (const std::string& column : columns) band.cells.push_back(ValueIn(report.Column(column), top));
  return band;
}

RowBand PartyHeader(std::string name, const PageColumn& number, std::string party_name, double name_left,
                    double name_width) {
  return RowBand{.name = std::move(name),
                 .height = 16,
                 .cells = {ValueIn(number, 1).Bold(),
                           ValueIn(TextColumn(std::move(party_name), "", name_left, name_width), 1).Bold()}};
}

PageColumn TextColumn(std::string name, std::string caption, double left, double width) {
  return PageColumn{.name = std::move(name), .caption = std::move(caption), .left = left, .width = width};
}

PageColumn NumberColumn(std::string name, std::string caption, double left, double width, std::string format) {
  return PageColumn{.name = std::move(name),
                    .caption = std::move(caption),
                    .left = left,
                    .width = width,
                    .alignment = CellAlignment::kRight,
                    .format = std::move(format)};
}

PageColumn MoneyColumn(std::string name, std::string caption, double left, double width) {
  return NumberColumn(std::move(name), std::move(caption), left, width, kMoneyFormat);
}

ReportCell ValueIn(const PageColumn& column, double top, double height) {
  return ReportCell{.kind = ReportCell::Kind::kValue,
                    .name = column.name,
                    .box = {column.left, top, column.width, height},
                    .alignment = column.alignment,
                    .format = column.format};
}

ReportCell SumIn(const PageColumn& column, double top, double height) {
  ReportCell cell = ValueIn(column, top, height);
  cell.kind = ReportCell::Kind::kSum;
  return cell;
}

// The rule is right-aligned by computing its left edge: a column at 600, 80 wide, with a rule of
// 60 gives 600 + 80 - 60 = 620, ending at 680 with the column.
ReportCell RuleOver(const PageColumn& column, double top, double width, double pen, double height) {
  return ReportCell{
      .kind = ReportCell::Kind::kRule, .box = {column.left + column.width - width, top, width, height}, .pen = pen};
}

ReportCell VerticalRuleAt(CellBox box, double pen) {
  return ReportCell{.kind = ReportCell::Kind::kVerticalRule, .box = box, .pen = pen};
}

ReportCell TextAt(std::string text, CellBox box, CellAlignment alignment) {
  return ReportCell{.kind = ReportCell::Kind::kText, .name = std::move(text), .box = box, .alignment = alignment};
}

ReportCell BoxAt(std::string caption, CellBox box) {
  return ReportCell{.kind = ReportCell::Kind::kBox, .name = std::move(caption), .box = box};
}

ReportCell PictureAt(std::string bytes, CellBox box) {
  return ReportCell{.kind = ReportCell::Kind::kPicture, .box = box, .picture = std::move(bytes)};
}

ReportCell PageNumberAt(std::string text, CellBox box, CellAlignment alignment) {
  return ReportCell{.kind = ReportCell::Kind::kPageNumber, .name = std::move(text), .box = box, .alignment = alignment};
}

std::string CellText(const ReportCell& cell, const platform::Variant& value) {
  return platform::FormatVariant(cell.format, value);
}

}  // namespace kestal
