// The sample stock: item types, warehouses, items, the opening counts, two receipts, an
// adjustment of samples, the history of every movement and the balances it adds up to.
#include <string>
#include <vector>

#include "app/sample/sample_documents.h"
#include "app/sample/sample_rows.h"

namespace kestal {

namespace {

// Appends the rows of the stock tables to the shared table set, from literal tables held here and
// from the item, invoice and purchase order lists of the sample documents. AddInventory runs the
// helpers in turn, and no table is filled by more than one of them, so their order does not change
// the rows within a table. Adjustments and receipts are written twice, once as details and once as
// history. The links between the tables rest on ids that follow from the position in an array.
void AddTypesWarehousesItems(SampleTableSet& tables) {
  struct TypeRow {
    const char* name;
    bool inventory;
  };
  // The position gives the key: Widgets is type 1 and Brackets type 4. The type_id of the items
  // below refers to these numbers, so a new type goes at the end and the loop bound grows with it.
  const TypeRow types[] = {
      {"Widgets", true}, {"Sprockets", true}, {"Sundry items", false}, {"Brackets", true}, {"Labor", false}};
  for (int type = 1; type <= 5; ++type) {
    // Only types kept in stock get a costing method; for Sundry items and Labor the field stays
    // empty.
    tables.Rows("ItemType")
        .push_back({{"ItemTypeID", type},
                    {"TypeName", types[type - 1].name},
                    {"Inventory", types[type - 1].inventory},
                    {"CostingMethod", types[type - 1].inventory ? SampleValue(1) : kEmpty}});
  }

  // Counts, receipts and balances refer to the two warehouses by these ids. The first takes its
  // address from the same constant as the Company row.
  tables.Rows("Warehse").push_back({{"WarehouseID", 1},
                                    {"WarehouseName", "Our Warehouse"},
                                    {"WHAddressLine1", kCompanyAddress[0]},
                                    {"WHAddressLine2", kCompanyAddress[1]},
                                    {"WHAddressLine3", kCompanyAddress[2]},
                                    {"WHAddressLine4", kEmpty}});
  tables.Rows("Warehse").push_back({{"WarehouseID", 2},
                                    {"WarehouseName", "United Storage"},
                                    {"WHAddressLine1", "Unit 12, Dockside Estate"},
                                    {"WHAddressLine2", "3 Wharf Lane"},
                                    {"WHAddressLine3", "Bristol  BS1 6XN"},
                                    {"WHAddressLine4", "United Kingdom"}});

  // Holds what the shared SampleItem list lacks. Item number, price, tax codes and the stock flag
  // are joined in by item_id, so each id here needs an entry there.
  struct ItemRow {
    int item_id;
    const char* description;
    int type_id;
    SampleValue wgt_avg_cost;
    SampleValue weight;
    // A ledger account key, not an account number: 34 is the key of account 4000.
    int sales_account;
  };
  const SampleValue e = kEmpty;
  const ItemRow items[] = {
      {1, "Widget Type A", 1, 15.20_money, 2.75, 34},
      {2, "Widget Type B", 1, 4.51_money, 2.90, 34},
      {3, "Widget Type C", 1, 56.60_money, 3.13, 34},
      {4, "Bracket - Widget Type A", 4, 4.87_money, 1.12, 34},
      {5, "Bracket - Widget Type B", 4, 0.42_money, 1.12, 34},
      {6, "Bracket - Widget Type C", 4, 25.51_money, 1.12, 34},
      {7, "Sprocket - Small", 2, 5.68_money, 3.25, 34},
      {8, "Sprocket - Med", 2, 11.87_money, 3.75, 34},
      {9, "Sprocket - Large", 2, 24.83_money, 3.51, 34},
      {10, "Labor", 5, e, e, 34},
      {10002, "Deposit", 3, e, e, 72},
      {10003, "Freight", 3, e, e, 73},
  };
  for (const ItemRow& row : items) {
    const SampleItem& item = SampleItemById(row.item_id);
    // The cost and inventory accounts are set for stock items only. The price depends on the
    // priced flag, not on the amount, so a price of zero can be told from no price.
    tables.Rows("Item").push_back({{"ItemID", row.item_id},
                                   {"ItemNo", item.item_no},
                                   {"ItemDescription", row.description},
                                   {"SalesGLAccountID", row.sales_account},
                                   {"COGSGLAccountID", item.stock ? SampleValue(AccountId("5000")) : kEmpty},
                                   {"InventoryGLAccountID", item.stock ? SampleValue(AccountId("1200")) : kEmpty},
                                   {"TaxCodes", *item.tax_codes ? SampleValue(item.tax_codes) : kEmpty},
                                   {"UnitPrice", item.priced ? SampleValue(item.unit_price) : kEmpty},
                                   {"WgtAvgCost", row.wgt_avg_cost},
                                   {"StandardCost", kEmpty},
                                   {"Suspended", false},
                                   {"Notes", ""},
                                   {"ItemTypeID", row.type_id},
                                   {"Backorderable", true},
                                   {"UnitWgtGross", row.weight}});
  }
  // Each next key lies above the keys in use: adjustments end at 3, so 4 is next; receipts end at
  // 2, so 3; the highest item id is 10003, so 10004. Adding such rows means raising these too.
  tables.Rows("ItemCtl").push_back({{"NextItemNo", 1018},
                                    {"NextItemID", 10004},
                                    {"NextInvAdjustmentID", 4},
                                    {"NextInvReceiptID", 3},
                                    {"NextInvReceiptNo", 1003},
                                    {"NextPurchaseOrderID", 4},
                                    {"NextPurchaseOrderNo", 10004},
                                    {"NextVItemID", 25}});
}

// Opening counts by warehouse and then by item, each index one below its id: kCounts[1][3] is 100,
// item 4 in warehouse 2. The adjustment details and the history both read this table, which keeps
// them equal.
const int kCounts[2][9] = {{500, 309, 582, 704, 2000, 100, 329, 160, 1150},
                           {31, 400, 20, 100, 227, 1000, 1000, 200, 19}};

// Writes two opening counts in last month, one for each warehouse, and one adjustment in this
// month that takes samples out of warehouse 1. Headers and details are joined by AdjustmentID.
void AddAdjustments(const SampleDates& dates, SampleTableSet& tables) {
  const SamplePeriod last = dates.LastMonth();
  const SamplePeriod now = dates.ThisMonth();
  struct AdjustmentRow {
    SamplePeriod period;
    Day date;
    const char* description;
    int warehouse_id;
  };
  // Adjustments 1 and 2 have the same id as the warehouse they count. The detail loop and
  // AddHistory use one number for both, so these two rows must stay first and in this order.
  const AdjustmentRow adjustments[] = {{last, dates.DayOfLastMonth(1), "Physical Count", 1},
                                       {last, dates.DayOfLastMonth(1), "Physical Count", 2},
                                       {now, dates.DayOfThisMonth(1), "Samples", 1}};
  for (int id = 1; id <= 3; ++id) {
    const AdjustmentRow& row = adjustments[id - 1];
    tables.Rows("IAdjust").push_back({{"AdjustmentID", id},
                                      {"GLYear", static_cast<int>(row.period.year)},
                                      {"GLPeriod", static_cast<int>(row.period.month)},
                                      {"AdjDate", row.date},
                                      {"AdjDescription", row.description},
                                      {"WarehouseID", row.warehouse_id},
                                      {"Posted", true}});
  }
  for (int id = 1; id <= 2; ++id) {
    // The item id also serves as the sequence number of the line, which works because the counted
    // items are numbered 1 to 9 without a gap.
    for (int item = 1; item <= 9; ++item) {
      tables.Rows("IAdjDet").push_back({{"AdjustmentID", id},
                                        {"Seq", item},
                                        {"ItemID", item},
                                        {"Quantity", static_cast<double>(kCounts[id - 1][item - 1])}});
    }
  }
  // One unit of each widget leaves stock, hence the negative quantity. AddHistory repeats these
  // lines in a loop of its own, so a change here has to be made there too.
  for (int item = 1; item <= 3; ++item) {
    tables.Rows("IAdjDet").push_back({{"AdjustmentID", 3}, {"Seq", item}, {"ItemID", item}, {"Quantity", -1.0}});
  }
}

// Writes one receipt for each of purchase orders 1 and 2, both in this month. A receipt and its
// order share their id, which is why the detail rows can use order_id as ReceiptID.
void AddReceipts(const SampleDates& dates, SampleTableSet& tables) {
  const SamplePeriod now = dates.ThisMonth();
  struct ReceiptRow {
    const char* number;
    const char* order_no;
    int vendor_id;
    int warehouse_id;
  };
  const ReceiptRow receipts[] = {{"1001", "10001", 10007, 1}, {"1002", "10002", 10005, 2}};
  for (int id = 1; id <= 2; ++id) {
    const ReceiptRow& row = receipts[id - 1];
    tables.Rows("IReceipt")
        .push_back({{"ReceiptID", id},
                    {"ReceiptNo", row.number},
                    {"GLYear", static_cast<int>(now.year)},
                    {"GLPeriod", static_cast<int>(now.month)},
                    {"ReceiptDate", dates.DayOfThisMonth(1)},
                    {"OrderID", id},
                    {"PurchaseOrderNo", row.order_no},
                    {"VendorID", row.vendor_id},
                    {"WarehouseID", row.warehouse_id},
                    {"Posted", true}});
  }
  // Receipt n takes the received quantities of purchase order n at the order's unit costs.
  for (const PurchaseOrderLine& line : SamplePurchaseOrderLines()) {
    // A line of a later order would get a ReceiptID with no receipt row behind it.
    if (line.order_id > 2) continue;
    // The cost is the one on the order. For receipt 2 the history holds the converted cost from
    // kSecondReceiptCosts instead, so the two tables differ there.
    tables.Rows("IRecDet").push_back({{"ReceiptID", line.order_id},
                                      {"Seq", line.seq},
                                      {"OrderID", line.order_id},
                                      {"QtyReceived", line.received.AsDouble()},
                                      {"UnitCost", line.unit_cost},
                                      {"ItemOvDesc", kEmpty}});
  }
}

// The cost per stock unit in the company's currency of the second receipt's lines: the vendor's
// cost times 1.5, as listed (the fifth line is listed as 0.43).
const Money kSecondReceiptCosts[9] = {15.38_money, 4.68_money, 63.30_money, 5.25_money, 0.43_money,
                                      26.25_money, 5.99_money, 12.68_money, 26.24_money};

// Adds one movement for each stock line, in the warehouse and period of the invoice. The quantity
// keeps the sign it has on the invoice line; TransType 2 is what marks the movement as a sale.
void AddSaleHistory(const SaleInvoice& invoice, SampleTableSet& tables) {
  for (const SaleLine& line : invoice.lines) {
    // Labor, freight and deposits move no stock, so an invoice with only such lines adds no
    // history.
    if (!SampleItemById(line.item_id).stock) continue;
    tables.Rows("IHist").push_back({{"ItemID", line.item_id},
                                    {"WarehouseID", invoice.warehouse_id},
                                    {"GLYear", static_cast<int>(invoice.period.year)},
                                    {"GLPeriod", static_cast<int>(invoice.period.month)},
                                    {"TransType", 2},
                                    {"TransDate", invoice.date},
                                    {"Quantity", line.quantity.AsDouble()},
                                    {"TransDescription", "AR Invoice: " + invoice.invoice_no},
                                    {"ARInvoiceID", invoice.invoice_id}});
  }
}

// Replays the movements period by period: opening counts and last month's sales, then this month's
// receipts, samples and sales. Rows are appended unsorted, so the order of the loops is the order
// of the table. TransType is 1 for adjustments, 2 for sales and 3 for receipts, and each kind
// fills its own reference column.
void AddHistory(const SampleDates& dates, SampleTableSet& tables) {
  const SamplePeriod last = dates.LastMonth();
  const SamplePeriod now = dates.ThisMonth();
  auto adjustment_row = [&](int adjustment_id, int item, int warehouse, SamplePeriod period, Day date,
                            const char* description, double quantity) {
    tables.Rows("IHist").push_back({{"ItemID", item},
                                    {"WarehouseID", warehouse},
                                    {"GLYear", static_cast<int>(period.year)},
                                    {"GLPeriod", static_cast<int>(period.month)},
                                    {"TransType", 1},
                                    {"TransDate", date},
                                    {"Quantity", quantity},
                                    {"TransDescription", description},
                                    {"AdjustmentID", adjustment_id}});
  };
  for (int warehouse = 1; warehouse <= 2; ++warehouse) {
    for (int item = 1; item <= 9; ++item) {
      // The warehouse is passed twice, first as the adjustment id, because adjustment 1 counts
      // warehouse 1 and adjustment 2 counts warehouse 2.
      adjustment_row(warehouse, item, warehouse, last, dates.DayOfLastMonth(1), "Physical Count",
                     kCounts[warehouse - 1][item - 1]);
    }
  }
  const std::vector<SaleInvoice> invoices = SampleSaleInvoices(dates);
  for (const SaleInvoice& invoice : invoices) {
    // The year is compared too, since month numbers repeat every year. An invoice of a period
    // other than last or this month matches neither sales loop and leaves no history.
    if (invoice.period.month == last.month && invoice.period.year == last.year) AddSaleHistory(invoice, tables);
  }
  for (const PurchaseOrderLine& line : SamplePurchaseOrderLines()) {
    if (line.order_id > 2) continue;
    const bool first = line.order_id == 1;
    tables.Rows("IHist").push_back(
        {{"ItemID", line.item_id},
         {"WarehouseID", first ? 1 : 2},
         {"GLYear", static_cast<int>(now.year)},
         {"GLPeriod", static_cast<int>(now.month)},
         {"TransType", 3},
         {"TransDate", dates.DayOfThisMonth(1)},
         {"Quantity", line.received.AsDouble()},
         {"UnitCost", first ? line.unit_cost : kSecondReceiptCosts[line.seq - 1]},
         {"TransDescription", first ? "Receipt: 1001   PO: 1507" : "Receipt: 1002   PO: 1508"},
         {"ReceiptID", line.order_id}});
  }
  for (int item = 1; item <= 3; ++item) {
    adjustment_row(3, item, 1, now, dates.DayOfThisMonth(1), "Samples", -1);
  }
  for (const SaleInvoice& invoice : invoices) {
    if (invoice.period.month == now.month && invoice.period.year == now.year) AddSaleHistory(invoice, tables);
  }
}

// Stock on hand comes from literals and is not summed from the history, so a changed count,
// receipt or sale has to be worked into these figures by hand.
void AddBalances(SampleTableSet& tables) {
  // Indexed by item first and warehouse second, the other way round from kCounts: on_hand[3][0] is
  // 951, item 4 in warehouse 1.
  const int on_hand[9][2] = {{397, 72},   {506, 87},   {128, 39},  {951, 140}, {2697, 237},
                             {596, 1077}, {578, 1033}, {355, 196}, {1348, 107}};
  for (int item = 1; item <= 9; ++item) {
    for (int warehouse = 1; warehouse <= 2; ++warehouse) {
      tables.Rows("IBalance")
          .push_back({{"ItemID", item},
                      {"WarehouseID", warehouse},
                      {"QtyOnHand", static_cast<double>(on_hand[item - 1][warehouse - 1])},
                      {"QtyShippedNotYetUpd", kEmpty}});
    }
  }
}

}  // namespace

// Call this once for a table set: the helpers only append, so a second call would add every row
// again.
void AddInventory(const SampleDates& dates, SampleTableSet& tables) {
  AddTypesWarehousesItems(tables);
  AddAdjustments(dates, tables);
  AddReceipts(dates, tables);
  AddHistory(dates, tables);
  AddBalances(tables);
}

}  // namespace kestal
