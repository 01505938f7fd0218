// What one single-row INSERT costs when it is its own transaction, on a small table and on a large
// one: the cost must not grow with the rows already there. Against SQLite on the same rows, in the
// same run.
//
// Table: an integer primary key, an indexed integer and a text of about ten characters:
//   ours:   CREATE TABLE Cost (ID INTEGER, K INTEGER, Name VARCHAR(20), PRIMARY KEY (ID)) with
//           CREATE INDEX CostK ON Cost (K), opened shared as the SQL statements open it;
//   SQLite: CREATE TABLE Cost(ID INTEGER PRIMARY KEY, K INTEGER, Name TEXT) with an index on K.
// Each size (the argument: rows before the timed INSERTs) has tables of its own, filled on both
// sides in one transaction before anything is timed (ours through a cursor's AppendRecord,
// SQLite through a prepared INSERT), so both hold the same rows.
// Timed per iteration, on both sides: kInserts INSERTs outside any transaction, so each INSERT
// takes its locks, writes its journal and its pages, and commits. The second argument says how:
//   0 parameters: three parameters through one statement prepared once (ours:
//     TQueryStatement::Execute with new values; SQLite: bind, sqlite3_step, sqlite3_reset);
//   1 text: each INSERT's own text with its values, prepared, run and dropped (ours: a
//     TQueryStatement's Prepare and Execute, which opens the table; SQLite: sqlite3_prepare_v2,
//     sqlite3_step, sqlite3_finalize).
// New keys above the filled ones; K scrambled over the table. Which side runs first alternates
// from one iteration to the next.
// Caches: both sides SQLite's default of 2,000 KiB (bench_database.h). Durability: our commits
// write to the system without forcing the disk, so SQLite runs with synchronous=OFF (its rollback
// journal kept, made and deleted at every commit).
// Reported: ours_us_per_insert, sqlite_us_per_insert and speed_ratio = SQLite time / ours. The
// cost at 100 rows against that at 100,000 rows tells whether it grows with the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "bench_tables.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/sql/query_statement.h"

namespace {

const int32_t kInserts = bench_support::Sized<int32_t>(500, 50);

int32_t KeyOf(int32_t i) { return static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % 100'003u); }

class Tables {
 public:
  explicit Tables(int32_t rows) : bench_("insert_cost_bench"), next_(rows + 1) {
    cairn::LocalCursor::RegisterWithDatabases();
    bench_.Session().SetPrivateDir(bench_.Path(""));
    sqlite3_open(bench_.Path("cost.sqlite").c_str(), &sqlite_);
    Theirs("PRAGMA synchronous=OFF");
    Ours("CREATE TABLE Cost (ID INTEGER, K INTEGER, Name VARCHAR(20), PRIMARY KEY (ID))");
    Ours("CREATE INDEX CostK ON Cost (K)");
    Theirs("CREATE TABLE Cost (ID INTEGER PRIMARY KEY, K INTEGER, Name TEXT)");
    Theirs("CREATE INDEX CostK ON Cost (K)");
    Fill(rows);
  }
  ~Tables() {
    if (sqlite_ != nullptr) sqlite3_close(sqlite_);
  }
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  sqlite3* Sqlite() { return sqlite_; }
  cairn::DatabaseHandle Use() { return bench_.Use(); }
  // The first key of the next run of count new rows.
  int32_t TakeKeys(int32_t count) {
    const int32_t first = next_;
    next_ += count;
    return first;
  }

 private:
  void Ours(const std::string& sql) {
    cairn::TQueryStatement statement(Use());
    statement.Prepare(sql);
    statement.Execute();
  }
  void Theirs(const std::string& sql) { sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr); }

  void Fill(int32_t rows) {
    auto cursor = bench_.Database().OpenCursor({.table_name = "Cost", .open = {.exclusive = true}});
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite_, "INSERT INTO Cost VALUES(?, ?, ?)", -1, &insert, nullptr);
    Theirs("BEGIN");
    bench_.Database().StartTransaction();
    char name[24];
    for (int32_t i = 1; i <= rows; ++i) {
      const int32_t id = i;
      const int32_t k = KeyOf(i);
      std::snprintf(name, sizeof(name), "name %d", k);
      cursor->InitRecordBuffer(record);
      cursor->SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&id));
      cursor->SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&k));
      cursor->SetFieldData(3, record, reinterpret_cast<const uint8_t*>(name));
      cursor->AppendRecord(record, {.resync = false});
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_int(insert, 2, k);
      sqlite3_bind_text(insert, 3, name, -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    bench_.Database().Commit();
    Theirs("COMMIT");
    sqlite3_finalize(insert);
  }

  bench_database::BenchDatabase bench_;
  sqlite3* sqlite_ = nullptr;
  int32_t next_;
};

