// The adjustments list ("Inventory Adjustments", form "frmInvAdjustments"), its filter
// ("Inventory Adjustments Filter": a warehouse and posted Yes, No or All) and its report
// ("Inventory Adjustments").
//
// The list shows every adjustment, newest period first ("PeriodDateDESC"); New and Edit open the
// adjustment window by its form name. Delete asks "Delete adjustment '<description>'?", refuses a
// posted adjustment (read again under its record lock) and removes the adjustment with its lines
// in one transaction, so a refused or failed delete leaves it whole. "&Post..." and closing the
// list while unposted adjustments exist open the posting dialog, by its form name.
#pragma once

#include <string>

#include "app/kit/list_window.h"
#include "app/kit/report_design.h"
#include "app/kit/window_registry.h"

namespace kestal {

inline constexpr char kAdjustmentsForm[] = "frmInvAdjustments";

class AdjustmentList : public ListWindow {
  Q_OBJECT

 public:
  explicit AdjustmentList(ApplicationContext& context);

  // "&Post...": the posting dialog; the list is read anew after a posting that ended with OK.
  void Post();
  // The list refreshes its table when its command opens it again.
  void RefreshOnOpen() override { Refresh(); }

 protected:
  std::string DeleteQuestion() override;
  void CheckDelete() override;

 private:
  std::string Description() const;
};

// The list's report: one line per adjustment in the list's order.
ReportDesign AdjustmentReport();

// Registers the list, the adjustment window and the posting dialog.
void RegisterAdjustmentWindows(WindowRegistry& windows);

}  // namespace kestal
