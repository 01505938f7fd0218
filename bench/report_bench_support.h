// What the report benchmarks share: the application context a report runs in outside the
// program (every access allowed, a printer defined, letter paper, an unscaled screen); our side's
// company made by the company creator with that context over it; SQLite's copy of a company, the
// reference side; what a prepared report printed (its pages and a digest of every text on them but
// the printing time), which both sides answer; and the timing of the two sides in turn.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/kit/core/application_context.h"
#include "app/schema/company_creator.h"
#include "company_sqlite_schema.h"
#include "company_workspace.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "engine/core/database/local_database.h"
#include "platform/dataset/dataset.h"
#include "platform/report/report_pages.h"
#include "side_by_side.h"

namespace bench_support {

// What each side may keep in memory: SQLite's page cache, and ours per table (records and index
// pages) with the session's result memory limit at the same bytes. Both hold the whole company.
inline constexpr int64_t kReportCacheBytes = int64_t{128} << 20;

class BenchContext : public kestal::ApplicationContext {
 public:
  BenchContext(cairn::TCairnSession& session, cairn::TCairnDatabase& database, platform::TDataSet& company)
      : session_(session), database_(database), company_(company) {}
  cairn::TCairnSession& Session() override { return session_; }
  cairn::TCairnDatabase& Database() override { return database_; }
  platform::TDataSet& Company() override { return company_; }
  void EditError(platform::TDataSet&, const std::exception&, platform::TDataAction& action) override {
    action = platform::daAbort;
  }
  bool HasAccess(std::string_view, std::string_view) override { return true; }
  platform::DateTime ParseDateText(std::string_view) override { return 0; }
  bool PrinterDefined() override { return true; }
  double ScreenScale() const override { return 1; }
  bool PaperIsA4() const override { return false; }
  void PreviewReport(platform::Report&) override {}

 private:
  cairn::TCairnSession& session_;
  cairn::TCairnDatabase& database_;
  platform::TDataSet& company_;
};

// Our side: a company made by the company creator in a folder of its own, the rows written
// straight through the cursor (Local()), then OpenContext: the company record and the context.
class ReportCompany : public CompanyWorkspace {
 public:
  ~ReportCompany() {
    if (company_ != nullptr) company_->Close();
    database_.Close();
  }
  kestal::ApplicationContext& Context() { return *context_; }

 protected:
  ReportCompany(const std::string& workspace, const std::string& database_name) : CompanyWorkspace(workspace) {
    SetCacheBytes(kReportCacheBytes);
    Session().Open();
    database_.SetSessionName(Session().SessionName());
    database_.SetDatabaseName(database_name);
    database_.SetDirectory(NewFolder());
    database_.Open();
    kestal::CreateCompanyTables(database_);
  }
  cairn::LocalDatabase& Local() { return dynamic_cast<cairn::LocalDatabase&>(*database_.EngineDatabase()); }
  void OpenContext() {
    company_ = std::make_unique<cairn::TCairnTable>();
    company_->SetSessionName(Session().SessionName());
    company_->SetDatabaseName(database_.DatabaseName());
    company_->SetTableName("Company");
    company_->Open();
    context_ = std::make_unique<BenchContext>(Session(), database_, *company_);
  }

 private:
  cairn::TCairnDatabase database_;
  std::unique_ptr<cairn::TCairnTable> company_;
  std::unique_ptr<BenchContext> context_;
};

// The reference side: SQLite's copy of the company in the file `path`, the same tables, keys and
// indexes (company_sqlite_schema.h), its cache large enough for the whole file, no journal and no
// syncs.
class SqliteReference {
 public:
  explicit SqliteReference(const std::string& path) {
    Check(sqlite3_open(path.c_str(), &db_), "open");
    Exec("PRAGMA cache_size = -" + std::to_string(kReportCacheBytes / 1024));
    Exec("PRAGMA journal_mode = OFF");
    Exec("PRAGMA synchronous = OFF");
    for (const std::string& statement : SqliteCompanySchema()) Exec(statement);
  }
  ~SqliteReference() { sqlite3_close(db_); }
  SqliteReference(const SqliteReference&) = delete;
  SqliteReference& operator=(const SqliteReference&) = delete;

  static std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
  }

 protected:
  void Check(int code, const char* what) const {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
      throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
    }
  }
  void Exec(const std::string& sql) { Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), "exec"); }
  // Runs an insert once and makes it ready for the next.
  void Step(sqlite3_stmt* statement) {
    Check(sqlite3_step(statement), "insert");
    sqlite3_reset(statement);
  }
  // Finalised by the caller.
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr), "prepare");
    return statement;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The pages and every text on them but the printing time.
struct Printed {
  int pages = 0;
  uint64_t digest = 0;
  bool operator==(const Printed&) const = default;
};

inline Printed PrintedOn(const platform::ReportPages& pages) {
  Printed printed{pages.Count(), 1'469'598'103'934'665'603u};
  for (int page = 0; page < pages.Count(); ++page) {
    for (const platform::ReportPage::Text& text : pages.Page(page).Texts()) {
      if (text.text.startsWith(QStringLiteral("Printed at "))) continue;
      const QByteArray bytes = text.text.toUtf8();
      for (char c : bytes) printed.digest = (printed.digest ^ static_cast<uint8_t>(c)) * 1'099'511'628'211u;
      printed.digest = (printed.digest ^ static_cast<uint64_t>(std::llround(text.box.top() * 10))) * 1'099'511'628'211u;
    }
  }
  return printed;
}

// Runs both sides' report once per iteration, in turn, and reports the pages, the seconds per
// report on each side and report_ratio = our time / SQLite's (report_cpu_ratio on the processor
// clock).
template <class Ours, class Reference>
void TimeReports(benchmark::State& state, Ours& ours, Reference& reference) {
  side_by_side::Totals totals;
  Printed printed;
  for (auto _ : state) {
    side_by_side::TimeBoth(
        state, totals, 1,
        [&] {
          printed = ours.Run();
          return printed;
        },
        [&] { return reference.Run(); });
  }
  const double per = 1.0 / static_cast<double>(totals.rows);
  state.counters["pages"] = printed.pages;
  state.counters["ours_s_per_report"] = totals.ours * per;
  state.counters["sqlite_s_per_report"] = totals.reference * per;
  state.counters["report_ratio"] = totals.ours / totals.reference;
  // The same on the processor clock, which a loaded machine does not inflate.
  state.counters["report_cpu_ratio"] = totals.ours_cpu / totals.reference_cpu;
}

}  // namespace bench_support
