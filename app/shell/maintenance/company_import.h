// Import of a company written by a previous version of the program.
//
// The old company's folder is read, never written: its tables' files, with the journals and
// masters a change left half done needs, are copied into a private folder while they are all held
// exclusively (a file another program has open refuses the import), and the engine opens only the
// copy. So a change the old program left half done (killed mid-commit) is ended in the copy, as
// that program will end it when it next opens its folder, and the old folder keeps its journals;
// a table of an older file format, which the engine opens only after an upgrade, is upgraded in
// the copy. The check of the folder reads its company table the same way.
//
// The current company is replaced as a whole or not at all. The run builds the new company in a
// work folder inside the company folder: a copy of each current table, emptied, then filled from
// the old table in kCompanyImportOrder through the conversion rules (company_import_rules.h).
// Only when every table came over are the new files put in place of the current ones, each by a
// rename that replaces the file, with the current files kept under a second name until the last
// rename succeeded (and put back when one fails). A failure before that leaves the current
// company as it was; the work folder is removed either way.
//
// The old folder is compared with the company folder as files on disk (device and inode), so
// the company folder under another spelling - a trailing delimiter, "..", a symbolic link - is
// refused as the current company.
//
// A table the old folder does not have stays empty with its warning; the current users stay when
// the old folder has no users (no Users table, or an empty one), and the warning says so, so an
// import never turns the
// company's security off unnoticed. The whole run holds the company exclusively.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/shell/maintenance/company_use.h"

namespace kestal {

// Steps 1 to 5 of the dialog: the folder checked and its company table read. Raises the
// dialog's messages ("Database folder name must be entered", "Database to import from cannot be
// current database", "Database folder name invalid", "The specified folder does not exist",
// "Database data could not be read from '...'...").
void CheckImportFolder(cairn::TCairnSession& session, const std::string& folder, const std::string& database_path);

// The warning shown for a table the old folder cannot provide.
std::string MissingTableWarning(std::string_view table);

// Appended to the Users warning when the current users are kept.
extern const char* const kUsersKeptNote;
// The warning when the old Users table has no rows (the current users are kept).
extern const char* const kNoOldUsersMessage;

struct ImportEvents {
  enum class Phase { kEmptying, kImporting };
  // Before each table of each phase ("Deleting " / "Importing " + the table file name).
  std::function<void(Phase phase, const std::string& table)> table = nullptr;
  // A table the old folder does not have (MissingTableWarning, with kUsersKeptNote for Users).
  std::function<void(const std::string& text)> warning = nullptr;
};

// The run (after the confirmation): the company's datasets closed, the company held
// exclusively, the new company built and put in place, and the company table reopened shared.
// Raises the message of what stopped it; the current company is then as it was.
void ImportCompany(OpenCompany& company, const std::string& old_folder, const ImportEvents& events = {});

}  // namespace kestal
