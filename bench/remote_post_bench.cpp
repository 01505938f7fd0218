// Posting journal vouchers through the voucher poster on a company of a database server, against
// the same posting on a local folder and the same rows written through SQLite's C API, in one run.
//
// Every side starts from the same rows, written before the clock starts: 50 accounts and 10,000
// unposted vouchers of 4 balanced lines each over the 12 periods of one year. Each side posts every
// voucher in one transaction per voucher, each commit durable (synced before it returns):
//   remote: PostUnposted with the voucher poster, as the program runs it on a server company: a
//           remote session of the components (the program's remote session kind: the login and the
//           data enciphered, as the program always asks) on a database server of this process
//           listening on 127.0.0.1, which serves the company's folder; every table operation is a
//           request to the server, whose engine does the work;
//   local:  the same PostUnposted on a local session over a folder of the same rows;
//   sqlite: the same rows in SQLite tables made from the company schema (the same keys and
//           indexes), synchronous=FULL; per voucher BEGIN, the voucher read by key, its lines read,
//           each line's account looked up, the posted flag set, 4 history rows inserted and per line
//           the totals row of the year found and updated (or inserted), COMMIT, through prepared
//           statements.
// Cache bytes: the server's engine, the local one and SQLite's page cache each hold what the
// components' engine is set to (records and index pages together for SQLite).
// The server counts the requests the remote run sends (every entry of its request table counts
// before it works), and the loopback round trip is timed on the same link (an unlock of semaphore
// 0, a request that does no work) before and after the run. The target bound is
// local + 1.5 × round trip × requests.
// Order: the side that runs first turns with each iteration (remote, local, sqlite).
// Reported, on the wall clock (the process's processor time beside it, the server's threads included,
// as they run in this process): milliseconds of each side, round_trip_us, requests and requests_per_voucher,
// bound_ms and bound_holds (1 when remote ≤ bound), remote_over_local, and the ratios to SQLite
// (remote_over_sqlite, local_over_sqlite). The requests of one voucher by code go to stderr.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ledger/voucher_poster.h"
#include "bench_size.h"
#include "company_sqlite_schema.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/data_server.h"
#include "loopback_server.h"
#include "voucher_company.h"

namespace {

using bench_support::Company;
using bench_support::Line;

const int kRoundTrips = bench_support::Sized<int>(2'000, 100);

// Counts every request the server's main port serves, by code.
class RequestCounter {
 public:
  explicit RequestCounter(cairn::TDataServer& server) {
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
      const cairn::RequestEntry* entry = server.Requests().Find(static_cast<uint16_t>(code));
      if (entry == nullptr) continue;
      cairn::RequestEntry counted = *entry;
      counted.handler = [this, code, handler = entry->handler](cairn::RequestScope& request) {
        counts_[code].fetch_add(1, std::memory_order_relaxed);
        handler(request);
      };
      server.Requests().Add(static_cast<uint16_t>(code), std::move(counted));
    }
  }
  void Reset() {
    for (auto& count : counts_) count.store(0, std::memory_order_relaxed);
  }
  int64_t Total() const {
    int64_t total = 0;
    for (const auto& count : counts_) total += count.load(std::memory_order_relaxed);
    return total;
  }
  // The codes sent, most first, per voucher.
  void Print(int64_t vouchers) const {
    std::vector<std::pair<int64_t, uint32_t>> sent;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
      if (const int64_t n = counts_[code].load(std::memory_order_relaxed)) sent.emplace_back(n, code);
    }
    std::sort(sent.rbegin(), sent.rend());
    std::fprintf(stderr, "requests per voucher by code:");
    for (const auto& [n, code] : sent) {
      std::fprintf(stderr, " %u:%.2f", code, static_cast<double>(n) / static_cast<double>(vouchers));
    }
    std::fprintf(stderr, "\n");
  }

 private:
  std::array<std::atomic<int64_t>, 0x10000> counts_{};
};

