/*
 * Describes the AP invoice list to the shared invoice list window, mostly as data: table names,
 * form names, captions, access flags and columns. The setup is built first and handed to the base
 * constructor, and the constructor body then adds columns, sort orders, the find dialog and the
 * report. Behaviour such as filtering, deleting and posting is inherited, so a wrong name here
 * shows up only when a command uses it. List and report read the same table through the same field
 * set, so a field name must exist there to be used in either.
 */
#include "app/payables/invoices/ap_invoices_list.h"

#include "app/kit/core/shared_tables.h"
#include "app/payables/invoices/ap_invoice_fields.h"
#include "platform/dataset/db_types.h"
#include "platform/ui/db_grid.h"

namespace kestal {

namespace {

// Other windows are named by form name only and looked up when a command needs them, so they must
// be registered under exactly these names. The posting form comes from kAPInvoicePosting, the
// constant the dialog is registered with, so the two cannot drift apart. The cheque fields are
// passed by address and must outlive the list.
InvoiceListSetup APInvoiceListSetup() {
  return InvoiceListSetup{.lines = {"APInvDet", "APInvoiceID"},
                          .entry_form = "frmAPInvoice",
                          .posting_form = kAPInvoicePosting.form_name,
                          .filter_caption = "AP Invoices Filter",
                          .currencies = CurrencyLookups(),
                          .parties = InvoiceVendors(),
                          .party = {.caption = "&Vendor",
                                    .form = "frmVendor",
                                    .access = {"Vendors", "Vendors"},
                                    .key_field = "VendorID",
                                    .name_field = "VendorName"},
                          .payments = {.command = "&Cheque(s)",
                                       .access = {"APCheques", "AP Cheques"},
                                       .form = "frmAPInvoiceCheques",
                                       .table = "APInvChq",
                                       .fields = &APInvoiceChequeFields(),
                                       .index_fields = "APInvoiceID;ChequeID",
                                       .title = "Cheque(s)",
                                       .date_field = "ChequeDate"}};
}

}  // namespace

APInvoicesList::APInvoicesList(ApplicationContext& context)
    : InvoiceListWindow(context, "frmAPInvoices", "AP Invoices", "APInv", &APInvoiceFields(), APInvoiceListSetup()) {
  // Periods are text such as "3/2024", so the column is right-justified explicitly.
  const platform::GridColumn period = Aligned(Column("Periodppyyyy", 56, "Period"), platform::taRightJustify);
  SetColumns({Column("InvoiceDate", 72, "Date"), Column("Age", 36, "Age"), Column("VendorNo", 64, "Vendor no."),
              Column("VendorName", 180, "Name"), Column("InvoiceNo", 76, "Invoice no."),
              Column("InvoiceAmount", 88, "Amount"), Column("Owing", 88, "Owing"), Column("DueDate", 72, "Due"), period,
              Column("Posted", 44, "Posted", true), Column("Description", 200, "Description")});
  // The last argument names the order the list starts in and has to match the index of one of the
  // entries, here the first.
  SetSortOrders({{"Invoice &Date", "InvoiceDateInvoiceNoDESC", ""},
                 {"D&ue Date", "DueDate", ""},
                 {"&Invoice no.", "InvoiceNo", ""}},
                "InvoiceDateInvoiceNoDESC");
  UseDocumentFind({.caption = "Find Invoice",
                   .master = InvoiceVendors(),
                   .number_field = "InvoiceNo",
                   .words = {.document = "Invoice", .documents = "invoices"}});
  SetReport(APInvoicesReport);
}

// Only the two columns marked with sum are totalled, amount and owing. The printed title also
// carries the list's view, as in "AP Invoices (Outstanding)", so the title here stays bare.
ReportDesign APInvoicesReport() {
  using platform::ReportAlignment;
  return ReportDesign{
      .title = "AP Invoices",
      .table = "APInv",
      .fields = &APInvoiceFields(),
      .columns = {{.field = "VendorNo", .width = 68, .title = "Vendor no."},
                  {.field = "VendorName", .width = 150, .title = "Name"},
                  {.field = "InvoiceNo", .width = 70, .title = "Invoice no."},
                  {.field = "InvoiceAmount",
                   .width = 84,
                   .title = "Amount",
                   .alignment = ReportAlignment::kRight,
                   .sum = true},
                  {.field = "InvoiceDate", .width = 60, .title = "Date"},
                  {.field = "Owing", .width = 84, .alignment = ReportAlignment::kRight, .sum = true},
                  {.field = "DueDate", .width = 60, .title = "Due"},
                  {.field = "Periodppyyyy", .width = 52, .title = "Period", .alignment = ReportAlignment::kRight},
                  {.field = "Posted", .width = 40, .alignment = ReportAlignment::kCenter}},
      .totals = true,
      .totals_caption = "Report Totals:"};
}

void RegisterAPInvoicesList(WindowRegistry& windows) { windows.AddList<APInvoicesList>("frmAPInvoices"); }

}  // namespace kestal
