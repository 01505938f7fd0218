/*
 * Ties a payment's header, its lines and the list of invoices on offer together, mostly through
 * handlers the constructor registers. A new party, changed lines or showing the window lead to
 * ReadChoices, which rebuilds the offer from the header's party, this document's lines and the
 * other unposted documents. An invoice entered on a line goes through ValidateInvoice, and its
 * change raises OnInvoicePicked. These handlers share putting_back_, which mutes them while a
 * cancel restores old values. BuildPaymentHeader must run before a record is shown or the bank is
 * checked, since it creates the label and combo box those steps use.
 */
#include "app/kit/documents/payment_window.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "app/kit/controls/control_row.h"
#include "app/kit/core/company_table.h"
#include "app/kit/core/field_formats.h"
#include "app/kit/core/money.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/entry/detail_lines.h"
#include "app/kit/registry/window_opener.h"
#include "platform/dataset/dataset_state.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

// How a line's missing invoice is named: "Field 'Invoice' must have a value".
constexpr char kInvoiceLabel[] = "Invoice";

// Zero counts as unset just like null. This suits party and bank keys but not invoice keys, where
// 0 can be a real invoice.
bool NoKey(const platform::TField& field) { return field.IsNull() || field.AsInteger() == 0; }

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 127 can become.
std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// payment is kept by reference, so the caller's PaymentKind must outlive the window.
PaymentWindow::PaymentWindow(ApplicationContext& context, const DocumentKind& kind, const PaymentKind& payment,
                             LookupTable parties)
    : DocumentWindow(context, kind),
      payment_(payment),
      party_key_(payment.party + "ID"),
      parties_(AddLookupSlots(std::move(parties))),
      banks_(Read().Get("Bank", "BankName1")) {
  DetailLines& lines = *Detail();
  const std::string& invoice_key = payment_.invoices.key_field;
  // The filter reads owing_only_ through this each time it is called, so OfferOwingOnly can change
  // the offer by flipping the flag and reading again, without rebuilding the object.
  invoices_ = std::make_unique<OfferedInvoices>(
      Context(), Read(), *Lines(), payment_.invoices,
      [this](platform::TDataSet& invoice) { return !owing_only_ || MoneyOf(invoice.FieldByName("Owing")) != 0; });

  lines.AddRequired(invoice_key, kInvoiceLabel);
  OnSaveChecks.Add([this] { RequireLines("Invoices have not been entered"); });
  // Restoring a cancelled line or party sets fields just as typing does, so without this flag the
  // old values would be validated again and could be refused, or could pick a new bank.
  OnCancelEdits.Add([this] { putting_back_ = true; });
  HeaderEvents().AfterCancel.Add([this](platform::TDataSet&) { putting_back_ = false; });
  // Clearing the flag here as well keeps one left set from silencing the invoice and party rules
  // during the next edit.
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { putting_back_ = false; });
  HeaderEvents().Changed(party_key_).Add([this](platform::TField&) { PartyChanged(); });
  CountFromLines([this](bool) { ReadChoices(); });
  OnRecordShown.Add([this] { lblReconciled->setVisible(Header().FieldByName("Reconciled").AsBoolean()); });
  lines.Events().Validate(invoice_key).Add([this](platform::TField& invoice) { ValidateInvoice(invoice); });
  lines.Events().Changed(invoice_key).Add([this, invoice_key](platform::TField&) {
    // Emptying the invoice is a change too, but nothing was picked, so listeners may count on the
    // line having an invoice key.
    if (!putting_back_ && !Lines()->FieldByName(invoice_key).IsNull()) OnInvoicePicked();
  });
  OnShow.Add([this] {
    ReadChoices();
    parties_.Box(party_key_).setFocus();
  });
}

