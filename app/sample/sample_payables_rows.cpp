// The sample vendors, their invoices and balances, vendor items and purchase orders.
#include <string>
#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"

namespace kestal {

namespace {

// Fills the purchasing side of the sample company by appending rows to named tables in the shared
// SampleTableSet. AddPayables at the bottom runs four helpers: vendors, vendor items and order
// headers are written out here as literal lists, while invoices and purchase order lines come from
// SamplePurchaseInvoices and SamplePurchaseOrderLines and are only turned into rows. The tables
// are tied together by plain integer ids that nothing here checks, so an id changed in one list
// must be changed wherever it is used. Control rows and balances are typed in as well and must be
// kept in step by hand.
struct VendorRow {
  int vendor_id;
  SampleParty party;
  const char* default_description;
  // The four terms fields are SampleValue rather than numbers so that a vendor without a term
  // stores kEmpty instead of 0. Only vendor 10005 has a discount: 2.0 with 10 discount days, 30
  // net days and 7 delay days.
  SampleValue disc_pc;
  SampleValue disc_days;
  SampleValue net_days;
  SampleValue delay_days;
  int currency_id;
};

// Walks the literal list and builds one Vendor row for each entry, then adds the single VendCtl
// row.
void AddVendors(SampleTableSet& tables) {
  // A one-letter alias keeps the wide table below readable; each e in it is an empty field, not a
  // zero.
  const SampleValue e = kEmpty;
  // clang-format off
  const VendorRow vendors[] = {
      {10000, {{"Dale Pemberton", "27 Aspen Crescent", "Millbrook", "ON", "K0L 2H0", ""}, "", "705-555-0141", "", "",
       ""}, "Expense report", e, e, e, e, 1},
      {10001, {{"Harbour Road Properties", "1390 Harbour Road", "Millbrook", "ON", "K0L 2H0", ""}, "Marta Kowal",
       "705-555-0120", "", "", ""}, "Rent", e, e, e, e, 1},
      {10002, {{"Trent Valley Hydro", "8 Generator Lane", "Peterborough", "ON", "K9J 1A1", ""}, "Helen Ward",
       "705-555-0100", "", "", ""}, "Electricity", e, e, 15, 10, 1},
      {10003, {{"Swift Parcel Couriers", "411 Depot Street", "Lindsay", "ON", "K9V 3Z2", ""}, "Ravi Chandran",
       "705-555-0177", "705-555-0178", "", ""}, "Courier", e, e, 10, 5, 1},
      {10004, {{"Quill & Ledger Office Supply", "92 Kent Street", "Lindsay", "ON", "K9V 2Y4", ""}, "Nora Ellis",
       "705-555-0163", "", "orders@quill-ledger.example", "www.quill-ledger.example"}, "Office supplies", e, e, 30, 25,
       1},
      {10005, {{"Nordhaven Industri AB", "Verkstadsgatan 14", "Gothenburg", "VG", "417 05", "Sweden"}, "Lars Berglund",
       "+46 31 555 0190", "+46 31 555 0191", "sales@nordhaven.example", "www.nordhaven.example"}, "Inventory", 2.0, 10,
       30, 7, 2},
      {10006, {{"Lakeland Telephone", "300 Exchange Avenue", "Peterborough", "ON", "K9H 3M2", ""}, "", "705-555-0111",
       "", "", ""}, "Telephone", e, e, 25, 20, 1},
      {10007, {{"Widgetworks Manufacturing", "5500 Foundry Road", "Oshawa", "ON", "L1H 7K4", ""}, "Sam Okafor",
       "905-555-0150", "", "", ""}, "Inventory", e, e, 30, 25, 1},
      {10008, {{"Receiver General - Tax1", "Tax Centre", "Ottawa", "ON", "K1A 0L5", ""}, "", "", "", "", ""},
       "Sales tax (Tax1)", e, e, 30, 21, 1},
      {10009, {{"Provincial Treasurer - Tax2", "33 King Street West", "Oshawa", "ON", "L1H 8H5", ""}, "", "", "", "",
       ""}, "Sales tax (Tax2)", e, e, 15, 5, 1},
  };
  // clang-format on
  for (const VendorRow& vendor : vendors) {
    // The vendor number is worked out from the id and stored as text: 10000 gives "1001" and 10009
    // gives "1010". Ids therefore have to stay in the 10000 series for the numbers to follow on.
    SampleRow row = {{"VendorID", vendor.vendor_id}, {"VendorNo", std::to_string(vendor.vendor_id - 10000 + 1001)}};
    // The party's fields go in through the helper that customers use too; the column for the name
    // is passed in because it differs between the two tables.
    AddPartyFields(vendor.party, "VendorName", row);
    row.insert(row.end(), {{"Notes", ""},
                           {"TaxNo", kEmpty},
                           {"DefaultInvDescription", vendor.default_description},
                           {"DiscPC", vendor.disc_pc},
                           {"DiscDays", vendor.disc_days},
                           {"NetDays", vendor.net_days},
                           {"DelayDays", vendor.delay_days},
                           {"CurrencyID", vendor.currency_id},
                           {"Suspended", false}});
    // The row is built afresh on each pass, so it can be moved into the table instead of copied.
    tables.Rows("Vendor").push_back(std::move(row));
  }
  // Both values are one past the last vendor above, whose id is 10009 and number "1010". Adding a
  // vendor to the list means raising both, or the next ones handed out would repeat an existing
  // vendor.
  tables.Rows("VendCtl").push_back({{"NextVendorNo", 1011}, {"NextVendorID", 10010}});
}

// Writes each purchase invoice as one APInv header plus one APInvDet row for each distribution
// line, joined by APInvoiceID, then the control row and the vendor balances.
void AddInvoices(const SampleDates& dates, SampleTableSet& tables) {
  for (const PurchaseInvoice& invoice : SamplePurchaseInvoices(dates)) {
    // Each invoice is stored as posted and wholly unpaid: Owing repeats InvoiceAmount, and the
    // paid and discount fields stay empty. A part-paid sample invoice would need Owing and
    // PaidAmount changed together.
    tables.Rows("APInv").push_back({{"APInvoiceID", invoice.invoice_id},
                                    {"VendorID", invoice.vendor_id},
                                    {"InvoiceNo", invoice.invoice_no},
                                    {"Description", invoice.description},
                                    {"InvoiceDate", invoice.invoice_date},
                                    {"DueDate", invoice.due_date},
                                    {"DiscountDate", kEmpty},
                                    {"InvoiceAmount", invoice.amount},
                                    {"PaidAmount", kEmpty},
                                    {"DiscountAmount", kEmpty},
                                    {"DiscPC", kEmpty},
                                    {"DiscountTaken", kEmpty},
                                    {"Owing", invoice.amount},
                                    {"PurchaseOrderNo", TextOrEmpty(invoice.purchase_order_no)},
                                    {"GLPeriod", static_cast<int>(invoice.period.month)},
                                    {"GLYear", static_cast<int>(invoice.period.year)},
                                    {"Posted", true},
                                    {"CurrencyID", invoice.currency_id}});
    // Seq is stored counting from 1 while the vector counts from 0, hence the seq - 1 below. An
    // invoice without lines gets a header and no detail rows.
    for (int seq = 1; seq <= static_cast<int>(invoice.lines.size()); ++seq) {
      const DistributionLine& line = invoice.lines[seq - 1];
      tables.Rows("APInvDet")
          .push_back({{"APInvoiceID", invoice.invoice_id},
                      {"Seq", seq},
                      {"GLAccountID", line.account_id},
                      {"GLAmount", line.amount}});
    }
  }
  // A fixed number, not computed from the invoices just written, so it has to stay above the
  // highest invoice id that SamplePurchaseInvoices returns.
  tables.Rows("APInvCtl").push_back({{"NextInvoiceID", 12}});
  // The balances as listed: each vendor's open invoices in the vendor's currency.
  const std::pair<int, Money> balances[] = {
      {10000, 455.07_money},  {10001, 3000.00_money}, {10002, 133.75_money},  {10003, 251.85_money},
      {10004, 627.45_money},  {10005, 6267.60_money}, {10006, 2030.33_money}, {10007, 82509.84_money},
      {10008, 4034.58_money}, {10009, 3127.43_money},
  };
  // These figures are typed in, not summed from the APInv rows, so a changed invoice amount does
  // not reach them. Each of the ten vendors has one row.
  for (const auto& [vendor_id, balance] : balances) {
    tables.Rows("VBalance").push_back({{"VendorID", vendor_id}, {"Balance", balance}});
  }
}

// Lists what the vendors sell and which stock item each entry supplies. Several entries may point
// at one item: item 5 has five, from two vendors and in different pack sizes.
void AddVendorItems(const SampleDates& dates, SampleTableSet& tables) {
  struct VendorItemRow {
    const char* number;
    int vendor_id;
    int item_id;
    const char* description;
    // How many units of the item one vendor item holds; cost is for the whole pack. "WA59/3710"
    // holds 10 at 145.75, so 14.575 each, against 15.25 for the single "WA59/3700".
    double qty_per;
    Money cost;
    Day cost_date;
    // A rank among the entries for the same item, neither unique nor without gaps: item 5 has 1 to
    // 5, item 4 has 1 and 3, and item 7 has 3 twice.
    int preference;
  };
  // Cost dates are taken relative to the sample's current day, so the price list looks recent
  // whenever the company is created.
  const Day last_2 = dates.DayOfLastMonth(2);
  const Day last_25 = dates.DayOfLastMonth(25);
  const Day this_1 = dates.DayOfThisMonth(1);
  // clang-format off
  const VendorItemRow items[] = {
      {"WA59/3700", 10007, 1, "Widget A", 1, 15.25_money, last_2, 2},
      {"WB60/3700", 10007, 2, "Widget B", 1, 4.50_money, last_2, 2},
      {"WC61/3700", 10007, 3, "Widget C", 1, 56.00_money, last_2, 2},
      {"BWA02360/3700", 10007, 4, "Bracket - Widget A", 1, 4.85_money, this_1, 1},
      {"BWB75560/3700", 10007, 5, "Bracket - Widget B", 1, 0.44_money, last_2, 5},
      {"BWC97100/3700", 10007, 6, "Bracket - Widget C", 1, 25.43_money, last_2, 3},
      {"WS501", 10007, 7, "Sprocket - Small", 1, 5.70_money, this_1, 3},
      {"WS502", 10007, 8, "Sprocket - Med", 1, 12.00_money, last_2, 3},
      {"WS503", 10007, 9, "Sprocket - Large", 1, 24.99_money, last_2, 3},
      {"7-5501", 10005, 1, "Widget Type A", 1, 10.25_money, last_25, 3},
      {"7-5502", 10005, 2, "Widget Type B", 1, 3.12_money, last_25, 3},
      {"7-5503", 10005, 3, "Widget Type C", 1, 42.20_money, last_25, 3},
      {"8-5501", 10005, 4, "Bracket - Widget Type A", 1, 3.50_money, last_25, 3},
      {"8-5502", 10005, 5, "Bracket - Widget Type B", 1, 0.29_money, last_25, 4},
      {"8-5503", 10005, 6, "Bracket - Widget Type C", 1, 17.50_money, last_25, 3},
      {"257100S", 10005, 7, "Sprocket 100", 1, 3.99_money, last_25, 3},
      {"257200S", 10005, 8, "Sprocket 200", 1, 8.45_money, last_25, 3},
      {"257300S", 10005, 9, "Sprocket 300", 1, 17.49_money, last_25, 3},
      {"WA59/3710", 10007, 1, "Widget A - 10 pk", 10, 145.75_money, this_1, 1},
      {"WB60/3710", 10007, 2, "Widget B - 10 pk", 10, 42.50_money, this_1, 1},
      {"WC61/3710", 10007, 3, "Widget C - 10 pk", 10, 530.00_money, this_1, 1},
      {"BWB75560/3710", 10007, 5, "Bracket - Widget B - 10 pk", 10, 4.10_money, this_1, 3},
      {"BWB75560/3720", 10007, 5, "Bracket - Widget B - 20 pk", 20, 8.00_money, this_1, 2},
      {"8-5502/C20", 10005, 5, "Bracket - Widget Type B (case 20)", 20, 5.28_money, this_1, 1},
  };
  // clang-format on
  int vitem_id = 1;
  // Ids come from list position, starting at 1: "WA59/3700" is 1, "7-5501" is 10 and "8-5502/C20"
  // is 24. Purchase order lines refer to these ids, so add new entries at the end; one put in the
  // middle would shift every later id and make those lines point at other items.
  for (const VendorItemRow& item : items) {
    tables.Rows("VendItem")
        .push_back({{"VItemID", vitem_id++},
                    {"VItemNo", item.number},
                    {"VItemDescription", item.description},
                    {"VCost", item.cost},
                    {"VCostDate", item.cost_date},
                    {"VendorID", item.vendor_id},
                    {"ItemID", item.item_id},
                    {"QtyPerVItem", item.qty_per},
                    {"Preference", item.preference},
                    {"Suspended", false},
                    {"Notes", ""}});
  }
}

// Writes the three order headers from the list here, then all the order lines from
// SamplePurchaseOrderLines.
void AddPurchaseOrders(const SampleDates& dates, SampleTableSet& tables) {
  struct OrderRow {
    int order_id;  // its number is 10000 + the id
    const char* ordered_by;
    Day order_date;
    Day requested_receipt_date;
    int vendor_id;
    int warehouse_id;
    int carrier_id;
    int freight_payment_method;
    int status;
    const char* comments;
    // Typed in rather than added up from the order's lines, so a change to a line's quantity or
    // unit cost needs a matching change here.
    Money amount;
    // A SampleValue so that an order with nothing received yet, such as order 3, stores an empty
    // field instead of 0.
    SampleValue receipts;
  };
  const OrderRow orders[] = {
      {1, "Dale", dates.DayOfLastMonth(2), dates.DayOfThisMonth(1), 10007, 1, 1, 4, 3,
       "Widgets, brackets, and sprockets", 77112.00_money, 1},
      {2, "Priya", dates.DayOfLastMonth(25), dates.DayOfThisMonth(1), 10005, 2, 3, 1, 2,
       "Please ship the rest of the Widget C and the brackets as soon as they are in stock.", 7376.80_money, 1},
      {3, "Dale", dates.DayOfThisMonth(1), dates.Today(), 10007, 1, 2, 2, 2, "", 58.45_money, kEmpty},
  };
  for (const OrderRow& order : orders) {
    tables.Rows("POrder").push_back({{"OrderID", order.order_id},
                                     {"PurchaseOrderNo", std::to_string(10000 + order.order_id)},
                                     {"OrderedBy", order.ordered_by},
                                     {"OrderDate", order.order_date},
                                     {"RequestedReceiptDate", order.requested_receipt_date},
                                     {"VendorID", order.vendor_id},
                                     {"WarehouseID", order.warehouse_id},
                                     {"CarrierID", order.carrier_id},
                                     {"FrtPaymentMethod", order.freight_payment_method},
                                     {"OrderStatus", order.status},
                                     {"Printed", true},
                                     {"Comments", order.comments},
                                     {"OrderAmount", order.amount},
                                     {"NumberOfReceipts", order.receipts}});
  }
  // The lines are matched to the headers above only by order_id, so an order added or removed
  // there needs the same change in SamplePurchaseOrderLines.
  for (const PurchaseOrderLine& line : SamplePurchaseOrderLines()) {
    // A line with nothing received stores an empty QtyReceived, not 0, and Completed is either
    // true or empty, never false. Code reading these rows has to treat empty as zero and as not
    // completed.
    tables.Rows("POrdDet").push_back(
        {{"OrderID", line.order_id},
         {"Seq", line.seq},
         {"QtyOrdered", line.ordered.AsDouble()},
         {"QtyReceived", line.received.units == 0 ? SampleValue(kEmpty) : SampleValue(line.received.AsDouble())},
         {"Completed", line.completed ? SampleValue(true) : SampleValue(kEmpty)},
         {"VItemID", line.vitem_id},
         {"UnitCost", line.unit_cost},
         {"ItemOvDesc", kEmpty}});
  }
}

}  // namespace

// The helpers fill separate tables and none reads rows another has written; they agree only
// through the ids in their lists.
void AddPayables(const SampleDates& dates, SampleTableSet& tables) {
  AddVendors(tables);
  AddInvoices(dates, tables);
  AddVendorItems(dates, tables);
  AddPurchaseOrders(dates, tables);
}

}  // namespace kestal