// A database server of this process on 127.0.0.1, with the components' cache bytes, serving
// folders as databases the bench's login may use.
class BenchServer {
 public:
  BenchServer(const cairn::TCairnEngine& client, const std::string& folder) {
    auto& settings = engine_.Settings();
    settings.SetMaxTableDataBufferSize(client.MaxTableDataBufferSize());
    settings.SetMaxTableDataBufferCount(client.MaxTableDataBufferCount());
    settings.SetMaxTableIndexBufferSize(client.MaxTableIndexBufferSize());
    settings.SetMaxTableIndexBufferCount(client.MaxTableIndexBufferCount());
    settings.SetMaxTableBlobBufferSize(client.MaxTableBlobBufferSize());
    settings.SetMaxTableBlobBufferCount(client.MaxTableBlobBufferCount());
    server_ = &bench_support::StartLoopbackServer(engine_, folder + "/cairnsrv.scf");
    counter_ = std::make_unique<RequestCounter>(*server_);
  }
  ~BenchServer() { engine_.Stop(); }

  void Serve(const std::string& name, const std::filesystem::path& folder) {
    server_->Configuration().AddDatabase(name, "", folder.string());
    server_->Configuration().AddDatabaseUser(name, kUser, cairn::kAllRights);
  }
  int Port() const { return server_->MainPort(); }
  RequestCounter& Counter() { return *counter_; }

  static constexpr const char* kUser = "Admin";
  static constexpr const char* kPassword = "quorbix";

 private:
  cairn::TDataEngine engine_;
  cairn::TDataServer* server_ = nullptr;
  std::unique_ptr<RequestCounter> counter_;
};

