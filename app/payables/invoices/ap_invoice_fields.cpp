/*
 * Describes how AP invoices, their account lines, cheques and the payments between them are
 * labelled, formatted and looked up. The field lists are static objects built on first use and
 * handed out as const references, so callers share one list and a change here shows wherever it is
 * used. A list can combine fields stored in its own table, fields looked up in another table by a
 * key, and texts calculated for the row.
 */
#include "app/payables/invoices/ap_invoice_fields.h"

#include <string>

#include "app/kit/core/shared_tables.h"
#include "app/ledger/ledger_fields.h"
#include "platform/dataset/dataset.h"

namespace kestal {

const FieldList& APInvoiceFields() {
  static const FieldList fields{
      "APInv", Joined({{Labelled("VendorID", "Vendor"), Labelled("InvoiceNo", "Invoice no."),
                        Labelled("Description", "Description"), TypedDate("InvoiceDate", "Invoice Date"),
                        TypedDate("DueDate", "Due Date"), TypedDate("DiscountDate", "Discount Date"),
                        MoneyField("InvoiceAmount", "Invoice Amount"), MoneyField("PaidAmount", "Paid"),
                        MoneyField("DiscountAmount", "Discount"), Labelled("DiscPC", "Disc.%"),
                        MoneyField("Owing", "Owing"), Labelled("PurchaseOrderNo", "PO no.")},
                       VendorContactFields(),
                       PostedPeriodFields(),
                       {AgeField("InvoiceDate")}})};
  return fields;
}

const FieldList& APInvoiceLineFields() {
  static const FieldList fields = AccountLineFields("APInvDet");
  return fields;
}

// Only the payment belongs to the line; the rest is read from APCheq through ChequeID. A cheque of
// 100.00 that pays 60.00 here shows 60.00 as Payment and 100.00 as Cheque Total.
const FieldList& APInvoiceChequeFields() {
  static const FieldList fields{"APInvChq",
                                {MoneyField("PaymentAmount", "Payment"),
                                 Typed(LookUp("ChequeNo", "Cheque no.", 0, "APCheq", "ChequeID"), platform::ftInteger),
                                 AsDate(LookUp("ChequeDate", "Date", 0, "APCheq", "ChequeID")),
                                 AsMoney(LookUp("ChequeAmount", "Cheque Total", 0, "APCheq", "ChequeID"))}};
  return fields;
}

// Works on its own copy of VendorLookups, so the wider list does not reach other users of those
// look-ups.
LookupTable InvoiceVendors() {
  LookupTable vendors = VendorLookups();
  vendors.drop_down_width = 300;
  return vendors;
}

// Built in a lambda because the year's format is changed before it joins the list, and the list is
// const once made.
const FieldList& APChequeFields() {
  static const FieldList fields = [] {
    FieldFormat year = TwoDigitYear("GLYear", "Year of Period");
    year.empty_year_clears = true;
    return FieldList{
        "APCheq",
        Joined({{Labelled("ChequeNo", "Cheque no."), Labelled("VendorID", "Vendor"), Labelled("BankID", "Bank"), year,
                 PeriodField("GLPeriod", "Period"), TypedDate("ChequeDate", "Cheque Date"),
                 MoneyField("ChequeAmount", "Cheque Amount"), YesNo("Posted", "Posted"),
                 YesNo("Reconciled", "Reconciled"), YesNo("Void", "Void")},
                VendorContactFields(),
                {Showing(LookUp("CurrencyIDofVendor", "Currency", 0, "Vendor", "VendorID"), "CurrencyID",
                         platform::ftInteger),
                 BankCurrencyField(),
                 Calculated("Periodppyyyy", "Period", 7,
                            [](platform::TDataSet& cheque, platform::TField& text) {
                              // A void cheque has no period: nothing, not a lone "/".
                              if (cheque.FieldByName("GLPeriod").IsNull()) return;
                              // Period 3 of 2026 reads "3/2026".
                              text.SetAsString(
                                  PeriodText(cheque.FieldByName("GLPeriod"), cheque.FieldByName("GLYear")));
                            }),
                 Calculated("ChequeNoText", "Cheque no.", 12, [](platform::TDataSet& cheque, platform::TField& text) {
                   // The field is 12 wide: a number is cut to its first ten characters, and "Not
                   // Printed " fills the width exactly.
                   const platform::TField& number = cheque.FieldByName("ChequeNo");
                   if (!number.IsNull()) {
                     text.SetAsString(number.AsString().substr(0, 10));
                   } else if (!cheque.FieldByName("ChequeID").IsNull()) {
                     // A row without a ChequeID is no cheque yet, so it stays blank instead of
                     // being called unprinted.
                     text.SetAsString("Not Printed ");
                   }
                 })}})};
  }();
  return fields;
}

// The mirror of APInvoiceChequeFields: the same table, read from the cheque's side through
// APInvoiceID. Amount, Owing and Discount are the whole invoice's figures, not this payment's
// share.
const FieldList& APChequeLineFields() {
  static const FieldList fields{"APInvChq",
                                {Labelled("APInvoiceID", "Invoice"), MoneyField("PaymentAmount", "Payment"),
                                 LookUp("InvoiceNo", "Invoice no.", 10, "APInv", "APInvoiceID"),
                                 AsDate(LookUp("InvoiceDate", "Date", 0, "APInv", "APInvoiceID")),
                                 AsDate(LookUp("DueDate", "Due", 0, "APInv", "APInvoiceID")),
                                 AsMoney(LookUp("InvoiceAmount", "Amount", 0, "APInv", "APInvoiceID")),
                                 AsMoney(LookUp("Owing", "Owing", 0, "APInv", "APInvoiceID")),
                                 AsMoney(LookUp("DiscountAmount", "Discount", 0, "APInv", "APInvoiceID"))}};
  return fields;
}

}  // namespace kestal
