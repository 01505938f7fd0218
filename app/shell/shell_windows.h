// The windows of the shell's own commands, registered in the window registry by form name: pack
// and repair, import, the two backup dialogs, the company dialogs, the new company wizard, the
// users and the company settings. Each is made on the open company of the main window that
// asks.
#pragma once

#include "app/kit/registry/window_opener.h"
#include "app/shell/company/company_database_form.h"

namespace kestal {

void RegisterShellWindows(WindowRegistry& windows);

class TfrmTavromel;

// The company dialog in `mode`: an added company starts with a proposed folder, the sample
// company with the folder the settings name for it.
TfrmCompanyDatabase& MakeCompanyDialog(TfrmTavromel& main, CompanyDialogMode mode);

}  // namespace kestal
