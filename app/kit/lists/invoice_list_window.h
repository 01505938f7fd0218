// InvoiceListWindow: what the invoice lists of payables and receivables share, on the document
// list (document_list_window.h).
//
// An invoice list shows its table's invoices under its key field and opens them in the module's
// invoice window (New, Edit, "&Copy", which copies the current invoice into a new window). It
// offers "&Post..." (the module's invoice posting, followed by the ledger's voucher posting
// "frmJVsPost"), the outstanding view ("&Outstanding", Ctrl+O: "(Owing <> 0)"), the filter
// dialog over a party, a currency and "Posted" ("Yes", "No", "All"; the terms in the order party,
// currency, posted), the party's own window ("&Customer", "&Vendor": the invoice's party after
// the access check), the follower of what was paid on the current invoice ("&Payment(s)",
// "&Cheque(s)": "Cheque no.", "Date", "Payment", "Cheque Total", three rows, captioned "<title>
// for invoice <no.>"), and "Phone" and "E-Mail" of the party in the pop-up menu. A delete asks
// "Delete invoice '<no.>'?" and refuses a posted invoice, read again under its record lock
// ("Unable to delete invoice '<no.>'...\rIt has already been posted"); the invoice goes with its
// lines in one transaction.
#pragma once

#include <string>
#include <string_view>

#include "app/kit/core/field_formats.h"
#include "app/kit/lists/document_list_window.h"

namespace kestal {

// The follower of what paid the current invoice.
struct InvoicePaymentsFollower {
  std::string command;       // "&Payment(s)"
  SourceAccess access;       // its access check
  std::string form;          // "frmARInvoicePayments"
  std::string table;         // "ARInvPmt"
  const FieldList* fields;   // the table's presentation
  std::string index_fields;  // "ARInvoiceID;PaymentID"
  std::string title;         // "Payment(s)"
  std::string date_field;    // "PaymentDate"
};

// What an invoice list says beyond its columns, sorts, find and report.
struct InvoiceListSetup {
  DependentRows lines;         // {"ARInvDet", "ARInvoiceID"}
  std::string entry_form;      // "frmARInvoice"
  std::string posting_form;    // the module's invoice posting
  std::string filter_caption;  // "AR Invoices Filter"
  LookupTable currencies;
  LookupTable parties;  // the filter's parties, under "<what>:"
  PartyCommand party;   // "&Customer" on the invoice's "CustomerID", named "CustomerName"
  InvoicePaymentsFollower payments;
};

class InvoiceListWindow : public DocumentListWindow {
  Q_OBJECT

 public:
  // The list of `table_name` titled `title` (see ListWindow), with what `setup` says.
  InvoiceListWindow(ApplicationContext& context, std::string_view form_name, std::string title,
                    std::string_view table_name, const FieldList* fields, InvoiceListSetup setup);

  void RefreshOnOpen() override { Refresh(); }

  platform::MenuItem* mnuOutstanding = nullptr;
  platform::MenuItem* mnuPayments = nullptr;

 private:
  InvoiceListSetup setup_;
};

}  // namespace kestal
