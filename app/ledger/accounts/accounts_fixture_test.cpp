// The chart of accounts' tests: the offscreen application and the scratch company.
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/accounts/accounts_test_support.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::accounts_testing {

AccountsTest::AccountsTest() {
  RegisterAccountWindows(windows_);
  context_->windows = &windows_;
}

void AccountsTest::WriteAccount(int id, const std::string& number, const std::string& name, int type) {
  AddRow(
      "GLAccnt",
      {{"GLAccountID", id}, {"GLAccount", number}, {"AccountName", name}, {"AccountType", type}, {"Suspended", false}});
}

}  // namespace kestal::accounts_testing
