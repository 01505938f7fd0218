// Shared pieces of the invoice posting tests: a sales world (accounts, currencies, taxes, item
// types, items, customers, printed invoices with their lines) written straight into a company's
// tables, a generator of such worlds, and the checks, written here again from the rules and not
// through the poster's own arithmetic, of what posting must leave: each invoice wholly posted or
// not at all, every balance, every stock total equal to its history, every voucher balanced.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/ledger/account_rows_test_support.h"
#include "app/receivables/invoice_taxes.h"
#include "engine/components/cairn_database.h"
#include "platform/dataset/variant.h"
#include "platform/locale/date_calendar.h"
#include "platform/locale/number_text.h"

namespace kestal::ar_invoice_testing {

using platform::Currency;

// Currency counts ten-thousandths, so 1.00 is 10000. The cast cuts toward zero, and adding a half
// with the sign of the amount first makes it round to the nearest unit: 0.01 gives 100.5 and then
// 100, -1.5 gives -15000.5 and then -15000.
constexpr Currency Money(double amount) { return static_cast<Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5)); }

// The accounts of the world.
constexpr int32_t kReceivables = 1200, kExchange = 7900, kSales = 4000, kCOGS = 5000, kInventory = 1300, kTaxG = 2310,
                  kTaxP = 2320;
// Taxes: 1 is G at 5 %, 2 is P at 8 %.
constexpr int32_t kTaxGID = 1, kTaxPID = 2;
// Item types: 1 stock at weighted average, 2 stock at standard cost, 3 not stocked, 4 stock
// with no costing method.
constexpr int32_t kAverageType = 1, kStandardType = 2, kServiceType = 3, kNoMethodType = 4;
// The one warehouse of the world, put on every invoice written; this lets the checks look stock up
// by item alone.
constexpr int32_t kWarehouse = 1;

struct TestItem {
  int32_t item_id = 0;
  int32_t type_id = kAverageType;
  // A cost of 0 is not written, so the field stays empty in the item's row.
  Currency average = 0, standard = 0;
  // False leaves both the cost-of-goods and the inventory account empty.
  bool cost_accounts = true;
  // Stored on the item. An invoice line has its own codes, and those are what its taxes are
  // counted from.
  std::string tax_codes = "G";
};
struct TestLine {
  // Gaps are allowed, as in 1, 3; the voucher numbers its lines afresh.
  int32_t seq = 0;
  // Negative on a credit note.
  double quantity = 0;
  int32_t item_id = 0;
  Currency unit_price = 0;
  std::string tax_codes;
};
struct TestInvoice {
  int32_t invoice_id = 0;
  int32_t customer_id = 0;
  int32_t currency_id = 1;
  bool tax1 = true, tax2 = true;  // G and P charged
  bool shipped = false;           // made by a shipment
  bool printed = true;
  std::vector<TestLine> lines;
  Currency amount_error = 0;  // added to the stored amount
  // 20001 for invoice 1: unlike the id, so a message or description that shows the id by mistake
  // does not match.
  std::string Number() const { return std::to_string(20000 + invoice_id); }
};

struct SalesWorld {
  // The rates cover an empty one, one that changes nothing, one above 1 and one below it, where
  // 0.8125 makes the converted amounts need rounding.
  std::map<int32_t, double> currencies = {{1, 0}, {2, 1.0}, {3, 1.5}, {4, 0.8125}};  // rate 0: empty
  std::vector<TestItem> items;
  // The currency must be one of those above, since customers refer to it by id.
  std::map<int32_t, int32_t> customers;  // customer -> currency
  std::vector<TestInvoice> invoices;
};

// A tax that is not charged is a default ChargedTax, so both taxes can be passed on in the same
// way.
inline ChargedTax TaxesOf(bool charged, const char* code, double rate) {
  return charged ? ChargedTax{code, rate} : ChargedTax{};
}

// The invoice's totals as the window counts them from its lines.
inline SaleTotals TotalsOf(const TestInvoice& invoice) {
  std::vector<TaxedLine> lines;
  for (const TestLine& line : invoice.lines) lines.push_back({line.quantity, line.unit_price, line.tax_codes});
  // The rates 5 and 8 must agree with the tax rows and the invoice's rate fields that WriteWorld
  // stores; otherwise the poster's own count differs from the stored amount and it refuses the
  // invoice.
  return CountSale(lines, TaxesOf(invoice.tax1, "G", 5), TaxesOf(invoice.tax2, "P", 8));
}

