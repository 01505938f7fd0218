// QueryListWindow: a list window over a query (what every list shares is DataListWindow,
// data_list_window.h): the rows of a join, each shown with fields calculated from it.
//
// The module gives the query as SQL lines; the list runs them when it is made. The query's
// result takes the field list's look-up and calculated fields ("QtyAvailable" from two
// quantities), computed for every row read. The list only shows its rows: it has no New, Edit or
// Delete, and Enter runs the default action the module names (a drill-down, say).
//
// Sorting replaces one SQL line (the ORDER BY) and runs the query again; the filter stays in
// force, and the list goes to its first row. Refresh runs the query again and returns to the row
// it stood on, found by the key fields (the first row when that row is gone). Printing hands the
// report the query's current SQL (so the report follows the chosen order), the list's filter
// text while its filter is on, and the field list, whose calculated fields the report's own query
// computes the same way (report_design.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/lists/data_list_window.h"
#include "engine/components/cairn_query.h"

namespace kestal {

// One item of "&Sort by" of a query list: the line its SQL takes.
struct QuerySort {
  std::string caption;
  std::string line;
};

class QueryListWindow : public DataListWindow {
  Q_OBJECT

 public:
  // The query of `sql_lines` with the fields `fields` presents (its look-ups and calculated fields
  // included; none: the result's own), run at once.
  QueryListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                  std::vector<std::string> sql_lines, const FieldList* fields = nullptr);
  ~QueryListWindow() override;

  cairn::TCairnQuery& Query() const { return *query_; }
  const std::vector<std::string>& SqlLines() const { return lines_; }
  // The lines joined, as the query runs them.
  std::string SqlText() const;

  // ---- What the module says.
  // The sort orders, each putting its line at `line_index`; the one whose line is `initial` is
  // ticked.
  void SetSortOrders(size_t line_index, std::vector<QuerySort> orders, std::string_view initial);

  // ---- Commands.
  void SortBy(const QuerySort& order);
  void Refresh() override;
  void ReadAnew() override;
  // Puts `text` at line `line_index` and runs the query again (the filter stays).
  void SetSqlLine(size_t line_index, std::string text);
  // Puts each text at its line and runs the query again once.
  void SetSqlLines(const std::vector<std::pair<size_t, std::string>>& lines);

 protected:
  void PrintDesign(ReportDesign design) override;

 private:
  void Run();

  ReadTables read_;
  std::unique_ptr<cairn::TCairnQuery> query_;
  std::vector<std::string> lines_;
  const FieldList* fields_;
  size_t sort_line_ = 0;
};

}  // namespace kestal
