#include "app/payables/cheques/ap_cheque_windows.h"

#include "app/payables/ap_cheque_poster.h"
#include "app/payables/cheques/ap_cheque_window.h"

namespace kestal {

void RegisterAPChequeWindows(WindowRegistry& windows) {
  RegisterAPChequeWindow(windows);
  RegisterPostingDialog<APChequePoster>(windows, kAPChequePosting);
}

}  // namespace kestal
