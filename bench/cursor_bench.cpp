// The table cursor against SQLite on the same rows and indexes, in the same run.
//
// Rows: 1,000,000 records of an integer key (1..N in order), two texts, a float and a date, with a
// unique primary index on the key and one secondary index on the first text:
//   ours:   a table made through a cursor and opened shared, its records written with AppendRecord,
//           read with FindKey and GetNextRecord, through the whole engine (session, database, open
//           table, cache, lock file, journal);
//   SQLite: CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount REAL, day INTEGER)
//           with CREATE INDEX on name, its default journal and synchronous=OFF (the engine's
//           default does not sync either).
//   Append: all rows in transactions of 1,000, their commits included (ours: StartTransaction,
//           AppendRecord per row, Commit through the undo journal; SQLite: BEGIN, a prepared INSERT
//           per row, COMMIT). A transaction of ours keeps the pages it changed in the cache until
//           its commit, so the cache grows past its size by what one transaction changes; SQLite
//           writes pages out when its cache is full.
//   Find:   200,000 reads of random existing keys, every column of the row read (ours: FindKey on
//           the primary index and the record it stands on; SQLite: a prepared SELECT ... WHERE
//           id = ?).
//   Scan:   every row in key order, every column read (ours: First and GetNextRecord; SQLite:
//           SELECT ... ORDER BY id).
// Both sides read every column's value into the same kind of place: the numbers into variables,
// each text copied into a zeroed buffer of its column's size (ours with GetFieldData, SQLite's
// from sqlite3_column_text and sqlite3_column_bytes) and measured there with strlen.
// System calls: a read of ours that misses the cache takes the table's read lock (an fcntl on the
// lock file, the data header read with pread, a stat for a journal), reads with one pread (a scan
// reads ahead, several records a call) and gives the lock back (fcntl); a commit takes the write
// lock, writes its journal (made with O_EXCL, one pwrite, removed), one pwrite per run of changed
// pages and one per header. SQLite takes its shared lock with fcntl on the database file at each
// statement, reads its change counter, looks for a journal (stat) and reads pages of 4 KiB with
// pread; its commit makes, writes and deletes its journal.
// Both sides cache about as much: SQLite its default 2,000 KiB, ours 1,792 KiB of index pages and
// 256 KiB of records (the engine's defaults are 64 KiB and 32 KiB). Random reads of a million
// records find few of them cached whatever the share, while the index pages they pass are shared.
// Each reports ns per row for both and speed_ratio = SQLite time / our time (above 1: faster than
// SQLite). CURSOR_BENCH_ROWS sets another row count.
// Order: the side that runs first changes with every iteration (side_by_side.h); Append runs two
// iterations, one with each side first.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/values/key_encoding.h"
#include "engine/cursor/local/local_cursor.h"
#include "side_by_side.h"

namespace {

using bench_database::Field;
using cairn::IndexDescriptor;
using cairn::LocalCursor;

const int32_t kFinds = bench_support::Sized<int32_t>(200'000, 2'000);
constexpr int32_t kPerTransaction = 1'000;

int32_t Rows() {
  const char* rows = std::getenv("CURSOR_BENCH_ROWS");
  return rows != nullptr ? std::max(1, std::atoi(rows)) : bench_support::Sized(1'000'000, 10'000);
}

// The values of row i (from 1).
struct RowValues {
  std::string name;
  std::string city;
  double amount = 0;
  int32_t day = 0;
};

RowValues Values(int32_t i) {
  static const char* const kCities[] = {"Aberdeen", "Bristol", "Cardiff", "Dundee", "Exeter", "Fife", "Glasgow"};
  const uint32_t mixed = static_cast<uint32_t>(i) * 2654435761u;
  return {"Customer " + std::to_string(mixed % 1'000'003), kCities[mixed % 7], (mixed % 100'000) / 100.0,
          738'000 + static_cast<int32_t>(mixed % 3'650)};
}

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  std::string Path(const char* name) const { return bench_.Path(name); }
  cairn::LocalDatabase& Database() { return bench_.Database(); }
  cairn::TDataEngine& Engine() { return bench_.Engine(); }

 private:
  Workspace() : bench_("cursor_bench") {}

  bench_database::BenchDatabase bench_;
};

// Our table through one cursor.
class OurTable {
 public:
  static constexpr int16_t kId = 1, kName = 2, kCity = 3, kAmount = 4, kDay = 5;

  explicit OurTable(bool create) : cursor_(Workspace::Get().Database()) {
    cursor_.SetTableName("Rows");
    if (create) {
      cairn::TableDefinition definition;
      definition.Fields = {Field(kId, "Id", cairn::kFieldTypeInteger),
                           Field(kName, "Name", cairn::kFieldTypeString, 30),
                           Field(kCity, "City", cairn::kFieldTypeString, 20),
                           Field(kAmount, "Amount", cairn::kFieldTypeFloat), Field(kDay, "Day", cairn::kFieldTypeDate)};
      IndexDescriptor primary;
      primary.SetFieldNumber(0, kId);
      definition.Primary = primary;
      definition.Secondaries = {bench_database::IndexOn("ByName", kName)};
      bench_database::CreateShared(cursor_, definition);
    } else {
      cursor_.Open();
    }
    record_.resize(static_cast<size_t>(cursor_.GetRecordSize()));
  }

