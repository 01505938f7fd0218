#include "app/receivables/invoices/ar_invoice_fields.h"

#include <string>

#include "app/ledger/ledger_tables.h"
#include "app/receivables/invoice_taxes.h"
#include "platform/locale/date_calendar.h"

namespace kestal {

namespace {

FieldFormat PriceField(std::string name, std::string label) {
  FieldFormat price = MoneyField(std::move(name), std::move(label));
  price.display_format = "#,###,##0.00###;(#,###,##0.00###)";
  price.edit_format = "0.00###";
  return price;
}

// `format` read as `type`, shown by `display_format` when one is given.
FieldFormat Typed(FieldFormat format, platform::TFieldType type, std::string display_format = {}) {
  format.type = type;
  format.display_format = std::move(display_format);
  return format;
}

}  // namespace

const FieldList& ARInvoiceFields() {
  static const FieldList fields{
      "ARInv",
      {Labelled("InvoiceNo", "Invoice no."),
       Labelled("CustomerID", "Customer"),
       Labelled("WarehouseID", "Warehouse"),
       TwoDigitYear("GLYear", "Year of Period"),
       PeriodField("GLPeriod", "Period"),
       TypedDate("InvoiceDate", "Invoice Date"),
       MoneyField("InvoiceAmount", "Invoice Amount"),
       MoneyField("PaidAmount", "Paid"),
       MoneyField("Owing", "Owing"),
       YesNo("Printed", "Printed"),
       YesNo("Posted", "Posted"),
       Labelled("PurchaseOrderNo", "PO"),
       Labelled("Description", "Description"),
       LookUp("CustomerNo", "Customer no.", 10, "Customer", "CustomerID"),
       LookUp("CustomerName", "Name", 40, "Customer", "CustomerID"),
       LookUp("WarehouseName", "Warehouse", 20, "Warehse", "WarehouseID"),
       LookUp("CurrencyName", "Currency", 20, "Currency", "CurrencyID"),
       LookUp("Phone", "Phone", 20, "Customer", "CustomerID"),
       LookUp("EMail", "E-Mail", 40, "Customer", "CustomerID"),
       Typed(Calculated("Age", "Age", 0,
                        [](platform::TDataSet& invoice, platform::TField& age) {
                          const platform::TField& date = invoice.FieldByName("InvoiceDate");
                          if (date.IsNull()) return;
                          age.SetAsInteger(static_cast<int32_t>(platform::Date() - date.AsDateTime()));
                        }),
             platform::ftInteger),
       Calculated("Periodppyyyy", "Period", 7, [](platform::TDataSet& invoice, platform::TField& text) {
         text.SetAsString(PeriodText(invoice.FieldByName("GLPeriod"), invoice.FieldByName("GLYear")));
       })}};
  return fields;
}

const FieldList& ARInvoiceLineFields() {
  static const FieldList fields = [] {
    FieldFormat extended = Calculated("ExtAmount", "Amount", 0, [](platform::TDataSet& line, platform::TField& amount) {
      const platform::TField& quantity = line.FieldByName("Quantity");
      const platform::TField& price = line.FieldByName("UnitPrice");
      if (quantity.IsNull() || price.IsNull()) {
        amount.Clear();
      } else {
        amount.SetAsCurrency(ExtendedAmount(quantity.AsFloat(), price.AsCurrency()));
      }
    });
    extended.type = platform::ftCurrency;
    extended.display_format = kMoneyFormat;
    return FieldList{
        "ARInvDet",
        {Labelled("Quantity", "Quantity"), Labelled("ItemID", "Item no."),
         LookUp("ItemNo", "Item", 20, "Item", "ItemID"), LookUp("ItemDescription", "Description", 40, "Item", "ItemID"),
         PriceField("UnitPrice", "Unit Price"), extended, Labelled("ItemOvDesc", "Override Description")}};
  }();
  return fields;
}

const FieldList& ARInvoicePaymentFields() {
  static const FieldList fields{
      "ARInvPmt",
      {MoneyField("PaymentAmount", "Payment"), LookUp("ChequeNo", "Cheque no.", 8, "ARPmt", "PaymentID"),
       Typed(LookUp("PaymentDate", "Date", 0, "ARPmt", "PaymentID"), platform::ftDate, kDateFormat),
       Typed(LookUp("ChequeAmount", "Cheque Total", 0, "ARPmt", "PaymentID"), platform::ftCurrency, kMoneyFormat)}};
  return fields;
}

}  // namespace kestal
