// Shared pieces of the budget editor's tests: the kit's scratch company with three accounts (1
// "1000" Cash, an asset; 2 "4000" Sales, revenue; 3 "5000" Rent, an expense), the editor, a
// stand-in of the budget list over its query and one of the account list registered, and a
// writer of budget rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "app/kit/lists/query_list_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/budget_editor/budget_editor.h"
#include "platform/locale/number_text.h"

namespace kestal::budget_testing {

using kit_testing::MessageOf;

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// The budget list as the editor sees it: every account with its budgets, by account number.
class BudgetListStandIn : public QueryListWindow {
 public:
  explicit BudgetListStandIn(ApplicationContext& context);
};

class BudgetEditorTest : public kit_testing::WindowTest {
 protected:
  BudgetEditorTest();
  ~BudgetEditorTest() override { FreeWindows(); }  // before the registry the windows use

  // A budget row: index 0 the opening balance, 1..12 the periods; the others stay empty.
  void WriteBudget(int32_t account, int32_t year, const std::map<int, platform::Currency>& amounts);
  // The editor made on the row (account, year), shown and active.
  BudgetEditor& EditBudget(int32_t account, int32_t year);
  // The editor made for a new row, shown and active.
  BudgetEditor& NewBudget();

  WindowRegistry windows_;
};

}  // namespace kestal::budget_testing
