// The remote cursor on loopback against the local cursor and SQLite, on the same rows in one run.
//
// Rows: 100,000 records of an integer key (1..N), a text of 30 and a float, with a unique primary
// index on the key, written once through a local cursor; SQLite holds the same rows in
// t(id INTEGER PRIMARY KEY, name TEXT, amount REAL). A database server of this process serves the
// folder on 127.0.0.1; the remote session logs in over TCP as a program on another machine would.
// Every side has the cache of SQLite's default 2,000 KiB (the server's engine and the local one each).
//   Find:  2,000 reads of random existing keys, every column of the row read. Ours: FindKey on the
//          primary index and the record it stood on (GetCurrentRecordBuffer), through the remote
//          cursor (one request, 350, whose reply carries the record) and through a local cursor of
//          the same folder; SQLite: a prepared SELECT ... WHERE id = ?. Reported: the remote
//          cursor against the local one (FindRemoteAgainstLocal) and against SQLite
//          (FindRemoteAgainstSqlite), with round_trip_us, a request that does no work (an unlock of
//          semaphore 0, which no table holds) timed on the same cursor, and target_ratio = remote /
//          (2 × local + one round trip): at most 1 is the target.
//   Keyed read: the same finds as a table dataset reads a record by key, FindKey and then
//          GetCurrentRecord into the caller's buffer, remote against local (KeyedReadRemoteAgainstLocal).
//          Reported: round_trip_us as above and round_trips_beyond_local = (remote − local) / one
//          round trip: at most 1.3 is the target (the search's reply carries the record).
//   Scan:  every row in key order, every column read: the remote cursor fetching 100 records per
//          request (its read-ahead) against a local cursor's First and GetNextRecord; target:
//          remote at most 3 times the local scan (ours_over_reference).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/core/database/local_session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/tcp_remote_connection.h"
#include "engine/core/values/key_encoding.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/data_server.h"
#include "loopback_server.h"
#include "side_by_side.h"

