#include "app/kit/registry/window_registry.h"

#include <QPointer>
#include <stdexcept>

#include "app/kit/core/command_table.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/data_list_window.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/picker.h"
#include "platform/locale/cp1252.h"

namespace kestal {

platform::Variant WindowArguments::Get(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (platform::Cp1252SameText(key, name)) return value;
  }
  return {};
}

bool WindowArguments::Has(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (platform::Cp1252SameText(key, name)) return true;
  }
  return false;
}

void WindowRegistry::Add(std::string form, WindowKind kind, Factory factory) {
  for (Registration& registration : windows_) {
    if (platform::Cp1252SameText(registration.form, form)) {
      registration = Registration{std::move(form), kind, std::move(factory)};
      return;
    }
  }
  windows_.push_back(Registration{std::move(form), kind, std::move(factory)});
}

const WindowRegistry::Registration* WindowRegistry::Find(std::string_view form) const {
  for (const Registration& registration : windows_) {
    if (platform::Cp1252SameText(registration.form, form)) return &registration;
  }
  return nullptr;
}

bool WindowRegistry::Has(std::string_view form) const { return Find(form) != nullptr; }

std::optional<WindowKind> WindowRegistry::KindOf(std::string_view form) const {
  const Registration* registration = Find(form);
  if (registration == nullptr) return std::nullopt;
  return registration->kind;
}

platform::Form& WindowRegistry::Window(std::string_view form, ApplicationContext& context) const {
  const Registration* registration = Find(form);
  if (registration == nullptr) throw std::runtime_error("No window is registered as '" + std::string(form) + "'");
  switch (registration->kind) {
    case WindowKind::kList:
    case WindowKind::kReportSelection:
    case WindowKind::kPicker:
      if (platform::Form* made = platform::Application::Instance().FindForm(form)) return *made;
      break;
    case WindowKind::kEntry:
    case WindowKind::kDialog:
      break;
  }
  return registration->factory(context);
}

std::vector<std::string> WindowRegistry::KeptByPack() const {
  std::vector<std::string> kept;
  for (const Registration& registration : windows_) {
    if (registration.kind == WindowKind::kReportSelection || registration.kind == WindowKind::kPicker) {
      kept.push_back(registration.form);
    }
  }
  return kept;
}

namespace {

void Take(platform::Form& window, const WindowArguments& arguments) {
  if (arguments.Empty()) return;
  if (auto* taker = dynamic_cast<TakesArguments*>(&window)) taker->TakeArguments(arguments);
}

// A list opened from a command: one that exists reads its table anew; its filter dialog is reset
// and its filter switched off, whatever the last opening left; it opens in the command's view
// mark, if it names one.
void ResetList(ApplicationContext& context, DataListWindow& list, std::string_view form, bool existed) {
  if (existed) {
    try {
      list.RefreshOnOpen();
    } catch (const std::exception&) {
      // An open that could not refresh shows what the list holds.
    }
  }
  platform::Form* filter_form = platform::Application::Instance().FindForm(std::string(form) + "Filter");
  if (auto* filter = dynamic_cast<FilterDialog*>(filter_form)) {
    try {
      filter->Reset();
    } catch (const std::exception&) {
      // The list opens unfiltered all the same.
    }
  }
  list.ClearView();
  const CommandTable* commands = context.Commands();
  const Command* command = commands != nullptr ? commands->FindByForm(form) : nullptr;
  if (command != nullptr && !command->opening_view.empty()) list.SetViewMark(command->opening_view);
}

}  // namespace

bool WindowRegistered(const ApplicationContext& context, std::string_view form) {
  const WindowRegistry* windows = context.Windows();
  return windows != nullptr && windows->Has(form);
}

bool MayOpen(ApplicationContext& context, std::string_view form) {
  const CommandTable* commands = context.Commands();
  if (commands == nullptr) return true;
  const Command* command = commands->FindByForm(form);
  return command == nullptr || command->access_flag.empty() ||
         context.HasAccess(command->access_flag, command->refusal_text);
}

