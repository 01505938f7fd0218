/*
 * Shows the stored AR invoices in a list window, with commands to print them, a check before
 * deletion and a report. The setup built first tells the base list window which tables hold the
 * lines and payments and which forms enter and post an invoice; the constructor then adds columns,
 * sort orders and commands. Both print commands meet in one routine, which needs a printer and
 * reloads the list only after an accepted dialog. The report reads the same table and field
 * definitions as the window, so a renamed field must be changed in both column lists.
 */
#include "app/receivables/invoices/ar_invoices_list.h"

#include <stdexcept>

#include "app/kit/core/shared_tables.h"
#include "app/kit/reports/report_design.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/invoices/ar_invoice_fields.h"
#include "app/receivables/invoices/ar_invoice_posting.h"
#include "app/receivables/invoices/ar_invoice_setup.h"
#include "app/receivables/invoices/ar_invoice_window.h"
#include "app/receivables/invoices/ar_invoices_print.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"

namespace kestal {

namespace {

// The payment and invoice field lists are handed on by address, so they must outlive the setup
// that points to them. Lines hang on the invoice by ARInvoiceID alone, while payments are indexed
// by invoice and then payment.
InvoiceListSetup ARInvoiceListSetup() {
  return InvoiceListSetup{.lines = {"ARInvDet", "ARInvoiceID"},
                          .entry_form = kARInvoiceForm,
                          .posting_form = kARInvoicePosting.form_name,
                          .filter_caption = "AR Invoices Filter",
                          .currencies = CurrencyLookups(),
                          .parties = CustomerLookups(),
                          .party = {.caption = "&Customer",
                                    .form = "frmCustomer",
                                    .access = {"Customers", ""},
                                    .key_field = "CustomerID",
                                    .name_field = "CustomerName"},
                          .payments = {.command = "&Payment(s)",
                                       .access = {"ARPayments", "AR Payments"},
                                       .form = "frmARInvoicePayments",
                                       .table = "ARInvPmt",
                                       .fields = &ARInvoicePaymentFields(),
                                       .index_fields = "ARInvoiceID;PaymentID",
                                       .title = "Payment(s)",
                                       .date_field = "PaymentDate"}};
}

}  // namespace

ARInvoicesList::ARInvoicesList(ApplicationContext& context)
    : InvoiceListWindow(context, "frmARInvoices", "AR Invoices", "ARInv", &ARInvoiceFields(), ARInvoiceListSetup()) {
  const platform::GridColumn period = Aligned(Column("Periodppyyyy", 56, "Period"), platform::taRightJustify);
  SetColumns({Column("InvoiceDate", 72, "Date"), Column("Age", 36, "Age"), Column("CustomerNo", 72, "Customer no."),
              Column("CustomerName", 180, "Name"), Column("InvoiceNo", 76, "Invoice no."),
              Column("InvoiceAmount", 88, "Amount"), Column("Owing", 88, "Owing"),
              Column("Printed", 44, "Printed", true), period, Column("Posted", 44, "Posted", true)});
  // The last argument picks the starting order by its index name, so it must stay spelled like one
  // of the orders listed before it.
  SetSortOrders({{"&Date", "InvoiceDateInvoiceNoDESC", ""}, {"&Invoice no.", "InvoiceNo", ""}},
                "InvoiceDateInvoiceNoDESC");
  // The command handlers capture this window by pointer, so they may run only while it exists.
  AddFileCommand(
      "Print &Selected Invoice...", [this] { PrintSelected(); }, "Print...");
  AddFileCommand("Print &All Unprinted Invoices...", [this] { PrintUnprinted(); });
  AddFileCommand("&Invoice Print Setup...", [this] { OpenWindow(Context(), kARInvoiceSetupForm); });
  UseDocumentFind({.caption = "Find Invoice",
                   .master = CustomerLookups(),
                   .number_field = "InvoiceNo",
                   .words = {.document = "Invoice", .documents = "invoices"}});
  // The function itself is passed, not its result, so the design is built when it is called.
  SetReport(ARInvoicesReport);
}

void ARInvoicesList::PrintSelected() {
  // With the table closed or empty there is no current row to take a key from, so the command does
  // nothing, not even the printer check.
  if (!Table().Active() || Table().IsEmpty()) return;
  // The key is copied out as a number: with the cursor on invoice 41, the dialog is given
  // ARInvoiceID = 41.
  RunPrint({{"ARInvoiceID", platform::Variant(Table().FieldByName("ARInvoiceID").AsInteger())}});
}

// No ARInvoiceID is passed; its absence is what sets this request apart from printing the selected
// invoice.
void ARInvoicesList::PrintUnprinted() { RunPrint({}); }

void ARInvoicesList::RunPrint(const WindowArguments& arguments) {
  // Checked before the dialog opens, so a missing printer stops the command with a message before
  // anything is chosen.
  if (!Context().PrinterDefined()) throw std::runtime_error(kNoDefaultPrinter);
  const platform::Form* dialog = OpenWindow(Context(), kARInvoicesPrintForm, arguments);
  // A null dialog or any result but OK leaves the list as it was; after OK it is reloaded, since
  // printing can change the Printed column.
  if (dialog != nullptr && dialog->GetModalResult() == platform::mrOk) Refresh();
}

void ARInvoicesList::CheckDelete() {
  // Read again under the invoice's record lock: another copy may have posted it.
  const platform::TField& shipped = Table().FieldByName("SOInvoice");
  // An invoice with no SOInvoice value counts as not made by a shipment and goes on to the general
  // check.
  if (!shipped.IsNull() && shipped.AsBoolean()) {
    throw std::runtime_error(DeleteRefusal("Invoices created by sales order shipments cannot be deleted"));
  }
  // The base check still has to run, because the test above covers only shipment invoices.
  InvoiceListWindow::CheckDelete();
}

ReportDesign ARInvoicesReport() {
  using platform::ReportAlignment;
  // Only Amount and Owing are marked for summing, so the totals row adds up those two.
  return ReportDesign{
      .title = "AR Invoices",
      .table = "ARInv",
      .fields = &ARInvoiceFields(),
      .columns = {{.field = "InvoiceDate", .width = 60, .title = "Date"},
                  {.field = "Age", .width = 36, .title = "Age", .alignment = ReportAlignment::kRight},
                  {.field = "CustomerNo", .width = 68, .title = "Customer"},
                  {.field = "CustomerName", .width = 150, .title = "Name"},
                  {.field = "InvoiceNo", .width = 70, .title = "Invoice no."},
                  {.field = "InvoiceAmount",
                   .width = 80,
                   .title = "Amount",
                   .alignment = ReportAlignment::kRight,
                   .sum = true},
                  {.field = "Owing", .width = 84, .alignment = ReportAlignment::kRight, .sum = true},
                  {.field = "Printed", .width = 46, .alignment = ReportAlignment::kCenter},
                  {.field = "Periodppyyyy", .width = 52, .title = "Period", .alignment = ReportAlignment::kRight},
                  {.field = "Posted", .width = 40, .alignment = ReportAlignment::kCenter}},
      .totals = true,
      .totals_caption = "Report Totals:"};
}

void RegisterARInvoicesList(WindowRegistry& windows) { windows.AddList<ARInvoicesList>("frmARInvoices"); }

}  // namespace kestal
