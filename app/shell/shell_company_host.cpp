#include "app/shell/shell_company_host.h"

#include <filesystem>
#include <system_error>

#include "app/schema/company_schema.h"
#include "app/shell/main_form.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_table.h"

namespace kestal {

platform::SettingsFile& ShellCompanyHost::Settings() { return main_.Settings().File(); }

std::string ShellCompanyHost::SettingsDir() const { return main_.SettingsDir(); }

bool ShellCompanyHost::RemoteMode() const { return main_.Company().Session().SessionType() == cairn::stRemote; }

cairn::TCairnDatabase& ShellCompanyHost::Database() { return main_.Company().Database(); }

bool ShellCompanyHost::SessionActive() { return main_.Company().Session().Active(); }

void ShellCompanyHost::CloseCompany() { main_.CloseCompany(); }

bool ShellCompanyHost::OpenCompany(std::string_view name, std::string_view database) {
  return main_.OpenCompany(std::string(name), std::string(database));
}

bool ShellCompanyHost::Login() { return main_.Login(); }

void ShellCompanyHost::EnableModules(bool enabled) { main_.EnableModules(enabled); }

void ShellCompanyHost::RefreshCompany() {
  cairn::TCairnTable& company = main_.Company().Company();
  if (!company.Active()) return;
  company.Refresh();
  company.First();
}

void ShellCompanyHost::BeginWait() { wait_ = std::make_unique<platform::HourglassCursor>(); }

void ShellCompanyHost::EndWait() { wait_.reset(); }

namespace {

// Removes the folder when nothing but the engine's lock file is left in it.
void RemoveIfOnlyLockFileLeft(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code error;
  const std::string lock_file = cairn::RequireEngine().LockFileName();
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().filename() != lock_file) return;
  }
  if (error) return;
  std::filesystem::remove(folder / lock_file, error);
  std::filesystem::remove(folder, error);
}

}  // namespace

void WriteSampleIntoNewCompany(cairn::TCairnDatabase& database, const SampleClock& clock, ShellCompanyHost& host) {
  try {
    WriteSampleData(SampleTarget{database.SessionName(), database.DatabaseName()}, clock, host);
  } catch (...) {
    // Undo under the original error: nothing here may replace it.
    const std::filesystem::path folder = database.Directory();
    try {
      database.CloseDataSets();
      for (const TableSchema& schema : CompanyTables()) {
        cairn::TCairnTable table;
        table.SetSessionName(database.SessionName());
        table.SetDatabaseName(database.DatabaseName());
        table.SetTableName(schema.name);
        if (table.Exists()) table.DeleteTable();
      }
      host.CloseCompany();
    } catch (...) {
    }
    host.EnableModules(false);
    RemoveIfOnlyLockFileLeft(folder);
    throw;
  }
}

}  // namespace kestal
