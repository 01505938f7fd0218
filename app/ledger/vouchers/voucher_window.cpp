#include "app/ledger/vouchers/voucher_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/kit/control_record.h"
#include "app/kit/gl_period.h"
#include "app/kit/money.h"
#include "app/kit/posting_dialog.h"
#include "app/ledger/accounts/account_windows.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_unposter.h"
#include "platform/dataset/field_classes.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

constexpr const char* kAmountFormat = "#,###,##0.00#;(#,###,##0.00#)";
constexpr const char* kPostedMessage =
    "Posted JVs cannot be changed...\r\rTo make changes you need to unpost the JV using the button at the top right "
    "(not available for JVs created by AP or AR, or JVs from a prior closed year).";
constexpr const char* kOtherSourceMessage = "JVs created by AP or AR cannot be changed.";

std::string Money(const char* format, platform::Currency amount) {
  return platform::FormatFloat(format, static_cast<double>(platform::CurrencyToFloat(amount)));
}

bool EditingState(const platform::TDataSet& dataset) {
  return dataset.State() == platform::dsEdit || dataset.State() == platform::dsInsert;
}

// Runs `first` (the kit's handler), then `then`: both the entry window pattern and this window
// act before a record changes.
platform::TDataSetNotifyEvent Chained(platform::TDataSetNotifyEvent first, std::function<void()> then) {
  return [first = std::move(first), then = std::move(then)](platform::TDataSet& dataset) {
    if (first) first(dataset);
    then();
  };
}

platform::GridColumn Column(std::string field_name, std::string title, int width, bool read_only = false) {
  platform::GridColumn column;
  column.field_name = std::move(field_name);
  column.title = std::move(title);
  column.width = width;
  column.read_only = read_only;
  return column;
}

}  // namespace

std::string VoucherTotals::Label() const {
  return "Debits: " + Money(kAmountFormat, debit) + "   Credits: " + Money(kAmountFormat, credit);
}

VoucherWindow::VoucherWindow(ApplicationContext& context)
    : EntryWindow(context, "frmJV", "Journal Voucher", context.NewTable("JV")) {
  accounts_ = context.NewTable("GLAccnt");
  accounts_->SetReadOnly(true);
  accounts_->Open();
  if (!context.Session().StrictChangeDetection()) accounts_->Refresh();
  stored_lines_ = context.NewTable("JVDet");
  stored_lines_->SetReadOnly(true);
  stored_lines_->Open();
  SetUpHeaderFields();
  SetUpLines();
  BuildControls();
  HeaderSource().OnDataChange = [this](platform::TDataSource&, platform::TField* field) {
    // A record reached (not a field typed) shows that voucher's totals.
    if (field == nullptr && !EditingState(Header())) RecountTotals();
    ShowRecordState();
  };
  HeaderSource().OnStateChange = [this](platform::TDataSource&) { ShowRecordState(); };
  OnShow.Add([this] {
    // A voucher located before the window was shown; a new or copied one has its caption.
    if (Header().State() != platform::dsInsert) {
      RecountTotals();
      ShowRecordState();
    }
    editTransDescription->setFocus();
  });
  OnFirstShow.Add([this] {
    const double scale = Context().ScreenScale();
    if (scale != 1.0) {
      std::vector<platform::GridColumn> columns = DBGrid1->Columns();
      for (platform::GridColumn& column : columns) column.width = static_cast<int>(std::lround(column.width * scale));
      DBGrid1->SetColumns(columns);
    }
    DBGrid1->setMinimumHeight(DBGrid1->HeightForRows(10));
    RememberClientSize();
  });
}

VoucherWindow::~VoucherWindow() {
  // The tables close after this window's controls are gone; nothing may call back in here.
  HeaderSource().OnDataChange = nullptr;
  HeaderSource().OnStateChange = nullptr;
  if (Lines() != nullptr) {
    Lines()->AfterPost = nullptr;
    Lines()->AfterDelete = nullptr;
  }
}

