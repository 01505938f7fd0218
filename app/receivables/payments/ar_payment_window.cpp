#include "app/receivables/payments/ar_payment_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/controls/control_row.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/shared_tables.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/payments/ar_payment_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

constexpr const char* kCustomerFixed = "Customer cannot be changed unless invoices are removed first";

const DocumentKind& PaymentKind() {
  static const DocumentKind kind{
      .form = "frmARPayment",
      .caption = "AR Payment",
      .table = "ARPmt",
      .fields = &PaymentFields(),
      .key_field = "PaymentID",
      .lines_table = "ARInvPmt",
      .line_fields = &PaymentRowFields(),
      .control_table = "ARPmtCtl",
      .next_key = "NextPaymentID",
      .date_field = "PaymentDate",
      .new_values = {{"Reconciled", platform::Variant(false)}},
      .empty_period = EntryWindow::EmptyPeriod::kRefused,
      .new_caption = "New Payment",
      .shown_prefix = "Payment Cheque ",
      .shown_field = "ChequeNo",
      .posted_message =
          "Posted payments cannot be changed...\r\rTo undo a payment after posting, you must "
          "\"reverse\" it (enter it again with the opposite amount).",
      .key_box = "ChequeNo"};
  return kind;
}

std::optional<platform::Currency> OptionalAmount(const platform::TField& field) {
  if (field.IsNull()) return std::nullopt;
  return AmountOf(field);
}

void SetAmount(platform::TField& field, const std::optional<platform::Currency>& amount) {
  if (amount) {
    field.SetAsCurrency(*amount);
  } else {
    field.Clear();
  }
}

bool NoKey(const platform::TField& field) { return field.IsNull() || field.AsInteger() == 0; }

}  // namespace

