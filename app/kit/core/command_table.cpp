/*
 * Keeps commands in the order added and answers each lookup by a scan from the front, so the
 * earliest match wins. The pointers handed out point into the vector, so a later Add can leave
 * them dangling.
 */
#include "app/kit/core/command_table.h"

#include "platform/locale/cp1252.h"

namespace kestal {

void CommandTable::Add(Command command) { commands_.push_back(std::move(command)); }

const Command* CommandTable::FindByForm(std::string_view form) const {
  for (const Command& command : commands_) {
    if (platform::Cp1252SameText(command.form, form)) return &command;
  }
  return nullptr;
}

const Command* CommandTable::FindByAccessFlag(std::string_view flag) const {
  // Commands open to everyone carry an empty flag; without this test an empty `flag` would find
  // the first of them.
  if (flag.empty()) return nullptr;
  for (const Command& command : commands_) {
    if (platform::Cp1252SameText(command.access_flag, flag)) return &command;
  }
  return nullptr;
}

std::vector<const Command*> CommandTable::InMenu(std::string_view menu_path) const {
  std::vector<const Command*> found;
  for (const Command& command : commands_) {
    // Compared exactly, letter case and ampersands included, unlike forms and flags.
    if (command.menu_path == menu_path) found.push_back(&command);
  }
  return found;
}

std::vector<const Command*> CommandTable::InToolbarGroup(std::string_view group) const {
  std::vector<const Command*> found;
  for (const Command& command : commands_) {
    if (!command.toolbar_hint.empty() && command.toolbar_group == group) found.push_back(&command);
  }
  return found;
}

}  // namespace kestal
