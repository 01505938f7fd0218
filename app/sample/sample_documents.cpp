// The items, accounts and documents that several sample tables show.
#include "app/sample/sample_documents.h"

#include <algorithm>
#include <stdexcept>

namespace kestal {

// Holds the accounts, items, invoices and purchase order lines of the sample company, with the
// lookups and tax sums over them. Accounts and items are built once and shared by reference;
// invoices and order lines are built anew on each call, the invoices dated from the SampleDates
// passed in. Sale lines fetch tax codes from the item table and purchase lines fetch account ids
// from the account table, so an unknown key throws while a document is being built. Invoice
// amounts are typed in, not calculated, so a changed line also needs its totals changed, sometimes
// in other tables.
const std::vector<SampleAccount>& SampleAccounts() {
  // Ids 6 and 25 are absent, and 2001, 5128 and 9075 stand at the end out of number order. Neither
  // an id nor a number therefore gives a row's position, and lookups have to compare.
  static const std::vector<SampleAccount> accounts = {
      {1, "1005", "Bank - Domestic", 1},
      {2, "1006", "Bank - Foreign 1", 1},
      {3, "1007", "Bank - Foreign 2", 1},
      {4, "1110", "Accounts Receivable - Domestic", 1},
      {5, "1111", "Accounts Receivable Journal - Domestic", 1},
      {7, "1120", "Accounts Receivable - Foreign 1", 1},
      {8, "1121", "Accounts Receivable Journal - Foreign 1", 1},
      {9, "1122", "Exchange on Foreign Receivables - Foreign 1", 1},
      {10, "1130", "Accounts Receivable - Foreign 2", 1},
      {11, "1131", "Accounts Receivable Journal - Foreign 2", 1},
      {12, "1132", "Exchange on Foreign Receivables - Foreign 2", 1},
      {13, "1195", "Tax1 (GST) Receivable", 1},
      {14, "1200", "Inventory", 1},
      {15, "1721", "Computer Equipment", 1},
      {16, "1722", "Furniture and Fixtures", 1},
      {17, "1821", "Accumulated Depreciation Computer Equipment", 2},
      {18, "1822", "Accumulated Depreciation Furniture and Fixtures", 2},
      {19, "2040", "Tax1 (GST) Payable", 2},
      {20, "2041", "Tax2 Payable", 2},
      {21, "2042", "Tax3 Payable", 2},
      {22, "2050", "Accrued Income Tax Payable", 2},
      {23, "2110", "Accounts Payable - Domestic", 2},
      {24, "2111", "Accounts Payable Journal - Domestic", 2},
      {26, "2120", "Accounts Payable - Foreign 1", 2},
      {27, "2121", "Accounts Payable Journal - Foreign 1", 2},
      {28, "2122", "Exchange on Foreign Payables - Foreign 1", 2},
      {29, "2130", "Accounts Payable - Foreign 2", 2},
      {30, "2131", "Accounts Payable Journal - Foreign 2", 2},
      {31, "2132", "Exchange on Foreign Payables - Foreign 2", 2},
      {32, "3110", "Retained Earnings", 5},
      {33, "3111", "Salary", 4},
      {34, "4000", "Sales", 3},
      {35, "4910", "Cash Discounts - Domestic", 3},
      {36, "4920", "Cash Discounts - Foreign 1", 3},
      {37, "4930", "Cash Discounts - Foreign 2", 3},
      {38, "5000", "Cost of Goods Sold", 4},
      {39, "5110", "Auto Supplies", 4},
      {40, "5111", "Office Supplies", 4},
      {41, "5112", "Courier", 4},
      {42, "5113", "Telephone - Line Charge", 4},
      {43, "5114", "Postage", 4},
      {44, "5115", "Banking Charges", 4},
      {45, "5116", "Meals and Entertainment", 4},
      {46, "5117", "Travelling", 4},
      {47, "5118", "Professional Fees", 4},
      {48, "5119", "Business Taxes and Licenses", 4},
      {49, "5120", "Charitable Donations", 4},
      {50, "5121", "Courses and Training", 4},
      {51, "5122", "Dues and Memberships", 4},
      {52, "5123", "Magazines and Books", 4},
      {53, "5124", "Promo and Gifts", 4},
      {54, "5125", "Telephone - Long Distance Charges", 4},
      {55, "5126", "Advertising - Yellow Pages", 4},
      {56, "5127", "Small Tools", 4},
      {57, "6000", "Rent on Building", 4},
      {58, "6002", "Electricity", 4},
      {59, "6003", "Insurance", 4},
      {60, "6004", "Water", 4},
      {61, "6005", "Property Taxes", 4},
      {62, "7121", "Depreciation Computer Equipment", 4},
      {63, "7122", "Depreciation Furniture and Fixtures", 4},
      {64, "7820", "Misc Income and Expense", 4},
      {65, "8000", "Management Compensation", 4},
      {66, "9020", "Gain/Loss Foreign Exchange - Foreign 1", 4},
      {67, "9021", "Gain/Loss Foreign Exchange - Foreign 2", 4},
      {68, "9025", "Bad Debts", 4},
      {69, "9030", "Purchase Discounts - Domestic", 4},
      {70, "9031", "Purchase Discounts - Foreign 1", 4},
      {71, "9032", "Purchase Discounts - Foreign 2", 4},
      {72, "2001", "Revenue Collected in Advance", 2},
      {73, "5128", "Freight", 4},
      {74, "9075", "Income Tax", 4},
  };
  return accounts;
}

// Compares the number as text from the first row on. An unknown number throws, so a mistyped
// account in a document cannot pass as some other id.
int AccountId(const std::string& account_number) {
  for (const SampleAccount& account : SampleAccounts()) {
    if (account_number == account.number) return account.account_id;
  }
  throw std::invalid_argument("no sample account " + account_number);
}

// The id and the item number are separate keys: id 6 is "1007" and id 10 is "1013". The tax codes
// at the end of a row decide which tax buckets its sale lines enter; id 10, the labor item, has no
// P, and id 10002 has no codes.
const std::vector<SampleItem>& SampleItems() {
  // clang-format off
  static const std::vector<SampleItem> items = {
      {1, "1001", true, 22.00_money, true, 15.00_money, "PGH"},
      {2, "1002", true, 7.50_money, true, 4.50_money, "PGH"},
      {3, "1003", true, 82.50_money, true, 56.25_money, "PGH"},
      {4, "1004", true, 7.25_money, true, 4.85_money, "PGH"},
      {5, "1005", true, 0.80_money, true, 0.40_money, "PGH"},
      {6, "1007", true, 36.75_money, true, 25.50_money, "PGH"},
      {7, "1009", true, 8.90_money, true, 5.65_money, "PGH"},
      {8, "1010", true, 18.95_money, true, 11.75_money, "PGH"},
      {9, "1011", true, 38.50_money, true, 24.55_money, "PGH"},
      {10, "1013", false, 80.00_money, true, {}, "GH"},
      {10002, "1016", false, {}, false, {}, ""},
      {10003, "1017", false, {}, false, {}, "GH"},
  };
  // clang-format on
  return items;
}

// The reference points into the static table, so it stays valid after the call. Ids jump from 10
// to 10002, which is why the id is searched for and not used as an index.
const SampleItem& SampleItemById(int item_id) {
  for (const SampleItem& item : SampleItems()) {
    if (item.item_id == item_id) return item;
  }
  throw std::invalid_argument("no sample item " + std::to_string(item_id));
}

// Works in two passes: the first opens one bucket per distinct code, the second adds up the lines
// that carry it. Buckets stand in the order in which codes first appear, so an invoice that starts
// with a "PGH" item gives P, G, H and one that starts with labor gives G, H first. Lines without
// codes enter no bucket, and no lines give no buckets.
std::vector<TaxBucket> TaxBuckets(const std::vector<SaleLine>& lines) {
  std::vector<TaxBucket> buckets;
  for (const SaleLine& line : lines) {
    for (char code : line.tax_codes) {
      auto found = std::find_if(buckets.begin(), buckets.end(), [code](const TaxBucket& b) { return b.code == code; });
      if (found == buckets.end()) buckets.push_back({code, {}});
    }
  }
  for (TaxBucket& bucket : buckets) {
    for (const SaleLine& line : lines) {
      // Tests whether the code occurs, not how often, so a line counts once per bucket. In invoice
      // "10254" the labor line of 12,000.00 has no P: the G bucket reaches 53,607.50 and the P
      // bucket 41,607.50.
      if (line.tax_codes.find(bucket.code) != std::string::npos) {
        bucket.amount += Extension(line.quantity, line.unit_price);
      }
    }
  }
  return buckets;
}

// Rounds once, on the sum of the bucket and not per line. At 7 percent the factor is 700, and a
// bucket of 539.05 gives 37.7335, rounded to 37.73.
Money TaxOfCode(const std::vector<TaxBucket>& buckets, char code) {
  for (const TaxBucket& bucket : buckets) {
    // The rate in percent: the bucket times rate/100, that is rate * 100 in 1/10,000.
    if (bucket.code == code) return MultiplyToCents(bucket.amount, kTaxRatePercent * 100);
  }
  // A code that no line carries has no bucket and yields the default Money, so callers need not
  // check for it first.
  return {};
}

namespace {

// The price is passed in because invoices may depart from the item's own price, while the tax
// codes come from the item. An item id missing from the table throws here.
SaleLine Line(int seq, int item_id, Quantity quantity, Money price, std::string description = {}) {
  return {seq, item_id, quantity, price, SampleItemById(item_id).tax_codes, std::move(description)};
}

// Items 1 to 9 at their unit prices, numbered from 1.
std::vector<SaleLine> StockRun(const std::vector<Quantity>& quantities) {
  // The position in the list is both the line number and the item id, so quantities must start at
  // item 1 without gaps. Nine is the intended limit: a tenth would bring in the labor item, and an
  // eleventh would throw because no item has id 11.
  std::vector<SaleLine> lines;
  for (int item = 1; item <= static_cast<int>(quantities.size()); ++item) {
    lines.push_back(Line(item, item, quantities[item - 1], SampleItemById(item).unit_price));
  }
  return lines;
}

}  // namespace

// Ids 0 to 4 fall in last month and 5 to 11 in this month. Date and period are passed separately,
// so both must name the same month. Each amount is the sum of the lines plus the taxes the invoice
// is marked with: none, G alone, or G and P.
std::vector<SaleInvoice> SampleSaleInvoices(const SampleDates& dates) {
  const SamplePeriod last = dates.LastMonth();
  const SamplePeriod now = dates.ThisMonth();
  // Equals the price of item 10 in the item table; every line of item 10 below uses it.
  const Money labor = 80.00_money;
  std::vector<SaleInvoice> invoices;
  auto add = [&](int id, int customer, int warehouse, std::string description, Day date, SamplePeriod period,
                 Money amount, SampleTaxes taxes, std::vector<SaleLine> lines) -> SaleInvoice& {
    // The returned reference lets a caller set the less common fields afterwards. It holds only
    // until the next add, because a growing vector may move its elements.
    SaleInvoice& invoice = invoices.emplace_back();
    invoice.invoice_id = id;
    // Id 0 becomes "10251" and id 11 becomes "10262", so ids must stay unique for the numbers to
    // be unique.
    invoice.invoice_no = std::to_string(10251 + id);
    invoice.customer_id = customer;
    invoice.warehouse_id = warehouse;
    invoice.description = std::move(description);
    invoice.date = date;
    invoice.period = period;
    invoice.amount = amount;
    invoice.taxes = taxes;
    invoice.net_days = 30;
    invoice.lines = std::move(lines);
    return invoice;
  };
  using enum SampleTaxes;
  // Lines of 400.00 and 2,670.00 make 3,070.00; 7 percent is 214.90, added once for G and once for
  // P, which gives 3,499.80. The line numbers start at 2 here, so a line number is not a position
  // in the vector.
  add(0, 10000, 1, "Brackets and sprockets", dates.DayOfLastMonth(4), last, 3499.80_money, kGAndP,
      {Line(2, 5, 500_qty, 0.80_money), Line(3, 7, 300_qty, 8.90_money)})
      .purchase_order_no = "25779";
  {
    // Line prices and amount are in the invoice's own currency: 3,850.00 + 1,270.00 + 6,737.50 =
    // 11,857.50, with no tax. The rate below is in 1/10,000, so 14700 means 1.47.
    SaleInvoice& invoice =
        add(1, 10002, 1, "Widget A Kits", dates.DayOfLastMonth(7), last, 11857.50_money, kNone,
            {Line(1, 1, 250_qty, 15.40_money), Line(2, 4, 250_qty, 5.08_money), Line(3, 9, 250_qty, 26.95_money)});
    invoice.purchase_order_no = "Ingrid";
    invoice.disc_pc = 2;
    invoice.disc_days = 10;
    invoice.currency_id = 2;
    invoice.exchange_rate = 14700;
  }
  {
    SaleInvoice& invoice =
        add(2, 10017, 2, "Widget C Kits", dates.DayOfLastMonth(12), last, 1316.20_money, kNone,
            {Line(1, 3, 20_qty, 39.29_money), Line(2, 6, 20_qty, 17.50_money), Line(3, 8, 20_qty, 9.02_money)});
    invoice.purchase_order_no = "7820-1";
    // Replaces the 30 days that add gives every invoice.
    invoice.net_days = 0;
    invoice.currency_id = 3;
    invoice.exchange_rate = 23400;
  }
  // G is 3,752.53 on all four lines and P 2,912.53 on the three lines without labor. With the
  // lines' 53,607.50 that makes 60,272.56. Both taxes also enter the sales tax purchase invoices,
  // so a change here has to be carried over there.
  add(3, 10004, 1, "Widgets (special price)", dates.DayOfLastMonth(15), last, 60272.56_money, kGAndP,
      {Line(1, 1, 150_qty, 19.80_money), Line(2, 2, 150_qty, 6.75_money), Line(3, 3, 500_qty, 75.25_money),
       Line(4, 10, 150_qty, labor, "Installation")});
  add(4, 10001, 2, "", dates.DayOfLastMonth(24), last, 2894.35_money, kGAlone,
      {Line(1, 2, 350_qty, 7.50_money), Line(2, 5, 100_qty, 0.80_money)});
  // Both taxes end on a half cent: G on 362.50 is 25.375 and P on 82.50 is 5.775. Rounded up to
  // 25.38 and 5.78, they bring the amount to 393.66.
  add(5, 10003, 1, "Widget C (installed)", dates.DayOfThisMonth(1), now, 393.66_money, kGAndP,
      {Line(1, 3, 1_qty, 82.50_money), Line(2, 10, 3.5_qty, labor, "Installation of widgets")});
  add(6, 10000, 1, "Widget C Kits", dates.DayOfThisMonth(2), now, 53950.50_money, kGAndP,
      {Line(1, 3, 300_qty, 82.50_money), Line(2, 6, 300_qty, 36.75_money), Line(3, 9, 300_qty, 38.50_money)});
  add(7, 10001, 2, "", dates.DayOfThisMonth(2), now, 738.30_money, kGAlone,
      {Line(1, 1, 5_qty, 22.00_money), Line(2, 10, 7.25_qty, labor, "Installation of widgets")});
  add(8, 10004, 1, "Widgets (special price)", dates.DayOfThisMonth(2), now, 6384.00_money, kGAndP,
      {Line(1, 1, 50_qty, 22.00_money), Line(2, 2, 50_qty, 7.50_money), Line(3, 3, 50_qty, 82.50_money)});
  add(9, 10003, 1, "", dates.DayOfThisMonth(2), now, 614.51_money, kGAndP,
      StockRun({2_qty, 2_qty, 2_qty, 3_qty, 3_qty, 3_qty, 1_qty, 5_qty, 2_qty}));
  {
    // Same currency as invoice 1 but a rate of 1.50 instead of 1.47, so one currency appears at
    // two rates across the two months.
    SaleInvoice& invoice = add(10, 10002, 2, "", dates.DayOfThisMonth(3), now, 776.85_money, kNone,
                               StockRun({4_qty, 3_qty, 1_qty, 10_qty, 10_qty, 3_qty, 27_qty, 4_qty, 2_qty}));
    invoice.disc_pc = 2;
    invoice.disc_days = 10;
    invoice.currency_id = 2;
    invoice.exchange_rate = 15000;
  }
  // The lines add up to 463.15, including 1.33 hours at 80.00 = 106.40. G alone adds 32.42, which
  // gives 495.57.
  add(11, 10001, 1, "Repairs and scheduled maintenance", dates.DayOfThisMonth(3), now, 495.57_money, kGAlone,
      {Line(1, 10, 2.5_qty, labor, "Repair main widget assembly"),
       Line(2, 10, 1.33_qty, labor, "Install new support bracket"), Line(3, 6, 1_qty, 36.75_money),
       Line(4, 10, 0.5_qty, labor, "Clean, lubricate, and rotate sprockets"),
       Line(5, 10, 1_qty, labor, "Check fluid levels, switches and levers")});
  return invoices;
}

namespace {

// The month without a leading zero, the four-digit year and a letter: "72026R".
std::string MonthYearLetter(SamplePeriod period, char letter) {
  return std::to_string(period.month) + std::to_string(period.year) + letter;
}

}  // namespace

// The distribution lines of each invoice add up to its amount, negative lines included. Nothing
// here checks that, so change both together.
std::vector<PurchaseInvoice> SamplePurchaseInvoices(const SampleDates& dates) {
  const SamplePeriod last = dates.LastMonth();
  const SamplePeriod now = dates.ThisMonth();
  // Lets the table below name accounts by number, while the finished lines carry the account id.
  auto lines = [](std::vector<std::pair<const char*, Money>> by_number) {
    std::vector<DistributionLine> result;
    for (const auto& [number, amount] : by_number) result.push_back({AccountId(number), amount});
    return result;
  };
  // The two sales tax invoices draw on other documents of last month. Tax2 is the P tax of sales 0
  // and 3: 214.90 + 2,912.53 = 3,127.43. Tax1 is the G tax of sales 0, 3 and 4, 4,156.78, less the
  // 122.20 booked to "1195" by purchases 1 to 4, which leaves 4,034.58. Days at the month's end
  // use LastDayOfLastMonth because DayOfLastMonth stops at 28.
  std::vector<PurchaseInvoice> invoices = {
      {0, 10001, MonthYearLetter(last, 'R'), "Rent", dates.DayOfLastMonth(1), dates.DayOfLastMonth(1), 1500.00_money,
       last, 1, "", lines({{"6000", 1500.00_money}})},
      {1, 10006, "1126001", "Telephone", dates.DayOfLastMonth(8), dates.DayOfLastMonth(28), 1027.20_money, last, 1, "",
       lines({{"5113", 450.00_money}, {"5125", 310.00_money}, {"5126", 200.00_money}, {"1195", 67.20_money}})},
      {2, 10003, "77203", "Courier", dates.DayOfLastMonth(10), dates.DayOfLastMonth(15), 251.85_money, last, 1, "",
       lines({{"5112", 235.37_money}, {"1195", 16.48_money}})},
      {3, 10002, "298220", "Electricity", dates.DayOfLastMonth(10), dates.DayOfLastMonth(20), 133.75_money, last, 1, "",
       lines({{"6002", 125.00_money}, {"1195", 8.75_money}})},
      {4, 10000, "103", "Expense report", dates.LastDayOfLastMonth(), dates.LastDayOfLastMonth(), 455.07_money, last, 1,
       "", lines({{"5110", 229.00_money}, {"5114", 112.00_money}, {"5116", 84.30_money}, {"1195", 29.77_money}})},
      {5, 10009, MonthYearLetter(last, 'P'), "Sales tax (Tax2)", dates.LastDayOfLastMonth(), dates.DayOfThisMonth(5),
       3127.43_money, last, 1, "", lines({{"2041", 3127.43_money}})},
      {6, 10008, MonthYearLetter(last, 'G'), "Sales tax (Tax1)", dates.LastDayOfLastMonth(), dates.DayOfThisMonth(21),
       4034.58_money, last, 1, "", lines({{"1195", -122.20_money}, {"2040", 4156.78_money}})},
      {7, 10001, MonthYearLetter(now, 'R'), "Rent", dates.DayOfThisMonth(1), dates.DayOfThisMonth(1), 1500.00_money,
       now, 1, "", lines({{"6000", 1500.00_money}})},
      {8, 10004, "30205", "Office supplies", dates.DayOfThisMonth(2), dates.DayOfThisMonth(27), 627.45_money, now, 1,
       "", lines({{"5111", 586.40_money}, {"1195", 41.05_money}})},
      {9, 10007, "88350", "Inventory", dates.DayOfThisMonth(1), dates.DayOfThisMonth(26), 82509.84_money, now, 1,
       "1507", lines({{"1200", 77112.00_money}, {"1195", 5397.84_money}})},
      {10, 10005, "300229", "Inventory", dates.DayOfThisMonth(1), dates.DayOfThisMonth(8), 6267.60_money, now, 2,
       "1508", lines({{"1200", 6267.60_money}})},
      {11, 10006, "1207231", "Telephone", dates.DayOfThisMonth(8), dates.DayOfThisMonth(28), 1003.13_money, now, 1, "",
       lines({{"5113", 450.00_money}, {"5125", 287.50_money}, {"5126", 200.00_money}, {"1195", 65.63_money}})},
  };
  return invoices;
}

std::vector<PurchaseOrderLine> SamplePurchaseOrderLines() {
  std::vector<PurchaseOrderLine> lines;
  // Quantities times costs add up to 77,112.00, the amount purchase invoice 9 books to "1200". The
  // arrays run in parallel by line, so an entry changed in one must keep its place in the others.
  const Quantity ordered_1[] = {350_qty, 400_qty, 400_qty, 500_qty, 1200_qty, 800_qty, 550_qty, 200_qty, 750_qty};
  const Money costs_1[] = {15.25_money, 4.50_money, 56.00_money, 4.85_money, 0.44_money,
                           25.43_money, 5.70_money, 12.00_money, 24.99_money};
  for (int seq = 1; seq <= 9; ++seq) {
    // The ordered quantity is passed twice because this order has been received in full.
    lines.push_back({1, seq, seq, seq, ordered_1[seq - 1], ordered_1[seq - 1], false, costs_1[seq - 1]});
  }
  const Quantity ordered_2[] = {50_qty, 40_qty, 45_qty, 50_qty, 200_qty, 150_qty, 60_qty, 20_qty, 90_qty};
  const Quantity received_2[] = {50_qty, 40_qty, 40_qty, 50_qty, 120_qty, 100_qty, 60_qty, 20_qty, 90_qty};
  const Money costs_2[] = {10.25_money, 3.12_money, 42.20_money, 3.50_money, 0.29_money,
                           17.50_money, 3.99_money, 8.45_money,  17.49_money};
  for (int seq = 1; seq <= 9; ++seq) {
    lines.push_back({2, seq, 9 + seq, seq, ordered_2[seq - 1], received_2[seq - 1], seq == 3, costs_2[seq - 1]});
  }
  // Nothing has been received on this order yet. Its two lines reuse the values 7 and 4 of the
  // first order, with the same costs, 5.70 and 4.85.
  lines.push_back({3, 1, 7, 7, 6_qty, {}, false, 5.70_money});
  lines.push_back({3, 2, 4, 4, 5_qty, {}, false, 4.85_money});
  return lines;
}

}  // namespace kestal
