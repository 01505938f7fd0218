// OpenCommand: what choosing a command does, by its kind.
//
//   kList, kSimpleList  check access; make the window once (or, when it exists, let it refresh,
//                       errors ignored); for kList reset its filter dialog (form name +
//                       "Filter", errors ignored) and switch its filter off; restore it when
//                       minimized; run its show handler again when it is visible; show it.
//   kReportSelection    check access; make it once; show it.
//   kModal              check access; make the dialog and show it modally (it frees itself).
//
// A refused access check opens nothing. Answers the window shown, or nullptr.
#pragma once

#include "app/kit/application_context.h"
#include "app/kit/command_table.h"

namespace platform {
class Form;
}

namespace kestal {

platform::Form* OpenCommand(const CommandTable& table, ApplicationContext& context, const Command& command);

}  // namespace kestal