int32_t VoucherWindow::UnusedJVID(ControlRecord& control) {
  // Lines are stored as they are typed, under the header's JVID: a drawn JVID that a voucher or
  // lines already have (a control row set back) would mix the new lines into that voucher.
  auto used = [this](const char* table_name, int32_t jv_id) {
    auto table = Context().NewTable(table_name);
    table->SetReadOnly(true);
    table->Open();
    table->SetRange({platform::Variant(jv_id)}, {platform::Variant(jv_id)});
    return !table->IsEmpty();
  };
  int32_t jv_id = control.Next("NextJVID");
  while (used("JV", jv_id) || used("JVDet", jv_id)) jv_id = control.Next("NextJVID");
  return jv_id;
}

int32_t VoucherWindow::JVID() const { return IntegerOf(Header().FieldByName("JVID")); }

void VoucherWindow::SetUpHeaderFields() {
  cairn::TCairnTable& header = Header();
  UseTwoDigitYear(header.FieldByName("GLYear"));
  header.FieldByName("GLYear").SetDisplayLabel("Year of Period");
  auto& period = dynamic_cast<platform::TIntegerField&>(header.FieldByName("GLPeriod"));
  period.SetDisplayLabel("Period");
  period.SetMinValue(1);
  period.SetMaxValue(12);
  header.FieldByName("JVNumber").SetDisplayLabel("JV no.");
  auto& date = dynamic_cast<platform::TDateTimeField&>(header.FieldByName("TransDate"));
  date.SetDisplayLabel("Transaction Date");
  date.SetDisplayFormat("dd mmm yy");
  date.SetEditMask("!99/99/00;1;_");
  platform::TField& description = header.FieldByName("TransDescription");
  description.SetDisplayLabel("Description");
  description.OnGetText = [this](platform::TField&, std::string& text, bool display_text) {
    text = DescriptionText(display_text);
  };
  dynamic_cast<platform::TCurrencyField&>(header.FieldByName("JVAmount")).SetDisplayFormat(kAmountFormat);

  SetPostedField("Posted", kPostedMessage);
  header.BeforeEdit = Chained(std::move(header.BeforeEdit), [this] { BeforeHeaderEdit(); });
  header.OnNewRecord = [this](platform::TDataSet& jv) {
    {
      ControlRecord control(Context().Database(), "JVCtl");
      jv.FieldByName("JVID").SetAsInteger(UnusedJVID(control));
      jv.FieldByName("JVNumber").SetAsInteger(control.Next("NextJVNumber", NumberFamily{1001, 10'000'000}));
      control.Post();
    }
    jv.FieldByName("TransDate").SetAsDateTime(platform::Date());
    jv.FieldByName("AutoReverse").SetAsBoolean(false);
    jv.FieldByName("Posted").SetAsBoolean(false);
    jv.FieldByName("Source").SetAsString("GL");
    jv.FieldByName("TransType").SetAsString("JV");
    int year, month, day;
    platform::DecodeDate(platform::Date(), year, month, day);
    const DefaultPeriod defaults = DefaultPeriodOf(CompanyPeriods::Of(Context().Company()), year, month);
    jv.FieldByName("GLPeriod").SetAsInteger(defaults.period);
    jv.FieldByName("GLYear").SetAsInteger(defaults.year);
  };
  header.AfterInsert = [this](platform::TDataSet&) {
    totals_ = {};
    if (lblTotals != nullptr) lblTotals->SetCaption(totals_.Label());
  };
  OnSaveChecks.Add([this] { CheckBalance(); });
}

void VoucherWindow::BeforeHeaderEdit() {
  // The pattern refused a posted voucher already; the ledger's own vouchers alone are typed here.
  const std::string source = Header().FieldByName("Source").AsString();
  if (source == "AP" || source == "AR") {
    platform::MessageBox(kOtherSourceMessage, platform::MessageIcon::kInformation);
    platform::Abort();
  }
}

