/*
 * Finds or makes registered windows by form name and shows them as their kind requires. OpenWindow
 * makes sure of the registration, then of the user's access, and only then branches by kind.
 * MakeEntryWindow, RegisteredList, RegisteredWindow and Pick go straight to the registry without
 * the access check. The registry comes from the context, while existing windows are searched among
 * the application's forms.
 */
#include "app/kit/registry/window_opener.h"

#include <QPointer>
#include <stdexcept>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_registry.h"
#include "platform/locale/cp1252.h"

namespace kestal {

namespace {

// Empty arguments are dropped here, so a window opened plainly is not told to act on nothing; Pick
// calls the taker itself because a picker must be told even then.
void Take(const WindowFaces& faces, const WindowArguments& arguments) {
  if (!arguments.Empty() && faces.taker != nullptr) faces.taker->TakeArguments(arguments);
}

// The view mark the command that opens `form` names ("" when none does).
std::string OpeningMark(const ApplicationContext& context, std::string_view form) {
  const CommandTable* commands = context.Commands();
  const Command* command = commands != nullptr ? commands->FindByForm(form) : nullptr;
  return command != nullptr ? command->opening_view : std::string();
}

const WindowRegistry& Windows(const ApplicationContext& context) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr) throw std::logic_error("the context has no windows");
  return *windows;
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
  // An empty access flag leaves the command open to every user, so HasAccess, which may show a
  // refusal, is asked only when a flag is set.
  return command == nullptr || command->access_flag.empty() ||
         context.HasAccess(command->access_flag, command->refusal_text);
}

platform::Form* OpenWindow(ApplicationContext& context, std::string_view form, const WindowArguments& arguments) {
  // Tested before the access check, so that a form nobody registered answers nullptr without a
  // refusal being shown; it also ensures that Windows does not throw and that KindOf has a value
  // below.
  if (!WindowRegistered(context, form)) return nullptr;
  const WindowRegistry& windows = Windows(context);
  if (!MayOpen(context, form)) return nullptr;
  const WindowKind kind = *windows.KindOf(form);
  platform::Application& application = platform::Application::Instance();
  if (kind == WindowKind::kPicker) return nullptr;
  if (kind == WindowKind::kDialog) {
    // The form can be destroyed while its modal loop runs; the guarded pointer then turns null, so
    // Release is skipped and nullptr is answered.
    QPointer<platform::Form> dialog;
    {
      // The inner block ends the hourglass before ShowModal, or it would stay up while the user
      // works in the dialog.
      platform::HourglassCursor hourglass;
      const WindowFaces faces = windows.Faces(form, context);
      dialog = faces.form;
      Take(faces, arguments);
    }
    dialog->ShowModal();
    if (dialog) dialog->Release();
    return dialog.data();
  }
  WindowFaces faces;
  {
    platform::HourglassCursor hourglass;
    platform::Form* existing = application.FindForm(form);
    // An entry window opened on nothing in particular (a menu's) is the one already open.
    if (kind == WindowKind::kEntry && !arguments.Empty()) existing = nullptr;
    faces = existing != nullptr ? windows.FacesOf(*existing) : windows.Faces(form, context);
    // A list opened from a command: one that exists reads its table anew; its filter is reset
    // and switched off, whatever the last opening left; it opens in the command's view mark.
    if (kind == WindowKind::kList && faces.opening != nullptr) {
      faces.opening->OpenFromCommand(existing != nullptr, OpeningMark(context, form));
    }
    if (kind == WindowKind::kEntry) Take(faces, arguments);
  }
  platform::Form* window = faces.form;
  if (kind == WindowKind::kReportSelection) {
    window->Show();
    return window;
  }
  window->Restore();
  // Tested before Show, which makes the window visible: asked afterwards, a window just made would
  // have its handler run here as well.
  if (window->isVisible()) window->RunOnShow();
  window->Show();
  // A list stands on the record its opener names once its show handler went to the first.
  if (kind == WindowKind::kList) Take(faces, arguments);
  return window;
}

platform::Form& RegisteredWindow(ApplicationContext& context, std::string_view form) {
  return Windows(context).Window(form, context);
}

DataListWindow* RegisteredList(ApplicationContext& context, std::string_view form) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr || windows->KindOf(form) != WindowKind::kList) return nullptr;
  return windows->Faces(form, context).list;
}

EntryWindow& MakeEntryWindow(ApplicationContext& context, std::string_view form) {
  const WindowRegistry& windows = Windows(context);
  if (windows.KindOf(form) != WindowKind::kEntry) {
    throw std::logic_error("the window registered as '" + std::string(form) + "' is no entry window");
  }
  const WindowFaces faces = windows.Faces(form, context);
  if (faces.entry == nullptr) {
    // Faces has already made the window, so it is released before the throw rather than left
    // behind with no caller knowing of it.
    faces.form->Release();
    throw std::logic_error("the window registered as '" + std::string(form) + "' is no entry window");
  }
  return *faces.entry;
}

bool Pick(ApplicationContext& context, std::string_view form, platform::Variant& key, std::string_view field,
          const WindowArguments& arguments) {
  const WindowRegistry* windows = context.Windows();
  if (windows == nullptr || windows->KindOf(form) != WindowKind::kPicker) return false;
  // Read before Faces, which makes a missing picker: asked afterwards, FindForm would find the new
  // one and ChooseAgain would be told that it existed before.
  const bool existed = platform::Application::Instance().FindForm(form) != nullptr;
  const WindowFaces faces = windows->Faces(form, context);
  WindowChoice* choice = faces.choice;
  if (choice == nullptr) throw std::logic_error("the window registered as '" + std::string(form) + "' is no picker");
  if (faces.taker != nullptr) faces.taker->TakeArguments(arguments);
  return choice->ChooseAgain(field, key, existed);
}

platform::Form* ExistingWindow(std::string_view form) { return platform::Application::Instance().FindForm(form); }

const std::string& ProgramTitle() { return platform::Application::Instance().Title(); }

std::vector<platform::Form*> OpenCopies(std::string_view form_name) {
  std::vector<platform::Form*> copies;
  for (platform::Form* form : platform::Application::Instance().Forms()) {
    const std::string& name = form->Name();
    if (name.size() < form_name.size() || !platform::Cp1252SameText(name.substr(0, form_name.size()), form_name)) {
      continue;
    }
    std::string_view rest = std::string_view(name).substr(form_name.size());
    // For "frmJV", the name "frmJV" leaves an empty rest and "frmJV_12" leaves "_12", so both
    // count; "frmJV_" has no digit and "frmJV_1a" has a letter after its digit, so neither does.
    if (rest.empty() ||
        (rest.size() > 1 && rest[0] == '_' && rest.find_first_not_of("0123456789", 1) == std::string_view::npos)) {
      copies.push_back(form);
    }
  }
  return copies;
}

bool WindowOpen(std::string_view form_name) { return !OpenCopies(form_name).empty(); }

}  // namespace kestal
