// Shared pieces of the budget list's tests: the kit's scratch company with the ledger's lists
// registered and a stand-in for the budget editor, and writers of accounts, budgets and totals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/entry/entry_window.h"
#include "app/kit/registry/kit_test_support.h"
#include "app/kit/registry/window_opener.h"
#include "platform/locale/number_text.h"

namespace kestal::budgets_testing {

// Money in the tests: whole units and hundredths, in 1/10,000 units.
constexpr platform::Currency Money(double amount) {
  return static_cast<platform::Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5));
}

// The budget editor as another part of the ledger registers it ("frmGLBudgetAccount"), standing in
// for it: a `GLBudget` row keyed by account and year, a new one on the budget list's account, the
// list standing on the row once it is saved.
class BudgetEditorStandIn : public EntryWindow {
 public:
  explicit BudgetEditorStandIn(ApplicationContext& context);
};

class BudgetsTest : public kit_testing::WindowTest {
 protected:
  BudgetsTest();
  ~BudgetsTest() override { FreeWindows(); }  // before the registry the windows use

  void WriteAccount(int32_t id, const std::string& number, const std::string& name, int type);
  // A row of `table` ("GLBudget" or "GLActual"): the opening balance, then the periods given.
  void WriteYear(const std::string& table, int32_t account, int32_t year,
                 const std::vector<platform::Currency>& amounts);

  WindowRegistry windows_;
};

}  // namespace kestal::budgets_testing