void VoucherWindow::SetUpLines() {
  auto lines = Context().NewTable("JVDet");
  lines->FieldDefs().Update();
  for (int i = 0; i < lines->FieldDefs().Count(); ++i) lines->FieldDefs()[i].CreateField(*lines);
  auto look_up = [&](const char* name, int size, const char* label) {
    auto& field = lines->AddField<platform::TStringField>(name, platform::fkLookup);
    field.SetSize(size);
    field.SetDisplayLabel(label);
    field.SetLookupDataSet(accounts_.get());
    field.SetKeyFields("GLAccountID");
    field.SetLookupKeyFields("GLAccountID");
    field.SetLookupResultField(name);
  };
  look_up("GLAccount", 10, "GL Account");
  look_up("AccountName", 50, "Name");
  auto& amount = dynamic_cast<platform::TCurrencyField&>(lines->FieldByName("GLAmount"));
  amount.SetDisplayLabel("Amount");
  amount.SetDisplayFormat(kAmountFormat);
  amount.SetEditFormat("0.00#");
  lines->FieldByName("GLAccountID").OnValidate = [this](platform::TField& account) { ValidateAccount(account); };
  lines->SetIndexFieldNames("JVID;Seq");
  lines->SetMasterSource(&HeaderSource());
  lines->SetMasterFields("JVID");
  SetLines(std::move(lines), "Seq");

  cairn::TCairnTable& table = *Lines();
  table.OnNewRecord = [this](platform::TDataSet& line) { line.FieldByName("JVID").SetAsInteger(JVID()); };
  table.BeforePost = Chained(std::move(table.BeforePost), [this] { CheckLine(); });
  table.AfterPost = [this](platform::TDataSet&) { RecountTotals(); };
  table.AfterDelete = [this](platform::TDataSet&) { RecountTotals(); };
}