// Expects a company without these rows yet. Customer balances, stock, history and vouchers are not
// written, so whatever a test finds there comes from posting.
inline void WriteWorld(cairn::TCairnDatabase& database, const SalesWorld& world) {
  ledger_testing::WriteAccountRows(
      database, std::vector<int32_t>{kReceivables, kExchange, kSales, kCOGS, kInventory, kTaxG, kTaxP});
  auto currencies = OpenCompanyTable(database, "Currency");
  for (const auto& [id, rate] : world.currencies) {
    currencies->Append();
    currencies->FieldByName("CurrencyID").SetAsInteger(id);
    currencies->FieldByName("CurrencyName").SetAsString("Currency " + std::to_string(id));
    // Rate 0 is stored as an empty field, the case of a currency without a rate.
    if (rate != 0) currencies->FieldByName("ExchangeRate").SetAsFloat(rate);
    currencies->FieldByName("GainLossExchangeGLAccntID").SetAsInteger(kExchange);
    // All four accounts get the one number 1200, by which ExpectPostedWhole later picks out the
    // receivables line.
    for (const char* field : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
      currencies->FieldByName(field).SetAsInteger(kReceivables);
    }
    currencies->Post();
  }
  auto taxes = OpenCompanyTable(database, "Tax");
  for (const auto& [id, code, rate, account] : {std::tuple{kTaxGID, "G", 5.0, kTaxG}, {kTaxPID, "P", 8.0, kTaxP}}) {
    taxes->Append();
    taxes->FieldByName("TaxID").SetAsInteger(id);
    taxes->FieldByName("TaxName").SetAsString(code);
    taxes->FieldByName("Rate").SetAsFloat(rate);
    taxes->FieldByName("TaxCode").SetAsString(code);
    taxes->FieldByName("TaxDescription").SetAsString(std::string("Tax ") + code);
    taxes->FieldByName("TaxGLAccountID").SetAsInteger(account);
    taxes->Post();
  }
  auto types = OpenCompanyTable(database, "ItemType");
  // The service type has a costing method but is not stocked, so it is the Inventory flag that
  // must keep services out of stock and cost lines. Method 0 stands for an empty field.
  for (const auto& [id, stocked, method] : {std::tuple{kAverageType, true, 1},
                                            {kStandardType, true, 2},
                                            {kServiceType, false, 1},
                                            {kNoMethodType, true, 0}}) {
    types->Append();
    types->FieldByName("ItemTypeID").SetAsInteger(id);
    types->FieldByName("TypeName").SetAsString("Type " + std::to_string(id));
    types->FieldByName("Inventory").SetAsBoolean(stocked);
    if (method != 0) types->FieldByName("CostingMethod").SetAsInteger(method);
    types->Post();
  }
  auto items = OpenCompanyTable(database, "Item");
  for (const TestItem& item : world.items) {
    items->Append();
    items->FieldByName("ItemID").SetAsInteger(item.item_id);
    items->FieldByName("ItemNo").SetAsString("I" + std::to_string(item.item_id));
    items->FieldByName("ItemDescription").SetAsString("Item " + std::to_string(item.item_id));
    items->FieldByName("SalesGLAccountID").SetAsInteger(kSales);
    if (item.cost_accounts) {
      items->FieldByName("COGSGLAccountID").SetAsInteger(kCOGS);
      items->FieldByName("InventoryGLAccountID").SetAsInteger(kInventory);
    }
    items->FieldByName("TaxCodes").SetAsString(item.tax_codes);
    if (item.average != 0) items->FieldByName("WgtAvgCost").SetAsCurrency(item.average);
    if (item.standard != 0) items->FieldByName("StandardCost").SetAsCurrency(item.standard);
    items->FieldByName("ItemTypeID").SetAsInteger(item.type_id);
    items->Post();
  }
  auto customers = OpenCompanyTable(database, "Customer");
  for (const auto& [id, currency] : world.customers) {
    customers->Append();
    customers->FieldByName("CustomerID").SetAsInteger(id);
    customers->FieldByName("CustomerNo").SetAsString(std::to_string(1000 + id));
    customers->FieldByName("CustomerName").SetAsString("Customer " + std::to_string(id));
    customers->FieldByName("CurrencyID").SetAsInteger(currency);
    customers->Post();
  }
  auto invoices = OpenCompanyTable(database, "ARInv");
  auto lines = OpenCompanyTable(database, "ARInvDet");
  for (const TestInvoice& invoice : world.invoices) {
    // Counted once per invoice, so that the stored amount, what is owed and the taxable amounts
    // agree with one another.
    const SaleTotals totals = TotalsOf(invoice);
    invoices->Append();
    invoices->FieldByName("ARInvoiceID").SetAsInteger(invoice.invoice_id);
    invoices->FieldByName("CustomerID").SetAsInteger(invoice.customer_id);
    invoices->FieldByName("InvoiceNo").SetAsString(invoice.Number());
    invoices->FieldByName("WarehouseID").SetAsInteger(kWarehouse);
    invoices->FieldByName("InvoiceDate").SetAsDateTime(platform::EncodeDate(2026, 3, 10));
    // The error goes into the amount and into what is owed alike, while the lines stay right: a
    // cent on a sale of 105.00 stores 105.01 against lines that count 105.00.
    invoices->FieldByName("InvoiceAmount").SetAsCurrency(totals.amount + invoice.amount_error);
    invoices->FieldByName("Owing").SetAsCurrency(totals.amount + invoice.amount_error);
    invoices->FieldByName("GLYear").SetAsInteger(2026);
    invoices->FieldByName("GLPeriod").SetAsInteger(3);
    invoices->FieldByName("Printed").SetAsBoolean(invoice.printed);
    invoices->FieldByName("Posted").SetAsBoolean(false);
    invoices->FieldByName("SOInvoice").SetAsBoolean(invoice.shipped);
    invoices->FieldByName("CurrencyID").SetAsInteger(invoice.currency_id);
    // An uncharged tax leaves its id, code and rate all empty.
    if (invoice.tax1) {
      invoices->FieldByName("Tax1ID").SetAsInteger(kTaxGID);
      invoices->FieldByName("Tax1Code").SetAsString("G");
      invoices->FieldByName("Tax1Rate").SetAsFloat(5);
    }
    if (invoice.tax2) {
      invoices->FieldByName("Tax2ID").SetAsInteger(kTaxPID);
      invoices->FieldByName("Tax2Code").SetAsString("P");
      invoices->FieldByName("Tax2Rate").SetAsFloat(8);
    }
    // The fields are numbered from 1 and the buckets from 0, and a bucket without a code is
    // unused, so its pair of fields stays empty.
    for (int n = 0; n < 3; ++n) {
      const TaxableBucket& bucket = totals.buckets[n];
      if (bucket.code.empty()) continue;
      invoices->FieldByName("TaxableAmount" + std::to_string(n + 1)).SetAsCurrency(bucket.amount);
      invoices->FieldByName("TaxableAmtCode" + std::to_string(n + 1)).SetAsString(bucket.code);
    }
    invoices->Post();
    for (const TestLine& line : invoice.lines) {
      lines->Append();
      lines->FieldByName("ARInvoiceID").SetAsInteger(invoice.invoice_id);
      lines->FieldByName("Seq").SetAsInteger(line.seq);
      lines->FieldByName("Quantity").SetAsFloat(line.quantity);
      lines->FieldByName("ItemID").SetAsInteger(line.item_id);
      lines->FieldByName("UnitPrice").SetAsCurrency(line.unit_price);
      // An untaxed line has an empty field here, not an empty text.
      if (!line.tax_codes.empty()) lines->FieldByName("TaxCodes").SetAsString(line.tax_codes);
      lines->Post();
    }
  }
}

