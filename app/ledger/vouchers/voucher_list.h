// The journal voucher list ("Journal Vouchers", form "frmJVs"), its filter ("JVs Filter"), its
// find dialog ("Find Journal Voucher") and its report ("Journal Vouchers").
//
// The list shows the vouchers of every source, newest period first, with the calculated period
// ("3/2024") and source ("GL JV"). New, Edit and Copy open the voucher window, which the list
// makes through the window registry by its form name "frmJV" (the voucher window registers it).
// Copy and Delete are for vouchers of source "GL" only; Delete also refuses a posted voucher,
// read again under its record lock, and removes the voucher with its lines in one transaction, so
// a refused or failed delete leaves the voucher whole. "&Post..." and closing the list
// (while unposted vouchers exist) open the posting dialog (voucher_posting.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/entry_window.h"
#include "app/kit/find_dialog.h"
#include "app/kit/list_window.h"
#include "app/kit/report_design.h"
#include "app/kit/window_registry.h"
#include "platform/ui/controls.h"

namespace kestal {

class VoucherList : public ListWindow {
  Q_OBJECT

 public:
  explicit VoucherList(ApplicationContext& context);

  // "&Copy": refuses a voucher of another source than "GL" ("Unable to copy JV '<n>'...").
  void Copy();
  // "&Post...": the posting dialog; the list is refreshed after a posting that ended with OK.
  void Post();
  // The list refreshes its table when its command opens it again.
  void RefreshOnOpen() override { Refresh(); }

 protected:
  std::string DeleteQuestion() override;
  void CheckDelete() override;

 private:
  std::string NumberText() const;
};

// "Find Journal Voucher": a period ("mm/yyyy", optional) and a JV number.
class VoucherFindDialog : public FindDialog {
  Q_OBJECT

 public:
  explicit VoucherFindDialog(ListWindow& list);

  platform::Edit* editPeriod = nullptr;
  platform::Edit* editJV = nullptr;

  // The OK button's work: number and period, number only, or the first voucher of the period in
  // the list's order; a miss focuses the input and fails with its message, the dialog open.
  void FindVoucher();

 private:
  ListWindow& list_;
};

// The list's report: its rows as the list shows them.
ReportDesign VoucherReport();

// Registers the list ("frmJVs") and the posting dialog ("frmJVsPost").
void RegisterVoucherListWindows(WindowRegistry& windows);

}  // namespace kestal
