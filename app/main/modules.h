// The commands of the main menu and the windows of every module the program is built with, which
// the shell builds its menus and toolbar from and opens by form name. The program and its tests
// put the program together through this one list.
#pragma once

#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_opener.h"
#include "engine/components/cairn_engine.h"

namespace kestal {

// Fills `commands` with the main menu's commands and registers the windows of the shell and the
// modules in `windows`.
void FillProgram(CommandTable& commands, WindowRegistry& windows);

// Registers the engine's local kinds and its remote session, cursor and statement kinds, and sets
// the engine of `components` as the windows need it.
void SetUpProgramEngine(cairn::DatasetComponents& components);

}  // namespace kestal