void PaymentWindow::BuildPaymentHeader(const std::vector<QWidget*>& texts, const HeaderCell& beside_period) {
  // The lines apply this party's invoices, so another party under existing lines would leave them
  // pointing at someone else's.
  QWidget* party_row = PartySlot(
      parties_, party_key_, "edit" + payment_.party + "No",
      SlotRules{.fixed_while_lines = payment_.party + " cannot be changed unless invoices are removed first"});
  cboBank = Bound(new platform::DBLookupComboBox(this), "BankID");
  cboBank->setObjectName("cboBank");
  banks_.Bind(*cboBank, "BankID", "BankName");
  cboBank->setMinimumWidth(200);
  btnBank = new platform::SpeedButton("...", this);
  btnBank->setObjectName("btnBank");
  btnBank->OnClick = [this] { OpenBanks(); };
  lblReconciled = new platform::Label("Reconciled", this);
  lblReconciled->setStyleSheet("color: purple; font-weight: bold;");
  lblReconciled->setVisible(false);

  std::vector<HeaderRow> rows{{HeaderCell::Control(payment_.party, party_row, 3), HeaderCell::Posted()}};
  for (QWidget* text : texts) rows.push_back({HeaderCell::Gap(), HeaderCell::Control("", text, 3)});
  // Row 0 is the party's, so rows[1] belongs to the first text. With no texts only row 0 exists at
  // this point, and the index would be out of range.
  if (!texts.empty()) rows[1].push_back(HeaderCell::Control("", lblReconciled));
  rows.push_back({HeaderCell::Field("Cheque no.", "ChequeNo", 90, &editChequeNo),
                  HeaderCell::Control("Bank", ControlRow(this, {cboBank, btnBank}))});
  rows.push_back({HeaderCell::Field("Cheque Amount", "ChequeAmount", 110, &editChequeAmount), DateCell()});
  rows.push_back({beside_period, HeaderCell::Gap(), HeaderCell::Period()});
  BuildHeader(rows, 3);
}

int32_t PaymentWindow::DocumentID() const { return IntegerIn(Header().FieldByName(Kind().key_field)); }

// ---- The invoices offered.

void PaymentWindow::ReadChoices() {
  const std::string& invoice_key = payment_.invoices.key_field;
  std::set<int32_t> on_this;
  // Gathers the invoices already on this document, so that they stay on offer even once they no
  // longer owe anything.
  Detail()->ForEachStored([&](platform::TDataSet& line) { on_this.insert(IntegerIn(line.FieldByName(invoice_key))); });
  invoices_->Read(IntegerIn(Header().FieldByName(party_key_)), std::move(on_this),
                  InvoicesOnUnposted(Context().Database(), Kind().table, Kind().key_field, Kind().lines_table,
                                     invoice_key, DocumentID()));
}

void PaymentWindow::OfferOwingOnly(bool owing_only) {
  // The flag has to change before the read, because the filter consults it while the list is
  // rebuilt.
  owing_only_ = owing_only;
  ReadChoices();
}

std::vector<std::string> PaymentWindow::InvoiceChoices() { return invoices_->Numbers(); }

// ---- Lines.

void PaymentWindow::ValidateInvoice(platform::TField& invoice) {
  // Invoice keys may start at 0: only an empty key names no invoice.
  if (putting_back_ || invoice.IsNull()) return;
  const std::string& invoice_key = payment_.invoices.key_field;
  cairn::TCairnTable& invoices = Read().Get(payment_.invoices.table);
  // Posted or paid meanwhile by another copy: read afresh.
  invoices.Refresh();
  if (!invoices.Locate(invoice_key, platform::Variant(invoice.AsInteger()), {})) {
    throw std::runtime_error("Invoice not found");
  }
  const std::string number = invoices.FieldByName("InvoiceNo").AsString();
  if (!invoices.FieldByName("Posted").AsBoolean()) {
    throw std::runtime_error("Invoice '" + number + "' has not been posted");
  }
  const platform::TField& seq = Lines()->FieldByName("Seq");
  bool elsewhere = false;
  Detail()->ForEachStored([&](platform::TDataSet& line) {
    if (IntegerIn(line.FieldByName(invoice_key)) != invoice.AsInteger()) return;
    if (seq.IsNull() || IntegerIn(line.FieldByName("Seq")) != seq.AsInteger()) elsewhere = true;
  });
  const std::string& what = payment_.document_what;
  if (elsewhere) throw std::runtime_error("Invoice '" + number + "' is already on this " + what);
  // The flag is tested first, so kinds that don't ask for this rule skip reading the other
  // unposted documents.
  if (payment_.refuse_applied_elsewhere && InvoicesOnUnposted(Context().Database(), Kind().table, Kind().key_field,
                                                              Kind().lines_table, invoice_key, DocumentID())
                                                   .count(invoice.AsInteger()) != 0) {
    throw std::runtime_error("Invoice '" + number + "' is already on another unposted " + what);
  }
}

// Returns the shared read table positioned on the line's invoice, not a copy, so another Locate on
// that table moves the caller's record too. Use it before anything else searches the invoices.
cairn::TCairnTable& PaymentWindow::LineInvoice() {
  const std::string& invoice_key = payment_.invoices.key_field;
  cairn::TCairnTable& invoices = Read().Get(payment_.invoices.table);
  const platform::Variant id(IntegerIn(Lines()->FieldByName(invoice_key)));
  // A hit returns the row as last read; only a miss costs a Refresh and a second search, which
  // finds an invoice added since.
  if (!invoices.Locate(invoice_key, id, {})) {
    invoices.Refresh();
    if (!invoices.Locate(invoice_key, id, {})) throw std::runtime_error("Invoice not found");
  }
  return invoices;
}

