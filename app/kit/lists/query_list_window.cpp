/*
 * Shows the result of an SQL query kept as separate lines, so that one line can be swapped without
 * parsing the text. Sorting and the line setters change lines_ and end in Run, which closes the
 * query, joins the lines and opens it again. Refresh wraps Run to return to the row it stood on,
 * and PrintDesign passes the same joined text to the report.
 */
#include "app/kit/lists/query_list_window.h"

#include <stdexcept>

#include "app/kit/reports/report_design.h"

namespace kestal {

QueryListWindow::QueryListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                                 std::vector<std::string> sql_lines, const FieldList* fields)
    : DataListWindow(context, form_name, std::move(title)),
      read_(context),
      query_(std::make_unique<cairn::TCairnQuery>()),
      lines_(std::move(sql_lines)),
      fields_(fields) {
  query_->SetSessionName(context.Session().SessionName());
  query_->SetDatabaseName(context.Database().DatabaseName());
  query_->SetSQL(SqlText());
  ApplyQueryFieldList(*query_, fields_, context, read_);
  query_->Open();
  SetData(*query_);
}

QueryListWindow::~QueryListWindow() {
  DetachData();
  query_->Close();
}

std::string QueryListWindow::SqlText() const {
  std::string text;
  for (const std::string& line : lines_) {
    // The line break goes before every line once there is text, so blank lines at the very start
    // add nothing.
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

void QueryListWindow::Run() {
  platform::HourglassCursor hourglass;
  query_->Close();
  query_->SetSQL(SqlText());
  query_->Open();
}

void QueryListWindow::SetSortOrders(size_t line_index, std::vector<QuerySort> orders, std::string_view initial) {
  if (line_index >= lines_.size()) throw std::logic_error("the query has no line to sort by");
  sort_line_ = line_index;
  std::vector<SortOrder> items;
  // The shared sort menu works with index names; here that member carries the SQL line instead,
  // and the callback below turns it back. lines_ is not written here, so initial should be the
  // line the SQL already has.
  for (QuerySort& order : orders) items.push_back(SortOrder{std::move(order.caption), std::move(order.line), ""});
  BuildSortMenu(items, initial, [this](const SortOrder& order) { SortBy(QuerySort{order.caption, order.index_name}); });
}

void QueryListWindow::SortBy(const QuerySort& order) {
  SetSqlLine(sort_line_, order.line);
  if (platform::MenuItem* item = SortItem(order.line)) item->SetChecked(true);
  query_->First();
}

void QueryListWindow::SetSqlLine(size_t line_index, std::string text) { SetSqlLines({{line_index, std::move(text)}}); }

void QueryListWindow::SetSqlLines(const std::vector<std::pair<size_t, std::string>>& lines) {
  for (const auto& [line_index, text] : lines) {
    // Every index is checked before a line is written, so a bad one leaves lines_ and the running
    // query as they were.
    if (line_index >= lines_.size()) throw std::logic_error("the query has no such line");
  }
  for (const auto& [line_index, text] : lines) lines_[line_index] = text;
  Run();
}

void QueryListWindow::ReadAnew() { Run(); }

void QueryListWindow::Refresh() {
  platform::Variant key;
  // The key must be read before Run closes the query. Without key fields, or with no row to stand
  // on, key stays empty and no row is sought.
  if (!KeyFields().empty() && query_->Active() && !query_->IsEmpty()) key = query_->FieldValues(KeyFields());
  Run();
  if (key.IsEmpty()) return;
  try {
    if (!query_->Locate(KeyFields(), key, {})) query_->First();
  } catch (const std::exception&) {
    // The row cannot be sought any more: the list stays on its first row.
    query_->First();
  }
}

void QueryListWindow::PrintDesign(ReportDesign design) {
  design.sql = SqlText();
  // A field list the design already names wins over the window's own.
  if (design.fields == nullptr) design.fields = fields_;
  design.calculated_fields = true;
  PrintQueryList(Context(), *query_, std::move(design));
}

}  // namespace kestal
