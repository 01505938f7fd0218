#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"

#include "app/ledger/currencies_taxes/currency_windows.h"
#include "app/ledger/currencies_taxes/tax_windows.h"
#include "platform/ui/application.h"

namespace kestal {

void RegisterCurrencyAndTaxWindows(CommandTable& commands) {
  commands.RegisterWindow("frmCurrencies", [&commands](ApplicationContext& context) -> platform::Form& {
    return platform::Application::Instance().CreateForm<CurrenciesList>(context, &commands);
  });
  commands.RegisterWindow("frmTaxes", [&commands](ApplicationContext& context) -> platform::Form& {
    return platform::Application::Instance().CreateForm<TaxesList>(context, &commands);
  });
}

}  // namespace kestal
