#include "app/ledger/accounts/account_windows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <cmath>

#include "app/kit/filter_dialog.h"
#include "app/kit/find_dialog.h"
#include "app/kit/report_form.h"
#include "app/ledger/accounts/account_references.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

constexpr int kEquity = 5;
const std::vector<std::string> kTypeNames = {"Asset", "Liability", "Revenue", "Expense", "Equity"};

AccountViews& Views() {
  static AccountViews views;
  return views;
}

platform::GridColumn Column(std::string field_name, std::string title, int width) {
  platform::GridColumn column;
  column.field_name = std::move(field_name);
  column.title = std::move(title);
  column.width = width;
  return column;
}

std::vector<platform::GridColumn> AccountColumns() {
  return {Column("GLAccount", "Account no.", 64), Column("AccountName", "Name", 227),
          Column("AccountTypeName", "Type", 78)};
}

platform::Button* AddButton(QHBoxLayout* row, const char* caption, QWidget* parent) {
  auto* button = new platform::Button(caption, parent);
  row->addWidget(button);
  return button;
}

}  // namespace

std::unique_ptr<cairn::TCairnTable> NewAccountTable(ApplicationContext& context) {
  auto table = context.NewTable("GLAccnt");
  AddAccountFields(*table);
  return table;
}

void AddAccountFields(cairn::TCairnTable& table) {
  table.FieldDefs().Update();
  for (int i = 0; i < table.FieldDefs().Count(); ++i) table.FieldDefs()[i].CreateField(table);
  auto& type_name = table.AddField<platform::TStringField>("AccountTypeName", platform::fkCalculated);
  type_name.SetSize(13);
  table.OnCalcFields = [](platform::TDataSet& accounts) {
    platform::TField& type = accounts.FieldByName("AccountType");
    accounts.FieldByName("AccountTypeName").SetAsString(type.IsNull() ? "" : AccountTypeName(type.AsInteger()));
  };
}

// ---- The account window.

AccountWindow::AccountWindow(ApplicationContext& context)
    : EntryWindow(context, "frmGLAccount", "Account", context.NewTable("GLAccnt")) {
  pages = new QTabWidget(this);
  auto* general = new QWidget(pages);
  auto* form = new QFormLayout(general);
  auto bind = [this](platform::DataAware& control, const char* field) {
    control.SetDataSource(&HeaderSource());
    control.SetDataField(field);
  };
  editGLAccount = new platform::DBEdit(general);
  bind(*editGLAccount, "GLAccount");
  form->addRow("Account no.:", editGLAccount);
  editAccountName = new platform::DBEdit(general);
  bind(*editAccountName, "AccountName");
  form->addRow("Name:", editAccountName);
  chkSuspended = new platform::DBCheckBox("Suspended", general);
  chkSuspended->setToolTip("Check here to prevent further transactions from being entered");
  bind(*chkSuspended, "Suspended");
  form->addRow("", chkSuspended);
  radioAccountType = new platform::DBRadioGroup("Type", general);
  radioAccountType->SetItems(kTypeNames);
  radioAccountType->SetValues({"1", "2", "3", "4", "5"});
  bind(*radioAccountType, "AccountType");
  form->addRow(radioAccountType);
  chkRetainedEarnings = new platform::DBCheckBox("Retained Earnings", general);
  bind(*chkRetainedEarnings, "RetainedEarnings");
  form->addRow("", chkRetainedEarnings);
  pages->addTab(general, "General");
  memoNotes = new platform::DBMemo(pages);
  bind(*memoNotes, "Notes");
  pages->addTab(memoNotes, "Notes");
  ContentLayout()->addWidget(pages);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  AddButton(buttons, "&OK", this)->OnClick = [this] { Save(); };
  AddButton(buttons, "&Cancel", this)->OnClick = [this] {
    CancelEdits();
    Close();
  };
  ContentLayout()->addLayout(buttons);

  AddRequired(editGLAccount, "GLAccount", "Account no.");
  AddRequired(editAccountName, "AccountName", "Account Name");
  AddRequired(radioAccountType, "AccountType", "Account Type");
  OnSaveChecks.Add([this] {
    if (Header().FieldByName("AccountType").AsInteger() == 0) {
      radioAccountType->setFocus();
      throw std::runtime_error("Field 'Account Type' must have a value");
    }
  });
  SetKey("GLAccountID", editGLAccount, "Account no. already exists");
  DrawKeyOnSave("GLAccountID");
  Header().OnNewRecord = [](platform::TDataSet& account) { account.FieldByName("Suspended").SetAsBoolean(false); };
  Header().FieldByName("AccountType").OnChange = [this](platform::TField& type) {
    if (type.AsInteger() != kEquity && Header().FieldByName("RetainedEarnings").AsBoolean()) {
      Header().FieldByName("RetainedEarnings").SetAsBoolean(false);
    }
  };
  HeaderSource().OnDataChange = [this](platform::TDataSource&, platform::TField*) { ShowRecordState(); };
  HeaderSource().OnStateChange = [this](platform::TDataSource&) { ShowRecordState(); };
  OnShow.Add([this] {
    pages->setCurrentIndex(0);
    editGLAccount->setFocus();
  });
}

