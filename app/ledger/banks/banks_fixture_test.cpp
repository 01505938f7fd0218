// The scratch company of the bank windows' tests.
#include "app/ledger/banks/bank_commands.h"
#include "app/ledger/banks/banks_test_support.h"
#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::banks_testing {
// Registered under the form name that the bank window's account button opens, with the key field
// by which an account is found.
AccountsStandIn::AccountsStandIn(ApplicationContext& context)
    : ListWindow(context, "frmGLAccounts", "GL Accounts", "GLAccnt") {
  SetKeyFields("GLAccountID");
}

// The context gets only the address of windows_, so the registry must outlive the windows opened
// through it. Account 1 is needed by both currencies, which name it in all their account fields.
BanksTest::BanksTest() {
  RegisterBankWindows(windows_);
  RegisterCurrencyAndTaxWindows(windows_);
  windows_.AddList<AccountsStandIn>("frmGLAccounts");
  context_->windows = &windows_;
  for (int32_t id : {1, 2, 3}) WriteAccount(id);
  WriteCurrency(1, "Dollar");
  WriteCurrency(2, "Euro");
}

// Numbers are 1000 + key, so account 3 is "1003" and a test can tell a number from a key.
void BanksTest::WriteAccount(int32_t id) {
  AddRow("GLAccnt", {{"GLAccountID", id},
                     {"GLAccount", std::to_string(1000 + id)},
                     {"AccountName", "Account " + std::to_string(id)},
                     {"AccountType", 1}});
}

// A failed assertion leaves only this function: nothing is deleted, and the calling test carries
// on, marked as failed.
void BanksTest::DeleteAccount(int32_t id) {
  auto accounts = OpenTable("GLAccnt");
  ASSERT_TRUE(accounts->Locate("GLAccountID", platform::Variant(id), {}));
  accounts->Delete();
}

void BanksTest::WriteCurrency(int32_t id, const std::string& name) {
  AddRow("Currency", {{"CurrencyID", id},
                      {"CurrencyName", name},
                      {"ExchangeRate", 0.0},
                      {"APGLAccountID", 1},
                      {"APDiscGLAccountID", 1},
                      {"ARGLAccountID", 1},
                      {"ARDiscGLAccountID", 1}});
}

// Writes the row directly, past the bank window's checks, so a test picks the key itself.
void BanksTest::WriteBank(int32_t id, const std::string& name, int32_t currency, int32_t account) {
  AddRow("Bank", {{"BankID", id}, {"BankName", name}, {"CurrencyID", currency}, {"BankGLAccountID", account}});
}

// Only the date follows the day: 0 is 1 March and 30 is 31 March, while year and period stay 2026
// and 3 even for 31, which is 1 April.
void BanksTest::WriteHistory(int32_t account, platform::Currency amount, int day, const std::string& source,
                             const std::string& description) {
  AddRow("GLHist", {{"GLAccountID", account},
                    {"GLYear", 2026},
                    {"GLPeriod", 3},
                    {"Source", source},
                    {"TransDate", platform::Variant::FromDateTime(platform::EncodeDate(2026, 3, 1) + day)},
                    {"Amount", platform::Variant::FromCurrency(amount)},
                    {"TransDescription", description}});
}

}  // namespace kestal::banks_testing
