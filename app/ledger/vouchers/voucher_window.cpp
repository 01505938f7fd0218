/*
 * Describes the journal voucher as data for the kit's document window, then hooks the voucher's
 * own rules into the kit's events. Line changes lead to a recount of the stored lines, whose sums
 * feed the totals label and, while the header is edited, `JVAmount`; the same recount runs again
 * before a save is judged for balance. Edits and copies pass through checks that refuse by message
 * or exception before the voucher changes. Unposting works on the database rather than on the
 * window's tables, so the window refreshes itself afterwards and then announces the voucher's key.
 */
#include "app/ledger/vouchers/voucher_window.h"

#include <stdexcept>

#include "app/kit/core/gl_period.h"
#include "app/kit/core/money.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/entry/detail_lines.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/voucher_unposter.h"
#include "platform/dataset/dataset_state.h"
#include "platform/locale/number_format.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

namespace {

constexpr const char* kOtherSourceMessage = "JVs created by AP or AR cannot be changed.";

// The double serves the text alone. Sums and comparisons stay on the exact amount, so rounding
// here cannot unbalance a voucher.
std::string Shown(platform::Currency amount) {
  return platform::FormatFloat(kMoneyFormat, static_cast<double>(platform::CurrencyToFloat(amount)));
}

// The description is built on the first call and lives until the program ends, so the reference
// handed to the base class stays valid for every window.
const DocumentKind& VoucherKind() {
  static const DocumentKind kind{
      .form = "frmJV",
      .caption = "Journal Voucher",
      .table = "JV",
      .fields = &VoucherFields(),
      .key_field = "JVID",
      .lines_table = "JVDet",
      .line_fields = &VoucherLineFields(),
      .control_table = "JVCtl",
      .next_key = "NextJVID",
      .number_field = "JVNumber",
      .next_number = "NextJVNumber",
      .date_field = "TransDate",
      .new_values = {{"AutoReverse", platform::Variant(false)},
                     {"Source", platform::Variant("GL")},
                     {"TransType", platform::Variant("JV")}},
      .new_caption = "New Journal Voucher",
      .copied_caption = "New (copied) Journal Voucher",
      .shown_prefix = "JV ",
      .shown_field = "JVNumber",
      .named_by = "JVNumber;TransDescription",
      .posted_message =
          "Posted JVs cannot be changed...\r\rTo make changes you need to unpost the JV using the "
          "button at the top right (not available for JVs created by AP or AR, or JVs from a prior "
          "closed year).",
      .key_box = "JVNumber",
      .key_violation = "JV no. already exists for this period",
      .copied_fields = {"TransDescription", "JVAmount", "AutoReverse"},
      .copied_line_fields = {"Seq", "GLAccountID", "GLAmount"},
      .copy_gone = "The JV no longer exists"};
  return kind;
}

}  // namespace

std::string VoucherTotals::Label() const { return "Debits: " + Shown(debit) + "   Credits: " + Shown(credit); }

VoucherWindow::VoucherWindow(ApplicationContext& context) : AccountLinesWindow(context, VoucherKind()) {
  chkAutoReverse = Bound(new platform::DBCheckBox("Auto-Reverse", this), "AutoReverse");
  chkAutoReverse->setToolTip("Create reversing JV in next period");
  btnUnpost = new platform::Button("Unpost", this);
  btnUnpost->setToolTip("Unpost this JV");
  // Hidden until a record is shown: ShowUnpost decides from the voucher's posted flag, source and
  // year.
  btnUnpost->setVisible(false);
  btnUnpost->OnClick = [this] { Unpost(); };
  // Creates the edits and stores them through the given addresses, so it must run before the lines
  // below that use editTransDescription.
  BuildHeader({{HeaderCell::Field("JV no.", "JVNumber", 80, &editJVNumber), DateCell(), HeaderCell::Period(),
                HeaderCell::Posted(), HeaderCell::Control("", btnUnpost)},
               {HeaderCell::Field("Description", "TransDescription", 0, &editTransDescription, 5),
                HeaderCell::Control("", chkAutoReverse)}});
  editDate->setToolTip("Transaction Date");
  AddAccountLines(editTransDescription);
  lblTotals = new platform::Label(VoucherTotals{}.Label(), this);
  AddButtons(lblTotals);

  AddRequired(editTransDescription, "TransDescription");
  ShowFieldAs("TransDescription", [this](bool) { return DescriptionText(); });
  OnSaveChecks.Add([this] { CheckBalance(); });
  OnCopyChecks.Add([](platform::TDataSet& source) {
    if (source.FieldByName("Source").AsString() != "GL") {
      throw std::runtime_error("Unable to copy JV '" + source.FieldByName("JVNumber").AsString() +
                               "'...\rIts source is not GL");
    }
  });
  OnRecordShown.Add([this] { ShowUnpost(); });
  HeaderEvents().BeforeEdit.Add([this](platform::TDataSet&) { RefuseOtherSources(); });
  // A new voucher has no lines yet, and the totals may still be those of the voucher shown before.
  HeaderEvents().AfterInsert.Add([this](platform::TDataSet&) {
    totals_ = {};
    lblTotals->SetCaption(totals_.Label());
  });
  // A record reached shows that voucher's totals.
  CountFromLines([this](bool) { RecountTotals(); });
  OnShow.Add([this] {
    // A voucher located before the window was shown; a new or copied one has its totals.
    if (Header().State() != platform::dsInsert) RecountTotals();
    editTransDescription->setFocus();
  });
}

