// AccountYearList: a list of every ledger account once per year of a table kept by account and
// year (the period totals `GLActual`, the budgets `GLBudget`), the shape the totals list and the
// budget list share.
//
// Its query joins the chart of accounts to the table, so an account without a row of its own
// shows once with an empty year and empty amounts. The account number, name and year stay at the
// left while the period columns scroll (the grid's frozen columns), shaded on the rows that are
// not selected. Sorted by account number or by name, each account's years in order.
//
// The filter: an account type and a year (a whole number from 0 to 2050, or "All"); unticking
// "All" puts in the company's fiscal year (1997 when it has none). The list is filtered by
// "(AccountType = n)" and "(GLYear = n)", written from the numbers; a row without a year never
// matches a year. The printed list reads the same rows: the year and the type go to its query as
// parameters, never as typed text.
//
// Find: the account find dialog the ledger's account lists share ("frmGLAccountsFind"), which
// moves this list to the account's first row. History: the ledger history opened on the current
// account (by form name, behind its access check). Opened with a "GLAccountID" argument (the
// accounts list's Totals, the totals list's Budget), the list stands on that account's first
// row, else on its first row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/field_formats.h"
#include "app/kit/core/form_names.h"
#include "app/kit/lists/query_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

// What a list of accounts by year reads and shows.
struct AccountYearSource {
  std::string form;            // "frmGLBalances"
  std::string title;           // "GL Totals"
  std::string table;           // "GLActual"
  std::string filter_caption;  // "GL Totals Filter"
  const FieldList* fields = nullptr;
  // The columns after the year: the opening balance and the twelve periods.
  std::vector<std::string> amount_fields;
  // Columns the query gives beside the account's and the table's (", 0 AS DataMode").
  std::string extra_columns = {};
};

// The query's first line: every account joined to its rows of `table`, with `extra_columns`.
std::string AccountYearSelect(const std::string& table, const std::string& extra_columns);

// "Opening Bal." and "Period 1" to "Period 12" as the printed lists title the amounts.
std::vector<ReportColumn> AccountYearReportColumns(const std::vector<std::string>& amount_fields, bool summed);

class AccountYearList : public QueryListWindow {
  Q_OBJECT

 public:
  AccountYearList(ApplicationContext& context, const AccountYearSource& source);

  const std::string& Table() const { return table_; }

  // ---- Commands.
  // The ledger history filtered to the current account.
  void ShowHistory();
  // Opens the list `form` of the other table on the current account.
  void OpenOnAccount(const std::string& form);

  // The filter's choices while it is on: the year and the type (1 to 5).
  std::optional<int32_t> FilteredYear() const;
  std::optional<int32_t> FilteredType() const;

  void TakeArguments(const WindowArguments& arguments) override;
  void RefreshOnOpen() override { ReadAnew(); }

  platform::MenuItem* mnuHistory = nullptr;

 protected:
  // "&History" in the View menu and the pop-up (the list's later view commands follow it).
  void AddHistory();
  // The current row's account (0 without rows).
  int32_t CurrentAccount() const;
  // The report of the list's rows: its query is the list's, narrowed as the filter is.
  void PrintDesign(ReportDesign design) override;

 private:
  std::string table_;
};

}  // namespace kestal