// ---- The party and the bank.

cairn::TCairnTable* PaymentWindow::ChosenParty() {
  const platform::TField& party = Header().FieldByName(party_key_);
  cairn::TCairnTable& parties = Read().Get(payment_.party);
  // NoKey comes first so that a null or zero key is never searched for. A party whose record is
  // gone also gives null, so callers must test the pointer. It points at the shared table and is
  // not theirs to delete.
  if (NoKey(party) || !parties.Locate(party_key_, platform::Variant(party.AsInteger()), {})) return nullptr;
  return &parties;
}

// Answers 0 both when no party is chosen and when the party has no currency or no record, so the
// two cases look alike to callers.
int32_t PaymentWindow::PartyCurrency() {
  const platform::TField& party = Header().FieldByName(party_key_);
  if (NoKey(party)) return 0;
  const platform::Variant currency =
      Read().Get(payment_.party).Lookup(party_key_, platform::Variant(party.AsInteger()), "CurrencyID");
  return currency.IsNullOrEmpty() ? 0 : currency.AsInteger();
}

void PaymentWindow::PartyChanged() {
  if (putting_back_) return;
  // Comes before the test for an empty party, so that clearing the party also refreshes the offer
  // instead of leaving the former party's invoices in it.
  ReadChoices();
  if (NoKey(Header().FieldByName(party_key_))) return;
  const int32_t wanted = PartyCurrency();
  cairn::TCairnTable& banks = Read().Get("Bank", "BankName1");
  platform::TField& bank = Header().FieldByName("BankID");
  if (!NoKey(bank)) {
    const platform::Variant current = banks.Lookup("BankID", platform::Variant(bank.AsInteger()), "CurrencyID");
    // A bank whose record or currency can't be found fails this test and is replaced below like
    // one in the wrong currency. With a party in currency 2, a bank in currency 2 is kept, while
    // one in currency 1 gives way to the first bank in currency 2.
    if (!current.IsNullOrEmpty() && current.AsInteger() == wanted) return;
  }
  // The first bank by name that keeps the party's currency; none leaves the bank as it was.
  for (banks.First(); !banks.Eof(); banks.Next()) {
    if (IntegerIn(banks.FieldByName("CurrencyID")) == wanted) {
      bank.SetAsInteger(IntegerIn(banks.FieldByName("BankID")));
      return;
    }
  }
}

void PaymentWindow::RequireBank() {
  if (NoKey(Header().FieldByName("BankID"))) Refuse(cboBank, "Field 'Bank' must have a value");
}

// Call RequireBank first: BankID is read here without a test for null. The steps also build on
// each other, as the currency is compared on the row that Locate has just found.
void PaymentWindow::CheckPartyAndBank() {
  cairn::TCairnTable& header = Header();
  parties_.Require(party_key_, "Field '" + payment_.party + "' must have a value");
  // Read afresh in a table of its own: the bank list's table is not moved under its combo box.
  std::unique_ptr<cairn::TCairnTable> banks = OpenReadOnlyTable(Context(), "Bank");
  const int32_t bank = header.FieldByName("BankID").AsInteger();
  if (!banks->Locate("BankID", platform::Variant(bank), {})) Refuse(cboBank, "Bank no longer exists");
  if (IntegerIn(banks->FieldByName("CurrencyID")) != PartyCurrency()) {
    Refuse(cboBank, "Bank must be same currency as " + Lowered(payment_.party));
  }
  if (header.FieldByName(Kind().date_field).IsNull()) Refuse(editDate, "Field 'Cheque Date' must have a value");
}

void PaymentWindow::OpenBanks() {
  // RunHandler reports an error raised while opening the window and ends it there, so it does not
  // escape from the button's click.
  platform::RunHandler([this] {
    const platform::TField& bank = Header().FieldByName("BankID");
    WindowArguments arguments;
    // With no bank chosen the arguments stay empty, so the banks window isn't asked for a bank
    // with key 0.
    if (!NoKey(bank)) arguments = WindowArguments{{"BankID", platform::Variant(bank.AsInteger())}};
    OpenWindow(Context(), "frmBanks", arguments);
  });
}

}  // namespace kestal
