// The adjustments list ("Inventory Adjustments", form "frmInvAdjustments"), its filter
// ("Inventory Adjustments Filter": a warehouse and posted Yes, No or All) and its report
// ("Inventory Adjustments").
//
// The list shows every adjustment, newest period first ("PeriodDateDESC"); New and Edit open the
// adjustment window by its form name. Delete asks "Delete adjustment '<description>'?", refuses a
// posted adjustment (read again under its record lock) and removes the adjustment with its lines
// in one transaction, so a refused or failed delete leaves it whole. "&Post..." and closing the
// list while unposted adjustments exist open the posting dialog (kAdjustmentPosting).
#pragma once

#include <string>

#include "app/kit/core/form_names.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/document_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

// The adjustment posting ("Post Inventory Adjustments", form "frmInvAdjustmentsPost") over the
// adjustment poster (adjustment_poster.h): it refuses while the adjustment window
// ("frmInvAdjustment") is open in this copy, locks `IAdjust` ("Adjustments") and then `IBalance`
// ("Item Balance"), each behind its Retry/Cancel prompt, and posts the counted adjustments one
// transaction each in `AdjustmentID` order; an adjustment another copy posted since the count is
// skipped, and one that is refused or fails stays unposted, each named with its reason in the
// closing message. The physical count offers it after it applies variances.
inline const PostingSetup kAdjustmentPosting = PostingOf(
    {.entry_form = "frmInvAdjustment", .entry_caption = "Inventory Adjustment", .documents_word = "adjustment(s)"});

class AdjustmentList : public DocumentListWindow {
  Q_OBJECT

 public:
  explicit AdjustmentList(ApplicationContext& context);

  // The list refreshes its table when its command opens it again.
  void RefreshOnOpen() override { Refresh(); }
};

// The list's report: one line per adjustment in the list's order.
ReportDesign AdjustmentReport();

// Registers the list, the adjustment window and the posting dialog.
void RegisterAdjustmentWindows(WindowRegistry& windows);

}  // namespace kestal
