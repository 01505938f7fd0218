/*
 * Hands one registry the cheque window, the list, the printing and the posting dialog, so a single
 * call makes all four available to open by name.
 */
#include "app/payables/cheques/ap_cheque_windows.h"

#include "app/payables/ap_cheque_poster.h"
#include "app/payables/cheques/ap_cheque_window.h"
#include "app/payables/cheques/ap_cheques_list.h"
#include "app/payables/cheques/ap_cheques_print.h"

namespace kestal {

void RegisterAPChequeWindows(WindowRegistry& windows) {
  RegisterAPChequeWindow(windows);
  RegisterAPChequesList(windows);
  RegisterAPChequesPrint(windows);
  RegisterPostingDialog<APChequePoster>(windows, kAPChequePosting);
}

}  // namespace kestal
