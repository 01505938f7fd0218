// The backup of the company folder when the program ends, as the main window asks for it. The
// backup itself (the exclusive hold, the copy, the options and backup dialogs) is the company
// maintenance's; the main window reaches it only through this interface, so the shell's tests
// give it a double.
#pragma once

#include <string>

#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"

namespace kestal {

// The open company as a backup sees it.
struct CompanyInUse {
  cairn::TCairnSession& session;
  cairn::TCairnDatabase& database;
  cairn::TCairnTable& company_table;
  std::string database_path;
  std::string title;
};

class ExitBackup {
 public:
  virtual ~ExitBackup() = default;
  // The backup options dialog, shown modally; the choice goes into the company's BackupOnExit.
  virtual void ShowOptions(CompanyInUse& company) = 0;
  // Copies the company into `to_folder` while nobody else uses it; raises, with the reason,
  // when it cannot.
  virtual void Backup(CompanyInUse& company, const std::string& to_folder) = 0;
  // The backup dialog, shown modally: the user confirms or changes the target and copies.
  virtual void ShowBackupDialog(CompanyInUse& company) = 0;
};

}  // namespace kestal
