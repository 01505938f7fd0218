/*
 * Turns the filter's choices into the SQL that lists posted invoice lines. SalesHistorySelectionOf
 * checks the typed year and period, collects one condition for each choice made and picks the
 * table to read from. SalesHistoryLines sets the resulting FROM and WHERE among the fixed lines of
 * the query, and SalesHistorySql joins them into one text. Nothing here runs a query or keeps
 * state.
 */
#include "app/receivables/sales_analysis/sales_history.h"

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/kit/core/filter_text.h"
#include "platform/dataset/variant.h"

namespace kestal {

namespace {

// A whole number from `low` to `high` typed (blanks around it do not count), or nothing.
std::optional<int32_t> NumberIn(std::string_view text, int32_t low, int32_t high) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int32_t value = 0;
  // Parsing stops at the first character that is no digit, so the end must also be the end of the
  // text: "2024) UNION" parses as 2024 and is still refused. A number too large for 32 bits comes
  // back as an error.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string Term(std::string_view column, const platform::Variant& value) {
  return "(" + std::string(column) + " = " + FilterValue(value) + ")";
}

}  // namespace

SalesHistorySelection SalesHistorySelectionOf(const SalesHistoryFilter& filter) {
  std::vector<std::string> terms;
  if (filter.item_id > 0) terms.push_back(Term("D.ItemID", platform::Variant(filter.item_id)));
  if (filter.customer_id > 0) terms.push_back(Term("I.CustomerID", platform::Variant(filter.customer_id)));
  if (filter.item_type_id > 0) terms.push_back(Term("ItemTypeID", platform::Variant(filter.item_type_id)));
  if (filter.year) {
    const std::optional<int32_t> year = NumberIn(*filter.year, 0, 2050);
    // A year that is present but empty is refused, too; only an absent one means every year.
    if (!year) throw std::runtime_error("Year must be a number");
    terms.push_back(Term("GLYear", platform::Variant(*year)));
  }
  if (filter.period) {
    const std::optional<int32_t> period = NumberIn(*filter.period, 1, 12);
    if (!period) throw std::runtime_error("Period must be between 1 and 12");
    terms.push_back(Term("GLPeriod", platform::Variant(*period)));
  }
  if (!filter.invoice_no.empty()) terms.push_back(Term("InvoiceNo", platform::Variant(filter.invoice_no)));
  SalesHistorySelection selection;
  selection.filtered = !terms.empty();
  selection.where = "WHERE (I.Posted = true)";
  for (const std::string& term : terms) selection.where += " AND " + term;
  // An item or item type alone keeps the invoice lines first. Reading from the invoices instead
  // lets an invoice without lines through as a row whose line columns are NULL, unless an item
  // condition drops it.
  const bool from_invoices = filter.customer_id > 0 || filter.year || filter.period || !filter.invoice_no.empty();
  selection.from = from_invoices ? "FROM ARInv I LEFT OUTER JOIN ARInvDet D ON I.ARInvoiceID = D.ARInvoiceID"
                                 : "FROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID";
  return selection;
}

std::vector<std::string> SalesHistoryLines(const SalesHistorySelection& selection) {
  // The order is bound to kSalesHistoryFromLine and kSalesHistoryWhereLine, by which an open list
  // replaces these two lines. A line added above either must move its index.
  return {
      "SELECT D.ARInvoiceID, D.Seq, D.Quantity, D.ItemID, D.UnitPrice, I.GLYear, I.GLPeriod, I.InvoiceDate, "
      "I.InvoiceNo, I.CustomerID, I.ExchangeRate, It.ItemNo, It.ItemDescription, It.ItemTypeID, C.CustomerName",
      selection.from,
      "LEFT OUTER JOIN Item It on D.ItemID = It.ItemID",
      "LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID",
      selection.where,
      "ORDER BY I.GLYear DESC, I.GLPeriod DESC, I.InvoiceDate DESC, I.InvoiceNo DESC, D.Seq"};
}

std::string SalesHistorySql(const SalesHistorySelection& selection) {
  std::string text;
  for (const std::string& line : SalesHistoryLines(selection)) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace kestal
