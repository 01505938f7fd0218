#include "app/ledger/vouchers/voucher_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <stdexcept>

#include "app/kit/core/control_record.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/money.h"
#include "app/kit/detail_lines.h"
#include "app/kit/posting_dialog.h"
#include "app/ledger/accounts/account_lines.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/voucher_unposter.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_format.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

constexpr const char* kPostedMessage =
    "Posted JVs cannot be changed...\r\rTo make changes you need to unpost the JV using the button at the top right "
    "(not available for JVs created by AP or AR, or JVs from a prior closed year).";
constexpr const char* kOtherSourceMessage = "JVs created by AP or AR cannot be changed.";

std::string Shown(platform::Currency amount) {
  return platform::FormatFloat(kMoneyFormat, static_cast<double>(platform::CurrencyToFloat(amount)));
}

}  // namespace

std::string VoucherTotals::Label() const { return "Debits: " + Shown(debit) + "   Credits: " + Shown(credit); }

VoucherWindow::VoucherWindow(ApplicationContext& context)
    : EntryWindow(context, "frmJV", "Journal Voucher", "JV", &VoucherFields()) {
  DetailLines& lines = SetLines("JVDet", &VoucherLineFields(), "JVID", "JVID;Seq", "Seq");
  BuildHeader();
  DBGrid1 = &lines.AddGrid(
      ContentLayout(), {{.field = "GLAmount", .width = 110}, AccountColumn(90), {.field = "AccountName", .width = 260}},
      editTransDescription);
  auto* bottom = new QHBoxLayout;
  lblTotals = new platform::Label(VoucherTotals{}.Label(), this);
  bottom->addWidget(lblTotals);
  ContentLayout()->addLayout(bottom);
  const DialogButtons buttons = AddOkCancelRow(bottom);
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  AddRequired(editTransDescription, "TransDescription");
  SetKey("JVID", editJVNumber, "JV no. already exists for this period");
  SetPostedField("Posted", kPostedMessage);
  UseCalendarButton(Header().FieldByName("TransDate"), btnTransDate);
  CheckPeriodOnSave("GLYear", "GLPeriod", editGLPeriod);
  ShowFieldAs("TransDescription", [this](bool) { return DescriptionText(); });
  OnSaveChecks.Add([this] { CheckBalance(); });
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { RefuseOtherSources(); });
  HeaderEvents().OnNewRecord.Add([this](platform::TDataSet& jv) { NewVoucher(jv); });
  HeaderEvents().AfterInsert.Add([this](platform::TDataSet&) {
    totals_ = {};
    lblTotals->SetCaption(totals_.Label());
  });
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    // A record reached (not a field typed) shows that voucher's totals.
    if (field == nullptr && !platform::IsEditing(Header().State())) RecountTotals();
    ShowRecordState();
  });
  HeaderSourceEvents().StateChange.Add([this] { ShowRecordState(); });
  CheckLineAccounts(*this, kAccountColumn, kNameColumn, [this] { return copying_; });
  lines.OnLinesChanged.Add([this] { RecountTotals(); });
  OnShow.Add([this] {
    // A voucher located before the window was shown; a new or copied one has its caption.
    if (Header().State() != platform::dsInsert) {
      RecountTotals();
      ShowRecordState();
    }
    editTransDescription->setFocus();
  });
}

void VoucherWindow::BuildHeader() {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  auto edit = [&](const char* field, int width) { return BoundEdit(header, field, width); };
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
  chkAutoReverse = Bound(new platform::DBCheckBox("Auto-Reverse", header), "AutoReverse");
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
}

