// AP cheques' windows, registered at once: the cheque window "frmAPCheque", the list
// "frmAPCheques", the printing "frmAPChequesPrint", and the posting dialog "Post AP Cheques" over the cheque poster,
// which posts every unposted cheque numbered above 0 (refused while a cheque window is open).
#pragma once

#include "app/kit/core/form_names.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

inline const PostingSetup kAPChequePosting = PostingOf(
    {.entry_form = "frmAPCheque", .entry_caption = "AP Cheque", .documents_word = "cheque(s)", .counted = "printed "});

void RegisterAPChequeWindows(WindowRegistry& windows);

}  // namespace kestal
