// The backup of the company folder when the program ends, as the main window asks for it. The
// main window reaches the backup only through this interface, so the shell's tests give it a
// double; CompanyExitBackup is the program's, over the company maintenance's dialogs and copy.
#pragma once

#include <string>

#include "app/shell/maintenance/company_use.h"
#include "platform/dataset/data_source.h"

namespace kestal {

class ExitBackup {
 public:
  virtual ~ExitBackup() = default;
  // The backup options dialog, shown modally; the choice goes into the company's BackupOnExit.
  virtual void ShowOptions(OpenCompany& company, platform::TDataSource& company_source) = 0;
  // Copies the company into `to_folder` while nobody else uses it; raises, with the reason,
  // when it cannot.
  virtual void Backup(OpenCompany& company, const std::string& to_folder) = 0;
  // The backup dialog, shown modally: the user confirms or changes the target and copies.
  virtual void ShowBackupDialog(OpenCompany& company, const std::string& weekday) = 0;
};

class CompanyExitBackup : public ExitBackup {
 public:
  void ShowOptions(OpenCompany& company, platform::TDataSource& company_source) override;
  void Backup(OpenCompany& company, const std::string& to_folder) override;
  void ShowBackupDialog(OpenCompany& company, const std::string& weekday) override;
};

}  // namespace kestal
