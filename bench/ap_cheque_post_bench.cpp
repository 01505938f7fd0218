// Posting AP cheques through the cheque poster, against the same rows written straight through
// the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator, holding 5 accounts, 2 currencies
// (rate 1, and 1.25, whose discounts are converted and get an exchange line), a bank for each,
// 8 vendors, one of them with a balance, and the numbered, unposted cheques of 3 applications
// each, every application paying a posted invoice of its own what it owes less its open 2%
// discount (so every cheque completes its invoices and takes their discounts), all written
// through the cursor before the clock starts. Each side then posts every cheque holding `JVCtl`
// exclusively and the table locks of `APCheq` and `VBalance` for the whole run, in one engine
// transaction per cheque over `APCheq`, `APInv`, `VBalance`, `JV`, `JVDet` and `JVCtl` and
// the tables the poster's checks read, held for reading (HeldTables), each commit durable on both sides (its pages
// synced before the commit returns):
//   poster:   PostUnposted with the cheque poster: the unposted cheques chosen through the
//             `Posted` index and their numbers read, and per cheque the frame's transaction, the
//             cheque and its applications read again, its vendor, currency and bank read, every
//             invoice read and its payment bounded by what it owes, the posted flag set, each
//             invoice's paid amount, discount and owing written, the vendor's balance changed or
//             inserted, and the voucher written by the ledger's writer;
//   straight: the same reads and writes per cheque through LocalCursors and keyed look-ups (each
//             voucher line's account among them), then Commit.
// Both sides write the same rows: the checksums of the invoices, the balances, the vouchers and
// their lines must agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts.
// Reported: microseconds per cheque on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time. The argument is the number of cheques.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/payables/ap_cheque_poster.h"
#include "app/payables/ap_cheque_rules.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_files.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "platform/locale/date_calendar.h"
#include "poster_timing.h"
#include "purchase_rows.h"
#include "straight_payables_voucher.h"
#include "table_cursor.h"

