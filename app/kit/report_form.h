// ReportForm: a report of one list, over its own read-only table, made for one printing.
//
// The report has a title band (the report's title), a column header (the column titles between
// rules), a detail band (the columns' fields) and a page footer ("Printed at " with the date and
// time, "Page " with the page number). It shows the list as the list shows it: TakeListView copies
// the list table's index, filter text and filter switch to the report's table before it opens.
// Letter paper, or A4 when the context says the default printer uses it.
//
// PrintList is the list's print command: it refuses without a default printer ("You do not have
// a default printer defined..."), then, with the hourglass, makes the report form, takes the
// list's view and previews it through the context.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/application_context.h"
#include "engine/components/cairn_table.h"
#include "platform/report/report.h"
#include "platform/report/report_element.h"

namespace kestal {

struct ReportColumn {
  std::string title;
  std::string field_name;
  double width = 96;  // layout units, 96 to the inch
  platform::ReportAlignment alignment = platform::ReportAlignment::kLeft;
};

class ReportForm {
 public:
  // `table` is set up (name, session, database) and closed; the report form reads it only.
  ReportForm(ApplicationContext& context, std::string title, std::unique_ptr<cairn::TCairnTable> table,
             std::vector<ReportColumn> columns);
  ~ReportForm();

  platform::Report& Report() { return report_; }
  cairn::TCairnTable& Table() { return *table_; }
  // Copies the list's index name, filter text and filter switch; opens the report's table.
  void TakeListView(const cairn::TCairnTable& list);
  std::shared_ptr<const platform::ReportPages> Prepare();
  void Preview();

 private:
  ApplicationContext& context_;
  std::unique_ptr<cairn::TCairnTable> table_;
  platform::Report report_;
};

// "You do not have a default printer defined.\r\rTo preview or print reports a printer must be
// defined, though not necessarily attached."
extern const char* const kNoDefaultPrinter;

// The list's print command (see the file comment).
void PrintList(ApplicationContext& context, const cairn::TCairnTable& list,
               const std::function<std::unique_ptr<ReportForm>()>& make_report);

}  // namespace kestal
