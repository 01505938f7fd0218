// Creating a company folder of 59 tables, against SQLite creating the same tables in the same run.
//
// Ours: CreateCompanyTables through the table component into a new empty folder (every table's
// existence looked up first, then 59 tables made one by one in a work folder inside it, the data,
// index and BLOB files of each written and closed, and all of them put in place by one redo journal
// of renames, `Company`'s data file last), on a session with ForceBufferFlush off (the argument 0)
// or on (1: every file synced before the next table starts, and the journal before the renames).
// SQLite: a new database file with the same 59 tables: the same columns in the same order, the
// primary key as PRIMARY KEY (or the rowid where the table has none) and every secondary index as
// CREATE INDEX (COLLATE NOCASE for the case-insensitive ones, DESC for the descending ones), each
// statement in its own transaction as each of our tables is made on its own; synchronous=OFF
// against our default, synchronous=FULL against the forced flush. Both start from a folder that
// holds nothing and the folders are removed outside the timed part.
// Reports ms per company for both, speed_ratio = SQLite time / ours (above 1: ours is faster), and
// the processor time of ours alone (ours_cpu_ms_per_company): with forced flush most of the
// elapsed time is the disk's answer to the syncs. The target: a company in under one second with
// forced flush.
// Order: the side that runs first changes with every iteration (side_by_side.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/schema/company_creator.h"
#include "company_sqlite_schema.h"
#include "company_workspace.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_cursor.h"
#include "side_by_side.h"

namespace {

class Workspace : public bench_support::CompanyWorkspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  const std::vector<std::string>& Sqlite() const { return sqlite_; }

 private:
  Workspace() : CompanyWorkspace("company_bench") {}

  std::vector<std::string> sqlite_ = bench_support::SqliteCompanySchema({.required_not_null = true});
};

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int CreateOurs(const std::string& folder) {
  cairn::TCairnDatabase database;
  database.SetSessionName("BenchSession");
  database.SetDatabaseName("Company");
  database.SetDirectory(folder);
  kestal::CreateCompanyTables(database);
  database.Close();
  return static_cast<int>(kestal::CompanyTables().size());
}

int CreateSqlite(const std::string& folder, bool force_flush, const std::vector<std::string>& statements) {
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/company.db").c_str(), &db);
  sqlite3_exec(db, force_flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  for (const std::string& statement : statements) sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'", -1, &count, nullptr);
  const int tables = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
  sqlite3_finalize(count);
  sqlite3_close(db);
  return tables;
}

void BM_CreateCompany(benchmark::State& state) {
  const bool force_flush = state.range(0) != 0;
  Workspace& workspace = Workspace::Get();
  workspace.SetForceFlush(force_flush);
  side_by_side::Totals totals;
  double our_cpu = 0;
  for (auto _ : state) {
    const std::string ours = workspace.NewFolder();
    const std::string reference = workspace.NewFolder();
    side_by_side::TimeBoth(
        state, totals, 1,
        [&] {
          const double start = ProcessSeconds();
          const int tables = CreateOurs(ours);
          our_cpu += ProcessSeconds() - start;
          return tables;
        },
        [&] { return CreateSqlite(reference, force_flush, workspace.Sqlite()); });
    state.PauseTiming();
    std::filesystem::remove_all(ours);
    std::filesystem::remove_all(reference);
    state.ResumeTiming();
  }
  state.counters["ours_ms_per_company"] = totals.ours * 1e3 / static_cast<double>(totals.rows);
  state.counters["sqlite_ms_per_company"] = totals.reference * 1e3 / static_cast<double>(totals.rows);
  state.counters["ours_cpu_ms_per_company"] = our_cpu * 1e3 / static_cast<double>(totals.rows);
  state.counters["speed_ratio"] = totals.reference / totals.ours;
}
BENCHMARK(BM_CreateCompany)->ArgName("force_flush")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
