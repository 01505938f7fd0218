// What the company dialogs ask of the program around them: the settings file that lists the
// companies, the session's mode, and opening, closing and logging into a company. The shell's
// main window implements it; tests give a small one over a scratch folder.
#pragma once

#include <string>
#include <string_view>

#include "engine/components/cairn_database.h"
#include "platform/ui/settings_file.h"

namespace kestal {

class CompanyHost {
 public:
  virtual ~CompanyHost() = default;

  // The program's settings file; its section "Companies" maps each company name to its folder
  // (local) or its database on the server (remote).
  virtual platform::SettingsFile& Settings() = 0;
  // The settings folder, ending with a path separator.
  virtual std::string SettingsDir() const = 0;
  // Whether the session reaches its companies on the engine's server.
  virtual bool RemoteMode() const = 0;
  // Whether the server lists a database of that name, asked with the user's own credentials.
  virtual bool RemoteDatabaseExists(std::string_view name) = 0;

  // The database the open company's tables are reached through.
  virtual cairn::TCairnDatabase& Database() = 0;
  virtual bool SessionActive() = 0;
  virtual void CloseCompany() = 0;
  virtual bool OpenCompany(std::string_view name, std::string_view database) = 0;
  virtual bool Login() = 0;
  virtual void EnableModules(bool enabled) = 0;
  // Reads the open company's record again (after the new company wizard wrote it).
  virtual void RefreshCompany() = 0;
};

// The section of the settings file that lists the companies.
inline constexpr std::string_view kCompaniesSection = "Companies";
// The reserved name of the generated sample company.
inline constexpr std::string_view kSampleCompanyName = "Sample Data";

}  // namespace kestal
