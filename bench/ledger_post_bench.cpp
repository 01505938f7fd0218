// Posting journal vouchers through the voucher poster, against the same rows written straight
// through the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator (the schema's tables, created the
// same way), holding 50 accounts and the unposted vouchers, of 4 balanced lines each, spread over
// the 12 periods of one year, written through the cursor before the clock starts. Each side then
// posts every voucher, in one engine transaction per voucher over `JV`, `GLHist` and `GLActual`,
// holding `JVDet` and `GLAccnt` for reading (HeldTables), each commit durable on both sides (its
// pages synced before the commit returns, as the posting frame's commit is):
//   poster:   PostUnposted with the voucher poster: the components' table locks on `JV` and `GLActual`, the
//             unposted vouchers chosen through the `Posted` index, and per voucher the frame's
//             transaction, the voucher and its lines read again, the balance and account checks,
//             the posted flag set, 4 history rows appended and 4 totals added (a keyed look-up in
//             `GLActual`, the row changed or inserted);
//   straight: per voucher, through LocalCursors on the same four tables: the transaction, the
//             `JV` row found by key and read, its 4 lines read through a range on `JVDet`, each
//             line's account found by key in `GLAccnt`, the posted flag set (ModifyRecord), 4 `GLHist` records
//             appended, and per line the `GLActual` row found by key and changed (or a record appended), then Commit.
// Both sides write the same rows, and the checksums of `GLActual` (every period total of every
// row) must agree.
// Order: the poster runs first in odd iterations and the straight side first in even ones (two
// iterations), each on a company of its own made before the clock starts; there is one durability
// only, so both sides always hold tables of the same size.
// Reported: microseconds per voucher on each side, wall-clock and processor time, and
// poster_ratio = poster time / straight time (the target is at most 1.5), with cpu_ratio the same
// for processor time (the syncs weigh on the wall-clock time of both sides alike). The argument is
// the number of vouchers.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ledger/voucher_poster.h"
#include "bench_size.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "poster_timing.h"
#include "table_cursor.h"
#include "voucher_company.h"

namespace {

using bench_support::Company;
using bench_support::Line;
using bench_support::MakeVouchers;
using bench_support::TableCursor;

int64_t PostStraight(Company& company, int32_t count) {
  const poster_timing::HeldTables held = poster_timing::HeldBy<kestal::VoucherPoster>(company.database);
  cairn::LocalDatabase& database = company.Local();
  TableCursor jv(database, "JV"), det(database, "JVDet"), history(database, "GLHist"), totals(database, "GLActual"),
      accounts(database, "GLAccnt");
  const int16_t f_account = det.Field("GLAccountID"), f_amount = det.Field("GLAmount");
  struct Read {
    int32_t account;
    double amount;
  };
  std::vector<Read> lines;
  std::vector<uint8_t> bound(det.record().size());
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction(held.written, {.reads = held.read});
    jv.Clear();
    jv.Set<int32_t>("JVID", id);
    if (!jv.Find() || jv.Get<int16_t>("Posted") != 0) {
      database.Rollback();
      continue;
    }
    const int16_t year = jv.Get<int16_t>("GLYear");
    const int16_t period = jv.Get<int16_t>("GLPeriod");
    const int32_t number = jv.Get<int32_t>("JVNumber");
    const int32_t date = jv.Get<int32_t>("TransDate");
    char description[61] = {};
    jv.cursor().GetFieldData(jv.Field("TransDescription"), jv.record(), {reinterpret_cast<uint8_t*>(description), 61});

    lines.clear();
    det.Clear();
    det.Set<int32_t>("JVID", id);
    bound = det.record();
    det.cursor().SetRange({.record = bound, .field_count = 1}, {.record = bound, .field_count = 1});
    det.cursor().First();
    while (det.cursor().GetNextRecord(det.record()) == 0) {
      lines.push_back({det.Get<int32_t>(f_account), det.Get<double>(f_amount)});
    }
    det.cursor().ResetRange();
    for (const Read& line : lines) {
      accounts.Clear();
      accounts.Set<int32_t>("GLAccountID", line.account);
      if (!accounts.Find()) throw std::runtime_error("account gone");
    }

    jv.Set<int16_t>("Posted", 1);
    jv.cursor().ModifyRecord(jv.record());
    for (const Read& line : lines) {
      history.Clear();
      history.Set<int32_t>("GLAccountID", line.account);
      history.Set<int16_t>("GLYear", year);
      history.Set<int16_t>("GLPeriod", period);
      history.SetText("Source", "GL");
      history.SetText("TransType", "JV");
      history.Set<int32_t>("JVNumber", number);
      history.Set<int32_t>("TransDate", date);
      history.Set<double>("Amount", line.amount);
      history.SetText("TransDescription", description);
      for (const char* link : kestal::kVoucherLinkFields) history.Set<int32_t>(link, 0);
      history.Set<int32_t>("JVID", id);
      history.cursor().AppendRecord(history.record());
    }
    const std::string amount_field = "Amount" + std::to_string(period);
    for (const Read& line : lines) {
      totals.Clear();
      totals.Set<int32_t>("GLAccountID", line.account);
      totals.Set<int16_t>("GLYear", year);
      if (totals.Find()) {
        const double sum = totals.Get<double>(amount_field.c_str()) + line.amount;
        totals.Set<double>(amount_field.c_str(), static_cast<double>(std::llround(sum * 10'000)) / 10'000);
        totals.cursor().ModifyRecord(totals.record());
      } else {
        totals.Clear();
        totals.Set<int32_t>("GLAccountID", line.account);
        totals.Set<int16_t>("GLYear", year);
        totals.SetText("ActualBudget", "A");
        totals.Set<double>(amount_field.c_str(), line.amount);
        totals.cursor().AppendRecord(totals.record());
      }
    }
    database.Commit({.force_flush = true});
    ++posted;
  }
  return posted;
}

void BM_PostVouchers(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  const std::vector<std::vector<Line>> vouchers = MakeVouchers(count);
  poster_timing::CompareSides(
      state, count, "voucher", "totals",
      [&](cairn::TCairnSession& session, const char* name) {
        return std::make_unique<Company>(session, name, vouchers);
      },
      [](Company& company) {
        return kestal::PostUnposted<kestal::VoucherPoster>(company.database, [](const std::string&) { return false; });
      },
      [&](Company& company) { return PostStraight(company, count); });
}
BENCHMARK(BM_PostVouchers)
    ->Arg(10'000)
    ->Iterations(bench_support::Sized<int64_t>(2, 1))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
