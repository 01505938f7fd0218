// The backup of the company folder when the program ends. The main window reaches the backup only
// through the ExitBackup interface, so the shell's tests give it a double; CompanyExitBackup is
// the program's, over the company maintenance's dialogs and copy.
#pragma once

#include <string>

#include "app/shell/maintenance/company_use.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/dataset.h"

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

// What the company record's BackupOnExit (1 Always, 2 Never, 3 Ask) asks of the exit.
enum class ExitBackupChoice {
  kNone,       // no company record, Never, or a value the options do not offer
  kNotChosen,  // the field is empty: the options are asked for first
  kAlways,     // a copy into the backup folder of the weekday
  kAsk,        // the backup dialog
};
ExitBackupChoice ExitBackupChoiceOf(const platform::TDataSet& company_table);

// The backup on exit of the open company, as its record chooses (a choice not made yet is asked
// for first). Every window but the main window is released before a copy. A failure is told as a
// warning and the exit goes on; an abort ends the backup silently.
void RunExitBackup(ExitBackup& backup, OpenCompany& company, platform::TDataSource& company_source);

}  // namespace kestal
