/*
 * Sets up the list of AP cheques and the report that goes with it. The constructor tells the
 * shared cheque list which tables, columns, sort orders and commands to use, and hooks in the two
 * questions this list answers itself: what to do on New and how to word a delete. Printing and the
 * New dialog can change many cheques at once, so the list reloads after them.
 */
#include "app/payables/cheques/ap_cheques_list.h"

#include <stdexcept>

#include "app/kit/core/form_names.h"
#include "app/kit/core/shared_tables.h"
#include "app/payables/cheques/ap_cheque_windows.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/ui/application.h"

namespace kestal {

APChequesList::APChequesList(ApplicationContext& context)
    : ChequeListWindow(
          context, "frmAPCheques", "AP Cheques", "APCheq", &APChequeFields(), "ChequeDateChequeNoDESC",
          {.lines = {"APInvChq", "ChequeID"},
           .entry_form = "frmAPCheque",
           .name = {"cheque", "ChequeNo"},
           .posting = {.form = kAPChequePosting.form_name, .then = kVoucherPostingForm}},
          {.filter_caption = "AP Cheques Filter", .parties = InvoiceVendors(), .currencies = CurrencyLookups()}) {
  const platform::GridColumn period = Aligned(Column("Periodppyyyy", 56, "Period"), platform::taRightJustify);
  SetColumns({Column("ChequeDate", 72, "Date"), Column("ChequeNoText", 88, "Cheque no."),
              Column("ChequeAmount", 92, "Amount"), Column("VendorNo", 72, "Vendor no."),
              Column("VendorName", 220, "Name"), period, Column("Posted", 48, "Posted", true),
              Column("Reconciled", 70, "Reconciled", true)});
  // The last argument repeats the index given to the base above; the two must stay the same for
  // the list to open in the order its menu shows.
  SetSortOrders({{"&Date", "ChequeDateChequeNoDESC", ""}, {"C&heque no.", "ChequeNo", ""}}, "ChequeDateChequeNoDESC");
  SetNewQuestion([this] { return AskNew(); });
  AddFileCommand("Print &Cheques...", [this] { PrintCheques(); });
  AddPartyCommand({.caption = "&Vendor",
                   .form = "frmVendor",
                   .access = {"Vendors", "Vendors"},
                   .key_field = "VendorID",
                   .name_field = "VendorName"});
  UseDocumentFind({.caption = "Find Cheque",
                   .master = InvoiceVendors(),
                   .number_field = "ChequeNo",
                   .words = {.document = "Cheque", .documents = "cheques"}});
  SetReport(APChequesReport);
  AddPartyPhoneAndMail();
}

void APChequesList::PrintCheques() {
  // Checked before the dialog opens, so the user is stopped before choosing any cheques.
  if (!Context().PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  const platform::Form* dialog = OpenWindow(Context(), kAPChequesPrintForm);
  // A null dialog means that none was opened. The reload waits for OK, because printing gives
  // cheques their numbers and the rows shown are then out of date.
  if (dialog != nullptr && dialog->GetModalResult() == platform::mrOk) Refresh();
}

APChequeNewDialog& APChequesList::NewDialog() {
  // Made on first use and kept for as long as the list lives, so later questions reuse the same
  // dialog.
  if (!new_dialog_) new_dialog_ = std::make_unique<APChequeNewDialog>(Context());
  return *new_dialog_;
}

// True lets the list go on to open one new cheque. False means there is nothing to open: either
// the user cancelled, or the dialog was used for more than a single cheque and the list reloads
// and goes to its first row.
bool APChequesList::AskNew() {
  APChequeNewDialog& dialog = NewDialog();
  if (dialog.Ask() != platform::mrOk) return false;
  if (dialog.SingleCheque()) return true;
  Refresh();
  Table().First();
  return false;
}

std::string APChequesList::DeleteQuestion() {
  const platform::TField& number = Table().FieldByName("ChequeNo");
  // An empty number or one below 1 cannot identify the cheque, so the question names the vendor
  // instead.
  if (number.IsNull() || number.AsInteger() < 1) {
    return "Delete cheque for '" + Table().FieldByName("VendorName").AsString() + "'?";
  }
  return DocumentListWindow::DeleteQuestion();
}

// Only the cheque amount is summed, so the "Report Total:" line carries that one figure.
ReportDesign APChequesReport() {
  using platform::ReportAlignment;
  return ReportDesign{
      .title = "AP Cheques",
      .table = "APCheq",
      .fields = &APChequeFields(),
      .columns =
          {{.field = "ChequeDate", .width = 64, .title = "Date"},
           {.field = "ChequeNo", .width = 64, .title = "Cheque no."},
           {.field = "ChequeAmount", .width = 88, .title = "Amount", .alignment = ReportAlignment::kRight, .sum = true},
           {.field = "VendorNo", .width = 72, .title = "Vendor no."},
           {.field = "VendorName", .width = 190, .title = "Name"},
           {.field = "Periodppyyyy", .width = 52, .title = "Period"},
           {.field = "Posted", .width = 44},
           {.field = "Reconciled", .width = 64}},
      .totals = true,
      .totals_caption = "Report Total:"};
}

void RegisterAPChequesList(WindowRegistry& windows) { windows.AddList<APChequesList>("frmAPCheques"); }

}  // namespace kestal
