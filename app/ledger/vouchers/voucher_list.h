// The journal voucher list ("Journal Vouchers", form "frmJVs"), its filter ("JVs Filter"), its
// find dialog ("Find Journal Voucher") and its report ("Journal Vouchers").
//
// The list shows the vouchers of every source, newest period first, with the calculated period
// ("3/2024") and source ("GL JV"). New, Edit and Copy open the voucher window, which the list
// makes through the window registry by its form name "frmJV" (the voucher window registers it).
// Copy and Delete are for vouchers of source "GL" only; Delete also refuses a posted voucher,
// read again under its record lock, and removes the voucher with its lines in one transaction, so
// a refused or failed delete leaves the voucher whole. "&Post..." and closing the list
// (while unposted vouchers exist) open the posting dialog (kVoucherPosting).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/entry_window.h"
#include "app/kit/lists/document_list_window.h"
#include "app/kit/lists/find_dialog.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "platform/ui/controls.h"

namespace kestal {

// The voucher posting ("Post Journal Vouchers", form "frmJVsPost") over the voucher poster
// (voucher_poster.h): it refuses while the voucher window ("frmJV") is open, locks `JV` ("JVs")
// and then `GLActual` ("GL Actual"), each behind its Retry/Cancel prompt, and posts the counted
// vouchers one transaction each; a voucher another copy posted since the count is skipped, and
// one the poster refuses (out of balance, an account that does not exist) stays unposted, each
// named in the closing message. The lists of payables and receivables offer it after their own.
inline const PostingSetup kVoucherPosting =
    PostingOf({.entry_form = "frmJV", .entry_caption = "Journal Voucher", .documents_word = "JV(s)"});

class VoucherList : public DocumentListWindow {
  Q_OBJECT

 public:
  explicit VoucherList(ApplicationContext& context);

  // "&Copy": refuses a voucher of another source than "GL" ("Unable to copy JV '<n>'...").
  void Copy() override;
  // The list refreshes its table when its command opens it again.
  void RefreshOnOpen() override { Refresh(); }

 protected:
  // A voucher of another source than "GL", then a posted one.
  void CheckDelete() override;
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
