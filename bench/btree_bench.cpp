// Index B-trees against SQLite on the same rows, in the same run.
//
// Rows: 1,000,000 records with one integer column whose values are a fixed pseudo-random
// permutation of 0..999,999. Both sides keep a table ordered by record id and one non-unique index
// on the column:
//   ours:   a data file (one record per row) with its primary RecordID index and a secondary index on
//           the column, written through the index trees (IndexTree::InsertKey);
//   SQLite: CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER) with CREATE INDEX on k, its default
//           journal, synchronous=OFF (the engine's default does not sync either).
//   Insert: all rows in one transaction, the final write-out included (our flush, SQLite's COMMIT);
//           our cache writes dirty pages out when it needs room, as SQLite's does.
//   Seek:   200,000 exact seeks of random existing values on the column's index, reading the record
//           id found (ours: IndexTree::SeekExactKey; SQLite: a prepared SELECT id ... WHERE k = ?).
// Each reports ns per row for both and speed_ratio = SQLite time / our time (above 1: faster than
// SQLite). Arg 0 uses both sides' default cache sizes; arg 1 gives both a 64 MiB cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/engine/data_engine.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/index_file.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/key_encoding.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/tree/index_tree.h"
#include "side_by_side.h"

namespace {

using cairn::IndexDescriptor;
using cairn::IndexKey;
using cairn::IndexTree;
using cairn::Pinned;
using cairn::TDataFile;
using cairn::TIndexFile;
using cairn::TRecord;

constexpr int32_t kRows = 1'000'000;
constexpr int32_t kSeeks = 200'000;
constexpr int64_t kLargeCache = 64LL << 20;

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  ~Workspace() {
    engine_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  const std::vector<int32_t>& Values() const { return values_; }
  std::string Path(const char* name) const { return directory_ + "/" + name; }
  cairn::TDataEngine& Engine() { return engine_; }

 private:
  Workspace() {
    char pattern[] = "/tmp/btree_bench.XXXXXX";
    directory_ = mkdtemp(pattern);
    engine_.Start("cairn.lck");
    values_.resize(kRows);
    std::iota(values_.begin(), values_.end(), 0);
    std::shuffle(values_.begin(), values_.end(), std::mt19937(20261212));
  }

  std::string directory_;
  cairn::TDataEngine engine_;
  std::vector<int32_t> values_;
};

// Our table: data file, index file, and a tree per index.
class OurTable {
 public:
  OurTable(bool create, bool large_cache) {
    // Flagged as in a transaction, as the rows are inserted in one: the cache keeps every changed
    // page until the final flush, whatever its configured size.
    table_.in_transaction = true;
    if (large_cache) {
      table_.limits.max_index_buffer_size = static_cast<int32_t>(kLargeCache);
      table_.limits.max_index_buffer_count = 1 << 20;
      table_.limits.max_data_buffer_size = static_cast<int32_t>(kLargeCache);
      table_.limits.max_data_buffer_count = 1 << 20;
    }
    Workspace& workspace = Workspace::Get();
    if (create) {
      std::filesystem::remove(workspace.Path("rows.dat"));
      std::filesystem::remove(workspace.Path("rows.idx"));
      std::vector<cairn::FieldDescriptor> fields(1);
      fields[0].SetNumber(1);
      fields[0].SetName("K");
      fields[0].SetType(cairn::kFieldTypeInteger);
      fields[0].SetFieldSize(4);
      fields[0].SetOffset(25);
      data_.CreateFile(Open(workspace.Path("rows.dat"), true));
      TDataFile::HeaderInfo info;
      info.index_page_size = 4096;
      info.blob_block_size = 512;
      data_.SetHeaderInfo(info);
      data_.SetFieldDescriptors(fields);
      index_.CreateFile(Open(workspace.Path("rows.idx"), true));
      IndexDescriptor secondary;
      secondary.SetName("ByK");
      secondary.SetFieldCount(1);
      secondary.SetFieldNumber(0, 1);
      secondary.SetKeyLength(9);
      index_.SetIndexDescriptor(1, secondary);
      index_.SetIndexCount(1);
    } else {
      data_.Open(Open(workspace.Path("rows.dat"), false));
      index_.Open(Open(workspace.Path("rows.idx"), false));
    }
    primary_key_ = cairn::IndexKeyForTable(0, index_.GetIndexDescriptor(0), data_, order_);
    secondary_key_ = cairn::IndexKeyForTable(1, index_.GetIndexDescriptor(1), data_, order_);
    primary_.SetIndex(primary_key_);
    secondary_.SetIndex(secondary_key_);
  }

