// Reports as data: what a report prints, said once, and the report form made from it for one
// printing.
//
// A report reads either a company table (a list's report reads it in the list's own order and
// filter) or a query with parameters, presented by the table's field list, so its columns show
// the labels and formats every window shows. Its layout: a title band (the report's title), a
// column header (the columns' titles between rules), then for each group, outermost first, a
// header naming the group's value, the detail lines (a left-aligned text longer than its column
// goes on in lines under it, the line growing to hold them), and a footer with the sums of the summed
// columns; a summary with the report's totals when asked (left out when there is no record to
// total); a page footer ("Printed at " with the date and time, "Page " with the page number). Sums add exactly
// (currency in 1/10,000 units) and print in the summed field's display format. Letter paper, or A4 when the context
// says the default printer uses it; portrait, or across the page (landscape) when the design says so.
//
// Printing refuses without a default printer ("You do not have a default printer defined..."),
// then, under the hourglass, makes the report form, opens its data and previews it through the
// context. The report form is freed after its preview.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/field_formats.h"
#include "engine/components/cairn_query.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/variant.h"
#include "platform/report/report.h"
#include "platform/report/report_element.h"

namespace kestal {

struct ReportColumn {
  std::string field = {};
  double width = 96;       // layout units, 96 to the inch
  std::string title = {};  // empty: the field's label
  platform::ReportAlignment alignment = platform::ReportAlignment::kLeft;
  bool sum = false;  // totalled in the group footers and the summary
};

struct ReportGrouping {
  std::string field = {};           // the records of one group hold one value of it
  std::string caption = {};         // before the value in the group's header ("Account: ")
  std::string shown_field = {};     // the value shown in the header (empty: `field`)
  std::string footer_caption = {};  // before the group's sums ("Total")
};

struct ReportDesign {
  std::string title = {};
  std::string table = {};             // the company table read
  const FieldList* fields = nullptr;  // its presentation
  std::string index = {};             // its order (a list's report takes the list's)
  std::string sql = {};               // a query read instead of the table, with its parameters
  std::vector<std::pair<std::string, platform::Variant>> parameters = {};
  std::vector<ReportColumn> columns = {};
  std::vector<ReportGrouping> groups = {};  // outermost first
  bool totals = false;                      // a summary with the summed columns' totals
  std::string totals_caption = "Total";
  // A query's report computes the look-up and calculated fields of `fields` on its rows too (a
  // query list's report: the fields its list calculates).
  bool calculated_fields = false;
  bool landscape = false;  // printed across the page
  // The type size of the columns' titles, lines and sums, in points (0: the report's own); many
  // columns across the page take a small one.
  double font_size = 0;
};

class ReportForm {
 public:
  ReportForm(ApplicationContext& context, ReportDesign design);
  ~ReportForm();
  ReportForm(const ReportForm&) = delete;
  ReportForm& operator=(const ReportForm&) = delete;

  platform::Report& Report() { return report_; }
  platform::TDataSet& Data() const;
  // A table report shown as a list shows it: the list's index, filter text, record test and
  // filter switch, and the range the list reads on that index (`range`: none).
  void TakeListView(const cairn::TCairnTable& list, const std::vector<platform::Variant>& range = {});
  // A query report shown as a list over a query shows it: the list's filter text and switch.
  void TakeQueryView(const cairn::TCairnQuery& list);
  // Opens the report's data (a query with its parameters).
  void Open();
  std::shared_ptr<const platform::ReportPages> Prepare();
  void Preview();

 private:
  void Lay();

  ApplicationContext& context_;
  ReportDesign design_;
  ReadTables read_;
  std::unique_ptr<cairn::TCairnTable> table_;
  std::unique_ptr<cairn::TCairnQuery> query_;
  platform::Report report_;
};

// "You do not have a default printer defined.\r\rTo preview or print reports a printer must be
// defined, though not necessarily attached."
extern const char* const kNoDefaultPrinter;

// Previews the report of `design` (see the file comment).
void PrintReport(ApplicationContext& context, ReportDesign design);
// A list's print command: the report of `design` over the list's view of its table (read in the
// range `range` of its index, when the list reads one).
void PrintList(ApplicationContext& context, const cairn::TCairnTable& list, ReportDesign design,
               const std::vector<platform::Variant>& range = {});
// A query list's print command: the report of `design` (whose SQL is the list's) filtered as the
// list's query is.
void PrintQueryList(ApplicationContext& context, const cairn::TCairnQuery& list, ReportDesign design);

}  // namespace kestal
