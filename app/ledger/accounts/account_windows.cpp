/*
 * Provides the windows for ledger accounts: the entry window, the list, the find dialog and the
 * picker, and registers them under the names other code opens them by. The entry window keeps the
 * account type and the retained earnings flag consistent. The list opens totals and history for
 * its current row, and asks the account references before a delete. The two Pick functions wrap
 * the picker for callers that hold an account's key or its number.
 */
#include "app/ledger/accounts/account_windows.h"

#include <QFormLayout>

#include "app/kit/lists/filter_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/kit/reports/report_design.h"
#include "app/ledger/accounts/account_references.h"
#include "app/ledger/ledger_fields.h"

namespace kestal {

namespace {

// The stored AccountType that may carry the retained earnings flag; it must stay equal to the
// matching value in the radio group below.
constexpr int kEquity = 5;

// The account types as choices of the list's filter (each condition bracketed, as the filter
// joins them) or of the picker's filter list.
std::vector<FilterChoice> AccountTypeChoices(bool bracketed) {
  // Types are stored from 1 while the names are indexed from 0, so the first name gives
  // "AccountType = 1", or "(AccountType = 1)" when bracketed. Reordering the names would change
  // which accounts a choice finds.
  std::vector<FilterChoice> types;
  const std::vector<std::string>& names = AccountTypeNames();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string condition = "AccountType = " + std::to_string(i + 1);
    types.push_back({names[i], bracketed ? "(" + condition + ")" : condition});
  }
  return types;
}

std::vector<platform::GridColumn> AccountColumns() {
  return {Column("GLAccount", 64), Column("AccountName", 227), Column("AccountTypeName", 78)};
}

}  // namespace

// ---- The account window.

AccountWindow::AccountWindow(ApplicationContext& context)
    : MasterWindow(context, "frmGLAccount", "Account", "GLAccnt", &AccountFields(), "AccountName") {
  QFormLayout* form = AddFormPage("General");
  QWidget* general = form->parentWidget();
  editGLAccount = AddField(form, "Account no.:", "GLAccount");
  editAccountName = AddField(form, "Name:", "AccountName");
  chkSuspended = Bound(new platform::DBCheckBox("Suspended", general), "Suspended");
  chkSuspended->setToolTip("Check here to prevent further transactions from being entered");
  form->addRow("", chkSuspended);
  radioAccountType = Bound(new platform::DBRadioGroup("Type", general), "AccountType");
  radioAccountType->SetItems(AccountTypeNames());
  // These are the values stored in AccountType, paired by position with the names set above, so
  // both lists must keep the same length and order.
  radioAccountType->SetValues({"1", "2", "3", "4", "5"});
  form->addRow(radioAccountType);
  chkRetainedEarnings = Bound(new platform::DBCheckBox("Retained Earnings", general), "RetainedEarnings");
  form->addRow("", chkRetainedEarnings);
  memoNotes = Bound(new platform::DBMemo(pages), "Notes");
  pages->addTab(memoNotes, "Notes");

  AddRequired(editGLAccount, "GLAccount");
  AddRequired(editAccountName, "AccountName", "Account Name");
  AddRequired(radioAccountType, "AccountType");
  // Type 0 matches none of the radio values 1 to 5, so it is refused here, with the focus moved to
  // the group before the message is thrown.
  OnSaveChecks.Add([this] {
    if (Header().FieldByName("AccountType").AsInteger() == 0) {
      radioAccountType->setFocus();
      throw std::runtime_error("Field 'Account Type' must have a value");
    }
  });
  // Gives a new account a definite false for Suspended instead of leaving the field unset.
  HeaderEvents().OnNewRecord.Add(
      [](platform::TDataSet& account) { account.FieldByName("Suspended").SetAsBoolean(false); });
  // Moving an account away from type 5 clears its retained earnings flag: changing 5 to 1 with the
  // flag set writes false. The flag is written only when it is set, so other type changes leave
  // that field untouched.
  HeaderEvents().Changed("AccountType").Add([this](platform::TField& type) {
    if (type.AsInteger() != kEquity && Header().FieldByName("RetainedEarnings").AsBoolean()) {
      Header().FieldByName("RetainedEarnings").SetAsBoolean(false);
    }
  });
  Finish("GLAccountID", editGLAccount, "Account no. already exists");
}

// The base class updates its own state first, then the check box is enabled for type 5 alone.
// Together with the Changed handler, this keeps the flag from being ticked on an account of
// another type.
void AccountWindow::ShowRecordState() {
  MasterWindow::ShowRecordState();
  chkRetainedEarnings->setEnabled(Header().FieldByName("AccountType").AsInteger() == kEquity);
}

// ---- The account list.

