/*
 * Lists the accounts' yearly budgets and starts work on them: a new budget, the one the list
 * stands on, or its deletion. New and Edit prepare an editor window first and show it once its row
 * is ready, releasing it if that fails. Edit turns into New where the current row has no budget.
 * Delete works through a table of its own, then reads the list again and returns to the account.
 */
#include "app/ledger/budgets/budget_list.h"

#include <string>
#include <vector>

#include "app/kit/entry/entry_window.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// The opening balance comes first, then Amount1 to Amount12; the list's source and the report's
// columns both take their amounts from here.
std::vector<std::string> BudgetAmounts() {
  std::vector<std::string> fields = {"OpeningBal"};
  for (int n = 1; n <= 12; ++n) fields.push_back("Amount" + std::to_string(n));
  return fields;
}

}  // namespace

// Built on the first call and kept for the life of the program, because the list's source and the
// report design hold its address.
const FieldList& BudgetQueryFields() {
  static const FieldList fields = [] {
    FieldList list{"qryGLAccnt",
                   {Labelled("GLAccount", "Account no."), Labelled("AccountName", "Name"), Labelled("GLYear", "Year"),
                    MoneyField("OpeningBal", "Opening Balance")}};
    for (int n = 1; n <= 12; ++n)
      list.fields.push_back(MoneyField("Amount" + std::to_string(n), "Period " + std::to_string(n)));
    return list;
  }();
  return fields;
}

BudgetList::BudgetList(ApplicationContext& context)
    : AccountYearList(context, AccountYearSource{.form = kBudgetForm,
                                                 .title = "GL Budget",
                                                 .table = "GLBudget",
                                                 .filter_caption = "GL Budget Filter",
                                                 .fields = &BudgetQueryFields(),
                                                 .amount_fields = BudgetAmounts()}) {
  // The registry is asked while the list is being built, so the editor has to be registered before
  // the list is opened for New and Edit to be enabled here.
  const bool editor = WindowRegistered(context, kBudgetEditorForm);
  mnuNew = AddRecordsCommand("&New", [this] { New(); });
  mnuEdit = AddRecordsCommand("&Edit", [this] { Edit(); });
  mnuDelete = AddRecordsCommand("&Delete", [this] { Delete(); });
  PutFirstInRecords({mnuNew, mnuEdit, mnuDelete});
  mnuNew->setEnabled(editor);
  mnuEdit->setEnabled(editor);
  mnuTotals = AddViewCommand(
      "&Totals", [this] { ShowTotals(); }, {}, true);
  mnuTotals->setEnabled(WindowRegistered(context, kTotalsForm));
  AddHistory();
  // The default action calls Edit directly, not through the menu item, so the missing editor is
  // caught by the null check on MakeEditor.
  SetDefaultAction([this] { Edit(); });
  SetReport([] {
    return ReportDesign{.title = "GL Budget",
                        .fields = &BudgetQueryFields(),
                        .columns = AccountYearReportColumns(BudgetAmounts(), false),
                        .landscape = true,
                        .font_size = 6};
  });
}

// Returns null when no editor is registered. Otherwise the caller has to show the window or
// release it.
EntryWindow* BudgetList::MakeEditor() {
  if (!WindowRegistered(Context(), kBudgetEditorForm)) return nullptr;
  return &kestal::MakeEntryWindow(Context(), kBudgetEditorForm);
}

void BudgetList::New() {
  EntryWindow* editor = nullptr;
  {
    // The inner block ends the hourglass before the editor is shown.
    platform::HourglassCursor hourglass;
    editor = MakeEditor();
    if (editor == nullptr) return;
    try {
      editor->Insert();
    } catch (...) {
      // A window whose row could not be prepared is released here, since no one would see it to
      // close it.
      editor->Release();
      throw;
    }
  }
  editor->Show();
}

void BudgetList::Edit() {
  // A row without a year is an account that has no budget yet, so there is nothing to locate and a
  // new one is begun.
  if (!Query().Active() || Query().IsEmpty() || Query().FieldByName("GLYear").IsNull() || CurrentAccount() == 0) {
    New();
    return;
  }
  // The key is read from the row the list stands on before the editor is made, and LocateKey then
  // looks for that same row.
  const platform::Variant key = Query().FieldValues(KeyFields());
  EntryWindow* editor = nullptr;
  {
    platform::HourglassCursor hourglass;
    editor = MakeEditor();
    if (editor == nullptr) return;
    bool found = false;
    try {
      found = editor->LocateKey(key);
    } catch (...) {
      editor->Release();
      throw;
    }
    if (!found) {
      // Deleted by another copy meanwhile: the list shows what is left.
      editor->Release();
      Refresh();
      return;
    }
  }
  editor->Show();
}

// The account and the year are read before the question and the refresh, as the query may stand
// elsewhere afterwards.
void BudgetList::Delete() {
  if (!Query().Active() || Query().IsEmpty() || Query().FieldByName("GLYear").IsNull()) return;
  const int32_t account = CurrentAccount();
  const std::string year = Query().FieldByName("GLYear").AsString();
  auto budgets = Context().NewTable("GLBudget");
  Context().AttachEditError(*budgets, true);
  budgets->Open();
  // If the row is already gone, no question is asked and the list is just read again.
  if (budgets->Locate("GLAccountID;GLYear",
                      platform::VarArrayOf({platform::Variant(account), Query().FieldByName("GLYear").Value()}), {})) {
    const std::string question = "Delete " + year + " budget for '" + Query().FieldByName("GLAccount").AsString() +
                                 ": " + Query().FieldByName("AccountName").AsString() + "'?";
    if (platform::MessageBox(question, platform::MessageIcon::kConfirmation, platform::MessageButtons::kOkCancel) !=
        platform::mrOk) {
      // A cancelled question leaves the list as it is, without a refresh.
      return;
    }
    // The deletion is flushed before Refresh reads the rows again.
    budgets->Delete();
    budgets->FlushBuffers();
  }
  // The list stands on the account again: its other years, or its row without a budget.
  Refresh();
  // The account alone is given, since the deleted year no longer has a row to stand on.
  TakeArguments({{"GLAccountID", platform::Variant(account)}});
}

void RegisterBudgetWindows(WindowRegistry& windows) { windows.AddList<BudgetList>(kBudgetForm); }

}  // namespace kestal
