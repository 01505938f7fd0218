/*
 * Describes how invoices, their lines and the payments applied to them are shown, as one field
 * list per table. Each list is built at the first call and the same one is handed out from then
 * on, so callers share it and cannot change it. Names from other tables come in as look-ups
 * through a key field of the row. The extended amount is not looked up but worked out from the
 * line with the same rounding the sale totals use.
 */
#include "app/receivables/invoices/ar_invoice_fields.h"

#include "app/inventory/inventory_fields.h"
#include "app/kit/core/shared_tables.h"
#include "app/receivables/invoice_taxes.h"

namespace kestal {

const FieldList& ARInvoiceFields() {
  static const FieldList fields{
      "ARInv", Joined({{Labelled("InvoiceNo", "Invoice no."), Labelled("CustomerID", "Customer"),
                        Labelled("WarehouseID", "Warehouse"), TypedDate("InvoiceDate", "Invoice Date"),
                        MoneyField("InvoiceAmount", "Invoice Amount"), MoneyField("PaidAmount", "Paid"),
                        MoneyField("Owing", "Owing"), YesNo("Printed", "Printed"), Labelled("PurchaseOrderNo", "PO"),
                        Labelled("Description", "Description")},
                       CustomerContactFields(),
                       {WarehouseNameField(), LookUp("CurrencyName", "Currency", 20, "Currency", "CurrencyID"),
                        AgeField("InvoiceDate")},
                       PostedPeriodFields()})};
  return fields;
}

const FieldList& ARInvoiceLineFields() {
  // A lambda called on the spot lets the calculated field be prepared first; it runs once, when
  // the static is set up.
  static const FieldList fields = [] {
    FieldFormat extended =
        AsMoney(Calculated("ExtAmount", "Amount", 0, [](platform::TDataSet& line, platform::TField& amount) {
          const platform::TField& quantity = line.FieldByName("Quantity");
          const platform::TField& price = line.FieldByName("UnitPrice");
          // A line with no quantity or no price yet shows an empty amount rather than 0.00.
          if (quantity.IsNull() || price.IsNull()) {
            amount.Clear();
          } else {
            amount.SetAsCurrency(ExtendedAmount(quantity.AsFloat(), price.AsCurrency()));
          }
        }));
    return FieldList{
        "ARInvDet",
        Joined({{Labelled("Quantity", "Quantity"), Labelled("ItemID", "Item no.")},
                ItemLookUpFields("Item"),
                {UnitCostField("UnitPrice", "Unit Price"), extended, Labelled("ItemOvDesc", "Override Description")}})};
  }();
  return fields;
}

const FieldList& ARInvoicePaymentFields() {
  // The payment is this row's own amount, while the cheque's number, date and total are looked up
  // in `ARPmt` through PaymentID.
  static const FieldList fields{
      "ARInvPmt",
      {MoneyField("PaymentAmount", "Payment"), LookUp("ChequeNo", "Cheque no.", 8, "ARPmt", "PaymentID"),
       AsDate(LookUp("PaymentDate", "Date", 0, "ARPmt", "PaymentID")),
       AsMoney(LookUp("ChequeAmount", "Cheque Total", 0, "ARPmt", "PaymentID"))}};
  return fields;
}

}  // namespace kestal
