#include "app/receivables/customers/customer_fields.h"

namespace kestal {

const FieldList& CustomerFields() {
  static const FieldList fields = [] {
    FieldFormat balance = LookUp("Balance", "Balance", 0, "CBalance", "CustomerID");
    balance.type = platform::ftCurrency;
    balance.display_format = kMoneyFormat;
    FieldFormat discount = Labelled("DiscPC", "Discount %");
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
  return fields;
}

const LookupTable& CustomerLookups() {
  static const LookupTable customers{.table = "Customer",
                                     .key_field = "CustomerID",
                                     .number_field = "CustomerNo",
                                     .list_fields = "CustomerName;CustomerNo",
                                     .name_index = "CustomerName1",
                                     .list_form = kCustomersForm,
                                     .what = "Customer no."};
  return customers;
}

const LookupTable& DocumentCustomerLookups() {
  static const LookupTable customers = [] {
    LookupTable table = CustomerLookups();
    table.what = "Customer";
    table.number_what = "Customer no.";
    return table;
  }();
  return customers;
}

const LookupTable& CurrencyNameLookups() {
  static const LookupTable currencies{.table = "Currency",
                                      .key_field = "CurrencyID",
                                      .number_field = "CurrencyName",
                                      .list_fields = "CurrencyName",
                                      .name_index = "CurrencyName1",
                                      .list_form = "frmCurrencies",
                                      .what = "Currency"};
  return currencies;
}

const LookupTable& TaxNameLookups() {
  static const LookupTable taxes{.table = "Tax",
                                 .key_field = "TaxID",
                                 .number_field = "TaxName",
                                 .list_fields = "TaxName",
                                 .name_index = "TaxName1",
                                 .list_form = "frmTaxes",
                                 .what = "Tax"};
  return taxes;
}

}  // namespace kestal
