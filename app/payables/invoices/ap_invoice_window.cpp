/*
 * Runs the entry window of an AP invoice, with vendor, dates, amounts and discount above and GL
 * account lines below. Changes to header fields drive the work: a vendor fills in description,
 * currency, percentage and dates, an amount sets what is owed, and a percentage sets the discount,
 * one step setting off the next through the field events. gl_total_ holds the sum of the lines and
 * is recounted as they or the record change. Saving runs checks that refuse lines not adding up to
 * the amount, or a number the vendor already has.
 */
#include "app/payables/invoices/ap_invoice_window.h"

#include <QApplication>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/kit/controls/focus_keys.h"
#include "app/kit/core/money.h"
#include "app/kit/core/party_texts.h"
#include "app/kit/core/rounding.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_tables.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/number_format.h"
#include "platform/ui/application.h"

namespace kestal {

namespace {

// Two decimals are kept and a third appears only when needed: 1234.5 reads "1,234.50".
std::string Shown(platform::Currency amount) {
  return platform::FormatFloat("#,###,##0.00#", static_cast<double>(platform::CurrencyToFloat(amount)));
}

double FloatOf(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// A copy takes neither the invoice number nor the dates, payments or discount amount of its
// original, so the new invoice does not inherit them.
const DocumentKind& InvoiceKind() {
  static const DocumentKind kind{.form = "frmAPInvoice",
                                 .caption = "AP Invoice",
                                 .table = "APInv",
                                 .fields = &APInvoiceFields(),
                                 .key_field = "APInvoiceID",
                                 .lines_table = "APInvDet",
                                 .line_fields = &APInvoiceLineFields(),
                                 .control_table = "APInvCtl",
                                 .next_key = "NextInvoiceID",
                                 .date_field = "InvoiceDate",
                                 .new_values = {{"DiscountTaken", platform::Variant(false)}},
                                 .new_caption = "New Invoice",
                                 .copied_caption = "New (copied) Invoice",
                                 .shown_prefix = "Invoice ",
                                 .shown_field = "InvoiceNo",
                                 .posted_message = kAPInvoicePostedMessage,
                                 .key_box = "InvoiceNo",
                                 .key_violation = "Invoice no. already exists for this vendor",
                                 .copied_fields = {"VendorID", "Description", "InvoiceAmount", "DiscPC"},
                                 .copied_line_fields = {"Seq", "GLAccountID", "GLAmount"},
                                 .copy_gone = "The invoice no longer exists"};
  return kind;
}

}  // namespace

// LayOutHeader comes first: it creates editDiscPC, which AddAccountLines is given, and the edits
// the key handlers below name. vendors_ is initialised before both, as the layout takes the
// vendor's controls from it.
APInvoiceWindow::APInvoiceWindow(ApplicationContext& context)
    : AccountLinesWindow(context, InvoiceKind()), vendors_(AddLookupSlots(InvoiceVendors())) {
  LayOutHeader();
  AddAccountLines(editDiscPC, {.amount = "Amount", .name = "Name"});
  AddButtons();

  OnFirstChecks.Add([this] { vendors_.Require("VendorID", "Field 'Vendor' must have a value"); });
  OnSaveChecks.Add([this] {
    CheckLinesAndVendor();
    CheckInvoiceNumber();
  });
  OnRecordShown.Add([this] { ShowVendor(); });
  // A new invoice has no lines yet, so the total of the record shown before must not carry over.
  HeaderEvents().AfterInsert.Add([this](platform::TDataSet&) { gl_total_ = 0; });
  // These handlers write other fields and so set each other off: a vendor writes DiscPC, whose
  // change recomputes DiscountAmount.
  HeaderEvents().Changed("VendorID").Add([this](platform::TField&) { VendorChanged(); });
  HeaderEvents().Changed("InvoiceDate").Add([this](platform::TField&) { InvoiceDateChanged(); });
  HeaderEvents().Changed("InvoiceAmount").Add([this](platform::TField&) { InvoiceAmountChanged(); });
  HeaderEvents().Changed("DiscPC").Add([this](platform::TField&) { RecomputeDiscount(); });
  // A record reached shows that invoice's total.
  CountFromLines([this](bool) { RecountTotal(); });
  // Enter on a typed vendor number goes on to the invoice number, past the vendor's name.
  UseEnterOnTo(*this, *editPartyNo, *editInvoiceNo);
  OnKeyDown.Add([this](platform::KeyEvent& key) {
    // Typing over the discount amount hands the discount back to the percentage: both go.
    if (key.handled || QApplication::focusWidget() != editDiscountAmount) return;
    // Keys without text, such as arrows, pass through; Delete and Backspace count as typing
    // because they alter the amount too.
    if (key.text.isEmpty() && key.key != Qt::Key_Delete && key.key != Qt::Key_Backspace) return;
    // Tab, Enter and Escape can carry text as well, yet they are not typing over the amount and
    // must not clear the percentage.
    if (key.key == Qt::Key_Tab || key.key == Qt::Key_Backtab || IsEnterKey(key) || key.key == Qt::Key_Escape) return;
    // Marked handled before the posted test, so on a posted invoice the key is swallowed and
    // nothing changes.
    key.handled = true;
    if (Posted()) return;
    // The record must be in an editing state before a field is written. Clearing DiscPC then makes
    // RecomputeDiscount clear the amount.
    if (!platform::IsEditing(Header().State())) HeaderSource().Edit();
    Header().FieldByName("DiscPC").Clear();
  });
  OnShow.Add([this] {
    if (Header().State() != platform::dsInsert) RecountTotal();
    editPartyNo->setFocus();
  });
}

void APInvoiceWindow::LayOutHeader() {
  QWidget* vendor_row = PartySlot(vendors_, "VendorID", "editVendorNo", SlotRules{.suspended_field = "Suspended"});
  txtTerms = new platform::Label("", this);
  platform::SpeedButton* due_date_button = nullptr;
  // The optional fields the company keeps; hidden ones take no room.
  platform::TDataSet& company = Context().Company();
  // BuildHeader sets the edit pointers it is given, so the lines below cannot move above it. They
  // use the PO and description boxes whether or not the company shows them, so both must exist
  // even when hidden.
  BuildHeader(
      {{HeaderCell::Control("Vendor", vendor_row, 3), HeaderCell::Posted(2)},
       {HeaderCell::Gap(), AddressCell(5)},
       {HeaderCell::Gap(), HeaderCell::Control("", txtTerms, 5)},
       {HeaderCell::Field("Invoice no.", "InvoiceNo", 100, &editInvoiceNo),
        HeaderCell::Field("PO", "PurchaseOrderNo", 100, &editPurchaseOrderNo)
            .ShownIf(company.FieldByName("APInvPONumbers").AsBoolean())},
       {HeaderCell::Field("Description", "Description", 0, &editDescription, 5)
            .ShownIf(company.FieldByName("APInvDescriptions").AsBoolean())},
       {HeaderCell::Field("Amount", "InvoiceAmount", 110, &editInvoiceAmount), DateCell(), HeaderCell::Period()},
       {HeaderCell::Field("Paid", "PaidAmount", 110, &editPaidAmount),
        HeaderCell::Date("Due", "DueDate", &editDueDate, &due_date_button),
        HeaderCell::Field("Disc.%", "DiscPC", 60, &editDiscPC)},
       {HeaderCell::Field("Owing", "Owing", 110, &editOwing),
        HeaderCell::Date("Disc. Date", "DiscountDate", &editDiscountDate, nullptr),
        HeaderCell::Field("Discount", "DiscountAmount", 110, &editDiscountAmount)}},
      5);
  editPurchaseOrderNo->setToolTip("Purchase Order no.");
  for (platform::DBEdit* shown : {editPaidAmount, editOwing, editDiscountDate, editDiscountAmount}) {
    shown->setReadOnly(true);
    shown->setFocusPolicy(Qt::ClickFocus);
  }
  // The discount's date and amount take a click: "+" and "-" move the date, and a key typed over
  // the amount hands the discount back to the percentage.
  editPaidAmount->setFocusPolicy(Qt::NoFocus);
  editOwing->setFocusPolicy(Qt::NoFocus);
  for (platform::DBEdit* amount : {editInvoiceAmount, editPaidAmount, editOwing, editDiscountAmount}) {
    amount->setAlignment(Qt::AlignRight);
  }
  setTabOrder(editPartyNo, &vendors_.List("VendorID"));
  setTabOrder(&vendors_.List("VendorID"), editInvoiceNo);
  QWidget* previous = editInvoiceNo;
  for (QWidget* next : std::vector<QWidget*>{editPurchaseOrderNo, editDescription, editInvoiceAmount, editDate,
                                             editGLPeriod, editGLYear, editDueDate, editDiscPC}) {
    setTabOrder(previous, next);
    previous = next;
  }
}

// Replaces description, currency, percentage and dates with the vendor's defaults, over anything
// typed there earlier. For an invoice of 1 March 2026, 30 delay days and 10 discount days give 31
// March as due date and 11 March as discount date.
void APInvoiceWindow::VendorChanged() {
  cairn::TCairnTable& invoice = Header();
  const platform::TField& vendor_id = invoice.FieldByName("VendorID");
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  // Without a vendor, or with one that is not found, no terms apply, so what came from a vendor is
  // cleared. Locate also leaves the table on the vendor's row, which the lines below read.
  if (vendor_id.IsNull() || !vendor.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {})) {
    for (const char* field : {"Description", "CurrencyID", "DiscPC", "DiscountAmount", "DueDate", "DiscountDate"}) {
      invoice.FieldByName(field).Clear();
    }
    return;
  }
  invoice.FieldByName("Description").SetAsString(vendor.FieldByName("DefaultInvDescription").AsString());
  platform::TField& currency = invoice.FieldByName("CurrencyID");
  if (vendor.FieldByName("CurrencyID").IsNull()) {
    currency.Clear();
  } else {
    currency.SetAsInteger(vendor.FieldByName("CurrencyID").AsInteger());
  }
  const double discount = FloatOf(vendor.FieldByName("DiscPC"));
  if (discount > 0) {
    invoice.FieldByName("DiscPC").SetAsFloat(discount);
  } else {
    invoice.FieldByName("DiscPC").Clear();
  }
  const platform::TField& date = invoice.FieldByName("InvoiceDate");
  // The terms count from the invoice date; until there is one, InvoiceDateChanged is left to set
  // both dates.
  if (date.IsNull()) return;
  const platform::DateTime day = date.AsDateTime();
  invoice.FieldByName("DueDate").SetAsDateTime(day + IntegerOf(vendor.FieldByName("DelayDays")));
  const int32_t discount_days = IntegerOf(vendor.FieldByName("DiscDays"));
  if (discount_days >= 1) {
    invoice.FieldByName("DiscountDate").SetAsDateTime(day + discount_days);
  } else {
    invoice.FieldByName("DiscountDate").Clear();
  }
}

// Counts the dates again from the vendor's terms, over a due date typed before. Unlike
// VendorChanged it leaves the discount date alone when the vendor gives no discount days.
void APInvoiceWindow::InvoiceDateChanged() {
  cairn::TCairnTable& invoice = Header();
  const platform::TField& vendor_id = invoice.FieldByName("VendorID");
  const platform::TField& date = invoice.FieldByName("InvoiceDate");
  if (vendor_id.IsNull() || date.IsNull()) return;
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  if (!vendor.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {})) return;
  const platform::DateTime day = date.AsDateTime();
  invoice.FieldByName("DueDate").SetAsDateTime(day + IntegerOf(vendor.FieldByName("DelayDays")));
  const int32_t discount_days = IntegerOf(vendor.FieldByName("DiscDays"));
  if (discount_days > 0) invoice.FieldByName("DiscountDate").SetAsDateTime(day + discount_days);
}