void VoucherWindow::NewVoucher(platform::TDataSet& jv) {
  {
    ControlRecord control(Context().Database(), "JVCtl");
    jv.FieldByName("JVID").SetAsInteger(Detail()->UnusedKey(control, "NextJVID"));
    jv.FieldByName("JVNumber").SetAsInteger(control.Next("NextJVNumber", NumberFamily{1001, 10'000'000}));
    control.Post();
  }
  jv.FieldByName("TransDate").SetAsDateTime(platform::Date());
  jv.FieldByName("AutoReverse").SetAsBoolean(false);
  jv.FieldByName("Posted").SetAsBoolean(false);
  jv.FieldByName("Source").SetAsString("GL");
  jv.FieldByName("TransType").SetAsString("JV");
  const DefaultPeriod defaults = NewDocumentPeriod(Context().Company());
  jv.FieldByName("GLPeriod").SetAsInteger(defaults.period);
  jv.FieldByName("GLYear").SetAsInteger(defaults.year);
}

int32_t VoucherWindow::JVID() const { return IntegerOf(Header().FieldByName("JVID")); }

void VoucherWindow::RefuseOtherSources() {
  // The kit refused a posted voucher already; the ledger's own vouchers alone are typed here.
  const std::string source = Header().FieldByName("Source").AsString();
  if (source == "AP" || source == "AR") {
    platform::MessageBox(kOtherSourceMessage, platform::MessageIcon::kInformation);
    platform::Abort();
  }
}

void VoucherWindow::CheckBalance() {
  if (Posted()) return;
  RecountTotals();
  if (totals_.OutOfBalance() != 0) {
    DBGrid1->setFocus();
    throw std::runtime_error(OutOfBalanceMessage(totals_.OutOfBalance()));
  }
  if (totals_.debit == 0) {
    DBGrid1->setFocus();
    throw std::runtime_error("GL Amounts have not been entered");
  }
}

void VoucherWindow::RecountTotals() {
  totals_ = {};
  if (platform::IsEditing(Header().State()) || !Header().IsEmpty()) {
    Detail()->ForEachStored([this](platform::TDataSet& line) {
      const platform::Currency amount = AmountOf(line.FieldByName("GLAmount"));
      platform::Currency& side = amount > 0 ? totals_.debit : totals_.credit;
      side = AddMoney(side, amount);
    });
    if (platform::IsEditing(Header().State()) && AmountOf(Header().FieldByName("JVAmount")) != totals_.debit) {
      Header().FieldByName("JVAmount").SetAsCurrency(totals_.debit);
    }
  }
  if (lblTotals != nullptr) lblTotals->SetCaption(totals_.Label());
}

void VoucherWindow::ShowRecordState() {
  if (lblPosted == nullptr) return;
  cairn::TCairnTable& header = Header();
  const bool posted = Posted();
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
  Detail()->ShowState(posted);
}

std::string VoucherWindow::DescriptionText() {
  cairn::TCairnTable& header = Header();
  const std::string description = header.FieldByName("TransDescription").AsString();
  const std::string source = header.FieldByName("Source").AsString();
  if (source != "AP" && source != "AR") return description;
  const bool payables = source == "AP";
  const char* key = payables ? "VendorID" : "CustomerID";
  try {
    const platform::Variant found = Read()
                                        .Get(payables ? "Vendor" : "Customer")
                                        .Lookup(key, platform::Variant(IntegerOf(header.FieldByName(key))),
                                                payables ? "VendorName;VendorNo" : "CustomerName;CustomerNo");
    if (!found.IsArray() || found.Items().size() != 2) return description;
    return description + " for " + found.Items()[0].AsString() + " (" + found.Items()[1].AsString() + ")";
  } catch (const std::exception&) {
    // A name that cannot be read leaves the description as it is.
    return description;
  }
}

void VoucherWindow::AppendLine() { Detail()->Append(); }

void VoucherWindow::PickLineAccount() { Detail()->PickInColumn(kAccountColumn); }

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
    TellSaved(platform::Variant(jv_id));
  });
}

void RegisterVoucherWindow(WindowRegistry& windows) { windows.AddEntry<VoucherWindow>("frmJV"); }

}  // namespace kestal
