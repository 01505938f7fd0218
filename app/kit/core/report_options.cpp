/*
 * Turns chosen options and a ledger period into SQL text and heading labels; SelectionOf makes the
 * WHERE line that SqlWithWhere then puts into the report's reserved line.
 */
#include "app/kit/core/report_options.h"

#include <stdexcept>

namespace kestal {

OptionSelection SelectionOf(const std::vector<ChosenOption>& options) {
  OptionSelection selection;
  for (const ChosenOption& option : options) {
    // Negative keys count as nothing chosen too, and a skipped option leaves no separator, so the
    // next one still begins with WHERE.
    if (option.key <= 0) continue;
    const std::string condition = "(" + option.column + " = " + std::to_string(option.key) + ")";
    selection.where += selection.where.empty() ? "WHERE " + condition : " AND " + condition;
    selection.label += (selection.label.empty() ? "" : "     ") + option.prefix + option.shown;
  }
  return selection;
}

std::string SqlWithWhere(std::vector<std::string> lines, size_t reserved, const std::string& where) {
  if (reserved >= lines.size() || !lines[reserved].empty()) {
    throw std::logic_error("the report's SQL keeps no empty line " + std::to_string(reserved) + " for its options");
  }
  lines[reserved] = where;
  std::string sql;
  for (const std::string& line : lines) sql += (sql.empty() ? "" : "\n") + line;
  return sql;
}

// No WHERE keyword is written, so the text can be joined to other conditions.
std::string PeriodWhere(std::string_view alias, int32_t year, int32_t period) {
  const std::string table(alias);
  return "(" + table + ".GLYear = " + std::to_string(year) + ") AND (" + table +
         ".GLPeriod = " + std::to_string(period) + ")";
}

// The parameters run period, then year, the reverse of PeriodWhere; both are int32_t, so swapped
// arguments still compile.
std::string PeriodLabel(int32_t period, int32_t year) {
  return "Period: " + std::string(period > 9 ? "" : "0") + std::to_string(period) + "/" + std::to_string(year);
}

}  // namespace kestal