// Keeps owing as the amount less what was paid, less the discount once that was taken: 100.00 with
// 98.00 paid and a taken discount of 2.00 owes 0.00.
void APInvoiceWindow::InvoiceAmountChanged() {
  cairn::TCairnTable& invoice = Header();
  const platform::Currency amount = AmountOf(invoice.FieldByName("InvoiceAmount"));
  platform::Currency owing = AddMoney(amount, NegateMoney(AmountOf(invoice.FieldByName("PaidAmount"))));
  if (invoice.FieldByName("DiscountTaken").AsBoolean()) {
    owing = AddMoney(owing, NegateMoney(AmountOf(invoice.FieldByName("DiscountAmount"))));
  }
  invoice.FieldByName("Owing").SetAsCurrency(owing);
  if (FloatOf(invoice.FieldByName("DiscPC")) <= 0) return;
  if (amount != 0) {
    RecomputeDiscount();
  } else {
    invoice.FieldByName("DiscountAmount").Clear();
  }
}

void APInvoiceWindow::RecomputeDiscount() {
  cairn::TCairnTable& invoice = Header();
  const platform::Currency amount = AmountOf(invoice.FieldByName("InvoiceAmount"));
  const double percent = FloatOf(invoice.FieldByName("DiscPC"));
  platform::TField& discount = invoice.FieldByName("DiscountAmount");
  if (amount == 0 || percent <= 0) {
    discount.Clear();
    return;
  }
  // The discount in whole cents, halves away from zero: 2% of 123.45 is 2.47.
  const long double cents =
      RoundToInteger(static_cast<long double>(platform::CurrencyToFloat(amount)) * static_cast<long double>(percent));
  // Amount times percent is already in cents, as the percentage's division by 100 and the hundred
  // cents cancel out: 123.45 times 2 is 246.9, rounded to 247. Currency counts ten-thousandths, so
  // 247 times 100 is 24700, or 2.47.
  discount.SetAsCurrency(static_cast<platform::Currency>(cents) * 100);
}

