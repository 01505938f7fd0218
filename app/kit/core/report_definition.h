// A printed report as data: where its records come from, the bands its rows print in, and what
// each band shows where. A report is this definition, the rows computed from it by plain
// functions without windows (report_rows.h, report_source.h), and the one layout that prints
// any definition's rows (app/kit/defined_report.h).
//
// The page: a title band (the title, centred, and its subtitle lines), a column header (captions
// spanning several columns in a row of their own, then each column's caption, then a rule), the
// body, and a page footer (a rule, "Printed at " with the date and time, "Page " with the page
// number). The body is made of rows, each printed in one band of the definition:
//
//   for each group, outermost first, that begins with a record: its header bands
//   for each master record: its detail bands; then, over its sub-detail records (the records of
//     a second table ranged to the master's link values), the sub-detail's header bands, one
//     row of its line bands per record, its footer bands
//   for each group that ends with a record, innermost first: its footer bands
//   the summary bands
//
// Every band may carry a print condition; a band whose condition fails prints no row. A record
// whose level has bands but none of them printed is left out: its sub-detail does not print, and
// it adds to no sum or balance (it still counts as a line read). Sums (footers and summaries) add
// the value over the records of their group, sub-detail or report that were not left out: money
// exactly in 1/10,000 units, whole numbers as whole numbers, other numbers as doubles; an empty
// value adds nothing, and a sum that overflows prints empty. A footer or summary band with key
// values prints one row per value of its key among those records, in the order they first come,
// each summed apart (totals per currency). Running balances start at an opening value of their
// scope's first record and add one value per line that prints: a line's row shows the balance
// after it, a header the opening, a footer the closing balance.
//
// Which record a row's values come from: a detail or line row its record's (a line may name its
// master's values too); a group header the group's first record, a group footer its last; the
// sub-detail's header the master record, its footer the master record and its last line; the
// summary the report's last record.
//
// A report of documents (cheques, invoices, orders, slips) prints each master record that is not
// left out as one document: its detail bands, its lines and its footers, beginning a new page.
// Such a report has no title band, column header or "Printed at" footer; instead each document
// has two bands of its own, read from its master record: the continuation band, at the top of
// each later page of the document while its lines go on (once a line of it printed on an earlier
// page), and the page footer, at the foot of every page the document is on. Pages are counted
// within each document: its first page is 1, each continuation page one more, and a page number
// cell prints its text followed by that number. A band at the page's foot (the company's message
// under a document) prints at the foot of the page's body, above the page footer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/dataset.h"
#include "platform/dataset/variant.h"

namespace kestal {

enum class CellAlignment { kLeft, kRight, kCenter };

// A place on a band, in layout units (96 to the inch) from the band's top-left corner.
struct CellBox {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 14;
};

struct CellFont {
  double size = 8;  // points
  bool bold = false;
};

// What a band shows at one place.
struct ReportCell {
  enum class Kind {
    kValue,         // a value of the row's record, or a running balance
    kSum,           // the sum of a value over the records of the band's group, sub-detail or report
    kText,          // fixed text
    kRule,          // a horizontal rule through the middle of the box
    kVerticalRule,  // a vertical rule through the middle of the box (between two columns)
    kBox,           // the box's outline, its caption (`name`, empty: none) at its top-left over a rule
    // The picture of an image file's bytes (`picture`: a bitmap from a BLOB field) stretched to
    // the box; empty bytes, or bytes that are no picture, leave the box empty.
    kPicture,
    kPageNumber  // `name`, then the page's number within its document
  };
  Kind kind = Kind::kValue;
  std::string name = {};  // kValue, kSum: the value's name; kText: the text
  CellBox box = {};
  CellAlignment alignment = CellAlignment::kLeft;
  // kValue, kSum: the picture a number or a date prints with (empty: its plain text).
  std::string format = {};
  CellFont font = {};
  // kValue: broken into lines at the box's width, the band growing to hold them all.
  bool wrap = false;
  double pen = 1;            // kRule, kVerticalRule, kBox: its width
  std::string picture = {};  // kPicture: the image file's bytes
  // kSum: nothing printed while no record added a value to it (a total of none), rather than 0.
  bool blank_without_values = false;

