// The chart of accounts' windows: the account list ("GL Accounts"), the account window, and the
// picker ("GL Account") other windows choose an account with.
//
// The account window draws a new account's GLAccountID as the largest + 1 when it is saved, and
// draws again when another copy took that key meanwhile, so two copies adding accounts at once
// both save. Deleting an account some row still names is refused with the first reference found
// (account_references.h). The list's "&Totals" and "&History" open the ledger totals and history
// windows ("frmGLBalances", "frmGLHistory") on the current account, by form name, behind their
// access checks; until a module registers them the two commands open nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/entry/master_window.h"
#include "app/kit/lists/caller_find_dialog.h"
#include "app/kit/lists/master_list.h"
#include "app/kit/lists/picker.h"
#include "app/kit/registry/window_opener.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"

namespace kestal {

class AccountWindow : public MasterWindow {
  Q_OBJECT

 public:
  explicit AccountWindow(ApplicationContext& context);

  platform::DBEdit* editGLAccount = nullptr;
  platform::DBEdit* editAccountName = nullptr;
  platform::DBCheckBox* chkSuspended = nullptr;
  platform::DBRadioGroup* radioAccountType = nullptr;
  platform::DBCheckBox* chkRetainedEarnings = nullptr;
  platform::DBMemo* memoNotes = nullptr;

 private:
  void ShowRecordState() override;
};

class AccountsList : public MasterList<AccountWindow> {
  Q_OBJECT

 public:
  explicit AccountsList(ApplicationContext& context);

  void ShowTotals();
  void ShowHistory();

  // Enabled only when their windows are registered.
  platform::MenuItem* mnuTotals = nullptr;
  platform::MenuItem* mnuHistory = nullptr;

 protected:
  // "<number>: <name>" of the current account.
  std::string CurrentName() const override;
  void CheckDelete() override;
};

// "Find Account" ("frmGLAccountsFind"), the find dialog the accounts list, the totals and the
// budget list share: the account chosen by its number or by its name, then found in the list that
// showed the dialog. Made once, at its first use; the lists find it again by its form name.
CallerFindDialog& MakeAccountFindDialog(ApplicationContext& context);

// The picker ("frmGLAccountSearch"): prefix searches on the number and the name, and the type.
class AccountPicker : public Picker {
  Q_OBJECT

 public:
  explicit AccountPicker(ApplicationContext& context);

  // Positions on the account (by GLAccountID, or by the exact number); the first one when none
  // has it.
  void SetGLAccountID(int32_t account_id) { LocateOn("GLAccountID", platform::Variant(account_id)); }
  void SetGLAccount(const std::string& account_no) { LocateOn("GLAccount", platform::Variant(account_no)); }
  int32_t GetGLAccountID() const { return Table().FieldByName("GLAccountID").AsInteger(); }
  std::string GetGLAccount() const { return Table().FieldByName("GLAccount").AsString(); }

  platform::Edit* editFindGLAccount = nullptr;
  platform::Edit* editFindAccountName = nullptr;
  platform::ComboBox* cboAccountType = nullptr;
  platform::DBGrid* grid = nullptr;
};

// Shows the picker on `account_id`; true with the chosen account's GLAccountID there after OK.
bool PickAccount(ApplicationContext& context, int32_t& account_id);
// The same by account number text.
bool PickAccountNo(ApplicationContext& context, std::string& account_no);

// Registers the account list ("frmGLAccounts"), the account window ("frmGLAccount") and the
// picker ("frmGLAccountSearch").
void RegisterAccountWindows(WindowRegistry& windows);

}  // namespace kestal
