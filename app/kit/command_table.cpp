#include "app/kit/command_table.h"

#include <stdexcept>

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
  if (flag.empty()) return nullptr;
  for (const Command& command : commands_) {
    if (platform::Cp1252SameText(command.access_flag, flag)) return &command;
  }
  return nullptr;
}

std::vector<const Command*> CommandTable::InMenu(std::string_view menu_path) const {
  std::vector<const Command*> found;
  for (const Command& command : commands_) {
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

void CommandTable::RegisterWindow(std::string form, WindowFactory factory, PackLife life) {
  for (Registration& registration : windows_) {
    if (platform::Cp1252SameText(registration.form, form)) {
      registration = Registration{std::move(form), std::move(factory), life};
      return;
    }
  }
  windows_.push_back(Registration{std::move(form), std::move(factory), life});
}

const CommandTable::Registration* CommandTable::FindRegistration(std::string_view form) const {
  for (const Registration& registration : windows_) {
    if (platform::Cp1252SameText(registration.form, form)) return &registration;
  }
  return nullptr;
}

bool CommandTable::HasWindow(std::string_view form) const { return FindRegistration(form) != nullptr; }

platform::Form& CommandTable::MakeWindow(std::string_view form, ApplicationContext& context) const {
  const Registration* registration = FindRegistration(form);
  if (registration == nullptr) throw std::runtime_error("No window is registered as '" + std::string(form) + "'");
  return registration->factory(context);
}

std::vector<std::string> CommandTable::KeptByPack() const {
  std::vector<std::string> kept;
  auto add = [&kept](const std::string& form) {
    for (const std::string& name : kept) {
      if (platform::Cp1252SameText(name, form)) return;
    }
    kept.push_back(form);
  };
  for (const Registration& registration : windows_) {
    if (registration.life == PackLife::kKept) add(registration.form);
  }
  for (const Command& command : commands_) {
    if (command.kind == CommandKind::kReportSelection && !command.form.empty()) add(command.form);
  }
  return kept;
}

}  // namespace kestal
