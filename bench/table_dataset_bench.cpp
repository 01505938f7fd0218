// The table component against the cursor it reads through, and against SQLite, in the same run.
//
// Rows: 1,000,000 records of an integer key (1..N in order), a text and a float, with a unique
// primary index on the key; made once through a cursor in one transaction. SQLite holds the same
// rows in CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL) with synchronous=OFF.
// Both engines cache about as much: SQLite its default 2,000 KiB, ours 1,792 KiB of index pages and
// 256 KiB of records, set on the engine component before it starts.
//   Walk:  every row in key order, its three columns read. The table component: First, then Next
//          to the end, the values read through TField accessors (AsInteger, AsString, AsFloat). The
//          cursor: First and GetNextRecord, the values read with GetFieldData. SQLite: stepping a
//          prepared SELECT id, name, amount ... ORDER BY id. The cursor and SQLite each copy the
//          text into a zeroed buffer of the column's size and measure it there with strlen; the
//          component's AsString makes a string of it.
//          The three take turns at running first: each iteration starts one place further on.
//          Reports ns per row of the three, component_over_cursor, component_over_sqlite and
//          speed_ratio = SQLite time / the component's (cursor_speed_ratio the same for the cursor).
//   Edits: 100,000 rows in key order each changed in two fields and written. The table component:
//          Edit, two field assignments, Post, Next. The cursor, the same path a caller takes: read
//          the record for edit (the record lock), SetFieldData twice, ModifyRecord, GetNextRecord.
//          Both on a shared (not exclusive) table, the component first in odd passes and the cursor
//          first in even ones. Reports ns per edit and component_over_cursor.
// TABLE_DATASET_BENCH_ROWS sets another row count.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_size.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "scratch_folder.h"
#include "side_by_side.h"

