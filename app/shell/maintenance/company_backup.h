// Backup of a company: its table files copied into another folder while nobody uses it.
//
// The copy runs under an exclusive hold of the company table, kept from before the first file
// until after the last, so no other copy of the program can open the company and change it
// while its files are read. Only the files of the company's tables are copied: the engine's
// lock file, journals and the backups an optimisation leaves behind are not part of a company.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/shell/maintenance/company_use.h"

namespace kestal {

// DatabasePath + "/backup/" + the weekday's name, without a trailing delimiter.
std::string DefaultBackupFolder(const std::string& database_path, std::string_view weekday);

// Checks the typed folder and returns it without one trailing delimiter. Raises "Backup to folder
// must be entered" (empty), "Backup to folder invalid" (fewer than 4 characters) and "Backup to
// folder must not be same as database folder" when it names the company folder, by its text
// (letter case ignored) or as the same folder on disk.
std::string CheckBackupFolder(std::string_view text, const std::string& database_path);

// Copies the company's table files lying directly in `from_folder` into `to_folder` (made with
// its parents when missing; files of the same name are replaced). `copied` runs after each file
// with its name. Raises a message that says the backup failed, and why, when a file cannot be
// read or written.
void CopyCompanyTableFiles(const std::string& from_folder, const std::string& to_folder,
                           const std::function<void(const std::string&)>& copied = nullptr);

// The whole backup: the company's datasets closed, the company held exclusively for the copy
// (NoOneElseMessage when someone else uses it), the copy, and the company table reopened
// shared whatever happened.
void BackupCompany(OpenCompany& company, const std::string& to_folder,
                   const std::function<void(const std::string&)>& copied = nullptr);

}  // namespace kestal
