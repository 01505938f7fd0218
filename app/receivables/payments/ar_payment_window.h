// The customer payment window ("frmARPayment", "AR Payment"): one cheque received from a customer
// and the rows that apply it to the customer's posted invoices (payment, discount, write-off with
// its account). The window only records; posting settles the invoices and the balance.
//
// A payment window of the kit (app/kit/documents/payment_window.h): the payment list and the ledger
// history's Source make it through the window registry by its form name.
//
// What must stay true:
//   - Rows are stored as they are typed (the kit's detail lines); Cancel puts back the rows as
//     they were before the first change.
//   - A row never takes an invoice past what it owes (ar_payment_rules.h): owing less payment,
//     discount and write-off keeps the sign of the amount owing, else "Payment exceeds amount
//     owing".
//   - The invoices offered are the customer's that still owe, or that this payment applies to,
//     and never one another unposted payment applies to: an invoice is on one unposted payment
//     at most.
//   - The customer cannot change while the payment has rows; the bank follows the customer's
//     currency.
//   - A posted payment is read-only: every change shows the reversal advice.
#pragma once

#include "app/kit/documents/payment_window.h"
#include "app/kit/entry/lookup_slots.h"
#include "app/kit/registry/window_opener.h"
#include "app/receivables/payments/ar_payment_rules.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_lookup_combo.h"
#include "platform/ui/menus.h"

namespace kestal {

class ARPaymentWindow : public PaymentWindow {
  Q_OBJECT

 public:
  explicit ARPaymentWindow(ApplicationContext& context);

  // Fills the current row as the pop-up's item does (the row enters edit mode first).
  void ApplyToRow(ApplicationMode mode);
  // The pop-up's "Outstanding": the invoices offered are those still owing (ticked), or all of the
  // customer's.
  void SetOutstandingOnly(bool outstanding);
  // The sum of the stored rows' payments.
  platform::Currency AllocatedTotal();
  // The customer's number box, list and button.
  LookupSlots& Customers() { return Parties(); }

  platform::MenuItem* mnuOutstanding = nullptr;

  // The grid's columns.
  static constexpr int kInvoiceColumn = 0;
  static constexpr int kPaymentColumn = 3;
  static constexpr int kDiscountColumn = 4;
  static constexpr int kWriteOffColumn = 5;
  static constexpr int kAccountColumn = 6;

 private:
  void AddModeItems();
  void SaveChecks();
  void WriteOffChanged(platform::TField& write_off);
  void CheckRow();
  InvoiceTerms RowTerms();
};

// Registers the window under "frmARPayment": each make gives a new window (freed when closed).
void RegisterARPaymentWindow(WindowRegistry& windows);

}  // namespace kestal
