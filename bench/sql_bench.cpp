// SELECT statements against SQLite on the same rows and indexes, in the same run, each prepared
// once and executed per iteration, every result row read by the caller.
//
// Rows (the same values on both sides; SQL_BENCH_ROWS sets another count of Big's rows):
//   Big:   1,000,000 rows of ID (primary key), K (indexed, 1..n in a scrambled order), G (100
//          groups), V, U (unindexed, scrambled) and R (a key of Small);
//   Small: 10,000 rows of ID (primary key) and W.
// Queries:
//   RangeAggregate: COUNT(*) and SUM(V) over the indexed range of 1% of K;
//   GroupBy:        SUM(V) and COUNT(*) of the 100 groups of G over every row;
//   Join:           Big joined to Small on its indexed key, WHERE keeping 1% of Big's rows;
//   JoinCount:      the same join counted and summed, so no result rows are written;
//   TopOrder:       the first 100 rows by U, which no index serves;
//   ChainJoin:      Big's 1% joined to Small three times along keys (Small's ID from Big's R, then
//                   from the previous Small's W), FROM and WHERE listing them backwards, counted.
// Result rows: both sides read every column of every row into a 64-bit integer (ours through the
// cursor's GetFieldData, SQLite through sqlite3_column_int64), NULL as 0.
// Order: the side that runs first changes with every iteration (side_by_side.h).
// Statistics: our planner reads each table's record count and counts the keys of an index range
// when it plans a condition; SQLite's tables are analysed (ANALYZE: row counts and rows per key),
// the nearest it keeps to the same knowledge.
// Our engine's caches are SQLite's default size, and a result keeps as many bytes in memory as
// SQLite's sorter may (bench_database.h). Each reports ns per source row for both sides and
// speed_ratio = SQLite time / our time (above 1: faster than SQLite), on the clock the label names
// (side_by_side.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/sql/query_statement.h"
#include "sql_rows.h"

