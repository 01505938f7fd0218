// "Post Shipments": the kit's posting dialog (app/kit/documents/posting_dialog.h) over the
// shipment poster (app/salesorders/shipment_poster.h). It refuses while a shipment window is
// open, holds `ARInvCtl` for the run, then locks `Shipment` and `IBalance` behind their prompts.
#pragma once

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/window_registry.h"

namespace kestal {

inline const PostingSetup kShipmentPosting =
    PostingOf({.entry_form = "frmShipment", .entry_caption = "Shipment", .documents_word = "shipment(s)"});

// Registers the dialog under kShipmentPosting's form name.
void RegisterShipmentPosting(WindowRegistry& windows);

}  // namespace kestal
