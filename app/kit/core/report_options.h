// The options a report's chooser sets, written into the report: the reserved line of its SQL and
// its selection label.
//
// A report's SQL holds one empty line kept for a WHERE clause. The first option chosen writes
// "WHERE (<column> = <key>)" into it, each further one appends " AND (<column> = <key>)"; keys
// are written as plain decimal integers, never as typed text, and the column is the report's own
// (a name the query resolves, unqualified). The selection label names each option chosen by its
// prefix and the text it shows ("Warehouse: Main"), the options joined by five spaces. An option
// left empty adds nothing: with none, the line and the label stay empty.
//
// A report of one ledger period selects it and names it in its heading the same way in every
// module: PeriodWhere and PeriodLabel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestal {

struct ChosenOption {
  std::string column;  // "WarehouseID"
  int32_t key = 0;     // 0: nothing chosen
  std::string prefix;  // "Warehouse: "
  std::string shown;   // the chosen entry's text
};

struct OptionSelection {
  std::string where;  // the reserved line
  std::string label;  // the selection label
};

OptionSelection SelectionOf(const std::vector<ChosenOption>& options);

// The SQL of `lines` with the reserved line `reserved` (0-based) set to `where`, the lines joined
// by line breaks. std::logic_error when the report has no such line or it is not empty.
std::string SqlWithWhere(std::vector<std::string> lines, size_t reserved, const std::string& where);

// The period's rows of the table the query names `alias`: "(I.GLYear = 2001) AND (I.GLPeriod = 8)".
std::string PeriodWhere(std::string_view alias, int32_t year, int32_t period);
// The period as a report's heading names it: "Period: 08/2001".
std::string PeriodLabel(int32_t period, int32_t year);

}  // namespace kestal
