/*
 * Builds the list that gives the customer fields their captions, money and yes/no formats,
 * discount limits and looked-up balance, and hands the same constant list to all callers.
 */
#include "app/receivables/customers/customer_fields.h"

namespace kestal {

const FieldList& CustomerFields() {
  // The lambda runs on the first call only, and C++ lets just one thread run it. The reference
  // returned therefore stays good until the program ends, and callers may keep its address, as the
  // customer window's constructor does.
  static const FieldList fields = [] {
    FieldFormat balance = AsMoney(LookUp("Balance", "Balance", 0, "CBalance", "CustomerID"));
    FieldFormat discount = Labelled("DiscPC", "Discount %");
    // The limits are in whole percent, not a fraction: 2 means 2 %, and 100 is the largest
    // discount.
    discount.min_value = 0;
    discount.max_value = 100;
    return FieldList{"Customer",
                     {Labelled("CustomerNo", "Customer no."),
                      Labelled("CustomerName", "Name"),
                      Labelled("AddressLine1", "Address"),
                      Labelled("AddressLine2", "Address Line 2"),
                      Labelled("StateProv", "State/Province"),
                      Labelled("ZipCode", "Zip Code"),
                      Labelled("EMail", "E-Mail"),
                      WebPageField("WebPage", "Web Page"),
                      Labelled("Tax1ID", "Tax 1"),
                      Labelled("Tax2ID", "Tax 2"),
                      Labelled("Tax1ExemptionNo", "Exemption no."),
                      Labelled("Tax2ExemptionNo", "Exemption no."),
                      Labelled("TaxNo", "Tax no./Business no."),
                      Labelled("CurrencyID", "Currency"),
                      MoneyField("CreditLimit", "Credit Limit"),
                      discount,
                      Labelled("DiscDays", "Discount days"),
                      Labelled("NetDays", "Net days"),
                      YesNo("COD", "C.O.D."),
                      YesNo("Suspended", "Suspended"),
                      YesNo("PrintStatement", "Print Stmt"),
                      YesNo("AllowBackorders", "Allow Backorders"),
                      Labelled("SalesmanID", "Salesman"),
                      Labelled("CustomerTypeID", "Customer Type"),
                      Labelled("CustomerMessage", "Message"),
                      Labelled("ShipToName", "Ship-to Name"),
                      balance}};
  }();
  // All callers share this one object, so a change to a caption or limit above shows wherever the
  // list is applied.
  return fields;
}

}  // namespace kestal