// The same rows in SQLite, posted as the poster posts them.
class SqliteCompany {
 public:
  SqliteCompany(const std::filesystem::path& file, const std::vector<std::vector<Line>>& vouchers,
                int64_t cache_bytes) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    Exec("PRAGMA synchronous=FULL");
    Exec("PRAGMA cache_size=-" + std::to_string(cache_bytes / 1024));
    Exec("BEGIN");
    for (const std::string& statement : bench_support::SqliteCompanySchema()) Exec(statement);
    sqlite3_stmt* account = Prepare(
        "INSERT INTO GLAccnt(GLAccountID, GLAccount, AccountName, AccountType) "
        "VALUES(?, ?, ?, ?)");
    for (int32_t id = 1; id <= bench_support::kAccounts; ++id) {
      sqlite3_bind_int(account, 1, id);
      sqlite3_bind_text(account, 2, std::to_string(1000 + id).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(account, 3, ("Account " + std::to_string(id)).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(account, 4, 1 + id % 5);
      Step(account);
    }
    sqlite3_finalize(account);
    sqlite3_stmt* jv = Prepare(
        "INSERT INTO JV(JVID, GLYear, GLPeriod, JVNumber, Source, TransType, TransDate, "
        "TransDescription, Posted, AutoReverse) VALUES(?, ?, ?, ?, 'GL', 'JV', ?, ?, 0, 0)");
    sqlite3_stmt* det = Prepare("INSERT INTO JVDet(JVID, Seq, GLAccountID, GLAmount) VALUES(?, ?, ?, ?)");
    for (int32_t id = 1; id <= static_cast<int32_t>(vouchers.size()); ++id) {
      sqlite3_bind_int(jv, 1, id);
      sqlite3_bind_int(jv, 2, bench_support::kYear);
      sqlite3_bind_int(jv, 3, 1 + id % 12);
      sqlite3_bind_int(jv, 4, 1000 + id);
      sqlite3_bind_int(jv, 5, cairn::kDateDelta + 46'000 + id % 365);
      sqlite3_bind_text(jv, 6, ("Voucher " + std::to_string(id)).c_str(), -1, SQLITE_TRANSIENT);
      Step(jv);
      int32_t seq = 0;
      for (const Line& line : vouchers[static_cast<size_t>(id - 1)]) {
        sqlite3_bind_int(det, 1, id);
        sqlite3_bind_int(det, 2, ++seq);
        sqlite3_bind_int(det, 3, line.account);
        sqlite3_bind_double(det, 4, line.amount);
        Step(det);
      }
    }
    sqlite3_finalize(jv);
    sqlite3_finalize(det);
    Exec("COMMIT");
  }
  ~SqliteCompany() { sqlite3_close(db_); }

  int64_t Post(int32_t count) {
    sqlite3_stmt* voucher =
        Prepare("SELECT GLYear, GLPeriod, JVNumber, TransDate, TransDescription FROM JV WHERE JVID = ? AND Posted = 0");
    sqlite3_stmt* lines = Prepare("SELECT GLAccountID, GLAmount FROM JVDet WHERE JVID = ? ORDER BY Seq");
    sqlite3_stmt* account = Prepare("SELECT 1 FROM GLAccnt WHERE GLAccountID = ?");
    sqlite3_stmt* posted = Prepare("UPDATE JV SET Posted = 1 WHERE JVID = ?");
    sqlite3_stmt* history = Prepare(
        "INSERT INTO GLHist(GLAccountID, GLYear, GLPeriod, Source, TransType, JVNumber, TransDate, Amount, "
        "TransDescription, VendorID, APInvoiceID, ChequeID, CustomerID, ARInvoiceID, PaymentID, JVID) "
        "VALUES(?, ?, ?, 'GL', 'JV', ?, ?, ?, ?, 0, 0, 0, 0, 0, 0, ?)");
    std::array<sqlite3_stmt*, 13> total{}, change{}, insert{};
    for (int period = 1; period <= 12; ++period) {
      const std::string field = "Amount" + std::to_string(period);
      total[period] = Prepare("SELECT " + field + " FROM GLActual WHERE GLAccountID = ? AND GLYear = ?");
      change[period] = Prepare("UPDATE GLActual SET " + field + " = ? WHERE GLAccountID = ? AND GLYear = ?");
      insert[period] =
          Prepare("INSERT INTO GLActual(GLAccountID, GLYear, ActualBudget, " + field + ") VALUES(?, ?, 'A', ?)");
    }
    struct Read {
      int32_t account;
      double amount;
    };
    std::vector<Read> read;
    int64_t done = 0;
    for (int32_t id = 1; id <= count; ++id) {
      Exec("BEGIN");
      sqlite3_bind_int(voucher, 1, id);
      if (sqlite3_step(voucher) != SQLITE_ROW) {
        sqlite3_reset(voucher);
        Exec("ROLLBACK");
        continue;
      }
      const int year = sqlite3_column_int(voucher, 0);
      const int period = sqlite3_column_int(voucher, 1);
      const int number = sqlite3_column_int(voucher, 2);
      const int date = sqlite3_column_int(voucher, 3);
      const std::string description(reinterpret_cast<const char*>(sqlite3_column_text(voucher, 4)));
      sqlite3_reset(voucher);
      read.clear();
      sqlite3_bind_int(lines, 1, id);
      while (sqlite3_step(lines) == SQLITE_ROW) {
        read.push_back({sqlite3_column_int(lines, 0), sqlite3_column_double(lines, 1)});
      }
      sqlite3_reset(lines);
      bool known = true;
      for (const Read& line : read) {
        sqlite3_bind_int(account, 1, line.account);
        known = known && sqlite3_step(account) == SQLITE_ROW;
        sqlite3_reset(account);
      }
      if (!known) {
        Exec("ROLLBACK");
        continue;
      }
      sqlite3_bind_int(posted, 1, id);
      Step(posted);
      for (const Read& line : read) {
        sqlite3_bind_int(history, 1, line.account);
        sqlite3_bind_int(history, 2, year);
        sqlite3_bind_int(history, 3, period);
        sqlite3_bind_int(history, 4, number);
        sqlite3_bind_int(history, 5, date);
        sqlite3_bind_double(history, 6, line.amount);
        sqlite3_bind_text(history, 7, description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(history, 8, id);
        Step(history);
      }
      for (const Read& line : read) {
        sqlite3_stmt* find = total[static_cast<size_t>(period)];
        sqlite3_bind_int(find, 1, line.account);
        sqlite3_bind_int(find, 2, year);
        if (sqlite3_step(find) == SQLITE_ROW) {
          const double sum = sqlite3_column_double(find, 0) + line.amount;
          sqlite3_reset(find);
          sqlite3_stmt* update = change[static_cast<size_t>(period)];
          sqlite3_bind_double(update, 1, static_cast<double>(std::llround(sum * 10'000)) / 10'000);
          sqlite3_bind_int(update, 2, line.account);
          sqlite3_bind_int(update, 3, year);
          Step(update);
        } else {
          sqlite3_reset(find);
          sqlite3_stmt* add = insert[static_cast<size_t>(period)];
          sqlite3_bind_int(add, 1, line.account);
          sqlite3_bind_int(add, 2, year);
          sqlite3_bind_double(add, 3, line.amount);
          Step(add);
        }
      }
      Exec("COMMIT");
      ++done;
    }
    for (sqlite3_stmt* statement : {voucher, lines, account, posted, history}) sqlite3_finalize(statement);
    for (int period = 1; period <= 12; ++period) {
      sqlite3_finalize(total[period]);
      sqlite3_finalize(change[period]);
      sqlite3_finalize(insert[period]);
    }
    return done;
  }

  // Every period total of every `GLActual` row, in 1/10,000 units, as Company::Checksum sums them.
  int64_t Checksum() {
    std::string columns;
    for (int period = 1; period <= 12; ++period)
      columns += (period > 1 ? ", " : "") + ("Amount" + std::to_string(period));
    sqlite3_stmt* rows = Prepare("SELECT " + columns + " FROM GLActual");
    int64_t sum = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int period = 1; period <= 12; ++period) {
        const double amount = sqlite3_column_double(rows, period - 1);
        sum += static_cast<int64_t>(amount * 10'000 + (amount < 0 ? -0.5 : 0.5)) * period;
      }
    }
    sqlite3_finalize(rows);
    return sum;
  }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "unknown";
      sqlite3_free(error);
      throw std::runtime_error(sql + ": " + message);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    return statement;
  }
  void Step(sqlite3_stmt* statement) {
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (result != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }

  sqlite3* db_ = nullptr;
};

// Seconds per request of a call the server does no work for, on a cursor of the remote database.
double RoundTrip(cairn::TCairnDatabase& remote) {
  cairn::CursorHandle cursor = remote.EngineDatabase()->OpenCursor({.table_name = "JV"});
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRoundTrips; ++i) cursor->UnlockSemaphore(0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRoundTrips;
}

struct SideTimes {
  double wall = 0;
  double cpu = 0;
};

template <class Side>
auto Timed(SideTimes& times, Side&& side) {
  const auto start = std::chrono::steady_clock::now();
  const std::clock_t cpu_start = std::clock();
  auto result = side();
  times.cpu += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  times.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

bool AllPosted(const kestal::PostingOutcome& outcome, int32_t count) {
  return outcome.posted == count && outcome.failures.empty();
}

void BM_PostThroughServer(benchmark::State& state) {
  // CI posts 20, to see that every document still posts.
  const auto count = static_cast<int32_t>(bench_support::Sized<int64_t>(state.range(0), 20));
  const std::vector<std::vector<Line>> vouchers = bench_support::MakeVouchers(count);
  cairn::RegisterLocalKinds();
  cairn::InstallRemoteSessionKind();
  cairn::RemoteCursor::RegisterWithDatabases();
  cairn::DatasetComponents components;
  const cairn::TCairnEngine& engine = components.Engine();
  const int64_t cache_bytes = static_cast<int64_t>(engine.MaxTableDataBufferSize()) + engine.MaxTableIndexBufferSize();

  cairn::TCairnSession local;
  local.SetSessionName("benchLocal");
  local.Open();
  const std::filesystem::path scratch = bench_support::MakeCompanyFolder("server");
  BenchServer server(engine, scratch.string());
  cairn::TCairnSession remote;
  remote.SetSessionName("benchRemote");
  remote.SetSessionType(cairn::stRemote);
  remote.SetRemoteHost("127.0.0.1");
  remote.SetRemotePort(server.Port());
  remote.SetRemoteEncryption(true);
  remote.SetRemoteUser(BenchServer::kUser);
  remote.SetRemotePassword(BenchServer::kPassword);
  remote.Open();

  SideTimes remote_times, local_times, sqlite_times;
  double round_trip = 0;
  int64_t requests = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    const std::string suffix = std::to_string(turn);
    auto served = std::make_unique<Company>(local, "Served" + suffix, vouchers);
    served->database.Close();
    server.Serve("Served" + suffix, served->folder);
    cairn::TCairnDatabase database;
    database.SetSessionName(remote.SessionName());
    database.SetDatabaseName("ServedBench");
    database.SetRemoteDatabase("Served" + suffix);
    database.Open();
    auto local_company = std::make_unique<Company>(local, "Local" + suffix, vouchers);
    auto sqlite = std::make_unique<SqliteCompany>(scratch / ("sqlite" + suffix + ".db"), vouchers, cache_bytes);

    double trip = RoundTrip(database);
    kestal::PostingOutcome remote_outcome, local_outcome;
    int64_t sqlite_posted = 0;
    const auto never_stop = [](const std::string&) { return false; };
    const std::function<void()> sides[] = {
        [&] {
          server.Counter().Reset();
          remote_outcome =
              Timed(remote_times, [&] { return kestal::PostUnposted<kestal::VoucherPoster>(database, never_stop); });
          requests += server.Counter().Total();
        },
        [&] {
          local_outcome = Timed(local_times, [&] {
            return kestal::PostUnposted<kestal::VoucherPoster>(local_company->database, never_stop);
          });
        },
        [&] { sqlite_posted = Timed(sqlite_times, [&] { return sqlite->Post(count); }); },
    };
    for (int side = 0; side < 3; ++side) sides[(turn + side) % 3]();
    if (turn == 0) server.Counter().Print(count);
    trip += RoundTrip(database);
    round_trip += trip / 2;
    ++turn;

    database.Close();
    served->database.Open();
    if (!AllPosted(remote_outcome, count) || !AllPosted(local_outcome, count) || sqlite_posted != count) {
      state.SkipWithError("not every voucher was posted");
    } else if (served->Checksum() != local_company->Checksum() || sqlite->Checksum() != local_company->Checksum()) {
      state.SkipWithError("the sides wrote different totals");
    }
  }
  remote.Close();
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);

  const double runs = static_cast<double>(turn);
  const double remote_s = remote_times.wall / runs, local_s = local_times.wall / runs,
               sqlite_s = sqlite_times.wall / runs;
  round_trip /= runs;
  const double per_run_requests = static_cast<double>(requests) / runs;
  const double bound = local_s + 1.5 * round_trip * per_run_requests;
  state.counters["remote_ms"] = remote_s * 1e3;
  state.counters["local_ms"] = local_s * 1e3;
  state.counters["sqlite_ms"] = sqlite_s * 1e3;
  state.counters["remote_cpu_ms"] = remote_times.cpu / runs * 1e3;
  state.counters["local_cpu_ms"] = local_times.cpu / runs * 1e3;
  state.counters["sqlite_cpu_ms"] = sqlite_times.cpu / runs * 1e3;
  state.counters["round_trip_us"] = round_trip * 1e6;
  state.counters["requests"] = per_run_requests;
  state.counters["requests_per_voucher"] = per_run_requests / count;
  state.counters["bound_ms"] = bound * 1e3;
  state.counters["bound_holds"] = remote_s <= bound ? 1 : 0;
  state.counters["remote_over_local"] = remote_s / local_s;
  state.counters["remote_over_sqlite"] = remote_s / sqlite_s;
  state.counters["local_over_sqlite"] = local_s / sqlite_s;
  state.SetLabel("wall clock");
}
BENCHMARK(BM_PostThroughServer)
    ->Arg(10'000)
    ->Iterations(bench_support::Sized<int64_t>(3, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
