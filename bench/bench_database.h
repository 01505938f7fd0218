// A local database in a scratch folder for the benchmarks that run the engine against SQLite, with
// caches of as many bytes as SQLite's: by default its 2,000 KiB (1,792 KiB of index pages, 256 KiB
// of records), so neither side reads from a larger cache; a query's result keeps as many bytes in
// memory as SQLite's sorter may before either writes rows out. The folder goes with the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/database/local_database.h"
#include "engine/core/database/local_session.h"
#include "engine/core/engine/data_engine.h"
#include "engine/cursor/local/local_cursor.h"
#include "scratch_folder.h"

namespace bench_database {

// The engine's caches per table; the counts are lifted so that the bytes decide.
struct CacheBytes {
  int32_t records = 256 << 10;
  int32_t index_pages = 1'792 << 10;
};

// SQLite's one cache of `total` bytes split between ours for records and for index pages: up to
// SQLite's default 2,000 KiB an eighth for records, as the default above; a larger cache half each,
// so that a table that fits SQLite's cache fits ours as well (records take more room per byte of
// data in our cache than in SQLite's pages).
inline CacheBytes SplitCache(int64_t total) {
  if (total <= (2 << 20)) return {static_cast<int32_t>(total / 8), static_cast<int32_t>(total - total / 8)};
  return {static_cast<int32_t>(total / 2), static_cast<int32_t>(total - total / 2)};
}

struct BenchOptions {
  CacheBytes cache{};
  bool force_buffer_flush = false;  // the session's ForceBufferFlush (SQLite: synchronous=FULL)
};

// A field of a table definition.
inline cairn::FieldDescriptor Field(int16_t number, const char* name, uint8_t type, uint16_t length = 0) {
  cairn::FieldDescriptor field;
  field.SetNumber(number);
  field.SetName(name);
  field.SetType(type);
  field.SetLength(length);
  return field;
}

// A secondary index over one field.
inline cairn::IndexDescriptor IndexOn(const char* name, int16_t field) {
  cairn::IndexDescriptor index;
  index.SetName(name);
  index.SetFieldNumber(0, field);
  return index;
}

// Makes the cursor's table anew (4 KiB index pages, 512-byte BLOB blocks) and opens it shared, as
// every workstation opens the tables of a company.
inline void CreateShared(cairn::LocalCursor& cursor, cairn::TableDefinition definition) {
  definition.Header.index_page_size = 4'096;
  definition.Header.blob_block_size = 512;
  cursor.SetOpenOptions({.exclusive = true});
  cursor.CreateTable({.definition = definition, .overwrite = true});
  cursor.SetOpenOptions({});
  cursor.Open();
}

class BenchDatabase {
 public:
  // prefix names the scratch folder, made in TMPDIR (or /tmp).
  explicit BenchDatabase(const std::string& prefix, const BenchOptions& options = {})
      : BenchDatabase(options, bench_support::MakeScratchFolder(prefix)) {
    owns_directory_ = true;
  }
  // Over a folder another BenchDatabase made (a second process's engine on it); the folder stays.
  BenchDatabase(const BenchOptions& options, std::string directory) : directory_(std::move(directory)) {
    engine_.Settings().SetMaxTableDataBufferSize(options.cache.records);
    engine_.Settings().SetMaxTableIndexBufferSize(options.cache.index_pages);
    engine_.Settings().SetMaxTableDataBufferCount(1 << 24);
    engine_.Settings().SetMaxTableIndexBufferCount(1 << 24);
    engine_.Start("cairn.lck");
    session_ = std::make_unique<cairn::LocalSession>(engine_);
    session_->ForceBufferFlush = options.force_buffer_flush;
    // A query's result keeps in memory what SQLite's sorter may hold: its cache's bytes.
    session_->ResultMemoryLimit = int64_t{options.cache.records} + options.cache.index_pages;
    database_ = session_->OpenLocalDatabase("Bench", directory_);
  }
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;
  ~BenchDatabase() {
    database_.Reset();
    session_.reset();
    engine_.Stop();
    std::error_code ignored;
    if (owns_directory_) std::filesystem::remove_all(directory_, ignored);
  }

  std::string Path(const char* name) const { return directory_ + "/" + name; }
  cairn::LocalDatabase& Database() { return *database_; }
  cairn::LocalSession& Session() { return *session_; }
  // Another use of the database (for objects that keep one, such as SQL statements).
  cairn::DatabaseHandle Use() { return session_->OpenDatabase("Bench", directory_); }
  cairn::TDataEngine& Engine() { return engine_; }

 private:
  std::string directory_;
  bool owns_directory_ = false;
  cairn::TDataEngine engine_;
  std::unique_ptr<cairn::LocalSession> session_;
  cairn::LocalDatabaseHandle database_;
};

}  // namespace bench_database
