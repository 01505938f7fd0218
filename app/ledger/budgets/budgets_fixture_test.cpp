// The budget list's tests: the offscreen application, the scratch company with the ledger's
// account-by-year lists, the history and the account list registered, and a stand-in for the
// budget editor.
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/budgets/budget_list.h"
#include "app/ledger/budgets/budgets_test_support.h"
#include "app/ledger/history/history_list.h"
#include "app/ledger/totals/totals_list.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::budgets_testing {

BudgetEditorStandIn::BudgetEditorStandIn(ApplicationContext& context)
    : EntryWindow(context, kBudgetEditorForm, "Budget for Account", "GLBudget") {
  SetKey("GLAccountID;GLYear", nullptr, "Budget for this account and year already exists");
  // A new budget takes the account of the row the budget list stands on.
  HeaderEvents().OnNewRecord.Add([](platform::TDataSet& budget) {
    budget.FieldByName("ActualBudget").SetAsString("B");
    auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(kBudgetForm));
    if (list != nullptr && !list->Data().IsEmpty()) {
      budget.FieldByName("GLAccountID").SetValue(list->Data().FieldByName("GLAccountID").Value());
    }
  });
  // Once saved, the list shows the budget.
  OnSaved.Add([](const platform::Variant& key) {
    if (auto* list = dynamic_cast<DataListWindow*>(platform::Application::Instance().FindForm(kBudgetForm))) {
      list->ShowRecord(key);
    }
  });
}

BudgetsTest::BudgetsTest() {
  RegisterAccountWindows(windows_);
  RegisterTotalsWindows(windows_);
  RegisterHistoryWindows(windows_);
  RegisterBudgetWindows(windows_);
  windows_.AddEntry<BudgetEditorStandIn>(kBudgetEditorForm);
  context_->windows = &windows_;
}

void BudgetsTest::WriteAccount(int32_t id, const std::string& number, const std::string& name, int type) {
  AddRow(
      "GLAccnt",
      {{"GLAccountID", id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", type}, {"Suspended", false}});
}

void BudgetsTest::WriteYear(const std::string& table, int32_t account, int32_t year,
                            const std::vector<platform::Currency>& amounts) {
  kit_testing::CompanyValues values = {
      {"GLAccountID", account}, {"GLYear", year}, {"ActualBudget", table == "GLBudget" ? "B" : "A"}};
  for (size_t n = 0; n < amounts.size(); ++n) {
    values.emplace_back(n == 0 ? std::string("OpeningBal") : "Amount" + std::to_string(n),
                        platform::Variant::FromCurrency(amounts[n]));
  }
  AddRow(table, values);
}

}  // namespace kestal::budgets_testing
