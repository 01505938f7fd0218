#include "app/receivables/invoices/ar_invoices_list.h"

#include <stdexcept>

#include "app/kit/lists/drill_down.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/kit/lists/follower_window.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/invoices/ar_invoice_fields.h"
#include "app/receivables/invoices/ar_invoice_posting.h"
#include "app/receivables/invoices/ar_invoice_window.h"
#include "platform/ui/application.h"
#include "platform/ui/db_grid.h"

namespace kestal {

namespace {

constexpr char kVoucherPostingForm[] = "frmJVsPost";

std::string Refusal(const std::string& number, const std::string& reason) {
  return "Unable to delete invoice '" + number + "'...\r" + reason;
}

}  // namespace

ARInvoicesList::ARInvoicesList(ApplicationContext& context)
    : ListWindow(context, "frmARInvoices", "AR Invoices", "ARInv", &ARInvoiceFields(), "InvoiceDateInvoiceNoDESC") {
  platform::GridColumn period = Column("Periodppyyyy", 56, "Period");
  period.alignment = platform::taRightJustify;
  SetColumns({Column("InvoiceDate", 72, "Date"), Column("Age", 36, "Age"), Column("CustomerNo", 72, "Customer no."),
              Column("CustomerName", 180, "Name"), Column("InvoiceNo", 76, "Invoice no."),
              Column("InvoiceAmount", 88, "Amount"), Column("Owing", 88, "Owing"),
              Column("Printed", 44, "Printed", true), period, Column("Posted", 44, "Posted", true)});
  SetSortOrders({{"&Date", "InvoiceDateInvoiceNoDESC", ""}, {"&Invoice no.", "InvoiceNo", ""}},
                "InvoiceDateInvoiceNoDESC");
  SetKeyFields("ARInvoiceID");
  SetVisibleRows(11);
  SetEntryForm(kARInvoiceForm);
  DeleteLinesWith("ARInvDet", "ARInvoiceID");
  AddRecordsCommand(
      "&Copy", [this] { Copy(); }, {}, true);
  AddRecordsCommand("&Post...", [this] { RunPosting(); });
  mnuOutstanding = AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"});
  UseFilterDialog("AR Invoices Filter", [](FilterDialog& filter) {
    filter.AddLookupList("Currency:", "CurrencyID", CurrencyNameLookups());
    filter.AddLookupList("Customer:", "CustomerID", InvoiceCustomers());
    filter.AddRadioGroup("Posted", {{"Yes", "(Posted = true)"}, {"No", "(Posted <> true)"}, {"All", ""}}, 2);
    filter.SetTermOrder({"CustomerID", "CurrencyID", "Posted"});
  });
  UseFindDialog<ARInvoicesFind>();
  mnuCustomer = AddViewCommand(
      "&Customer", [this] { OpenCustomer(); }, {}, true);
  mnuPayments = AddFollower("&Payment(s)", SourceAccess{"ARPayments", "AR Payments"}, [this]() -> FollowerWindow& {
    auto& payments = NewWindow<FollowerWindow>(*this, "frmARInvoicePayments", "ARInvPmt", &ARInvoicePaymentFields(),
                                               "ARInvoiceID", "ARInvoiceID;PaymentID");
    payments.SetCaption("Payment(s)");
    payments.SetColumns({Column("ChequeNo", 70, "Cheque no."), Column("PaymentDate", 70, "Date", true),
                         Column("PaymentAmount", 88, "Payment"), Column("ChequeAmount", 88, "Cheque Total")},
                        3);
    payments.SetCaptionText([this] { return "Payment(s) for invoice " + Table().FieldByName("InvoiceNo").AsString(); });
    return payments;
  });
  mnuPhoneAndMail = AddPhoneAndMail("CustomerName", "Phone", "EMail");
  SetReport(ARInvoicesReport);
  UsePosting(kARInvoicePosting.form_name, kVoucherPostingForm);
}

void ARInvoicesList::Copy() {
  if (!Table().Active() || Table().IsEmpty()) return;
  CopyIntoNewWindow(Table().FieldByName("ARInvoiceID").AsInteger());
}

void ARInvoicesList::OpenCustomer() {
  if (!Table().Active() || Table().IsEmpty()) return;
  const platform::TField& customer = Table().FieldByName("CustomerID");
  if (customer.IsNull()) return;
  OpenSource(Context(), "frmCustomer", SourceAccess{"Customers", ""}, platform::Variant(customer.AsInteger()));
}

std::string ARInvoicesList::DeleteQuestion() {
  return "Delete invoice '" + Table().FieldByName("InvoiceNo").AsString() + "'?";
}

void ARInvoicesList::CheckDelete() {
  // Read again under the invoice's record lock: another copy may have posted it.
  const std::string number = Table().FieldByName("InvoiceNo").AsString();
  const platform::TField& shipped = Table().FieldByName("SOInvoice");
  if (!shipped.IsNull() && shipped.AsBoolean()) {
    throw std::runtime_error(Refusal(number, "Invoices created by sales order shipments cannot be deleted"));
  }
  const platform::TField& posted = Table().FieldByName("Posted");
  if (!posted.IsNull() && posted.AsBoolean()) throw std::runtime_error(Refusal(number, "It has already been posted"));
}

ARInvoicesFind::ARInvoicesFind(DataListWindow& list)
    : DocumentFindDialog(
          list, "frmARInvoicesFind", "Find Invoice", "Customer:", InvoiceCustomers(),
          [](const std::string& typed) { return "Customer no. '" + typed + "' not found"; },
          "Invoice no.:", "InvoiceNo", DocumentWords{.document = "Invoice", .documents = "invoices"}) {}

ReportDesign ARInvoicesReport() {
  using platform::ReportAlignment;
  return ReportDesign{
      .title = "AR Invoices",
      .table = "ARInv",
      .fields = &ARInvoiceFields(),
      .columns = {{.field = "InvoiceDate", .width = 60, .title = "Date"},
                  {.field = "Age", .width = 36, .title = "Age", .alignment = ReportAlignment::kRight},
                  {.field = "CustomerNo", .width = 60, .title = "Customer"},
                  {.field = "CustomerName", .width = 150, .title = "Name"},
                  {.field = "InvoiceNo", .width = 70, .title = "Invoice no."},
                  {.field = "InvoiceAmount",
                   .width = 80,
                   .title = "Amount",
                   .alignment = ReportAlignment::kRight,
                   .sum = true},
                  {.field = "Owing", .width = 80, .alignment = ReportAlignment::kRight, .sum = true},
                  {.field = "Printed", .width = 40, .alignment = ReportAlignment::kCenter},
                  {.field = "Periodppyyyy", .width = 52, .title = "Period", .alignment = ReportAlignment::kRight},
                  {.field = "Posted", .width = 40, .alignment = ReportAlignment::kCenter}},
      .totals = true,
      .totals_caption = "Report Totals:"};
}

void RegisterARInvoicesList(WindowRegistry& windows) { windows.AddList<ARInvoicesList>("frmARInvoices"); }

}  // namespace kestal
