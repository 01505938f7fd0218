#include "app/payables/cheques/ap_cheque_window.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/controls/control_row.h"
#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/ap_cheque_batch.h"
#include "app/payables/ap_cheque_numbers.h"
#include "app/payables/ap_cheque_rules.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

constexpr const char* kVendorFixed = "Vendor cannot be changed unless invoices are removed first";

const DocumentKind& ChequeKind() {
  static const DocumentKind kind{
      .form = "frmAPCheque",
      .caption = "AP Cheque",
      .table = "APCheq",
      .fields = &APChequeFields(),
      .key_field = "ChequeID",
      .lines_table = "APInvChq",
      .line_fields = &APChequeLineFields(),
      .control_table = "APChqCtl",
      .next_key = "NextChequeID",
      .keys = kChequeKeys,
      .date_field = "ChequeDate",
      .new_values = {{"Reconciled", platform::Variant(false)}, {"Void", platform::Variant(false)}},
      .empty_period = EntryWindow::EmptyPeriod::kRefused,
      .new_caption = "New Cheque",
      .shown_prefix = "Cheque ",
      .shown_field = "ChequeNo",
      .posted_message = kChequePostedMessage,
      .key_box = "ChequeNo"};
  return kind;
}

bool NoKey(const platform::TField& field) { return field.IsNull() || field.AsInteger() == 0; }
double DateOf(const platform::TField& field) { return field.IsNull() ? 0.0 : field.AsDateTime(); }

}  // namespace

