// What the company dialogs and the sample writer ask of the main window, answered by it: the
// settings file, the session's mode, opening, closing and logging into a company, the wait cursor
// and the refresh of its company record. Owned by the main window.
#pragma once

#include <memory>

#include "app/sample/sample_writer.h"
#include "app/shell/company/company_host.h"
#include "platform/ui/application.h"

namespace kestal {

class TfrmTavromel;

class ShellCompanyHost : public CompanyHost, public SampleShell {
 public:
  explicit ShellCompanyHost(TfrmTavromel& main) : main_(main) {}

  // ---- CompanyHost.
  platform::SettingsFile& Settings() override;
  std::string SettingsDir() const override;
  bool RemoteMode() const override;
  bool RemoteDatabaseExists(std::string_view name) override;
  cairn::TCairnDatabase& Database() override;
  bool SessionActive() override;
  void CloseCompany() override;
  bool OpenCompany(std::string_view name, std::string_view database) override;
  bool Login() override;
  void EnableModules(bool enabled) override;
  void RefreshCompany() override;

  // ---- SampleShell (RefreshCompany is shared).
  void BeginWait() override;
  void EndWait() override;

 private:
  TfrmTavromel& main_;
  std::unique_ptr<platform::HourglassCursor> wait_;
};

}  // namespace kestal

namespace kestal {

// Writes the sample rows into the tables of the sample company being created in `database`, with
// the hourglass cursor meanwhile. When the writing fails the creation leaves nothing of the
// company (company_creator.h); the error passes on.
void WriteSampleIntoNewCompany(cairn::TCairnDatabase& database, const SampleClock& clock, ShellCompanyHost& host);

}  // namespace kestal