// Twelve items (three of each type, some without cost accounts or costs), eight customers over
// the four currencies, and `count` printed invoices of one to `most` lines at whole cents, a few
// of them credit notes, a few made by shipments.
inline SalesWorld RandomWorld(uint32_t seed, int count, int most = 5) {
  std::mt19937 random(seed);
  // The same seed gives the same world with one standard library, but the distribution may map the
  // numbers differently in another. Adding, removing or moving a call to pick changes what is
  // drawn after it.
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  SalesWorld world;
  // X belongs to neither tax and GG names one tax twice, so codes that are unknown or repeated are
  // counted as well.
  const char* codes[] = {"G", "GP", "P", "", "X", "GG"};
  for (int32_t id = 1; id <= 12; ++id) {
    TestItem item;
    item.item_id = id;
    // Items 1, 5 and 9 get type 1, items 2, 6 and 10 type 2, and so on.
    item.type_id = 1 + (id - 1) % 4;
    // Items 5 and 10 have no average cost. The factor 100 turns cents into Currency units: a draw
    // of 100 is 1.00 and one of 9000 is 90.00.
    item.average = id % 5 == 0 ? 0 : Currency{pick(100, 9000)} * 100;
    item.standard = Currency{pick(100, 9000)} * 100;
    // Items 6 and 12 go without cost accounts.
    item.cost_accounts = id % 6 != 0;
    item.tax_codes = codes[id % 6];
    world.items.push_back(item);
  }
  for (int32_t id = 1; id <= 8; ++id) world.customers[id] = 1 + (id - 1) % 4;
  for (int32_t id = 1; id <= count; ++id) {
    TestInvoice invoice;
    invoice.invoice_id = id;
    invoice.customer_id = pick(1, 8);
    // The invoice follows its customer's currency, so the amounts added up in one balance are of
    // one currency.
    invoice.currency_id = world.customers[invoice.customer_id];
    invoice.tax1 = pick(0, 3) != 0;
    invoice.tax2 = pick(0, 1) != 0;
    invoice.shipped = pick(0, 5) == 0;
    // Drawn once per invoice, about one in ten: a credit note has negative quantities on all its
    // lines, with no mix of signs.
    const double sign = pick(0, 9) == 0 ? -1 : 1;
    const int lines = pick(1, most);
    for (int n = 1; n <= lines; ++n) {
      // An item may come up on several lines of one invoice, so history has to be counted by line
      // and not by item.
      const TestItem& item = world.items[pick(0, 11)];
      // About one quantity in four is in quarters, from 0.25 to 3, the rest whole from 1 to 12.
      // Quarters are exact in binary, so sums of them do not drift. Prices run from 0.01 to
      // 500.00.
      invoice.lines.push_back({n, sign * pick(1, 12) / (pick(0, 3) == 0 ? 4.0 : 1.0), item.item_id,
                               Currency{pick(1, 50000)} * 100, item.tax_codes});
    }
    world.invoices.push_back(invoice);
  }
  return world;
}