AccountWindow::~AccountWindow() {
  // The header closes after this window's controls are gone.
  HeaderSource().OnDataChange = nullptr;
  HeaderSource().OnStateChange = nullptr;
}

void AccountWindow::ShowRecordState() {
  if (!Header().Active()) return;
  const std::string name = Header().FieldByName("AccountName").AsString();
  SetCaption(Header().State() == platform::dsInsert && name.empty() ? "New Account" : name);
  chkRetainedEarnings->setEnabled(Header().FieldByName("AccountType").AsInteger() == kEquity);
}

// ---- The account list.

AccountsList::AccountsList(ApplicationContext& context)
    : ListWindow(context, "frmGLAccounts", "GL Accounts", NewAccountTable(context)) {
  SetColumns(AccountColumns());
  SetSortOrders({{"&Account no.", "GLAccount", ""}, {"&Name", "AccountName1", ""}}, "GLAccount");
  SetKeyFields("GLAccountID");
  SetVisibleRows(12);
  mnuTotals = AddRecordsCommand("&Totals", [this] { ShowTotals(); });
  mnuTotals->setEnabled(static_cast<bool>(Views().totals));
  mnuHistory = AddRecordsCommand("&History", [this] { ShowHistory(); });
  mnuHistory->setEnabled(static_cast<bool>(Views().history));
}

void SetAccountViews(AccountViews views) { Views() = std::move(views); }

void AccountsList::ShowTotals() {
  if (!Context().HasAccess("GLBalances", "GL Totals") || !Views().totals) return;
  Views().totals(Context(), Table().FieldByName("GLAccountID").AsInteger());
}

void AccountsList::ShowHistory() {
  if (!Context().HasAccess("GLHistory", "GL History") || !Views().history) return;
  Views().history(Context(), Table().FieldByName("GLAccountID").AsInteger(),
                  Table().FieldByName("GLAccount").AsString());
}

EntryWindow& AccountsList::MakeEntryWindow() {
  last_entry_ = &platform::Application::Instance().CreateForm<AccountWindow>(Context());
  return *last_entry_;
}

std::string AccountsList::AccountText() const {
  return "'" + Table().FieldByName("GLAccount").AsString() + ": " + Table().FieldByName("AccountName").AsString() + "'";
}

std::string AccountsList::DeleteQuestion() { return "Delete " + AccountText() + "?"; }

void AccountsList::CheckDelete() {
  const std::string reason = AccountDeleteRefusal(Context(), Table().FieldByName("GLAccountID").AsInteger());
  if (!reason.empty()) throw std::runtime_error("Unable to delete " + AccountText() + "...\r" + reason);
}

FilterDialog* AccountsList::MakeFilterDialog() {
  auto& filter =
      platform::Application::Instance().CreateForm<FilterDialog>(*this, "frmGLAccountsFilter", "GL Accounts Filter");
  std::vector<FilterChoice> types;
  for (size_t i = 0; i < kTypeNames.size(); ++i) {
    types.push_back({kTypeNames[i], "(AccountType = " + std::to_string(i + 1) + ")"});
  }
  filter.AddDropDown("Type:", types);
  filter.AddRadioGroup("Suspended", {{"Yes", "(Suspended = true)"}, {"No", "(Suspended <> true)"}, {"All", ""}}, 2);
  return &filter;
}

FindDialog* AccountsList::MakeFindDialog() {
  return &platform::Application::Instance().CreateForm<AccountFindDialog>(*this);
}

void AccountsList::PrintList() {
  kestal::PrintList(Context(), Table(), [this] {
    return std::make_unique<ReportForm>(Context(), "GL Accounts", NewAccountTable(Context()),
                                        std::vector<ReportColumn>{{"Account no.", "GLAccount", 72},
                                                                  {"Name", "AccountName", 240},
                                                                  {"Type", "AccountTypeName", 80},
                                                                  {"Notes", "Notes", 240}});
  });
}

