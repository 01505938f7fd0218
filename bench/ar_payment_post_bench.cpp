// Posting customer payments through the payment poster, against the same rows written straight
// through the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator, holding the 8 accounts its
// vouchers name, 4 currencies (no rate, rate 1, 1.5 and 0.8), a bank per currency, 8 customers with their balances, and
// per payment three posted invoices and an unposted payment of three applications: the first invoice paid in full, the
// second paid less a discount, the third paid in part and the rest written off; all written through the cursor before
// the clock starts. Each side then posts every payment, in one engine transaction per payment over `ARPmt`, `ARInv`,
// `CBalance`, `JV` and `JVDet` and the tables the poster's checks read, held for reading (HeldTables), each commit
// durable on both sides (its pages synced before the commit returns, as the posting frame's commit is):
//   poster:   PostUnposted with the payment poster: the components' table locks on `ARPmt` and `CBalance`, the
//             unposted payments chosen through the `Posted` index, and per payment the frame's
//             transaction, the payment and its applications read again, the customer, its
//             currency, the bank and each invoice checked, the posted flag set, each invoice's
//             totals and Owing changed, the balance changed, and the voucher written by the
//             ledger's writer: `JVCtl` opened exclusively, both counters drawn, the number looked
//             up in its period, the control row written and flushed and the table closed, then the
//             header and its five or six lines appended;
//   straight: the same reads and writes per payment through LocalCursors, keyed look-ups (each
//             voucher line's account among them) and ranges, the control table opened, written, flushed and closed the
//             same way, then Commit.
// Both sides write the same rows: the checksums of every invoice, balance and voucher line must
// agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts.
// Reported: microseconds per payment on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time. The argument is the number of payments (500 for a quick reading on a busy
// machine, 10,000 for the figure).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/kit/core/money.h"
#include "app/receivables/ar_payment_poster.h"
#include "app/schema/company_creator.h"
#include "bench_size.h"
#include "company_files.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "poster_timing.h"
#include "purchase_rows.h"
#include "straight_voucher.h"
#include "table_cursor.h"