namespace {

using cairn::FieldDescriptor;

int32_t BigRows() {
  const char* rows = std::getenv("SQL_BENCH_ROWS");
  return rows != nullptr ? std::max(100, std::atoi(rows)) : bench_support::Sized(1'000'000, 10'000);
}
constexpr int32_t kSmallRows = 10'000;

struct BigRow {
  int32_t id, k, g, v, u, r;
};

BigRow BigValues(int32_t i, int32_t n) {
  const auto mixed = static_cast<uint32_t>(i) * 2654435761u;
  // K runs over 1..n in a scrambled order (a multiplier prime to n).
  const auto k = static_cast<int32_t>((static_cast<uint64_t>(i) * 7919u) % static_cast<uint64_t>(n)) + 1;
  return {i,
          k,
          static_cast<int32_t>(mixed % 100),
          static_cast<int32_t>((mixed >> 7) % 1000),
          static_cast<int32_t>((mixed >> 3) % 100'000'000),
          static_cast<int32_t>((mixed >> 11) % kSmallRows) + 1};
}

FieldDescriptor Field(int16_t number, const char* name) {
  FieldDescriptor field;
  field.SetNumber(number);
  field.SetName(name);
  field.SetType(cairn::kFieldTypeInteger);
  return field;
}

cairn::IndexDescriptor IndexOn(const char* name, int16_t field) {
  cairn::IndexDescriptor index;
  index.SetName(name);
  index.SetUnique(name[0] == 0);
  index.SetFieldNumber(0, field);
  return index;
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
  cairn::LocalDatabase& Database() { return bench_.Database(); }
  sqlite3* Sqlite() { return sqlite_; }
  cairn::DatabaseHandle Use() { return bench_.Use(); }

 private:
  Workspace() : bench_("sql_bench") {
    cairn::RegisterLocalKinds();
    bench_.Session().SetPrivateDir(bench_.Path(""));
    FillOurs();
    FillSqlite();
  }

  void Fill(const char* name, const std::vector<FieldDescriptor>& fields,
            const std::vector<cairn::IndexDescriptor>& more, int32_t rows,
            const std::function<std::vector<int32_t>(int32_t)>& values) {
    cairn::LocalCursor cursor(bench_.Database());
    cursor.SetTableName(name);
    cursor.SetOpenOptions({.exclusive = true});
    cairn::TableDefinition definition;
    definition.Fields = fields;
    definition.Primary = IndexOn("", 1);
    definition.Secondaries = more;
    definition.Header.index_page_size = 4096;
    definition.Header.blob_block_size = 512;
    cursor.CreateTable({.definition = definition, .overwrite = true, .open_after = true});
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    bench_.Database().StartTransaction();
    for (int32_t i = 1; i <= rows; ++i) {
      cursor.InitRecordBuffer(record);
      const std::vector<int32_t> row = values(i);
      for (size_t f = 0; f < row.size(); ++f) {
        cursor.SetFieldData(static_cast<int16_t>(f + 1), record, reinterpret_cast<const uint8_t*>(&row[f]));
      }
      cursor.AppendRecord(record, {.resync = false});
      if (i % 100'000 == 0) {
        bench_.Database().Commit();
        bench_.Database().StartTransaction();
      }
    }
    bench_.Database().Commit();
    cursor.Close();
  }

  void FillOurs() {
    const int32_t n = BigRows();
    Fill("Big", {Field(1, "ID"), Field(2, "K"), Field(3, "G"), Field(4, "V"), Field(5, "U"), Field(6, "R")},
         {IndexOn("ByK", 2)}, n, [n](int32_t i) {
           const BigRow b = BigValues(i, n);
           return std::vector<int32_t>{b.id, b.k, b.g, b.v, b.u, b.r};
         });
    Fill("Small", {Field(1, "ID"), Field(2, "W")}, {}, kSmallRows, [](int32_t i) {
      return std::vector<int32_t>{i, i % 97};
    });
  }

  void FillSqlite() {
    sqlite3_open(bench_.Path("sql.sqlite").c_str(), &sqlite_);
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE Big(ID INTEGER PRIMARY KEY, K INTEGER, G INTEGER, V INTEGER, U INTEGER, R INTEGER)");
    Exec("CREATE INDEX ByK ON Big(K)");
    Exec("CREATE TABLE Small(ID INTEGER PRIMARY KEY, W INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(sqlite_, "INSERT INTO Big VALUES(?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    const int32_t n = BigRows();
    for (int32_t i = 1; i <= n; ++i) {
      const BigRow b = BigValues(i, n);
      const int32_t values[] = {b.id, b.k, b.g, b.v, b.u, b.r};
      for (int c = 0; c < 6; ++c) sqlite3_bind_int(insert, c + 1, values[c]);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(sqlite_, "INSERT INTO Small VALUES(?, ?)", -1, &insert, nullptr);
    for (int32_t i = 1; i <= kSmallRows; ++i) {
      sqlite3_bind_int(insert, 1, i);
      sqlite3_bind_int(insert, 2, i % 97);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
    Exec("ANALYZE");
  }
  void Exec(const char* sql) { sqlite3_exec(sqlite_, sql, nullptr, nullptr, nullptr); }

  bench_database::BenchDatabase bench_;
  sqlite3* sqlite_ = nullptr;
};

void Compare(benchmark::State& state, const std::string& ours_sql, const std::string& sqlite_sql) {
  Workspace& workspace = Workspace::Get();
  sql_rows::Compare(state, workspace.Use(), workspace.Sqlite(), ours_sql, sqlite_sql, BigRows());
}

void RangeAggregate(benchmark::State& state) {
  const std::string high = std::to_string(BigRows() / 100);
  Compare(state, "SELECT COUNT(*), SUM(V) FROM Big WHERE K BETWEEN 1 AND " + high,
          "SELECT COUNT(*), SUM(V) FROM Big WHERE K BETWEEN 1 AND " + high);
}

void GroupBy(benchmark::State& state) {
  Compare(state, "SELECT G, SUM(V), COUNT(*) FROM Big GROUP BY G",
          "SELECT G, SUM(V), COUNT(*) FROM Big GROUP BY G ORDER BY G");
}

void Join(benchmark::State& state) {
  const std::string high = std::to_string(BigRows() / 100);
  Compare(state, "SELECT b.V, s.W FROM Big b, Small s WHERE b.R = s.ID AND b.K <= " + high,
          "SELECT b.V, s.W FROM Big b, Small s WHERE b.R = s.ID AND b.K <= " + high);
}

// The same join counted: what the join costs without writing its rows into a result table.
void JoinCount(benchmark::State& state) {
  const std::string high = std::to_string(BigRows() / 100);
  Compare(state, "SELECT COUNT(*), SUM(s.W) FROM Big b, Small s WHERE b.R = s.ID AND b.K <= " + high,
          "SELECT COUNT(*), SUM(s.W) FROM Big b, Small s WHERE b.R = s.ID AND b.K <= " + high);
}

void TopOrder(benchmark::State& state) {
  Compare(state, "SELECT ID, U FROM Big ORDER BY U TOP 100", "SELECT ID, U FROM Big ORDER BY U LIMIT 100");
}

// The order comes from the conditions, not from how the statement lists them.
void ChainJoin(benchmark::State& state) {
  const std::string sql =
      "SELECT COUNT(*), SUM(c.W) FROM Small c, Small t, Small s, Big b WHERE c.ID = t.W + 1 AND t.ID = s.W + 1 AND "
      "s.ID = b.R AND b.K <= " +
      std::to_string(BigRows() / 100);
  Compare(state, sql, sql);
}

BENCHMARK(RangeAggregate)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(GroupBy)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(Join)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(JoinCount)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(TopOrder)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(ChainJoin)->Unit(benchmark::kMillisecond)->MinTime(bench_support::Sized(2.0, 0.01));

}  // namespace

BENCHMARK_MAIN();
