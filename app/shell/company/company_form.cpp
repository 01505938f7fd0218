// The company settings window.
#include "app/shell/company/company_form.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "app/kit/list_window.h"
#include "app/kit/open_command.h"
#include "app/shell/company/company_settings.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

int ThisYear() {
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return static_cast<int>(today.year());
}

bool InEditState(const platform::TDataSet& dataset) {
  return dataset.State() == platform::dsEdit || dataset.State() == platform::dsInsert;
}

}  // namespace

TfrmCompany::TfrmCompany(ApplicationContext& context, const CommandTable* windows)
    : EntryWindow(context, "frmCompany", "Your Company", context.NewTable("Company")), windows_(windows) {
  accounts_table_ = context.NewTable("GLAccnt");
  accounts_table_->Open();
  accounts_source_.SetDataSet(accounts_table_.get());
  currencies_ = context.NewTable("Currency");
  currencies_->Open();
  currencies_source_.SetDataSet(currencies_.get());

  cairn::TCairnTable& company = Header();
  for (const CompanyYearField& year : kCompanyYearFields) {
    platform::TField& field = company.FieldByName(year.field);
    field.OnSetText = [name = year.name](platform::TField& target, const std::string& text) {
      const int value = YearFromTwoDigits(text, name);
      if (value == kNoYear) {
        target.Clear();
      } else {
        target.SetAsInteger(value);
      }
    };
    field.OnGetText = [](platform::TField& source, std::string& text, bool display_text) {
      if (source.IsNull()) {
        text.clear();
      } else if (display_text) {
        text = std::to_string(source.AsInteger());
      } else {
        char two[8];
        std::snprintf(two, sizeof two, "%02d", source.AsInteger() % 100);
        text = two;
      }
    };
  }
  for (const char* period : {"DefaultPeriodPP", "WPeriodFromPP", "WPeriodToPP", "EPeriodFromPP", "EPeriodToPP"}) {
    if (auto* field = dynamic_cast<platform::TIntegerField*>(&company.FieldByName(period))) {
      field->SetMinValue(1);
      field->SetMaxValue(12);
    }
  }
  company.FieldByName("FiscalYear").OnValidate = [this](platform::TField&) {
    if (year_end_in_progress_ || Header().IsEmpty()) return;
    const std::string reason = FiscalYearFrozenReason(Context().Database());
    if (!reason.empty()) throw std::runtime_error(reason);
  };
  company.OnNewRecord = [](platform::TDataSet& record) {
    record.FieldByName("ARInvoiceStyle").SetAsInteger(0);
    record.FieldByName("ARInvoiceAustralia").SetAsBoolean(false);
    record.FieldByName("ARInvoiceCopies").SetAsInteger(1);
    record.FieldByName("ApplicationVersion").SetAsString("1.01");
    record.FieldByName("CompanyNo").SetAsInteger(1);
    record.FieldByName("FiscalYear").SetAsInteger(ThisYear());
    record.FieldByName("APInvPONumbers").SetAsBoolean(false);
    record.FieldByName("APInvDescriptions").SetAsBoolean(false);
  };
  OnSaveChecks.Add([this] {
    const std::string refusal = CompanySaveRefusal(Header());
    if (refusal.empty()) return;
    (refusal.find("Company Name") != std::string::npos ? company_name_ : fiscal_year_)->setFocus();
    throw std::runtime_error(refusal);
  });
  OnSaved.Add([this](const platform::Variant&) {
    // Every module reads the settings from the main window's company record.
    if (Context().Company().Active()) Context().Company().Refresh();
  });

  pages_ = new QTabWidget(this);
  ContentLayout()->addWidget(pages_);

  auto* general = new QWidget(pages_);
  pages_->addTab(general, "General");
  auto* grid = new QGridLayout(general);
  company_name_ = AddEdit(general, grid, "Company Name:", "CompanyName");
  fiscal_year_ = AddEdit(general, grid, "Fiscal Year:", "FiscalYear");
  year_end_ = new platform::Button("Year-End", general);
  year_end_->SetHint("Year-End...");
  year_end_->OnClick = [this] { btnYearEndClick(); };
  grid->addWidget(year_end_, grid->rowCount() - 1, 2);
  struct Period {
    const char* caption;
    const char* period;
    const char* year;
  };
  for (const Period& pair : {Period{"Default Period:", "DefaultPeriodPP", "DefaultPeriodYYYY"},
                             Period{"Warn if before:", "WPeriodFromPP", "WPeriodFromYYYY"},
                             Period{"Warn if after:", "WPeriodToPP", "WPeriodToYYYY"},
                             Period{"Error if before:", "EPeriodFromPP", "EPeriodFromYYYY"},
                             Period{"Error if after:", "EPeriodToPP", "EPeriodToYYYY"}}) {
    AddEdit(general, grid, pair.caption, pair.period);
    auto* year = new platform::DBEdit(general);
    year->SetDataSource(&HeaderSource());
    year->SetDataField(pair.year);
    grid->addWidget(year, grid->rowCount() - 1, 2);
  }
  auto* currency_label = new platform::Label("Default Currency:", general);
  auto* currency = new platform::DBLookupComboBox(general);
  currency->SetDataSource(&HeaderSource());
  currency->SetDataField("DefaultCurrencyID");
  currency->SetListSource(&currencies_source_);
  currency->SetKeyField("CurrencyID");
  currency->SetListField("CurrencyName");
  currency_label->SetFocusControl(currency);
  const int currency_row = grid->rowCount();
  grid->addWidget(currency_label, currency_row, 0);
  grid->addWidget(currency, currency_row, 1);
  currency_list_ = new platform::SpeedButton("...", general);
  currency_list_->OnClick = [this] {
    OpenLookupList("frmCurrencies", "Currencies", "Currencies", "DefaultCurrencyID");
  };
  grid->addWidget(currency_list_, currency_row, 2);
  AddEdit(general, grid, "Address:", "AddressLine1");
  AddEdit(general, grid, "", "AddressLine2");
  AddEdit(general, grid, "", "AddressLine3");
  AddEdit(general, grid, "Phone:", "Phone");
  AddEdit(general, grid, "Tax/Business no.:", "TaxNo");

  auto* payables = new QWidget(pages_);
  pages_->addTab(payables, "AP Options");
  auto* payables_column = new QVBoxLayout(payables);
  auto* optional = new QGroupBox("Optional Entry Fields", payables);
  auto* optional_boxes = new QVBoxLayout(optional);
  for (const auto& [caption, field] :
       {std::pair{"Purchase Order", "APInvPONumbers"}, std::pair{"Invoice Description", "APInvDescriptions"}}) {
    auto* box = new platform::DBCheckBox(caption, optional);
    box->SetDataSource(&HeaderSource());
    box->SetDataField(field);
    optional_boxes->addWidget(box);
  }
  payables_column->addWidget(optional);
  payables_column->addStretch();

  auto* receivables = new QWidget(pages_);
  pages_->addTab(receivables, "AR Options");
  auto* receivables_column = new QVBoxLayout(receivables);
  auto* defaults = new QGroupBox("Default GL Accounts", receivables);
  auto* account_grid = new QGridLayout(defaults);
  const char* const kAccountCaptions[] = {"Sales:", "Cost of Goods Sold:", "Inventory:"};
  for (int index = 0; index < 3; ++index) {
    DefaultAccount& account = accounts_[index];
    auto* label = new platform::Label(kAccountCaptions[index], defaults);
    account.edit = new platform::Edit(defaults);
    account.edit->SetMaxLength(10);
    label->SetFocusControl(account.edit);
    account.edit->OnExit = [this, &account] { AccountExit(account); };
    account.edit->OnKeyDown = [this, &account](platform::KeyEvent& key) {
      if (key.key != Qt::Key_Escape) return;
      key.handled = true;
      account.edit->SetText(AccountNumber(Header().FieldByName(account.id_field)));
    };
    account.combo = new platform::DBLookupComboBox(defaults);
    account.combo->SetDataSource(&HeaderSource());
    account.combo->SetDataField(account.id_field);
    account.combo->SetListSource(&accounts_source_);
    account.combo->SetKeyField("GLAccountID");
    account.combo->SetListField("AccountName;GLAccount");
    account.combo->SetDropDownWidth(270);
    account.list = new platform::SpeedButton("...", defaults);
    account.list->OnClick = [this, &account] {
      OpenLookupList("frmGLAccounts", "GLAccounts", "GL Accounts", account.id_field);
    };
    account_grid->addWidget(label, index, 0);
    account_grid->addWidget(account.edit, index, 1);
    account_grid->addWidget(account.combo, index, 2);
    account_grid->addWidget(account.list, index, 3);
  }
  receivables_column->addWidget(defaults);
  receivables_column->addStretch();

  auto* notes_page = new QWidget(pages_);
  pages_->addTab(notes_page, "Notes");
  auto* notes_column = new QVBoxLayout(notes_page);
  auto* notes = new platform::DBMemo(notes_page);
  notes->SetDataSource(&HeaderSource());
  notes->SetDataField("Notes");
  notes->SetWordWrap(true);
  notes->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* word_wrap = new QAction("Word Wrap", notes);
  word_wrap->setCheckable(true);
  word_wrap->setChecked(true);
  QObject::connect(word_wrap, &QAction::toggled, notes, [notes](bool wrap) {
    notes->SetWordWrap(wrap);
    notes->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  });
  notes->addAction(word_wrap);
  notes_column->addWidget(notes);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  ok_ = new platform::Button("&OK", this);
  cancel_ = new platform::Button("&Cancel", this);
  ok_->OnClick = [this] { Save(); };
  cancel_->OnClick = [this] { CancelEdits(); };
  bottom->addWidget(ok_);
  bottom->addWidget(cancel_);
  ContentLayout()->addLayout(bottom);

  SetKey("CompanyNo", company_name_, "");
  HeaderSource().OnDataChange = [this](platform::TDataSource&, platform::TField*) { DataChanged(); };
  OnShow.Add([this] {
    pages_->setCurrentIndex(0);
    company_name_->setFocus();
    if (Header().IsEmpty() && Header().State() != platform::dsInsert) Insert();
  });
  if (!Header().IsEmpty()) Header().First();
  DataChanged();
}