void VoucherWindow::BuildControls() {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [&](const char* field, int width) {
    auto* control = new platform::DBEdit(header);
    control->SetDataSource(&HeaderSource());
    control->SetDataField(field);
    if (width > 0) control->setMaximumWidth(width);
    return control;
  };
  auto label = [&](const char* caption, int row, int column) {
    grid->addWidget(new platform::Label(caption, header), row, column);
  };
  editJVNumber = edit("JVNumber", 80);
  editTransDescription = edit("TransDescription", 0);
  editTransDate = edit("TransDate", 90);
  editTransDate->setToolTip("Transaction Date");
  btnTransDate = new platform::SpeedButton("...", header);
  editGLPeriod = edit("GLPeriod", 40);
  editGLPeriod->setMaxLength(2);
  editGLYear = edit("GLYear", 52);
  chkAutoReverse = new platform::DBCheckBox("Auto-Reverse", header);
  chkAutoReverse->SetDataSource(&HeaderSource());
  chkAutoReverse->SetDataField("AutoReverse");
  chkAutoReverse->setToolTip("Create reversing JV in next period");
  lblPosted = new platform::Label("POSTED", header);
  lblPosted->setStyleSheet("color: red; font-weight: bold;");
  lblPosted->setVisible(false);
  btnUnpost = new platform::Button("Unpost", header);
  btnUnpost->setToolTip("Unpost this JV");
  btnUnpost->setVisible(false);
  btnUnpost->OnClick = [this] { Unpost(); };

  label("JV no.", 0, 0);
  grid->addWidget(editJVNumber, 0, 1);
  label("Date", 0, 2);
  auto* date_row = new QHBoxLayout;
  date_row->addWidget(editTransDate);
  date_row->addWidget(btnTransDate);
  grid->addLayout(date_row, 0, 3);
  label("Period", 0, 4);
  auto* period_row = new QHBoxLayout;
  period_row->addWidget(editGLPeriod);
  period_row->addWidget(new platform::Label("/", header));
  period_row->addWidget(editGLYear);
  grid->addLayout(period_row, 0, 5);
  grid->addWidget(lblPosted, 0, 6);
  label("Description", 1, 0);
  grid->addWidget(editTransDescription, 1, 1, 1, 5);
  grid->addWidget(chkAutoReverse, 1, 6);
  grid->addWidget(btnUnpost, 0, 7);
  ContentLayout()->addWidget(header);

  DBGrid1 = new platform::DBGrid(this);
  DBGrid1->SetDataSource(&LinesSource());
  platform::GridColumn account = Column("GLAccount", "GL Account", 90);
  account.button = platform::ColumnButton::kEllipsis;
  DBGrid1->SetColumns({Column("GLAmount", "Amount", 110), account, Column("AccountName", "Name", 260)});
  DBGrid1->SetOptions({.enter_moves_to_next_column = true});
  DBGrid1->OnEditButtonClick = [this] { PickLineAccount(); };
  DBGrid1->OnDblClick = [this] {
    if (DBGrid1->SelectedIndex() == kAccountColumn) PickLineAccount();
  };
  DBGrid1->OnKeyDown = [this](platform::KeyEvent& key) {
    if (key.key == Qt::Key_PageDown) {
      key.handled = true;
      AppendLine();
    } else if ((key.key == Qt::Key_Return || key.key == Qt::Key_Enter) && DBGrid1->SelectedIndex() == kAccountColumn &&
               !DBGrid1->EditorMode() && IntegerOf(Lines()->FieldByName("GLAccountID")) == 0) {
      // A line without its account offers the picker; once chosen, Enter goes on along the line.
      key.handled = true;
      PickLineAccount();
    } else if (key.key == Qt::Key_Backtab && DBGrid1->SelectedIndex() == kAmountColumn && DBGrid1->Row() <= 0) {
      key.handled = true;
      editTransDescription->setFocus(Qt::BacktabFocusReason);
    }
  };
  DBGrid1->OnColEnter = [this] {
    // Reaching the account column by keys or clicks offers the picker; a column chosen by this
    // window (a refused line) does not.
    if (!choosing_column_ && GridHasFocus() && DBGrid1->SelectedIndex() == kAccountColumn) PickLineAccount();
  };
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    if (key.handled || key.key != Qt::Key_PageDown || GridHasFocus()) return;
    key.handled = true;
    DBGrid1->setFocus();
    platform::RunHandler([this] { Lines()->First(); });
    SelectColumn(kAmountColumn);
  });
  ContentLayout()->addWidget(DBGrid1, 1);
  popup = new platform::PopupMenu(DBGrid1);
  popup->AddItem(
      "New", [this] { AppendLine(); }, "Ctrl+Insert");
  popup->AddItem(
      "Delete",
      [this] {
        try {
          Lines()->Delete();
        } catch (const std::exception&) {
          // A line that cannot go (a posted voucher said why already) stays.
        }
      },
      "Ctrl+Delete");
  popup->OnPopup = [this](bool& show) { show = !Header().FieldByName("Posted").AsBoolean(); };

  auto* bottom = new QHBoxLayout;
  lblTotals = new platform::Label(VoucherTotals{}.Label(), this);
  bottom->addWidget(lblTotals);
  bottom->addStretch();
  btnOK = new platform::Button("&OK", this);
  btnCancel = new platform::Button("&Cancel", this);
  btnOK->OnClick = [this] { Save(); };
  btnCancel->OnClick = [this] {
    if (Editing()) CancelEdits();
    Close();
  };
  bottom->addWidget(btnOK);
  bottom->addWidget(btnCancel);
  ContentLayout()->addLayout(bottom);

  AddRequired(editTransDescription, "TransDescription", "Description");
  SetKey("JVID", editJVNumber, "JV no. already exists for this period");
  UseDateKeys(Header().FieldByName("TransDate"), editTransDate);
  UseCalendarButton(Header().FieldByName("TransDate"), btnTransDate);
  CheckPeriodOnSave("GLYear", "GLPeriod", editGLPeriod);
  // The calendar is titled with the field's label.
  Header().FieldByName("TransDate").SetDisplayLabel("Transaction Date");
}

void VoucherWindow::ValidateAccount(platform::TField& account) {
  if (copying_ || account.IsNull() || account.AsInteger() == 0) return;
  const bool from_name = DBGrid1 != nullptr && DBGrid1->SelectedIndex() == kNameColumn;
  if (!accounts_->Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
    throw std::runtime_error("GL Account not found...\rPress Esc or enter a different account no");
  }
  if (!accounts_->FieldByName("Suspended").AsBoolean()) return;
  if (from_name) {
    SelectColumn(kAccountColumn);
    throw std::runtime_error("GL Account '" + accounts_->FieldByName("GLAccount").AsString() + ": " +
                             accounts_->FieldByName("AccountName").AsString() + "' has been suspended");
  }
  throw std::runtime_error("GL Account has been suspended");
}