  void Insert(int32_t value) {
    const int32_t number = data_.GetBufferCount() + 1;
    Pinned<TRecord> record = data_.GetRecord(number);
    record->SetRecordID(data_.NextRecordID());
    uint8_t* bytes = record->Data();
    bytes[25] = 1;
    std::memcpy(bytes + 26, &value, 4);
    record->SetDirty(true);
    const std::span<const uint8_t> image(bytes, static_cast<size_t>(record->Size()));
    primary_key_.BuildKey(image, key_);
    primary_.InsertKey(key_, number);
    secondary_key_.BuildKey(image, key_);
    secondary_.InsertKey(key_, number);
    data_.IncRecordCount();
  }

  void Flush() {
    data_.FlushDirtyBuffers(false);
    index_.FlushDirtyBuffers(false);
    data_.WriteDescriptors();
    index_.WriteDescriptors();
    data_.WriteHeader(false);
    index_.WriteHeader(false);
  }

  // The record number of an entry with the value, or 0.
  int32_t Seek(int32_t value) {
    key_[0] = 1;
    cairn::EncodeIntegerKey(value, key_ + 1);
    return secondary_.SeekExactKey(key_) ? secondary_.GetCurrentRecord() : 0;
  }

  ~OurTable() {
    index_.Close();
    data_.Close();
  }

 private:
  std::unique_ptr<cairn::BlockFile> Open(const std::string& path, bool create) {
    auto file = std::make_unique<cairn::TEngineFile>(&Workspace::Get().Engine());
    file->FileName = path;
    if (create) {
      file->CreateFile();
    } else {
      file->Open();
    }
    return std::make_unique<cairn::EngineBlockFile>(std::move(file));
  }

  cairn::StandaloneTable table_;
  TDataFile data_{table_};
  TIndexFile index_{table_, data_};
  cairn::CharOrder order_ = [] {
    cairn::CharOrder order;
    std::iota(order.begin(), order.end(), 0);
    return order;
  }();
  IndexKey primary_key_;
  IndexKey secondary_key_;
  IndexTree primary_{index_, data_};
  IndexTree secondary_{index_, data_};
  uint8_t key_[cairn::kKeyBufferSize] = {};
};

class SqliteTable {
 public:
  SqliteTable(bool create, bool large_cache) {
    const std::string path = Workspace::Get().Path("rows.sqlite");
    if (create) std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &db_);
    Exec("PRAGMA synchronous=OFF");
    if (large_cache) Exec("PRAGMA cache_size=-" + std::to_string(kLargeCache / 1024));
    if (create) {
      Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER)");
      Exec("CREATE INDEX tk ON t(k)");
    }
  }
  ~SqliteTable() {
    if (statement_) sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }

  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  void InsertAll(const std::vector<int32_t>& values) {
    Exec("BEGIN");
    sqlite3_prepare_v2(db_, "INSERT INTO t(k) VALUES(?)", -1, &statement_, nullptr);
    for (int32_t value : values) {
      sqlite3_bind_int(statement_, 1, value);
      sqlite3_step(statement_);
      sqlite3_reset(statement_);
    }
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    Exec("COMMIT");
  }

  int64_t Seek(int32_t value) {
    if (!statement_) sqlite3_prepare_v2(db_, "SELECT id FROM t WHERE k = ?", -1, &statement_, nullptr);
    sqlite3_bind_int(statement_, 1, value);
    int64_t id = 0;
    if (sqlite3_step(statement_) == SQLITE_ROW) id = sqlite3_column_int64(statement_, 0);
    sqlite3_reset(statement_);
    return id;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

void Insert(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const std::vector<int32_t>& values = Workspace::Get().Values();
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, kRows,
        [&] {
          OurTable table(true, large);
          for (int32_t value : values) table.Insert(value);
          table.Flush();
          return 0;
        },
        [&] {
          SqliteTable table(true, large);
          table.InsertAll(values);
          return 0;
        });
  }
  side_by_side::Report(state, totals);
}

void Seek(benchmark::State& state) {
  const bool large = state.range(0) != 0;
  const std::vector<int32_t>& values = Workspace::Get().Values();
  {
    // Both tables once, in case the insert benchmark did not run first.
    OurTable ours(true, true);
    for (int32_t value : values) ours.Insert(value);
    ours.Flush();
    SqliteTable sqlite(true, true);
    sqlite.InsertAll(values);
  }
  std::mt19937 random(7);
  std::vector<int32_t> probes(kSeeks);
  for (int32_t& probe : probes) probe = static_cast<int32_t>(random() % kRows);
  OurTable our_table(false, large);
  SqliteTable sqlite_table(false, large);
  side_by_side::Totals totals;
  for (auto _ : state) {
    // Records and row ids are both numbered from 1 in insertion order, so the sums agree.
    side_by_side::TimeProbes(
        state, totals, probes, [&](int32_t probe) { return our_table.Seek(probe); },
        [&](int32_t probe) { return sqlite_table.Seek(probe); });
  }
  side_by_side::Report(state, totals);
}

BENCHMARK(Insert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Seek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
