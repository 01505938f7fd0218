#include "app/main/modules.h"

#include "app/inventory/windows/inventory_windows.h"
#include "app/ledger/windows/ledger_windows.h"
#include "app/payables/windows/payables_windows.h"
#include "app/receivables/windows/receivables_windows.h"
#include "app/salesorders/windows/salesorders_windows.h"
#include "app/shell/program_commands.h"
#include "app/shell/shell_windows.h"

namespace kestal {

void FillProgram(CommandTable& commands, WindowRegistry& windows) {
  FillCommandTable(commands);
  RegisterShellWindows(windows);
  RegisterLedger(windows);
  RegisterInventory(windows);
  RegisterPayables(windows);
  RegisterReceivables(windows);
  RegisterSalesOrders(windows);
}

}  // namespace kestal