TfrmCompany::~TfrmCompany() = default;

platform::DBEdit* TfrmCompany::AddEdit(QWidget* page, QGridLayout* grid, std::string_view caption, const char* field,
                                       int column) {
  auto* label = new platform::Label(caption, page);
  auto* edit = new platform::DBEdit(page);
  edit->SetDataSource(&HeaderSource());
  edit->SetDataField(field);
  label->SetFocusControl(edit);
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, column);
  return edit;
}

std::string TfrmCompany::AccountNumber(const platform::TField& id) {
  if (id.IsNull()) return {};
  if (!accounts_table_->Locate("GLAccountID", platform::Variant(id.AsInteger()), {})) return {};
  return accounts_table_->FieldByName("GLAccount").AsString();
}

void TfrmCompany::AccountExit(DefaultAccount& account) {
  platform::TField& id = Header().FieldByName(account.id_field);
  const std::string text = account.edit->Text();
  if (text == AccountNumber(id)) return;
  if (text.empty()) {
    if (!InEditState(Header())) Header().Edit();
    id.Clear();
    return;
  }
  if (!accounts_table_->Locate("GLAccount", platform::Variant(text), {})) {
    account.edit->setFocus();
    throw std::runtime_error("GL Account '" + text + "' not found");
  }
  const int32_t found = accounts_table_->FieldByName("GLAccountID").AsInteger();
  if (!InEditState(Header())) Header().Edit();
  id.SetAsInteger(found);
}

