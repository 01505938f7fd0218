// The sample carriers, sales orders (completed, on order, a quote), the posted shipment of the
// completed order, and the one Company row.
#include <string>
#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"

namespace kestal {

namespace {

// Writes the carriers, three sales orders with their lines, one shipment and the company row. The
// orders sit in a local list whose position gives the OrderID. AddSalesOrders turns each into a
// header row and detail rows, then builds the shipment lines from the first order, so their
// quantities and prices follow it. OrderLine keeps that list short, with a description given only
// for labor. AddCompany is independent of the orders.
SaleLine OrderLine(int seq, int item_id, Quantity quantity, Money price, const char* codes,
                   const char* description = "") {
  return {seq, item_id, quantity, price, codes, description};
}

// One order as listed below. Fields of type SampleValue can be left empty with kEmpty, which the
// plain C strings and numbers beside them cannot.
struct SalesOrder {
  const char* order_no;
  Day order_date;
  Day requested;
  int customer_id;
  SampleValue purchase_order_no;
  int carrier_id;
  int freight_method;
  // 3 on the completed order, 2 on the one on order and 1 on the quote.
  int status;
  bool slip_printed;
  SampleValue description;
  // Lines plus tax, entered by hand. For order 10001 that is 500 x 0.80 + 300 x 8.90 = 3070.00,
  // plus 7 % twice (429.80), giving 3499.80.
  Money amount;  // as stated
  SampleTaxes taxes;
  // Has to agree with the Shipment rows written further down: 1 for the first order, empty for the
  // others.
  SampleValue shipments;
  std::vector<SaleLine> lines;
  // If it is not empty it needs an entry for every line, because it is read with the same index as
  // lines.
  std::vector<Quantity> shipped;  // per line; empty: nothing shipped
};

}  // namespace

void AddSalesOrders(const SampleDates& dates, SampleTableSet& tables) {
  const char* carriers[] = {"Pick-up", "Alpine Freight Co.", "Intercity Express"};
  for (int carrier = 1; carrier <= 3; ++carrier) {
    tables.Rows("Carrier").push_back({{"CarrierID", carrier}, {"CarrierName", carriers[carrier - 1]}});
  }

  // A changed quantity, price or tax choice also changes the stated amount. Order 10002 has lines
  // of 110.00, 580.00 and 25.00, and Tax1 alone adds 50.05 to reach 765.05; order 10003 has no
  // tax, so its 2371.50 is just the sum of the lines.
  const std::vector<SalesOrder> orders = {
      {"10001",
       dates.DayOfLastMonth(2),
       dates.DayOfLastMonth(4),
       10000,
       "25779",
       1,
       4,
       3,
       true,
       "Brackets and sprockets",
       3499.80_money,
       SampleTaxes::kGAndP,
       1,
       {OrderLine(1, 5, 500_qty, 0.80_money, "PGH"), OrderLine(2, 7, 300_qty, 8.90_money, "PGH")},
       {500_qty, 300_qty}},
      {"10002",
       dates.DayOfThisMonth(1),
       dates.Today(),
       10001,
       "Marcus",
       2,
       2,
       2,
       true,
       kEmpty,
       765.05_money,
       SampleTaxes::kGAlone,
       kEmpty,
       {OrderLine(1, 1, 5_qty, 22.00_money, "PGH"),
        OrderLine(2, 10, 7.25_qty, 80.00_money, "GH", "Assemble and test widgets"),
        OrderLine(3, 10003, 1_qty, 25.00_money, "GH")},
       {}},
      {"10003",
       dates.Today(),
       dates.TodayPlus(20),
       10002,
       kEmpty,
       3,
       1,
       1,
       false,
       "Widget A Kits",
       2371.50_money,
       SampleTaxes::kNone,
       kEmpty,
       {OrderLine(1, 1, 50_qty, 15.40_money, "PGH"), OrderLine(2, 4, 50_qty, 5.08_money, "PGH"),
        OrderLine(3, 9, 50_qty, 26.95_money, "PGH")},
       {}},
  };
  // The OrderID is the position plus one. The shipment below refers to order 1 by number, so the
  // completed order must stay first.
  for (int order_id = 1; order_id <= 3; ++order_id) {
    const SalesOrder& order = orders[order_id - 1];
    SampleRow row = {{"OrderID", order_id},
                     {"OrderNo", order.order_no},
                     {"OrderDate", order.order_date},
                     {"RequestedShipDate", order.requested},
                     {"CustomerID", order.customer_id},
                     {"PurchaseOrderNo", order.purchase_order_no},
                     {"CarrierID", order.carrier_id},
                     {"FrtPaymentMethod", order.freight_method},
                     {"OrderStatus", order.status},
                     {"PkSlipPrinted", order.slip_printed},
                     {"Description", order.description},
                     {"OrderAmount", order.amount}};
    // Called before NumberOfShipments is appended, while the row still ends with the order amount.
    AddCustomerDocumentTaxes(order.taxes, order.lines, row);
    row.push_back({"NumberOfShipments", order.shipments});
    tables.Rows("SOrder").push_back(std::move(row));
    // Counts by index because lines and shipped are parallel lists. With nothing shipped the
    // quantity is left empty rather than written as zero.
    for (size_t n = 0; n < order.lines.size(); ++n) {
      const SaleLine& line = order.lines[n];
      tables.Rows("SOrdDet").push_back(
          {{"OrderID", order_id},
           {"Seq", line.seq},
           {"QtyOrdered", line.quantity.AsDouble()},
           {"QtyShipped", order.shipped.empty() ? SampleValue(kEmpty) : SampleValue(order.shipped[n].AsDouble())},
           {"Completed", kEmpty},
           {"ItemID", line.item_id},
           {"UnitPrice", line.unit_price},
           {"TaxCodes", line.tax_codes},
           {"ItemOvDesc", line.description.empty() ? SampleValue(kEmpty) : SampleValue(line.description)}});
    }
  }

  const SamplePeriod last = dates.LastMonth();
  // The header repeats customer, carrier, freight method, description and order number of order
  // 10001 as literals, so a change to that order must be copied here. The shipping date equals the
  // order's requested date, and the period is last month to match it.
  tables.Rows("Shipment")
      .push_back({{"ShipmentID", 0},
                  {"OrderID", 1},
                  {"OrderNo", "10001"},
                  {"CustomerID", 10000},
                  {"InvoiceNo", "10251"},
                  {"ShippedDate", dates.DayOfLastMonth(4)},
                  {"WarehouseID", 1},
                  {"CarrierID", 1},
                  {"FrtPaymentMethod", 4},
                  {"Description", "Brackets and sprockets"},
                  {"GLPeriod", static_cast<int>(last.month)},
                  {"GLYear", static_cast<int>(last.year)},
                  {"Posted", true},
                  {"BillOfLadingPrinted", true}});
  // Reads shipped without the check for an empty list used above, so the first order must keep its
  // shipped quantities.
  const SalesOrder& shipped = orders[0];
  for (size_t n = 0; n < shipped.lines.size(); ++n) {
    tables.Rows("ShipDet").push_back({{"ShipmentID", 0},
                                      {"Seq", shipped.lines[n].seq},
                                      {"OrderID", 1},
                                      {"QtyShipped", shipped.shipped[n].AsDouble()},
                                      {"UnitPrice", shipped.lines[n].unit_price},
                                      {"ItemOvDesc", kEmpty}});
  }
}

// Adds the single company row. The default accounts for cost of goods and inventory are the ones
// the stock items use, and default currency 1 is the domestic currency.
void AddCompany(const SampleDates& dates, SampleTableSet& tables) {
  // FiscalYear is the year of two months ago, so in January and February it is still the previous
  // year, and from March on the current one. The budgets go by the year of this month instead, so
  // the two can differ early in the year.
  tables.Rows("Company").push_back({{"CompanyNo", 1},
                                    {"CompanyName", "Sample Data"},
                                    {"FiscalYear", static_cast<int>(dates.TwoMonthsAgo().year)},
                                    {"DefaultPeriodYYYY", kEmpty},
                                    {"DefaultPeriodPP", kEmpty},
                                    {"WPeriodFromYYYY", kEmpty},
                                    {"WPeriodFromPP", kEmpty},
                                    {"WPeriodToYYYY", kEmpty},
                                    {"WPeriodToPP", kEmpty},
                                    {"EPeriodFromYYYY", kEmpty},
                                    {"EPeriodFromPP", kEmpty},
                                    {"EPeriodToYYYY", kEmpty},
                                    {"EPeriodToPP", kEmpty},
                                    {"DefaultCurrencyID", 1},
                                    {"Notes", ""},
                                    {"APInvPONumbers", true},
                                    {"APInvDescriptions", true},
                                    {"DfltSalesGLAccountID", AccountId("4000")},
                                    {"DfltCOGSGLAccountID", AccountId("5000")},
                                    {"DfltInventoryGLAccountID", AccountId("1200")},
                                    {"AddressLine1", kCompanyAddress[0]},
                                    {"AddressLine2", kCompanyAddress[1]},
                                    {"AddressLine3", kCompanyAddress[2]},
                                    {"Phone", "705-555-0199"},
                                    {"TaxNo", "R 84512 7730"},
                                    {"ARInvoiceMessage", kEmpty},
                                    {"ARInvoiceStyle", 0},
                                    {"ARInvoiceAustralia", false},
                                    {"ARInvoiceCopies", 1},
                                    {"ApplicationVersion", "1.01"},
                                    {"BackupOnExit", 2}});
}

}  // namespace kestal
