// The program's commands as data: where each sits in the menus and the tool bar, the access flag
// checked before it opens anything, and the window it opens, by form name ("frmJVs", letter
// case ignored), with the view a list opens in.
//
// The shell builds its menus and tool bar from the table and checks access by the command's
// flag; the window registry (app/kit/window_registry.h) makes the windows, each as the kind it
// was registered as says, and a command whose window nobody registered yet is shown disabled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestal {

struct Command {
  std::string menu_path;      // the menus above the item, top first, "|"-separated: "&File|&GL"
  std::string caption;        // the item's caption: "&Accounts"
  std::string shortcut;       // in Qt's portable text ("Ctrl+J"); empty: none
  std::string access_flag;    // the users' flag checked before opening; empty: open to everyone
  std::string refusal_text;   // names the function in the refusal; empty: the flag
  std::string form;           // the form name of the window it opens: "frmGLAccounts"
  std::string toolbar_hint;   // the tool bar button's hint (and caption); empty: no button
  std::string toolbar_group;  // the module whose tool bar shows the button ("GL")
  // A list's view mark the command opens it in ("Outstanding": the invoices still owing); empty:
  // the list opens with no mark ticked.
  std::string opening_view;
};

class CommandTable {
 public:
  void Add(Command command);
  const std::vector<Command>& Commands() const { return commands_; }
  // The first command opening that form / checking that flag, or nullptr.
  const Command* FindByForm(std::string_view form) const;
  const Command* FindByAccessFlag(std::string_view flag) const;
  // The commands placed in that menu, in the order they were added.
  std::vector<const Command*> InMenu(std::string_view menu_path) const;
  // The commands with a tool bar button of that group, in the order they were added.
  std::vector<const Command*> InToolbarGroup(std::string_view group) const;

 private:
  std::vector<Command> commands_;
};

}  // namespace kestal
