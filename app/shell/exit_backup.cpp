/*
 * Runs the company's backup while the program is closing. RunExitBackup reads the choice from the
 * company record, asks for it if it is missing, and then either copies straight away or shows the
 * backup dialog, calling the ExitBackup object it is given for each of these. CompanyExitBackup
 * carries the calls out with local dialogs that last for one call.
 */
#include "app/shell/exit_backup.h"

#include "app/shell/date_and_rounding.h"
#include "app/shell/maintenance/backup_forms.h"
#include "app/shell/maintenance/company_backup.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace kestal {

void CompanyExitBackup::ShowOptions(OpenCompany& company, platform::TDataSource& company_source) {
  BackupOptionsForm options(company.company_table, company_source);
  options.ShowModal();
}

void CompanyExitBackup::Backup(OpenCompany& company, const std::string& to_folder) {
  BackupCompanyShowingProgress(company, to_folder);
}

void CompanyExitBackup::ShowBackupDialog(OpenCompany& company, const std::string& weekday) {
  BackupForm backup(company, weekday);
  backup.ShowModal();
}

ExitBackupChoice ExitBackupChoiceOf(const platform::TDataSet& company_table) {
  if (!company_table.Active() || company_table.IsEmpty()) return ExitBackupChoice::kNone;
  const platform::TField& choice = company_table.FieldByName("BackupOnExit");
  // Tested before the switch, as an empty field means "ask first" and must not end in the default
  // branch, which means no backup.
  if (choice.IsNull()) return ExitBackupChoice::kNotChosen;
  switch (choice.AsInteger()) {
    case 1:
      return ExitBackupChoice::kAlways;
    case 3:
      return ExitBackupChoice::kAsk;
    // 2 lands here together with values outside the options, such as 0 or 7.
    default:
      return ExitBackupChoice::kNone;
  }
}

void RunExitBackup(ExitBackup& backup, OpenCompany& company, platform::TDataSource& company_source) {
  try {
    if (ExitBackupChoiceOf(company.company_table) == ExitBackupChoice::kNotChosen) {
      backup.ShowOptions(company, company_source);
    }
    // Read again because the options dialog may just have stored a choice. If the field is still
    // empty, the result is kNotChosen once more and the exit goes on without a backup.
    const ExitBackupChoice choice = ExitBackupChoiceOf(company.company_table);
    if (choice != ExitBackupChoice::kAlways && choice != ExitBackupChoice::kAsk) return;
    platform::Application::Instance().ReleaseAllExcept({"frmTavromel"});
    // Messages still waiting after the release of the windows are handled before the copy starts.
    platform::Application::ProcessMessages();
    const std::string weekday = WeekdayName(platform::Date());
    if (choice == ExitBackupChoice::kAlways) {
      backup.Backup(company, DefaultBackupFolder(company.database_path, weekday));
    } else {
      backup.ShowBackupDialog(company, weekday);
    }
  } catch (const platform::EAbort&) {
  } catch (const std::exception& error) {
    // The exit goes on; the user learns that this time there is no backup.
    platform::MessageBox(std::string("The backup on exit was not made.\r\r") + error.what(),
                         platform::MessageIcon::kWarning);
  }
}

}  // namespace kestal
