// Shared pieces of the AP invoice posting tests: a company's payables world as data (accounts,
// currencies, invoices with their lines, their vendors, vendor balances), written straight into
// its tables; a
// generator of such worlds; and the check of what posting must leave, with the vouchers computed
// here again from the rules (integer arithmetic on rates given as fractions), not through the
// poster's own arithmetic.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/company_test_support.h"
#include "app/ledger/account_rows_test_support.h"
#include "app/ledger/ledger_tables.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "platform/locale/number_text.h"

namespace kestal::ap_testing {

using platform::Currency;

// Money in the tests: 2.5 is 25,000 units.
constexpr Currency MoneyOf(double amount) { return static_cast<Currency>(amount * 10000 + (amount < 0 ? -0.5 : 0.5)); }

// The rate is kept as a fraction so that ExpectedLines can work in whole numbers: 5/6 has no exact
// double. Rate() serves only WriteWorld, which stores the rounded double the poster reads. The
// denominator must be positive.
struct TestCurrency {
  int32_t currency_id = 0;
  int64_t rate_numerator = 0;  // the rate is numerator / denominator
  int64_t rate_denominator = 1;
  int32_t ap_account = 0;
  int32_t gain_loss_account = 0;
  double Rate() const { return static_cast<double>(rate_numerator) / static_cast<double>(rate_denominator); }
};

// The lines must add up to `amount`: the expected voucher credits `amount` against them, so any
// gap would leave it unbalanced. They must also stand in ascending Seq, because SameLines compares
// by position.
struct TestInvoice {
  int32_t invoice_id = 0;
  std::string number;  // "": "I" + invoice_id
  int32_t vendor_id = 0;
  // 0 leaves the field unset in the table. An invoice that is going to be posted must name a
  // currency of the world, since ExpectPostedWhole looks it up and dereferences it.
  int32_t currency_id = 0;
  Currency amount = 0;
  int32_t gl_year = 2026;
  int32_t gl_period = 3;
  bool posted = false;
  std::vector<VoucherLine> lines;  // Seq, account, amount
  std::string Number() const { return number.empty() ? "I" + std::to_string(invoice_id) : number; }
};

// Describes the company before posting and is never updated from the tables. The world given to
// WriteWorld must be the one given to ExpectPostedWhole, which takes it as the state to compare
// against.
struct APWorld {
  std::vector<int32_t> accounts;
  std::vector<TestCurrency> currencies;
  std::vector<TestInvoice> invoices;
  // A vendor without an entry gets no VBalance row, which is not the same as an entry of 0.
  std::map<int32_t, Currency> balances;  // VBalance rows before posting
  // Every vendor an invoice or a balance names has a row, except these.
  std::set<int32_t> vendors_gone;
  int32_t next_jv_id = 1;
  int32_t next_jv_number = 1000;

