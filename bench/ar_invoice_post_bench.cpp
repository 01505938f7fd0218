// Posting AR invoices through the invoice poster, against the same rows written straight through
// the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator, holding 7 accounts, 2 currencies
// (rate 1, and 1.25, whose sales and taxes are converted and get an exchange line), the taxes G at
// 5 % and P at 8 %, two stock item types (weighted average and standard cost), 20 items, 8
// customers, one of them with a balance, and the printed, unposted invoices of 5 stock lines each
// over the 12 periods, their amounts and buckets as the window counts them, all written through
// the cursor before the clock starts. Each side then posts every invoice holding `JVCtl`
// exclusively and the table locks of `ARInv`, `CBalance` and `IBalance` for the whole run, in one
// engine transaction per invoice over `ARInv`, `CBalance`, `IBalance`, `IHist`, `JV`, `JVDet` and
// `JVCtl` and the tables the poster's checks read, held for reading (HeldTables), each commit durable on both sides
// (its pages synced before the commit returns):
//   poster:   PostUnposted with the invoice poster: the printed, unposted invoices chosen, and per
//             invoice the frame's transaction, the invoice and its lines read again, the customer,
//             currency, items, item types, taxes and every account checked, the sale counted again
//             from the lines, the posted flag and frozen rate set, the customer's balance changed or
//             inserted, the voucher written by the ledger's writer, and a history row and the stock
//             on hand per line;
//   straight: the same reads, counts and writes per invoice through LocalCursors and keyed
//             look-ups, then Commit.
// Both sides write the same rows: the checksums of the balances, the vouchers and their lines, the
// stock and the history must agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts.
// Reported: microseconds per invoice on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time. The argument is the number of invoices.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/inventory/inventory_costs.h"
#include "app/receivables/ar_invoice_poster.h"
#include "app/receivables/invoice_taxes.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_files.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/locale/date_calendar.h"
#include "poster_timing.h"
#include "purchase_rows.h"
#include "straight_voucher.h"
#include "table_cursor.h"