void VoucherWindow::CheckLine() {
  cairn::TCairnTable& line = *Lines();
  if (!copying_) {
    platform::TField& account = line.FieldByName("GLAccountID");
    if (account.IsNull() || account.AsInteger() == 0) {
      SelectColumn(kAccountColumn);
      throw std::runtime_error(std::string("Field 'GL Account' must have a value") + kLineUndo);
    }
    if (!accounts_->Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
      throw std::runtime_error(std::string("GL Account not found") + kLineUndo);
    }
  }
  if (line.FieldByName("Seq").IsNull()) line.FieldByName("Seq").SetAsInteger(LastLineNo() + 1);
}

void VoucherWindow::CheckBalance() {
  if (Header().FieldByName("Posted").AsBoolean()) return;
  RecountTotals();
  if (totals_.OutOfBalance() != 0) {
    DBGrid1->setFocus();
    throw std::runtime_error("Debits and Credits are out of balance by " +
                             Money("#,###,##0.00#", totals_.OutOfBalance()));
  }
  if (totals_.debit == 0) {
    DBGrid1->setFocus();
    throw std::runtime_error("GL Amounts have not been entered");
  }
}

void VoucherWindow::RecountTotals() {
  totals_ = {};
  if (Header().Active() && (EditingState(Header()) || !Header().IsEmpty())) {
    const int32_t jv_id = JVID();
    // A range sent again reads the lines anew.
    stored_lines_->CancelRange();
    stored_lines_->SetRange({platform::Variant(jv_id)}, {platform::Variant(jv_id)});
    for (stored_lines_->First(); !stored_lines_->Eof(); stored_lines_->Next()) {
      const platform::Currency amount = AmountOf(stored_lines_->FieldByName("GLAmount"));
      platform::Currency& side = amount > 0 ? totals_.debit : totals_.credit;
      side = AddMoney(side, amount);
    }
    if (EditingState(Header()) && AmountOf(Header().FieldByName("JVAmount")) != totals_.debit) {
      Header().FieldByName("JVAmount").SetAsCurrency(totals_.debit);
    }
  }
  if (lblTotals != nullptr) lblTotals->SetCaption(totals_.Label());
}

int32_t VoucherWindow::LastLineNo() {
  const int32_t jv_id = JVID();
  stored_lines_->CancelRange();
  stored_lines_->SetRange({platform::Variant(jv_id)}, {platform::Variant(jv_id)});
  if (stored_lines_->IsEmpty()) return 0;
  stored_lines_->Last();
  return IntegerOf(stored_lines_->FieldByName("Seq"));
}

void VoucherWindow::ShowRecordState() {
  if (lblPosted == nullptr || !Header().Active()) return;
  cairn::TCairnTable& header = Header();
  const bool posted = header.FieldByName("Posted").AsBoolean();
  const std::string number = std::to_string(IntegerOf(header.FieldByName("JVNumber")));
  if (header.State() == platform::dsInsert) {
    const bool named =
        IntegerOf(header.FieldByName("JVNumber")) != 0 && !header.FieldByName("TransDescription").AsString().empty();
    SetCaption(named ? "JV " + number : "New Journal Voucher");
  } else {
    SetCaption("JV " + number);
  }
  lblPosted->setVisible(posted);
  btnUnpost->setVisible(posted);
  const int32_t fiscal_year = CompanyPeriods::Of(Context().Company()).fiscal_year;
  btnUnpost->setEnabled(posted && header.FieldByName("Source").AsString() == "GL" &&
                        IntegerOf(header.FieldByName("GLYear")) >= fiscal_year);
  DBGrid1->SetReadOnly(posted);
}

std::string VoucherWindow::DescriptionText(bool) {
  cairn::TCairnTable& header = Header();
  const std::string description = header.FieldByName("TransDescription").AsString();
  const std::string source = header.FieldByName("Source").AsString();
  if (source != "AP" && source != "AR") return description;
  const bool payables = source == "AP";
  const char* table = payables ? "Vendor" : "Customer";
  const char* key = payables ? "VendorID" : "CustomerID";
  const int32_t id = IntegerOf(header.FieldByName(key));
  try {
    if (names_ == nullptr || names_->TableName() != table) {
      names_ = Context().NewTable(table);
      names_->SetReadOnly(true);
      names_->Open();
    }
    const platform::Variant found =
        names_->Lookup(key, platform::Variant(id), payables ? "VendorName;VendorNo" : "CustomerName;CustomerNo");
    if (!found.IsArray() || found.Items().size() != 2) return description;
    return description + " for " + found.Items()[0].AsString() + " (" + found.Items()[1].AsString() + ")";
  } catch (const std::exception&) {
    // A name that cannot be read leaves the description as it is.
    return description;
  }
}

