/*
 * Runs the entry window for one vendor cheque on top of the kit's payment window. The constructor
 * builds the controls and hooks this class's handlers to the base's events; from then on the base
 * decides when they run. Picking an invoice proposes a payment, storing a line checks it, and a
 * change in the stored lines writes their sum into the header. On saving, the first checks either
 * settle a posted or void cheque on the spot or pass on to the party, bank and save checks. The
 * handlers share the header and line tables, so each works on the record now shown.
 */
#include "app/payables/cheques/ap_cheque_window.h"

#include <stdexcept>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/gl_period.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/posting_rows.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/ap_cheque_numbers.h"
#include "app/payables/ap_cheque_rules.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

namespace {

// A static local, built on the first call: the base gets a reference, so the description must
// outlive the windows made from it.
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

const PaymentKind& VendorPayments() {
  static const PaymentKind payment{.invoices = {"APInv", "VendorIDInvoiceNo", "APInvoiceID"},
                                   .party = "Vendor",
                                   .document_what = "cheque",
                                   .refuse_applied_elsewhere = true};
  return payment;
}

// Empty and 0 both count as no key. A negative number does not, so a cheque number of -5 gets past
// this test and is caught by CheckNumber.
bool NoKey(const platform::TField& field) { return field.IsNull() || field.AsInteger() == 0; }

}  // namespace

APChequeWindow::APChequeWindow(ApplicationContext& context)
    : PaymentWindow(context, ChequeKind(), VendorPayments(), InvoiceVendors()) {
  chkVoid = Bound(new platform::DBCheckBox("Void:", this), "Void");
  chkVoid->setObjectName("chkVoid");
  txtTerms = new platform::Label("", this);
  BuildPaymentHeader({AddressLabel(), txtTerms}, HeaderCell::Control("", chkVoid));
  // CountAmount alone writes the amount, so the box takes no typing. With click focus, Tab passes
  // it by while the mouse can still enter it.
  editChequeAmount->setReadOnly(true);
  editChequeAmount->setFocusPolicy(Qt::ClickFocus);
  // The order matters: kInvoiceColumn (0) and kPaymentColumn (6) are positions in this list. A
  // column put in before "PaymentAmount" must move the constant too, or CheckLine selects the
  // wrong cell.
  AddLinesGrid({{.field = "InvoiceNo", .width = 84, .title = "Invoice no."},
                {.field = "InvoiceDate", .width = 72, .title = "Date", .read_only = true},
                {.field = "DueDate", .width = 72, .title = "Due", .read_only = true},
                {.field = "InvoiceAmount", .width = 88, .title = "Amount", .read_only = true},
                {.field = "Owing", .width = 88, .read_only = true},
                {.field = "DiscountAmount", .width = 80, .title = "Discount", .read_only = true},
                {.field = "PaymentAmount", .width = 88, .title = "Payment"}},
               chkVoid);
  AddButtons();

  OnFirstChecks.Add([this] { FirstChecks(); });
  OnSaveChecks.Add([this] { SaveChecks(); });
  HeaderEvents().Changed("Void").Add([this](platform::TField&) { VoidChanged(); });
  OnRecordShown.Add([this] { ShowCheque(); });
  OnInvoicePicked.Add([this] { InvoicePicked(); });
  Detail()->OnLineChecks.Add([this] { CheckLine(); });
  Detail()->OnLinesChanged.Add([this] { CountAmount(); });
  // Enter on a typed vendor number goes on to the cheque number, past the vendor's name.
  UseEnterOnTo(*this, *editPartyNo, *editChequeNo);
}

// ---- Lines.

void APChequeWindow::InvoicePicked() {
  cairn::TCairnTable& invoices = Read().Get("APInv");
  // An invoice that is not found leaves the payment as it is. The read also places the table on
  // the invoice row that the proposal below is worked out from.
  if (!invoices.Locate("APInvoiceID", platform::Variant(Lines()->FieldByName("APInvoiceID").AsInteger()), {})) return;
  Lines()
      ->FieldByName("PaymentAmount")
      .SetAsCurrency(ProposedPayment(ChequeInvoiceIn(invoices), DateIn(Header().FieldByName("ChequeDate"))));
}

// Refuses a payment outside the amount due at the cheque's date. For a credit owing -50, a payment
// of -60 goes too far, 10 has the wrong sign and -40 passes.
void APChequeWindow::CheckLine() {
  // Lines being put back were accepted before; checking them again could stop the restore halfway.
  if (PuttingBack()) return;
  const platform::Currency due = AmountDue(ChequeInvoiceIn(LineInvoice()), DateIn(Header().FieldByName("ChequeDate")));
  if (const std::optional<std::string> refusal = PaymentRefusal(due, AmountOf(Lines()->FieldByName("PaymentAmount")))) {
    Detail()->SelectColumn(kPaymentColumn);
    throw std::runtime_error(*refusal);
  }
}

