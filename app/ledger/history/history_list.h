// The ledger history ("GL History", form "frmGLHistory"): the rows posting writes into `GLHist`,
// one per posted voucher line, newest period and date first. The list only reads.
//
// Its filter ("GL History Filter") narrows the rows by an account or an account type (choosing
// one clears the other), a year (0 to 2050), a period (1 to 12) and a source. The account, the
// year and the period become a range on one of the two descending indexes; only a period without
// a year and the source become filter text (HistoryView, written from the numbers, never from
// typed text). The type is a test of each row through a cache of the accounts' types, made anew
// at each OK of the filter and each refresh, so an account whose type changed is seen.
//
// From a row, "&Source" (also Enter and a double-click) opens the document the row was posted
// from: a payables invoice or cheque, a receivables invoice or payment, by the form name of its
// entry window and after the access check of that document's own function; a voucher of the
// ledger itself opens in the voucher window ("&JV" does that for every row). A row without its
// voucher's key is found by period and number; an automatic reversal ("JVR") was booked in the
// period after its voucher's, so its voucher is sought in the period before (December of the year
// before for period 1). A voucher that is gone says "JV '<no>' not found...\rIt may have been
// unposted and deleted." and opens nothing.
//
// The printed list ("GL History") shows the rows the list shows, with "Report Total:" under the
// amounts when it has any row.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/core/form_names.h"
#include "app/kit/lists/list_window.h"
#include "app/kit/registry/window_opener.h"

namespace kestal {

// What the filter dialog holds, as numbers.
struct HistorySelection {
  int32_t account = 0;                 // GLAccountID; 0: none
  int type = 0;                        // 1 Asset .. 5 Equity; 0: none
  std::optional<int32_t> year = {};    // none: "All"
  std::optional<int32_t> period = {};  // none: "All"
  int source = -1;                     // index of "AP Invoices", "AP Cheques", "AR Invoices", "AR Payments", "GL JVs"
};

// The list's view of a selection: the Filter item, the index, the range and the filter text. An
// account wins over a type.
ListView HistoryView(const HistorySelection& selection);

// The account types by account, read once per filter and refresh.
class AccountTypes {
 public:
  explicit AccountTypes(ApplicationContext& context) : context_(context) {}
  // The type of the account (0 when there is none); reads the chart at the first question after
  // Forget.
  int TypeOf(int32_t account);
  void Forget() { types_.reset(); }

 private:
  ApplicationContext& context_;
  std::unique_ptr<std::map<int32_t, int>> types_;
};

class HistoryList : public ListWindow {
  Q_OBJECT

 public:
  explicit HistoryList(ApplicationContext& context);

  // ---- Commands.
  // The document of the current row (see the file comment).
  void OpenSourceDocument();
  // The voucher of the current row.
  void OpenVoucher();
  void Refresh() override;
  void RefreshOnOpen() override { Refresh(); }
  // Opened with "GLAccountID" (the accounts list's History): the history of that account.
  void TakeArguments(const WindowArguments& arguments) override;

  platform::MenuItem* mnuSource = nullptr;
  platform::MenuItem* mnuJV = nullptr;

 private:
  // The test of a row's account type while a type is chosen (empty: none).
  RecordTest TypeTest(int type);

  std::shared_ptr<AccountTypes> types_;
};

// Registers the list as "frmGLHistory".
void RegisterHistoryWindows(WindowRegistry& windows);

}  // namespace kestal
