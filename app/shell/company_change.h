// Changing the open company, as far as windows take part in it: the windows of the company that
// goes are closed first, and a company that opens without its company record yet is offered the
// new company wizard. The data side of both is the company session's (company_session.h).
#pragma once

#include "app/kit/core/application_context.h"
#include "app/kit/registry/window_opener.h"
#include "app/shell/company/company_session.h"

namespace kestal {

// Closes every shown window but the main window, the company dialogs and the Welcome window,
// then frees the closed ones except the calendar, the dialer and the preview, which serve any
// company. Raises "All forms must be closed before changing to another company" when a window
// refused to close; the company stays open then.
void CloseCompanyWindows();

// Frees the same windows without asking them (nothing they hold can reach the company any more:
// its server lost the session), and lets the freeing happen.
void ReleaseCompanyWindows();

// After a login: an open company whose company table is still empty runs Getting Started
// ("frmGettingStarted", when registered) modally.
void OfferGettingStarted(CompanySession& company, const WindowRegistry& windows, ApplicationContext& context);

}  // namespace kestal
