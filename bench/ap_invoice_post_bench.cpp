// Posting AP invoices through the invoice poster, against the same rows written straight through
// the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator, holding 9 accounts, 2 currencies
// (rate 1, and 1.25, whose lines are converted and get an exchange line), 8 vendors, one of them
// with a balance, and the unposted invoices of 3 lines each over the 12 periods, all written
// through the cursor before the clock starts. Each side then posts every invoice holding `JVCtl`
// exclusively and the table locks of `APInv` and `VBalance` for the whole run, in one engine
// transaction per invoice over `APInv`, `VBalance`, `JV`, `JVDet` and `JVCtl` and the tables
// the poster's checks read, held for reading (HeldTables), each commit durable on both sides (its pages synced before
// the commit returns, as the posting frame's commit is):
//   poster:   PostUnposted with the invoice poster: the unposted invoices chosen through the `Posted` index, and
//             per invoice the frame's transaction, the invoice and its lines read again, its
//             vendor, currency and every account checked, the posted flag set, the vendor's balance
//             changed or inserted, and the voucher written by the ledger's writer: numbers drawn
//             from the run's `JVCtl`, the period's number checked free, the header and its lines
//             appended;
//   straight: the same reads and writes per invoice through LocalCursors and keyed look-ups, then
//             Commit.
// Both sides write the same rows: the checksums of the balances, the vouchers and their lines must
// agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts.
// Reported: microseconds per invoice on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time. The argument is the number of invoices.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/payables/ap_invoice_poster.h"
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
#include "straight_payables_voucher.h"
#include "table_cursor.h"

