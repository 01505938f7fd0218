// A local database in a scratch folder for the benchmarks that run the engine against SQLite: the
// engine's caches are set to about SQLite's default 2,000 KiB (1,792 KiB of index pages, 256 KiB
// of records), so neither side reads from a larger cache. The folder goes with the object.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/engine/data_engine.h"

namespace bench_database {

class BenchDatabase {
 public:
  // prefix names the scratch folder in /tmp.
  explicit BenchDatabase(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + ".XXXXXX";
    directory_ = mkdtemp(pattern.data());
    engine_.Settings().SetMaxTableDataBufferSize(256 << 10);
    engine_.Settings().SetMaxTableIndexBufferSize(1'792 << 10);
    engine_.Start("cairn.lck");
    session_ = std::make_unique<cairn::LocalSession>(engine_);
    database_ = session_->OpenLocalDatabase("Bench", directory_);
  }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;
  ~BenchDatabase() {
    database_.Reset();
    session_.reset();
    engine_.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::string Path(const char* name) const { return directory_ + "/" + name; }
  cairn::LocalDatabase& Database() { return *database_; }
  cairn::LocalSession& Session() { return *session_; }
  // Another use of the database (for objects that keep one, such as SQL statements).
  cairn::DatabaseHandle Use() { return session_->OpenDatabase("Bench", directory_); }
  cairn::TDataEngine& Engine() { return engine_; }

 private:
  std::string directory_;
  cairn::TDataEngine engine_;
  std::unique_ptr<cairn::LocalSession> session_;
  cairn::LocalDatabaseHandle database_;
};

}  // namespace bench_database
