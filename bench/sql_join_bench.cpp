// Joins of many small tables, each narrowed by a condition of its own, against SQLite on the same
// rows and indexes in the same run, each statement prepared once and executed per iteration, every
// result row read by the caller (sql_bench.cpp's readers).
//
// Rows (the same values on both sides, made by the same INSERT ... SELECT statements):
//   d:       the digits 0..9;
//   w1..w5, u1..u3: 100 rows of k = v = 0..99, indexes on w1.v, u1.v, u2.v and u3.v;
//   s:       100 rows of a = 0..99 and b = a's last digit;
//   t1..t8:  100 rows of k = 0..99, a = k's last digit, b = the sum of k's digits, c = 99 - k, with
//            indexes on t1.k, t2.k, t4.b, t6.k (descending), t7.a and t8.b.
// Queries:
//   FiveTables:  COUNT(*) over w1..w5 with one equality per table, one of them indexed;
//   OrConstantFirst: COUNT(*) over s and u1..u3, each of those narrowed by an OR of equalities
//               on its indexed column written constant first (1 = u1.v OR u1.v = 2);
//   SevenTables: a count and a sum over t1..t7: an indexed equality, ORs written constant first on
//               indexed and unindexed columns, unindexed conditions, one join condition;
//   EightTables: the same shape over t1..t8 with two join conditions;
//   EightTablesListed: eight tables, no join condition, 24 result rows of eight columns.
// Caches and result memory: SQLite's default bytes on both sides (bench_database.h).
// Each reports ns per source row (the rows of the tables the query names) for both sides and
// speed_ratio = SQLite time / our time (above 1: faster than SQLite), on the clock the label names. The tables are
// analysed on SQLite's side; ours plans from its record counts and index keys.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench_database.h"
#include "bench_size.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/sql/query_statement.h"
#include "sql_rows.h"

namespace {

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  ~Workspace() {
    if (sqlite_ != nullptr) sqlite3_close(sqlite_);
  }
  cairn::DatabaseHandle Use() { return bench_.Use(); }
  sqlite3* Sqlite() { return sqlite_; }