APChequeWindow::APChequeWindow(ApplicationContext& context)
    : DocumentWindow(context, ChequeKind()),
      vendors_(AddLookupSlots(InvoiceVendors())),
      banks_(Read().Get("Bank", "BankName1")) {
  DetailLines& lines = *Detail();

  // The invoices the invoice column offers: the vendor's, in number order, those that still owe or
  // that this cheque pays, never one another unposted cheque pays.
  invoices_ = std::make_unique<OfferedInvoices>(
      Context(), Read(), *Lines(), InvoiceSource{"APInv", "VendorIDInvoiceNo", "APInvoiceID"},
      [](platform::TDataSet& invoice) { return AmountOf(invoice.FieldByName("Owing")) != 0; });

  LayOutHeader();
  DBGrid1 = &lines.AddGrid(ContentLayout(),
                           {{.field = "InvoiceNo", .width = 84, .title = "Invoice no."},
                            {.field = "InvoiceDate", .width = 72, .title = "Date", .read_only = true},
                            {.field = "DueDate", .width = 72, .title = "Due", .read_only = true},
                            {.field = "InvoiceAmount", .width = 88, .title = "Amount", .read_only = true},
                            {.field = "Owing", .width = 88, .read_only = true},
                            {.field = "DiscountAmount", .width = 80, .title = "Discount", .read_only = true},
                            {.field = "PaymentAmount", .width = 88, .title = "Payment"}},
                           chkVoid);
  const DialogButtons buttons = AddOkCancelRow();
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  lines.AddRequired("APInvoiceID", "Invoice");
  OnFirstChecks.Add([this] { FirstChecks(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  OnCancelEdits.Add([this] { putting_back_ = true; });
  HeaderEvents().AfterCancel.Add([this](platform::TDataSet&) { putting_back_ = false; });
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { putting_back_ = false; });
  HeaderEvents().Changed("VendorID").Add([this](platform::TField&) { VendorChanged(); });
  HeaderEvents().Changed("Void").Add([this](platform::TField&) { VoidChanged(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    if (field == nullptr && !platform::IsEditing(Header().State())) ReadChoices();
  });
  OnRecordShown.Add([this] { ShowCheque(); });
  lines.Events().Validate("APInvoiceID").Add([this](platform::TField& invoice) { ValidateInvoice(invoice); });
  lines.Events().Changed("APInvoiceID").Add([this](platform::TField&) { InvoicePicked(); });
  lines.OnLineChecks.Add([this] { CheckLine(); });
  lines.OnLinesChanged.Add([this] {
    CountAmount();
    ReadChoices();
  });
  // Enter on a typed vendor number goes on to the cheque number, past the vendor's name.
  UseEnterOnTo(*this, *editVendorNo, *editChequeNo);
  OnShow.Add([this] {
    ReadChoices();
    editVendorNo->setFocus();
  });
}

void APChequeWindow::LayOutHeader() {
  QWidget* vendor_row = PartySlot(vendors_, "VendorID", "editVendorNo", SlotRules{.fixed_while_lines = kVendorFixed});
  editVendorNo = &vendors_.Box("VendorID");
  cboVendor = &vendors_.List("VendorID");
  cboBank = Bound(new platform::DBLookupComboBox(this), "BankID");
  cboBank->setObjectName("cboBank");
  banks_.Bind(*cboBank, "BankID", "BankName");
  cboBank->setMinimumWidth(200);
  btnBank = new platform::SpeedButton("...", this);
  btnBank->setObjectName("btnBank");
  btnBank->OnClick = [this] { OpenBanks(); };
  chkVoid = Bound(new platform::DBCheckBox("Void:", this), "Void");
  chkVoid->setObjectName("chkVoid");
  txtAddress = new platform::Label("", this);
  txtTerms = new platform::Label("", this);
  lblReconciled = new platform::Label("Reconciled", this);
  lblReconciled->setStyleSheet("color: purple; font-weight: bold;");
  lblReconciled->setVisible(false);
  platform::SpeedButton* date_button = nullptr;
  BuildHeader({{HeaderCell::Control("Vendor", vendor_row, 3), HeaderCell::Posted()},
               {HeaderCell::Gap(), HeaderCell::Control("", txtAddress, 3), HeaderCell::Control("", lblReconciled)},
               {HeaderCell::Gap(), HeaderCell::Control("", txtTerms, 3)},
               {HeaderCell::Field("Cheque no.", "ChequeNo", 90, &editChequeNo),
                HeaderCell::Control("Bank", ControlRow(this, {cboBank, btnBank}))},
               {HeaderCell::Field("Cheque Amount", "ChequeAmount", 110, &editChequeAmount),
                HeaderCell::Date("Date", "ChequeDate", &editChequeDate, &date_button)},
               {HeaderCell::Control("", chkVoid), HeaderCell::Gap(), HeaderCell::Period()}},
              3);
  editChequeAmount->setReadOnly(true);
  editChequeAmount->setFocusPolicy(Qt::ClickFocus);
}

int32_t APChequeWindow::ChequeID() const { return IntegerOf(Header().FieldByName("ChequeID")); }

int32_t APChequeWindow::CurrencyOfVendor() {
  const platform::TField& vendor = Header().FieldByName("VendorID");
  if (NoKey(vendor)) return 0;
  const platform::Variant currency =
      Read().Get("Vendor").Lookup("VendorID", platform::Variant(vendor.AsInteger()), "CurrencyID");
  return currency.IsNullOrEmpty() ? 0 : currency.AsInteger();
}

// ---- The invoices offered.

void APChequeWindow::ReadChoices() {
  std::set<int32_t> on_this_cheque;
  Detail()->ForEachStored(
      [&](platform::TDataSet& line) { on_this_cheque.insert(IntegerOf(line.FieldByName("APInvoiceID"))); });
  invoices_->Read(IntegerOf(Header().FieldByName("VendorID")), std::move(on_this_cheque),
                  InvoicesOnUnpostedCheques(Context().Database(), ChequeID()));
}

std::vector<std::string> APChequeWindow::InvoiceChoices() { return invoices_->Numbers(); }

// ---- Lines.

namespace {

ChequeInvoice InvoiceRead(cairn::TCairnTable& invoices) {
  ChequeInvoice invoice;
  invoice.amount = AmountOf(invoices.FieldByName("InvoiceAmount"));
  invoice.paid = AmountOf(invoices.FieldByName("PaidAmount"));
  invoice.owing = AmountOf(invoices.FieldByName("Owing"));
  invoice.discount = AmountOf(invoices.FieldByName("DiscountAmount"));
  invoice.discount_date = DateOf(invoices.FieldByName("DiscountDate"));
  invoice.discount_taken = invoices.FieldByName("DiscountTaken").AsBoolean();
  return invoice;
}

}  // namespace

void APChequeWindow::ValidateInvoice(platform::TField& invoice) {
  if (putting_back_ || invoice.IsNull()) return;
  cairn::TCairnTable& invoices = Read().Get("APInv");
  // Posted or paid meanwhile by another copy: read afresh.
  invoices.Refresh();
  if (!invoices.Locate("APInvoiceID", platform::Variant(invoice.AsInteger()), {})) {
    throw std::runtime_error("Invoice not found");
  }
  const std::string number = invoices.FieldByName("InvoiceNo").AsString();
  if (!invoices.FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Invoice '" + number + "' has not been posted");
  }
  const platform::TField& seq = Lines()->FieldByName("Seq");
  bool elsewhere = false;
  Detail()->ForEachStored([&](platform::TDataSet& line) {
    if (IntegerOf(line.FieldByName("APInvoiceID")) != invoice.AsInteger()) return;
    if (seq.IsNull() || IntegerOf(line.FieldByName("Seq")) != seq.AsInteger()) elsewhere = true;
  });
  if (elsewhere) throw std::runtime_error("Invoice '" + number + "' is already on this cheque");
  if (InvoicesOnUnpostedCheques(Context().Database(), ChequeID()).count(invoice.AsInteger()) != 0) {
    throw std::runtime_error("Invoice '" + number + "' is already on another unposted cheque");
  }
}

void APChequeWindow::InvoicePicked() {
  cairn::TCairnTable& lines = *Lines();
  if (putting_back_ || lines.FieldByName("APInvoiceID").IsNull()) return;
  cairn::TCairnTable& invoices = Read().Get("APInv");
  if (!invoices.Locate("APInvoiceID", platform::Variant(lines.FieldByName("APInvoiceID").AsInteger()), {})) return;
  lines.FieldByName("PaymentAmount")
      .SetAsCurrency(ProposedPayment(InvoiceRead(invoices), DateOf(Header().FieldByName("ChequeDate"))));
}

void APChequeWindow::CheckLine() {
  if (putting_back_) return;
  cairn::TCairnTable& lines = *Lines();
  cairn::TCairnTable& invoices = Read().Get("APInv");
  const int32_t id = IntegerOf(lines.FieldByName("APInvoiceID"));
  if (!invoices.Locate("APInvoiceID", platform::Variant(id), {})) {
    invoices.Refresh();
    if (!invoices.Locate("APInvoiceID", platform::Variant(id), {})) throw std::runtime_error("Invoice not found");
  }
  const platform::Currency due = AmountDue(InvoiceRead(invoices), DateOf(Header().FieldByName("ChequeDate")));
  if (const std::optional<std::string> refusal = PaymentRefusal(due, AmountOf(lines.FieldByName("PaymentAmount")))) {
    Detail()->SelectColumn(kPaymentColumn);
    throw std::runtime_error(*refusal);
  }
}

void APChequeWindow::CountAmount() {
  if (Posted()) return;
  bool any = false;
  MoneySum total;
  Detail()->ForEachStored([&](platform::TDataSet& line) {
    any = true;
    total += AmountOf(line.FieldByName("PaymentAmount"));
  });
  cairn::TCairnTable& header = Header();
  platform::TField& amount = header.FieldByName("ChequeAmount");
  if (amount.IsNull() != !any || AmountOf(amount) != total.Total()) {
    if (!platform::IsEditing(header.State())) HeaderSource().Edit();
    if (any) {
      amount.SetAsCurrency(total.Total());
    } else {
      amount.Clear();
    }
  }
}

// ---- The header.

void APChequeWindow::VendorChanged() {
  if (putting_back_) return;
  ReadChoices();
  if (NoKey(Header().FieldByName("VendorID"))) return;
  const int32_t wanted = CurrencyOfVendor();
  cairn::TCairnTable& banks = Read().Get("Bank", "BankName1");
  platform::TField& bank = Header().FieldByName("BankID");
  if (!NoKey(bank)) {
    const platform::Variant current = banks.Lookup("BankID", platform::Variant(bank.AsInteger()), "CurrencyID");
    if (!current.IsNullOrEmpty() && current.AsInteger() == wanted) return;
  }
  // The first bank by name that keeps the vendor's currency; none leaves the bank as it was.
  for (banks.First(); !banks.Eof(); banks.Next()) {
    if (IntegerOf(banks.FieldByName("CurrencyID")) == wanted) {
      bank.SetAsInteger(IntegerOf(banks.FieldByName("BankID")));
      return;
    }
  }
}

void APChequeWindow::SetVoid(bool is_void) {
  if (!platform::IsEditing(Header().State())) HeaderSource().Edit();
  Header().FieldByName("Void").SetAsBoolean(is_void);
}

void APChequeWindow::VoidChanged() {
  if (putting_back_) return;
  cairn::TCairnTable& header = Header();
  if (header.FieldByName("Void").AsBoolean()) {
    for (const char* field : {"ChequeDate", "GLPeriod", "GLYear"}) header.FieldByName(field).Clear();
    return;
  }
  // A zero default leaves the period empty, unlike a new cheque's, which falls back on today's.
  header.FieldByName("ChequeDate").SetAsDateTime(platform::Date());
  const CompanyPeriods company = CompanyPeriods::Of(Context().Company());
  if (company.default_period > 0) header.FieldByName("GLPeriod").SetAsInteger(company.default_period);
  if (company.default_year > 0) header.FieldByName("GLYear").SetAsInteger(company.default_year);
}

void APChequeWindow::CheckNumber() {
  cairn::TCairnTable& header = Header();
  const platform::TField& number = header.FieldByName("ChequeNo");
  if (number.IsNull()) return;
  if (number.AsInteger() <= 0) Refuse(editChequeNo, kChequeNumberNotAboveZero);
  const int32_t bank = IntegerOf(header.FieldByName("BankID"));
  if (FirstUsedChequeNumber(Context().Database(), bank, number.AsInteger(), number.AsInteger(), ChequeID())) {
    Refuse(editChequeNo, ChequeNumberUsedMessage(number.AsInteger()));
  }
}

void APChequeWindow::FirstChecks() {
  cairn::TCairnTable& header = Header();
  if (NoKey(header.FieldByName("BankID"))) Refuse(cboBank, "Field 'Bank' must have a value");
  if (Posted()) {
    SkipLaterChecks();
    return;
  }
  if (header.FieldByName("Void").AsBoolean()) {
    bool any_line = false;
    Detail()->ForEachStored([&](platform::TDataSet&) { any_line = true; });
    if (any_line) Refuse(DBGrid1, "Invoices must not be entered if \"Void\" selected");
    if (!NoKey(header.FieldByName("VendorID"))) Refuse(editVendorNo, "Vendor must not be entered if \"Void\" selected");
    if (NoKey(header.FieldByName("ChequeNo"))) Refuse(editChequeNo, "Cheque no. must be entered if \"Void\" selected");
    if (!header.FieldByName("ChequeDate").IsNull()) {
      Refuse(editChequeDate, "Cheque Date must not be entered if \"Void\" selected");
    }
    if (!header.FieldByName("GLYear").IsNull() || !header.FieldByName("GLPeriod").IsNull()) {
      Refuse(editGLPeriod, "GL Period must not be entered if \"Void\" selected");
    }
    CheckNumber();
    SkipLaterChecks();
    return;
  }
  vendors_.Require("VendorID", "Field 'Vendor' must have a value");
  // Read afresh in a table of its own: the bank list's table is not moved under its combo box.
  std::unique_ptr<cairn::TCairnTable> banks = OpenReadOnlyTable(Context(), "Bank");
  const int32_t bank = header.FieldByName("BankID").AsInteger();
  if (!banks->Locate("BankID", platform::Variant(bank), {})) Refuse(cboBank, "Bank no longer exists");
  if (IntegerOf(banks->FieldByName("CurrencyID")) != CurrencyOfVendor()) {
    Refuse(cboBank, "Bank must be same currency as vendor");
  }
  if (header.FieldByName("ChequeDate").IsNull()) Refuse(editChequeDate, "Field 'Cheque Date' must have a value");
}

void APChequeWindow::SaveChecks() {
  RequireLines("Invoices have not been entered");
  if (AmountOf(Header().FieldByName("ChequeAmount")) < 0) {
    Refuse(DBGrid1, "Cheque Amount cannot be less than zero");
  }
  CheckNumber();
}

void APChequeWindow::ShowCheque() {
  cairn::TCairnTable& header = Header();
  lblReconciled->setVisible(header.FieldByName("Reconciled").AsBoolean());
  const bool numbered = !NoKey(header.FieldByName("ChequeNo"));
  const bool is_new = header.State() == platform::dsInsert;
  if (numbered) {
    SetCaption("Cheque " + header.FieldByName("ChequeNo").AsString());
  } else if (is_new && NoKey(header.FieldByName("VendorID"))) {
    SetCaption("New Cheque");
  } else {
    SetCaption("Cheque (Not Printed)");
  }
  const platform::TField& vendor = header.FieldByName("VendorID");
  cairn::TCairnTable& vendors = Read().Get("Vendor");
  const bool chosen = !NoKey(vendor) && vendors.Locate("VendorID", platform::Variant(vendor.AsInteger()), {});
  txtAddress->SetCaption(chosen ? OneLineAddress(PartyAddress::Of(vendors)) : std::string());
  txtTerms->SetCaption(chosen ? TermsText(vendors) : std::string());
  txtAddress->setVisible(chosen);
  txtTerms->setVisible(chosen);
  editVendorNo->setReadOnly(Posted());
}

void APChequeWindow::OpenBanks() {
  platform::RunHandler([this] {
    const platform::TField& bank = Header().FieldByName("BankID");
    WindowArguments arguments;
    if (!NoKey(bank)) arguments = WindowArguments{{"BankID", platform::Variant(bank.AsInteger())}};
    OpenWindow(Context(), "frmBanks", arguments);
  });
}

void RegisterAPChequeWindow(WindowRegistry& windows) { windows.AddEntry<APChequeWindow>("frmAPCheque"); }

}  // namespace kestal
