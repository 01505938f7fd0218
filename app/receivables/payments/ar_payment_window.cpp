/*
 * Records a customer's cheque and the rows that apply it to invoices, by attaching its own rules
 * to the events of the shared PaymentWindow. Picking an invoice or a pop-up mode goes through
 * ApplyToRow, which writes the amounts ApplyMode computes from RowTerms; a changed write-off then
 * brings or clears its account, and CheckRow judges the row before it is stored. Saving runs the
 * bank and customer checks and SaveChecks, which holds the cheque against the stored rows.
 * WriteOffChanged, CheckRow and the account's validation do nothing while PuttingBack() holds.
 */
#include "app/receivables/payments/ar_payment_window.h"

#include <stdexcept>
#include <utility>
#include <vector>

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

// Built once, on the first call, and kept for the life of the program, so the reference handed to
// each window stays valid.
const DocumentKind& PaymentDocumentKind() {
  static const DocumentKind kind{.form = "frmARPayment",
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
                                 .posted_message = ReverseToUndoMessage("payments", "a payment"),
                                 .key_box = "ChequeNo"};
  return kind;
}

const PaymentKind& CustomerPayments() {
  static const PaymentKind payment{
      .invoices = {"ARInv", "CustomerIDInvoiceNo", "ARInvoiceID"}, .party = "Customer", .document_what = "payment"};
  return payment;
}

// Keeps an empty amount apart from 0, because CheckRow offers to write off the rest only when the
// write-off is empty, not when it is 0.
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

// A key of 0 counts as no account, the same as an empty field.
bool NoKey(const platform::TField& field) { return field.IsNull() || field.AsInteger() == 0; }

}  // namespace

