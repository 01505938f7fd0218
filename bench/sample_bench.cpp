// Creating and filling the sample company, against SQLite doing the same in the same run.
//
// Ours: CreateSampleCompany into a folder that does not exist yet: the 59 company tables created
// in a work folder, then the 924 sample rows appended table by table through the table component
// (each table opened, its rows appended by field name, closed), then the tables put in place by
// one redo journal of renames, on a session with ForceBufferFlush off (the argument 0) or on (1:
// every file synced as the engine's forced flush does).
// SQLite: a new database file with the same 59 tables (same columns in the same order, the primary
// key as PRIMARY KEY or the rowid, every secondary index as CREATE INDEX, each statement in its
// own transaction), then the same 924 rows with the same values, each through an INSERT prepared
// for the fields its row names, each table's rows in one transaction; synchronous=OFF against our default,
// synchronous=FULL against the forced flush. Both sides return the number of rows written. The folders are removed
// outside the timed part.
// Reports ms per company for both and speed_ratio = SQLite time / ours (above 1: ours is faster).
// The target: the sample company in under two seconds on one core with forced flush.
// Order: the side that runs first changes with every iteration (side_by_side.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "app/sample/sample_company.h"
#include "app/sample/sample_rows.h"
#include "app/schema/company_schema.h"
#include "company_sqlite_schema.h"
#include "company_workspace.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_cursor.h"
#include "side_by_side.h"

namespace {

const kestal::Day kToday = kestal::DayOf(2026, 12, 13);

void Bind(sqlite3_stmt* statement, int column, const kestal::SampleValue& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, kestal::Empty>) {
          sqlite3_bind_null(statement, column);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          sqlite3_bind_int64(statement, column, v);
        } else if constexpr (std::is_same_v<T, kestal::Money>) {
          sqlite3_bind_double(statement, column, static_cast<double>(v.units) / kestal::kMoneyScale);
        } else if constexpr (std::is_same_v<T, double>) {
          sqlite3_bind_double(statement, column, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          sqlite3_bind_int(statement, column, v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::string>) {
          sqlite3_bind_text(statement, column, v.c_str(), static_cast<int>(v.size()), SQLITE_STATIC);
        } else {
          sqlite3_bind_int(statement, column, v.number);
        }
      },
      value.Get());
}

class Workspace : public bench_support::CompanyWorkspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  const std::vector<std::string>& Schema() const { return schema_; }
  const std::vector<kestal::SampleTable>& Rows() const { return rows_; }

 private:
  Workspace() : CompanyWorkspace("sample_bench") {}

  std::vector<std::string> schema_ = bench_support::SqliteCompanySchema();
  std::vector<kestal::SampleTable> rows_ = kestal::SampleCompanyTables(kestal::SampleDates(kToday));
};

int64_t CountRows(const std::vector<kestal::SampleTable>& tables) {
  int64_t rows = 0;
  for (const kestal::SampleTable& table : tables) rows += static_cast<int64_t>(table.rows.size());
  return rows;
}

int64_t FillOurs(const std::string& folder) {
  cairn::TCairnDatabase database;
  database.SetSessionName("BenchSession");
  database.SetDatabaseName("Company");
  database.SetDirectory(folder);
  kestal::QuietSampleShell shell;
  kestal::CreateSampleCompany(
      database, [] { return kToday; }, shell);
  database.Close();
  return CountRows(Workspace::Get().Rows());
}

int64_t FillSqlite(const std::string& folder, bool force_flush) {
  std::filesystem::create_directories(folder);
  sqlite3* db = nullptr;
  sqlite3_open((folder + "/company.db").c_str(), &db);
  sqlite3_exec(db, force_flush ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  for (const std::string& statement : Workspace::Get().Schema()) {
    sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
  }
  int64_t written = 0;
  for (const kestal::SampleTable& table : Workspace::Get().Rows()) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const kestal::SampleRow& row : table.rows) {
      std::string names;
      std::string marks;
      for (const kestal::FieldValue& value : row) {
        names += (names.empty() ? "\"" : ", \"") + value.field + "\"";
        marks += marks.empty() ? "?" : ", ?";
      }
      const std::string insert = "INSERT INTO \"" + table.name + "\" (" + names + ") VALUES (" + marks + ")";
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, insert.c_str(), -1, &statement, nullptr);
      for (size_t n = 0; n < row.size(); ++n) Bind(statement, static_cast<int>(n) + 1, row[n].value);
      if (sqlite3_step(statement) == SQLITE_DONE) ++written;
      sqlite3_finalize(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_close(db);
  return written;
}

void BM_SampleCompany(benchmark::State& state) {
  const bool force_flush = state.range(0) != 0;
  Workspace& workspace = Workspace::Get();
  workspace.SetForceFlush(force_flush);
  side_by_side::Totals totals;
  for (auto _ : state) {
    const std::string ours = workspace.FolderName();
    const std::string reference = workspace.FolderName();
    side_by_side::TimeBoth(
        state, totals, 1, [&] { return FillOurs(ours); }, [&] { return FillSqlite(reference, force_flush); });
    state.PauseTiming();
    std::filesystem::remove_all(ours);
    std::filesystem::remove_all(reference);
    state.ResumeTiming();
  }
  state.counters["ours_ms_per_company"] = totals.ours * 1e3 / static_cast<double>(totals.rows);
  state.counters["sqlite_ms_per_company"] = totals.reference * 1e3 / static_cast<double>(totals.rows);
  state.counters["speed_ratio"] = totals.reference / totals.ours;
}
BENCHMARK(BM_SampleCompany)->ArgName("force_flush")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