  void AppendAll(int32_t rows) {
    cairn::LocalDatabase& database = Workspace::Get().Database();
    for (int32_t i = 1; i <= rows;) {
      database.StartTransaction();
      for (int32_t n = 0; n < kPerTransaction && i <= rows; ++n, ++i) {
        const RowValues values = Values(i);
        cursor_.InitRecordBuffer(record_);
        cursor_.SetFieldData(kId, record_, reinterpret_cast<const uint8_t*>(&i));
        cursor_.SetFieldData(kName, record_, reinterpret_cast<const uint8_t*>(values.name.c_str()));
        cursor_.SetFieldData(kCity, record_, reinterpret_cast<const uint8_t*>(values.city.c_str()));
        cursor_.SetFieldData(kAmount, record_, reinterpret_cast<const uint8_t*>(&values.amount));
        cursor_.SetFieldData(kDay, record_, reinterpret_cast<const uint8_t*>(&values.day));
        cursor_.AppendRecord(record_, {.resync = false});
      }
      database.Commit();
    }
  }

  // Every column of the row with that key, summed into a check value.
  int64_t Find(int32_t id) {
    uint8_t key[5];
    key[0] = 1;
    cairn::EncodeIntegerKey(id, key + 1);
    if (!cursor_.FindKey({.key = key})) return 0;
    if (cursor_.GetCurrentRecord(record_) != 0) return 0;
    return Columns();
  }

  int64_t Scan() {
    int64_t sum = 0;
    cursor_.First();
    while (cursor_.GetNextRecord(record_) == 0) sum += Columns();
    return sum;
  }

 private:
  int64_t Columns() {
    int32_t id = 0;
    double amount = 0;
    int32_t day = 0;
    char name[31] = {};
    char city[21] = {};
    cursor_.GetFieldData(kId, record_, {reinterpret_cast<uint8_t*>(&id), 4});
    cursor_.GetFieldData(kName, record_, {reinterpret_cast<uint8_t*>(name), 31});
    cursor_.GetFieldData(kCity, record_, {reinterpret_cast<uint8_t*>(city), 21});
    cursor_.GetFieldData(kAmount, record_, {reinterpret_cast<uint8_t*>(&amount), 8});
    cursor_.GetFieldData(kDay, record_, {reinterpret_cast<uint8_t*>(&day), 4});
    return id + static_cast<int64_t>(std::strlen(name)) + static_cast<int64_t>(std::strlen(city)) +
           static_cast<int64_t>(amount) + day;
  }

  LocalCursor cursor_;
  std::vector<uint8_t> record_;
};

class SqliteTable {
 public:
  explicit SqliteTable(bool create) {
    const std::string path = Workspace::Get().Path("rows.sqlite");
    if (create) std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    if (create) {
      Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, city TEXT, amount REAL, day INTEGER)");
      Exec("CREATE INDEX tname ON t(name)");
    }
  }
  ~SqliteTable() {
    if (find_) sqlite3_finalize(find_);
    sqlite3_close(db_);
  }

  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  void AppendAll(int32_t rows) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t(id, name, city, amount, day) VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (int32_t i = 1; i <= rows;) {
      Exec("BEGIN");
      for (int32_t n = 0; n < kPerTransaction && i <= rows; ++n, ++i) {
        const RowValues values = Values(i);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, values.name.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, values.city.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, values.amount);
        sqlite3_bind_int(insert, 5, values.day);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      Exec("COMMIT");
    }
    sqlite3_finalize(insert);
  }

  int64_t Find(int32_t id) {
    if (!find_) sqlite3_prepare_v2(db_, "SELECT id, name, city, amount, day FROM t WHERE id = ?", -1, &find_, nullptr);
    sqlite3_bind_int(find_, 1, id);
    int64_t sum = 0;
    if (sqlite3_step(find_) == SQLITE_ROW) sum = Columns(find_);
    sqlite3_reset(find_);
    return sum;
  }

  int64_t Scan() {
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db_, "SELECT id, name, city, amount, day FROM t ORDER BY id", -1, &scan, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) sum += Columns(scan);
    sqlite3_finalize(scan);
    return sum;
  }

 private:
  // As ours: the texts copied into buffers of the columns' sizes and measured there.
  static int64_t Columns(sqlite3_stmt* statement) {
    char name[31] = {};
    char city[21] = {};
    side_by_side::CopySqliteText(statement, 1, name, sizeof name);
    side_by_side::CopySqliteText(statement, 2, city, sizeof city);
    return sqlite3_column_int(statement, 0) + static_cast<int64_t>(std::strlen(name)) +
           static_cast<int64_t>(std::strlen(city)) + static_cast<int64_t>(sqlite3_column_double(statement, 3)) +
           sqlite3_column_int(statement, 4);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
};

// Both tables filled once for the reading benchmarks.
void EnsureFilled() {
  static bool filled = false;
  if (filled) return;
  OurTable ours(true);
  ours.AppendAll(Rows());
  SqliteTable sqlite(true);
  sqlite.AppendAll(Rows());
  filled = true;
}

void Append(benchmark::State& state) {
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, Rows(),
        [] {
          OurTable table(true);
          table.AppendAll(Rows());
          return 0;
        },
        [] {
          SqliteTable table(true);
          table.AppendAll(Rows());
          return 0;
        });
  }
  side_by_side::Report(state, totals);
}

void Find(benchmark::State& state) {
  EnsureFilled();
  std::mt19937 random(11);
  std::vector<int32_t> probes(kFinds);
  for (int32_t& probe : probes) probe = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(Rows()));
  OurTable our_table(false);
  SqliteTable sqlite_table(false);
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeProbes(
        state, totals, probes, [&](int32_t probe) { return our_table.Find(probe); },
        [&](int32_t probe) { return sqlite_table.Find(probe); });
  }
  side_by_side::Report(state, totals);
}

void Scan(benchmark::State& state) {
  EnsureFilled();
  OurTable our_table(false);
  SqliteTable sqlite_table(false);
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, Rows(), [&] { return our_table.Scan(); }, [&] { return sqlite_table.Scan(); });
  }
  side_by_side::Report(state, totals);
}

BENCHMARK(Append)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Find)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Scan)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
