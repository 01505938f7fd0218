// Backup of a company: its table files copied into another folder while nobody uses it.
//
// The copy runs under an exclusive hold of the company table, kept from before the first file
// until after the last, so no other copy of the program can open the company and change it
// while its files are read. Before the first file is read, any change another copy left half
// applied when it died (its journal) is played back, so a backup never holds half a posting.
// Only the files of the company's tables are copied: the engine's lock file, journals and the
// backups an optimisation leaves behind are not part of a company.
//
// The backup folder holds the whole earlier backup or the whole new one, also when the program is
// killed part-way: the files are copied into a work folder inside it and put in the place of the
// earlier backup's in one step (app/schema/company_work.h). Other files of the folder stay.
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

// The whole backup: the company's datasets closed, the company held exclusively for the copy
// (NoOneElseMessage when someone else uses it), its pending changes finished, the company's
// table files lying directly in its folder copied into `to_folder` (made with its parents when
// missing; the earlier backup's files of those tables are replaced), and the company table
// reopened shared whatever happened. `copied` runs after each file with its name. Raises a
// message that says the backup failed, and why, when a file cannot be read or written.
void BackupCompany(OpenCompany& company, const std::string& to_folder,
                   const std::function<void(const std::string&)>& copied = nullptr);

}  // namespace kestal
