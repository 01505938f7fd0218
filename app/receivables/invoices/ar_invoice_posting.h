// "Post AR Invoices": the kit's posting dialog over the invoice poster, posting every printed,
// unposted invoice, refused while any invoice window is open.
#pragma once

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

inline const PostingSetup kARInvoicePosting = PostingOf({.entry_form = "frmARInvoice",
                                                         .entry_caption = "AR Invoice",
                                                         .documents_word = "invoice(s)",
                                                         .counted = "printed "});

// Registers the dialog under kARInvoicePosting's form name.
void RegisterARInvoicePosting(WindowRegistry& windows);

}  // namespace kestal
