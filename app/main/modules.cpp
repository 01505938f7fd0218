#include "app/main/modules.h"

#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/currencies_taxes/currency_and_tax_commands.h"
#include "app/ledger/vouchers/voucher_list.h"
#include "app/ledger/vouchers/voucher_window.h"
#include "app/ledger/year_end/year_end_window.h"
#include "app/shell/program_commands.h"
#include "app/shell/shell_windows.h"

namespace kestal {

void FillProgramCommands(CommandTable& commands) {
  FillCommandTable(commands);
  RegisterShellWindows(commands);
  RegisterAccountWindows(commands);
  RegisterCurrencyAndTaxWindows(commands);
  RegisterVoucherListWindows(commands);
  RegisterVoucherWindow(commands);
  RegisterYearEndWindow(commands);
}

}  // namespace kestal