void VoucherWindow::RefuseOtherSources() {
  // The kit refused a posted voucher already; the ledger's own vouchers alone are typed here.
  const std::string source = Header().FieldByName("Source").AsString();
  // Abort ends the edit without a second message, so the header stays in browse state. Line
  // changes go through the header first and are stopped here too.
  if (source == "AP" || source == "AR") {
    platform::MessageBox(kOtherSourceMessage, platform::MessageIcon::kInformation);
    platform::Abort();
  }
}

// Works from a fresh count, not from the last one displayed. Lines of 100 and -60 are refused as
// out of balance by 40; once the sum is zero, a zero debit means the credits are zero as well, so
// the voucher carries no amounts.
void VoucherWindow::CheckBalance() {
  if (Posted()) return;
  RecountTotals();
  if (totals_.OutOfBalance() != 0) Refuse(DBGrid1, OutOfBalanceMessage(totals_.OutOfBalance()));
  if (totals_.debit == 0) Refuse(DBGrid1, "GL Amounts have not been entered");
}

void VoucherWindow::RecountTotals() {
  totals_ = {};
  // A voucher being inserted counts even when the table holds no records, hence the test of the
  // state beside IsEmpty.
  if (platform::IsEditing(Header().State()) || !Header().IsEmpty()) {
    Detail()->ForEachStored([this](platform::TDataSet& line) {
      const platform::Currency amount = AmountOf(line.FieldByName("GLAmount"));
      // Zero falls on the credit side, where it adds nothing. Credits keep their negative sign,
      // which is why OutOfBalance adds the two sides.
      platform::Currency& side = amount > 0 ? totals_.debit : totals_.credit;
      side = AddMoney(side, amount);
    });
    // Written only in edit mode and only when the sum differs, so a recount that finds nothing new
    // leaves the field alone.
    if (platform::IsEditing(Header().State()) && AmountOf(Header().FieldByName("JVAmount")) != totals_.debit) {
      Header().FieldByName("JVAmount").SetAsCurrency(totals_.debit);
    }
  }
  if (lblTotals != nullptr) lblTotals->SetCaption(totals_.Label());
}

void VoucherWindow::ShowUnpost() {
  cairn::TCairnTable& header = Header();
  const bool posted = Posted();
  btnUnpost->setVisible(posted);
  const int32_t fiscal_year = CompanyPeriods::Of(Context().Company()).fiscal_year;
  // A posted voucher keeps the button in view but disabled when its source is not GL or its year
  // is closed: with fiscal year 2026, a voucher of 2025 cannot be unposted.
  btnUnpost->setEnabled(posted && header.FieldByName("Source").AsString() == "GL" &&
                        IntegerOf(header.FieldByName("GLYear")) >= fiscal_year);
}

// Builds display text only; the stored description is not changed. For a payables voucher "AP
// Invoice 12" of vendor Acme Supply, number V100, it gives "AP Invoice 12 for Acme Supply (V100)".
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
    // Anything but the name and number pair asked for leaves the plain description.
    if (!found.IsArray() || found.Items().size() != 2) return description;
    return description + " for " + found.Items()[0].AsString() + " (" + found.Items()[1].AsString() + ")";
  } catch (const std::exception&) {
    // A name that cannot be read leaves the description as it is.
    return description;
  }
}

void VoucherWindow::AppendLine() { Detail()->Append(); }

void VoucherWindow::PickLineAccount() { Detail()->PickInColumn(kAccountColumn); }

void VoucherWindow::Unpost() {
  platform::RunHandler([this] {
    // Only what the button offers: a posted voucher of the ledger's own, of an open year.
    if (!btnUnpost->isVisible() || !btnUnpost->isEnabled()) return;
    if (platform::MessageBox("Unpost this JV?", platform::MessageIcon::kConfirmation,
                             platform::MessageButtons::kYesNo) != platform::mrYes) {
      return;
    }
    const int32_t jv_id = IntegerOf(Header().FieldByName("JVID"));
    {
      platform::HourglassCursor hourglass;
      // An exception from here skips the refresh and the notice below, so a declined lock or a
      // voucher already unposted leaves the window as it was.
      UnpostVoucher(Context().Database(), jv_id, AskRetry);
    }
    // Header and lines are read again before the recount and ShowRecordState, which would
    // otherwise work from the values held before unposting.
    Header().Refresh();
    Lines()->Refresh();
    RecountTotals();
    ShowRecordState();
    TellSaved(platform::Variant(jv_id));
  });
}

void RegisterVoucherWindow(WindowRegistry& windows) { windows.AddEntry<VoucherWindow>("frmJV"); }

}  // namespace kestal
