/*
 * Edits one account's budget for a year: an opening balance and the period amounts, each with a
 * box and a track bar. The header row is the state they share. A changed amount moves its bar
 * through the data change event, and a bar moved by the user writes its amount back; two flags
 * keep these paths from setting each other off. Bar positions depend on a scale chosen when the
 * window is shown. After a save the budget list, if it is open, is reread and placed on the saved
 * row.
 */
#include "app/ledger/budget_editor/budget_editor.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScopedValueRollback>
#include <vector>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/form_names.h"
#include "app/kit/lists/data_list_window.h"
#include "app/ledger/budget_editor/budget_scale.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "platform/dataset/variant.h"

namespace kestal {
namespace {

// The order is part of the contract: key values are passed as account, then year, as in
// TakeArguments.
constexpr char kKeyFields[] = "GLAccountID;GLYear";

// The chart of accounts as the editor types its account, in its own words.
LookupTable BudgetAccounts() {
  LookupTable accounts = AccountLookups();
  accounts.number_what = "Account no.";
  accounts.key_not_found = "Account not found";
  return accounts;
}

// Index 0 is the opening balance and 1 upwards are the periods; the boxes, the bars and the fields
// all use this numbering.
std::string AmountField(int index) { return index == 0 ? std::string("OpeningBal") : PeriodAmountField(index); }

// The budget list's rows, when it is made.
DataListWindow* BudgetList() { return dynamic_cast<DataListWindow*>(ExistingWindow(kBudgetForm)); }

}  // namespace

BudgetEditor::BudgetEditor(ApplicationContext& context)
    : EntryWindow(context, "frmGLBudgetAccount", "Budget for Account", "GLBudget", &BudgetFields()),
      account_(AddLookupSlots(BudgetAccounts())) {
  auto* top = new QFormLayout();
  top->addRow("Account:", account_.Add(this, "GLAccountID", "editGLAccount"));
  auto* year_row = new QHBoxLayout();
  year_ = BoundEdit(this, "GLYear");
  year_->setMaximumWidth(year_->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
  year_row->addWidget(year_);
  year_row->addStretch(1);
  top->addRow("Year:", year_row);
  ContentLayout()->addLayout(top);

  auto* amounts = new QGroupBox("Amounts", this);
  auto* grid = new QGridLayout(amounts);
  for (int index = 0; index < kAmounts; ++index) {
    const std::string label = index == 0 ? "Opening Bal:" : "Period " + std::to_string(index) + ":";
    grid->addWidget(new platform::Label(label, amounts), index, 0);
    boxes_[static_cast<size_t>(index)] = BoundEdit(amounts, AmountField(index));
    boxes_[static_cast<size_t>(index)]->setObjectName(
        QString::fromStdString(index == 0 ? std::string("editOpeningBal") : "editAmount" + std::to_string(index)));
    grid->addWidget(boxes_[static_cast<size_t>(index)], index, 1);
    auto* bar = new platform::TrackBar(amounts);
    bar->setObjectName(QString::fromStdString("TrackBar" + std::to_string(index)));
    bar->setRange(0, kTrackBarEnd);
    // The index is captured by value, so each bar reports its own row after the loop has ended.
    hooks_.On(bar, &platform::TrackBar::OnChange, [this, index] { BarMoved(index); });
    bars_[static_cast<size_t>(index)] = bar;
    grid->addWidget(bar, index, 2);
  }
  grid->setColumnStretch(2, 1);
  ContentLayout()->addWidget(amounts);
  AddOkCancelRow();

  SetKey(kKeyFields, &AccountBox(), "Budget for this account and year already exists");
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& row) {
    row.FieldByName("ActualBudget").SetAsString("B");
    TakeListAccount();
  });
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    // A null field means the row as a whole may have changed, so the caption is rebuilt then too.
    if (field == nullptr || field->FieldName() == "GLAccountID" || field->FieldName() == "GLYear") UpdateCaption();
    // While a bar is moved its amount follows it, not the other way round.
    if (moving_bar_) return;
    if (field == nullptr || field->FieldName() == "GLAccountID") {
      // The account's type takes part in every position, so a new account resets all the bars.
      // Until a scale has been chosen there is nothing to compute them with.
      if (scale_ > 0) SetBars();
      return;
    }
    for (int index = 0; index < kAmounts; ++index) {
      // A change to a single amount moves only its own bar.
      if (field->FieldName() == AmountField(index)) SetBar(index, TrackBarPosition(AmountOf(*field)));
    }
  });
  OnSaveChecks.Add([this] {
    // Comes first so that an empty account gets its own message and is not looked up.
    account_.Require("GLAccountID", "Field 'Account' must have a value");
    account_.CheckStillExists("GLAccountID", true);
  });
  OnSaved.Add([this](const platform::Variant& key) { ShowSavedInList(key); });
  // Enter in the account box with a number goes straight to the year.
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // With an empty box Enter is left to its usual handling; otherwise it is marked as handled, so
    // that nothing else acts on it as well.
    if (key.handled || !IsEnterKey(key)) return;
    if (QApplication::focusWidget() != &AccountBox() || AccountBox().Text().empty()) return;
    key.handled = true;
    year_->setFocus(Qt::TabFocusReason);
  });
  // The scale depends on the row's state and amounts, so it is chosen on showing and not in the
  // constructor.
  OnShow.Add([this] {
    AccountBox().setFocus(Qt::OtherFocusReason);
    UpdateCaption();
    ChooseScale();
  });
}