namespace {

constexpr int32_t kCustomers = 8;
constexpr int32_t kApplications = 3;
constexpr double kRates[] = {0, 1, 1.5, 0.8};
constexpr int32_t kReceivablesAccount = 1110, kDiscountAccount = 4910, kWriteOffAccount = 4920, kExchangeAccount = 7900,
                  kBankAccount = 1010;

using bench_support::TableCursor;

double Money(int64_t units) { return static_cast<double>(units) / 10'000; }
int64_t Units(double money) { return std::llround(money * 10'000); }

// Invoice n of a payment: its amount, and what the payment applies to it.
struct Application {
  int64_t amount, payment, discount, write_off;
};
Application ApplicationOf(int32_t payment, int32_t n) {
  const int64_t amount = (10'000 + (payment * 37 + n * 101) % 90'000) * 100;
  switch (n) {
    case 1:
      return {amount, amount, 0, 0};
    case 2:
      return {amount, amount - 2'500, 2'500, 0};
    default:
      return {amount, amount - 1'300, 0, 1'300};
  }
}

struct Company : bench_support::CompanyFiles {
  Company(cairn::TCairnSession& session, const std::string& name, int32_t count) : CompanyFiles(session, name) {
    Local().StartTransaction();
    bench_support::AppendAccounts(Local(), {kReceivablesAccount, kDiscountAccount, kWriteOffAccount, kExchangeAccount,
                                            kBankAccount + 1, kBankAccount + 2, kBankAccount + 3, kBankAccount + 4});
    TableCursor currencies(Local(), "Currency"), banks(Local(), "Bank");
    for (int32_t id = 1; id <= 4; ++id) {
      currencies.Clear();
      currencies.Set<int32_t>("CurrencyID", id);
      currencies.SetText("CurrencyName", "Currency " + std::to_string(id));
      if (kRates[id - 1] != 0) currencies.Set<double>("ExchangeRate", kRates[id - 1]);
      currencies.Set<int32_t>("GainLossExchangeGLAccntID", kExchangeAccount);
      currencies.Set<int32_t>("APGLAccountID", 2110);
      currencies.Set<int32_t>("APDiscGLAccountID", 9030);
      currencies.Set<int32_t>("ARGLAccountID", kReceivablesAccount);
      currencies.Set<int32_t>("ARDiscGLAccountID", kDiscountAccount);
      currencies.cursor().AppendRecord(currencies.record());
      banks.Clear();
      banks.Set<int32_t>("BankID", id);
      banks.SetText("BankName", "Bank " + std::to_string(id));
      banks.Set<int32_t>("BankGLAccountID", kBankAccount + id);
      banks.Set<int32_t>("CurrencyID", id);
      banks.cursor().AppendRecord(banks.record());
    }
    std::vector<int64_t> balances(kCustomers + 1, 0);
    TableCursor invoices(Local(), "ARInv"), payments(Local(), "ARPmt"), applications(Local(), "ARInvPmt");
    for (int32_t id = 1; id <= count; ++id) {
      const int32_t customer = 1 + id % kCustomers;
      int64_t cheque = 0;
      for (int32_t n = 1; n <= kApplications; ++n) {
        const Application application = ApplicationOf(id, n);
        const int32_t invoice = (id - 1) * kApplications + n;
        balances[customer] += application.amount;
        cheque += application.payment;
        invoices.Clear();
        invoices.Set<int32_t>("ARInvoiceID", invoice);
        invoices.Set<int32_t>("CustomerID", customer);
        invoices.SetText("InvoiceNo", std::to_string(10000 + invoice));
        invoices.Set<double>("InvoiceAmount", Money(application.amount));
        invoices.Set<double>("Owing", Money(application.amount));
        invoices.Set<int16_t>("Printed", 1);
        invoices.Set<int16_t>("Posted", 1);
        invoices.cursor().AppendRecord(invoices.record());
        applications.Clear();
        applications.Set<int32_t>("ARInvoiceID", invoice);
        applications.Set<int32_t>("PaymentID", id);
        applications.Set<int32_t>("Seq", n);
        applications.Set<double>("PaymentAmount", Money(application.payment));
        if (application.discount != 0) applications.Set<double>("DiscTakenAmount", Money(application.discount));
        if (application.write_off != 0) {
          applications.Set<double>("WriteOffAmount", Money(application.write_off));
          applications.Set<int32_t>("WriteOffGLAccountID", kWriteOffAccount);
        }
        applications.cursor().AppendRecord(applications.record());
      }
      payments.Clear();
      payments.Set<int32_t>("PaymentID", id);
      payments.SetText("ChequeNo", std::to_string(500000 + id));
      payments.Set<int32_t>("CustomerID", customer);
      payments.Set<int32_t>("BankID", 1 + customer % 4);
      payments.Set<int16_t>("GLYear", 2026);
      payments.Set<int16_t>("GLPeriod", static_cast<int16_t>(1 + id % 12));
      payments.Set<int32_t>("PaymentDate", cairn::kDateDelta + 46'000 + id % 365);
      payments.Set<double>("ChequeAmount", Money(cheque));
      payments.Set<int16_t>("Posted", 0);
      payments.cursor().AppendRecord(payments.record());
    }
    TableCursor customers(Local(), "Customer"), balance_rows(Local(), "CBalance");
    for (int32_t id = 1; id <= kCustomers; ++id) {
      customers.Clear();
      customers.Set<int32_t>("CustomerID", id);
      customers.SetText("CustomerName", "Customer " + std::to_string(id));
      customers.Set<int32_t>("CurrencyID", 1 + id % 4);
      customers.cursor().AppendRecord(customers.record());
      balance_rows.Clear();
      balance_rows.Set<int32_t>("CustomerID", id);
      balance_rows.Set<double>("Balance", Money(balances[id]));
      balance_rows.cursor().AppendRecord(balance_rows.record());
    }
    TableCursor control(Local(), "JVCtl");
    control.Clear();
    control.Set<int32_t>("NextJVID", 1);
    control.Set<int32_t>("NextJVNumber", 1001);
    control.cursor().AppendRecord(control.record());
    Local().Commit();
  }

  // Every invoice's Owing and totals, every balance, and every voucher and voucher line.
  int64_t Checksum() {
    int64_t sum = 0;
    TableCursor invoices(Local(), "ARInv");
    invoices.cursor().First();
    while (invoices.cursor().GetNextRecord(invoices.record()) == 0) {
      sum += (Units(invoices.Get<double>("Owing")) * 7 + Units(invoices.Get<double>("PaidAmount")) * 3 +
              Units(invoices.Get<double>("DiscTakenAmount")) + Units(invoices.Get<double>("WriteOffAmount"))) %
             1'000'003 * invoices.Get<int32_t>("ARInvoiceID");
    }
    TableCursor balances(Local(), "CBalance");
    balances.cursor().First();
    while (balances.cursor().GetNextRecord(balances.record()) == 0) sum += Units(balances.Get<double>("Balance"));
    TableCursor vouchers(Local(), "JV");
    vouchers.cursor().First();
    while (vouchers.cursor().GetNextRecord(vouchers.record()) == 0) {
      sum +=
          (vouchers.Get<int32_t>("JVNumber") + vouchers.Get<int32_t>("PaymentID") * 5) * vouchers.Get<int32_t>("JVID") +
          Units(vouchers.Get<double>("JVAmount")) % 1'000'003;
    }
    TableCursor lines(Local(), "JVDet");
    lines.cursor().First();
    while (lines.cursor().GetNextRecord(lines.record()) == 0) {
      sum += (Units(lines.Get<double>("GLAmount")) % 1'000'003) * lines.Get<int32_t>("Seq") +
             lines.Get<int32_t>("GLAccountID") * lines.Get<int32_t>("JVID");
    }
    return sum;
  }
};

int64_t PostStraight(Company& company, int32_t count) {
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::ARPaymentPoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  TableCursor payments(database, "ARPmt"), applications(database, "ARInvPmt", false, "PaymentIDSeq"),
      customers(database, "Customer"), currencies(database, "Currency"), banks(database, "Bank"),
      invoices(database, "ARInv"), balances(database, "CBalance"), vouchers(database, "JV"),
      numbers(database, "JV", false, "PeriodJVNumber"), lines(database, "JVDet"), gl_accounts(database, "GLAccnt");
  std::vector<uint8_t> bound(applications.record().size());
  std::vector<kestal::PaymentApplication> read;
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    payments.Clear();
    payments.Set<int32_t>("PaymentID", id);
    if (!payments.Find() || payments.Get<int16_t>("Posted") != 0) {
      database.Rollback();
      continue;
    }
    const std::string cheque_no = payments.GetText("ChequeNo");
    const int32_t customer = payments.Get<int32_t>("CustomerID");
    const int16_t year = payments.Get<int16_t>("GLYear");
    const int16_t period = payments.Get<int16_t>("GLPeriod");
    const int32_t date = payments.Get<int32_t>("PaymentDate");
    const int64_t cheque = Units(payments.Get<double>("ChequeAmount"));

    read.clear();
    applications.Clear();
    applications.Set<int32_t>("PaymentID", id);
    bound = applications.record();
    applications.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    applications.cursor().First();
    while (applications.cursor().GetNextRecord(applications.record()) == 0) {
      read.push_back(
          {applications.Get<int32_t>("Seq"), applications.Get<int32_t>("ARInvoiceID"),
           Units(applications.Get<double>("PaymentAmount")), Units(applications.Get<double>("DiscTakenAmount")),
           Units(applications.Get<double>("WriteOffAmount")), applications.Get<int32_t>("WriteOffGLAccountID")});
    }
    applications.cursor().ResetRange();

    customers.Clear();
    customers.Set<int32_t>("CustomerID", customer);
    if (!customers.Find()) throw std::runtime_error("customer gone");
    currencies.Clear();
    currencies.Set<int32_t>("CurrencyID", customers.Get<int32_t>("CurrencyID"));
    if (!currencies.Find()) throw std::runtime_error("currency gone");
    kestal::PaymentAccounts accounts;
    accounts.rate = currencies.Get<double>("ExchangeRate");
    accounts.receivables = currencies.Get<int32_t>("ARGLAccountID");
    accounts.discount = currencies.Get<int32_t>("ARDiscGLAccountID");
    accounts.exchange = currencies.Get<int32_t>("GainLossExchangeGLAccntID");
    banks.Clear();
    banks.Set<int32_t>("BankID", payments.Get<int32_t>("BankID"));
    if (!banks.Find()) throw std::runtime_error("bank gone");
    accounts.bank = banks.Get<int32_t>("BankGLAccountID");
    int64_t paid = 0, applied = 0;
    for (const kestal::PaymentApplication& application : read) {
      paid += application.payment;
      applied += application.payment + application.discount + application.write_off;
      invoices.Clear();
      invoices.Set<int32_t>("ARInvoiceID", application.invoice_id);
      if (!invoices.Find()) throw std::runtime_error("invoice gone");
      const int64_t owing = Units(invoices.Get<double>("Owing"));
      if (owing - application.payment - application.discount - application.write_off < 0) {
        throw std::runtime_error("paid past zero");
      }
    }
    if (paid != cheque) throw std::runtime_error("cheque amount differs");
    const std::vector<kestal::VoucherLine> voucher_lines = kestal::PaymentVoucherLines(cheque, read, accounts);
    for (const kestal::VoucherLine& line : voucher_lines) {
      gl_accounts.Clear();
      gl_accounts.Set<int32_t>("GLAccountID", line.account_id);
      if (line.account_id == 0 || !gl_accounts.Find()) throw std::runtime_error("account gone");
    }

    payments.Set<int16_t>("Posted", 1);
    payments.cursor().ModifyRecord(payments.record());
    for (const kestal::PaymentApplication& application : read) {
      invoices.Clear();
      invoices.Set<int32_t>("ARInvoiceID", application.invoice_id);
      invoices.Find();
      const int64_t total_paid = Units(invoices.Get<double>("PaidAmount")) + application.payment;
      const int64_t discount = Units(invoices.Get<double>("DiscTakenAmount")) + application.discount;
      const int64_t write_off = Units(invoices.Get<double>("WriteOffAmount")) + application.write_off;
      invoices.Set<double>("PaidAmount", Money(total_paid));
      invoices.Set<double>("DiscTakenAmount", Money(discount));
      invoices.Set<double>("WriteOffAmount", Money(write_off));
      invoices.Set<double>("Owing",
                           Money(Units(invoices.Get<double>("InvoiceAmount")) - total_paid - discount - write_off));
      invoices.cursor().ModifyRecord(invoices.record());
    }
    balances.Clear();
    balances.Set<int32_t>("CustomerID", customer);
    balances.Find();
    balances.Set<double>("Balance", Money(Units(balances.Get<double>("Balance")) - applied));
    balances.cursor().ModifyRecord(balances.record());

    int32_t jv_id = 0, jv_number = 0;
    {
      TableCursor control(database, "JVCtl", true);
      bench_support::DrawVoucherNumber(control, numbers, year, period, jv_id, jv_number);
      control.cursor().FlushBuffers();
    }
    bench_support::AppendVoucher(vouchers, lines, jv_id, jv_number,
                                 {.year = year,
                                  .period = period,
                                  .source = "AR",
                                  .trans_type = "Pmt",
                                  .date = date,
                                  .description = "AR Cheque " + cheque_no,
                                  .party_field = "CustomerID",
                                  .party_id = customer,
                                  .document_field = "PaymentID",
                                  .document_id = id},
                                 voucher_lines);
    database.Commit({.force_flush = true});
    ++posted;
  }
  return posted;
}

void BM_PostPayments(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  poster_timing::CompareSides(
      state, count, "payment", "invoices, balances or vouchers",
      [&](cairn::TCairnSession& session, const char* name) { return std::make_unique<Company>(session, name, count); },
      [](Company& company) {
        return kestal::PostUnposted<kestal::ARPaymentPoster>(company.database,
                                                             [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
BENCHMARK(BM_PostPayments)
    ->Arg(500)
    ->Arg(10'000)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
