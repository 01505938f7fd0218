// The customer payment list ("AR Payments", form "frmARPayments"), its filter ("AR Payments
// Filter"), its find dialog ("Find Payment") and its report ("AR Payments").
//
// The list shows every payment, newest first; "&Outstanding" shows those not reconciled. The
// filter chooses a customer, the posted ones or not, and a currency: payments keep no currency,
// so the currency is a test of each row (its customer's currency) beside the filter text, which
// the report applies too. "&Reconciled" flips the current payment's flag, posted or not. Delete
// refuses a posted payment, read again under its record lock, and removes the payment with its
// applications in one transaction. New and Edit open the payment window by its form name
// "frmARPayment"; "&Post..." and closing the list (while unposted payments exist) open the
// posting dialog (kARPaymentPosting), and after a posting that ended with OK the ledger's voucher
// posting "frmJVsPost" is offered the same way.
#pragma once

#include <string>

#include "app/kit/documents/posting_dialog.h"
#include "app/kit/lists/cheque_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"

namespace kestal {

// The payment posting ("Post AR Payments", form "frmARPaymentsPost") over the payment poster
// (ar_payment_poster.h): it refuses while a payment window ("frmARPayment", any instance) is open
// in this copy, opens `JVCtl` exclusively ("JV") and locks `ARPmt` ("Payments") and then
// `CBalance` ("Customer Balance"), each behind its Retry/Cancel prompt, and posts the counted
// payments one transaction each in `PaymentID` order, drawing the voucher numbers from the
// `JVCtl` it holds; a payment another copy posted since the count is skipped, and one that is
// refused or fails stays unposted, each named by its cheque number with its reason in the
// closing message.
inline const PostingSetup kARPaymentPosting =
    PostingOf({.entry_form = "frmARPayment", .entry_caption = "AR Payment", .documents_word = "payment(s)"});

class ARPaymentsList : public ChequeListWindow {
  Q_OBJECT

 public:
  explicit ARPaymentsList(ApplicationContext& context);
};

// The list's report: its rows as the list shows them, with the total of their amounts.
ReportDesign ARPaymentsReport();

// Registers the list ("frmARPayments").
void RegisterARPaymentsList(WindowRegistry& windows);

}  // namespace kestal
