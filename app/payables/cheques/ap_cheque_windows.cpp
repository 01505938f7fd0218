#include "app/payables/cheques/ap_cheque_windows.h"

#include "app/payables/ap_cheque_poster.h"
#include "app/payables/cheques/ap_cheque_window.h"
#include "app/payables/cheques/ap_cheques_list.h"

namespace kestal {

void RegisterAPChequeWindows(WindowRegistry& windows) {
  RegisterAPChequeWindow(windows);
  RegisterAPChequesList(windows);
  RegisterPostingDialog<APChequePoster>(windows, kAPChequePosting);
}

}  // namespace kestal