ARPaymentWindow::ARPaymentWindow(ApplicationContext& context)
    : PaymentWindow(context, PaymentDocumentKind(), CustomerPayments(), CustomerLookups()) {
  BuildPaymentHeader({AddressLabel()});
  editChequeNo->setMaxLength(8);
  DetailLines& lines = *Detail();
  // The order of these columns is what the k...Column constants in the header count: PaymentAmount
  // is 3 and WriteOffGLAccount is 6. CheckRow selects columns by those numbers, so moving a column
  // means changing them too.
  AddLinesGrid({{.field = "InvoiceNo", .width = 84, .title = "Invoice no."},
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
  // Must follow AddLinesGrid, because the items go into the pop-up that already hangs on DBGrid1.
  AddModeItems();
  AddButtons();

  OnFirstChecks.Add([this] {
    RequireBank();
    CheckPartyAndBank();
  });
  OnSaveChecks.Add([this] { SaveChecks(); });
  OnRecordShown.Add([this] {
    cairn::TCairnTable* customer = ChosenParty();
    // Without a chosen customer the caption is emptied, so the address of the record shown before
    // does not stay on screen.
    txtAddress->SetCaption(customer != nullptr ? OneLineAddress(PartyAddress::Of(*customer)) : std::string());
  });
  OnInvoicePicked.Add([this] { ApplyToRow(ApplicationMode::kDiscountIfEligible); });
  lines.Events().Changed("WriteOffAmount").Add([this](platform::TField& amount) { WriteOffChanged(amount); });
  lines.Events().Validate("WriteOffGLAccountID").Add([this](platform::TField& account) {
    if (PuttingBack() || NoKey(account)) return;
    cairn::TCairnTable& accounts = Read().Get("GLAccnt");
    // Locate also moves the accounts table to the row it finds, which is the row Suspended is read
    // from below.
    if (!accounts.Locate("GLAccountID", platform::Variant(account.AsInteger()), {})) {
      throw std::runtime_error("GL Account not found...\rPress Esc or enter a different account no");
    }
    if (accounts.FieldByName("Suspended").AsBoolean()) throw std::runtime_error("GL Account has been suspended");
  });
  lines.OnLineChecks.Add([this] { CheckRow(); });
}

void ARPaymentWindow::AddModeItems() {
  auto* popup = DBGrid1->findChild<platform::PopupMenu*>();
  if (popup == nullptr) return;
  // Read before "Outstanding" is added; afterwards the front of an empty pop-up would be the new
  // item itself.
  QAction* first = popup->actions().isEmpty() ? nullptr : popup->actions().front();
  mnuOutstanding = popup->AddItem("Outstanding");
  mnuOutstanding->SetChecked(true);
  mnuOutstanding->OnClick = [this] { SetOutstandingOnly(mnuOutstanding->Checked()); };
  // AddItem puts the item last, so it is taken out and inserted again ahead of the item that was
  // first.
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
    // The mode is copied into the handler because the local array is gone by the time the item is
    // clicked.
    popup->AddItem(caption, [this, mode = mode] { platform::RunHandler([this, mode] { ApplyToRow(mode); }); });
  }
}

void ARPaymentWindow::SetOutstandingOnly(bool outstanding) {
  // A click arrives here with the tick already changed, a direct call does not; the tick is set
  // only where it differs. The item is null when the grid has no pop-up.
  if (mnuOutstanding != nullptr && mnuOutstanding->Checked() != outstanding) mnuOutstanding->SetChecked(outstanding);
  OfferOwingOnly(outstanding);
}

// ---- Rows.

InvoiceTerms ARPaymentWindow::RowTerms() {
  cairn::TCairnTable& invoices = LineInvoice();
  // An empty percent or date becomes 0, and a percent of 0 means that the invoice offers no
  // discount.
  auto number = [](const platform::TField& field) { return field.IsNull() ? 0.0 : field.AsFloat(); };
  return InvoiceTerms{.owing = AmountOf(invoices.FieldByName("Owing")),
                      .amount = AmountOf(invoices.FieldByName("InvoiceAmount")),
                      .discount_percent = number(invoices.FieldByName("DiscPC")),
                      .discount_days = IntegerOf(invoices.FieldByName("DiscDays")),
                      .invoice_date = number(invoices.FieldByName("InvoiceDate"))};
}

void ARPaymentWindow::ApplyToRow(ApplicationMode mode) {
  cairn::TCairnTable& lines = *Lines();
  // A row being appended to an empty payment is not stored yet, so the table can be empty while
  // there is a row to fill. Only an empty table that is not being edited has nothing to work on.
  if (lines.IsEmpty() && !platform::IsEditing(lines.State())) return;
  if (lines.FieldByName("ARInvoiceID").IsNull()) return;
  if (!platform::IsEditing(lines.State())) lines.Edit();
  const platform::TField& date = Header().FieldByName("PaymentDate");
  // An empty payment date counts as 0, which is before any real discount date, so "if eligible"
  // then takes the discount.
  const ApplicationAmounts amounts = ApplyMode(mode, RowTerms(), date.IsNull() ? 0.0 : date.AsDateTime());
  SetAmount(lines.FieldByName("PaymentAmount"), amounts.payment);
  SetAmount(lines.FieldByName("DiscTakenAmount"), amounts.discount);
  // Writing this amount fires WriteOffChanged, so a mode with a write-off also brings the account,
  // and a mode without one clears an account left from before.
  SetAmount(lines.FieldByName("WriteOffAmount"), amounts.write_off);
}

void ARPaymentWindow::WriteOffChanged(platform::TField& write_off) {
  if (PuttingBack()) return;
  platform::TField& account = Lines()->FieldByName("WriteOffGLAccountID");
  // An account that outlived its emptied amount would make CheckRow ask whether to write off the
  // rest.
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
  // With no default account the field stays empty, and CheckRow refuses the row until one is
  // typed.
  if (!fallback.IsNullOrEmpty() && fallback.AsInteger() != 0) account.SetAsInteger(fallback.AsInteger());
}

void ARPaymentWindow::CheckRow() {
  if (PuttingBack()) return;
  cairn::TCairnTable& lines = *Lines();
  const ApplicationAmounts row{.payment = OptionalAmount(lines.FieldByName("PaymentAmount")),
                               .discount = OptionalAmount(lines.FieldByName("DiscTakenAmount")),
                               .write_off = OptionalAmount(lines.FieldByName("WriteOffAmount"))};
  const platform::Currency owing = RowTerms().owing;
  const platform::Currency left = LeftOwing(owing, row);
  // What payment and discount alone leave, which is what a write-off has to equal. With 60.00
  // owing, 50.00 paid and 5.00 written off, left is 5.00 and this is 10.00, the figure the message
  // shows.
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
  // A payment of 99.00 with a 2.00 discount on 100.00 leaves -1.00, so an overpaid row with a
  // discount is refused here and not by the last check.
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
      // The amounts in `row` were read before the write-off was filled in, so this save stops
      // silently and the next one checks the row afresh. After No the row goes on to the checks
      // below.
      platform::Abort();
    }
  }
  if (writes_off && left != 0) {
    Detail()->SelectColumn(kWriteOffColumn);
    throw std::runtime_error("Write-off must equal balance of invoice: " + MessageAmount(before_write_off) +
                             "\rMake changes or press Esc to undo");
  }
  // A row with a discount or write-off gets here only if it leaves exactly 0, so this refuses
  // payments that overshoot on their own, such as 70.00 on 60.00 or -60.00 on -50.00.
  if (PaysMoreThanOwing(owing, row)) {
    Detail()->SelectColumn(kPaymentColumn);
    throw std::runtime_error("Payment exceeds amount owing");
  }
}

platform::Currency ARPaymentWindow::AllocatedTotal() {
  MoneySum total;
  // Only payments count towards the cheque: a row paying 98.00 with a 2.00 discount adds 98.00. A
  // row still being typed is not included until it is stored.
  Detail()->ForEachStored([&](platform::TDataSet& row) { total += AmountOf(row.FieldByName("PaymentAmount")); });
  return total.Total();
}

// ---- The header.

void ARPaymentWindow::SaveChecks() {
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
    // The save stops after either answer. Yes leaves the proposed amount to be looked at and the
    // next save goes through; No leaves the field empty, so the next save asks again.
    platform::Abort();
  }
  // The difference must be exactly 0 either way: a cheque of 100.00 over rows of 90.00 leaves
  // 10.00, and a cheque of 80.00 leaves -10.00, which is refused as well.
  const platform::Currency left = AddMoney(AmountOf(cheque), NegateMoney(total));
  if (left != 0)
    Refuse(DBGrid1,
           "Payment total is " + MessageAmount(total) + "\r" + MessageAmount(left) + " has yet to be allocated");
  if (Header().FieldByName("ChequeNo").AsString().empty()) Refuse(editChequeNo, "Field 'Cheque no.' must have a value");
}

void RegisterARPaymentWindow(WindowRegistry& windows) { windows.AddEntry<ARPaymentWindow>("frmARPayment"); }

}  // namespace kestal
