// The windows of every module the program is built with, registered in the command table the
// shell builds its menus and toolbar from. The program and its tests put the program together
// through this one list.
#pragma once

#include "app/kit/command_table.h"

namespace kestal {

// Fills `commands` with the main menu's commands and registers the windows of the shell and the
// modules.
void FillProgramCommands(CommandTable& commands);

}  // namespace kestal
