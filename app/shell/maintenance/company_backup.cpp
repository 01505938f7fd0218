// Backup of a company.
#include "app/shell/maintenance/company_backup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/shell/maintenance/company_tables.h"
#include "app/shell/maintenance/same_folder.h"

namespace kestal {

namespace fs = std::filesystem;

std::string DefaultBackupFolder(const std::string& database_path, std::string_view weekday) {
  return database_path + "/backup/" + std::string(weekday);
}

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

[[noreturn]] void BackupFailed(const std::string& why) {
  throw std::runtime_error("The backup failed: " + why + "\rThe backup folder may hold an incomplete copy.");
}

}  // namespace

std::string CheckBackupFolder(std::string_view text, const std::string& database_path) {
  if (text.empty()) throw std::runtime_error("Backup to folder must be entered");
  if (text.size() < 4) throw std::runtime_error("Backup to folder invalid");
  std::string folder(text);
  if (folder.back() == '\\' || folder.back() == '/') folder.pop_back();
  std::string company = database_path;
  if (!company.empty() && (company.back() == '\\' || company.back() == '/')) company.pop_back();
  if (EqualIgnoringCase(folder, company) || SameFolder(folder, database_path)) {
    throw std::runtime_error("Backup to folder must not be same as database folder");
  }
  return folder;
}

void CopyCompanyTableFiles(const std::string& from_folder, const std::string& to_folder,
                           const std::function<void(const std::string&)>& copied) {
  std::error_code error;
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(from_folder, error)) {
    if (entry.is_regular_file() && IsCompanyTableFile(entry.path().filename().string())) files.push_back(entry.path());
  }
  if (error) BackupFailed("the company folder cannot be read (" + error.message() + ")");
  std::sort(files.begin(), files.end());
  fs::create_directories(to_folder, error);
  if (error) BackupFailed("the folder " + to_folder + " cannot be made (" + error.message() + ")");
  for (const fs::path& file : files) {
    const fs::path target = fs::path(to_folder) / file.filename();
    fs::copy_file(file, target, fs::copy_options::overwrite_existing, error);
    if (error) BackupFailed(file.filename().string() + " could not be copied (" + error.message() + ")");
    if (copied) copied(file.filename().string());
  }
}

void BackupCompany(OpenCompany& company, const std::string& to_folder,
                   const std::function<void(const std::string&)>& copied) {
  struct ReopenAfter {
    cairn::TCairnTable& table;
    ~ReopenAfter() {
      try {
        table.SetExclusive(false);
        table.Open();
      } catch (const std::exception&) {
        // The shell finds the company closed and says so when it is next used.
      }
    }
  } reopen{company.company_table};
  if (company.database.Connected()) company.database.CloseDataSets();
  ExclusiveCompanyUse hold(company.company_table, company.title);
  CopyCompanyTableFiles(company.database_path, to_folder, copied);
}

}  // namespace kestal