void APInvoiceWindow::RecountTotal() {
  MoneySum total;
  // A record being inserted may count as empty and still have lines, so editing is tested as well;
  // with no record at all the total is 0.
  if (platform::IsEditing(Header().State()) || !Header().IsEmpty()) {
    Detail()->ForEachStored([&total](platform::TDataSet& line) { total += AmountOf(line.FieldByName("GLAmount")); });
  }
  gl_total_ = total.Total();
}

void APInvoiceWindow::CheckLinesAndVendor() {
  if (Posted()) return;
  RequireLines("GL Amounts have not been entered");
  RecountTotal();
  const platform::Currency difference =
      AddMoney(AmountOf(Header().FieldByName("InvoiceAmount")), NegateMoney(gl_total_));
  if (difference != 0) {
    Refuse(DBGrid1, "GL total is " + Shown(gl_total_) + "\r" + Shown(difference) + " has yet to be allocated");
  }
  vendors_.CheckStillExists("VendorID", true);
}

// The four boxes are checked for a value first, because the search for a duplicate needs a number.
// It looks within one vendor, so two vendors may both use "A-1".
void APInvoiceWindow::CheckInvoiceNumber() {
  for (platform::DBEdit* control : {editInvoiceNo, editDate, editDueDate, editInvoiceAmount}) {
    const platform::TField& field = *control->Field();
    if (field.IsNull() || field.AsString().empty()) {
      Refuse(control, "Field '" + field.DisplayLabel() + "' must have a value");
    }
  }
  // Only the key is unique in the table: the vendor's own numbering is kept here.
  CheckUniqueNumber({.table = "APInv",
                     .index = "VendorIDInvoiceNo",
                     .number_field = "InvoiceNo",
                     .key_field = "APInvoiceID",
                     .scope_field = "VendorID"},
                    editInvoiceNo, "Invoice no. already exists for this vendor");
}

