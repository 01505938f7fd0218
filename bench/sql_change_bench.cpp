// Data-changing statements against SQLite on the same rows and indexes, in the same run, each side
// through the path its callers take (SQL_BENCH_ROWS sets another row count than 1,000,000):
//   InsertParams: 100,000 single-row INSERTs of three parameters through one statement prepared
//                 once, inside one transaction (new keys each iteration). Per row both sides take
//                 the values, check the primary key, and add the record and its key; ours also
//                 hashes the record (RecordHash). One commit at the end.
//   UpdateRange:  an UPDATE of 10% of the rows chosen by a range of an indexed column (the same
//                 rows each iteration), the text prepared and executed each time. Per row both walk
//                 the index, read the record and write it back (no key changes); ours also locks
//                 the record, as a user's edit would, and holds the lock until its batch commits:
//                 outside a transaction ours commits every 8,192 rows (the default commit interval
//                 with these caches), SQLite once at the end.
//   DeleteRange:  a DELETE of 10% of those rows by such a range (another tenth each iteration), as
//                 UpdateRange, each row losing its record and both its keys.
//   SingleInsert: 100 single-row INSERTs of three parameters through one statement prepared once,
//                 each its own transaction (ours outside a transaction, SQLite in autocommit), into
//                 a table of the argument's rows (100 or 100,000, the shape of UpdateRange's, made
//                 before the clock starts); the 100 rows are deleted again, untimed, after each
//                 iteration. The cost of one INSERT should not grow with the table: compare the two
//                 arguments' ours_ns_per_row.
// Diagnostics beside them, no targets: UpdateRangeSmallBatches and DeleteRangeSmallBatches run the
// same statements with COMMIT INTERVAL 256 on our side (the delete takes the tenths after those of
// DeleteRange), so that each batch holds few record locks; the gap to UpdateRange and DeleteRange
// is what holding thousands of record locks at once costs.
// Caches: ours are SQLite's default size (bench_database.h). Durability: our commits write to the
// system without forcing the disk, so SQLite runs with synchronous=OFF (its rollback journal kept).
// Order: the side that runs first changes with every iteration (side_by_side.h).
// Statistics: our planner reads each table's record count and counts the keys of an index range
// when it plans a condition; SQLite's tables are analysed (ANALYZE: row counts and rows per key),
// the nearest it keeps to the same knowledge.
// Each reports ns per changed row for both sides and speed_ratio = SQLite time / ours.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "bench_tables.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/sql/query_statement.h"
#include "side_by_side.h"

namespace {

int32_t Rows() {
  const char* rows = std::getenv("SQL_BENCH_ROWS");
  return rows != nullptr ? std::max(1000, std::atoi(rows)) : bench_support::Sized(1'000'000, 10'000);
}
const int32_t kInserts = bench_support::Sized<int32_t>(100'000, 1'000);

// K runs over 1..n in a scrambled order.
int32_t KeyOf(int32_t i, int32_t n) {
  return static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % static_cast<uint64_t>(n)) + 1;
}

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  ~Workspace() {
    if (sqlite_ != nullptr) sqlite3_close(sqlite_);
  }
  sqlite3* Sqlite() { return sqlite_; }
  cairn::DatabaseHandle Use() { return bench_.Use(); }
  cairn::LocalDatabase& Database() { return bench_.Database(); }

