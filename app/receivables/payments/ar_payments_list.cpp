/*
 * Sets up the payment list by handing ChequeListWindow its settings: ARPmt as the table, ARInvPmt
 * as the lines tied to it by PaymentID, and the lookups behind the filter. The class adds only a
 * constructor, which passes those settings to the base and then gives the window its columns, sort
 * orders, customer command and find dialog. The report is built separately over the same
 * PaymentFields, so a field renamed there must be renamed in both column lists. Registration ties
 * the class to the form name by which the list is opened.
 */
#include "app/receivables/payments/ar_payments_list.h"

#include "app/kit/core/form_names.h"
#include "app/kit/core/shared_tables.h"
#include "app/receivables/customers/customer_fields.h"
#include "app/receivables/payments/ar_payment_fields.h"

namespace kestal {

// ---- The list.

ARPaymentsList::ARPaymentsList(ApplicationContext& context)
    : ChequeListWindow(context, "frmARPayments", "AR Payments", "ARPmt", &PaymentFields(), "PaymentDateChequeNoDESC",
                       {.lines = {"ARInvPmt", "PaymentID"},
                        .entry_form = "frmARPayment",
                        .name = {"cheque", "ChequeNo"},
                        .posting = {.form = kARPaymentPosting.form_name, .then = kVoucherPostingForm}},
                       {.filter_caption = "AR Payments Filter",
                        .parties = CustomerLookups(),
                        .currencies = LookupTable{.table = "Currency",
                                                  .key_field = "CurrencyID",
                                                  .number_field = "CurrencyName",
                                                  .list_fields = "CurrencyName",
                                                  .name_index = "CurrencyName1",
                                                  .what = "Currency"},
                        .currency_first = true}) {
  SetColumns({Column("PaymentDate", 72, "Date"), Column("ChequeNo", 72, "Cheque no."),
              Column("ChequeAmount", 92, "Amount"), Column("CustomerNo", 84, "Customer no."),
              Column("CustomerName", 220, "Name"), Column("Periodppyyyy", 56, "Period"), Column("Posted", 48),
              Column("Reconciled", 70)});
  // The last argument picks the starting order and names the same index as the constructor's base
  // call above; change both together.
  SetSortOrders({{"&Date", "PaymentDateChequeNoDESC", ""}, {"C&heque no.", "ChequeNo", ""}}, "PaymentDateChequeNoDESC");
  AddPartyCommand({.caption = "&Customer",
                   .form = "frmCustomer",
                   .access = {"Customers", ""},
                   .key_field = "CustomerID",
                   .name_field = "CustomerName"});
  // The words end up in the dialog's messages, which is why one is capitalised and the other a
  // lowercase plural: "Cheque 'X-9' not found", but "No cheques found for 'Globex Europe'".
  UseDocumentFind({.caption = "Find Payment",
                   .master = CustomerLookups(),
                   .number_field = "ChequeNo",
                   .words = {.document = "Cheque", .documents = "cheques"}});
  SetReport(ARPaymentsReport);
  AddPartyPhoneAndMail();
}

ReportDesign ARPaymentsReport() {
  using platform::ReportAlignment;
  // Only ChequeAmount is marked as a sum, so it alone feeds the total line: payments of 40, 25, 80
  // and 12.50 print 157.50.
  return ReportDesign{
      .title = "AR Payments",
      .table = "ARPmt",
      .fields = &PaymentFields(),
      .columns =
          {{.field = "CustomerNo", .width = 72, .title = "Customer"},
           {.field = "CustomerName", .width = 190, .title = "Name"},
           {.field = "ChequeNo", .width = 64, .title = "Cheque no."},
           {.field = "ChequeAmount", .width = 88, .title = "Amount", .alignment = ReportAlignment::kRight, .sum = true},
           {.field = "PaymentDate", .width = 64, .title = "Date"},
           {.field = "Periodppyyyy", .width = 52, .title = "Period"},
           {.field = "Posted", .width = 44},
           {.field = "Reconciled", .width = 64}},
      .totals = true,
      .totals_caption = "Report Total:"};
}

// ---- The find dialog.

// ---- Registration.

void RegisterARPaymentsList(WindowRegistry& windows) { windows.AddList<ARPaymentsList>("frmARPayments"); }

}  // namespace kestal
