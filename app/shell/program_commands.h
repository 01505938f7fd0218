// The program's commands as one table of data: each command's handler, access flag, refusal
// text, window and kind, and where the main menu and the toolbar place it. The main window
// builds its menu and toolbar from the command table this fills, and checks access by the
// command's flag; modules register the windows, and a command whose window is not registered
// yet stays in the menu, disabled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/command_table.h"

namespace kestal {

// The refresh and reset steps a list command takes on its window besides the common ones.
enum class CommandSteps {
  kNone,
  kRefreshTable,         // refresh the named table when the window exists
  kReopenQuery,          // close and reopen the named query when the window exists
  kInvoicesOutstanding,  // invoices: show the outstanding ones ("Owing <> 0")
  kGLHistory,            // the history's own steps (range cancelled, index reset)
  kSalesHistory,         // reset the selection window when it exists, else make it
  kBankBook,             // the bank book is told its default bank before it shows
  kRebuildCompanies,     // company dialogs: rebuild the company menu when they changed it
};

struct ProgramCommand {
  const char* handler;       // "mnuVendorsClick"
  const char* access_flag;   // the users' flag; empty: open to everyone
  const char* refusal_text;  // names the function in the refusal; empty: the flag
  const char* form;          // "frmVendors"
  CommandSteps steps;
  const char* dataset;  // the window's main table or query the steps name ("tblVendor")
};

// Every command of the menu that opens a window, once each.
const std::vector<ProgramCommand>& ProgramCommands();
const ProgramCommand* FindProgramCommand(std::string_view handler);
const ProgramCommand* FindProgramCommandByForm(std::string_view form);

// The modules of the toolbar's combo box, in its order.
const std::vector<std::string>& ToolbarSystems();
// The module menus of File, in menu order ("A&P" .. "Ge&neral"): what EnableModules switches.
const std::vector<std::string>& ModuleMenus();

// The toolbar column of a command's button, from 0 (the first of the three module columns);
// -1 for a command without a button. A module with fewer buttons leaves columns empty.
int ToolbarColumn(const Command& command);

// Fills `table` with the main menu's commands, in menu order; a caption "-" is a separator.
void FillCommandTable(CommandTable& table);

}  // namespace kestal
