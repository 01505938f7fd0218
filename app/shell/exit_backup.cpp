#include "app/shell/exit_backup.h"

#include "app/shell/maintenance/backup_forms.h"
#include "app/shell/maintenance/company_backup.h"

namespace kestal {

void CompanyExitBackup::ShowOptions(OpenCompany& company, platform::TDataSource& company_source) {
  BackupOptionsForm options(company.company_table, company_source);
  options.ShowModal();
}

void CompanyExitBackup::Backup(OpenCompany& company, const std::string& to_folder) {
  BackupCompany(company, to_folder);
}

void CompanyExitBackup::ShowBackupDialog(OpenCompany& company, const std::string& weekday) {
  BackupForm backup(company, weekday);
  backup.ShowModal();
}

}  // namespace kestal