namespace {

using bench_support::StraightPayablesVouchers;
using bench_support::TableCursor;

constexpr int32_t kLines = 3;
constexpr int32_t kVendors = 8;
constexpr int32_t kExpenseAccounts = 6;  // 1001 .. 1006
constexpr int32_t kControlAccount = 2100;
constexpr int32_t kExchangeAccount = 4900;

// One invoice: its vendor, period and lines (account, amount in 1/10,000).
struct Document {
  int32_t vendor;
  int16_t period;
  std::vector<std::pair<int32_t, int64_t>> lines;
};

std::vector<Document> MakeDocuments(int32_t count) {
  std::mt19937 random(2056);
  std::vector<Document> documents(static_cast<size_t>(count));
  for (Document& document : documents) {
    document.vendor = 1 + static_cast<int32_t>(random() % kVendors);
    document.period = static_cast<int16_t>(1 + random() % 12);
    for (int32_t n = 0; n < kLines; ++n) {
      document.lines.emplace_back(1001 + static_cast<int32_t>(random() % kExpenseAccounts),
                                  100 + static_cast<int64_t>(random() % 50'000'000));
    }
  }
  return documents;
}

double Money(int64_t units) { return static_cast<double>(units) / 10'000; }
int64_t Units(double money) { return std::llround(money * 10'000); }

struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name, const std::vector<Document>& documents)
      : CompanyFiles(session, name) {
    Local().StartTransaction();
    bench_support::AppendAccounts(Local(), {1001, 1002, 1003, 1004, 1005, 1006, 2100, 2200, 4900});
    TableCursor currencies(Local(), "Currency");
    for (int32_t id = 1; id <= 2; ++id) {
      currencies.Clear();
      currencies.Set<int32_t>("CurrencyID", id);
      currencies.SetText("CurrencyName", "Currency " + std::to_string(id));
      currencies.Set<double>("ExchangeRate", id == 1 ? 1.0 : 1.25);
      currencies.Set<int32_t>("GainLossExchangeGLAccntID", kExchangeAccount);
      for (const char* account : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"}) {
        currencies.Set<int32_t>(account, kControlAccount);
      }
      currencies.cursor().AppendRecord(currencies.record());
    }
    TableCursor vendors(Local(), "Vendor");
    for (int32_t id = 1; id <= kVendors; ++id) {
      vendors.Clear();
      vendors.Set<int32_t>("VendorID", id);
      vendors.SetText("VendorNo", std::to_string(1000 + id));
      vendors.SetText("VendorName", "Vendor " + std::to_string(id));
      vendors.cursor().AppendRecord(vendors.record());
    }
    TableCursor balances(Local(), "VBalance");
    balances.Clear();
    balances.Set<int32_t>("VendorID", 1);
    balances.Set<double>("Balance", 1234.5);
    balances.cursor().AppendRecord(balances.record());
    TableCursor control(Local(), "JVCtl");
    control.Clear();
    control.Set<int32_t>("NextJVID", 1);
    control.Set<int32_t>("NextJVNumber", 1000);
    control.cursor().AppendRecord(control.record());
    TableCursor invoices(Local(), "APInv"), lines(Local(), "APInvDet");
    const auto count = static_cast<int32_t>(documents.size());
    for (int32_t id = 1; id <= count; ++id) {
      const Document& document = documents[static_cast<size_t>(id - 1)];
      int64_t amount = 0;
      int32_t seq = 0;
      for (const auto& [account, line_amount] : document.lines) {
        amount += line_amount;
        lines.Clear();
        lines.Set<int32_t>("APInvoiceID", id);
        lines.Set<int32_t>("Seq", ++seq);
        lines.Set<int32_t>("GLAccountID", account);
        lines.Set<double>("GLAmount", Money(line_amount));
        lines.cursor().AppendRecord(lines.record());
      }
      invoices.Clear();
      invoices.Set<int32_t>("APInvoiceID", id);
      invoices.Set<int32_t>("VendorID", document.vendor);
      invoices.SetText("InvoiceNo", "V" + std::to_string(id));
      invoices.Set<double>("InvoiceAmount", Money(amount));
      invoices.Set<double>("Owing", Money(amount));
      invoices.Set<int16_t>("GLYear", 2026);
      invoices.Set<int16_t>("GLPeriod", document.period);
      invoices.Set<int16_t>("Posted", 0);
      invoices.Set<int32_t>("CurrencyID", 1 + document.vendor % 2);
      invoices.cursor().AppendRecord(invoices.record());
    }
    Local().Commit();
  }

  // Every balance, every voucher's number, period, amount and link, and every voucher line.
  int64_t Checksum() { return bench_support::PayablesChecksum(Local(), "APInvoiceID"); }
};

int64_t PostStraight(Company& company, int32_t count) {
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::APInvoicePoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  StraightPayablesVouchers straight(database);
  TableCursor invoices(database, "APInv"), invoice_lines(database, "APInvDet"), balances(database, "VBalance"),
      currencies(database, "Currency"), accounts(database, "GLAccnt"), vendors(database, "Vendor");
  invoices.cursor().LockTable();
  balances.cursor().LockTable();
  const int32_t today = cairn::kDateDelta + static_cast<int32_t>(platform::Date());
  std::vector<kestal::VoucherLine> lines;
  std::vector<uint8_t> bound(invoice_lines.record().size());
  const auto account_exists = [&](int32_t id) {
    accounts.Clear();
    accounts.Set<int32_t>("GLAccountID", id);
    return accounts.Find();
  };
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    invoices.Clear();
    invoices.Set<int32_t>("APInvoiceID", id);
    if (!invoices.Find() || invoices.Get<int16_t>("Posted") != 0) {
      database.Rollback();
      continue;
    }
    const std::string invoice_no = invoices.GetText("InvoiceNo");
    const int32_t vendor = invoices.Get<int32_t>("VendorID");
    const int64_t amount = Units(invoices.Get<double>("InvoiceAmount"));
    const int16_t year = invoices.Get<int16_t>("GLYear");
    const int16_t period = invoices.Get<int16_t>("GLPeriod");

    lines.clear();
    invoice_lines.Clear();
    invoice_lines.Set<int32_t>("APInvoiceID", id);
    bound = invoice_lines.record();
    invoice_lines.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    invoice_lines.cursor().First();
    int64_t sum = 0;
    while (invoice_lines.cursor().GetNextRecord(invoice_lines.record()) == 0) {
      lines.push_back({invoice_lines.Get<int32_t>("Seq"), invoice_lines.Get<int32_t>("GLAccountID"),
                       Units(invoice_lines.Get<double>("GLAmount"))});
      sum += lines.back().amount;
    }
    invoice_lines.cursor().ResetRange();
    vendors.Clear();
    vendors.Set<int32_t>("VendorID", vendor);
    if (lines.empty() || vendor == 0 || !vendors.Find()) throw std::runtime_error("invoice refused");
    currencies.Clear();
    currencies.Set<int32_t>("CurrencyID", invoices.Get<int32_t>("CurrencyID"));
    if (lines.empty() || !currencies.Find() || sum != amount) throw std::runtime_error("invoice refused");
    const kestal::InvoiceCurrency currency{currencies.Get<double>("ExchangeRate"),
                                           currencies.Get<int32_t>("APGLAccountID"),
                                           currencies.Get<int32_t>("GainLossExchangeGLAccntID")};
    for (const kestal::VoucherLine& line : lines) {
      if (!account_exists(line.account_id)) throw std::runtime_error("account gone");
    }
    if (!account_exists(currency.ap_account_id)) throw std::runtime_error("account gone");
    const std::vector<kestal::VoucherLine> voucher = kestal::APInvoiceVoucherLines(lines, amount, currency);
    if (voucher.size() > lines.size() + 1 && !account_exists(currency.gain_loss_account_id)) {
      throw std::runtime_error("account gone");
    }

    invoices.Set<int16_t>("Posted", 1);
    invoices.cursor().ModifyRecord(invoices.record());
    balances.Clear();
    balances.Set<int32_t>("VendorID", vendor);
    if (balances.Find()) {
      balances.Set<double>("Balance", Money(Units(balances.Get<double>("Balance")) + amount));
      balances.cursor().ModifyRecord(balances.record());
    } else {
      balances.Clear();
      balances.Set<int32_t>("VendorID", vendor);
      balances.Set<double>("Balance", Money(amount));
      balances.cursor().AppendRecord(balances.record());
    }

    straight.Write({.year = year,
                    .period = period,
                    .trans_type = "Inv",
                    .trans_date = today,
                    .description = "AP Invoice " + invoice_no,
                    .vendor_id = vendor,
                    .link_field = "APInvoiceID",
                    .link = id,
                    .lines = voucher});
    database.Commit({.force_flush = true});
    ++posted;
  }
  balances.cursor().UnlockTable();
  invoices.cursor().UnlockTable();
  return posted;
}

void BM_PostAPInvoices(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  const std::vector<Document> documents = MakeDocuments(count);
  poster_timing::CompareSides(
      state, count, "invoice", "balances or vouchers",
      [&](cairn::TCairnSession& session, const char* name) {
        return std::make_unique<Company>(session, name, documents);
      },
      [](Company& company) {
        return kestal::PostUnposted<kestal::APInvoicePoster>(company.database,
                                                             [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
// 500 invoices: the same comparison where a run of 10,000 durable commits takes too long (a loaded
// machine); pick it with --benchmark_filter=BM_PostAPInvoices/500.
BENCHMARK(BM_PostAPInvoices)
    ->Arg(10'000)
    ->Arg(500)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
