// The whole-or-nothing sample company.
#include "app/sample/sample_company.h"

#include <filesystem>
#include <system_error>

#include "app/schema/company_creator.h"
#include "app/schema/company_schema.h"

namespace kestal {

namespace {

SampleTarget TargetOf(const cairn::TCairnDatabase& database) {
  return {database.SessionName(), database.DatabaseName()};
}

}  // namespace

void CreateSampleCompany(cairn::TCairnDatabase& database, const SampleClock& clock, SampleShell& shell) {
  const std::filesystem::path folder = database.Directory();
  std::error_code error;
  // Asked before anything is created, because afterwards the catch below could not tell a folder
  // made here from one the caller already had.
  const bool made_folder = !folder.empty() && !std::filesystem::exists(folder, error);
  if (made_folder) std::filesystem::create_directories(folder);
  try {
    CreateCompanyTables(database,
                        [&](cairn::TCairnDatabase& tables) { WriteSampleData(TargetOf(tables), clock, shell); });
  } catch (...) {
    // The error_code form does not throw when a removal fails, so the rethrow below still passes
    // on the error that stopped the creation.
    if (made_folder) std::filesystem::remove_all(folder, error);
    throw;
  }
}

void RegisterSampleCompanyWriter(SampleClock clock, SampleShell& shell) {
  // The clock moves into the stored function, while the shell is held by reference.
  RegisterSampleDataWriter([clock = std::move(clock), &shell](cairn::TCairnDatabase& database) {
    WriteSampleData(TargetOf(database), clock, shell);
  });
}

}  // namespace kestal
