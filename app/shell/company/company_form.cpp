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

#include "app/kit/registry/window_opener.h"
#include "app/ledger/ledger_fields.h"
#include "app/shell/company/company_settings.h"
#include "platform/dataset/dataset_state.h"
#include "platform/dataset/field_classes.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

// Shows and edits the company's settings row on four pages of bound controls, and runs the
// year-end change of its fiscal year. The constructor attaches the record's rules first and then
// builds the pages. A typed fiscal year passes a validator that refuses it once the year is
// frozen, while the Year-End button raises a flag that suspends this validator for its own change.
// Saving first runs a check that can refuse, then refreshes the company record the modules share.
int ThisYear() {
  // Cutting the clock to whole days is what allows the conversion to a calendar date. The clock
  // counts in UTC, so this is the UTC year.
  const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
  return static_cast<int>(today.year());
}

}  // namespace

// The order matters towards the end: handlers that touch controls immediately, such as
// DataChanged, are connected or called only after the pages exist.
TfrmCompany::TfrmCompany(ApplicationContext& context)
    : EntryWindow(context, "frmCompany", "Your Company", "Company", &CompanyFields()),
      accounts_(AddLookupSlots(AccountLookups())) {
  currencies_source_.SetDataSet(&Read().Get("Currency"));
  HeaderEvents().Validate("FiscalYear").Add([this](platform::TField&) {
    // Two cases skip the freeze: the year-end procedure, which has to change the year, and an
    // empty header, which has no company whose year could be frozen.
    if (year_end_in_progress_ || Header().IsEmpty()) return;
    const std::string reason = FiscalYearFrozenReason(Context().Database());
    // Throwing inside the validator is what rejects the new year; an empty reason means it may
    // change.
    if (!reason.empty()) throw std::runtime_error(reason);
  });
  HeaderEvents().OnNewRecord.Add([](platform::TDataSet& record) {
    record.FieldByName("ARInvoiceStyle").SetAsInteger(0);
    record.FieldByName("ARInvoiceAustralia").SetAsBoolean(false);
    record.FieldByName("ARInvoiceCopies").SetAsInteger(1);
    record.FieldByName("ApplicationVersion").SetAsString("1.01");
    record.FieldByName("CompanyNo").SetAsInteger(1);
    // A new company starts in the current year, and the freeze check applies to later changes.
    record.FieldByName("FiscalYear").SetAsInteger(ThisYear());
    record.FieldByName("APInvPONumbers").SetAsBoolean(false);
    record.FieldByName("APInvDescriptions").SetAsBoolean(false);
  });
  OnSaveChecks.Add([this] {
    // The box to focus is picked from the message text: one containing "Company Name" selects the
    // name, and anything else the fiscal year. Rewording the refusal can therefore move the focus.
    const std::string refusal = CompanySaveRefusal(Header());
    if (refusal.empty()) return;
    (refusal.find("Company Name") != std::string::npos ? company_name_ : fiscal_year_)->setFocus();
    // The exception stops the save and carries the reason to the user.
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
  // AddEdit has just put the fiscal year in the last row, so rowCount() - 1 places the button
  // beside it. An empty grid already reports one row, so the name takes row 1, the year row 2, and
  // the count of 3 gives row 2 again.
  grid->addWidget(year_end_, grid->rowCount() - 1, 2);
  struct Period {
    const char* caption;
    const char* period;
    const char* year;
  };
  // Each pair shares one grid row: AddEdit puts the period in column 1 under a new row, and the
  // year box joins it in column 2.
  for (const Period& pair : {Period{"Default Period:", "DefaultPeriodPP", "DefaultPeriodYYYY"},
                             Period{"Warn if before:", "WPeriodFromPP", "WPeriodFromYYYY"},
                             Period{"Warn if after:", "WPeriodToPP", "WPeriodToYYYY"},
                             Period{"Error if before:", "EPeriodFromPP", "EPeriodFromYYYY"},
                             Period{"Error if after:", "EPeriodToPP", "EPeriodToYYYY"}}) {
    AddEdit(general, grid, pair.caption, pair.period);
    grid->addWidget(BoundEdit(general, pair.year), grid->rowCount() - 1, 2);
  }
  auto* currency_label = new platform::Label("Default Currency:", general);
  // The record stores the CurrencyID while the list shows the CurrencyName of the Currency table.
  auto* currency = Bound(new platform::DBLookupComboBox(general), "DefaultCurrencyID");
  currency->SetListSource(&currencies_source_);
  currency->SetKeyField("CurrencyID");
  currency->SetListField("CurrencyName");
  currency_label->SetFocusControl(currency);
  // The row is remembered because rowCount() grows with the first widget added, and the label,
  // list and button must share it.
  const int currency_row = grid->rowCount();
  grid->addWidget(currency_label, currency_row, 0);
  grid->addWidget(currency, currency_row, 1);
  currency_list_ = new platform::SpeedButton("...", general);
  currency_list_->OnClick = [this] {
    // Passes the currency now in the record, read at the click, so the window receives the current
    // choice and not the one from when this page was built.
    OpenWindow(Context(), "frmCurrencies", {{"CurrencyID", Header().FieldByName("DefaultCurrencyID").Value()}});
  };
  grid->addWidget(currency_list_, currency_row, 2);
  AddEdit(general, grid, "Address:", "AddressLine1");
  // An empty caption still takes up a label cell, which keeps the address lines aligned under the
  // first.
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
    optional_boxes->addWidget(Bound(new platform::DBCheckBox(caption, optional), field));
  }
  payables_column->addWidget(optional);
  payables_column->addStretch();

  auto* receivables = new QWidget(pages_);
  pages_->addTab(receivables, "AR Options");
  auto* receivables_column = new QVBoxLayout(receivables);
  auto* defaults = new QGroupBox("Default GL Accounts", receivables);
  auto* account_grid = new QGridLayout(defaults);
  const char* const kAccountCaptions[] = {"Sales:", "Cost of Goods Sold:", "Inventory:"};
  const char* const kAccountBoxes[] = {"editDfltSalesGLAccount", "editDfltCOGSGLAccount", "editDfltInventoryGLAccount"};
  // The captions, box names and kDefaultAccounts run in parallel, so a change of order must be
  // made in all three or a caption will stand beside another account's box.
  for (int index = 0; index < 3; ++index) {
    auto* label = new platform::Label(kAccountCaptions[index], defaults);
    account_grid->addWidget(label, index, 0);
    account_grid->addWidget(accounts_.Add(defaults, kDefaultAccounts[index], kAccountBoxes[index]), index, 1);
    // Linked after the box is added, because AccountEdit(index) can refer to it only then.
    label->SetFocusControl(&AccountEdit(index));
  }
  receivables_column->addWidget(defaults);
  receivables_column->addStretch();

  auto* notes_page = new QWidget(pages_);
  pages_->addTab(notes_page, "Notes");
  auto* notes_column = new QVBoxLayout(notes_page);
  auto* notes = Bound(new platform::DBMemo(notes_page), "Notes");
  notes->SetWordWrap(true);
  // This policy builds the context menu from the memo's own actions, so Word Wrap appears there.
  notes->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* word_wrap = new QAction("Word Wrap", notes);
  word_wrap->setCheckable(true);
  // Checked before the signal is connected, so the handler does not run for the starting state
  // already set on the memo.
  word_wrap->setChecked(true);
  // The memo is also the context object, so the connection ends with it and the captured pointer
  // is not used afterwards.
  QObject::connect(word_wrap, &QAction::toggled, notes, [notes](bool wrap) {
    notes->SetWordWrap(wrap);
    // Wrapped text needs no sideways scrolling; without wrapping the bar appears when a line is
    // too long.
    notes->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  });
  notes->addAction(word_wrap);
  notes_column->addWidget(notes);

  buttons_ = AddOkCancelRow();

  SetKey("CompanyNo", company_name_, "");
  // Connected after the year-end button exists, since DataChanged uses it at once.
  HeaderSourceEvents().DataChange.Add([this](platform::TField*) { DataChanged(); });
  OnShow.Add([this] {
    pages_->setCurrentIndex(0);
    company_name_->setFocus();
    // An empty table starts a new company directly. The state test keeps a repeated show from
    // starting a second insert over one in progress.
    if (Header().IsEmpty() && Header().State() != platform::dsInsert) Insert();
  });
  if (!Header().IsEmpty()) Header().First();
  // Sets the button for the row just loaded, without waiting for a change event.
  DataChanged();
}

// Adds a captioned box below the existing rows. The row number is read before the label is added,
// so both land in the same one, and the label passes its focus to the box.
platform::DBEdit* TfrmCompany::AddEdit(QWidget* page, QGridLayout* grid, std::string_view caption, const char* field,
                                       int column) {
  auto* label = new platform::Label(caption, page);
  platform::DBEdit* edit = BoundEdit(page, field);
  label->SetFocusControl(edit);
  const int row = grid->rowCount();
  grid->addWidget(label, row, 0);
  grid->addWidget(edit, row, column);
  return edit;
}

void TfrmCompany::DataChanged() {
  const platform::TField& year = Header().FieldByName("FiscalYear");
  // A null, zero or negative year has nothing to move forward, so the button stays off.
  year_end_->setEnabled(!year.IsNull() && year.AsInteger() > 0);
}

void TfrmCompany::btnYearEndClick() {
  const platform::Form* close = OpenWindow(Context(), "frmYearEnd");
  // No window, or one closed with something other than OK, ends the procedure before the record is
  // touched.
  if (close == nullptr || close->GetModalResult() != platform::mrOk) return;
  company_name_->setFocus();
  // Read after the year-end window has closed, so the question names the year the record holds at
  // that moment.
  const int year = Header().FieldByName("FiscalYear").AsInteger();
  if (platform::MessageBox(YearEndQuestion(year), platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kYesNo) != platform::mrYes) {
    return;
  }
  // Without the flag the validator could refuse the very change that closes a frozen year.
  year_end_in_progress_ = true;
  try {
    // A record already being edited or inserted keeps its state and the user's unsaved entries.
    if (!platform::IsEditing(Header().State())) Header().Edit();
    MoveYearsForward(Header());
  } catch (...) {
    // Cleared on failure as well; if the flag stayed set, later typed years would bypass the
    // freeze check.
    year_end_in_progress_ = false;
    throw;
  }
  year_end_in_progress_ = false;
}

}  // namespace kestal
