// Posting journal vouchers through the voucher poster, against the same rows written straight
// through the table cursor, in the same run, with equal durability.
//
// Both sides start from a company made by the company creator (the schema's tables, created the
// same way), holding 50 accounts and the unposted vouchers, of 4 balanced lines each, spread over
// the 12 periods of one year, written through the cursor before the clock starts. Each side then
// posts every voucher, in one engine transaction per voucher over `JV`, `GLHist` and `GLActual`,
// each commit durable on both sides (its pages synced before the commit returns, as the posting
// frame's commit is):
//   poster:   PostUnposted with the voucher poster: the components' table locks on `JV` and `GLActual`, the
//             unposted vouchers chosen through the `Posted` index, and per voucher the frame's
//             transaction, the voucher and its lines read again, the balance and account checks,
//             the posted flag set, 4 history rows appended and 4 totals added (a keyed look-up in
//             `GLActual`, the row changed or inserted);
//   straight: per voucher, through LocalCursors on the same four tables: the transaction, the
//             `JV` row found by key and read, its 4 lines read through a range on `JVDet`, the
//             posted flag set (ModifyRecord), 4 `GLHist` records appended, and per line the
//             `GLActual` row found by key and changed (or a record appended), then Commit.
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

#include "app/ledger/voucher_poster.h"
#include "app/schema/company_creator.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "poster_timing.h"
#include "table_cursor.h"

namespace {

constexpr int32_t kLines = 4;
constexpr int32_t kAccounts = 50;
constexpr int16_t kYear = 2026;

struct Line {
  int32_t account;
  double amount;  // in the engine's currency type
};

std::vector<std::vector<Line>> MakeVouchers(int32_t count) {
  std::mt19937 random(2026);
  std::vector<std::vector<Line>> vouchers(static_cast<size_t>(count));
  for (auto& lines : vouchers) {
    int64_t balance = 0;
    for (int32_t n = 1; n < kLines; ++n) {
      const int64_t units = static_cast<int64_t>(random() % 10'000'000) - 5'000'000;
      lines.push_back({1 + static_cast<int32_t>(random() % kAccounts), static_cast<double>(units) / 10'000});
      balance += units;
    }
    lines.push_back({1 + static_cast<int32_t>(random() % kAccounts), static_cast<double>(-balance) / 10'000});
  }
  return vouchers;
}

using bench_support::TableCursor;

// A folder of its own for each company of each run (two runs at once must not share one), made
// new under the system's temporary folder.
std::filesystem::path MakeCompanyFolder(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("ledger_post_bench_" + name + ".XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for " + name);
  return pattern;
}

// A company folder with its tables and the vouchers, open in `database`; the folder goes with it.
struct Company {
  Company(cairn::TCairnSession& session, const std::string& name, const std::vector<std::vector<Line>>& vouchers)
      : folder(MakeCompanyFolder(name)) {
    database.SetSessionName(session.SessionName());
    database.SetDatabaseName(name);
    database.SetDirectory(folder.string());
    database.Open();
    kestal::CreateCompanyTables(database);
    Local().StartTransaction();
    TableCursor accounts(Local(), "GLAccnt");
    for (int32_t id = 1; id <= kAccounts; ++id) {
      accounts.Clear();
      accounts.Set<int32_t>("GLAccountID", id);
      accounts.SetText("GLAccount", std::to_string(1000 + id));
      accounts.SetText("AccountName", "Account " + std::to_string(id));
      accounts.Set<int16_t>("AccountType", static_cast<int16_t>(1 + id % 5));
      accounts.cursor().AppendRecord(accounts.record());
    }
    TableCursor jv(Local(), "JV");
    TableCursor det(Local(), "JVDet");
    const auto count = static_cast<int32_t>(vouchers.size());
    for (int32_t id = 1; id <= count; ++id) {
      jv.Clear();
      jv.Set<int32_t>("JVID", id);
      jv.Set<int16_t>("GLYear", kYear);
      jv.Set<int16_t>("GLPeriod", static_cast<int16_t>(1 + id % 12));
      jv.Set<int32_t>("JVNumber", 1000 + id);
      jv.SetText("Source", "GL");
      jv.SetText("TransType", "JV");
      jv.Set<int32_t>("TransDate", cairn::kDateDelta + 46'000 + id % 365);
      jv.SetText("TransDescription", "Voucher " + std::to_string(id));
      jv.Set<int16_t>("Posted", 0);
      jv.Set<int16_t>("AutoReverse", 0);
      jv.cursor().AppendRecord(jv.record());
      int32_t seq = 0;
      for (const Line& line : vouchers[static_cast<size_t>(id - 1)]) {
        det.Clear();
        det.Set<int32_t>("JVID", id);
        det.Set<int32_t>("Seq", ++seq);
        det.Set<int32_t>("GLAccountID", line.account);
        det.Set<double>("GLAmount", line.amount);
        det.cursor().AppendRecord(det.record());
      }
    }
    Local().Commit();
  }
  ~Company() {
    database.Close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  cairn::LocalDatabase& Local() { return dynamic_cast<cairn::LocalDatabase&>(*database.EngineDatabase()); }

  // Every period total of every `GLActual` row, in 1/10,000 units.
  int64_t Checksum() {
    TableCursor totals(Local(), "GLActual");
    int64_t sum = 0;
    totals.cursor().First();
    while (totals.cursor().GetNextRecord(totals.record()) == 0) {
      for (int period = 1; period <= 12; ++period) {
        const double amount = totals.Get<double>(("Amount" + std::to_string(period)).c_str());
        sum += static_cast<int64_t>(amount * 10'000 + (amount < 0 ? -0.5 : 0.5)) * period;
      }
    }
    return sum;
  }

  std::filesystem::path folder;
  cairn::TCairnDatabase database;
};

int64_t PostStraight(Company& company, int32_t count) {
  cairn::LocalDatabase& database = company.Local();
  TableCursor jv(database, "JV"), det(database, "JVDet"), history(database, "GLHist"), totals(database, "GLActual");
  const int16_t f_account = det.Field("GLAccountID"), f_amount = det.Field("GLAmount");
  struct Read {
    int32_t account;
    double amount;
  };
  std::vector<Read> lines;
  std::vector<uint8_t> bound(det.record().size());
  int64_t posted = 0;
  for (int32_t id = 1; id <= count; ++id) {
    database.StartTransaction({"JV", "GLHist", "GLActual"});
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
  const auto count = static_cast<int32_t>(state.range(0));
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
BENCHMARK(BM_PostVouchers)->Arg(10'000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