namespace {

const int32_t kRows = bench_support::Sized<int32_t>(100'000, 2'000);
const int32_t kFinds = bench_support::Sized<int32_t>(2'000, 200);
constexpr int32_t kReadAhead = 100;
constexpr int16_t kId = 1, kName = 2, kAmount = 3;

std::string NameOf(int32_t i) {
  return "Customer " + std::to_string(static_cast<uint32_t>(i) * 2654435761u % 1'000'003);
}
double AmountOf(int32_t i) { return (static_cast<uint32_t>(i) * 40503u % 100'000) / 100.0; }

// Every column of the record, summed into a check value both sides must agree on.
int64_t Columns(const cairn::TDataCursor& cursor, std::span<const uint8_t> record) {
  int32_t id = 0;
  double amount = 0;
  char name[31] = {};
  cursor.GetFieldData(kId, record, {reinterpret_cast<uint8_t*>(&id), 4});
  cursor.GetFieldData(kName, record, {reinterpret_cast<uint8_t*>(name), 31});
  cursor.GetFieldData(kAmount, record, {reinterpret_cast<uint8_t*>(&amount), 8});
  return id + static_cast<int64_t>(std::strlen(name)) + static_cast<int64_t>(amount);
}

// The primary index's key of an id: its null flag, then the integer.
std::array<uint8_t, 5> KeyOf(int32_t id) {
  std::array<uint8_t, 5> key{1};
  cairn::EncodeIntegerKey(id, key.data() + 1);
  return key;
}

int64_t Find(cairn::TDataCursor& cursor, int32_t id) {
  if (!cursor.FindKey({.key = KeyOf(id)})) return 0;
  return Columns(cursor, cursor.GetCurrentRecordBuffer());
}

// A table dataset's read by key: the search, then the record it stands on into the caller's buffer.
int64_t KeyedRead(cairn::TDataCursor& cursor, int32_t id, std::vector<uint8_t>& record) {
  if (!cursor.FindKey({.key = KeyOf(id)}) || cursor.GetCurrentRecord(record) != 0) return 0;
  return Columns(cursor, record);
}

int64_t Scan(cairn::TDataCursor& cursor, std::vector<uint8_t>& record) {
  int64_t sum = 0;
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) sum += Columns(cursor, record);
  return sum;
}

// The folder with its table, a server of this process serving it, a remote session logged in and
// cursors of both kinds on the table, and the SQLite copy.
class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }

  cairn::TDataCursor& Local() { return *local_cursor_; }
  cairn::TDataCursor& Remote() { return *remote_cursor_; }

  int64_t SqliteFind(int32_t id) {
    sqlite3_bind_int(find_, 1, id);
    int64_t sum = 0;
    if (sqlite3_step(find_) == SQLITE_ROW) {
      char name[31] = {};
      side_by_side::CopySqliteText(find_, 1, name, sizeof name);
      sum = sqlite3_column_int(find_, 0) + static_cast<int64_t>(std::strlen(name)) +
            static_cast<int64_t>(sqlite3_column_double(find_, 2));
    }
    sqlite3_reset(find_);
    return sum;
  }

 private:
  Workspace() : local_("remote_cursor_bench") {
    cairn::RegisterLocalKinds();
    cairn::RemoteCursor::RegisterWithDatabases();
    MakeTable();
    StartServer();
    MakeSqlite();
  }
  ~Workspace() {
    sqlite3_finalize(find_);
    sqlite3_close(db_);
    remote_cursor_.Reset();
    remote_database_.Reset();
    remote_session_.reset();
    local_cursor_.Reset();
    server_engine_.Stop();
  }

  void MakeTable() {
    cairn::TableDefinition definition;
    definition.Fields = {bench_database::Field(kId, "Id", cairn::kFieldTypeInteger),
                         bench_database::Field(kName, "Name", cairn::kFieldTypeString, 30),
                         bench_database::Field(kAmount, "Amount", cairn::kFieldTypeFloat)};
    cairn::IndexDescriptor primary;
    primary.SetFieldNumber(0, kId);
    definition.Primary = primary;
    cairn::LocalCursor maker(local_.Database());
    maker.SetTableName("Rows");
    bench_database::CreateShared(maker, definition);
    std::vector<uint8_t> record(static_cast<size_t>(maker.GetRecordSize()));
    for (int32_t i = 1; i <= kRows;) {
      local_.Database().StartTransaction();
      for (int32_t n = 0; n < 1'000 && i <= kRows; ++n, ++i) {
        const std::string name = NameOf(i);
        const double amount = AmountOf(i);
        maker.InitRecordBuffer(record);
        maker.SetFieldData(kId, record, reinterpret_cast<const uint8_t*>(&i));
        maker.SetFieldData(kName, record, reinterpret_cast<const uint8_t*>(name.c_str()));
        maker.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
        maker.AppendRecord(record, {.resync = false});
      }
      local_.Database().Commit();
    }
    maker.Close();
    local_cursor_ = local_.Database().OpenCursor({.table_name = "Rows"});
  }

  void StartServer() {
    // The server's caches hold the bytes the local cursor's engine holds.
    const bench_database::CacheBytes cache;
    server_engine_.Settings().SetMaxTableDataBufferSize(cache.records);
    server_engine_.Settings().SetMaxTableIndexBufferSize(cache.index_pages);
    server_engine_.Settings().SetMaxTableDataBufferCount(1 << 24);
    server_engine_.Settings().SetMaxTableIndexBufferCount(1 << 24);
    cairn::TDataServer& server = bench_support::StartLoopbackServer(server_engine_, local_.Path("cairnsrv.scf"));
    server.Configuration().AddDatabase("Bench", "", std::filesystem::path(local_.Path("Rows")).parent_path().string());
    server.Configuration().AddDatabaseUser("Bench", "Admin", cairn::kAllRights);

    cairn::RemoteLinkSettings link;
    link.RemotePort = server.MainPort();
    link.RemoteUser = "Admin";
    link.RemotePassword = "quorbix";
    auto made = std::make_unique<cairn::TcpRemoteConnection>(server_engine_, link);
    cairn::TcpRemoteConnection& connection = *made;
    remote_session_ = std::make_unique<cairn::RemoteSession>(server_engine_, std::move(made));
    connection.Connect();
    connection.Login();
    remote_session_->SendSessionParams();
    remote_database_ = remote_session_->OpenRemoteDatabase("Bench");
    remote_cursor_ = remote_database_->OpenCursor({.table_name = "Rows"});
    remote_cursor_->SetBlockReadSize(kReadAhead);
  }

  void MakeSqlite() {
    sqlite3_open(local_.Path("rows.sqlite").c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA synchronous=OFF; CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t(id, name, amount) VALUES(?, ?, ?)", -1, &insert, nullptr);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (int32_t i = 1; i <= kRows; ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, AmountOf(i));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db_, "SELECT id, name, amount FROM t WHERE id = ?", -1, &find_, nullptr);
  }

  // Declared in the order they start; they stop in reverse.
  bench_database::BenchDatabase local_;
  cairn::TDataEngine server_engine_;
  cairn::CursorHandle local_cursor_;
  std::unique_ptr<cairn::RemoteSession> remote_session_;
  cairn::RemoteDatabaseHandle remote_database_;
  cairn::CursorHandle remote_cursor_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
};

std::vector<int32_t> Probes() {
  std::mt19937 random(11);
  std::vector<int32_t> probes(kFinds);
  for (int32_t& probe : probes) probe = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(kRows));
  return probes;
}

// Seconds per request of a call that does no work on the server.
double RoundTrip(cairn::TDataCursor& cursor) {
  constexpr int kTrips = 500;
  const double start = side_by_side::Now();
  for (int i = 0; i < kTrips; ++i) cursor.UnlockSemaphore(0);
  return (side_by_side::Now() - start) / kTrips;
}

// Seconds per lookup through each cursor, and of one round trip.
struct RemoteAndLocal {
  double remote = 0;
  double local = 0;
  double round_trip = 0;
};

// Times lookup(cursor, id) over the probes through the remote cursor and the local one, and a round
// trip after each turn; reports both sides and round_trip_us.
template <class Lookup>
RemoteAndLocal TimeRemoteAgainstLocal(benchmark::State& state, Lookup&& lookup) {
  Workspace& workspace = Workspace::Get();
  const std::vector<int32_t> probes = Probes();
  side_by_side::Totals totals;
  double round_trip = 0;
  for (auto _ : state) {
    side_by_side::TimeProbes(
        state, totals, probes, [&](int32_t id) { return lookup(workspace.Remote(), id); },
        [&](int32_t id) { return lookup(workspace.Local(), id); });
    round_trip += RoundTrip(workspace.Remote());
  }
  side_by_side::Report(state, totals, "local");
  const double rows = static_cast<double>(totals.rows);
  const RemoteAndLocal times{.remote = totals.ours / rows,
                             .local = totals.reference / rows,
                             .round_trip = round_trip / static_cast<double>(totals.turns)};
  state.counters["round_trip_us"] = times.round_trip * 1e6;
  return times;
}

void FindRemoteAgainstLocal(benchmark::State& state) {
  const RemoteAndLocal times = TimeRemoteAgainstLocal(state, Find);
  state.counters["target_ratio"] = times.remote / (2 * times.local + times.round_trip);
}

void KeyedReadRemoteAgainstLocal(benchmark::State& state) {
  // Both cursors are on the same table: one buffer serves the side that runs.
  std::vector<uint8_t> record(static_cast<size_t>(Workspace::Get().Local().GetRecordSize()));
  const RemoteAndLocal times = TimeRemoteAgainstLocal(
      state, [&](cairn::TDataCursor& cursor, int32_t id) { return KeyedRead(cursor, id, record); });
  state.counters["round_trips_beyond_local"] = (times.remote - times.local) / times.round_trip;
}

void FindRemoteAgainstSqlite(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  const std::vector<int32_t> probes = Probes();
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeProbes(
        state, totals, probes, [&](int32_t id) { return Find(workspace.Remote(), id); },
        [&](int32_t id) { return workspace.SqliteFind(id); });
  }
  side_by_side::Report(state, totals);
}

void ScanRemoteAgainstLocal(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  std::vector<uint8_t> remote_record(static_cast<size_t>(workspace.Remote().GetRecordSize()));
  std::vector<uint8_t> local_record(static_cast<size_t>(workspace.Local().GetRecordSize()));
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, kRows, [&] { return Scan(workspace.Remote(), remote_record); },
        [&] { return Scan(workspace.Local(), local_record); });
  }
  side_by_side::Report(state, totals, "local");
  state.counters["ours_over_reference"] = totals.ours / totals.reference;
}

BENCHMARK(FindRemoteAgainstLocal)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(KeyedReadRemoteAgainstLocal)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(FindRemoteAgainstSqlite)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(ScanRemoteAgainstLocal)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
