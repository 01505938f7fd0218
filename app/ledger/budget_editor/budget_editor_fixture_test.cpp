// The scratch company of the budget editor's tests.

#include "app/kit/lists/list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/ledger/budget_editor/budget_editor_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::budget_testing {
namespace {

using kit_testing::ShowActive;

// An account list reduced to its table and key: a row is identified by GLAccountID alone, unlike
// the budget list below, whose key needs the year as well.
class AccountsListStandIn : public ListWindow {
 public:
  explicit AccountsListStandIn(ApplicationContext& context)
      : ListWindow(context, "frmGLAccounts", "GL Accounts", "GLAccnt") {
    SetKeyFields("GLAccountID");
  }
};

}  // namespace

// The outer join keeps an account that has no budget as one row with a null GLYear, so the list
// can stand on an account before its first budget is written. An account with two budgets gives
// two rows, ordered by year.
BudgetListStandIn::BudgetListStandIn(ApplicationContext& context)
    : QueryListWindow(context, "frmGLBudget", "GL Budget",
                      {"SELECT G.GLAccountID, G.GLAccount, G.AccountName, G.AccountType, B.* FROM GLAccnt G LEFT "
                       "OUTER JOIN GLBudget B ON G.GLAccountID = B.GLAccountID",
                       "ORDER BY G.GLAccount, B.GLYear"}) {
  SetKeyFields("GLAccountID;GLYear");
}

// The editor and both lists are registered before the context is given the registry. The accounts
// cover both directions of the bars: types 1 and 4 are measured as debits, type 3 as credits.
BudgetEditorTest::BudgetEditorTest() {
  RegisterBudgetEditor(windows_);
  windows_.AddList<BudgetListStandIn>("frmGLBudget");
  windows_.AddList<AccountsListStandIn>("frmGLAccounts");
  context_->windows = &windows_;
  const struct {
    int32_t id;
    const char* number;
    const char* name;
    int type;
  } accounts[] = {{1, "1000", "Cash", 1}, {2, "4000", "Sales", 3}, {3, "5000", "Rent", 4}};
  for (const auto& account : accounts) {
    AddRow("GLAccnt", {{"GLAccountID", account.id},
                       {"GLAccount", account.number},
                       {"AccountName", account.name},
                       {"AccountType", account.type}});
  }
}

// An index missing from `amounts` adds no value to the row. Index 0 goes to OpeningBal, and a
// higher one to the field PeriodAmountField names.
void BudgetEditorTest::WriteBudget(int32_t account, int32_t year, const std::map<int, platform::Currency>& amounts) {
  kit_testing::CompanyValues values = {{"GLAccountID", account}, {"GLYear", year}, {"ActualBudget", "B"}};
  for (const auto& [index, amount] : amounts) {
    values.emplace_back(index == 0 ? std::string("OpeningBal") : PeriodAmountField(index),
                        platform::Variant::FromCurrency(amount));
  }
  AddRow("GLBudget", values);
}

// The row is located before the window is shown, because showing is when the scale is chosen from
// the row's amounts.
BudgetEditor& BudgetEditorTest::EditBudget(int32_t account, int32_t year) {
  auto& editor = dynamic_cast<BudgetEditor&>(MakeEntryWindow(*context_, "frmGLBudgetAccount"));
  EXPECT_TRUE(editor.LocateKey(platform::VarArrayOf({account, year})));
  ShowActive(editor);
  return editor;
}

// Insert comes before showing for the same reason: the scale and the bars are then those of a new
// row.
BudgetEditor& BudgetEditorTest::NewBudget() {
  auto& editor = dynamic_cast<BudgetEditor&>(MakeEntryWindow(*context_, "frmGLBudgetAccount"));
  editor.Insert();
  ShowActive(editor);
  return editor;
}

}  // namespace kestal::budget_testing
