// The AP cheque list ("AP Cheques", form "frmAPCheques"), its filter ("AP Cheques Filter"), its
// find dialog ("Find Cheque") and its report ("AP Cheques").
//
// The list shows every cheque, newest first, an unprinted one as "Not Printed "; "&Outstanding"
// shows those not reconciled. The filter chooses a vendor, the posted ones or not, and a currency:
// cheques keep no currency, so the currency is a test of each row (its vendor's currency; a void
// cheque has none and is left out) beside the filter text, which the report applies too.
// "&Reconciled" flips the current cheque's flag, posted or not. New asks "New Cheque(s)
// Selection" first: a single cheque opens the cheque window ("frmAPCheque"), a batch writes its
// cheques and the list shows them. Delete asks by the cheque's number (by its vendor's name while
// it has none), refuses a posted cheque, read again under its record lock, and removes the cheque
// with its lines in one transaction; no invoice changes. "&Post..." and closing the list (while
// numbered, unposted cheques exist) open the posting (kAPChequePosting), and after a posting that
// ended with OK the ledger's voucher posting "frmJVsPost" is offered the same way.
#pragma once

#include <memory>
#include <string>

#include "app/kit/lists/cheque_list_window.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "app/payables/cheques/ap_cheque_new_dialog.h"

namespace kestal {

class APChequesList : public ChequeListWindow {
  Q_OBJECT

 public:
  explicit APChequesList(ApplicationContext& context);

  // "Print &Cheques...": the cheque printing, the list read anew after it ended with OK.
  void PrintCheques();
  // The New dialog, made at its first use and kept.
  APChequeNewDialog& NewDialog();

 protected:
  // By the cheque's number, or by its vendor's name while it has none.
  std::string DeleteQuestion() override;

 private:
  bool AskNew();

  std::unique_ptr<APChequeNewDialog> new_dialog_;
};

// The list's report: its rows as the list shows them, with the total of their amounts.
ReportDesign APChequesReport();

// Registers the list ("frmAPCheques").
void RegisterAPChequesList(WindowRegistry& windows);

}  // namespace kestal
