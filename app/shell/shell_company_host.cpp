/*
 * Passes what the company dialogs and the sample writer ask on to the main window. Its only state
 * of its own is the wait cursor, held from BeginWait to EndWait.
 */
#include "app/shell/shell_company_host.h"

#include "app/shell/main_form.h"
#include "engine/components/cairn_table.h"

namespace kestal {

platform::SettingsFile& ShellCompanyHost::Settings() { return main_.Settings().File(); }

std::string ShellCompanyHost::SettingsDir() const { return main_.SettingsDir(); }

bool ShellCompanyHost::RemoteMode() const { return main_.RemoteMode(); }

bool ShellCompanyHost::RemoteDatabaseExists(std::string_view name) { return main_.RemoteDatabaseExists(name); }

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
  // A closed company table is left as it is; an open one is put on its first record after the
  // refresh.
  if (!company.Active()) return;
  company.Refresh();
  company.First();
}

// Waits are not counted: a second call replaces the cursor object, and one EndWait then ends the
// wait.
void ShellCompanyHost::BeginWait() { wait_ = std::make_unique<platform::HourglassCursor>(); }

void ShellCompanyHost::EndWait() { wait_.reset(); }

// The target is given by session and database name, and the host serves as the writer's
// SampleShell.
void WriteSampleIntoNewCompany(cairn::TCairnDatabase& database, const SampleClock& clock, ShellCompanyHost& host) {
  WriteSampleData(SampleTarget{database.SessionName(), database.DatabaseName()}, clock, host);
}

}  // namespace kestal
