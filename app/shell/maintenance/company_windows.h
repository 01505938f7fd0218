// The windows the maintenance commands close before they take the company to themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/form.h"

namespace kestal {

// The main window's form name.
inline constexpr std::string_view kMainFormName = "frmTavromel";

// "All forms must be closed before running this option".
extern const char* const kCloseAllFormsMessage;

// Walks the application's windows from the last made to the first, one pass: a visible window
// other than the main window and `own` raises kCloseAllFormsMessage (the windows released before
// it in the pass stay released); a window not named in `keep` (nor the main window or `own`) is
// released.
void ReleaseWindowsExcept(const platform::Form& own, const std::vector<std::string>& keep);

// The windows the pack keeps (its search and filter windows and the shared ones).
const std::vector<std::string>& PackKeptWindows();

}  // namespace kestal
