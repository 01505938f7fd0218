// The windows of the shell's own commands, registered in the command table by form name: pack
// and repair, import, and the two backup dialogs. Each is made for its call on the open company
// of the main window that asks.
#pragma once

#include "app/kit/command_table.h"

namespace kestal {

void RegisterShellWindows(CommandTable& table);

}  // namespace kestal