platform::Form* OpenWindow(ApplicationContext& context, std::string_view form, const WindowArguments& arguments) {
  if (!WindowRegistered(context, form)) return nullptr;
  const WindowRegistry* windows = context.Windows();
  if (!MayOpen(context, form)) return nullptr;
  const WindowKind kind = *windows->KindOf(form);
  platform::Application& application = platform::Application::Instance();
  if (kind == WindowKind::kPicker) return nullptr;
  if (kind == WindowKind::kDialog) {
    QPointer<platform::Form> dialog;
    {
      platform::HourglassCursor hourglass;
      dialog = &windows->Window(form, context);
      Take(*dialog, arguments);
    }
    dialog->ShowModal();
    if (dialog) dialog->Release();
    return dialog.data();
  }
  platform::Form* window = nullptr;
  {
    platform::HourglassCursor hourglass;
    platform::Form* existing = application.FindForm(form);
    // An entry window opened on nothing in particular (a menu's) is the one already open.
    if (kind == WindowKind::kEntry && !arguments.Empty()) existing = nullptr;
    window = existing != nullptr ? existing : &windows->Window(form, context);
    if (auto* list = dynamic_cast<DataListWindow*>(window); list != nullptr && kind == WindowKind::kList) {
      ResetList(context, *list, form, existing != nullptr);
    }
    if (kind == WindowKind::kEntry) Take(*window, arguments);
  }
  if (kind == WindowKind::kReportSelection) {
    window->Show();
    return window;
  }
  window->Restore();
  if (window->isVisible()) window->RunOnShow();
  window->Show();
  // A list stands on the record its opener names once its show handler went to the first.
  if (kind == WindowKind::kList) Take(*window, arguments);
  return window;
}

platform::Form& RegisteredWindow(ApplicationContext& context, std::string_view form) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr) throw std::logic_error("the context has no windows");
  return windows->Window(form, context);
}

EntryWindow& MakeEntryWindow(ApplicationContext& context, std::string_view form) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr) throw std::logic_error("the context has no windows");
  if (windows->KindOf(form) != WindowKind::kEntry) {
    throw std::logic_error("the window registered as '" + std::string(form) + "' is no entry window");
  }
  platform::Form& window = windows->Window(form, context);
  auto* entry = dynamic_cast<EntryWindow*>(&window);
  if (entry == nullptr) {
    window.Release();
    throw std::logic_error("the window registered as '" + std::string(form) + "' is no entry window");
  }
  return *entry;
}

bool Pick(ApplicationContext& context, std::string_view form, platform::Variant& key, std::string_view field) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr || windows->KindOf(form) != WindowKind::kPicker) return false;
  const bool existed = platform::Application::Instance().FindForm(form) != nullptr;
  auto* picker = dynamic_cast<Picker*>(&windows->Window(form, context));
  if (picker == nullptr) throw std::logic_error("the window registered as '" + std::string(form) + "' is no picker");
  if (existed) picker->ReadAfresh();
  return picker->Choose(field.empty() ? std::string_view(picker->KeyField()) : field, key);
}

platform::Form* ExistingWindow(std::string_view form) { return platform::Application::Instance().FindForm(form); }

std::vector<platform::Form*> OpenCopies(std::string_view form_name) {
  std::vector<platform::Form*> copies;
  for (platform::Form* form : platform::Application::Instance().Forms()) {
    const std::string& name = form->Name();
    if (name.size() < form_name.size() || !platform::Cp1252SameText(name.substr(0, form_name.size()), form_name)) {
      continue;
    }
    std::string_view rest = std::string_view(name).substr(form_name.size());
    if (rest.empty() ||
        (rest.size() > 1 && rest[0] == '_' && rest.find_first_not_of("0123456789", 1) == std::string_view::npos)) {
      copies.push_back(form);
    }
  }
  return copies;
}

bool WindowOpen(std::string_view form_name) { return !OpenCopies(form_name).empty(); }

}  // namespace kestal
