// The scratch place of the application benchmarks that make companies: a temporary root removed
// at exit, a folder per run, and the session "BenchSession" whose ForceBufferFlush each benchmark
// sets before it runs.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "bench_database.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "scratch_folder.h"

namespace bench_support {

class CompanyWorkspace {
 public:
  CompanyWorkspace(const CompanyWorkspace&) = delete;
  CompanyWorkspace& operator=(const CompanyWorkspace&) = delete;
  ~CompanyWorkspace() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A folder name for one run; the folder does not exist yet.
  std::string FolderName() { return root_ + "/run" + std::to_string(++runs_); }
  // A new empty folder for one run.
  std::string NewFolder() {
    const std::string folder = FolderName();
    std::filesystem::create_directories(folder);
    return folder;
  }
  void SetForceFlush(bool on) {
    session_.Close();
    session_.SetForceBufferFlush(on);
  }
  cairn::TCairnSession& Session() { return session_; }
  // Before the session opens: each table's caches take that many bytes between them (records and
  // index pages as bench_database::SplitCache splits them, the counts lifted so that the bytes
  // decide), and a query's result keeps as many in memory.
  void SetCacheBytes(int64_t total) {
    const bench_database::CacheBytes cache = bench_database::SplitCache(total);
    cairn::TCairnEngine& engine = components_.Engine();
    engine.SetMaxTableDataBufferSize(cache.records);
    engine.SetMaxTableDataBufferCount(1 << 24);
    engine.SetMaxTableIndexBufferSize(cache.index_pages);
    engine.SetMaxTableIndexBufferCount(1 << 24);
    session_.SetResultMemoryLimit(total);
  }

 protected:
  // `name` starts the root's name in TMPDIR (or /tmp).
  explicit CompanyWorkspace(const std::string& name) {
    root_ = MakeScratchFolder(name);
    cairn::RegisterLocalKinds();
    session_.SetSessionName("BenchSession");
  }

 private:
  cairn::DatasetComponents components_;  // before the session, which goes first
  cairn::TCairnSession session_;
  std::string root_;
  int runs_ = 0;
};

}  // namespace bench_support
