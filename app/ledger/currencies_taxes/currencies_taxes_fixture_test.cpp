// The scratch company of the currency and tax windows' tests.
#include "app/ledger/currencies_taxes/currencies_taxes_test_support.h"
#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"
#include "platform/ui/qt_environment_test_support.h"

namespace kestal::currencies_taxes_testing {
// The registry must be in the context before a test opens a window by name. Accounts 1 to 3 exist
// from the start, so the currencies and taxes written below, which use account 1, point at a real
// one.
CurrenciesTaxesTest::CurrenciesTaxesTest() {
  RegisterCurrencyAndTaxWindows(windows_);
  context_->windows = &windows_;
  for (int32_t id : {1, 2, 3}) WriteAccount(id);
}

// The number and name follow from the id: 2 becomes account "1002", named "Account 2".
void CurrenciesTaxesTest::WriteAccount(int32_t id) {
  AddRow("GLAccnt", {{"GLAccountID", id},
                     {"GLAccount", std::to_string(1000 + id)},
                     {"AccountName", "Account " + std::to_string(id)},
                     {"AccountType", 1}});
}

void CurrenciesTaxesTest::DeleteAccount(int32_t id) const {
  auto table = Table("GLAccnt");
  // Stops here when the account is missing, since Delete would otherwise remove whatever row the
  // table stands on.
  ASSERT_TRUE(table->Locate("GLAccountID", platform::Variant(id), {}));
  table->Delete();
}

void CurrenciesTaxesTest::WriteCurrency(int32_t id, const std::string& name) {
  AddRow("Currency", {{"CurrencyID", id},
                      {"CurrencyName", name},
                      {"ExchangeRate", 0.0},
                      {"APGLAccountID", 1},
                      {"APDiscGLAccountID", 1},
                      {"ARGLAccountID", 1},
                      {"ARDiscGLAccountID", 1}});
}

void CurrenciesTaxesTest::WriteTax(int32_t id, const std::string& name) {
  AddRow("Tax", {{"TaxID", id},
                 {"TaxName", name},
                 {"Rate", 7.0},
                 {"TaxCode", "G"},
                 {"TaxDescription", name},
                 {"TaxGLAccountID", 1}});
}

void CurrenciesTaxesTest::WriteReference(const std::string& table, const std::string& field, int32_t value) {
  // For the company the field is set through SetCompany instead of adding a row; other tables get
  // a new row holding just this field.
  if (table == "Company") {
    SetCompany({{field, value}});
    return;
  }
  AddRow(table, {{field, value}});
}

}  // namespace kestal::currencies_taxes_testing