  int32_t Ours(const std::string& sql) {
    cairn::TQueryStatement statement(Use());
    statement.Prepare(sql);
    statement.Execute();
    return statement.RowsAffected();
  }
  int32_t Theirs(const std::string& sql) {
    sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr);
    return sqlite3_changes(sqlite_);
  }
  // A table "One<rows>" of Upd's shape holding rows 1..rows on both sides, made at the first call.
  std::string SingleInsertTable(int32_t rows) {
    const std::string name = "One" + std::to_string(rows);
    if (made_.insert(rows).second) {
      Ours("CREATE TABLE " + name + " (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
      Ours("CREATE INDEX " + name + "K ON " + name + " (K)");
      Theirs("CREATE TABLE " + name + " (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER)");
      Theirs("CREATE INDEX " + name + "K ON " + name + " (K)");
      Fill(name, rows);
      Theirs("ANALYZE " + name);
    }
    return name;
  }
  // The first K of the next tenth of Del that no delete has taken yet.
  int32_t TakeDeleteRange(int32_t tenth) {
    const int32_t first = next_delete_;
    next_delete_ += tenth;
    return first;
  }

 private:
  Workspace() : bench_("sql_change_bench") {
    cairn::RegisterLocalKinds();
    bench_.Session().SetPrivateDir(bench_.Path(""));
    sqlite3_open(bench_.Path("change.sqlite").c_str(), &sqlite_);
    Theirs("PRAGMA synchronous=OFF");
    const int32_t n = Rows();
    for (const char* table : {"Upd", "Del"}) {
      const std::string name = table;
      Ours("CREATE TABLE " + name + " (ID INTEGER, K INTEGER, V INTEGER, PRIMARY KEY (ID))");
      Ours("CREATE INDEX " + name + "K ON " + name + " (K)");
      Theirs("CREATE TABLE " + name + " (ID INTEGER PRIMARY KEY, K INTEGER, V INTEGER)");
      Theirs("CREATE INDEX " + name + "K ON " + name + " (K)");
      Fill(name, n);
    }
    Ours("CREATE TABLE Ins (ID INTEGER, K INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
    Theirs("CREATE TABLE Ins (ID INTEGER PRIMARY KEY, K INTEGER, Name VARCHAR(20))");
    Theirs("ANALYZE");
  }

  void Fill(const std::string& table, int32_t n) {
    auto cursor = bench_.Database().OpenCursor({.table_name = table, .open = {.exclusive = true}});
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite_, ("INSERT INTO " + table + " VALUES(?, ?, ?)").c_str(), -1, &insert, nullptr);
    Theirs("BEGIN");
    bench_.Database().StartTransaction();
    for (int32_t i = 1; i <= n; ++i) {
      const int32_t values[] = {i, KeyOf(i, n), i % 1000};
      cursor->InitRecordBuffer(record);
      for (int16_t f = 0; f < 3; ++f) {
        cursor->SetFieldData(static_cast<int16_t>(f + 1), record, reinterpret_cast<const uint8_t*>(&values[f]));
        sqlite3_bind_int(insert, f + 1, values[f]);
      }
      cursor->AppendRecord(record, {.resync = false});
      sqlite3_step(insert);
      sqlite3_reset(insert);
      if (i % 100'000 == 0) {
        bench_.Database().Commit();
        bench_.Database().StartTransaction();
      }
    }
    bench_.Database().Commit();
    Theirs("COMMIT");
    sqlite3_finalize(insert);
  }

  bench_database::BenchDatabase bench_;
  sqlite3* sqlite_ = nullptr;
  int32_t next_delete_ = 1;
  std::set<int32_t> made_;
};

void InsertParams(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  cairn::TQueryStatement statement(workspace.Use());
  statement.Prepare("INSERT INTO Ins VALUES (?, ?, ?)");
  std::array<cairn::FieldDescriptor, 3> descriptors = bench_tables::IdKeyNameParams();
  sqlite3_stmt* reference = nullptr;
  sqlite3_prepare_v2(workspace.Sqlite(), "INSERT INTO Ins VALUES (?, ?, ?)", -1, &reference, nullptr);
  side_by_side::Totals totals;
  // The table lives as long as the workspace: a repetition goes on after the keys of the last.
  static int32_t base = 0;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, kInserts,
        [&] {
          workspace.Database().StartTransaction();
          uint8_t values[32] = {};
          values[0] = values[5] = values[10] = 1;
          int64_t count = 0;
          for (int32_t i = 1; i <= kInserts; ++i) {
            const int32_t id = base + i;
            const int32_t k = i % 977;
            std::memcpy(values + 1, &id, 4);
            std::memcpy(values + 6, &k, 4);
            std::snprintf(reinterpret_cast<char*>(values + 11), 20, "name %d", k);
            statement.Execute({.descriptors = descriptors, .values = values});
            count += statement.RowsAffected();
          }
          workspace.Database().Commit();
          return count;
        },
        [&] {
          sqlite3_exec(workspace.Sqlite(), "BEGIN", nullptr, nullptr, nullptr);
          int64_t count = 0;
          char name[20];
          for (int32_t i = 1; i <= kInserts; ++i) {
            const int32_t k = i % 977;
            std::snprintf(name, sizeof(name), "name %d", k);
            sqlite3_bind_int(reference, 1, base + i);
            sqlite3_bind_int(reference, 2, k);
            sqlite3_bind_text(reference, 3, name, -1, SQLITE_STATIC);
            sqlite3_step(reference);
            sqlite3_reset(reference);
            count += sqlite3_changes(workspace.Sqlite());
          }
          sqlite3_exec(workspace.Sqlite(), "COMMIT", nullptr, nullptr, nullptr);
          return count;
        });
    base += kInserts;
  }
  sqlite3_finalize(reference);
  side_by_side::Report(state, totals);
}

constexpr int32_t kSingleInserts = 100;

