// The selection of "Sales History": which posted invoice lines the list shows, from the choices of
// its filter, as the list query's FROM and WHERE lines.
//
// The lines are read from the invoice lines, or, when a condition names the invoice (its
// customer, year, period or number), from the invoices. Conditions, in this order: the item, the
// customer, the item type, the year, the period, the invoice number. The year and the period are
// read as whole numbers (0 to 2050, 1 to 12) and written as numbers; anything else is refused
// before any query runs ("Year must be a number", "Period must be between 1 and 12"). The invoice
// number is written as a quoted literal, so no typed text can change what the query says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestal {

struct SalesHistoryFilter {
  int32_t item_id = 0;  // 0: none chosen
  int32_t customer_id = 0;
  int32_t item_type_id = 0;
  std::optional<std::string> year = {};  // the text typed; none: "All"
  std::optional<std::string> period = {};
  std::string invoice_no = {};
};

struct SalesHistorySelection {
  std::string from;
  std::string where;
  bool filtered = false;  // any condition beyond the posted lines
};

// Refuses (std::runtime_error with the user's message) a year or period that is no number in range.
SalesHistorySelection SalesHistorySelectionOf(const SalesHistoryFilter& filter);
// The list's query: six lines, the FROM line second and the WHERE line fifth.
inline constexpr size_t kSalesHistoryFromLine = 1;
inline constexpr size_t kSalesHistoryWhereLine = 4;
std::vector<std::string> SalesHistoryLines(const SalesHistorySelection& selection);
// The lines joined, as the query runs them.
std::string SalesHistorySql(const SalesHistorySelection& selection);

}  // namespace kestal
