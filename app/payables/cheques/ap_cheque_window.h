// The AP cheque window ("frmAPCheque", "AP Cheque"): one cheque to a vendor and the lines that
// apply it to the vendor's posted invoices, or a void cheque: a spoiled number of a bank, which
// pays nothing. The window only records; printing numbers the cheque, posting applies it.
//
// A payment window of the kit (app/kit/documents/payment_window.h): the cheque list and the ledger
// history's Source make it through the window registry by its form name.
//
// What must stay true:
//   - Lines are stored as they are typed (the kit's detail lines); Cancel puts back the lines as
//     they were before the first change. `ChequeAmount` is the sum of the stored payments, empty
//     while there is none.
//   - A payment lies between 0 and the amount due, with its sign (ap_cheque_rules.h).
//   - The invoices offered are the vendor's that still owe, or that this cheque pays, and never
//     one another unposted cheque pays: an invoice is on one unposted cheque at most.
//   - The vendor cannot change while the cheque has lines; the bank follows the vendor's currency.
//   - A cheque number is above 0 and held by no other cheque of the same bank.
//   - A void cheque has a number and a bank, and no vendor, date, period or line.
//   - A posted cheque is read-only: every change shows the reversal advice.
#pragma once

#include "app/kit/documents/payment_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"

namespace kestal {

inline constexpr char kChequePostedMessage[] =
    "Posted cheques cannot be changed...\r\rTo undo a cheque after posting, you must re-enter the invoice(s), and "
    "adjust the bank and expense accounts by GL Journal Voucher.";

class APChequeWindow : public PaymentWindow {
  Q_OBJECT

 public:
  explicit APChequeWindow(ApplicationContext& context);

  // Ticks or clears "Void", as the user does.
  void SetVoid(bool is_void);
  // The vendor's number box, list and button.
  LookupSlots& Vendors() { return Parties(); }

  platform::DBCheckBox* chkVoid = nullptr;
  platform::Label* txtTerms = nullptr;

  static constexpr int kInvoiceColumn = 0;
  static constexpr int kPaymentColumn = 6;

 private:
  void FirstChecks();
  void SaveChecks();
  void CheckNumber();
  void InvoicePicked();
  void CheckLine();
  void CountAmount();
  void VoidChanged();
  void ShowCheque();
};

// Registers the window under "frmAPCheque": each make gives a new window (freed when closed).
void RegisterAPChequeWindow(WindowRegistry& windows);

}  // namespace kestal