  ReportCell Bold() const;
  // Moved right by `by`, its right edge kept.
  ReportCell Indented(double by) const;
  // Showing the value `value` in this cell's place and format.
  ReportCell Showing(std::string value) const;
};

// A record's values read by name (a line reads its master's too).
using ValueReader = std::function<platform::Variant(std::string_view name)>;

// When a band prints. Every part that is set must hold.
struct PrintCondition {
  // At least one of these values is not zero (an empty value is zero): suppressed zero rows.
  std::vector<std::string> any_non_zero = {};
  // The band's group, sub-detail or report read at least this many lines so far: records, or for
  // a group with groups inside, groups of the next level. Meant for footers and summaries ("a
  // total only under two or more lines").
  int min_lines = 0;
  // Any other test of the row's record; values are read by name.
  std::function<bool(const ValueReader& value)> when = {};
};

// A band's values shown on its first row in each group only (an item's number beside its first
// warehouse only).
struct OncePerGroup {
  std::string group = {};
  std::vector<std::string> values = {};
};

// A band rows print in.
struct RowBand {
  std::string name = {};  // what its rows are called when read as data
  double height = 16;
  std::vector<ReportCell> cells = {};
  PrintCondition condition = {};
  // The band goes whole to the next page rather than being cut where its wrapped lines reach the
  // page's foot.
  bool keep_together = false;
  // Each of its rows begins a new page, unless nothing has printed on the page yet (one document
  // after another, each on its own pages).
  bool new_page = false;
  // Printed at the foot of the page's body, just above the page footer (a message under a
  // document); a band that does not fit there goes to the next page's foot.
  bool at_page_foot = false;
  // Footers and summaries: one row per value of these among the band's records (totals per
  // currency).
  std::vector<std::string> per_key = {};
  OncePerGroup once = {};
};

// The values a record's calculation sets, by name.
class CalculatedValues {
 public:
  CalculatedValues(const std::vector<std::string>& names, std::vector<platform::Variant>& values, size_t first)
      : names_(names), values_(values), first_(first) {}
  // Raises std::logic_error for a name the source does not calculate.
  void Set(std::string_view name, platform::Variant value);

 private:
  const std::vector<std::string>& names_;
  std::vector<platform::Variant>& values_;
  size_t first_;
};

// Where a level's records come from: a company table in the order of one of its indexes (a
// sub-detail's is ranged on that index to its master's link values), or a query with its
// parameters. A record's values are its stored `fields`, then the `calculated` ones, which
// `calculate` sets from the row the source is on (a value it leaves unset is empty).
struct RecordSource {
  std::string table = {};
  std::string index = {};
  std::string sql = {};
  std::vector<std::pair<std::string, platform::Variant>> parameters = {};
  std::vector<std::string> fields = {};
  std::vector<std::string> calculated = {};
  std::function<void(const platform::TDataSet& row, CalculatedValues& values)> calculate = {};

