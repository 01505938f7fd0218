#include "app/payables/invoices/ap_invoice_fields.h"

#include <string>
#include <utility>

#include "platform/dataset/dataset.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

namespace {

FieldFormat Typed(FieldFormat format, platform::TFieldType type) {
  format.type = type;
  format.size = 0;
  return format;
}

FieldFormat Money(FieldFormat format) {
  format.type = platform::ftCurrency;
  format.size = 0;
  format.display_format = kMoneyFormat;
  return format;
}

FieldFormat Dated(FieldFormat format) {
  format.type = platform::ftDate;
  format.size = 0;
  format.display_format = kDateFormat;
  return format;
}

}  // namespace

const FieldList& APInvoiceFields() {
  static const FieldList fields{
      "APInv",
      {Labelled("VendorID", "Vendor"),
       Labelled("InvoiceNo", "Invoice no."),
       Labelled("Description", "Description"),
       TypedDate("InvoiceDate", "Invoice Date"),
       TypedDate("DueDate", "Due Date"),
       TypedDate("DiscountDate", "Discount Date"),
       MoneyField("InvoiceAmount", "Invoice Amount"),
       MoneyField("PaidAmount", "Paid"),
       MoneyField("DiscountAmount", "Discount"),
       Labelled("DiscPC", "Disc.%"),
       MoneyField("Owing", "Owing"),
       Labelled("PurchaseOrderNo", "PO no."),
       TwoDigitYear("GLYear", "Year of Period"),
       PeriodField("GLPeriod", "Period"),
       YesNo("Posted", "Posted"),
       LookUp("VendorNo", "Vendor no.", 10, "Vendor", "VendorID"),
       LookUp("VendorName", "Name", 40, "Vendor", "VendorID"),
       LookUp("Phone", "Phone", 20, "Vendor", "VendorID"),
       LookUp("EMail", "E-Mail", 40, "Vendor", "VendorID"),
       Calculated("Periodppyyyy", "Period", 7,
                  [](platform::TDataSet& invoice, platform::TField& text) {
                    text.SetAsString(PeriodText(invoice.FieldByName("GLPeriod"), invoice.FieldByName("GLYear")));
                  }),
       Typed(Calculated("Age", "Age", 0,
                        [](platform::TDataSet& invoice, platform::TField& age) {
                          const platform::TField& date = invoice.FieldByName("InvoiceDate");
                          if (date.IsNull()) return;
                          age.SetAsInteger(static_cast<int32_t>(platform::Date() - date.AsDateTime()));
                        }),
             platform::ftInteger)}};
  return fields;
}

const FieldList& APInvoiceLineFields() {
  static const FieldList fields{"APInvDet",
                                {MoneyField("GLAmount", "Amount"), Labelled("GLAccountID", "GL Account"),
                                 LookUp("GLAccount", "GL Account", 10, "GLAccnt", "GLAccountID"),
                                 LookUp("AccountName", "Name", 50, "GLAccnt", "GLAccountID")}};
  return fields;
}

const FieldList& APInvoiceChequeFields() {
  static const FieldList fields{"APInvChq",
                                {MoneyField("PaymentAmount", "Payment"),
                                 Typed(LookUp("ChequeNo", "Cheque no.", 0, "APCheq", "ChequeID"), platform::ftInteger),
                                 Dated(LookUp("ChequeDate", "Date", 0, "APCheq", "ChequeID")),
                                 Money(LookUp("ChequeAmount", "Cheque Total", 0, "APCheq", "ChequeID"))}};
  return fields;
}

LookupTable InvoiceVendors() {
  return LookupTable{.table = "Vendor",
                     .key_field = "VendorID",
                     .number_field = "VendorNo",
                     .list_fields = "VendorName;VendorNo",
                     .name_index = "VendorName1",
                     .list_form = "frmVendors",
                     .what = "Vendor",
                     .drop_down_width = 300,
                     .number_what = "Vendor no.",
                     .key_not_found = "Vendor not found"};
}

LookupTable InvoiceCurrencies() {
  return LookupTable{.table = "Currency",
                     .key_field = "CurrencyID",
                     .number_field = "CurrencyName",
                     .list_fields = "CurrencyName",
                     .name_index = "CurrencyName1",
                     .list_form = "frmCurrencies",
                     .what = "Currency"};
}

const FieldList& APChequeFields() {
  static const FieldList fields = [] {
    FieldFormat year = TwoDigitYear("GLYear", "Year of Period");
    year.empty_year_clears = true;
    FieldFormat vendor_currency =
        Typed(LookUp("CurrencyIDofVendor", "Currency", 0, "Vendor", "VendorID"), platform::ftInteger);
    vendor_currency.lookup_result = "CurrencyID";
    FieldFormat bank_currency =
        Typed(LookUp("CurrencyIDofBank", "Bank Currency", 0, "Bank", "BankID"), platform::ftInteger);
    bank_currency.lookup_result = "CurrencyID";
    return FieldList{
        "APCheq",
        {Labelled("ChequeNo", "Cheque no."), Labelled("VendorID", "Vendor"), Labelled("BankID", "Bank"), year,
         PeriodField("GLPeriod", "Period"), TypedDate("ChequeDate", "Cheque Date"),
         MoneyField("ChequeAmount", "Cheque Amount"), YesNo("Posted", "Posted"), YesNo("Reconciled", "Reconciled"),
         YesNo("Void", "Void"), LookUp("VendorNo", "Vendor no.", 10, "Vendor", "VendorID"),
         LookUp("VendorName", "Name", 40, "Vendor", "VendorID"), LookUp("Phone", "Phone", 20, "Vendor", "VendorID"),
         LookUp("EMail", "E-Mail", 40, "Vendor", "VendorID"), vendor_currency, bank_currency,
         Calculated("Periodppyyyy", "Period", 7,
                    [](platform::TDataSet& cheque, platform::TField& text) {
                      // A void cheque has no period: nothing, not a lone "/".
                      if (cheque.FieldByName("GLPeriod").IsNull()) return;
                      text.SetAsString(PeriodText(cheque.FieldByName("GLPeriod"), cheque.FieldByName("GLYear")));
                    }),
         Calculated("ChequeNoText", "Cheque no.", 12, [](platform::TDataSet& cheque, platform::TField& text) {
           const platform::TField& number = cheque.FieldByName("ChequeNo");
           if (!number.IsNull()) {
             text.SetAsString(number.AsString().substr(0, 10));
           } else if (!cheque.FieldByName("ChequeID").IsNull()) {
             text.SetAsString("Not Printed ");
           }
         })}};
  }();
  return fields;
}

const FieldList& APChequeLineFields() {
  static const FieldList fields{"APInvChq",
                                {Labelled("APInvoiceID", "Invoice"), MoneyField("PaymentAmount", "Payment"),
                                 LookUp("InvoiceNo", "Invoice no.", 10, "APInv", "APInvoiceID"),
                                 Dated(LookUp("InvoiceDate", "Date", 0, "APInv", "APInvoiceID")),
                                 Dated(LookUp("DueDate", "Due", 0, "APInv", "APInvoiceID")),
                                 Money(LookUp("InvoiceAmount", "Amount", 0, "APInv", "APInvoiceID")),
                                 Money(LookUp("Owing", "Owing", 0, "APInv", "APInvoiceID")),
                                 Money(LookUp("DiscountAmount", "Discount", 0, "APInv", "APInvoiceID"))}};
  return fields;
}

}  // namespace kestal