platform::Edit& BudgetEditor::AccountBox() const { return account_.Box("GLAccountID"); }

// Gives 0 both when no account is entered and when its row cannot be found; the scale functions
// then receive 0 as the type. The search moves the cursor of the GLAccnt table, which AccountName
// also uses.
int BudgetEditor::AccountType() {
  const platform::TField& account = Header().FieldByName("GLAccountID");
  if (account.IsNull()) return 0;
  cairn::TCairnTable& accounts = Read().Get("GLAccnt");
  if (!accounts.Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) return 0;
  return IntegerOf(accounts.FieldByName("AccountType"));
}

// An empty name covers a missing account too, and UpdateCaption then leaves the name out.
std::string BudgetEditor::AccountName() {
  const platform::TField& account = Header().FieldByName("GLAccountID");
  if (account.IsNull()) return {};
  cairn::TCairnTable& accounts = Read().Get("GLAccnt");
  if (!accounts.Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) return {};
  return accounts.FieldByName("AccountName").AsString();
}

// "2005 Budget: Cash"; "Budget" without a year, and no name without an account.
void BudgetEditor::UpdateCaption() {
  const platform::TField& year = Header().FieldByName("GLYear");
  std::string caption = year.IsNull() ? "Budget" : std::to_string(year.AsInteger()) + " Budget";
  const std::string name = AccountName();
  if (!name.empty()) caption += ": " + name;
  SetCaption(caption);
}

// A new row has no amounts to measure, so it takes the fixed scale with all bars at 0. For an
// existing row scale_ must be set before SetBars, which computes the positions from it.
void BudgetEditor::ChooseScale() {
  if (Header().State() == platform::dsInsert) {
    scale_ = kNewBudgetScale;
    for (int index = 0; index < kAmounts; ++index) SetBar(index, 0);
    return;
  }
  std::vector<platform::Currency> amounts;
  for (int index = 0; index < kAmounts; ++index) amounts.push_back(AmountOf(Header().FieldByName(AmountField(index))));
  scale_ = TrackBarScaleFor(AccountType(), amounts);
  SetBars();
}

void BudgetEditor::SetBars() {
  // Looked up once for all the bars, where TrackBarPosition would search the accounts again for
  // each.
  const int type = AccountType();
  for (int index = 0; index < kAmounts; ++index) {
    const platform::Currency amount = AmountOf(Header().FieldByName(AmountField(index)));
    SetBar(index, TrackBarPositionOf(type, scale_, amount));
  }
}

void BudgetEditor::SetBar(int index, int position) {
  // While this is set, BarMoved ignores the change that SetPosition raises. The old value returns
  // on leaving, even through an exception.
  QScopedValueRollback setting(setting_bar_, true);
  bars_[static_cast<size_t>(index)]->SetPosition(position);
}

int BudgetEditor::TrackBarPosition(platform::Currency amount) {
  return TrackBarPositionOf(AccountType(), scale_, amount);
}

platform::Currency BudgetEditor::AmountViaTrackBar(int position) {
  // A row that is only being browsed takes no values, so it is put into edit state before BarMoved
  // writes the amount.
  if (Header().State() == platform::dsBrowse) Header().Edit();
  return AmountAtPosition(AccountType(), scale_, position);
}

// Only a bar the user moves sets its amount; a bar set from its amount changes nothing (its
// position is a rounding of the amount, which must stay as typed).
void BudgetEditor::BarMoved(int index) {
  platform::TrackBar& bar = *bars_[static_cast<size_t>(index)];
  if (setting_bar_ || !bar.hasFocus()) return;
  // Writing the amount raises a data change; with this flag set the handler returns before it
  // would reposition the bar under the user's hand.
  QScopedValueRollback moving(moving_bar_, true);
  const platform::Currency amount = AmountViaTrackBar(bar.Position());
  Header().FieldByName(AmountField(index)).SetAsCurrency(amount);
}

// A new row is the budget of the account the list stands on.
void BudgetEditor::TakeListAccount() {
  DataListWindow* list = BudgetList();
  // Without a list, or with one that is closed or empty, the account stays blank for the user to
  // enter.
  if (list == nullptr || !list->Data().Active() || list->Data().IsEmpty()) return;
  const platform::TField* account = list->Data().FindField("GLAccountID");
  if (account != nullptr && !account->IsNull()) {
    Header().FieldByName("GLAccountID").SetAsInteger(account->AsInteger());
  }
}

void BudgetEditor::ShowSavedInList(const platform::Variant& key) {
  DataListWindow* list = BudgetList();
  if (list == nullptr) return;
  // The reread comes before the search, since a budget just added is not among the rows read
  // earlier.
  list->ReadAnew();
  list->Data().Locate(kKeyFields, key, {});
}

void BudgetEditor::TakeArguments(const WindowArguments& arguments) {
  // Both parts are needed to name one budget: account 3 with year 2026 becomes the key (3, 2026).
  // With either missing, the base class handles the arguments.
  if (arguments.Has("GLAccountID") && arguments.Has("GLYear")) {
    LocateKey(platform::VarArrayOf({arguments.Get("GLAccountID"), arguments.Get("GLYear")}));
    return;
  }
  EntryWindow::TakeArguments(arguments);
}

void RegisterBudgetEditor(WindowRegistry& windows) { windows.AddEntry<BudgetEditor>("frmGLBudgetAccount"); }

}  // namespace kestal
