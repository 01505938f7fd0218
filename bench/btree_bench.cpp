// Index B-trees against SQLite through the whole record path, on the same rows, in the same run,
// with caches of equal bytes.
//
// Rows: 1,000,000 records of two integers, K (a fixed pseudo-random permutation of 0..999,999,
// indexed) and V = 7 K (not indexed):
//   ours:   a table made through a cursor (K with the non-unique index ByK, V), opened shared as every
//           workstation opens it, so each transaction takes the table's locks in the lock file and
//           each commit writes through its undo journal;
//   SQLite: CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v INTEGER) with CREATE INDEX on k, its
//           default rollback journal, synchronous=OFF (the engine's default does not sync either).
//   Insert: every row, in transactions of 1,000 (ours: StartTransaction, InitRecordBuffer,
//           SetFieldData and AppendRecord per row, Commit; SQLite: BEGIN, a prepared INSERT per
//           row, COMMIT). A transaction of ours keeps every page it changed in the cache until its
//           commit (nothing of a transaction reaches the files before it commits), so the cache
//           grows past its size by what one transaction changes and gives that back at the
//           commit; SQLite writes pages out to the database file when its cache is full.
//   Seek:   200,000 exact seeks of random existing values of K, the row's V read (ours: FindKey on
//           ByK, GetCurrentRecord and GetFieldData; SQLite: a prepared SELECT v ... WHERE k = ?).
// System calls: a commit of ours takes the table's write lock (fcntl on the lock file, the
// headers read again with pread), writes the journal (made with O_EXCL, one pwrite, removed at the
// end), each run of changed pages with one pwrite and each header with one, and gives the locks
// back; a record or index page that misses the cache is one pread (outside a transaction after
// the table's read lock, an fcntl). SQLite takes its locks with fcntl on the database file, reads
// its change counter, makes and deletes its journal and moves pages of 4 KiB with pread and pwrite.
// The argument gives both sides that many MiB of cache: SQLite's cache_size, and ours split between
// records and index pages by bench_database::SplitCache. Each reports ns per row for both and
// speed_ratio = SQLite time / our time (above 1: faster than SQLite). BTREE_BENCH_ROWS sets another
// row count.
// Order: the side that runs first changes with every iteration (side_by_side.h); Insert runs one
// iteration per cache size, ours first.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/core/values/key_encoding.h"
#include "engine/cursor/local/local_cursor.h"
#include "side_by_side.h"

namespace {

using cairn::LocalCursor;

const int32_t kSeeks = bench_support::Sized<int32_t>(200'000, 2'000);
constexpr int32_t kPerTransaction = 1'000;
constexpr int16_t kK = 1, kV = 2;

int32_t Rows() {
  const char* rows = std::getenv("BTREE_BENCH_ROWS");
  return rows != nullptr ? std::max(1, std::atoi(rows)) : bench_support::Sized(1'000'000, 10'000);
}

const std::vector<int32_t>& Values() {
  static const std::vector<int32_t> values = [] {
    std::vector<int32_t> out(static_cast<size_t>(Rows()));
    std::iota(out.begin(), out.end(), 0);
    std::shuffle(out.begin(), out.end(), std::mt19937(20261212));
    return out;
  }();
  return values;
}

// Both sides' files for one cache size; made and filled by the first Insert (or Seek) that asks.
class Sides {
 public:
  explicit Sides(int64_t cache_bytes)
      : cache_bytes_(cache_bytes), bench_("btree_bench", {.cache = bench_database::SplitCache(cache_bytes)}) {}

  // Our table, made anew and opened shared.
  LocalCursor& NewOurs() {
    ours_.reset();
    ours_ = std::make_unique<LocalCursor>(bench_.Database());
    ours_->SetTableName("Rows");
    cairn::TableDefinition definition;
    definition.Fields = {bench_database::Field(kK, "K", cairn::kFieldTypeInteger),
                         bench_database::Field(kV, "V", cairn::kFieldTypeInteger)};
    definition.Secondaries = {bench_database::IndexOn("ByK", kK)};
    bench_database::CreateShared(*ours_, definition);
    ours_->SetIndexName("ByK");
    record_.resize(static_cast<size_t>(ours_->GetRecordSize()));
    return *ours_;
  }

  // SQLite's table, made anew.
  sqlite3* NewSqlite() {
    CloseSqlite();
    const std::string path = bench_.Path("rows.sqlite");
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &sqlite_);
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA cache_size=-" + std::to_string(cache_bytes_ / 1024));
    Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v INTEGER)");
    Exec("CREATE INDEX tk ON t(k)");
    return sqlite_;
  }

  ~Sides() {
    ours_.reset();
    CloseSqlite();
  }

