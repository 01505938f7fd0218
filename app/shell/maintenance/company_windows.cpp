// The windows the maintenance commands close.
#include "app/shell/maintenance/company_windows.h"

#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "platform/ui/application.h"

namespace kestal {

// Clears away the hidden windows before a maintenance command runs, and refuses when another
// window is still visible. ReleaseWindowsExcept walks the application's forms, passes over the
// command's own window and the main form, throws this message at a visible one and releases the
// hidden ones that the caller's list does not name. PackKeptWindows supplies such a list. Window
// names are compared as a whole and without regard to case.
const char* const kCloseAllFormsMessage = "All forms must be closed before running this option";

namespace {

bool SameFormName(std::string_view a, std::string_view b) {
  // The length test comes first because strncasecmp looks at no more than the given number of
  // characters: without it "frmVendors" would match the start of "frmVendorsFilter". It also keeps
  // the comparison inside both views, which need not end in a null character.
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void ReleaseWindowsExcept(const platform::Form& own, const std::vector<std::string>& keep) {
  // A copy: releasing takes windows out of the registry only later, but the walk must not
  // depend on that.
  const std::vector<platform::Form*> forms = platform::Application::Instance().Forms();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    platform::Form& form = **it;
    // These two are skipped before the visibility test, since the command's own dialog and the
    // main form may well be showing while the command runs.
    if (&form == &own || SameFormName(form.Name(), kMainFormName)) continue;
    // Tested before the `keep` list, so a visible window stops the command even when its name is
    // on that list; being kept only spares a hidden window from release.
    if (form.isVisible()) throw std::runtime_error(kCloseAllFormsMessage);
    const bool kept =
        std::any_of(keep.begin(), keep.end(), [&](const std::string& name) { return SameFormName(name, form.Name()); });
    if (!kept) form.Release();
  }
}

// The windows that stay alive, hidden, through a pack. Names must be given in full:
// "frmVendorsFilter" is listed and survives, while the list window "frmVendors" is not and is
// released.
const std::vector<std::string>& PackKeptWindows() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers that hold on to it.
  static const std::vector<std::string> kept = {"frmCalendar",
                                                "frmDialer",
                                                "frmPreview",
                                                "frmUsers",
                                                "frmVendorsFilter",
                                                "frmVendorsFind",
                                                "frmAPInvoicesFilter",
                                                "frmAPInvoicesFind",
                                                "frmAPChequesFilter",
                                                "frmAPChequesFind",
                                                "frmAPReports",
                                                "frmCustomersFilter",
                                                "frmCustomersFind",
                                                "frmARInvoicesFilter",
                                                "frmARInvoicesFind",
                                                "frmARPaymentsFilter",
                                                "frmARPaymentsFind",
                                                "frmItemsFilter",
                                                "frmItemsFind",
                                                "frmARReports",
                                                "frmGLAccountsFilter",
                                                "frmGLAccountsFind",
                                                "frmJVsFilter",
                                                "frmJVsFind",
                                                "frmGLBudgetFilter",
                                                "frmGLBalancesFilter",
                                                "frmGLHistoryFilter",
                                                "frmInvTotalsFilter",
                                                "frmInvHistoryFilter",
                                                "frmInvAdjustmentsFilter",
                                                "frmInvReceiptsFilter",
                                                "frmInvReceiptsFind",
                                                "frmInvReports",
                                                "frmPOReports",
                                                "frmSOReports",
                                                "frmSalesOrdersFilter",
                                                "frmSalesOrdersFind",
                                                "frmShipmentsFilter",
                                                "frmPurchaseOrdersFilter",
                                                "frmPurchaseOrdersFind",
                                                "frmVendorItemsFilter",
                                                "frmVendorItemsFind",
                                                "frmPhysicalCountFilter",
                                                "dmLookUps"};
  return kept;
}

}  // namespace kestal
