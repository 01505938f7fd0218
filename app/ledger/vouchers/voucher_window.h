// The journal voucher window ("frmJV", "Journal Voucher"): enters and changes the ledger's own
// vouchers (source "GL"), shows those of payables and receivables, and unposts posted ones. A
// document window of the kit (app/kit/document_window.h): the list and the history browser make
// it through the window registry by its form name, and copy through DocumentCopyTarget; a voucher
// of another source is refused before anything is written ("Unable to copy JV '<no>'...\rIts
// source is not GL").
//
// What must stay true:
//   - Lines are stored as they are typed (the kit's detail lines). Cancel puts back the lines as
//     they were before the first change; for a new or copied voucher that means none.
//   - The running debit and credit totals are exact: sums of the stored line amounts in 1/10,000
//     units, re-counted from the stored lines after every line change, never accumulated in
//     floating point. `JVAmount` is the debit total.
//   - A posted voucher, or one of payables or receivables, cannot be changed: its header refuses
//     edit mode (with its message), and every line change goes through the header first.
//   - Unposting goes through UnpostVoucher: one engine transaction per voucher behind the
//     `GLActual` lock prompt, with the posted flag read again inside it.
#pragma once

#include <string>

#include "app/kit/documents/document_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/accounts/account_lines_window.h"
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

class VoucherWindow : public AccountLinesWindow {
  Q_OBJECT

 public:
  explicit VoucherWindow(ApplicationContext& context);

  // The unpost button: asks, unposts through UnpostVoucher, shows the voucher unposted.
  void Unpost();
  // Appends a line and selects its first column (the grid's pop-up "New", Page Down).
  void AppendLine();
  // Opens the account picker on the current line's account; OK stores the chosen one.
  void PickLineAccount();

  const VoucherTotals& Totals() const { return totals_; }

  platform::DBEdit* editJVNumber = nullptr;
  platform::DBEdit* editTransDescription = nullptr;
  platform::DBCheckBox* chkAutoReverse = nullptr;
  platform::Button* btnUnpost = nullptr;
  platform::Label* lblTotals = nullptr;

 private:
  void RefuseOtherSources();
  void CheckBalance();
  // Counts the totals from the stored lines again and shows them; with the header being
  // edited, `JVAmount` takes the debit total.
  void RecountTotals();
  void ShowUnpost();
  std::string DescriptionText();

  VoucherTotals totals_;
};

// Registers the voucher window under "frmJV": each make gives a new window (freed when closed).
void RegisterVoucherWindow(WindowRegistry& windows);

}  // namespace kestal
