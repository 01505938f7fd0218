#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"

#include "app/ledger/currencies_taxes/currency_windows.h"
#include "app/ledger/currencies_taxes/tax_windows.h"

namespace kestal {

void RegisterCurrencyAndTaxWindows(WindowRegistry& windows) {
  windows.AddList<CurrenciesList>("frmCurrencies");
  windows.AddEntry<CurrencyWindow>("frmCurrency");
  windows.AddList<TaxesList>("frmTaxes");
  windows.AddEntry<TaxWindow>("frmTax");
}

}  // namespace kestal
