// The program's commands as data, and the windows they open, by form name.
//
// Each module fills the table through its own Register function; the shell builds its menus and
// tool bar from it, checks access by the command's flag, and pack reads from it which windows
// survive its run. A command whose window nobody registered yet is shown disabled.
//
// Windows are found by their form name, letter case ignored ("frmJVs"). The registry holds how
// to make each window; making it once and reusing it (lists) or for one call (dialogs) is the
// command kind's business, done by OpenCommand.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Form;
}

namespace kestal {

class ApplicationContext;

enum class CommandKind {
  kList,             // a list window made once and reused; its filter is reset on each open
  kSimpleList,       // a list window made once and reused, without filter handling
  kReportSelection,  // a report selection window made once, shown as it is
  kModal,            // a dialog made for the call, shown modally, freed when it closes
};

struct Command {
  std::string menu_path;     // the menus above the item, top first, "|"-separated: "&File|&GL"
  std::string caption;       // the item's caption: "&Accounts"
  std::string shortcut;      // in Qt's portable text ("Ctrl+J"); empty: none
  std::string access_flag;   // the users' flag checked before opening; empty: open to everyone
  std::string refusal_text;  // names the function in the refusal; empty: the flag
  std::string form;          // the form name of the window it opens: "frmGLAccounts"
  CommandKind kind = CommandKind::kList;
  std::string toolbar_hint;   // the tool bar button's hint (and caption); empty: no button
  std::string toolbar_group;  // the module whose tool bar shows the button ("GL")
};

// Makes a window; the window is owned by the application (platform::Application::CreateForm).
using WindowFactory = std::function<platform::Form&(ApplicationContext& context)>;

enum class PackLife {
  kReleased,  // released by pack's run, made anew by its next command
  kKept,      // survives pack's run (filter, find and report selection windows)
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

  // Registers how to make a window; a second registration of a form name replaces the first.
  void RegisterWindow(std::string form, WindowFactory factory, PackLife life = PackLife::kReleased);
  bool HasWindow(std::string_view form) const;
  // A command is enabled when its window is registered.
  bool Enabled(const Command& command) const { return HasWindow(command.form); }
  // Makes the window of that form name; "No window is registered as '...'" when none is.
  platform::Form& MakeWindow(std::string_view form, ApplicationContext& context) const;
  // The form names pack's run keeps: registered windows that survive it, and report selection
  // windows.
  std::vector<std::string> KeptByPack() const;

 private:
  struct Registration {
    std::string form;
    WindowFactory factory;
    PackLife life;
  };
  const Registration* FindRegistration(std::string_view form) const;

  std::vector<Command> commands_;
  std::vector<Registration> windows_;
};

}  // namespace kestal