namespace {

using cairn::CursorHandle;
using cairn::TDataCursor;

constexpr int16_t kId = 1, kName = 2, kAmount = 3;
const int32_t kEdits = bench_support::Sized<int32_t>(100'000, 1'000);

int32_t Rows() {
  const char* rows = std::getenv("TABLE_DATASET_BENCH_ROWS");
  return rows != nullptr ? std::max(1, std::atoi(rows)) : bench_support::Sized(1'000'000, 10'000);
}

std::string NameOf(int32_t i) {
  return "Customer " + std::to_string((static_cast<uint32_t>(i) * 2654435761u) % 1'000'003);
}
double AmountOf(int32_t i) { return (static_cast<uint32_t>(i) * 40503u % 100'000) / 100.0; }

// The dataset components of the run on a scratch folder, with the table made and filled once, and
// SQLite's copy of the rows.
class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }

  cairn::TCairnDatabase& Database() { return database_; }
  CursorHandle OpenCursor() { return database_.EngineDatabase()->OpenCursor({.table_name = "Rows"}); }
  std::unique_ptr<cairn::TCairnTable> OpenTable() {
    auto table = std::make_unique<cairn::TCairnTable>();
    table->SetDatabaseName("Bench");
    table->SetTableName("Rows");
    table->Open();
    return table;
  }
  sqlite3* Sqlite() { return sqlite_; }

  ~Workspace() {
    sqlite3_close(sqlite_);
    database_.Close();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

 private:
  Workspace() {
    directory_ = bench_support::MakeScratchFolder("table_dataset_bench");
    cairn::RegisterLocalKinds();
    components_.Engine().SetMaxTableDataBufferSize(256 << 10);
    components_.Engine().SetMaxTableIndexBufferSize(1'792 << 10);
    database_.SetDatabaseName("Bench");
    database_.SetDirectory(directory_);
    database_.Open();
    Fill();
  }

  void Fill() {
    cairn::TCairnTable maker;
    maker.SetDatabaseName("Bench");
    maker.SetTableName("Rows");
    maker.TableFieldDefs().Add("Id", platform::ftInteger);
    maker.TableFieldDefs().Add("Name", platform::ftString, {.size = 30});
    maker.TableFieldDefs().Add("Amount", platform::ftFloat);
    maker.IndexDefs().Add("", "Id", {platform::ixPrimary, platform::ixUnique});
    maker.CreateTable();
    CursorHandle cursor = OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    database_.StartTransaction();
    for (int32_t i = 1; i <= Rows(); ++i) {
      const std::string name = NameOf(i);
      const double amount = AmountOf(i);
      cursor->InitRecordBuffer(record);
      cursor->SetFieldData(kId, record, reinterpret_cast<const uint8_t*>(&i));
      cursor->SetFieldData(kName, record, reinterpret_cast<const uint8_t*>(name.c_str()));
      cursor->SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
      cursor->AppendRecord(record, {.resync = false});
    }
    database_.Commit();

    const std::string path = directory_ + "/rows.sqlite";
    sqlite3_open(path.c_str(), &sqlite_);
    sqlite3_exec(sqlite_, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite_, "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, amount REAL)", nullptr, nullptr, nullptr);
    sqlite3_exec(sqlite_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite_, "INSERT INTO t(id, name, amount) VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (int32_t i = 1; i <= Rows(); ++i) {
      const std::string name = NameOf(i);
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_double(insert, 3, AmountOf(i));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(sqlite_, "COMMIT", nullptr, nullptr, nullptr);
  }

  std::string directory_;
  cairn::DatasetComponents components_;
  cairn::TCairnDatabase database_;
  sqlite3* sqlite_ = nullptr;
};

// ---- The walk: each side sums the key, the text's length and the float's whole part.

int64_t WalkComponent(cairn::TCairnTable& table) {
  platform::TField& id = table.FieldByName("Id");
  platform::TField& name = table.FieldByName("Name");
  platform::TField& amount = table.FieldByName("Amount");
  int64_t sum = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    sum += id.AsInteger() + static_cast<int64_t>(name.AsString().size()) + static_cast<int64_t>(amount.AsFloat());
  }
  return sum;
}

int64_t WalkCursor(TDataCursor& cursor, std::vector<uint8_t>& record) {
  int64_t sum = 0;
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) {
    int32_t id = 0;
    char name[31] = {};
    double amount = 0;
    cursor.GetFieldData(kId, record, {reinterpret_cast<uint8_t*>(&id), 4});
    cursor.GetFieldData(kName, record, {reinterpret_cast<uint8_t*>(name), 31});
    cursor.GetFieldData(kAmount, record, {reinterpret_cast<uint8_t*>(&amount), 8});
    sum += id + static_cast<int64_t>(std::strlen(name)) + static_cast<int64_t>(amount);
  }
  return sum;
}

int64_t WalkSqlite(sqlite3* db) {
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name, amount FROM t ORDER BY id", -1, &select, nullptr);
  int64_t sum = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    // The text copied into a buffer of the column's size and measured there, as the cursor's walk.
    char name[31] = {};
    side_by_side::CopySqliteText(select, 1, name, sizeof name);
    sum += sqlite3_column_int(select, 0) + static_cast<int64_t>(std::strlen(name)) +
           static_cast<int64_t>(sqlite3_column_double(select, 2));
  }
  sqlite3_finalize(select);
  return sum;
}

void Walk(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  auto table = workspace.OpenTable();
  CursorHandle cursor = workspace.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  std::array<double, 3> seconds{};  // the component, the cursor, SQLite
  const std::array<std::function<int64_t()>, 3> walks = {[&] { return WalkComponent(*table); },
                                                         [&] { return WalkCursor(*cursor, record); },
                                                         [&] { return WalkSqlite(workspace.Sqlite()); }};
  int64_t rows = 0;
  size_t first = 0;
  for (auto _ : state) {
    std::array<int64_t, 3> sums{};
    for (size_t step = 0; step < walks.size(); ++step) {
      const size_t side = (first + step) % walks.size();
      const double start = side_by_side::Now();
      sums[side] = walks[side]();
      seconds[side] += side_by_side::Now() - start;
    }
    first = (first + 1) % walks.size();
    if (sums[0] != sums[1] || sums[1] != sums[2]) state.SkipWithError("the three walks read different values");
    rows += Rows();
  }
  const double component = seconds[0], direct = seconds[1], sqlite = seconds[2];
  const double per = 1e9 / static_cast<double>(rows);
  state.counters["component_ns_per_row"] = component * per;
  state.counters["cursor_ns_per_row"] = direct * per;
  state.counters["sqlite_ns_per_row"] = sqlite * per;
  state.counters["component_over_cursor"] = component / direct;
  state.counters["component_over_sqlite"] = component / sqlite;
  state.counters["speed_ratio"] = sqlite / component;
  state.counters["cursor_speed_ratio"] = sqlite / direct;
}

// ---- Edits: each pass writes a name and an amount of its own into the first kEdits rows.

int64_t EditComponent(cairn::TCairnTable& table, int pass) {
  platform::TField& name = table.FieldByName("Name");
  platform::TField& amount = table.FieldByName("Amount");
  const std::string text = "Edited " + std::to_string(pass);
  int64_t edits = 0;
  table.First();
  for (; edits < kEdits && !table.Eof(); ++edits) {
    table.Edit();
    name.SetAsString(text);
    amount.SetAsFloat(pass + edits * 0.5);
    table.Post();
    table.Next();
  }
  return edits;
}

int64_t EditCursor(TDataCursor& cursor, std::vector<uint8_t>& record, int pass) {
  const std::string text = "Edited by the cursor " + std::to_string(pass);
  int64_t edits = 0;
  cursor.First();
  for (; edits < kEdits && cursor.GetNextRecord(record) == 0; ++edits) {
    if (cursor.GetCurrentRecord(record, cairn::RecordLock::kForEdit) != 0) break;
    const double amount = pass + edits * 0.25;
    cursor.SetFieldData(kName, record, reinterpret_cast<const uint8_t*>(text.c_str()));
    cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
    cursor.ModifyRecord(record);
  }
  return edits;
}

void Edits(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  auto table = workspace.OpenTable();
  CursorHandle cursor = workspace.OpenCursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  double component = 0, direct = 0;
  int64_t edits = 0;
  int pass = 0;
  for (auto _ : state) {
    ++pass;
    int64_t a = 0, b = 0;
    const auto timed = [](auto&& side, double& seconds) {
      const double start = side_by_side::Now();
      side();
      seconds += side_by_side::Now() - start;
    };
    const auto by_component = [&] { a = EditComponent(*table, pass); };
    const auto by_cursor = [&] { b = EditCursor(*cursor, record, pass); };
    if (pass % 2 == 1) {
      timed(by_component, component);
      timed(by_cursor, direct);
    } else {
      timed(by_cursor, direct);
      timed(by_component, component);
    }
    if (a != b) state.SkipWithError("the two sides edited different counts");
    edits += a;
  }
  const double per = 1e9 / static_cast<double>(edits);
  state.counters["component_ns_per_edit"] = component * per;
  state.counters["cursor_ns_per_edit"] = direct * per;
  state.counters["component_over_cursor"] = component / direct;
}

BENCHMARK(Walk)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Edits)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
