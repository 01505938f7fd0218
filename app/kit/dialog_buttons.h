// The OK and Cancel row at the foot of the kit's modal dialogs: OK is the default button and runs
// the dialog's action, Cancel (also Escape) closes it with mrCancel.
#pragma once

#include <functional>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"

namespace kestal {

struct DialogButtons {
  platform::Button* ok = nullptr;
  platform::Button* cancel = nullptr;
};

// Adds the row to the dialog's content, right-aligned.
DialogButtons AddOkCancelRow(platform::Form& dialog, std::function<void()> on_ok);

}  // namespace kestal