 private:
  Workspace() : bench_("sql_join_bench") {
    cairn::RegisterLocalKinds();
    bench_.Session().SetPrivateDir(bench_.Path(""));
    sqlite3_open(bench_.Path("joins.sqlite").c_str(), &sqlite_);
    std::vector<std::string> setup = {"CREATE TABLE d (n INTEGER)", "CREATE TABLE s (a INTEGER, b INTEGER)"};
    for (const char* w : {"w1", "w2", "w3", "w4", "w5", "u1", "u2", "u3"}) {
      setup.push_back(std::string("CREATE TABLE ") + w + " (k INTEGER, v INTEGER)");
    }
    for (int i = 1; i <= 8; ++i) {
      setup.push_back("CREATE TABLE t" + std::to_string(i) + " (k INTEGER, a INTEGER, b INTEGER, c INTEGER)");
    }
    for (int i = 0; i <= 9; ++i) setup.push_back("INSERT INTO d VALUES (" + std::to_string(i) + ")");
    setup.push_back("INSERT INTO s SELECT x.n * 10 + y.n, y.n FROM d x, d y");
    for (const char* w : {"w1", "w2", "w3", "w4", "w5", "u1", "u2", "u3"}) {
      setup.push_back(std::string("INSERT INTO ") + w + " SELECT x.n * 10 + y.n, x.n * 10 + y.n FROM d x, d y");
    }
    for (int i = 1; i <= 8; ++i) {
      setup.push_back("INSERT INTO t" + std::to_string(i) +
                      " SELECT x.n * 10 + y.n, y.n, x.n + y.n, 99 - x.n * 10 - y.n FROM d x, d y");
    }
    for (const char* index : {"CREATE INDEX w1v ON w1 (v)", "CREATE INDEX u1v ON u1 (v)", "CREATE INDEX u2v ON u2 (v)",
                              "CREATE INDEX u3v ON u3 (v)", "CREATE INDEX t1k ON t1 (k)", "CREATE INDEX t2k ON t2 (k)",
                              "CREATE INDEX t4b ON t4 (b)", "CREATE INDEX t6k ON t6 (k DESC)",
                              "CREATE INDEX t7a ON t7 (a)", "CREATE INDEX t8b ON t8 (b)"}) {
      setup.emplace_back(index);
    }
    for (const std::string& sql : setup) {
      cairn::TQueryStatement statement(bench_.Use());
      statement.Prepare(sql);
      statement.Execute();
      sqlite3_exec(sqlite_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(sqlite_, "ANALYZE", nullptr, nullptr, nullptr);
  }

  bench_database::BenchDatabase bench_;
  sqlite3* sqlite_ = nullptr;
};

void Compare(benchmark::State& state, const std::string& sql, int64_t source_rows) {
  Workspace& workspace = Workspace::Get();
  sql_rows::Compare(state, workspace.Use(), workspace.Sqlite(), sql, sql, source_rows);
}

void FiveTables(benchmark::State& state) {
  Compare(state,
          "SELECT COUNT(*) FROM w1, w2, w3, w4, w5 WHERE w1.v = 5 AND w2.v = 7 AND w3.v = 9 AND w4.v = 11 AND "
          "w5.v = 13",
          500);
}

void OrConstantFirst(benchmark::State& state) {
  Compare(state,
          "SELECT COUNT(*) FROM s, u1, u2, u3 WHERE s.b = 3 AND (1 = u1.v OR u1.v = 2) AND (1 = u2.v OR u2.v = 2) "
          "AND (1 = u3.v OR u3.v = 2)",
          400);
}

void SevenTables(benchmark::State& state) {
  Compare(state,
          "SELECT COUNT(*), SUM(t1.k + t7.c) FROM t1, t2, t3, t4, t5, t6, t7 WHERE t1.k = 15 AND "
          "(3 = t2.k OR t2.k = 14) AND t3.b = 4 AND (0 = t4.b OR t4.b = 1) AND t5.c < 3 AND 5 = t6.a AND "
          "t7.k BETWEEN 20 AND 22 AND t6.a = t1.a",
          700);
}

void EightTables(benchmark::State& state) {
  Compare(state,
          "SELECT COUNT(*), MIN(t8.k), MAX(t3.k) FROM t1, t2, t3, t4, t5, t6, t7, t8 WHERE t1.k = 15 AND "
          "(3 = t2.k OR t2.k = 14) AND t3.b = 4 AND (0 = t4.b OR t4.b = 1) AND t5.c < 3 AND 5 = t6.a AND "
          "(20 = t7.k OR 21 = t7.k OR t7.k = 22) AND (2 = t8.b OR 3 = t8.b) AND t6.a = t1.a AND t8.a = t2.a",
          800);
}

void EightTablesListed(benchmark::State& state) {
  Compare(state,
          "SELECT t1.c, t2.c, t3.c, t4.c, t5.c, t6.c, t7.c, t8.c FROM t1, t2, t3, t4, t5, t6, t7, t8 WHERE "
          "t1.c = 50 AND (33 = t2.k OR 34 = t2.k) AND t3.a + 0 = 7 AND t3.b = 7 AND (0 = t4.b OR 1 = t4.b) AND "
          "t5.b = 17 AND (t6.k = 64 OR 65 = t6.k) AND 4 = t7.k AND (8 = t8.b OR t8.b = 9) AND t8.a = 9",
          800);
}

BENCHMARK(FiveTables)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(OrConstantFirst)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(SevenTables)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(EightTables)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::Sized(2.0, 0.01));
BENCHMARK(EightTablesListed)->Unit(benchmark::kMicrosecond)->MinTime(bench_support::Sized(2.0, 0.01));

}  // namespace

BENCHMARK_MAIN();