void TfrmCompany::DataChanged() {
  if (!Header().Active()) return;
  const platform::TField& year = Header().FieldByName("FiscalYear");
  year_end_->setEnabled(!year.IsNull() && year.AsInteger() > 0);
  for (DefaultAccount& account : accounts_) {
    if (!account.edit->hasFocus()) account.edit->SetText(AccountNumber(Header().FieldByName(account.id_field)));
  }
}

void TfrmCompany::OpenLookupList(const char* form, const char* flag, const char* refusal, const char* id_field) {
  if (windows_ == nullptr || !windows_->HasWindow(form)) return;
  Command command;
  command.form = form;
  command.access_flag = flag;
  command.refusal_text = refusal;
  command.kind = CommandKind::kList;
  platform::Form* shown = OpenCommand(*windows_, Context(), command);
  auto* list = dynamic_cast<ListWindow*>(shown);
  if (list == nullptr) return;
  const platform::TField& id = Header().FieldByName(id_field);
  if (id.IsNull()) {
    list->Table().First();
  } else {
    list->ShowRecord(platform::Variant(id.AsInteger()));
  }
}

void TfrmCompany::btnYearEndClick() {
  if (windows_ == nullptr || !windows_->HasWindow("frmYearEnd")) return;
  platform::Form& close = windows_->MakeWindow("frmYearEnd", Context());
  if (close.ShowModal() != platform::mrOk) return;
  company_name_->setFocus();
  const int year = Header().FieldByName("FiscalYear").AsInteger();
  if (platform::MessageBox(YearEndQuestion(year), platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kYesNo) != platform::mrYes) {
    return;
  }
  year_end_in_progress_ = true;
  try {
    if (!InEditState(Header())) Header().Edit();
    MoveYearsForward(Header());
  } catch (...) {
    year_end_in_progress_ = false;
    throw;
  }
  year_end_in_progress_ = false;
}

}  // namespace kestal