// ---- The find dialog.

AccountFindDialog::AccountFindDialog(ListWindow& list)
    : FindDialog(list, "frmGLAccountsFind", "Find Account",
                 [](const std::vector<std::string>& typed) { return "Account no. '" + typed.at(0) + "' not found"; }),
      context_(list.Context()) {
  editAccount = &AddInput("Account no.", "GLAccount", 10);
  auto* names = new QWidget(this);
  auto* form = new QFormLayout(names);
  cboAccount = new platform::ComboBox(names);
  cboAccount->SetDeleteClears(true);
  form->addRow("Name", cboAccount);
  ContentLayout()->insertWidget(1, names);
  editAccount->OnKeyUp = [this](platform::KeyEvent&) { ShowNameOf(editAccount->Text()); };
  cboAccount->OnChange = [this] {
    const int index = cboAccount->ItemIndex();
    if (showing_name_) return;
    // A name chosen puts its number in; Delete in the list empties both.
    editAccount->SetText(index >= 0 ? accounts_.at(static_cast<size_t>(index)).second : "");
  };
  OnShow.Add([this] { LoadNames(); });
  OnClose.Add([this](platform::CloseAction&) { ShowNameOf(""); });
}

void AccountFindDialog::LoadNames() {
  auto accounts = context_.NewTable("GLAccnt");
  accounts->SetReadOnly(true);
  accounts->SetIndexName("AccountName1");
  accounts->Open();
  accounts_.clear();
  std::vector<std::string> names;
  for (accounts->First(); !accounts->Eof(); accounts->Next()) {
    accounts_.emplace_back(accounts->FieldByName("AccountName").AsString(),
                           accounts->FieldByName("GLAccount").AsString());
    names.push_back(accounts_.back().first);
  }
  showing_name_ = true;
  cboAccount->SetItems(names);
  showing_name_ = false;
  ShowNameOf(editAccount->Text());
}

void AccountFindDialog::ShowNameOf(const std::string& number) {
  int found = -1;
  for (size_t i = 0; i < accounts_.size() && found < 0; ++i) {
    if (!number.empty() && accounts_[i].second == number) found = static_cast<int>(i);
  }
  showing_name_ = true;
  cboAccount->SetItemIndex(found);
  showing_name_ = false;
}

// ---- The picker.