void SingleRowInserts(benchmark::State& state) {
  Tables tables(static_cast<int32_t>(state.range(0)));
  cairn::TQueryStatement statement(tables.Use());
  statement.Prepare("INSERT INTO Cost VALUES (?, ?, ?)");
  std::array<cairn::FieldDescriptor, 3> descriptors = bench_tables::IdKeyNameParams();
  sqlite3_stmt* reference = nullptr;
  sqlite3_prepare_v2(tables.Sqlite(), "INSERT INTO Cost VALUES (?, ?, ?)", -1, &reference, nullptr);

  const bool text = state.range(1) != 0;
  const auto text_of = [](int32_t id) {
    const int32_t k = KeyOf(id);
    return "INSERT INTO Cost VALUES (" + std::to_string(id) + ", " + std::to_string(k) + ", 'name " +
           std::to_string(k) + "')";
  };
  const auto ours = [&](int32_t first) {
    uint8_t values[32] = {};
    values[0] = values[5] = values[10] = 1;  // not null
    int64_t count = 0;
    for (int32_t id = first; id < first + kInserts; ++id) {
      if (text) {
        cairn::TQueryStatement once(tables.Use());
        once.Prepare(text_of(id));
        once.Execute();
        count += once.RowsAffected();
        continue;
      }
      const int32_t k = KeyOf(id);
      std::memcpy(values + 1, &id, 4);
      std::memcpy(values + 6, &k, 4);
      std::snprintf(reinterpret_cast<char*>(values + 11), 20, "name %d", k);
      statement.Execute({.descriptors = descriptors, .values = values});
      count += statement.RowsAffected();
    }
    return count;
  };
  const auto theirs = [&](int32_t first) {
    int64_t count = 0;
    char name[20];
    for (int32_t id = first; id < first + kInserts; ++id) {
      if (text) {
        sqlite3_stmt* once = nullptr;
        sqlite3_prepare_v2(tables.Sqlite(), text_of(id).c_str(), -1, &once, nullptr);
        sqlite3_step(once);
        sqlite3_finalize(once);
        count += sqlite3_changes(tables.Sqlite());
        continue;
      }
      const int32_t k = KeyOf(id);
      std::snprintf(name, sizeof(name), "name %d", k);
      sqlite3_bind_int(reference, 1, id);
      sqlite3_bind_int(reference, 2, k);
      sqlite3_bind_text(reference, 3, name, -1, SQLITE_STATIC);
      sqlite3_step(reference);
      sqlite3_reset(reference);
      count += sqlite3_changes(tables.Sqlite());
    }
    return count;
  };
  const auto seconds = [](auto&& work, int32_t first, int64_t& count) {
    const auto start = std::chrono::steady_clock::now();
    count = work(first);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };

  double our_seconds = 0;
  double their_seconds = 0;
  int64_t inserts = 0;
  bool ours_first = true;
  for (auto _ : state) {
    const int32_t first = tables.TakeKeys(kInserts);
    int64_t our_count = 0;
    int64_t their_count = 0;
    if (ours_first) {
      our_seconds += seconds(ours, first, our_count);
      their_seconds += seconds(theirs, first, their_count);
    } else {
      their_seconds += seconds(theirs, first, their_count);
      our_seconds += seconds(ours, first, our_count);
    }
    if (our_count != kInserts || their_count != kInserts) state.SkipWithError("an INSERT added no row");
    inserts += kInserts;
    ours_first = !ours_first;
  }
  sqlite3_finalize(reference);
  state.counters["ours_us_per_insert"] = our_seconds * 1e6 / static_cast<double>(inserts);
  state.counters["sqlite_us_per_insert"] = their_seconds * 1e6 / static_cast<double>(inserts);
  state.counters["speed_ratio"] = their_seconds / our_seconds;
}

BENCHMARK(SingleRowInserts)
    ->ArgsProduct({{100, 100'000}, {0, 1}})
    ->ArgNames({"rows", "text"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_support::Sized<int64_t>(4, 1));

}  // namespace

BENCHMARK_MAIN();
