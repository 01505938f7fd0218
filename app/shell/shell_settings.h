// The program's settings file "kestalERP.ini" in the per-user settings folder, read and written
// through named keys so that no window spells a section or a key itself.
//
//   [General]   ViewConfirmExit, System (toolbar module), Database (last company), RemoteHost,
//               DialerPort ("com1" .. "com4")
//   [Companies] one key per company name, valued with its folder (or remote database name);
//               "Sample Data" defaults to SettingsDir + "Data"
//   [Remote]    AdminUser, AdminPassword, EncryptionPassword: what a remote session logs in
//               and encrypts with. They default to the values every copy of the program has
//               always used, and live here so that a deployment can change them. Port: the
//               server's main port (12005 by default).
//   [Printing]  PdfFolder: where the PDF printer writes when the machine has no printer.
//   [Dialer]    COM1 .. COM4: the device of each dialer port (/dev/ttyS0 .. by default).
//
// Every read reads the file and every write writes it (the settings file's own rule), so two
// copies of the program see each other's changes at their next read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/company/company_host.h"
#include "platform/ui/settings_file.h"

namespace kestal {

inline constexpr char kApplicationTitle[] = "KESTAL ERP";
inline constexpr char kSettingsFileName[] = "kestalERP.ini";
inline constexpr char kDefaultSystem[] = "Sales Orders";
inline constexpr size_t kSystemTextLimit = 15;

// The per-user settings folder: the application-data folder + "KESTAL/" + title + "/".
std::string SettingsFolder(std::string_view title = kApplicationTitle);

class ShellSettings {
 public:
  // `settings_dir` ends in "/".
  explicit ShellSettings(std::string settings_dir);

  const std::string& SettingsDir() const { return settings_dir_; }
  const std::string& FileName() const { return file_.FileName(); }
  bool FileExists() const;
  platform::SettingsFile& File() { return file_; }
  const platform::SettingsFile& File() const { return file_; }

  bool ViewConfirmExit() const;
  void SetViewConfirmExit(bool value);
  // The toolbar's module, cut to 15 characters.
  std::string System() const;
  void SetSystem(std::string_view system);
  std::string Database() const;
  void SetDatabase(std::string_view folder);
  std::string RemoteHost() const;
  std::string DialerPort() const;
  void SetDialerPort(std::string_view port);

  // The company names, sorted without regard to letter case.
  std::vector<std::string> CompanyNames() const;
  std::string CompanyFolder(std::string_view name) const;
  void SetCompanyFolder(std::string_view name, std::string_view folder);
  // Writes SettingsDir + "Data" for "Sample Data" when its value is empty or missing.
  void EnsureSampleDataDefault();
  std::string SampleDataDefaultFolder() const { return settings_dir_ + "Data"; }
  // SettingsDir + "Priv".
  std::string DefaultPrivateFolder() const { return settings_dir_ + "Priv"; }

  std::string RemoteAdminUser() const;
  std::string RemoteAdminPassword() const;
  std::string RemoteEncryptionPassword() const;
  int32_t RemotePort() const;

  std::string PdfFolder() const;
  // Writes the PDF folder and the dialer's devices when the file names none, so that the user
  // finds them there.
  void EnsureDeviceDefaults();
  // The device of dialer port 1..4 ("" when the settings name none).
  std::string SerialDevice(int number) const;

 private:
  std::string settings_dir_;
  platform::SettingsFile file_;
};

}  // namespace kestal
