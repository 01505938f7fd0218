/*
 * Makes or finds the form a command names and brings it up, answering the form or nullptr. A modal
 * command builds its dialog afresh on each call and returns once the dialog closes. The other
 * kinds share one path: look the form up among the application's forms, make it only when the
 * lookup finds none, and return early or go on to the filter and show steps by kind.
 */
#include "app/kit/open_command.h"

#include "app/kit/filter_dialog.h"
#include "app/kit/list_window.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace kestal {

platform::Form* OpenCommand(const CommandTable& table, ApplicationContext& context, const Command& command) {
  if (!command.access_flag.empty() && !context.HasAccess(command.access_flag, command.refusal_text)) return nullptr;
  platform::Application& application = platform::Application::Instance();
  if (command.kind == CommandKind::kModal) {
    platform::Form* dialog = nullptr;
    {
      // The scope ends the hourglass before ShowModal, so the busy cursor covers the building and
      // not the time the user works in the dialog.
      platform::HourglassCursor hourglass;
      dialog = &table.MakeWindow(command.form, context);
    }
    dialog->ShowModal();
    return dialog;
  }
  platform::Form* window = application.FindForm(command.form);
  {
    platform::HourglassCursor hourglass;
    if (window == nullptr) {
      window = &table.MakeWindow(command.form, context);
    } else if (auto* list = dynamic_cast<ListWindow*>(window)) {
      try {
        list->RefreshOnOpen();
      } catch (const std::exception&) {
        // An open that could not refresh shows what the list holds.
      }
    }
  }
  if (command.kind == CommandKind::kReportSelection) {
    window->Show();
    return window;
  }
  if (command.kind == CommandKind::kList) {
    if (auto* filter = dynamic_cast<FilterDialog*>(application.FindForm(command.form + "Filter"))) {
      try {
        filter->Reset();
      } catch (const std::exception&) {
        // The list opens unfiltered all the same.
      }
    }
    if (auto* list = dynamic_cast<ListWindow*>(window)) {
      list->FilterItem()->setChecked(false);
      list->Table().SetFiltered(false);
    }
  }
  window->Restore();
  // Tested before Show, which would make the answer true for a hidden window too.
  if (window->isVisible()) window->RunOnShow();
  window->Show();
  return window;
}

}  // namespace kestal