  // Null when the world has no such currency. The pointer goes into `currencies`, so it lasts only
  // until that vector is changed.
  const TestCurrency* FindCurrency(int32_t id) const {
    for (const TestCurrency& currency : currencies) {
      if (currency.currency_id == id) return &currency;
    }
    return nullptr;
  }
};

// Appends rows and clears nothing first, so it counts on a company that does not hold these rows
// yet. It writes no vouchers, not even for invoices marked posted; ExpectPostedWhole relies on
// that.
inline void WriteWorld(cairn::TCairnDatabase& database, const APWorld& world) {
  ledger_testing::WriteAccountRows(database, world.accounts);
  auto currencies = OpenCompanyTable(database, "Currency");
  for (const TestCurrency& currency : world.currencies) {
    currencies->Append();
    currencies->FieldByName("CurrencyID").SetAsInteger(currency.currency_id);
    currencies->FieldByName("CurrencyName").SetAsString("Currency " + std::to_string(currency.currency_id));
    currencies->FieldByName("ExchangeRate").SetAsFloat(currency.Rate());
    currencies->FieldByName("APGLAccountID").SetAsInteger(currency.ap_account);
    // An account of 0 leaves the field unset, so a world can have a currency without an exchange
    // account.
    if (currency.gain_loss_account != 0) {
      currencies->FieldByName("GainLossExchangeGLAccntID").SetAsInteger(currency.gain_loss_account);
    }
    for (const char* field : {"APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
      currencies->FieldByName(field).SetAsInteger(currency.ap_account);
    }
    currencies->Post();
  }
  auto invoices = OpenCompanyTable(database, "APInv");
  auto lines = OpenCompanyTable(database, "APInvDet");
  for (const TestInvoice& invoice : world.invoices) {
    invoices->Append();
    invoices->FieldByName("APInvoiceID").SetAsInteger(invoice.invoice_id);
    invoices->FieldByName("VendorID").SetAsInteger(invoice.vendor_id);
    invoices->FieldByName("InvoiceNo").SetAsString(invoice.Number());
    invoices->FieldByName("InvoiceAmount").SetAsCurrency(invoice.amount);
    invoices->FieldByName("Owing").SetAsCurrency(invoice.amount);
    invoices->FieldByName("GLYear").SetAsInteger(invoice.gl_year);
    invoices->FieldByName("GLPeriod").SetAsInteger(invoice.gl_period);
    invoices->FieldByName("Posted").SetAsBoolean(invoice.posted);
    if (invoice.currency_id != 0) invoices->FieldByName("CurrencyID").SetAsInteger(invoice.currency_id);
    invoices->Post();
    for (const VoucherLine& line : invoice.lines) {
      lines->Append();
      lines->FieldByName("APInvoiceID").SetAsInteger(invoice.invoice_id);
      lines->FieldByName("Seq").SetAsInteger(line.seq);
      lines->FieldByName("GLAccountID").SetAsInteger(line.account_id);
      lines->FieldByName("GLAmount").SetAsCurrency(line.amount);
      lines->Post();
    }
  }
  // A set, because many invoices name the same vendor and each vendor may get one row only.
  // Vendors known only by a balance are added too; vendor 0 stands for none.
  std::set<int32_t> vendor_ids;
  for (const TestInvoice& invoice : world.invoices) vendor_ids.insert(invoice.vendor_id);
  for (const auto& [vendor, balance] : world.balances) vendor_ids.insert(vendor);
  auto vendors = OpenCompanyTable(database, "Vendor");
  for (int32_t vendor : vendor_ids) {
    if (vendor == 0 || world.vendors_gone.count(vendor) > 0) continue;
    vendors->Append();
    vendors->FieldByName("VendorID").SetAsInteger(vendor);
    vendors->FieldByName("VendorName").SetAsString("Vendor " + std::to_string(vendor));
    vendors->Post();
  }
  auto balances = OpenCompanyTable(database, "VBalance");
  for (const auto& [vendor, balance] : world.balances) {
    balances->Append();
    balances->FieldByName("VendorID").SetAsInteger(vendor);
    balances->FieldByName("Balance").SetAsCurrency(balance);
    balances->Post();
  }
  auto control = OpenCompanyTable(database, "JVCtl");
  control->Append();
  control->FieldByName("NextJVID").SetAsInteger(world.next_jv_id);
  control->FieldByName("NextJVNumber").SetAsInteger(world.next_jv_number);
  control->Post();
}

// `units` × numerator / denominator, rounded to the cent (100 units) half away from zero.
inline Currency ConvertedByFraction(Currency units, int64_t numerator, int64_t denominator) {
  // 128 bits, because an amount times a numerator can pass 64 bits. At 5/4, 3.33 is 33,300 units:
  // scaled 166,500, divisor 400, giving 416 cents and a remainder of 100, so 4.16.
  const __int128 scaled = static_cast<__int128>(units) * numerator;
  const __int128 divisor = static_cast<__int128>(denominator) * 100;
  // The sign is taken off before dividing and put back at the end, so a credit rounds as the
  // mirror of the same debit.
  const __int128 magnitude = scaled < 0 ? -scaled : scaled;
  __int128 cents = magnitude / divisor;
  // Doubling the remainder tests for half a cent without fractions. 200 units at 5/4 give 1,000 /
  // 400 = 2, remainder 200; twice that reaches 400, so the result is 3 cents, and -3 for -200
  // units.
  if ((magnitude % divisor) * 2 >= divisor) ++cents;
  return static_cast<Currency>(scaled < 0 ? -cents : cents) * 100;
}

// The voucher lines an invoice must get, in `Seq` order.
inline std::vector<VoucherLine> ExpectedLines(const TestInvoice& invoice, const TestCurrency& currency) {
  // A rate of 0 counts as no conversion, like a rate of 1. Amounts then keep their four decimals:
  // 12,345 units stay 12,345, where converting at 1/1 would round them to 12,300.
  const bool converts = currency.rate_numerator != 0 && currency.rate_numerator != currency.rate_denominator;
  std::vector<VoucherLine> expected;
  Currency difference = 0;
  int32_t highest = 0;
  for (const VoucherLine& line : invoice.lines) {
    VoucherLine written = line;
    if (converts) written.amount = ConvertedByFraction(line.amount, currency.rate_numerator, currency.rate_denominator);
    // Summed from the rounded lines, not from the converted total, so the exchange line also takes
    // up the cents lost or gained by rounding each line.
    difference += written.amount - line.amount;
    highest = std::max(highest, line.seq);
    expected.push_back(written);
  }
  // The control account gets the unconverted invoice amount, numbered after the highest Seq since
  // lines may have gaps. For 3.33 and 6.67 at 5/4 the lines become 4.16 and 8.34, this one is
  // -10.00 and the exchange line -2.50, which sum to 0.
  expected.push_back({highest + 1, currency.ap_account, -invoice.amount});
  if (difference != 0) expected.push_back({highest + 2, currency.gain_loss_account, -difference});
  return expected;
}

struct StoredVoucher {
  int32_t jv_id = 0;
  int32_t year = 0, period = 0, number = 0;
  std::string source, trans_type, description;
  double trans_date = 0;
  int32_t vendor_id = 0, invoice_id = 0;
  Currency amount = 0;
  bool posted = false, auto_reverse = false;
  std::vector<VoucherLine> lines;  // in `Seq` order
};

// Reads the headers first and then hands each JVDet row to its voucher by JVID. Nothing is sorted
// here: the lines keep the order in which the table gives them.
inline std::map<int32_t, StoredVoucher> ReadVouchers(cairn::TCairnDatabase& database) {
  std::map<int32_t, StoredVoucher> vouchers;
  auto jv = OpenCompanyTable(database, "JV");
  for (jv->First(); !jv->Eof(); jv->Next()) {
    StoredVoucher voucher;
    voucher.jv_id = IntegerOf(jv->FieldByName("JVID"));
    voucher.year = IntegerOf(jv->FieldByName("GLYear"));
    voucher.period = IntegerOf(jv->FieldByName("GLPeriod"));
    voucher.number = IntegerOf(jv->FieldByName("JVNumber"));
    voucher.source = jv->FieldByName("Source").AsString();
    voucher.trans_type = jv->FieldByName("TransType").AsString();
    voucher.description = jv->FieldByName("TransDescription").AsString();
    voucher.trans_date = jv->FieldByName("TransDate").AsDateTime();
    voucher.vendor_id = IntegerOf(jv->FieldByName("VendorID"));
    voucher.invoice_id = IntegerOf(jv->FieldByName("APInvoiceID"));
    voucher.amount = AmountOf(jv->FieldByName("JVAmount"));
    voucher.posted = jv->FieldByName("Posted").AsBoolean();
    voucher.auto_reverse = jv->FieldByName("AutoReverse").AsBoolean();
    vouchers[voucher.jv_id] = voucher;
  }
  auto lines = OpenCompanyTable(database, "JVDet");
  for (lines->First(); !lines->Eof(); lines->Next()) {
    const int32_t jv_id = IntegerOf(lines->FieldByName("JVID"));
    // A line whose JVID has no header makes a new, otherwise empty voucher here, so stray lines
    // show up in ExpectPostedWhole as a voucher of invoice 0.
    vouchers[jv_id].lines.push_back({IntegerOf(lines->FieldByName("Seq")), IntegerOf(lines->FieldByName("GLAccountID")),
                                     AmountOf(lines->FieldByName("GLAmount"))});
  }
  return vouchers;
}

inline std::map<int32_t, Currency> ReadBalances(cairn::TCairnDatabase& database) {
  std::map<int32_t, Currency> balances;
  auto table = OpenCompanyTable(database, "VBalance");
  for (table->First(); !table->Eof(); table->Next()) {
    balances[IntegerOf(table->FieldByName("VendorID"))] = AmountOf(table->FieldByName("Balance"));
  }
  return balances;
}

// Includes the invoices that were posted before the run; ExpectPostedWhole sorts those out. An
// unset flag counts as not posted.
inline std::set<int32_t> PostedInvoices(cairn::TCairnDatabase& database) {
  std::set<int32_t> posted;
  auto table = OpenCompanyTable(database, "APInv");
  for (table->First(); !table->Eof(); table->Next()) {
    if (!table->FieldByName("Posted").IsNull() && table->FieldByName("Posted").AsBoolean()) {
      posted.insert(IntegerOf(table->FieldByName("APInvoiceID")));
    }
  }
  return posted;
}

inline bool SameLines(const std::vector<VoucherLine>& a, const std::vector<VoucherLine>& b) {
  if (a.size() != b.size()) return false;
  for (size_t n = 0; n < a.size(); ++n) {
    if (a[n].seq != b[n].seq || a[n].account_id != b[n].account_id || a[n].amount != b[n].amount) return false;
  }
  return true;
}

// Checks that every invoice of `world` that is posted now and was not before has exactly one
// voucher, with the lines the rules give, balanced, its amount the sum of its debits; that no
// voucher belongs to an invoice still unposted; that each vendor's balance is its balance before
// plus its invoices posted since; and that voucher numbers are unique in their period. Answers the
// invoices posted since.
inline std::set<int32_t> ExpectPostedWhole(cairn::TCairnDatabase& database, const APWorld& world,
                                           const std::string& when) {
  // Adds `when` to each failure below, which tells apart the many calls of this check in one test.
  SCOPED_TRACE(when);
  // Flags, vouchers and balances are read one after another, so the comparison holds only while no
  // run is posting.
  const std::set<int32_t> posted = PostedInvoices(database);
  const std::map<int32_t, StoredVoucher> vouchers = ReadVouchers(database);
  // Points into `vouchers`, which must stay alive and unchanged while this map is used.
  std::map<int32_t, const StoredVoucher*> by_invoice;
  std::set<std::tuple<int32_t, int32_t, int32_t>> numbers;
  for (const auto& [id, voucher] : vouchers) {
    EXPECT_TRUE(by_invoice.emplace(voucher.invoice_id, &voucher).second) << "two vouchers of " << voucher.invoice_id;
    EXPECT_TRUE(numbers.emplace(voucher.year, voucher.period, voucher.number).second) << "number " << voucher.number;
    Currency sum = 0, debits = 0;
    for (const VoucherLine& line : voucher.lines) {
      sum += line.amount;
      if (line.amount > 0) debits += line.amount;
    }
    EXPECT_EQ(sum, 0) << "voucher " << id;
    EXPECT_EQ(voucher.amount, debits) << "voucher " << id;
  }
  std::map<int32_t, Currency> balances = world.balances;
  std::set<int32_t> newly;
  for (const TestInvoice& invoice : world.invoices) {
    const bool now = posted.count(invoice.invoice_id) > 0;
    // Posted before the run, so it must keep its flag, gain no voucher and add nothing to its
    // vendor's expected balance.
    if (invoice.posted) {
      EXPECT_TRUE(now) << invoice.invoice_id;
      EXPECT_EQ(by_invoice.count(invoice.invoice_id), 0u) << invoice.invoice_id;
      continue;
    }
    const auto voucher = by_invoice.find(invoice.invoice_id);
    if (!now) {
      EXPECT_EQ(voucher, by_invoice.end()) << "a voucher of unposted invoice " << invoice.invoice_id;
      continue;
    }
    newly.insert(invoice.invoice_id);
    // The balance moves by the invoice's own amount, not the converted one. It is added before the
    // voucher is looked for, so a missing voucher does not also show up as a wrong balance.
    balances[invoice.vendor_id] += invoice.amount;
    if (voucher == by_invoice.end()) {
      ADD_FAILURE() << "posted invoice " << invoice.invoice_id << " has no voucher";
      continue;
    }
    const StoredVoucher& stored = *voucher->second;
    EXPECT_TRUE(SameLines(stored.lines, ExpectedLines(invoice, *world.FindCurrency(invoice.currency_id))))
        << "voucher of invoice " << invoice.invoice_id;
    EXPECT_EQ(stored.vendor_id, invoice.vendor_id);
    EXPECT_EQ(stored.description, "AP Invoice " + invoice.Number());
    EXPECT_EQ(std::make_pair(stored.year, stored.period), std::make_pair(invoice.gl_year, invoice.gl_period));
  }
  // Finds vouchers of invoices the world does not name, which the loop above never looks up.
  EXPECT_EQ(vouchers.size(), newly.size());
  std::map<int32_t, Currency> stored_balances = ReadBalances(database);
  for (auto it = balances.begin(); it != balances.end();) {
    // A vendor expected at 0 may have no row, for instance when its credits cancel its invoices;
    // if the row exists it is compared. erase already answers the next entry, so the loop header
    // must not advance.
    it = it->second == 0 && stored_balances.count(it->first) == 0 ? balances.erase(it) : std::next(it);
  }
  EXPECT_EQ(stored_balances, balances);
  return newly;
}

// `count` invoices over 5 vendors and 4 currencies (rates 0, 1, 1.25 and 5/6), 1 to 4 lines each
// over 6 accounts, amounts with four decimals, some credits, some lines' Seq left with gaps; every
// 10th invoice is posted already, and vendor 2 has a balance.
inline APWorld RandomWorld(uint32_t seed, int count) {
  // The standard fixes the numbers mt19937 gives for a seed, and plain remainders keep them the
  // same with every library, which its distributions would not. Adding or moving a draw changes
  // every world after it.
  std::mt19937 random(seed);
  APWorld world;
  world.accounts = {1000, 1100, 1200, 1300, 1400, 1500, 2100, 2200, 4900};
  world.currencies = {{1, 0, 1, 2100, 4900}, {2, 1, 1, 2100, 4900}, {3, 5, 4, 2200, 4900}, {4, 5, 6, 2200, 4900}};
  world.balances[2] = MoneyOf(1234.5);
  world.next_jv_number = 1000;
  for (int32_t id = 1; id <= count; ++id) {
    TestInvoice invoice;
    invoice.invoice_id = id;
    invoice.vendor_id = 1 + static_cast<int32_t>(random() % 5);
    invoice.currency_id = 1 + static_cast<int32_t>(random() % 4);
    invoice.gl_period = 1 + static_cast<int32_t>(random() % 12);
    // InvoiceDocuments::Many counts on this share: of 500 invoices it answers 450 to post. Change
    // both together.
    invoice.posted = id % 10 == 0;
    // Decided for the whole invoice: with lines of one sign, the total can never come to 0.
    const bool credit = random() % 6 == 0;
    const int lines = 1 + static_cast<int>(random() % 4);
    int32_t seq = 0;
    for (int n = 0; n < lines; ++n) {
      // Steps by 1 or 2, so Seq rises without duplicates, as in 1, 3, 4.
      seq += 1 + static_cast<int32_t>(random() % 3 == 0 ? 1 : 0);
      // From 0.0001 to 5,000.00; the + 1 keeps out lines of 0.
      Currency amount = static_cast<Currency>(random() % 50'000'000) + 1;
      if (credit) amount = -amount;
      // Only the first six accounts, so no invoice line falls on the control accounts 2100 and
      // 2200 or the exchange account 4900.
      invoice.lines.push_back({seq, world.accounts[random() % 6], amount});
      invoice.amount += amount;
    }
    world.invoices.push_back(invoice);
  }
  return world;
}

using kit_testing::NeverAsked;
using kit_testing::RetryAfterPause;

}  // namespace kestal::ap_testing