ARPaymentWindow::ARPaymentWindow(ApplicationContext& context)
    : DocumentWindow(context, PaymentKind()),
      customers_(AddLookupSlots(CustomerLookups())),
      banks_(Read().Get("Bank", "BankName1")) {
  DetailLines& lines = *Detail();

  // The invoices the invoice column offers: the customer's, in number order, those that still
  // owe or that this payment applies to, never one another unposted payment applies to.
  invoices_ = std::make_unique<OfferedInvoices>(
      Context(), Read(), *Lines(), InvoiceSource{"ARInv", "CustomerIDInvoiceNo", "ARInvoiceID"},
      [this](platform::TDataSet& invoice) {
        return !outstanding_only_ || AmountOf(invoice.FieldByName("Owing")) != 0;
      });

  LayOutHeader();
  DBGrid1 = &lines.AddGrid(ContentLayout(),
                           {{.field = "InvoiceNo", .width = 84, .title = "Invoice no."},
                            {.field = "InvoiceDate", .width = 72, .title = "Date", .read_only = true},
                            {.field = "Owing", .width = 88, .read_only = true},
                            {.field = "PaymentAmount", .width = 88, .title = "Payment"},
                            {.field = "DiscTakenAmount", .width = 80, .title = "Discount"},
                            {.field = "WriteOffAmount", .width = 80, .title = "Write-Off"},
                            {.field = "WriteOffGLAccount",
                             .width = 90,
                             .title = "W/O GL Acct.",
                             .picker = "frmGLAccountSearch",
                             .picked_key = "WriteOffGLAccountID"},
                            {.field = "AccountName", .width = 190, .title = "Name", .read_only = true}},
                           editGLYear);
  AddModeItems();
  const DialogButtons buttons = AddOkCancelRow();
  btnOK = buttons.ok;
  btnCancel = buttons.cancel;

  lines.AddRequired("ARInvoiceID", "Invoice");
  OnFirstChecks.Add([this] { FirstChecks(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  OnCancelEdits.Add([this] { putting_back_ = true; });
  HeaderEvents().AfterCancel.Add([this](platform::TDataSet&) { putting_back_ = false; });
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { putting_back_ = false; });
  HeaderEvents().Changed("CustomerID").Add([this](platform::TField&) { CustomerChanged(); });
  HeaderSourceEvents().DataChange.Add([this](platform::TField* field) {
    if (field == nullptr && !platform::IsEditing(Header().State())) ReadChoices();
  });
  OnRecordShown.Add([this] { ShowCustomer(); });
  lines.Events().Validate("ARInvoiceID").Add([this](platform::TField& invoice) { ValidateInvoice(invoice); });
  lines.Events().Changed("ARInvoiceID").Add([this](platform::TField&) { InvoicePicked(); });
  lines.Events().Changed("WriteOffAmount").Add([this](platform::TField& amount) { WriteOffChanged(amount); });
  lines.Events().Validate("WriteOffGLAccountID").Add([this](platform::TField& account) {
    if (putting_back_ || NoKey(account)) return;
    cairn::TCairnTable& accounts = Read().Get("GLAccnt");
    if (!accounts.Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
      throw std::runtime_error("GL Account not found...\rPress Esc or enter a different account no");
    }
    if (accounts.FieldByName("Suspended").AsBoolean()) throw std::runtime_error("GL Account has been suspended");
  });
  lines.OnLineChecks.Add([this] { CheckRow(); });
  lines.OnLinesChanged.Add([this] { ReadChoices(); });
  OnShow.Add([this] {
    ReadChoices();
    editCustomerNo->setFocus();
  });
}

void ARPaymentWindow::LayOutHeader() {
  QWidget* customer_row =
      PartySlot(customers_, "CustomerID", "editCustomerNo", SlotRules{.fixed_while_lines = kCustomerFixed});
  editCustomerNo = &customers_.Box("CustomerID");
  cboCustomer = &customers_.List("CustomerID");
  btnCustomer = &customers_.Button("CustomerID");
  cboBank = Bound(new platform::DBLookupComboBox(this), "BankID");
  cboBank->setObjectName("cboBank");
  banks_.Bind(*cboBank, "BankID", "BankName");
  cboBank->setMinimumWidth(200);
  btnBank = new platform::SpeedButton("...", this);
  btnBank->setObjectName("btnBank");
  btnBank->OnClick = [this] { OpenBanks(); };
  lblAddress = new platform::Label("", this);
  lblReconciled = new platform::Label("Reconciled", this);
  lblReconciled->setStyleSheet("color: purple; font-weight: bold;");
  lblReconciled->setVisible(false);
  BuildHeader({{HeaderCell::Control("Customer", customer_row, 3), HeaderCell::Posted()},
               {HeaderCell::Gap(), HeaderCell::Control("", lblAddress, 3), HeaderCell::Control("", lblReconciled)},
               {HeaderCell::Field("Cheque no.", "ChequeNo", 90, &editChequeNo),
                HeaderCell::Control("Bank", ControlRow(this, {cboBank, btnBank}))},
               {HeaderCell::Field("Cheque Amount", "ChequeAmount", 110, &editChequeAmount),
                HeaderCell::Date("Date", "PaymentDate", &editPaymentDate, &btnPaymentDate)},
               {HeaderCell::Gap(2), HeaderCell::Period()}},
              3);
  editChequeNo->setMaxLength(8);
}

void ARPaymentWindow::AddModeItems() {
  auto* popup = DBGrid1->findChild<platform::PopupMenu*>();
  if (popup == nullptr) return;
  QAction* first = popup->actions().isEmpty() ? nullptr : popup->actions().front();
  mnuOutstanding = popup->AddItem("Outstanding");
  mnuOutstanding->SetChecked(true);
  mnuOutstanding->OnClick = [this] { SetOutstandingOnly(mnuOutstanding->Checked()); };
  if (first != nullptr) {
    popup->removeAction(mnuOutstanding);
    popup->insertAction(first, mnuOutstanding);
  }
  popup->addSeparator();
  const std::pair<const char*, ApplicationMode> modes[] = {
      {"Pay + no discount", ApplicationMode::kNoDiscount},
      {"Pay + take discount", ApplicationMode::kTakeDiscount},
      {"Pay + discount if eligible", ApplicationMode::kDiscountIfEligible},
      {"Write-off", ApplicationMode::kWriteOff}};
  for (const auto& [caption, mode] : modes) {
    popup->AddItem(caption, [this, mode = mode] { platform::RunHandler([this, mode] { ApplyToRow(mode); }); });
  }
}

int32_t ARPaymentWindow::PaymentID() const { return IntegerOf(Header().FieldByName("PaymentID")); }

// ---- The invoices offered.

void ARPaymentWindow::ReadChoices() {
  const int32_t payment_id = PaymentID();
  std::set<int32_t> on_this_payment, on_other_payments, unposted;
  {
    auto payments = Context().NewTable("ARPmt");
    payments->Open();
    for (payments->First(); !payments->Eof(); payments->Next()) {
      const int32_t id = IntegerOf(payments->FieldByName("PaymentID"));
      if (id != payment_id && !payments->FieldByName("Posted").AsBoolean()) unposted.insert(id);
    }
  }
  {
    auto rows = Context().NewTable("ARInvPmt");
    rows->Open();
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const int32_t id = IntegerOf(rows->FieldByName("PaymentID"));
      const int32_t invoice = IntegerOf(rows->FieldByName("ARInvoiceID"));
      if (id == payment_id) on_this_payment.insert(invoice);
      if (unposted.count(id) != 0) on_other_payments.insert(invoice);
    }
  }
  invoices_->Read(IntegerOf(Header().FieldByName("CustomerID")), std::move(on_this_payment),
                  std::move(on_other_payments));
}

void ARPaymentWindow::SetOutstandingOnly(bool outstanding) {
  outstanding_only_ = outstanding;
  if (mnuOutstanding != nullptr && mnuOutstanding->Checked() != outstanding) mnuOutstanding->SetChecked(outstanding);
  ReadChoices();
}

std::vector<std::string> ARPaymentWindow::InvoiceChoices() { return invoices_->Numbers(); }

// ---- Rows.

InvoiceTerms ARPaymentWindow::RowTerms() {
  cairn::TCairnTable& invoices = Read().Get("ARInv");
  const int32_t id = IntegerOf(Lines()->FieldByName("ARInvoiceID"));
  if (!invoices.Locate("ARInvoiceID", platform::Variant(id), {})) {
    invoices.Refresh();
    if (!invoices.Locate("ARInvoiceID", platform::Variant(id), {})) throw std::runtime_error("Invoice not found");
  }
  auto number = [](const platform::TField& field) { return field.IsNull() ? 0.0 : field.AsFloat(); };
  return InvoiceTerms{.owing = AmountOf(invoices.FieldByName("Owing")),
                      .amount = AmountOf(invoices.FieldByName("InvoiceAmount")),
                      .discount_percent = number(invoices.FieldByName("DiscPC")),
                      .discount_days = IntegerOf(invoices.FieldByName("DiscDays")),
                      .invoice_date = number(invoices.FieldByName("InvoiceDate"))};
}

void ARPaymentWindow::ValidateInvoice(platform::TField& invoice) {
  // Invoice keys start at 0: only an empty key names no invoice.
  if (putting_back_ || invoice.IsNull()) return;
  cairn::TCairnTable& invoices = Read().Get("ARInv");
  // Posted meanwhile by another copy: read afresh.
  invoices.Refresh();
  if (!invoices.Locate("ARInvoiceID", platform::Variant(invoice.AsInteger()), {})) {
    throw std::runtime_error("Invoice not found");
  }
  const std::string number = invoices.FieldByName("InvoiceNo").AsString();
  if (!invoices.FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Invoice '" + number + "' has not been posted");
  }
  const platform::TField& seq = Lines()->FieldByName("Seq");
  bool elsewhere = false;
  Detail()->ForEachStored([&](platform::TDataSet& row) {
    if (IntegerOf(row.FieldByName("ARInvoiceID")) != invoice.AsInteger()) return;
    if (seq.IsNull() || IntegerOf(row.FieldByName("Seq")) != seq.AsInteger()) elsewhere = true;
  });
  if (elsewhere) throw std::runtime_error("Invoice '" + number + "' is already on this payment");
}

void ARPaymentWindow::InvoicePicked() {
  if (putting_back_ || Lines()->FieldByName("ARInvoiceID").IsNull()) return;
  ApplyToRow(ApplicationMode::kDiscountIfEligible);
}

void ARPaymentWindow::ApplyToRow(ApplicationMode mode) {
  cairn::TCairnTable& lines = *Lines();
  if (lines.IsEmpty() && !platform::IsEditing(lines.State())) return;
  if (lines.FieldByName("ARInvoiceID").IsNull()) return;
  if (!platform::IsEditing(lines.State())) lines.Edit();
  const platform::TField& date = Header().FieldByName("PaymentDate");
  const ApplicationAmounts amounts = ApplyMode(mode, RowTerms(), date.IsNull() ? 0.0 : date.AsDateTime());
  SetAmount(lines.FieldByName("PaymentAmount"), amounts.payment);
  SetAmount(lines.FieldByName("DiscTakenAmount"), amounts.discount);
  SetAmount(lines.FieldByName("WriteOffAmount"), amounts.write_off);
}

void ARPaymentWindow::WriteOffChanged(platform::TField& write_off) {
  if (putting_back_) return;
  platform::TField& account = Lines()->FieldByName("WriteOffGLAccountID");
  if (write_off.IsNull() || AmountOf(write_off) == 0) {
    if (!account.IsNull()) account.Clear();
    return;
  }
  if (!NoKey(account)) return;
  // The customer's currency names the account write-offs go to unless the row names another.
  const platform::Variant currency =
      Read()
          .Get("Customer")
          .Lookup("CustomerID", platform::Variant(IntegerOf(Header().FieldByName("CustomerID"))), "CurrencyID");
  if (currency.IsNullOrEmpty()) return;
  const platform::Variant fallback = Read().Get("Currency").Lookup("CurrencyID", currency, "DfltWriteOffGLAccountID");
  if (!fallback.IsNullOrEmpty() && fallback.AsInteger() != 0) account.SetAsInteger(fallback.AsInteger());
}

void ARPaymentWindow::CheckRow() {
  if (putting_back_) return;
  cairn::TCairnTable& lines = *Lines();
  const ApplicationAmounts row{.payment = OptionalAmount(lines.FieldByName("PaymentAmount")),
                               .discount = OptionalAmount(lines.FieldByName("DiscTakenAmount")),
                               .write_off = OptionalAmount(lines.FieldByName("WriteOffAmount"))};
  const platform::Currency owing = RowTerms().owing;
  const platform::Currency left = LeftOwing(owing, row);
  const platform::Currency before_write_off = LeftOwing(owing, {.payment = row.payment, .discount = row.discount});
  const platform::TField& account = lines.FieldByName("WriteOffGLAccountID");
  const bool writes_off = row.write_off.value_or(0) != 0;
  if (writes_off && NoKey(account)) {
    Detail()->SelectColumn(kAccountColumn);
    throw std::runtime_error(std::string("Field 'Write-off GL Account' must have a value") + kLineUndo);
  }
  if (!NoKey(account) && !Read().Get("GLAccnt").Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
    Detail()->SelectColumn(kAccountColumn);
    throw std::runtime_error(std::string("GL Account not found") + kLineUndo);
  }
  if (row.discount.value_or(0) != 0 && left != 0) {
    Detail()->SelectColumn(kDiscountColumn);
    throw std::runtime_error(std::string("Discount can only be taken if invoice is fully paid") + kLineUndo);
  }
  if (!NoKey(account) && !row.write_off && before_write_off != 0) {
    if (platform::MessageBox("Do you want to write off the remaining " + MessageAmount(before_write_off) + "?",
                             platform::MessageIcon::kConfirmation,
                             platform::MessageButtons::kYesNo) == platform::mrYes) {
      lines.FieldByName("WriteOffAmount").SetAsCurrency(before_write_off);
      Detail()->SelectColumn(kWriteOffColumn);
      platform::Abort();
    }
  }
  if (writes_off && left != 0) {
    Detail()->SelectColumn(kWriteOffColumn);
    throw std::runtime_error("Write-off must equal balance of invoice: " + MessageAmount(before_write_off) +
                             "\rMake changes or press Esc to undo");
  }
  if (PaysMoreThanOwing(owing, row)) {
    Detail()->SelectColumn(kPaymentColumn);
    throw std::runtime_error("Payment exceeds amount owing");
  }
}

platform::Currency ARPaymentWindow::AllocatedTotal() {
  MoneySum total;
  Detail()->ForEachStored([&](platform::TDataSet& row) { total += AmountOf(row.FieldByName("PaymentAmount")); });
  return total.Total();
}

// ---- The header.

void ARPaymentWindow::CustomerChanged() {
  if (putting_back_) return;
  ReadChoices();
  const platform::TField& customer = Header().FieldByName("CustomerID");
  if (NoKey(customer)) return;
  const platform::Variant currency =
      Read().Get("Customer").Lookup("CustomerID", platform::Variant(customer.AsInteger()), "CurrencyID");
  const int32_t wanted = currency.IsNullOrEmpty() ? 0 : currency.AsInteger();
  cairn::TCairnTable& banks = Read().Get("Bank", "BankName1");
  platform::TField& bank = Header().FieldByName("BankID");
  if (!NoKey(bank)) {
    const platform::Variant current = banks.Lookup("BankID", platform::Variant(bank.AsInteger()), "CurrencyID");
    if (!current.IsNullOrEmpty() && current.AsInteger() == wanted) return;
  }
  // The first bank by name that keeps the customer's currency; none leaves the bank as it was.
  for (banks.First(); !banks.Eof(); banks.Next()) {
    if (IntegerOf(banks.FieldByName("CurrencyID")) == wanted) {
      bank.SetAsInteger(IntegerOf(banks.FieldByName("BankID")));
      return;
    }
  }
}

void ARPaymentWindow::FirstChecks() {
  cairn::TCairnTable& header = Header();
  platform::TField& bank = header.FieldByName("BankID");
  if (NoKey(bank)) Refuse(cboBank, "Field 'Bank' must have a value");
  customers_.Require("CustomerID", "Field 'Customer' must have a value");
  cairn::TCairnTable& banks = Read().Get("Bank", "BankName1");
  banks.Refresh();
  const platform::Variant bank_currency = banks.Lookup("BankID", platform::Variant(bank.AsInteger()), "CurrencyID");
  if (!banks.Locate("BankID", platform::Variant(bank.AsInteger()), {})) {
    Refuse(cboBank, "Bank no longer exists");
  }
  const platform::Variant customer_currency =
      Read()
          .Get("Customer")
          .Lookup("CustomerID", platform::Variant(header.FieldByName("CustomerID").AsInteger()), "CurrencyID");
  const int32_t from_bank = bank_currency.IsNullOrEmpty() ? 0 : bank_currency.AsInteger();
  const int32_t from_customer = customer_currency.IsNullOrEmpty() ? 0 : customer_currency.AsInteger();
  if (from_bank != from_customer) Refuse(cboBank, "Bank must be same currency as customer");
  if (header.FieldByName("PaymentDate").IsNull()) Refuse(editPaymentDate, "Field 'Cheque Date' must have a value");
}

void ARPaymentWindow::SaveChecks() {
  RequireLines("Invoices have not been entered");
  const platform::Currency total = AllocatedTotal();
  platform::TField& cheque = Header().FieldByName("ChequeAmount");
  if (cheque.IsNull()) {
    if (platform::MessageBox("Cheque amount is " + MessageAmount(total) + "\rIs this correct?",
                             platform::MessageIcon::kConfirmation,
                             platform::MessageButtons::kYesNo) == platform::mrYes) {
      cheque.SetAsCurrency(total);
    } else {
      FocusShown(editChequeAmount);
    }
    platform::Abort();
  }
  const platform::Currency left = AddMoney(AmountOf(cheque), NegateMoney(total));
  if (left != 0)
    Refuse(DBGrid1,
           "Payment total is " + MessageAmount(total) + "\r" + MessageAmount(left) + " has yet to be allocated");
  if (Header().FieldByName("ChequeNo").AsString().empty()) Refuse(editChequeNo, "Field 'Cheque no.' must have a value");
}

void ARPaymentWindow::ShowCustomer() {
  cairn::TCairnTable& header = Header();
  lblReconciled->setVisible(header.FieldByName("Reconciled").AsBoolean());
  const platform::TField& customer = header.FieldByName("CustomerID");
  cairn::TCairnTable& customers = Read().Get("Customer");
  const bool chosen = !NoKey(customer) && customers.Locate("CustomerID", platform::Variant(customer.AsInteger()), {});
  lblAddress->SetCaption(chosen ? OneLineAddress(PartyAddress::Of(customers)) : std::string());
}

void ARPaymentWindow::OpenBanks() {
  platform::RunHandler([this] {
    const platform::TField& bank = Header().FieldByName("BankID");
    WindowArguments arguments;
    if (!NoKey(bank)) arguments = WindowArguments{{"BankID", platform::Variant(bank.AsInteger())}};
    OpenWindow(Context(), "frmBanks", arguments);
  });
}

void RegisterARPaymentWindow(WindowRegistry& windows) { windows.AddEntry<ARPaymentWindow>("frmARPayment"); }

}  // namespace kestal
