// A benchmark's company: a folder of its own with the company's tables, open in `database`; the
// folder goes with it.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "app/schema/company_creator.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/local_database.h"
#include "scratch_folder.h"

namespace bench_support {

// A folder of its own for each company of each run (two runs at once must not share one).
inline std::filesystem::path MakeCompanyFolder(const std::string& name) {
  return MakeScratchFolder("kestal_bench_" + name);
}

struct CompanyFiles {
  CompanyFiles(cairn::TCairnSession& session, const std::string& name) : folder(MakeCompanyFolder(name)) {
    database.SetSessionName(session.SessionName());
    database.SetDatabaseName(name);
    database.SetDirectory(folder.string());
    database.Open();
    kestal::CreateCompanyTables(database);
  }
  ~CompanyFiles() {
    database.Close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  CompanyFiles(const CompanyFiles&) = delete;
  CompanyFiles& operator=(const CompanyFiles&) = delete;

  cairn::LocalDatabase& Local() { return dynamic_cast<cairn::LocalDatabase&>(*database.EngineDatabase()); }

  std::filesystem::path folder;
  cairn::TCairnDatabase database;
};

}  // namespace bench_support
