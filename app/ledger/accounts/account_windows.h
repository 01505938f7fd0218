// The chart of accounts' windows: the account list ("GL Accounts"), the account window, and the
// picker ("GL Account") other windows choose an account with.
//
// The account window draws a new account's GLAccountID as the largest + 1 when it is saved, and
// draws again when another copy took that key meanwhile, so two copies adding accounts at once
// both save. Deleting an account some row still names is refused with the first reference found
// (account_references.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/kit/command_table.h"
#include "app/kit/entry_window.h"
#include "app/kit/find_dialog.h"
#include "app/kit/list_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/db_grid.h"

class QTabWidget;

namespace kestal {

// Gives a closed table of `GLAccnt` its fields and the calculated `AccountTypeName`.
void AddAccountFields(cairn::TCairnTable& table);
// A closed table of `GLAccnt` with those fields.
std::unique_ptr<cairn::TCairnTable> NewAccountTable(ApplicationContext& context);

class AccountWindow : public EntryWindow {
  Q_OBJECT

 public:
  explicit AccountWindow(ApplicationContext& context);
  ~AccountWindow() override;

  QTabWidget* pages = nullptr;
  platform::DBEdit* editGLAccount = nullptr;
  platform::DBEdit* editAccountName = nullptr;
  platform::DBCheckBox* chkSuspended = nullptr;
  platform::DBRadioGroup* radioAccountType = nullptr;
  platform::DBCheckBox* chkRetainedEarnings = nullptr;
  platform::DBMemo* memoNotes = nullptr;

 private:
  void ShowRecordState();
};

// The ledger totals list and the history browser, which the account list's "&Totals" and
// "&History" open on its current account. Their windows register these openers before a list is
// made; a list made without them shows the two commands disabled.
struct AccountViews {
  std::function<void(ApplicationContext&, int32_t account_id)> totals;
  std::function<void(ApplicationContext&, int32_t account_id, const std::string& account_no)> history;
};
void SetAccountViews(AccountViews views);

class AccountsList : public ListWindow {
  Q_OBJECT

 public:
  explicit AccountsList(ApplicationContext& context);
  // The account window Edit or New made last (for the callers that go on with it).
  AccountWindow* LastEntry() const { return last_entry_; }

  void ShowTotals();
  void ShowHistory();

  // Enabled only when their window registered its opener.
  platform::MenuItem* mnuTotals = nullptr;
  platform::MenuItem* mnuHistory = nullptr;

 protected:
  EntryWindow& MakeEntryWindow() override;
  std::string DeleteQuestion() override;
  void CheckDelete() override;
  FilterDialog* MakeFilterDialog() override;
  FindDialog* MakeFindDialog() override;
  void PrintList() override;

 private:
  std::string AccountText() const;
  AccountWindow* last_entry_ = nullptr;
};

// "Find Account": the account number typed, or the account chosen by name (which puts its number
// into the edit); each key typed in the number shows the account it names in the name list.
class AccountFindDialog : public FindDialog {
  Q_OBJECT

 public:
  explicit AccountFindDialog(ListWindow& list);

  platform::Edit* editAccount = nullptr;
  platform::ComboBox* cboAccount = nullptr;

 private:
  // The names and numbers of the accounts, read afresh, by name.
  void LoadNames();
  void ShowNameOf(const std::string& number);

  ApplicationContext& context_;
  std::vector<std::pair<std::string, std::string>> accounts_;  // name, number
  bool showing_name_ = false;  // the name list follows the number: the number stays as typed
};

// The picker: a modal list of the accounts with prefix searches on the number and the name and a
// type filter. Made once, under "frmGLAccountSearch", and kept.
class AccountPicker : public platform::Form {
  Q_OBJECT

 public:
  explicit AccountPicker(ApplicationContext& context);

  // Positions on the account (by GLAccountID, or by the exact number); the first one when none
  // has it.
  void SetGLAccountID(int32_t account_id);
  void SetGLAccount(const std::string& account_no);
  int32_t GetGLAccountID() const;
  std::string GetGLAccount() const;
  cairn::TCairnTable& Table() const { return *table_; }

  platform::Edit* editFindGLAccount = nullptr;
  platform::Edit* editFindAccountName = nullptr;
  platform::ComboBox* cboAccountType = nullptr;
  platform::DBGrid* grid = nullptr;

 private:
  // A key typed into a search edit: the text with it must begin some account's number (or name,
  // ignoring case), else the key is dropped with a beep.
  void SearchPrefix(platform::Edit& edit, platform::KeyEvent& key, const char* index, const char* field,
                    bool ignore_case);
  void ChooseType();

  std::unique_ptr<cairn::TCairnTable> table_;
  platform::TDataSource source_;
};

// Shows the picker on `account_id`; true with the chosen account's GLAccountID there after OK.
bool PickAccount(ApplicationContext& context, int32_t& account_id);
// The same by account number text.
bool PickAccountNo(ApplicationContext& context, std::string& account_no);

// Registers the account list for its form name "frmGLAccounts".
void RegisterAccountWindows(CommandTable& commands);

}  // namespace kestal
