/*
 * Builds the two field lists that describe a payment and its application rows. Each list is made
 * on the first call and the same object is handed out by reference from then on. The application
 * rows draw their invoice's terms through look-ups on `ARInvoiceID`; the two calculated fields
 * then read those look-ups from the row, pass them to the discount rules as InvoiceTerms, and show
 * the result or stay blank.
 */
#include "app/receivables/payments/ar_payment_fields.h"

#include <optional>
#include <string>
#include <utility>

#include "app/kit/core/shared_tables.h"
#include "app/ledger/ledger_fields.h"
#include "app/ledger/ledger_tables.h"
#include "app/receivables/payments/ar_payment_rules.h"

namespace kestal {

namespace {

// A look-up of another table's field typed as that field is, presented by `format`.
FieldFormat TypedLookUp(std::string name, std::string label, std::string table, std::string key,
                        platform::TFieldType type, FieldFormat format = {}) {
  // Of `format` only the display and edit formats are carried over; anything else set in it is
  // dropped.
  FieldFormat field = LookUp(std::move(name), std::move(label), 0, std::move(table), std::move(key));
  field.type = type;
  field.display_format = std::move(format.display_format);
  field.edit_format = std::move(format.edit_format);
  return field;
}

// Reads the row by the names the look-ups of PaymentRowFields have, so a field renamed there must
// be renamed here. A null percent becomes 0, which the rules take as no discount offered, and both
// calculated fields then stay blank.
InvoiceTerms TermsOf(platform::TDataSet& row) {
  auto date = [](const platform::TField& field) { return field.IsNull() ? 0.0 : field.AsDateTime(); };
  auto number = [](const platform::TField& field) { return field.IsNull() ? 0.0 : field.AsFloat(); };
  return InvoiceTerms{.owing = AmountOf(row.FieldByName("Owing")),
                      .amount = AmountOf(row.FieldByName("InvoiceAmount")),
                      .discount_percent = number(row.FieldByName("DiscPC")),
                      .discount_days = IntegerOf(row.FieldByName("DiscDays")),
                      .invoice_date = date(row.FieldByName("InvoiceDate"))};
}

}  // namespace

// The customer's currency goes by a name of its own, so Showing names the `Customer` column it is
// read from, `CurrencyID`.
const FieldList& PaymentFields() {
  static const FieldList fields{
      "ARPmt", Joined({{Labelled("ChequeNo", "Cheque no."), Labelled("CustomerID", "Customer"),
                        Labelled("BankID", "Bank"), TypedDate("PaymentDate", "Payment Date"),
                        MoneyField("ChequeAmount", "Cheque Amount"), YesNo("Reconciled", "Reconciled")},
                       // A payment's list shows the phone wider.
                       CustomerContactFields(40),
                       {Showing(LookUp("CurrencyIDofCustomer", "Currency", 0, "Customer", "CustomerID"), "CurrencyID",
                                platform::ftInteger),
                        BankCurrencyField()},
                       PostedPeriodFields()})};
  return fields;
}

const FieldList& PaymentRowFields() {
  // The lambda is called on the spot, so the static can be built in several steps and still be
  // initialised just once.
  static const FieldList fields = [] {
    FieldFormat percent = TypedLookUp("DiscPC", "Disc. %", "ARInv", "ARInvoiceID", platform::ftFloat);
    FieldFormat days = TypedLookUp("DiscDays", "Disc. Days", "ARInv", "ARInvoiceID", platform::ftInteger);
    // What the invoice's terms would allow, worked out anew from the row and not stored: an amount
    // of 1000.00 at 2 % shows 20.00. `DiscTakenAmount` below is the discount the row itself
    // records.
    FieldFormat discount = AsMoney(
        Calculated("DiscountAmount", "Discount Amount", 0, [](platform::TDataSet& row, platform::TField& field) {
          const std::optional<platform::Currency> amount = DiscountAmount(TermsOf(row));
          if (amount) {
            field.SetAsCurrency(*amount);
          } else {
            // Null and not 0.00, so an invoice without discount terms differs from one whose
            // discount rounds to nothing.
            field.Clear();
          }
        }));
    // Invoice date plus discount days: 10 March with 10 days shows 20 March. It depends on the
    // percent too, so days without a percent show no date.
    FieldFormat last_day =
        AsDate(Calculated("DiscountDate", "Discount Date", 0, [](platform::TDataSet& row, platform::TField& field) {
          const std::optional<platform::DateTime> date = DiscountDate(TermsOf(row));
          if (date) {
            field.SetAsDateTime(*date);
          } else {
            field.Clear();
          }
        }));
    return FieldList{"ARInvPmt",
                     {Labelled("ARInvoiceID", "Invoice"), MoneyField("PaymentAmount", "Payment"),
                      MoneyField("DiscTakenAmount", "Discount"), MoneyField("WriteOffAmount", "Write-Off"),
                      Labelled("WriteOffGLAccountID", "Write-off GL Account"),
                      LookUp("InvoiceNo", "Invoice no.", 10, "ARInv", "ARInvoiceID"),
                      TypedLookUp("InvoiceDate", "Date", "ARInv", "ARInvoiceID", platform::ftDate,
                                  FieldFormat{.display_format = kDateFormat}),
                      TypedLookUp("Owing", "Owing", "ARInv", "ARInvoiceID", platform::ftCurrency,
                                  FieldFormat{.display_format = kMoneyFormat, .edit_format = kMoneyEditFormat}),
                      TypedLookUp("InvoiceAmount", "Amount", "ARInv", "ARInvoiceID", platform::ftCurrency,
                                  FieldFormat{.display_format = kMoneyFormat, .edit_format = kMoneyEditFormat}),
                      percent, days, discount, last_day,
                      [] {
                        // The row's `WriteOffGLAccountID` is matched with `GLAccountID` in
                        // `GLAccnt`. The key has different names on the two sides, and so has the
                        // result, hence both are set by hand.
                        FieldFormat account =
                            LookUp("WriteOffGLAccount", "W/O GL Acct.", 10, "GLAccnt", "WriteOffGLAccountID");
                        account.lookup_key_fields = "GLAccountID";
                        account.lookup_result = "GLAccount";
                        return account;
                      }(),
                      [] {
                        // Only the key needs renaming here, as `AccountName` is also the name of
                        // the column looked up.
                        FieldFormat name = LookUp("AccountName", "Name", 50, "GLAccnt", "WriteOffGLAccountID");
                        name.lookup_key_fields = "GLAccountID";
                        return name;
                      }()}};
  }();
  return fields;
}

}  // namespace kestal