AccountsList::AccountsList(ApplicationContext& context)
    : MasterList(context, "frmGLAccounts", "GL Accounts",
                 {.name = "GLAccnt", .fields = &AccountFields(), .key_field = "GLAccountID", .index = "GLAccount"},
                 "frmGLAccount", {{"&Account no.", "GLAccount", ""}, {"&Name", "AccountName1", ""}}) {
  SetColumns(AccountColumns());
  mnuTotals = AddRecordsCommand("&Totals", [this] { ShowTotals(); });
  // Whether a window is registered is asked once, while the list is being built, so the totals and
  // history windows must be registered before then for their commands to be enabled.
  mnuTotals->setEnabled(WindowRegistered(Context(), "frmGLBalances"));
  mnuHistory = AddRecordsCommand("&History", [this] { ShowHistory(); });
  mnuHistory->setEnabled(WindowRegistered(Context(), "frmGLHistory"));
  UseFilterDialog("GL Accounts Filter", [](FilterDialog& filter) {
    filter.AddDropDown("Type:", AccountTypeChoices(true));
    filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended <> true)"}, {"All", ""}}, 2);
  });
  // The maker holds the context by reference, so the context must outlive this list.
  UseCallerFind(
      "frmGLAccountsFind", [&context]() -> CallerFindDialog& { return MakeAccountFindDialog(context); }, "GLAccountID");
  SetReport([] {
    return ReportDesign{.title = "GL Accounts",
                        .table = "GLAccnt",
                        .fields = &AccountFields(),
                        .columns = {{.field = "GLAccount", .width = 72},
                                    {.field = "AccountName", .width = 240},
                                    {.field = "AccountTypeName", .width = 80},
                                    {.field = "Notes", .width = 240}}};
  });
}

void AccountsList::ShowTotals() {
  OpenWindow(Context(), "frmGLBalances", {{"GLAccountID", Table().FieldByName("GLAccountID").Value()}});
}

// History is given the account's number as well as its key, while totals gets the key alone.
void AccountsList::ShowHistory() {
  OpenWindow(Context(), "frmGLHistory",
             {{"GLAccountID", Table().FieldByName("GLAccountID").Value()},
              {"GLAccount", Table().FieldByName("GLAccount").Value()}});
}

// Gives text such as "1000: Cash", which a delete refusal uses to say which account it means.
std::string AccountsList::CurrentName() const {
  return Table().FieldByName("GLAccount").AsString() + ": " + Table().FieldByName("AccountName").AsString();
}

// Throwing is what refuses the delete; an empty reason means no reference was found, and the
// method simply returns.
void AccountsList::CheckDelete() {
  const std::string reason = AccountDeleteRefusal(Context(), CurrentKey().AsInteger());
  if (!reason.empty()) throw std::runtime_error(DeleteRefusal(CurrentName(), reason));
}

// ---- The find dialog.

CallerFindDialog& MakeAccountFindDialog(ApplicationContext& context) {
  return NewWindow<CallerFindDialog>(context, "frmGLAccountsFind", "Find Account", "Account no.:", AccountLookups(),
                                     [](const std::string& typed) { return "Account no. '" + typed + "' not found"; });
}

// ---- The picker.

AccountPicker::AccountPicker(ApplicationContext& context)
    : Picker(context, "frmGLAccountSearch", "GL Account", "GLAccnt", &AccountFields(), "GLAccountID", "GLAccount") {
  editFindGLAccount = &AddSearch("GLAccount", "GLAccount", false, 64);
  editFindAccountName = &AddSearch("AccountName", "AccountName1", true, 227);
  cboAccountType = &SetFilterList(AccountTypeChoices(false), 97);
  SetColumns(AccountColumns());
  grid = &Grid();
}

// The key passed in goes to the picker as the starting value and is replaced only when Pick
// answers true, so after a false answer the caller still has its old key.
bool PickAccount(ApplicationContext& context, int32_t& account_id) {
  platform::Variant key(account_id);
  if (!Pick(context, "frmGLAccountSearch", key)) return false;
  account_id = key.AsInteger();
  return true;
}

// Works as PickAccount does, but exchanges the GLAccount field, the number people see, instead of
// the key.
bool PickAccountNo(ApplicationContext& context, std::string& account_no) {
  platform::Variant number(account_no);
  if (!Pick(context, "frmGLAccountSearch", number, "GLAccount")) return false;
  account_no = number.AsString();
  return true;
}

// These names must match the strings used to open the windows: the account column of document
// lines and both Pick functions ask for "frmGLAccountSearch". The find dialog is not registered
// here, because the list makes it through its own maker.
void RegisterAccountWindows(WindowRegistry& windows) {
  windows.AddList<AccountsList>("frmGLAccounts");
  windows.AddEntry<AccountWindow>("frmGLAccount");
  windows.AddPicker<AccountPicker>("frmGLAccountSearch");
}

}  // namespace kestal
