// The OK and Cancel row at the foot of the kit's windows and the shell's dialogs, built in one
// place: right-aligned, OK before Cancel, Escape pressing Cancel; and the margins of the kit's
// dialogs.
//
// What the buttons do is the window's protocol: a dialog's OK runs its action (and, when asked,
// closes it with mrOk unless the action threw) and its Cancel closes it with mrCancel (the
// defaults); an entry window's OK saves and its Cancel puts its record back and closes
// (EntryWindow::AddOkCancelRow); a picker's buttons end its modal showing with their results. A
// window that only tells something has OK alone.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

class QBoxLayout;

namespace kestal {

struct DialogButtons {
  platform::Button* ok = nullptr;
  platform::Button* cancel = nullptr;  // none in an OK-only row
};

struct OkCancelRow {
  std::function<void()> on_ok = {};      // empty: OK ends a modal showing with mrOk
  std::function<void()> on_cancel = {};  // empty: Cancel ends it with mrCancel
  std::string ok_caption = "OK";
  std::string cancel_caption = "Cancel";  // empty: OK alone
  bool ok_is_default = true;              // Enter presses OK
  // OK ends a modal showing with mrOk once `on_ok` has run, unless it threw (its message is shown
  // and the window stays); false: `on_ok` closes the window itself when it should.
  bool ok_closes = false;
  QBoxLayout* row = nullptr;  // a row of the window's to end with the buttons; none: a row of their own
};

DialogButtons AddOkCancelRow(platform::Form& window, OkCancelRow row);

// The platform's margins around the window's contents and its spacing between them, which
// every kit window laid out as a dialog keeps (entry windows, pickers, the filter, find, posting
// and print dialogs): their controls and buttons are not packed to the window's edges. A dialog
// is also kept wide enough for its whole title, whatever title it is given later.
void UseDialogMargins(platform::Form& window);

// A dialog's row: OK (the default button) runs `on_ok`, Cancel closes with mrCancel.
inline DialogButtons AddOkCancelRow(platform::Form& dialog, std::function<void()> on_ok) {
  return AddOkCancelRow(dialog, OkCancelRow{.on_ok = std::move(on_ok)});
}

}  // namespace kestal