AccountPicker::AccountPicker(ApplicationContext& context)
    : platform::Form("frmGLAccountSearch", platform::FormKind::kDialog), table_(NewAccountTable(context)) {
  SetCaption("GL Account");
  table_->SetReadOnly(true);
  table_->SetIndexName("GLAccount");
  table_->Open();
  source_.SetDataSet(table_.get());

  auto* search = new QHBoxLayout;
  editFindGLAccount = new platform::Edit(this);
  editFindAccountName = new platform::Edit(this);
  cboAccountType = new platform::ComboBox(this);
  cboAccountType->SetItems(kTypeNames);
  cboAccountType->SetDeleteClears(true);
  search->addWidget(editFindGLAccount);
  search->addWidget(editFindAccountName);
  search->addWidget(cboAccountType);
  ContentLayout()->addLayout(search);
  grid = new platform::DBGrid(this);
  grid->SetDataSource(&source_);
  grid->SetColumns(AccountColumns());
  ContentLayout()->addWidget(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = AddButton(buttons, "&OK", this);
  ok->setDefault(true);
  ok->SetModalResult(platform::mrOk);
  auto* cancel = AddButton(buttons, "&Cancel", this);
  cancel->SetModalResult(platform::mrCancel);
  SetCancelButton(cancel);
  ContentLayout()->addLayout(buttons);

  editFindGLAccount->OnKeyPress = [this](platform::KeyEvent& key) {
    SearchPrefix(*editFindGLAccount, key, "GLAccount", "GLAccount", false);
  };
  editFindAccountName->OnKeyPress = [this](platform::KeyEvent& key) {
    SearchPrefix(*editFindAccountName, key, "AccountName1", "AccountName", true);
  };
  editFindGLAccount->OnEnter = [this] { editFindAccountName->SetText(""); };
  editFindAccountName->OnEnter = [this] { editFindGLAccount->SetText(""); };
  auto down_to_grid = [this](platform::KeyEvent& key) {
    if (key.key == Qt::Key_Down) {
      grid->setFocus();
      key.handled = true;
    }
  };
  editFindGLAccount->OnKeyDown = down_to_grid;
  editFindAccountName->OnKeyDown = down_to_grid;
  cboAccountType->OnChange = [this] { ChooseType(); };
  grid->OnDblClick = [this] { SetModalResult(platform::mrOk); };
  const double scale = context.ScreenScale();
  if (scale != 1.0) {
    auto scaled = [scale](int width) { return static_cast<int>(std::lround(width * scale)); };
    std::vector<platform::GridColumn> columns = AccountColumns();
    int width = 0;
    for (platform::GridColumn& column : columns) {
      column.width = scaled(column.width);
      width += column.width;
    }
    grid->SetColumns(columns);
    grid->setFixedHeight(10 * grid->RowHeight() + 13);
    editFindGLAccount->setFixedWidth(scaled(64));
    editFindAccountName->setFixedWidth(scaled(227));
    cboAccountType->setMaximumWidth(scaled(97));
    search->setSpacing(scaled(2));
    search->setContentsMargins(0, 0, 0, 2);
    // The grid's width decides the window's; the search row may need a little more, which the
    // layout then gives it.
    SetClientSize(QSize(width + static_cast<int>(columns.size()) + scaled(16) + 3, height()));
  }
  OnShow.Add([this] {
    if (!table_->Filtered()) cboAccountType->SetItemIndex(-1);
    editFindGLAccount->setFocus();
    editFindGLAccount->SetText("");
    editFindAccountName->SetText("");
  });
}

void AccountPicker::SearchPrefix(platform::Edit& edit, platform::KeyEvent& key, const char* index, const char* field,
                                 bool ignore_case) {
  if (key.key == Qt::Key_Backspace || key.text.isEmpty()) return;
  const std::string prefix = edit.Text() + key.text.toStdString();
  if (table_->IndexName() != index) table_->SetIndexName(index);
  platform::TLocateOptions options{platform::loPartialKey};
  if (ignore_case) options.Include(platform::loCaseInsensitive);
  if (!table_->Locate(field, platform::Variant(prefix), options)) {
    platform::Application::Beep();
    key.handled = true;
  }
}

void AccountPicker::ChooseType() {
  const int index = cboAccountType->ItemIndex();
  if (index < 0) {
    if (table_->Filtered()) table_->SetFiltered(false);
    return;
  }
  table_->SetFilterText("AccountType = " + std::to_string(index + 1));
  table_->SetFiltered(true);
  table_->First();
}

void AccountPicker::SetGLAccountID(int32_t account_id) {
  if (!table_->Locate("GLAccountID", platform::Variant(account_id), {})) table_->First();
}

void AccountPicker::SetGLAccount(const std::string& account_no) {
  if (!table_->Locate("GLAccount", platform::Variant(account_no), {})) table_->First();
}

int32_t AccountPicker::GetGLAccountID() const { return table_->FieldByName("GLAccountID").AsInteger(); }

std::string AccountPicker::GetGLAccount() const { return table_->FieldByName("GLAccount").AsString(); }

namespace {

AccountPicker& Picker(ApplicationContext& context) {
  platform::Application& application = platform::Application::Instance();
  if (auto* picker = dynamic_cast<AccountPicker*>(application.FindForm("frmGLAccountSearch"))) {
    if (picker->Table().Filtered()) picker->Table().SetFiltered(false);
    picker->Table().Refresh();
    return *picker;
  }
  return application.CreateForm<AccountPicker>(context);
}

}  // namespace

bool PickAccount(ApplicationContext& context, int32_t& account_id) {
  AccountPicker& picker = Picker(context);
  picker.SetGLAccountID(account_id);
  if (picker.ShowModal() != platform::mrOk || picker.Table().IsEmpty()) return false;
  account_id = picker.GetGLAccountID();
  return true;
}

bool PickAccountNo(ApplicationContext& context, std::string& account_no) {
  AccountPicker& picker = Picker(context);
  picker.SetGLAccount(account_no);
  if (picker.ShowModal() != platform::mrOk || picker.Table().IsEmpty()) return false;
  account_no = picker.GetGLAccount();
  return true;
}

void RegisterAccountWindows(CommandTable& commands) {
  commands.RegisterWindow("frmGLAccounts", [](ApplicationContext& context) -> platform::Form& {
    platform::Application& application = platform::Application::Instance();
    if (auto* list = application.FindForm("frmGLAccounts")) return *list;
    return application.CreateForm<AccountsList>(context);
  });
}

}  // namespace kestal
