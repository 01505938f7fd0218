/*
 * Builds the list window, its query and its printed report for a table keyed by account and year.
 * The query is held as two lines, the select and the sort order, so a subclass can replace the
 * select alone and PrintDesign can put conditions between them. The constructor sets up columns,
 * sorts, filter and find. The filter's choices are read back through FilteredYear and
 * FilteredType, which PrintDesign turns into query parameters.
 */
#include "app/ledger/totals/account_year_list.h"

#include <QPalette>
#include <QScreen>
#include <algorithm>

#include "app/kit/core/filter_text.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/ledger_fields.h"

namespace kestal {

namespace {

// Serves both as the number of frozen columns and as the limit for shading cells, so the two stay
// in step.
constexpr int kAccountColumns = 3;  // number, name and year stay at the left
constexpr char kTypeSelection[] = "Type:";
constexpr char kYearSelection[] = "GLYear";

// The designed widths: the number, the name, the year, the opening balance, then the periods.
std::vector<platform::GridColumn> AccountYearColumns(const std::vector<std::string>& amount_fields) {
  std::vector<platform::GridColumn> columns = {Column("GLAccount", 70), Column("AccountName", 231),
                                               Column("GLYear", 40, {}, true)};
  for (size_t i = 0; i < amount_fields.size(); ++i) {
    // The first amount is taken to be the opening balance. With twelve periods after it the
    // columns come to 70 + 231 + 40 + 85 + 12 × 78 = 1362, which is why the window may need
    // narrowing to the screen.
    platform::GridColumn column = Column(amount_fields[i], i == 0 ? 85 : 78);
    if (i > 0) column.title_alignment = platform::taCenter;
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace

// The left join keeps accounts that have no row in the table; their X columns, GLYear among them,
// come back null. Both arguments go into the text as they stand, and extra_columns must bring its
// own leading comma.
std::string AccountYearSelect(const std::string& table, const std::string& extra_columns) {
  return "SELECT G.GLAccountID, G.GLAccount, G.AccountName, G.AccountType, X.*" + extra_columns +
         " FROM GLAccnt G LEFT OUTER JOIN " + table + " X ON G.GLAccountID = X.GLAccountID";
}

std::vector<ReportColumn> AccountYearReportColumns(const std::vector<std::string>& amount_fields, bool summed) {
  constexpr auto kRight = platform::ReportAlignment::kRight;
  // Across a letter page in 6-point type, a period's balance as wide as the opening balance and
  // the year's twelve amounts at their widest make ("(129,999,999.87)") shows whole in its
  // column; the name wraps into more lines to leave the amounts the room.
  std::vector<ReportColumn> columns = {{.field = "GLAccount", .width = 56},
                                       {.field = "AccountName", .width = 80, .title = "Name"},
                                       {.field = "GLYear", .width = 26, .title = "Year"}};
  // Index 0 is the opening balance, so index i is also the period's number: amount 3 is titled
  // "Period 3". With thirteen amounts the widths come to 56 + 80 + 26 + 66 + 12 × 65 = 1008.
  for (size_t i = 0; i < amount_fields.size(); ++i) {
    columns.push_back({.field = amount_fields[i],
                       .width = i == 0 ? 66.0 : 65.0,
                       .title = i == 0 ? "Opening Bal." : "Period " + std::to_string(i),
                       .alignment = kRight,
                       .sum = summed});
  }
  return columns;
}

AccountYearList::AccountYearList(ApplicationContext& context, const AccountYearSource& source)
    : QueryListWindow(context, source.form, source.title,
                      {AccountYearSelect(source.table, source.extra_columns), "ORDER BY G.GLAccount, X.GLYear"},
                      source.fields),
      table_(source.table) {
  SetColumns(AccountYearColumns(source.amount_fields));
  Grid().SetFrozenColumns(kAccountColumns);
  Grid().OnDrawColumnCell = [this](platform::DrawCell& cell) {
    if (cell.column < kAccountColumns && !cell.selected) cell.background = palette().color(QPalette::Window);
  };
  SetSortOrders(1, {{"&Account no.", "ORDER BY G.GLAccount, X.GLYear"}, {"&Name", "ORDER BY G.AccountName, X.GLYear"}},
                "ORDER BY G.GLAccount, X.GLYear");
  // An account appears once per year, so it takes the account and the year together to name a row.
  SetKeyFields("GLAccountID;GLYear");
  SetVisibleRows(12);
  UseFilterDialog(source.filter_caption, [&context](FilterDialog& filter) {
    std::vector<FilterChoice> types;
    // The types are added in ascending order from 1, and FilteredType relies on this to turn a
    // choice's position back into a type.
    for (int type = 1; type <= 5; ++type) {
      types.push_back({AccountTypeName(type), FilterTerm("AccountType", platform::Variant(type))});
    }
    filter.AddDropDown(kTypeSelection, types);
    filter.AddUpDownBox("Year:", kYearSelection, {.what = "Year", .min = 0, .max = 2050, .unticked = [&context] {
                                                    return UntickedFilterYear(context);
                                                  }});
  });
  UseCallerFind(
      kAccountFindForm, [&context]() -> CallerFindDialog& { return MakeAccountFindDialog(context); }, "GLAccountID");
  // The window is no wider than the screen: the account columns stay in view on a narrow one.
  OnFirstShow.Add([this] {
    if (const QScreen* screen = this->screen()) {
      const int available = screen->availableGeometry().width();
      if (width() > available) SetClientSize(QSize(available, height()));
    }
  });
}

void AccountYearList::AddHistory() {
  mnuHistory = AddDrillDown("&History", kHistoryForm, {{"GLAccountID", "GLAccountID"}});
}

int32_t AccountYearList::CurrentAccount() const {
  // 0 stands for "no account" when the query is closed, has no rows or holds a null id.
  if (!Query().Active() || Query().IsEmpty()) return 0;
  const platform::TField& account = Query().FieldByName("GLAccountID");
  return account.IsNull() ? 0 : account.AsInteger();
}

void AccountYearList::ShowHistory() {
  // The menu item is null until AddHistory has run; before that the command does nothing.
  if (mnuHistory != nullptr) mnuHistory->trigger();
}

void AccountYearList::OpenOnAccount(const std::string& form) {
  // Without a current row this passes 0, which is not an empty argument: a list of this kind looks
  // for account 0 and goes to its first row when there is none.
  OpenWindow(Context(), form, {{"GLAccountID", platform::Variant(CurrentAccount())}});
}

std::optional<int32_t> AccountYearList::FilteredYear() const {
  const FilterDialog* filter = FilterDialogMade();
  if (filter == nullptr || !FilterOn()) return std::nullopt;
  return filter->Number(kYearSelection);
}

std::optional<int32_t> AccountYearList::FilteredType() const {
  const FilterDialog* filter = FilterDialogMade();
  if (filter == nullptr || !FilterOn()) return std::nullopt;
  const int chosen = filter->ChoiceIndex(kTypeSelection);
  if (chosen < 0) return std::nullopt;
  // Positions count from 0 and types from 1, so the third choice, position 2, is type 3.
  return chosen + 1;
}

void AccountYearList::TakeArguments(const WindowArguments& arguments) {
  const platform::Variant account = arguments.Get("GLAccountID");
  try {
    // The search names the account only, so it stops at the first of that account's rows.
    if (!account.IsNullOrEmpty() && Query().Locate("GLAccountID", account, {})) return;
  } catch (const std::exception&) {
    // An account the list cannot seek leaves it on its first row.
  }
  Query().First();
}

void AccountYearList::PrintDesign(ReportDesign design) {
  std::vector<std::string> conditions;
  const std::optional<int32_t> year = FilteredYear();
  const std::optional<int32_t> type = FilteredType();
  // Each condition is added together with its parameter, so the text never names one that has no
  // value.
  if (year) {
    conditions.push_back("(X.GLYear = :GLYear)");
    design.parameters.emplace_back("GLYear", platform::Variant(*year));
  }
  if (type) {
    conditions.push_back("(G.AccountType = :AccountType)");
    design.parameters.emplace_back("AccountType", platform::Variant(*type));
  }
  std::string select = SqlLines().at(0);
  // The first condition opens the WHERE and later ones join with AND: year and type together give
  // " WHERE (X.GLYear = :GLYear) AND (G.AccountType = :AccountType)". With no filter the select
  // stays as it is.
  for (size_t i = 0; i < conditions.size(); ++i) select += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  design.sql = select + "\n" + SqlLines().at(1);
  // A report column may be a calculated field, as Period1 to Period12 of the totals list are; the
  // query itself does not return those.
  design.calculated_fields = true;
  PrintReport(Context(), std::move(design));
}

}  // namespace kestal