  // The names of a record's values, in their order.
  std::vector<std::string> ValueNames() const;
};

// A part of a sub-detail's range key: a value of the master record, or a fixed value.
struct LinkValue {
  std::string master_value = {};
  platform::Variant fixed = {};
};
LinkValue Linked(std::string master_value);
LinkValue Fixed(platform::Variant value);

struct SubDetailLevel {
  RecordSource source = {};
  std::vector<LinkValue> link = {};
  // The lines of each master record in the order of these values (dates and numbers by value,
  // texts without regard to case, empty values first); none: the index's order.
  std::vector<std::string> line_order = {};
  std::vector<RowBand> header = {};
  std::vector<RowBand> lines = {};
  std::vector<RowBand> footer = {};
};

// Consecutive master records whose key values are the same.
struct GroupLevel {
  std::string name = {};
  std::vector<std::string> key = {};
  std::vector<RowBand> header = {};
  std::vector<RowBand> footer = {};
};

// A balance carried from line to line (see the file comment).
struct RunningBalance {
  std::string name = {};     // what cells call it
  std::string opening = {};  // the value of its scope's first record it starts from (empty: 0)
  std::string adds = {};     // the value each line adds
  // The group it starts again with; empty: with each master record, over its sub-detail lines
  // (or once, over the master records, in a report without a sub-detail).
  std::string group = {};
};

// A column of the page: its caption in the column header and where its values print.
struct PageColumn {
  std::string name = {};  // the value it shows, unless a cell says otherwise
  std::string caption = {};
  double left = 0;
  double width = 0;
  CellAlignment alignment = CellAlignment::kLeft;
  std::string format = {};
};

// A caption over the columns `first` to `last`, centred across them (to where the column after
// `last` begins, or the report's edge).
struct SpanCaption {
  std::string caption = {};
  std::string first = {};
  std::string last = {};
};

// The bands a document reads from its master record besides its rows (see the file comment).
struct DocumentPages {
  RowBand continued = {};
  RowBand page_footer = {};
};

struct Subtitle {
  std::string text = {};
  bool bold = false;
  // Printed only when the report has no row but its summary's (a period the column heading
  // shows once there are rows).
  bool without_rows = false;
};

struct ReportDefinition {
  std::string title = {};
  std::vector<Subtitle> subtitles = {};
  double width = 746;  // of the body, in layout units; fits letter and A4 paper alike
  double page_footer_pen = 1;
  std::vector<PageColumn> columns = {};
  std::vector<SpanCaption> spans = {};
  RecordSource source = {};
  std::vector<GroupLevel> groups = {};  // outermost first
  std::vector<RowBand> detail = {};
  std::optional<SubDetailLevel> sub_detail = {};
  std::vector<RunningBalance> balances = {};
  std::vector<RowBand> summary = {};
  // Set for a report of documents (see the file comment).
  std::optional<DocumentPages> documents = {};

  // The column named `name`; std::logic_error when there is none.
  const PageColumn& Column(std::string_view name) const;
};

// ---- Columns and the boxes of cells on them.

PageColumn TextColumn(std::string name, std::string caption, double left, double width);
// Numbers (quantities, weights, prices): right-aligned, through the picture `format` (none: as
// the value's own text).
PageColumn NumberColumn(std::string name, std::string caption, double left, double width, std::string format = {});
// Amounts: right-aligned, negative amounts in parentheses ("#,###,##0.00#;(#,###,##0.00#)").
PageColumn MoneyColumn(std::string name, std::string caption, double left, double width);

// The column's value (or `value`) in the column's box at `top`.
ReportCell ValueIn(const PageColumn& column, double top, double height = 14);
// The sum of the column's value (or of `value`) under the column.
ReportCell SumIn(const PageColumn& column, double top, double height = 14);
// A rule `width` long over the right-hand end of the column (above an amount's total).
ReportCell RuleOver(const PageColumn& column, double top, double width, double pen = 1, double height = 2);
// A vertical rule down the middle of a box (a column's edge on a line).
ReportCell VerticalRuleAt(CellBox box, double pen = 1);
// Fixed text in a box.
ReportCell TextAt(std::string text, CellBox box, CellAlignment alignment = CellAlignment::kLeft);
// A box's outline with its caption (" Sold To"; empty: none).
ReportCell BoxAt(std::string caption, CellBox box);
// The picture of an image file's bytes stretched into a box.
ReportCell PictureAt(std::string bytes, CellBox box);
// `text` followed by the page's number within its document, in a box.
ReportCell PageNumberAt(std::string text, CellBox box, CellAlignment alignment = CellAlignment::kRight);

// ---- Bands of lists.

// A line of a list: the value of each of the report's columns `columns` in its column's box at
// `top`.
RowBand ColumnValuesBand(const ReportDefinition& report, std::string name, double height,
                         const std::vector<std::string>& columns, double top = 1);
// A party's group header (a vendor's, a customer's), 16 high: its number in the column `number`
// and the value `party_name` from `name_left`, `name_width` wide, both bold; the name runs on over
// the columns the row leaves empty.
RowBand PartyHeader(std::string name, const PageColumn& number, std::string party_name, double name_left,
                    double name_width);

// The text a value prints as in `cell`: empty for an empty value; money and other numbers
// through the cell's picture, dates through its date picture ("ddddd" without one), texts as they
// are.
std::string CellText(const ReportCell& cell, const platform::Variant& value);

}  // namespace kestal
