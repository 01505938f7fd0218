/*
 * Maps each setting to a fixed section and key of one settings file and supplies a default when
 * the key is missing. Getters never store the default they return. Writing defaults is left to
 * EnsureSampleDataDefault and EnsureDeviceDefaults, so before those run a fresh file gives an
 * empty sample folder and empty serial devices, while values such as the PDF folder already fall
 * back to something usable.
 */
#include "app/shell/shell_settings.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>

#include "platform/ui/qt_text.h"
#include "platform/ui/serial_port.h"
#include "platform/ui/system_paths.h"

namespace kestal {
namespace {

constexpr char kGeneral[] = "General";
constexpr char kCompanies[] = "Companies";
constexpr char kRemote[] = "Remote";
constexpr char kPrinting[] = "Printing";
constexpr char kDialer[] = "Dialer";

// The defaults every copy of the program has used for remote sessions.
constexpr char kDefaultAdminUser[] = "Admin";
constexpr char kDefaultAdminPassword[] = "quorbix";
constexpr char kDefaultEncryptionPassword[] = "mornquistel";

// Changes only the ASCII letters A to Z, by adding 32: 'A' is 65 and becomes 97, 'a'. Bytes of
// accented letters in UTF-8 pass through unchanged, so those letters still differ by case.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower;
}

}  // namespace

// No slash is put after the application-data folder, so that path must bring its own. The result
// ends in one, as the ShellSettings constructor expects.
std::string SettingsFolder(std::string_view title) {
  return platform::ApplicationDataFolder() + "KESTAL/" + std::string(title) + "/";
}

// The file name is built from the member, since the parameter has been moved from by then. This
// relies on settings_dir_ being declared before file_.
ShellSettings::ShellSettings(std::string settings_dir)
    : settings_dir_(std::move(settings_dir)), file_(settings_dir_ + kSettingsFileName) {}

bool ShellSettings::FileExists() const {
  // With an error code the check gives false for a path that cannot be examined, where the other
  // overload would throw.
  std::error_code error;
  return std::filesystem::is_regular_file(file_.FileName(), error);
}

bool ShellSettings::ViewConfirmExit() const { return file_.ReadBool(kGeneral, "ViewConfirmExit", false); }
void ShellSettings::SetViewConfirmExit(bool value) { file_.WriteBool(kGeneral, "ViewConfirmExit", value); }

std::string ShellSettings::System() const {
  // Cut on reading too, because the file may hold a longer text than SetSystem writes. The
  // default, "Sales Orders", has 12 characters and passes whole.
  return file_.ReadString(kGeneral, "System", kDefaultSystem).substr(0, kSystemTextLimit);
}
void ShellSettings::SetSystem(std::string_view system) {
  file_.WriteString(kGeneral, "System", system.substr(0, kSystemTextLimit));
}

std::string ShellSettings::Database() const { return file_.ReadString(kGeneral, "Database", ""); }
void ShellSettings::SetDatabase(std::string_view folder) { file_.WriteString(kGeneral, "Database", folder); }
std::string ShellSettings::RemoteHost() const { return file_.ReadString(kGeneral, "RemoteHost", ""); }
std::string ShellSettings::DialerPort() const { return file_.ReadString(kGeneral, "DialerPort", "com1"); }
void ShellSettings::SetDialerPort(std::string_view port) { file_.WriteString(kGeneral, "DialerPort", port); }

std::vector<std::string> ShellSettings::CompanyNames() const {
  std::vector<std::string> names = file_.ReadSection(kCompanies);
  // Names that differ only in case compare as equal, and the stable sort keeps them in the order
  // ReadSection gave.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  return names;
}

std::string ShellSettings::CompanyFolder(std::string_view name) const { return file_.ReadString(kCompanies, name, ""); }

void ShellSettings::SetCompanyFolder(std::string_view name, std::string_view folder) {
  file_.WriteString(kCompanies, name, folder);
}

void ShellSettings::EnsureSampleDataDefault() {
  // A folder that is already set is kept, so this can run at every start.
  if (CompanyFolder(kSampleCompanyName).empty()) SetCompanyFolder(kSampleCompanyName, SampleDataDefaultFolder());
}

std::string ShellSettings::RemoteAdminUser() const { return file_.ReadString(kRemote, "AdminUser", kDefaultAdminUser); }
std::string ShellSettings::RemoteAdminPassword() const {
  return file_.ReadString(kRemote, "AdminPassword", kDefaultAdminPassword);
}
std::string ShellSettings::RemoteEncryptionPassword() const {
  return file_.ReadString(kRemote, "EncryptionPassword", kDefaultEncryptionPassword);
}

int32_t ShellSettings::RemotePort() const { return file_.ReadInteger(kRemote, "Port", 12005); }

std::string ShellSettings::PdfFolder() const {
  QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The home folder stands in when Qt can name no documents folder.
  if (documents.isEmpty()) documents = QDir::homePath();
  const std::string fallback = platform::PathFromQt(QDir(documents).filePath("KESTAL ERP"));
  return file_.ReadString(kPrinting, "PdfFolder", fallback);
}

void ShellSettings::EnsureDeviceDefaults() {
  // The test is for the key, not its value: a key that is present but empty stays empty, unlike
  // the sample folder above. PdfFolder returns its fallback here, since the key is known to be
  // missing.
  if (!file_.ValueExists(kPrinting, "PdfFolder")) file_.WriteString(kPrinting, "PdfFolder", PdfFolder());
  for (int number = 1; number <= 4; ++number) {
    const std::string key = "COM" + std::to_string(number);
    if (!file_.ValueExists(kDialer, key)) file_.WriteString(kDialer, key, platform::SerialDevice(number));
  }
}

// The number is not checked against a range; one without a key in the file gives the empty string.
std::string ShellSettings::SerialDevice(int number) const {
  return file_.ReadString(kDialer, "COM" + std::to_string(number), "");
}

}  // namespace kestal