// An empty flag counts as not posted.
inline bool Posted(const platform::TField& field) { return !field.IsNull() && field.AsBoolean(); }
// An empty amount counts as 0, so a sum or comparison needs no case of its own for it.
inline Currency AmountIn(const platform::TField& field) { return field.IsNull() ? 0 : field.AsCurrency(); }
inline double FloatOf(const platform::TField& field) { return field.IsNull() ? 0 : field.AsFloat(); }

// The `ARInvoiceID`s whose `Posted` is true.
inline std::set<int32_t> PostedInvoices(cairn::TCairnDatabase& database) {
  std::set<int32_t> posted;
  // Opens the table itself, so a caller needs no cursor of its own and none is moved.
  auto invoices = OpenCompanyTable(database, "ARInv");
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    if (Posted(invoices->FieldByName("Posted"))) posted.insert(invoices->FieldByName("ARInvoiceID").AsInteger());
  }
  return posted;
}

// Expects what posting the invoices flagged posted leaves, each wholly: one balanced voucher per
// posted invoice (none for the others) with the receivables line at the invoice's amount and
// `JVAmount` its debits; every customer's balance the sum of its posted invoices; every stock
// line's history row, and each item's stock on hand and shipped quantity what its history says.
inline void ExpectPostedWhole(cairn::TCairnDatabase& database, const SalesWorld& world, const std::string& when) {
  SCOPED_TRACE(when);
  const std::set<int32_t> posted = PostedInvoices(database);
  std::map<int32_t, bool> stocked;
  // The type without a costing method counts as stocked too: its goods move like the others.
  for (const TestItem& item : world.items) stocked[item.item_id] = item.type_id != kServiceType;
  std::map<int32_t, Currency> balance;
  std::map<int32_t, double> on_hand, shipped;
  std::map<int32_t, int> history_rows;  // per invoice
  std::map<int32_t, const TestInvoice*> by_id;
  for (const TestInvoice& invoice : world.invoices) {
    // Filled before unposted invoices are skipped, so a voucher or history row that wrongly
    // belongs to one of them can still be traced to it. The pointers lead into world, which
    // outlives them.
    by_id[invoice.invoice_id] = &invoice;
    if (posted.count(invoice.invoice_id) == 0) continue;
    // The amount as counted from the lines, in the invoice's currency and without the rate.
    balance[invoice.customer_id] += TotalsOf(invoice).amount;
    for (const TestLine& line : invoice.lines) {
      if (!stocked[line.item_id]) continue;
      on_hand[line.item_id] -= line.quantity;
      // Only a shipment's invoice lowers this quantity, by the same number as the stock on hand.
      if (invoice.shipped) shipped[line.item_id] -= line.quantity;
      ++history_rows[invoice.invoice_id];
    }
  }
  auto balances = OpenCompanyTable(database, "CBalance");
  std::map<int32_t, Currency> balance_read;
  for (balances->First(); !balances->Eof(); balances->Next()) {
    balance_read[balances->FieldByName("CustomerID").AsInteger()] = AmountIn(balances->FieldByName("Balance"));
  }
  // Exact, since Currency holds whole units. A balance row for a customer with no posted invoice
  // fails, and so does a missing row where the invoices happen to add up to 0.
  EXPECT_EQ(balance_read, balance);

  auto stock = OpenCompanyTable(database, "IBalance");
  std::map<int32_t, double> on_hand_read, shipped_read;
  for (stock->First(); !stock->Eof(); stock->Next()) {
    const int32_t item = stock->FieldByName("ItemID").AsInteger();
    on_hand_read[item] = FloatOf(stock->FieldByName("QtyOnHand"));
    // An empty field is left out, so it reads as 0 in the comparison below.
    if (!stock->FieldByName("QtyShippedNotYetUpd").IsNull()) {
      shipped_read[item] = stock->FieldByName("QtyShippedNotYetUpd").AsFloat();
    }
  }
  for (const auto& [item, quantity] : on_hand) EXPECT_NEAR(on_hand_read[item], quantity, 1e-6) << "item " << item;
  for (const auto& [item, quantity] : shipped) EXPECT_NEAR(shipped_read[item], quantity, 1e-6) << "item " << item;
  // The lookups above have by now added any expected item that was missing, so a larger size means
  // a stock row for an item that no posted line moved.
  EXPECT_EQ(on_hand_read.size(), on_hand.size());

  std::map<int32_t, int> history_read;
  auto history = OpenCompanyTable(database, "IHist");
  for (history->First(); !history->Eof(); history->Next()) {
    const int32_t invoice = history->FieldByName("ARInvoiceID").AsInteger();
    ++history_read[invoice];
    EXPECT_EQ(history->FieldByName("TransType").AsInteger(), 2);
    // at() throws when a history row names an invoice the world does not have, instead of
    // following a null pointer.
    EXPECT_EQ(history->FieldByName("TransDescription").AsString(), "AR Invoice: " + by_id.at(invoice)->Number());
  }
  // Invoices with services alone are absent from both maps, so a history row for one of them fails
  // here.
  EXPECT_EQ(history_read, history_rows);

  // Keyed by Seq, the lines come out in order however the rows were read.
  std::map<int32_t, std::map<int32_t, std::pair<int32_t, Currency>>> lines;  // JVID -> Seq -> account, amount
  auto details = OpenCompanyTable(database, "JVDet");
  for (details->First(); !details->Eof(); details->Next()) {
    lines[details->FieldByName("JVID").AsInteger()][details->FieldByName("Seq").AsInteger()] = {
        details->FieldByName("GLAccountID").AsInteger(), AmountIn(details->FieldByName("GLAmount"))};
  }
  std::set<int32_t> vouchered;
  auto vouchers = OpenCompanyTable(database, "JV");
  for (vouchers->First(); !vouchers->Eof(); vouchers->Next()) {
    const int32_t invoice_id = vouchers->FieldByName("ARInvoiceID").AsInteger();
    const int32_t jv_id = vouchers->FieldByName("JVID").AsInteger();
    EXPECT_TRUE(vouchered.insert(invoice_id).second) << "two vouchers for invoice " << invoice_id;
    // Must be fatal: by_id[invoice_id] would add a null pointer for an unknown invoice, and the
    // next line follows it.
    ASSERT_EQ(by_id.count(invoice_id), 1u) << "voucher " << jv_id;
    EXPECT_EQ(vouchers->FieldByName("TransDescription").AsString(), "AR Invoice " + by_id[invoice_id]->Number());
    Currency sum = 0, debits = 0, receivables = 0;
    int32_t expected_seq = 1;
    for (const auto& [seq, line] : lines[jv_id]) {
      // Counts from 1 for each voucher, so both a gap and a wrong start are reported.
      EXPECT_EQ(seq, expected_seq++) << "voucher of invoice " << invoice_id << " has a gap";
      sum += line.second;
      debits += line.second > 0 ? line.second : 0;
      if (line.first == kReceivables) receivables += line.second;
    }
    // Exact to the unit with no tolerance, which holds at rate 0.8125 only if the exchange line
    // takes up what rounding left over.
    EXPECT_EQ(sum, 0) << "voucher of invoice " << invoice_id << " balances";
    EXPECT_EQ(AmountIn(vouchers->FieldByName("JVAmount")), debits) << "invoice " << invoice_id;
    // An invoice of 105.00 shows 105.00 here at a rate of 1.5 too. This also catches a voucher
    // without lines, whose sum of 0 would pass the check above.
    EXPECT_EQ(receivables, TotalsOf(*by_id[invoice_id]).amount) << "invoice " << invoice_id;
  }
  // Compares both ways: a posted invoice without a voucher fails, and so does a voucher for an
  // invoice that is not posted.
  EXPECT_EQ(vouchered, posted);
}

}  // namespace kestal::ar_invoice_testing
