// The whole-or-nothing sample company.
#include "app/sample/sample_company.h"

#include <filesystem>
#include <system_error>

#include "app/schema/company_creator.h"
#include "app/schema/company_schema.h"
#include "engine/components/cairn_table.h"

namespace kestal {

namespace {

SampleTarget TargetOf(const cairn::TCairnDatabase& database) {
  return {database.SessionName(), database.DatabaseName()};
}

// Deletes the tables of the company that exist in `database`, each through the engine, so its
// data, index and BLOB files all go; a table that cannot be deleted is left for the folder
// removal (or the user) to deal with.
void DeleteCompanyTables(cairn::TCairnDatabase& database) {
  for (const TableSchema& schema : CompanyTables()) {
    try {
      cairn::TCairnTable table;
      table.SetSessionName(database.SessionName());
      table.SetDatabaseName(database.DatabaseName());
      table.SetTableName(schema.name);
      if (table.Exists()) table.DeleteTable();
    } catch (...) {
    }
  }
}

}  // namespace

void CreateSampleCompany(cairn::TCairnDatabase& database, const SampleClock& clock, SampleShell& shell) {
  const std::filesystem::path folder = database.Directory();
  std::error_code error;
  const bool made_folder = !folder.empty() && !std::filesystem::exists(folder, error);
  if (made_folder) std::filesystem::create_directories(folder);
  // The creation undoes itself when it fails, and refuses a folder that holds any company table
  // already: the tables it refuses are not ours to remove.
  try {
    CreateCompanyTables(database);
  } catch (...) {
    if (made_folder) std::filesystem::remove_all(folder, error);
    throw;
  }
  try {
    WriteSampleData(TargetOf(database), clock, shell);
  } catch (...) {
    // Undo under the original error: nothing here may replace it.
    try {
      DeleteCompanyTables(database);
      database.Close();
    } catch (...) {
    }
    if (made_folder) std::filesystem::remove_all(folder, error);
    throw;
  }
}

void RegisterSampleCompanyWriter(SampleClock clock, SampleShell& shell) {
  RegisterSampleDataWriter([clock = std::move(clock), &shell](cairn::TCairnDatabase& database) {
    WriteSampleData(TargetOf(database), clock, shell);
  });
}

}  // namespace kestal