void APInvoiceWindow::ShowVendor() {
  cairn::TCairnTable& invoice = Header();
  const platform::TField& vendor_id = invoice.FieldByName("VendorID");
  cairn::TCairnTable& vendor = Read().Get("Vendor");
  const bool chosen = !vendor_id.IsNull() && vendor.Locate("VendorID", platform::Variant(vendor_id.AsInteger()), {});
  txtAddress->setVisible(chosen);
  txtTerms->setVisible(chosen);
  if (chosen) {
    txtAddress->SetCaption(OneLineAddress(PartyAddress::Of(vendor)));
    txtTerms->SetCaption(TermsText(vendor));
  }
  // The percentage is offered while it can mean something: the invoice has one, or the vendor
  // gives discount days.
  const bool no_discount =
      chosen && FloatOf(invoice.FieldByName("DiscPC")) == 0 && IntegerOf(vendor.FieldByName("DiscDays")) == 0;
  // Disabled only when the chosen vendor gives no discount days and the invoice has no percentage;
  // with no vendor yet the box stays open.
  editDiscPC->setEnabled(!no_discount);
}

void RegisterAPInvoiceWindow(WindowRegistry& windows) { windows.AddEntry<APInvoiceWindow>("frmAPInvoice"); }

}  // namespace kestal
