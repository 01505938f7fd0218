/*
 * Turns a failed edit or delete into a message and an action for the dataset. The engine's error
 * code picks the message, and an exception of another type falls through to its own text. The
 * outcome travels back through the action parameter.
 */
#include "app/shell/edit_error.h"

#include "engine/components/component.h"
#include "engine/core/values/engine_error.h"
#include "platform/ui/message_box.h"

namespace kestal {
namespace {

// The component's own name ("tblAPInv"), which the messages name, not the table's.
std::string ComponentName(platform::TDataSet& dataset) {
  // A dataset that is no component gives an empty name, and the messages then show ''.
  if (auto* component = dynamic_cast<cairn::TComponent*>(&dataset)) return component->Name();
  return {};
}

}  // namespace

void EditError(platform::TDataSet& dataset, const std::exception& error, platform::TDataAction& action) {
  // Set before any message is shown: each path but a Yes to the lock question leaves it so.
  action = platform::daAbort;
  const auto* engine_error = dynamic_cast<const cairn::ECairnEngineError*>(&error);
  const std::string name = ComponentName(dataset);
  if (engine_error != nullptr && engine_error->Code() == kRecordLockFailed) {
    if (platform::MessageBox("The '" + name +
                                 "' record you are trying to edit or delete is currently locked. Do you want to try "
                                 "again?",
                             platform::MessageIcon::kWarning, platform::MessageButtons::kYesNo) == platform::mrYes) {
      action = platform::daRetry;
    }
    return;
  }
  if (engine_error != nullptr && engine_error->Code() == kKeyOrRecordDeleted) {
    platform::MessageBox("A record you are trying to edit or delete on '" + name +
                             "' has been changed or deleted since last retrieved.\rData will now be refreshed.",
                         platform::MessageIcon::kWarning);
    // The action stays daAbort, so the failed operation is not repeated on the refreshed data.
    dataset.Refresh();
    return;
  }
  platform::MessageBox(error.what(), platform::MessageIcon::kError);
}

}  // namespace kestal
