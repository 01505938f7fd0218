// Opening a company of 59 tables in the main window, and starting the program on one, against
// SQLite opening a database of the same 59 tables and reading its company row, in the same run.
//
// Ours, open/close: the main window's OpenCompany on a company folder (the session and the
// database started, the company table opened with its one row and the version checked) and then
// its CloseCompany (every dataset closed and the session closed), on a main window made once.
// Ours, start-up: the main window made as the program makes it (settings folder and file, menu
// from the command table, toolbar, company menu, private folder, printer) and shown, which opens
// the company on its command line and logs in (the company has no users), then freed.
// SQLite, both: sqlite3_open of a database holding the same 59 tables and indexes, the company
// row read by a prepared SELECT, the statement finalised and the database closed. The reference
// builds no window, so the start-up ratio shows what the window costs beside the open.
// Both sides return the company row's fiscal year, which must agree. Runs on the offscreen
// platform. Reports ms per run for both and speed_ratio = SQLite time / ours. The target: a
// company opened in under 300 ms on one core.
// Order: the side that runs first changes with every iteration (side_by_side.h).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_registry.h"
#include "app/schema/company_creator.h"
#include "app/shell/main_form.h"
#include "app/shell/program_commands.h"
#include "company_sqlite_schema.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/application.h"
#include "scratch_folder.h"
#include "side_by_side.h"

namespace {

// The company's tables as SQLite statements, and the company row the open reads.
std::vector<std::string> SqliteSchema() {
  std::vector<std::string> statements = bench_support::SqliteCompanySchema();
  statements.push_back(
      "INSERT INTO Company (CompanyName, FiscalYear, ApplicationVersion) VALUES ('Acme', 2026, '1.01')");
  return statements;
}

class Workspace {
 public:
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }
  ~Workspace() {
    main_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::string& Company() const { return company_; }
  const std::string& SqliteFile() const { return sqlite_file_; }
  kestal::CommandTable& Commands() { return commands_; }
  std::string SettingsDir() const { return root_ + "/settings/"; }
  kestal::TfrmTavromel& Main() {
    if (!main_) main_ = MakeMain();
    return *main_;
  }
  // The program has one main window (one session "mySession") at a time.
  void DropMain() { main_.reset(); }
  std::unique_ptr<kestal::TfrmTavromel> MakeMain() {
    kestal::MainWindowOptions options;
    options.arguments = {company_};
    options.settings_dir = SettingsDir();
    return std::make_unique<kestal::TfrmTavromel>(commands_, windows_, options);
  }

 private:
  Workspace() {
    root_ = bench_support::MakeScratchFolder("shell_bench");
    cairn::RegisterLocalKinds();
    platform::Application::Instance().SetTitle(kestal::kApplicationTitle);
    kestal::FillCommandTable(commands_);
    company_ = root_ + "/acme";
    std::filesystem::create_directories(company_);
    {
      cairn::TCairnDatabase database;
      database.SetDatabaseName("maker");
      database.SetDirectory(company_);
      kestal::CreateCompanyTables(database);
      cairn::TCairnTable company;
      company.SetDatabaseName("maker");
      company.SetTableName("Company");
      company.Open();
      company.Append();
      company.FieldByName("CompanyName").SetAsString("Acme");
      company.FieldByName("FiscalYear").SetAsInteger(2026);
      company.FieldByName("ApplicationVersion").SetAsString(kestal::kApplicationVersion);
      company.FieldByName("BackupOnExit").SetAsInteger(2);
      company.Post();
      company.Close();
      database.Close();
    }
    // Two companies listed, so that start-up opens the company instead of welcoming.
    kestal::ShellSettings settings(SettingsDir());
    std::filesystem::create_directories(SettingsDir());
    settings.SetCompanyFolder("Acme", company_);
    settings.SetCompanyFolder("Other", company_);
    sqlite_file_ = root_ + "/acme.db";
    sqlite3* db = nullptr;
    sqlite3_open(sqlite_file_.c_str(), &db);
    for (const std::string& statement : SqliteSchema()) sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  cairn::DatasetComponents components_;
  kestal::CommandTable commands_;
  kestal::WindowRegistry windows_;
  std::string root_;
  std::string company_;
  std::string sqlite_file_;
  std::unique_ptr<kestal::TfrmTavromel> main_;
};

int SqliteOpenCompany(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT FiscalYear FROM Company", -1, &select, nullptr);
  const int year = sqlite3_step(select) == SQLITE_ROW ? sqlite3_column_int(select, 0) : -1;
  sqlite3_finalize(select);
  sqlite3_close(db);
  return year;
}

void ReportMilliseconds(benchmark::State& state, const side_by_side::Totals& totals) {
  state.counters["ours_ms"] = totals.ours * 1e3 / static_cast<double>(totals.rows);
  state.counters["sqlite_ms"] = totals.reference * 1e3 / static_cast<double>(totals.rows);
  state.counters["speed_ratio"] = totals.reference / totals.ours;
}

void BM_OpenCloseCompany(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  kestal::TfrmTavromel& main = workspace.Main();
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, 1,
        [&] {
          if (!main.OpenCompany("", workspace.Company())) return -1;
          const int year = main.Company().Company().FieldByName("FiscalYear").AsInteger();
          main.CloseCompany();
          return year;
        },
        [&] { return SqliteOpenCompany(workspace.SqliteFile()); });
  }
  ReportMilliseconds(state, totals);
}
BENCHMARK(BM_OpenCloseCompany)->Unit(benchmark::kMillisecond);

void BM_StartUpWithACompany(benchmark::State& state) {
  Workspace& workspace = Workspace::Get();
  workspace.DropMain();
  side_by_side::Totals totals;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, 1,
        [&] {
          auto main = workspace.MakeMain();
          main->Show();
          const int year =
              main->Company().Company().Active() ? main->Company().Company().FieldByName("FiscalYear").AsInteger() : -1;
          main.reset();
          return year;
        },
        [&] { return SqliteOpenCompany(workspace.SqliteFile()); });
  }
  ReportMilliseconds(state, totals);
}
BENCHMARK(BM_StartUpWithACompany)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::WidgetApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