void SingleInsert(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  const auto rows = static_cast<int32_t>(state.range(0));
  const std::string table = workspace.SingleInsertTable(rows);
  const std::string sql = "INSERT INTO " + table + " VALUES (?, ?, ?)";
  cairn::TQueryStatement statement(workspace.Use());
  statement.Prepare(sql);
  cairn::FieldDescriptor descriptors[3];
  for (int f = 0; f < 3; ++f) {
    descriptors[f].SetType(cairn::kFieldTypeInteger);
    descriptors[f].SetFieldSize(4);
    descriptors[f].SetOffset(static_cast<uint16_t>(5 * f));
  }
  sqlite3_stmt* reference = nullptr;
  sqlite3_prepare_v2(workspace.Sqlite(), sql.c_str(), -1, &reference, nullptr);
  const auto values_of = [&](int32_t i) {
    const int32_t id = rows + i;
    return std::array<int32_t, 3>{id, KeyOf(id, 2 * rows + kSingleInserts), id % 1000};
  };
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, kSingleInserts,
        [&] {
          uint8_t values[15] = {};
          int64_t count = 0;
          for (int32_t i = 1; i <= kSingleInserts; ++i) {
            const auto row = values_of(i);
            for (int f = 0; f < 3; ++f) {
              values[5 * f] = 1;
              std::memcpy(values + 5 * f + 1, &row[static_cast<size_t>(f)], 4);
            }
            statement.Execute({.descriptors = descriptors, .values = values});
            count += statement.RowsAffected();
          }
          return count;
        },
        [&] {
          int64_t count = 0;
          for (int32_t i = 1; i <= kSingleInserts; ++i) {
            const auto row = values_of(i);
            for (int f = 0; f < 3; ++f) sqlite3_bind_int(reference, f + 1, row[static_cast<size_t>(f)]);
            sqlite3_step(reference);
            sqlite3_reset(reference);
            count += sqlite3_changes(workspace.Sqlite());
          }
          return count;
        });
    const std::string undo = "DELETE FROM " + table + " WHERE ID > " + std::to_string(rows);
    if (workspace.Ours(undo) != kSingleInserts || workspace.Theirs(undo) != kSingleInserts) {
      state.SkipWithError("the inserted rows were not there to delete");
    }
  }
  sqlite3_finalize(reference);
  side_by_side::Report(state, totals);
}

// " COMMIT INTERVAL n" for our side of a diagnostic, nothing for the measured phases.
std::string Interval(int32_t commit_interval) {
  return commit_interval > 0 ? " COMMIT INTERVAL " + std::to_string(commit_interval) : std::string();
}

void RunUpdateRange(benchmark::State& state, int32_t commit_interval) {
  Workspace& workspace = Workspace::Get();
  const int32_t tenth = Rows() / 10;
  const std::string sql = "UPDATE Upd SET V = V + 1 WHERE K BETWEEN 1 AND " + std::to_string(tenth);
  const std::string ours = sql + Interval(commit_interval);
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, tenth, [&] { return workspace.Ours(ours); }, [&] { return workspace.Theirs(sql); });
  }
  side_by_side::Report(state, totals);
}

void RunDeleteRange(benchmark::State& state, int32_t commit_interval) {
  Workspace& workspace = Workspace::Get();
  const int32_t tenth = Rows() / 10;
  side_by_side::Totals totals;
  for (auto _ : state) {
    const int32_t first = workspace.TakeDeleteRange(tenth);
    const std::string sql =
        "DELETE FROM Del WHERE K BETWEEN " + std::to_string(first) + " AND " + std::to_string(first + tenth - 1);
    const std::string ours = sql + Interval(commit_interval);
    side_by_side::TimeBoth(
        state, totals, tenth, [&] { return workspace.Ours(ours); }, [&] { return workspace.Theirs(sql); });
  }
  side_by_side::Report(state, totals);
}

constexpr int32_t kSmallBatch = 256;

void UpdateRange(benchmark::State& state) { RunUpdateRange(state, 0); }
void DeleteRange(benchmark::State& state) { RunDeleteRange(state, 0); }
void UpdateRangeSmallBatches(benchmark::State& state) { RunUpdateRange(state, kSmallBatch); }
void DeleteRangeSmallBatches(benchmark::State& state) { RunDeleteRange(state, kSmallBatch); }

BENCHMARK(InsertParams)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SingleInsert)
    ->ArgName("rows")
    ->Arg(100)
    ->Arg(bench_support::Sized(100'000, 1'000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_support::Sized<int64_t>(20, 2));
BENCHMARK(UpdateRange)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DeleteRange)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(UpdateRangeSmallBatches)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DeleteRangeSmallBatches)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
