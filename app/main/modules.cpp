#include "app/main/modules.h"

#include "app/inventory/windows/inventory_windows.h"
#include "app/ledger/windows/ledger_windows.h"
#include "app/payables/windows/payables_windows.h"
#include "app/receivables/windows/receivables_windows.h"
#include "app/salesorders/windows/salesorders_windows.h"
#include "app/shell/program_commands.h"
#include "app/shell/shell_windows.h"
#include "engine/core/remote/remote_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/sql/remote/remote_statement.h"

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

void SetUpProgramEngine(cairn::DatasetComponents& components) {
  cairn::RegisterLocalKinds();
  cairn::InstallRemoteSessionKind();
  cairn::RemoteCursor::RegisterWithDatabases();
  cairn::RemoteStatement::RegisterWithStatements();
  // The windows count and filter through their own code: no record counts under a filter, and
  // filters never switch to an index on their own.
  components.Engine().SetFilterRecordCounts(false);
  components.Engine().SetTableFilterIndexThreshhold(0);
}

}  // namespace kestal