namespace {

using bench_support::TableCursor;

constexpr int32_t kLines = 5;
constexpr int32_t kCustomers = 8;
constexpr int32_t kItems = 20;
constexpr int32_t kWarehouse = 1;
constexpr int32_t kReceivables = 1200, kInventory = 1300, kTaxG = 2310, kTaxP = 2320, kSales = 4000, kCOGS = 5000,
                  kExchange = 7900;
// The order matters: these two fill tax slots 1 and 2 on the invoices and the rows TaxID 1 and 2
// in `Tax`, so swapping them in one place only would send a tax to the other's account.
const kestal::ChargedTax kTax1{"G", 5}, kTax2{"P", 8};

// A line of a made invoice. Prices are held as whole units of 1/10,000 and made in steps of 100
// units, so each is a whole number of cents: from 10,000 units (1.00) to 5,009,900 units (500.99).
struct SoldLine {
  double quantity;
  int32_t item;
  int64_t unit_price;  // 1/10,000
};
// One invoice: its customer, period and lines.
struct Document {
  int32_t customer;
  int16_t period;
  std::vector<SoldLine> lines;
};

// Gives an item's tax codes from its number alone: item 6 is charged G, item 7 both taxes. The
// item rows, the invoice lines and the counted totals all call this, which keeps the stored
// amounts in step with what a recount of the lines finds.
std::string Codes(int32_t item) { return item % 3 == 0 ? "G" : "GP"; }

// The seed is fixed and the braced list evaluates its draws left to right (quantity, item, price),
// so a given count makes the same invoices in each run. Adding or moving a draw changes every
// document after it. An item may occur twice on one invoice.
std::vector<Document> MakeDocuments(int32_t count) {
  std::mt19937 random(2079);
  std::vector<Document> documents(static_cast<size_t>(count));
  for (Document& document : documents) {
    document.customer = 1 + static_cast<int32_t>(random() % kCustomers);
    document.period = static_cast<int16_t>(1 + random() % 12);
    for (int32_t n = 0; n < kLines; ++n) {
      document.lines.push_back({static_cast<double>(1 + random() % 9), 1 + static_cast<int32_t>(random() % kItems),
                                100 * (100 + static_cast<int64_t>(random() % 50'000))});
    }
  }
  return documents;
}

// Counts the sale with the same CountSale that PostStraight uses later, so the InvoiceAmount
// stored from here equals the recount exactly. A change to the taxes or codes must reach both, or
// posting stops with "amount differs".
kestal::SaleTotals Totals(const std::vector<SoldLine>& lines) {
  std::vector<kestal::TaxedLine> taxed;
  for (const SoldLine& line : lines) taxed.push_back({line.quantity, line.unit_price, Codes(line.item)});
  return kestal::CountSale(taxed, kTax1, kTax2);
}

double Money(int64_t units) { return static_cast<double>(units) / 10'000; }
// Rounds to the nearest unit, because a decimal amount held as a double can come out just under
// the whole number and truncating would lose a unit. 1234.5 gives 12,345,000.
int64_t Units(double money) { return std::llround(money * 10'000); }

// A company filled with all the rows both sides need. The constructor writes everything in one
// transaction, and Checksum reads back the posted results so that two companies can be compared.
struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name, const std::vector<Document>& documents)
      : CompanyFiles(session, name) {
    Local().StartTransaction();
    bench_support::AppendAccounts(Local(), {kReceivables, kInventory, kTaxG, kTaxP, kSales, kCOGS, kExchange});
    TableCursor currencies(Local(), "Currency");
    for (int32_t id = 1; id <= 2; ++id) {
      currencies.Clear();
      currencies.Set<int32_t>("CurrencyID", id);
      currencies.SetText("CurrencyName", "Currency " + std::to_string(id));
      // Currency 1 converts at 1 and so gives no difference, while currency 2 makes sales and
      // taxes differ from their converted amounts. Both paths through the exchange line check are
      // taken as long as the customers are split between the two.
      currencies.Set<double>("ExchangeRate", id == 1 ? 1.0 : 1.25);
      currencies.Set<int32_t>("GainLossExchangeGLAccntID", kExchange);
      for (const char* account : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
        currencies.Set<int32_t>(account, kReceivables);
      }
      currencies.cursor().AppendRecord(currencies.record());
    }
    TableCursor taxes(Local(), "Tax");
    // The first element spells out the tuple type, and the second is a plain braced list converted
    // to it. The IDs 1 and 2 must match the Tax1ID and Tax2ID written on the invoices, through
    // which the tax accounts are found.
    for (const auto& [id, tax, account] : {std::tuple{1, kTax1, kTaxG}, {2, kTax2, kTaxP}}) {
      taxes.Clear();
      taxes.Set<int32_t>("TaxID", id);
      taxes.SetText("TaxName", tax.code);
      taxes.SetText("TaxCode", tax.code);
      taxes.SetText("TaxDescription", "Tax " + tax.code);
      taxes.Set<double>("Rate", tax.rate);
      taxes.Set<int32_t>("TaxGLAccountID", account);
      taxes.cursor().AppendRecord(taxes.record());
    }
    TableCursor types(Local(), "ItemType");
    for (int32_t id = 1; id <= 2; ++id) {
      types.Clear();
      types.Set<int32_t>("ItemTypeID", id);
      types.SetText("TypeName", "Type " + std::to_string(id));
      types.Set<int16_t>("Inventory", 1);
      // The type's ID doubles as its costing method. With items given type 1 + id % 2, even items
      // use method 1 and odd items method 2, so both methods occur among the sold lines.
      types.Set<int16_t>("CostingMethod", static_cast<int16_t>(id));
      types.cursor().AppendRecord(types.record());
    }
    TableCursor items(Local(), "Item");
    for (int32_t id = 1; id <= kItems; ++id) {
      items.Clear();
      items.Set<int32_t>("ItemID", id);
      items.SetText("ItemNo", "I" + std::to_string(id));
      items.SetText("ItemDescription", "Item " + std::to_string(id));
      items.Set<int32_t>("ItemTypeID", 1 + id % 2);
      items.Set<int32_t>("SalesGLAccountID", kSales);
      items.Set<int32_t>("COGSGLAccountID", kCOGS);
      items.Set<int32_t>("InventoryGLAccountID", kInventory);
      items.SetText("TaxCodes", Codes(id));
      // Each item carries both costs, and they differ: item 4 has 12.4936 here and 10 as its
      // standard cost. Picking the wrong costing method would therefore change the voucher lines
      // and show in the checksum.
      items.Set<double>("WgtAvgCost", 3.1234 * id);
      items.Set<double>("StandardCost", 2.5 * id);
      items.cursor().AppendRecord(items.record());
    }
    TableCursor customers(Local(), "Customer");
    for (int32_t id = 1; id <= kCustomers; ++id) {
      customers.Clear();
      customers.Set<int32_t>("CustomerID", id);
      customers.SetText("CustomerNo", std::to_string(1000 + id));
      customers.SetText("CustomerName", "Customer " + std::to_string(id));
      // The invoices repeat this formula for their own CurrencyID, so both must change together.
      // Customer 3 gets currency 2, customer 4 currency 1.
      customers.Set<int32_t>("CurrencyID", 1 + id % 2);
      customers.cursor().AppendRecord(customers.record());
    }
    TableCursor balances(Local(), "CBalance");
    balances.Clear();
    // Only customer 1 starts with a balance row. The first invoice of any other customer has to
    // insert one and later invoices change it, so both branches of the balance update are used.
    balances.Set<int32_t>("CustomerID", 1);
    balances.Set<double>("Balance", 1234.5);
    balances.cursor().AppendRecord(balances.record());
    TableCursor control(Local(), "JVCtl");
    control.Clear();
    // Voucher IDs and numbers enter the checksum, so both companies must start from the same
    // counters.
    control.Set<int32_t>("NextJVID", 1);
    control.Set<int32_t>("NextJVNumber", 1000);
    control.cursor().AppendRecord(control.record());
    TableCursor invoices(Local(), "ARInv"), lines(Local(), "ARInvDet");
    // One fixed date for all invoices, whatever period they are given: the period comes from the
    // document and is not derived from the date. The calendar day is shifted by the engine's date
    // offset before it is stored.
    const int32_t date = cairn::kDateDelta + static_cast<int32_t>(platform::EncodeDate(2026, 3, 10));
    const auto count = static_cast<int32_t>(documents.size());
    for (int32_t id = 1; id <= count; ++id) {
      const Document& document = documents[static_cast<size_t>(id - 1)];
      int32_t seq = 0;
      for (const SoldLine& line : document.lines) {
        lines.Clear();
        lines.Set<int32_t>("ARInvoiceID", id);
        lines.Set<int32_t>("Seq", ++seq);
        lines.Set<double>("Quantity", line.quantity);
        lines.Set<int32_t>("ItemID", line.item);
        lines.Set<double>("UnitPrice", Money(line.unit_price));
        lines.SetText("TaxCodes", Codes(line.item));
        lines.cursor().AppendRecord(lines.record());
      }
      const kestal::SaleTotals totals = Totals(document.lines);
      invoices.Clear();
      invoices.Set<int32_t>("ARInvoiceID", id);
      invoices.Set<int32_t>("CustomerID", document.customer);
      invoices.SetText("InvoiceNo", std::to_string(20000 + id));
      invoices.Set<int32_t>("WarehouseID", kWarehouse);
      invoices.Set<int32_t>("InvoiceDate", date);
      invoices.Set<double>("InvoiceAmount", Money(totals.amount));
      invoices.Set<double>("Owing", Money(totals.amount));
      invoices.Set<int16_t>("GLYear", 2026);
      invoices.Set<int16_t>("GLPeriod", document.period);
      // Printed 1 and Posted 0 are what make an invoice eligible. PostStraight rolls back and
      // passes over a row with any other state, and its count of posted invoices would fall short.
      invoices.Set<int16_t>("Printed", 1);
      invoices.Set<int16_t>("Posted", 0);
      invoices.Set<int16_t>("SOInvoice", 0);
      invoices.Set<int32_t>("CurrencyID", 1 + document.customer % 2);
      invoices.Set<int32_t>("Tax1ID", 1);
      invoices.SetText("Tax1Code", kTax1.code);
      // The codes and rates are copied onto the invoice, and the recount at posting uses these
      // copies. The `Tax` rows are then needed only for the account of each tax.
      invoices.Set<double>("Tax1Rate", kTax1.rate);
      invoices.Set<int32_t>("Tax2ID", 2);
      invoices.SetText("Tax2Code", kTax2.code);
      invoices.Set<double>("Tax2Rate", kTax2.rate);
      for (int n = 0; n < 3; ++n) {
        // A bucket without a code is left out, so its two fields keep the cleared state. The array
        // counts from 0 and the fields from 1: bucket 0 goes to TaxableAmount1 and
        // TaxableAmtCode1.
        if (totals.buckets[n].code.empty()) continue;
        const std::string amount = "TaxableAmount" + std::to_string(n + 1);
        const std::string code = "TaxableAmtCode" + std::to_string(n + 1);
        invoices.Set<double>(amount.c_str(), Money(totals.buckets[n].amount));
        invoices.SetText(code.c_str(), totals.buckets[n].code);
      }
      invoices.cursor().AppendRecord(invoices.record());
    }
    Local().Commit();
  }

  // Every balance, voucher and voucher line, every stock total and history row.
  int64_t Checksum() {
    // Each amount is weighted by its keys, so that amounts landing on the wrong row change the
    // sum. Balances of 10 and 20 for customers 1 and 2 give 100,000 + 400,000 units; swapped, they
    // give 200,000 + 200,000. The sum does not depend on the order in which rows are read.
    int64_t sum = 0;
    TableCursor balances(Local(), "CBalance");
    balances.cursor().First();
    while (balances.cursor().GetNextRecord(balances.record()) == 0) {
      sum += Units(balances.Get<double>("Balance")) * balances.Get<int32_t>("CustomerID");
    }
    TableCursor vouchers(Local(), "JV");
    vouchers.cursor().First();
    while (vouchers.cursor().GetNextRecord(vouchers.record()) == 0) {
      // This product is worked out in 32 bits before it is added. With numbers rising by one from
      // 1000, invoice 10,000 gives at most (10,999 * 13 + 12) * 10,000 = 1,429,990,000, under the
      // limit of 2,147,483,647. A much larger count needs a wider type here.
      sum +=
          (vouchers.Get<int32_t>("JVNumber") * 13 + vouchers.Get<int16_t>("GLPeriod")) * vouchers.Get<int32_t>("JVID");
      sum += Units(vouchers.Get<double>("JVAmount")) + vouchers.Get<int32_t>("ARInvoiceID") * 7;
    }
    TableCursor lines(Local(), "JVDet");
    lines.cursor().First();
    while (lines.cursor().GetNextRecord(lines.record()) == 0) {
      // The weight ties an amount to its account, its place in the voucher and the voucher itself,
      // so lines written in another order or to another account do not agree.
      sum += Units(lines.Get<double>("GLAmount")) *
             (lines.Get<int32_t>("GLAccountID") + lines.Get<int32_t>("Seq") * 3 + lines.Get<int32_t>("JVID"));
    }
    TableCursor stock(Local(), "IBalance");
    stock.cursor().First();
    while (stock.cursor().GetNextRecord(stock.record()) == 0) {
      sum += std::llround(stock.Get<double>("QtyOnHand") * 1000) * stock.Get<int32_t>("ItemID");
    }
    TableCursor history(Local(), "IHist");
    history.cursor().First();
    while (history.cursor().GetNextRecord(history.record()) == 0) {
      sum += std::llround(history.Get<double>("Quantity") * 1000) *
             (history.Get<int32_t>("ItemID") + history.Get<int32_t>("ARInvoiceID") * 5 +
              history.Get<int16_t>("TransType"));
    }
    return sum;
  }
};

// Posts invoices 1 to count in ID order and returns how many were committed. Each invoice is read
// and checked in full before its first write. A failed check throws instead of skipping the
// invoice, so this side cannot gain time by leaving work out.
int64_t PostStraight(Company& company, int32_t count) {
  // The table lists are taken from the poster's own type, so a table added to the poster is held
  // here too and both sides keep starting transactions over the same set.
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::ARInvoicePoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  TableCursor control(database, "JVCtl", true);
  // The cursors are opened once for the run, so an invoice pays only for its look-ups and writes.
  // `JV` has two: one appends the vouchers, the other goes through the PeriodJVNumber index for
  // drawing a number.
  TableCursor invoices(database, "ARInv"), invoice_lines(database, "ARInvDet"), balances(database, "CBalance"),
      customers(database, "Customer"), currencies(database, "Currency"), taxes(database, "Tax"),
      items(database, "Item"), types(database, "ItemType"), accounts(database, "GLAccnt"), vouchers(database, "JV"),
      voucher_lines(database, "JVDet"), numbers(database, "JV", false, "PeriodJVNumber"), history(database, "IHist"),
      stock(database, "IBalance");
  invoices.cursor().LockTable();
  balances.cursor().LockTable();
  stock.cursor().LockTable();
  const int32_t today = cairn::kDateDelta + static_cast<int32_t>(platform::Date());
  // Account 0 counts as missing without a look-up. The call overwrites the record of `accounts`,
  // which nothing else here relies on.
  const auto account_exists = [&](int32_t id) {
    accounts.Clear();
    accounts.Set<int32_t>("GLAccountID", id);
    return id != 0 && accounts.Find();
  };
  // A tax that came to nothing needs no account, so 0 is returned without reading `Tax`. That
  // happens for P when all five lines sell items coded G alone.
  const auto tax_account = [&](int32_t tax_id, int64_t tax) {
    if (tax == 0) return 0;
    taxes.Clear();
    taxes.Set<int32_t>("TaxID", tax_id);
    if (!taxes.Find()) throw std::runtime_error("tax gone");
    const int32_t account = taxes.Get<int32_t>("TaxGLAccountID");
    if (!account_exists(account)) throw std::runtime_error("account gone");
    return account;
  };
  // A stock movement noted during the checks and written only after them, so that no history or
  // stock row is touched before the whole invoice has passed.
  struct Stocked {
    int32_t item;
    double quantity;
  };
  std::vector<kestal::TaxedLine> sale;
  std::vector<int32_t> line_items;
  std::vector<kestal::BookedSale> booked;
  std::vector<Stocked> moved;
  // The range bound has a buffer of its own because reading the lines fills the cursor's record,
  // which would overwrite a key kept there.
  std::vector<uint8_t> bound(invoice_lines.record().size());
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    invoices.Clear();
    invoices.Set<int32_t>("ARInvoiceID", id);
    // The open transaction has to be ended before moving on, as the next invoice starts its own.
    // Running this twice on one company posts nothing the second time and returns 0.
    if (!invoices.Find() || invoices.Get<int16_t>("Posted") != 0 || invoices.Get<int16_t>("Printed") == 0) {
      database.Rollback();
      continue;
    }
    const std::string invoice_no = invoices.GetText("InvoiceNo");
    const int32_t customer = invoices.Get<int32_t>("CustomerID");
    const int32_t warehouse = invoices.Get<int32_t>("WarehouseID");
    const int32_t date = invoices.Get<int32_t>("InvoiceDate");
    const int64_t amount = Units(invoices.Get<double>("InvoiceAmount"));
    const int16_t year = invoices.Get<int16_t>("GLYear");
    const int16_t period = invoices.Get<int16_t>("GLPeriod");
    const int32_t tax1_id = invoices.Get<int32_t>("Tax1ID"), tax2_id = invoices.Get<int32_t>("Tax2ID");
    const kestal::ChargedTax tax1{invoices.GetText("Tax1Code"), invoices.Get<double>("Tax1Rate")};
    const kestal::ChargedTax tax2{invoices.GetText("Tax2Code"), invoices.Get<double>("Tax2Rate")};

    sale.clear();
    line_items.clear();
    invoice_lines.Clear();
    invoice_lines.Set<int32_t>("ARInvoiceID", id);
    bound = invoice_lines.record();
    invoice_lines.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    invoice_lines.cursor().First();
    while (invoice_lines.cursor().GetNextRecord(invoice_lines.record()) == 0) {
      sale.push_back({invoice_lines.Get<double>("Quantity"), Units(invoice_lines.Get<double>("UnitPrice")),
                      invoice_lines.GetText("TaxCodes")});
      line_items.push_back(invoice_lines.Get<int32_t>("ItemID"));
    }
    invoice_lines.cursor().ResetRange();
    customers.Clear();
    customers.Set<int32_t>("CustomerID", customer);
    if (sale.empty() || !customers.Find()) throw std::runtime_error("invoice refused");
    const kestal::SaleTotals totals = kestal::CountSale(sale, tax1, tax2);
    // Both amounts are whole units by now, so they are compared exactly, with no tolerance for
    // rounding.
    if (totals.amount != amount) throw std::runtime_error("amount differs");
    currencies.Clear();
    currencies.Set<int32_t>("CurrencyID", invoices.Get<int32_t>("CurrencyID"));
    if (!currencies.Find()) throw std::runtime_error("currency gone");
    kestal::InvoiceBooking booking{.rate = currencies.Get<double>("ExchangeRate"),
                                   .receivables_account = currencies.Get<int32_t>("ARGLAccountID"),
                                   .gain_loss_account = currencies.Get<int32_t>("GainLossExchangeGLAccntID"),
                                   .tax1 = totals.tax1,
                                   .tax2 = totals.tax2};
    booked.clear();
    moved.clear();
    // `sale` and `line_items` were filled together and share the index n: one holds what the tax
    // count needs, the other the item to look up.
    for (size_t n = 0; n < sale.size(); ++n) {
      items.Clear();
      items.Set<int32_t>("ItemID", line_items[n]);
      if (!items.Find()) throw std::runtime_error("item gone");
      kestal::BookedSale sold{.extended = kestal::ExtendedAmount(sale[n].quantity, sale[n].unit_price),
                              .sales_account = items.Get<int32_t>("SalesGLAccountID")};
      if (!account_exists(sold.sales_account)) throw std::runtime_error("account gone");
      types.Clear();
      types.Set<int32_t>("ItemTypeID", items.Get<int32_t>("ItemTypeID"));
      if (!types.Find()) throw std::runtime_error("item type gone");
      if (types.Get<int16_t>("Inventory") != 0) {
        const int64_t unit_cost =
            kestal::ItemUnitCost(types.Get<int16_t>("CostingMethod"), Units(items.Get<double>("WgtAvgCost")),
                                 Units(items.Get<double>("StandardCost")));
        const int64_t cost = kestal::CostOfGoods(sale[n].quantity, unit_cost);
        // A cost of zero books no cost lines, so its two accounts are neither read nor checked.
        // The stock movement below stands outside this test, since goods without a cost still
        // leave the warehouse.
        if (cost != 0) {
          sold.cost = cost;
          sold.cogs_account = items.Get<int32_t>("COGSGLAccountID");
          sold.inventory_account = items.Get<int32_t>("InventoryGLAccountID");
          if (!account_exists(sold.cogs_account) || !account_exists(sold.inventory_account)) {
            throw std::runtime_error("account gone");
          }
        }
        moved.push_back({line_items[n], sale[n].quantity});
      }
      booked.push_back(sold);
    }
    booking.tax1_account = tax_account(tax1_id, totals.tax1);
    booking.tax2_account = tax_account(tax2_id, totals.tax2);
    if (!account_exists(booking.receivables_account)) throw std::runtime_error("account gone");
    const std::vector<kestal::VoucherLine> voucher = kestal::ARInvoiceVoucherLines(booked, amount, booking);
    // Counts the lines a voucher has without an exchange difference: one for the receivable, one
    // per tax charged, and three per sale with a cost or one without. Five costed lines with both
    // taxes make 1 + 2 + 15 = 18, so a 19th line means a difference, and only then must the gain
    // and loss account exist.
    size_t without_difference = 1 + (totals.tax1 != 0) + (totals.tax2 != 0);
    for (const kestal::BookedSale& sold : booked) without_difference += sold.cost != 0 ? 3 : 1;
    if (voucher.size() > without_difference && !account_exists(booking.gain_loss_account)) {
      throw std::runtime_error("account gone");
    }

    // The record still holds the invoice found at the start of the loop. Nothing in between may
    // clear or move this cursor, or the flag and rate would be written over another row.
    invoices.Set<int16_t>("Posted", 1);
    invoices.Set<double>("ExchangeRate", booking.rate);
    invoices.cursor().ModifyRecord(invoices.record());
    balances.Clear();
    balances.Set<int32_t>("CustomerID", customer);
    if (balances.Find()) {
      // The sum is made in whole units and converted back, so repeated postings do not gather
      // rounding error. 1234.5 plus 100.25 is 12,345,000 + 1,002,500 = 13,347,500 units, stored as
      // 1334.75.
      balances.Set<double>("Balance", Money(Units(balances.Get<double>("Balance")) + amount));
      balances.cursor().ModifyRecord(balances.record());
    } else {
      balances.Clear();
      balances.Set<int32_t>("CustomerID", customer);
      balances.Set<double>("Balance", Money(amount));
      balances.cursor().AppendRecord(balances.record());
    }

    int32_t jv_id = 0, number = 0;
    bench_support::DrawVoucherNumber(control, numbers, year, period, jv_id, number);
    // The voucher is dated on the day of posting, while the history rows below carry the invoice's
    // date. Year and period come from the invoice in both.
    bench_support::AppendVoucher(vouchers, voucher_lines, jv_id, number,
                                 {.year = year,
                                  .period = period,
                                  .source = "AR",
                                  .trans_type = "Inv",
                                  .date = today,
                                  .description = "AR Invoice " + invoice_no,
                                  .party_field = "CustomerID",
                                  .party_id = customer,
                                  .document_field = "ARInvoiceID",
                                  .document_id = id},
                                 voucher);

    // Writes one history row per line, even where an item repeats. The stock row is looked up
    // afresh each time and sees changes made earlier in the transaction: an item sold as 3 and
    // then 4 is first inserted at -3 and then changed to -7.
    for (const Stocked& line : moved) {
      history.Clear();
      history.Set<int32_t>("ItemID", line.item);
      history.Set<int32_t>("WarehouseID", warehouse);
      history.Set<int16_t>("GLYear", year);
      history.Set<int16_t>("GLPeriod", period);
      history.Set<int16_t>("TransType", 2);
      history.Set<int32_t>("TransDate", date);
      history.Set<double>("Quantity", line.quantity);
      history.SetText("TransDescription", "AR Invoice: " + invoice_no);
      history.Set<int32_t>("ARInvoiceID", id);
      history.cursor().AppendRecord(history.record());
      stock.Clear();
      stock.Set<int32_t>("ItemID", line.item);
      stock.Set<int32_t>("WarehouseID", warehouse);
      if (stock.Find()) {
        stock.Set<double>("QtyOnHand", stock.Get<double>("QtyOnHand") - line.quantity);
        stock.cursor().ModifyRecord(stock.record());
      } else {
        stock.Clear();
        stock.Set<int32_t>("ItemID", line.item);
        stock.Set<int32_t>("WarehouseID", warehouse);
        // The company starts with no stock rows, so the first sale of an item opens its row below
        // zero. History keeps the quantity positive.
        stock.Set<double>("QtyOnHand", -line.quantity);
        stock.cursor().AppendRecord(stock.record());
      }
    }
    database.Commit({.force_flush = true});
    ++posted;
  }
  stock.cursor().UnlockTable();
  balances.cursor().UnlockTable();
  invoices.cursor().UnlockTable();
  return posted;
}

void BM_PostARInvoices(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  // Made once, before either company exists, and captured by reference below, so both sides post
  // the same invoices and the list must outlive the comparison.
  const std::vector<Document> documents = MakeDocuments(count);
  poster_timing::CompareSides(
      state, count, "invoice", "balances, vouchers or stock",
      [&](cairn::TCairnSession& session, const char* name) {
        return std::make_unique<Company>(session, name, documents);
      },
      [](Company& company) {
        return kestal::PostUnposted<kestal::ARInvoicePoster>(company.database,
                                                             [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
// 500 invoices: the same comparison where a run of 10,000 durable commits takes too long (a loaded
// machine); pick it with --benchmark_filter=BM_PostARInvoices/500.
BENCHMARK(BM_PostARInvoices)
    ->Arg(10'000)
    ->Arg(500)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be a global function to
// be the program's entry point.
BENCHMARK_MAIN();
