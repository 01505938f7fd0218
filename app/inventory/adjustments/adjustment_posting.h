// The adjustment posting dialog ("Post Inventory Adjustments", form "frmInvAdjustmentsPost"): the
// kit's posting dialog over the adjustment poster.
//
// Made with the unposted adjustments counted ("<n> adjustment(s) to be posted"). OK refuses while
// the adjustment window ("frmInvAdjustment") is open in this copy, locks `IAdjust`
// ("Adjustments") and then `IBalance` ("Item Balance"), each behind its Retry/Cancel prompt
// (Cancel at the second gives back the first), and posts the counted adjustments one transaction
// each in `AdjustmentID` order, stepping the progress bar; an adjustment another copy posted
// since the count is skipped, and one that is refused or fails stays unposted and is named with
// its reason in the closing message. The dialog frees itself when it closes.
#pragma once

#include "app/inventory/adjustment_poster.h"
#include "app/kit/core/application_context.h"
#include "app/kit/posting_dialog.h"
#include "app/kit/window_registry.h"

namespace kestal {

inline constexpr char kAdjustmentPostingForm[] = "frmInvAdjustmentsPost";

class AdjustmentPostingDialog : private PosterOwner<AdjustmentPoster>, public PostingDialog {
 public:
  explicit AdjustmentPostingDialog(ApplicationContext& context);

  AdjustmentPoster& Poster() { return *poster; }
};

// Registers the dialog under "frmInvAdjustmentsPost", for the adjustments list (its Post command
// and its close), the physical count after it applies variances, and the menu.
void RegisterAdjustmentPostingDialog(WindowRegistry& windows);

}  // namespace kestal
