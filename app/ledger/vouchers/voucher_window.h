// The journal voucher window ("frmJV", "Journal Voucher"): enters and changes the ledger's own
// vouchers (source "GL"), shows those of payables and receivables, and unposts posted ones.
//
// Opening it. The window is registered under its form name "frmJV" as an entry window, so the
// voucher list and the history browser make it through the window registry, without naming
// this class, and act on it as on any entry window:
//   - a new voucher:   EntryWindow::Insert(), then Show();
//   - a voucher:       EntryWindow::LocateKey(Variant(JVID)), then Show();
//   - a copy:          VoucherCopyTarget::CopyVoucher(JVID) (cast the made window to it),
//                      which shows the window itself; a voucher of another source is refused
//                      before anything is written, and the caller then releases the window.
// The saved (or unposted) voucher's key reaches EntryWindow::OnSaved, where the list positions
// itself.
//
// What must stay true:
//   - Lines are stored as they are typed (the kit's detail lines). Cancel puts back the lines as
//     they were before the first change; for a new or copied voucher that means none, so the
//     lines it wrote are deleted and nothing of the voucher is left behind.
//   - The running debit and credit totals are exact: sums of the stored line amounts in 1/10,000
//     units, re-counted from the stored lines after every line change, never accumulated in
//     floating point. `JVAmount` is the debit total.
//   - A new voucher's JVID is one no voucher and no line has yet: the control row's next id is
//     skipped past ids in use, so typed lines never join another voucher.
//   - A posted voucher, or one of payables or receivables, cannot be changed: its header refuses
//     edit mode (with its message), and every line change goes through the header first.
//   - Unposting goes through UnpostVoucher: one engine transaction per voucher behind the
//     `GLActual` lock prompt, with the posted flag read again inside it.
#pragma once

#include <cstdint>
#include <string>

#include "app/kit/core/control_record.h"
#include "app/kit/entry_window.h"
#include "app/kit/window_registry.h"
#include "platform/locale/number_text.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

namespace kestal {

// The running totals of a voucher's lines: debits (positive amounts) and credits (negative).
struct VoucherTotals {
  platform::Currency debit = 0;
  platform::Currency credit = 0;

  platform::Currency OutOfBalance() const { return debit + credit; }
  // "Debits: 1,234.00   Credits: (1,234.00)".
  std::string Label() const;
};

// What the voucher window does for the list beyond the kit's entry window: the copy. The list
// shows the window after the copy (it may have shown itself already) and releases it when the
// copy fails; list tests stand a double in for the window through it.
class VoucherCopyTarget {
 public:
  virtual ~VoucherCopyTarget() = default;
  // Inserts a new voucher (new numbers, today's defaults) with the description, amount,
  // auto-reverse and lines of voucher `jv_id`, a voucher of source "GL".
  virtual void CopyVoucher(int32_t jv_id) = 0;
};

class VoucherWindow : public EntryWindow, public VoucherCopyTarget {
  Q_OBJECT

 public:
  explicit VoucherWindow(ApplicationContext& context);

  // Makes this window a new voucher copied from `jv_id`: new numbers, today's defaults, the
  // description, amount, auto-reverse flag and lines of the copied one; then shows it. Refuses a
  // voucher of another source ("Unable to copy JV '<no>'...\rIts source is not GL").
  void CopyVoucher(int32_t jv_id) override;
  // The unpost button: asks, unposts through UnpostVoucher, shows the voucher unposted.
  void Unpost();
  // Appends a line and selects its first column (the grid's pop-up "New", Page Down).
  void AppendLine();
  // Opens the account picker on the current line's account; OK stores the chosen one.
  void PickLineAccount();

  const VoucherTotals& Totals() const { return totals_; }

  platform::DBEdit* editJVNumber = nullptr;
  platform::DBEdit* editTransDescription = nullptr;
  platform::DBEdit* editTransDate = nullptr;
  platform::SpeedButton* btnTransDate = nullptr;
  platform::DBEdit* editGLPeriod = nullptr;
  platform::DBEdit* editGLYear = nullptr;
  platform::DBCheckBox* chkAutoReverse = nullptr;
  platform::Label* lblPosted = nullptr;
  platform::Button* btnUnpost = nullptr;
  platform::DBGrid* DBGrid1 = nullptr;
  platform::Label* lblTotals = nullptr;
  platform::Button* btnOK = nullptr;
  platform::Button* btnCancel = nullptr;

  // The grid's columns.
  static constexpr int kAmountColumn = 0;
  static constexpr int kAccountColumn = 1;
  static constexpr int kNameColumn = 2;

 private:
  void BuildHeader();
  void NewVoucher(platform::TDataSet& jv);
  void RefuseOtherSources();
  void CheckBalance();
  // Counts the totals from the stored lines again and shows them; with the header being
  // edited, `JVAmount` takes the debit total.
  void RecountTotals();
  void ShowRecordState();
  std::string DescriptionText();
  int32_t JVID() const;

  VoucherTotals totals_;
  bool copying_ = false;  // lines written by CopyVoucher skip the line checks
};

// Registers the voucher window under "frmJV": each make gives a new window (freed when closed).
void RegisterVoucherWindow(WindowRegistry& windows);

}  // namespace kestal