  void InsertOurs(const std::vector<int32_t>& values) {
    cairn::LocalDatabase& database = bench_.Database();
    for (size_t i = 0; i < values.size();) {
      database.StartTransaction();
      for (int32_t n = 0; n < kPerTransaction && i < values.size(); ++n, ++i) {
        const int32_t v = values[i] * 7;
        ours_->InitRecordBuffer(record_);
        ours_->SetFieldData(kK, record_, reinterpret_cast<const uint8_t*>(&values[i]));
        ours_->SetFieldData(kV, record_, reinterpret_cast<const uint8_t*>(&v));
        ours_->AppendRecord(record_, {.resync = false});
      }
      database.Commit();
    }
  }

  void InsertSqlite(const std::vector<int32_t>& values) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite_, "INSERT INTO t(k, v) VALUES(?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < values.size();) {
      Exec("BEGIN");
      for (int32_t n = 0; n < kPerTransaction && i < values.size(); ++n, ++i) {
        sqlite3_bind_int(insert, 1, values[i]);
        sqlite3_bind_int(insert, 2, values[i] * 7);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      Exec("COMMIT");
    }
    sqlite3_finalize(insert);
  }

  // V of the row with K = value, or 0.
  int64_t SeekOurs(int32_t value) {
    uint8_t key[5];
    key[0] = 1;
    cairn::EncodeIntegerKey(value, key + 1);
    if (!ours_->FindKey({.key = key, .field_count = 1})) return 0;
    if (ours_->GetCurrentRecord(record_) != 0) return 0;
    int32_t v = 0;
    ours_->GetFieldData(kV, record_, {reinterpret_cast<uint8_t*>(&v), sizeof v});
    return v;
  }

  int64_t SeekSqlite(int32_t value) {
    if (!seek_) sqlite3_prepare_v2(sqlite_, "SELECT v FROM t WHERE k = ?", -1, &seek_, nullptr);
    sqlite3_bind_int(seek_, 1, value);
    int64_t v = 0;
    if (sqlite3_step(seek_) == SQLITE_ROW) v = sqlite3_column_int64(seek_, 0);
    sqlite3_reset(seek_);
    return v;
  }

  bool Filled() const { return ours_ != nullptr && sqlite_ != nullptr; }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr); }
  void CloseSqlite() {
    if (seek_) sqlite3_finalize(seek_);
    seek_ = nullptr;
    if (sqlite_) sqlite3_close(sqlite_);
    sqlite_ = nullptr;
  }

  int64_t cache_bytes_;
  bench_database::BenchDatabase bench_;
  std::unique_ptr<LocalCursor> ours_;
  std::vector<uint8_t> record_;
  sqlite3* sqlite_ = nullptr;
  sqlite3_stmt* seek_ = nullptr;
};

// Closed by main once the runs end: the engine's own statics must outlive the tables.
std::unique_ptr<Sides> sides_of_cache[2];

Sides& SidesFor(int64_t mib) {
  std::unique_ptr<Sides>& slot = sides_of_cache[mib > 2 ? 1 : 0];
  if (!slot) slot = std::make_unique<Sides>(mib << 20);
  return *slot;
}

void Insert(benchmark::State& state) {
  Sides& sides = SidesFor(state.range(0));
  const std::vector<int32_t>& values = Values();
  side_by_side::Totals totals;
  for (auto _ : state) {
    sides.NewOurs();
    sides.NewSqlite();
    side_by_side::TimeBoth(
        state, totals, static_cast<int64_t>(values.size()),
        [&] {
          sides.InsertOurs(values);
          return 0;
        },
        [&] {
          sides.InsertSqlite(values);
          return 0;
        });
  }
  side_by_side::Report(state, totals);
}

void Seek(benchmark::State& state) {
  Sides& sides = SidesFor(state.range(0));
  const std::vector<int32_t>& values = Values();
  if (!sides.Filled()) {
    sides.NewOurs();
    sides.InsertOurs(values);
    sides.NewSqlite();
    sides.InsertSqlite(values);
  }
  std::mt19937 random(7);
  std::vector<int32_t> probes(kSeeks);
  for (int32_t& probe : probes) probe = static_cast<int32_t>(random() % values.size());
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeProbes(
        state, totals, probes, [&](int32_t probe) { return sides.SeekOurs(probe); },
        [&](int32_t probe) { return sides.SeekSqlite(probe); });
  }
  side_by_side::Report(state, totals);
}

BENCHMARK(Insert)->ArgName("cache_mib")->Arg(2)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Seek)->ArgName("cache_mib")->Arg(2)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (std::unique_ptr<Sides>& sides : sides_of_cache) sides.reset();
  return 0;
}
