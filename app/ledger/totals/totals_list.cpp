/*
 * Shows account totals by period, with the display mode carried inside the query itself.
 * ModeColumn writes the mode as a constant DataMode column; the calculated fields Period1 to
 * Period12 read it from the row with the stored amounts and pass both to ComputePeriodColumns.
 * SetMode therefore changes the display by replacing the query's select line. The printed report
 * starts from that same line, so it follows the chosen mode without being told of it.
 */
#include "app/ledger/totals/totals_list.h"

#include <QMenu>
#include <string>
#include <vector>

#include "app/kit/core/money.h"

namespace kestal {

namespace {

constexpr int kPeriods = 12;

std::vector<std::string> Numbered(const std::string& prefix) {
  std::vector<std::string> names;
  for (int n = 1; n <= kPeriods; ++n) names.push_back(prefix + std::to_string(n));
  return names;
}

// What the list and its report show after the year: the opening balance and the period columns.
std::vector<std::string> ShownAmounts() {
  // The opening balance has to come first: the grid and report columns treat position 0 as the
  // opening and the rest as periods.
  std::vector<std::string> fields = {"OpeningBal"};
  for (const std::string& period : Numbered("Period")) fields.push_back(period);
  return fields;
}

std::optional<platform::Currency> AmountOf(const platform::TField& field) {
  // Null is kept apart from 0, because an empty amount can give a blank cell where a stored 0
  // shows as 0.
  if (field.IsNull()) return std::nullopt;
  return MoneyOf(field);
}

// The row's amounts as the period columns take them.
AccountYearAmounts AmountsOf(platform::TDataSet& row) {
  AccountYearAmounts amounts;
  const platform::TField& type = row.FieldByName("AccountType");
  if (!type.IsNull()) amounts.account_type = type.AsInteger();
  amounts.opening = AmountOf(row.FieldByName("OpeningBal"));
  for (int n = 1; n <= kPeriods; ++n) {
    // Fields count from 1 and the array from 0, so "Amount1" goes to position 0.
    amounts.amounts[static_cast<size_t>(n - 1)] = AmountOf(row.FieldByName("Amount" + std::to_string(n)));
  }
  return amounts;
}

PeriodMode ModeOf(platform::TDataSet& row) {
  // The mode comes from the row, not the window, so the same calculation serves the report's own
  // query.
  const platform::TField& mode = row.FieldByName("DataMode");
  if (mode.IsNull()) return PeriodMode::kAuto;
  // The number is one that ModeColumn wrote, so it matches a PeriodMode value.
  return static_cast<PeriodMode>(mode.AsInteger());
}

// The query's extra column that carries the mode to every row, and to the printed list's query.
std::string ModeColumn(PeriodMode mode) { return ", " + std::to_string(static_cast<int>(mode)) + " AS DataMode"; }

FieldFormat PeriodColumn(int n) {
  // Each column works out the whole year and picks its own cell, since a balance depends on all
  // the periods before it. Period 5, for example, takes position 4. The number is captured by
  // value, as the function runs long after the loop that made it.
  FieldFormat format = Calculated("Period" + std::to_string(n), "Period " + std::to_string(n), 0,
                                  [n](platform::TDataSet& row, platform::TField& field) {
                                    const std::optional<platform::Currency> value =
                                        ComputePeriodColumns(ModeOf(row), AmountsOf(row))[static_cast<size_t>(n - 1)];
                                    if (value) {
                                      field.SetAsCurrency(*value);
                                    } else {
                                      field.Clear();
                                    }
                                  });
  format.type = platform::ftCurrency;
  format.display_format = kMoneyFormat;
  format.display_width = 12;
  return format;
}

}  // namespace

const FieldList& TotalsQueryFields() {
  // Built on the first call and kept until the program ends, so the pointers that the list and its
  // report take to it stay valid.
  static const FieldList fields = [] {
    FieldList list{"qryGLAccnt",
                   {Labelled("GLAccount", "Account no."), Labelled("AccountName", "Name"), Labelled("GLYear", "Year"),
                    MoneyField("OpeningBal", "Opening Balance")}};
    for (const std::string& amount : Numbered("Amount")) list.fields.push_back(MoneyField(amount, amount));
    // These follow the stored amounts, which they read by the names "Amount1" to "Amount12".
    for (int n = 1; n <= kPeriods; ++n) list.fields.push_back(PeriodColumn(n));
    return list;
  }();
  return fields;
}

TotalsList::TotalsList(ApplicationContext& context)
    : AccountYearList(context, AccountYearSource{.form = kTotalsForm,
                                                 .title = "GL Totals",
                                                 .table = "GLActual",
                                                 .filter_caption = "GL Totals Filter",
                                                 .fields = &TotalsQueryFields(),
                                                 .amount_fields = ShownAmounts(),
                                                 .extra_columns = ModeColumn(PeriodMode::kAuto)}) {
  mnuBudget = AddViewCommand(
      "&Budget", [this] { ShowBudget(); }, {}, true);
  // The item stays visible but disabled when no budget window is registered.
  mnuBudget->setEnabled(WindowRegistered(context, kBudgetForm));
  // "&Data" stands in the View menu before "&Budget".
  auto* view = qobject_cast<QMenu*>(mnuBudget->parent());
  // The View menu is given as parent and so owns the submenu.
  QMenu* data = new QMenu("&Data", view);
  view->insertMenu(mnuBudget, data);
  // Items in one group exclude each other, so checking one mode clears the one before.
  QActionGroup* modes = platform::NewRadioGroup(this);
  auto add_mode = [&](const char* caption, PeriodMode mode) {
    platform::MenuItem* item = platform::AddMenuItem(*data, caption, [this, mode] { SetMode(mode); });
    item->SetRadioGroup(modes);
    return item;
  };
  mnuAuto = add_mode("&Auto (Balance or Net Change)", PeriodMode::kAuto);
  mnuBalance = add_mode("&Balance", PeriodMode::kBalance);
  mnuNetChange = add_mode("&Net Change", PeriodMode::kNetChange);
  // Matches the mode the query was built with above and the initial value of mode_, so no new read
  // is needed here.
  mnuAuto->SetChecked(true);
  AddHistory();
  SetDefaultAction([this] { ShowHistory(); });
  SetReport([] {
    return ReportDesign{.title = "GL Totals",
                        .fields = &TotalsQueryFields(),
                        .columns = AccountYearReportColumns(ShownAmounts(), true),
                        .totals = true,
                        .totals_caption = "Report Totals:",
                        .landscape = true,
                        .font_size = 6};
  });
}

void TotalsList::SetMode(PeriodMode mode) {
  mode_ = mode;
  platform::MenuItem* items[] = {mnuAuto, mnuBalance, mnuNetChange};
  // The array follows the numbers of PeriodMode: kBalance is 1 and picks mnuBalance. A new mode
  // needs its item at the same position.
  items[static_cast<int>(mode)]->SetChecked(true);
  platform::Variant key;
  // The account and year are noted before the select line changes, because the rows are read again
  // and the cursor's place would be lost. Without rows the key stays empty.
  if (Query().Active() && !Query().IsEmpty()) key = Query().FieldValues(KeyFields());
  // Only the first line is replaced; the sort order in the second stays as the user chose it.
  SetSqlLine(0, AccountYearSelect(Table(), ModeColumn(mode)));
  try {
    // When there is no key, its row is not found or the search throws, the list goes to its first
    // row.
    if (key.IsEmpty() || !Query().Locate(KeyFields(), key, {})) Query().First();
  } catch (const std::exception&) {
    Query().First();
  }
}

void RegisterTotalsWindows(WindowRegistry& windows) { windows.AddList<TotalsList>(kTotalsForm); }

}  // namespace kestal