namespace {

using bench_support::StraightPayablesVouchers;
using bench_support::TableCursor;

constexpr int32_t kApplications = 3;
constexpr int32_t kVendors = 8;
constexpr int32_t kPayablesAccount = 2100, kDiscountAccount = 5100, kExchangeAccount = 4900, kBankAccount = 1010;

// One cheque: its vendor, period and the amounts of the invoices it pays (1/10,000).
struct Document {
  int32_t vendor;
  int16_t period;
  std::vector<int64_t> invoices;
};

std::vector<Document> MakeDocuments(int32_t count) {
  std::mt19937 random(2077);
  std::vector<Document> documents(static_cast<size_t>(count));
  for (Document& document : documents) {
    document.vendor = 1 + static_cast<int32_t>(random() % kVendors);
    document.period = static_cast<int16_t>(1 + random() % 12);
    for (int32_t n = 0; n < kApplications; ++n) {
      document.invoices.push_back(100 * (100 + static_cast<int64_t>(random() % 500'000)));  // whole cents
    }
  }
  return documents;
}

double Money(int64_t units) { return static_cast<double>(units) / 10'000; }
int64_t Units(double money) { return std::llround(money * 10'000); }
int32_t CurrencyOf(int32_t vendor) { return 1 + vendor % 2; }

const platform::DateTime kChequeDay = platform::EncodeDate(2026, 3, 10);
const int32_t kChequeDate = cairn::kDateDelta + static_cast<int32_t>(kChequeDay);
const int32_t kDiscountDate = kChequeDate + 5;

struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name, const std::vector<Document>& documents)
      : CompanyFiles(session, name) {
    Local().StartTransaction();
    bench_support::AppendAccounts(
        Local(), {kPayablesAccount, kDiscountAccount, kExchangeAccount, kBankAccount + 1, kBankAccount + 2});
    TableCursor currencies(Local(), "Currency"), banks(Local(), "Bank"), vendors(Local(), "Vendor");
    for (int32_t id = 1; id <= 2; ++id) {
      currencies.Clear();
      currencies.Set<int32_t>("CurrencyID", id);
      currencies.SetText("CurrencyName", "Currency " + std::to_string(id));
      currencies.Set<double>("ExchangeRate", id == 1 ? 1.0 : 1.25);
      currencies.Set<int32_t>("GainLossExchangeGLAccntID", kExchangeAccount);
      currencies.Set<int32_t>("APGLAccountID", kPayablesAccount);
      currencies.Set<int32_t>("APDiscGLAccountID", kDiscountAccount);
      currencies.Set<int32_t>("ARGLAccountID", kPayablesAccount);
      currencies.Set<int32_t>("ARDiscGLAccountID", kDiscountAccount);
      currencies.cursor().AppendRecord(currencies.record());
      banks.Clear();
      banks.Set<int32_t>("BankID", id);
      banks.SetText("BankName", "Bank " + std::to_string(id));
      banks.Set<int32_t>("BankGLAccountID", kBankAccount + id);
      banks.Set<int32_t>("CurrencyID", id);
      banks.cursor().AppendRecord(banks.record());
    }
    for (int32_t id = 1; id <= kVendors; ++id) {
      vendors.Clear();
      vendors.Set<int32_t>("VendorID", id);
      vendors.SetText("VendorNo", std::to_string(1000 + id));
      vendors.SetText("VendorName", "Vendor " + std::to_string(id));
      vendors.Set<int32_t>("CurrencyID", CurrencyOf(id));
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
    TableCursor cheques(Local(), "APCheq"), applications(Local(), "APInvChq"), invoices(Local(), "APInv");
    const auto count = static_cast<int32_t>(documents.size());
    int32_t invoice_id = 0;
    for (int32_t id = 1; id <= count; ++id) {
      const Document& document = documents[static_cast<size_t>(id - 1)];
      int64_t amount = 0;
      int32_t seq = 0;
      for (int64_t owing : document.invoices) {
        const int64_t discount = owing / 50 / 100 * 100;  // 2%, in whole cents
        ++invoice_id;
        invoices.Clear();
        invoices.Set<int32_t>("APInvoiceID", invoice_id);
        invoices.Set<int32_t>("VendorID", document.vendor);
        invoices.SetText("InvoiceNo", "V" + std::to_string(invoice_id));
        invoices.Set<double>("InvoiceAmount", Money(owing));
        invoices.Set<double>("PaidAmount", 0);
        invoices.Set<double>("Owing", Money(owing));
        invoices.Set<double>("DiscountAmount", Money(discount));
        invoices.Set<int32_t>("DiscountDate", kDiscountDate);
        invoices.Set<int16_t>("DiscountTaken", 0);
        invoices.Set<int16_t>("GLYear", 2026);
        invoices.Set<int16_t>("GLPeriod", document.period);
        invoices.Set<int16_t>("Posted", 1);
        invoices.Set<int32_t>("CurrencyID", CurrencyOf(document.vendor));
        invoices.cursor().AppendRecord(invoices.record());
        applications.Clear();
        applications.Set<int32_t>("APInvoiceID", invoice_id);
        applications.Set<int32_t>("ChequeID", id);
        applications.Set<int32_t>("Seq", ++seq);
        applications.Set<double>("PaymentAmount", Money(owing - discount));
        applications.cursor().AppendRecord(applications.record());
        amount += owing - discount;
      }
      cheques.Clear();
      cheques.Set<int32_t>("ChequeID", id);
      cheques.Set<int32_t>("ChequeNo", 5000 + id);
      cheques.Set<int32_t>("VendorID", document.vendor);
      cheques.Set<int32_t>("BankID", CurrencyOf(document.vendor));
      cheques.Set<int16_t>("GLYear", 2026);
      cheques.Set<int16_t>("GLPeriod", document.period);
      cheques.Set<int32_t>("ChequeDate", kChequeDate);
      cheques.Set<double>("ChequeAmount", Money(amount));
      cheques.Set<int16_t>("Reconciled", 0);
      cheques.Set<int16_t>("Posted", 0);
      cheques.Set<int16_t>("Void", 0);
      cheques.cursor().AppendRecord(cheques.record());
    }
    Local().Commit();
  }

  // Every invoice's paid amount and owing, every balance, every voucher's number, period, amount
  // and link, and every voucher line.
  int64_t Checksum() {
    int64_t sum = 0;
    TableCursor invoices(Local(), "APInv");
    invoices.cursor().First();
    while (invoices.cursor().GetNextRecord(invoices.record()) == 0) {
      sum += (Units(invoices.Get<double>("PaidAmount")) * 3 + Units(invoices.Get<double>("Owing")) +
              invoices.Get<int16_t>("DiscountTaken")) *
             invoices.Get<int32_t>("APInvoiceID");
    }
    return sum + bench_support::PayablesChecksum(Local(), "ChequeID");
  }
};

int64_t PostStraight(Company& company, int32_t count) {
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::APChequePoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  StraightPayablesVouchers straight(database);
  TableCursor cheques(database, "APCheq"), applications(database, "APInvChq", false, "ChequeIDSeq"),
      invoices(database, "APInv"), vendors(database, "Vendor"), currencies(database, "Currency"),
      banks(database, "Bank"), balances(database, "VBalance"), accounts(database, "GLAccnt");
  cheques.cursor().LockTable();
  balances.cursor().LockTable();
  struct Application {
    int32_t seq, invoice_id;
    int64_t payment;
  };
  std::vector<Application> paid;
  std::vector<kestal::ChequeInvoice> after;
  std::vector<uint8_t> bound(applications.record().size());
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    cheques.Clear();
    cheques.Set<int32_t>("ChequeID", id);
    if (!cheques.Find() || cheques.Get<int16_t>("Posted") != 0 || cheques.Get<int32_t>("ChequeNo") <= 0) {
      database.Rollback();
      continue;
    }
    const int32_t cheque_no = cheques.Get<int32_t>("ChequeNo");
    const int32_t vendor = cheques.Get<int32_t>("VendorID");
    const int64_t amount = Units(cheques.Get<double>("ChequeAmount"));
    const int16_t year = cheques.Get<int16_t>("GLYear");
    const int16_t period = cheques.Get<int16_t>("GLPeriod");
    const platform::DateTime date = cheques.Get<int32_t>("ChequeDate") - cairn::kDateDelta;

    paid.clear();
    applications.Clear();
    applications.Set<int32_t>("ChequeID", id);
    bound = applications.record();
    applications.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    applications.cursor().First();
    int64_t payments = 0;
    while (applications.cursor().GetNextRecord(applications.record()) == 0) {
      paid.push_back({applications.Get<int32_t>("Seq"), applications.Get<int32_t>("APInvoiceID"),
                      Units(applications.Get<double>("PaymentAmount"))});
      payments += paid.back().payment;
    }
    applications.cursor().ResetRange();
    vendors.Clear();
    vendors.Set<int32_t>("VendorID", vendor);
    if (!vendors.Find()) throw std::runtime_error("vendor gone");
    currencies.Clear();
    currencies.Set<int32_t>("CurrencyID", vendors.Get<int32_t>("CurrencyID"));
    banks.Clear();
    banks.Set<int32_t>("BankID", cheques.Get<int32_t>("BankID"));
    if (!currencies.Find() || !banks.Find() || payments != amount) throw std::runtime_error("cheque refused");
    const kestal::ChequeAccounts cheque_accounts{.rate = currencies.Get<double>("ExchangeRate"),
                                                 .payables = currencies.Get<int32_t>("APGLAccountID"),
                                                 .discount = currencies.Get<int32_t>("APDiscGLAccountID"),
                                                 .exchange = currencies.Get<int32_t>("GainLossExchangeGLAccntID"),
                                                 .bank = banks.Get<int32_t>("BankGLAccountID")};
    after.clear();
    int64_t discounts = 0;
    for (const Application& application : paid) {
      invoices.Clear();
      invoices.Set<int32_t>("APInvoiceID", application.invoice_id);
      if (!invoices.Find()) throw std::runtime_error("invoice gone");
      kestal::ChequeInvoice invoice{
          .amount = Units(invoices.Get<double>("InvoiceAmount")),
          .paid = Units(invoices.Get<double>("PaidAmount")),
          .owing = Units(invoices.Get<double>("Owing")),
          .discount = Units(invoices.Get<double>("DiscountAmount")),
          .discount_date = static_cast<platform::DateTime>(invoices.Get<int32_t>("DiscountDate") - cairn::kDateDelta),
          .discount_taken = invoices.Get<int16_t>("DiscountTaken") != 0};
      if (kestal::PaymentRefusal(invoice.owing, application.payment)) throw std::runtime_error("payment refused");
      const kestal::PaidInvoice result = kestal::PayInvoice(invoice, application.payment, date);
      discounts += result.discount_taken;
      after.push_back(result.invoice);
    }
    const std::vector<kestal::VoucherLine> voucher = kestal::ChequeVoucherLines(amount, discounts, cheque_accounts);
    for (const kestal::VoucherLine& line : voucher) {
      accounts.Clear();
      accounts.Set<int32_t>("GLAccountID", line.account_id);
      if (!accounts.Find()) throw std::runtime_error("account gone");
    }

    cheques.Set<int16_t>("Posted", 1);
    cheques.cursor().ModifyRecord(cheques.record());
    for (size_t n = 0; n < paid.size(); ++n) {
      invoices.Clear();
      invoices.Set<int32_t>("APInvoiceID", paid[n].invoice_id);
      invoices.Find();
      invoices.Set<double>("PaidAmount", Money(after[n].paid));
      invoices.Set<int16_t>("DiscountTaken", after[n].discount_taken ? 1 : 0);
      invoices.Set<double>("Owing", Money(after[n].owing));
      invoices.cursor().ModifyRecord(invoices.record());
    }
    balances.Clear();
    balances.Set<int32_t>("VendorID", vendor);
    if (balances.Find()) {
      balances.Set<double>("Balance", Money(Units(balances.Get<double>("Balance")) - amount - discounts));
      balances.cursor().ModifyRecord(balances.record());
    } else {
      balances.Clear();
      balances.Set<int32_t>("VendorID", vendor);
      balances.Set<double>("Balance", Money(-amount - discounts));
      balances.cursor().AppendRecord(balances.record());
    }

    straight.Write({.year = year,
                    .period = period,
                    .trans_type = "Chq",
                    .trans_date = kChequeDate,
                    .description = "AP Cheque " + std::to_string(cheque_no),
                    .vendor_id = vendor,
                    .link_field = "ChequeID",
                    .link = id,
                    .lines = voucher});
    database.Commit({.force_flush = true});
    ++posted;
  }
  balances.cursor().UnlockTable();
  cheques.cursor().UnlockTable();
  return posted;
}

void BM_PostAPCheques(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  const std::vector<Document> documents = MakeDocuments(count);
  poster_timing::CompareSides(
      state, count, "cheque", "invoices, balances or vouchers",
      [&](cairn::TCairnSession& session, const char* name) {
        return std::make_unique<Company>(session, name, documents);
      },
      [](Company& company) {
        return kestal::PostUnposted<kestal::APChequePoster>(company.database, [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
// 500 cheques: the same comparison where a run of 10,000 durable commits takes too long (a loaded
// machine); pick it with --benchmark_filter=BM_PostAPCheques/500.
BENCHMARK(BM_PostAPCheques)
    ->Arg(10'000)
    ->Arg(500)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