void VoucherWindow::AppendLine() {
  platform::RunHandler([this] {
    Lines()->Append();
    SelectColumn(kAmountColumn);
    DBGrid1->setFocus();
  });
}

bool VoucherWindow::GridHasFocus() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && (focus == DBGrid1 || DBGrid1->isAncestorOf(focus));
}

void VoucherWindow::SelectColumn(int column) {
  choosing_column_ = true;
  DBGrid1->SetSelectedIndex(column);
  choosing_column_ = false;
}

void VoucherWindow::PickLineAccount() {
  platform::RunHandler([this] {
    if (Header().FieldByName("Posted").AsBoolean()) return;
    cairn::TCairnTable& line = *Lines();
    int32_t account_id = IntegerOf(line.FieldByName("GLAccountID"));
    if (!PickAccount(Context(), account_id)) return;
    if (!EditingState(line)) {
      if (line.IsEmpty()) {
        line.Append();
      } else {
        line.Edit();
      }
    }
    line.FieldByName("GLAccountID").SetAsInteger(account_id);
  });
}

void VoucherWindow::CopyVoucher(int32_t jv_id) {
  VoucherTables source(Context().Database());
  const std::optional<Voucher> copied = source.ReadVoucher(jv_id);
  if (!copied) throw std::runtime_error("The JV no longer exists");
  if (copied->source != "GL") {
    throw std::runtime_error("Unable to copy JV '" + std::to_string(copied->number) + "'...\rIts source is not GL");
  }
  cairn::TCairnTable& header = Header();
  cairn::TCairnTable& lines = *Lines();
  // The header's controls stay enabled: its master link must follow it to the new voucher.
  lines.DisableControls();
  copying_ = true;
  try {
    Insert();
    header.FieldByName("TransDescription").SetAsString(copied->description);
    header.FieldByName("JVAmount").SetAsCurrency(AmountOf(source.Vouchers().FieldByName("JVAmount")));
    header.FieldByName("AutoReverse").SetAsBoolean(copied->auto_reverse);
    // The first line's insert takes the (empty) snapshot of the new voucher's lines, so Cancel
    // deletes every line written here.
    for (const VoucherLine& line : copied->lines) {
      lines.Append();
      lines.FieldByName("JVID").SetAsInteger(JVID());
      lines.FieldByName("Seq").SetAsInteger(line.seq);
      lines.FieldByName("GLAccountID").SetAsInteger(line.account_id);
      lines.FieldByName("GLAmount").SetAsCurrency(line.amount);
      lines.Post();
    }
  } catch (...) {
    copying_ = false;
    lines.EnableControls();
    throw;
  }
  copying_ = false;
  lines.EnableControls();
  lines.First();
  RecountTotals();
  SetCaption("New (copied) Journal Voucher");
  Show();
}

void VoucherWindow::Unpost() {
  platform::RunHandler([this] {
    // Only what the button offers: a posted voucher of the ledger's own, of an open year.
    if (!btnUnpost->isVisible() || !btnUnpost->isEnabled()) return;
    if (platform::MessageBox("Unpost this JV?", platform::MessageIcon::kConfirmation,
                             platform::MessageButtons::kYesNo) != platform::mrYes) {
      return;
    }
    const int32_t jv_id = JVID();
    {
      platform::HourglassCursor hourglass;
      UnpostVoucher(Context().Database(), jv_id, AskRetry);
    }
    Header().Refresh();
    Lines()->Refresh();
    RecountTotals();
    ShowRecordState();
    try {
      OnSaved(platform::Variant(jv_id));
    } catch (const std::exception&) {
      // The list not finding the voucher again does not undo the unposting.
    }
  });
}

void RegisterVoucherWindow(CommandTable& commands) {
  commands.RegisterWindow("frmJV", [](ApplicationContext& context) -> platform::Form& {
    return platform::Application::Instance().CreateForm<VoucherWindow>(context);
  });
}

}  // namespace kestal