// Adds up the stored lines: payments of 30 and 10 give 40, and no line gives an empty amount
// rather than 0.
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
  // Writes only on a difference, so that merely recounting does not put the header into edit. The
  // null test keeps lines of 50 and -50, which sum to 0.00, apart from a cheque with no lines.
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

void APChequeWindow::SetVoid(bool is_void) {
  // The field can be set only while the header is in edit or insert. Setting it then fires the
  // "Void" change event, which leads to VoidChanged.
  if (!platform::IsEditing(Header().State())) HeaderSource().Edit();
  Header().FieldByName("Void").SetAsBoolean(is_void);
}

void APChequeWindow::VoidChanged() {
  // While old values are being put back, this handler would otherwise overwrite the restored date
  // and period.
  if (PuttingBack()) return;
  cairn::TCairnTable& header = Header();
  if (header.FieldByName("Void").AsBoolean()) {
    // FirstChecks refuses a void cheque that has a date or period, so ticking the box clears them
    // for the user. Vendor and lines are left for the user to remove.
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
  // An empty number is fine here, as an unprinted cheque has none yet. The void branch of
  // FirstChecks asks for a number before it calls this.
  if (number.IsNull()) return;
  if (number.AsInteger() <= 0) Refuse(editChequeNo, kChequeNumberNotAboveZero);
  const int32_t bank = IntegerOf(header.FieldByName("BankID"));
  // The number is both ends of the range searched, and the cheque's own ID goes along so that
  // saving it again does not clash with itself.
  if (FirstUsedChequeNumber(Context().Database(), bank, number.AsInteger(), number.AsInteger(), DocumentID())) {
    Refuse(editChequeNo, ChequeNumberUsedMessage(number.AsInteger()));
  }
}

void APChequeWindow::FirstChecks() {
  cairn::TCairnTable& header = Header();
  RequireBank();
  // A posted cheque needs no further checks, since its content can no longer change.
  if (Posted()) {
    SkipLaterChecks();
    return;
  }
  if (header.FieldByName("Void").AsBoolean()) {
    bool any_line = false;
    Detail()->ForEachStored([&](platform::TDataSet&) { any_line = true; });
    if (any_line) Refuse(DBGrid1, "Invoices must not be entered if \"Void\" selected");
    if (!NoKey(header.FieldByName("VendorID"))) Refuse(editPartyNo, "Vendor must not be entered if \"Void\" selected");
    // A 0 is reported here as missing; only a negative number reaches the "above 0" refusal in
    // CheckNumber.
    if (NoKey(header.FieldByName("ChequeNo"))) Refuse(editChequeNo, "Cheque no. must be entered if \"Void\" selected");
    if (!header.FieldByName("ChequeDate").IsNull()) {
      Refuse(editDate, "Cheque Date must not be entered if \"Void\" selected");
    }
    if (!header.FieldByName("GLYear").IsNull() || !header.FieldByName("GLPeriod").IsNull()) {
      Refuse(editGLPeriod, "GL Period must not be entered if \"Void\" selected");
    }
    // Must run before the later checks are skipped, because SaveChecks, which tests the number of
    // an ordinary cheque, is among them.
    CheckNumber();
    SkipLaterChecks();
    return;
  }
  CheckPartyAndBank();
}

void APChequeWindow::SaveChecks() {
  // A total of exactly 0.00 passes, so a credit may cancel out an invoice on the same cheque.
  if (AmountOf(Header().FieldByName("ChequeAmount")) < 0) {
    Refuse(DBGrid1, "Cheque Amount cannot be less than zero");
  }
  CheckNumber();
}

void APChequeWindow::ShowCheque() {
  cairn::TCairnTable& header = Header();
  // A number of 0 is treated like none, so the caption never reads "Cheque 0".
  const bool numbered = !NoKey(header.FieldByName("ChequeNo"));
  const bool is_new = header.State() == platform::dsInsert;
  if (numbered) {
    SetCaption("Cheque " + header.FieldByName("ChequeNo").AsString());
  } else if (is_new && NoKey(header.FieldByName("VendorID"))) {
    // Shown only until a vendor is chosen; after that even an unsaved cheque is captioned as not
    // printed.
    SetCaption("New Cheque");
  } else {
    SetCaption("Cheque (Not Printed)");
  }
  cairn::TCairnTable* vendor = ChosenParty();
  const bool chosen = vendor != nullptr;
  txtAddress->SetCaption(chosen ? OneLineAddress(PartyAddress::Of(*vendor)) : std::string());
  txtTerms->SetCaption(chosen ? TermsText(*vendor) : std::string());
  txtAddress->setVisible(chosen);
  txtTerms->setVisible(chosen);
  editPartyNo->setReadOnly(Posted());
}

void RegisterAPChequeWindow(WindowRegistry& windows) { windows.AddEntry<APChequeWindow>("frmAPCheque"); }

}  // namespace kestal
