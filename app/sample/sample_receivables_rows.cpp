// The sample customers, salesmen, customer invoices and balances.
#include <string>
#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"

namespace kestal {

namespace {

// Fills the sales side of the sample company: customer types, salesmen, customers, their invoices,
// balances and control rows, all appended to the shared SampleTableSet. AddReceivables runs the
// three steps, with customers listed here as literals and invoices taken from SampleSaleInvoices.
// Rows refer to each other by integer ids that are not checked, and in the customer list an id of
// 0 means none and is stored as an empty field. The tax and taxable-amount fields are built by two
// helpers that AddCustomerDocumentTaxes also offers to callers elsewhere, so customer documents
// share one layout.
SampleValue KeyOrEmpty(int key) { return key == 0 ? SampleValue(kEmpty) : SampleValue(key); }

void AddTypesAndSalesmen(SampleTableSet& tables) {
  const char* types[] = {"General", "Government", "Wholesaler"};
  // The type id is the position in the list counted from 1, so "Wholesaler" is 3. Customers refer
  // to these ids, so reordering the names would change their types.
  for (int type = 1; type <= 3; ++type) {
    tables.Rows("CusType").push_back({{"CustomerTypeID", type}, {"TypeName", types[type - 1]}});
  }
  // The reference matters: a plain auto would copy the list, and the salesmen added below would
  // never reach the table.
  auto& salesmen = tables.Rows("Salesman");
  // Salesman ids are 1, 3 and 4, with no 2. Customers use them as they stand, so do not renumber
  // them to close the gap. The house account also leaves out the name, job and contact columns
  // that the other two set.
  salesmen.push_back({{"SalesmanID", 1}, {"LastName", "House Account"}, {"Notes", ""}});
  salesmen.push_back({{"SalesmanID", 3},
                      {"LastName", "Pemberton"},
                      {"FirstName", "Dale"},
                      {"JobTitle", "Eastern Sales Manager"},
                      {"BusinessPhone", "705-555-0141"},
                      {"EMail", "dale.pemberton@sample.example"},
                      {"Notes", ""}});
  salesmen.push_back({{"SalesmanID", 4},
                      {"LastName", "Arcand"},
                      {"FirstName", "Priya"},
                      {"JobTitle", "Western Sales Manager"},
                      {"BusinessPhone", "604-555-0182"},
                      {"EMail", "priya.arcand@sample.example"},
                      {"Notes", ""}});
}

// One literal customer, with the fields in the order the list below gives them; the values are
// matched by position, so a field added in the middle shifts everything after it.
struct CustomerRow {
  int customer_id;
  const char* number;
  SampleParty party;
  int currency_id;
  // Tax ids, like salesman_id and type_id below, use 0 for none. Customers 10002 and 10017 have
  // neither tax, and 10001 has only the first.
  int tax1_id;
  int tax2_id;
  // The limit and the terms are SampleValue so that they can be left empty. Only customer 10001
  // has a credit limit, 5000.
  SampleValue credit_limit;
  SampleValue disc_pc;
  SampleValue disc_days;
  SampleValue net_days;
  bool cod;
  bool print_statement;
  bool allow_backorders;
  int salesman_id;
  int type_id;
  SampleAddress ship_to;  // all empty when the customer has none
};

// Builds one Customer row from each list entry, then the CustCtl row with the next free number and
// id.
void AddCustomers(SampleTableSet& tables) {
  const SampleValue e = kEmpty;
  // clang-format off
  const CustomerRow customers[] = {
      {10000, "1001", {{"Kingsway Industrial Distributors", "2250 Kingsway Drive", "Oshawa", "ON", "L1J 5Z6", ""},
       "Tom Reyes", "905-555-0133", "905-555-0134", "purchasing@kingsway.example", "www.kingsway.example"}, 1, 1, 2, e,
       e, e, 30, false, true, true, 1, 1, {"", "", "", "", "", ""}},
      {10001, "1002", {{"Prairie Wholesale Supply", "77 Elevator Road", "Regina", "SK", "S4P 3Y2", ""},
       "Anne Lindqvist", "306-555-0119", "", "", ""}, 1, 1, 0, 5000_money, e, e, 30, false, true, true, 3, 3, {"", "",
       "", "", "", ""}},
      {10002, "1003", {{"Brightwater Trading Ltd.", "14 Quayside Walk", "Bristol", "AV", "BS1 4QA", "United Kingdom"},
       "Oliver Hale", "+44 117 555 0102", "", "oliver.hale@brightwater.example", "www.brightwater.example"}, 2, 0, 0, e,
       2.0, 10, 30, false, true, true, 1, 1, {"", "", "", "", "", ""}},
      {10003, "1004", {{"Cedar Point Engineering", "610 Mill Street", "Kingston", "ON", "K7L 4V3", ""}, "Grace Mbeki",
       "613-555-0126", "", "", ""}, 1, 1, 2, e, e, e, 30, false, true, true, 4, 3, {"", "", "", "", "", ""}},
      {10004, "1005", {{"Northgate Hardware", "45 Market Square", "Belleville", "ON", "K8N 1J8", ""}, "Luc Bergeron",
       "613-555-0158", "613-555-0159", "", ""}, 1, 1, 2, e, e, e, 30, false, true, true, 3, 1,
       {"Northgate Hardware - Warehouse", "9 Industrial Park Road", "Belleville", "ON", "K8N 4Z5", ""}},
      {10005, "0", {{"Miscellaneous Cash", "", "", "", "", ""}, "", "", "", "", ""}, 1, 1, 2, e, e, e, e, true, false,
       false, 0, 0, {"", "", "", "", "", ""}},
      {10017, "1018", {{"Rheinland Import GmbH", "Hafenstrasse 88", "Duisburg", "NW", "47119", "Germany"}, "Jana Vogel",
       "+49 203 555 0147", "", "", ""}, 3, 0, 0, e, e, e, 30, false, true, true, 1, 3, {"Rheinland Import Lager 2",
       "Industrieweg 5", "Krefeld", "NW", "47809", "Germany"}},
  };
  // clang-format on
  for (const CustomerRow& customer : customers) {
    // Unlike vendor numbers, the customer number is listed rather than derived, because the cash
    // customer 10005 has the number "0". The others do follow their ids: 10017 has "1018".
    SampleRow row = {{"CustomerID", customer.customer_id}, {"CustomerNo", customer.number}};
    AddPartyFields(customer.party, "CustomerName", row);
    // KeyOrEmpty keeps a 0 from being stored as if it were a real key: the cash customer has
    // salesman 0 and type 0, so both columns are left empty.
    row.insert(row.end(), {{"Tax1ID", KeyOrEmpty(customer.tax1_id)},
                           {"Tax2ID", KeyOrEmpty(customer.tax2_id)},
                           {"Tax1ExemptionNo", kEmpty},
                           {"Tax2ExemptionNo", kEmpty},
                           {"TaxNo", kEmpty},
                           {"CurrencyID", customer.currency_id},
                           {"CreditLimit", customer.credit_limit},
                           {"DiscPC", customer.disc_pc},
                           {"DiscDays", customer.disc_days},
                           {"NetDays", customer.net_days},
                           {"COD", customer.cod},
                           {"Suspended", false},
                           {"PrintStatement", customer.print_statement},
                           {"AllowBackorders", customer.allow_backorders},
                           {"SalesmanID", KeyOrEmpty(customer.salesman_id)},
                           {"CustomerTypeID", KeyOrEmpty(customer.type_id)},
                           {"CustomerMessage", ""},
                           {"Notes", ""}});
    // Runs for customers without a shipping address too, passing their empty strings, so the code
    // needs no special case for them.
    AddAddressFields(customer.ship_to, "ShipToName", "ShipTo", row);
    tables.Rows("Customer").push_back(std::move(row));
  }
  // One past the highest customer above, number "1018" and id 10017. Raise both when adding a
  // customer with a higher one.
  tables.Rows("CustCtl").push_back({{"NextCustomerNo", 1019}, {"NextCustomerID", 10018}});
}

// The three taxable buckets of a document: codes and amounts in the order the codes appear.
void AddBuckets(const std::vector<SaleLine>& lines, SampleRow& row) {
  // TaxBuckets groups the lines by tax code; this function only spreads the result over numbered
  // columns.
  const std::vector<TaxBucket> buckets = TaxBuckets(lines);
  // Always writes three pairs of columns, whatever the number of buckets. With two buckets, the
  // first two pairs are filled and TaxableAmount3 and TaxableAmtCode3 are empty. The lines of a
  // document must not use more than three codes, as a fourth bucket has no column.
  for (int n = 1; n <= 3; ++n) {
    const bool present = n <= static_cast<int>(buckets.size());
    row.push_back({"TaxableAmount" + std::to_string(n), present ? SampleValue(buckets[n - 1].amount) : kEmpty});
    // The code is a single character, so it is turned into a one-character string to be stored as
    // text.
    row.push_back({"TaxableAmtCode" + std::to_string(n),
                   present ? SampleValue(std::string(1, buckets[n - 1].code)) : SampleValue(kEmpty)});
  }
}

// Tax1 and Tax2 fields of a customer document.
void AddTaxes(SampleTaxes taxes, SampleRow& row) {
  // Three outcomes: kNone gives neither tax, kGAndP gives both, and any other value gives Tax1
  // alone. The second tax therefore never appears without the first.
  const bool tax1 = taxes != SampleTaxes::kNone;
  const bool tax2 = taxes == SampleTaxes::kGAndP;
  // On documents a tax that does not apply has id 0 and rate 0.0, and only its code is empty.
  // Customer rows differ: there the missing tax id itself is empty.
  row.push_back({"Tax1ID", tax1 ? 1 : 0});
  row.push_back({"Tax2ID", tax2 ? 2 : 0});
  row.push_back({"Tax1Code", tax1 ? SampleValue("G") : SampleValue(kEmpty)});
  row.push_back({"Tax2Code", tax2 ? SampleValue("P") : SampleValue(kEmpty)});
  row.push_back({"Tax1Rate", tax1 ? double{kTaxRatePercent} : 0.0});
  row.push_back({"Tax2Rate", tax2 ? double{kTaxRatePercent} : 0.0});
}

// Writes each sale as an ARInv header and its ARInvDet lines, joined by ARInvoiceID, then the
// listed balances and the control row.
void AddCustomerInvoices(const SampleDates& dates, SampleTableSet& tables) {
  for (const SaleInvoice& invoice : SampleSaleInvoices(dates)) {
    // Every invoice is stored as printed, posted and unpaid: Owing equals InvoiceAmount, and the
    // paid, discount and write-off amounts are empty.
    SampleRow row = {{"ARInvoiceID", invoice.invoice_id},
                     {"CustomerID", invoice.customer_id},
                     {"InvoiceNo", invoice.invoice_no},
                     {"WarehouseID", invoice.warehouse_id},
                     {"Description", TextOrEmpty(invoice.description)},
                     {"InvoiceDate", invoice.date},
                     {"InvoiceAmount", invoice.amount},
                     {"PaidAmount", kEmpty},
                     {"DiscTakenAmount", kEmpty},
                     {"WriteOffAmount", kEmpty},
                     {"Owing", invoice.amount},
                     {"DiscPC", invoice.disc_pc},
                     {"DiscDays", invoice.disc_days},
                     {"NetDays", invoice.net_days},
                     {"COD", false},
                     {"PurchaseOrderNo", TextOrEmpty(invoice.purchase_order_no)},
                     {"GLPeriod", static_cast<int>(invoice.period.month)},
                     {"GLYear", static_cast<int>(invoice.period.year)},
                     {"Printed", true},
                     {"Posted", true}};
    AddTaxes(invoice.taxes, row);
    AddBuckets(invoice.lines, row);
    row.push_back({"SOInvoice", true});
    // The rate is held as a whole number scaled by kMoneyScale, so a value equal to the scale
    // means 1.0. The cast comes before the division so that the fraction is kept.
    row.push_back({"ExchangeRate", static_cast<double>(invoice.exchange_rate) / kMoneyScale});
    row.push_back({"CurrencyID", invoice.currency_id});
    tables.Rows("ARInv").push_back(std::move(row));
    // Lines carry their own seq, so it is stored as given instead of being counted here.
    for (const SaleLine& line : invoice.lines) {
      tables.Rows("ARInvDet")
          .push_back({{"ARInvoiceID", invoice.invoice_id},
                      {"Seq", line.seq},
                      {"Quantity", line.quantity.AsDouble()},
                      {"ItemID", line.item_id},
                      {"UnitPrice", line.unit_price},
                      {"TaxCodes", line.tax_codes},
                      {"ItemOvDesc", TextOrEmpty(line.description)}});
    }
  }
  // The balances as listed: each customer's open invoices in the customer's currency.
  const std::pair<int, Money> balances[] = {
      {10000, 57450.30_money}, {10001, 4128.22_money},  {10002, 12634.35_money},
      {10003, 1008.17_money},  {10004, 66656.56_money}, {10017, 1316.20_money},
  };
  // Typed in, not summed from the invoices, so keep them in step by hand. The cash customer 10005
  // has no balance row.
  for (const auto& [customer_id, balance] : balances) {
    tables.Rows("CBalance").push_back({{"CustomerID", customer_id}, {"Balance", balance}});
  }
  // Fixed starting values for invoices, orders and shipments. They are not worked out from the
  // sample documents, so adding a document may mean raising them.
  tables.Rows("ARInvCtl")
      .push_back({{"NextInvoiceID", 12},
                  {"NextInvoiceNo", 10263},
                  {"NextOrderID", 4},
                  {"NextOrderNo", 10004},
                  {"NextShipmentID", 1}});
}

}  // namespace

// The steps fill different tables and do not read each other's rows; only the ids in the lists
// connect them.
void AddReceivables(const SampleDates& dates, SampleTableSet& tables) {
  AddTypesAndSalesmen(tables);
  AddCustomers(tables);
  AddCustomerInvoices(dates, tables);
}

// Gives other customer documents the same tax and bucket columns as invoices, appended to the
// caller's row in the same order. Call it once for each row, since a second call would append the
// columns again.
void AddCustomerDocumentTaxes(SampleTaxes taxes, const std::vector<SaleLine>& lines, SampleRow& row) {
  AddTaxes(taxes, row);
  AddBuckets(lines, row);
}

}  // namespace kestal
