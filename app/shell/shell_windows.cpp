#include "app/shell/shell_windows.h"

#include "app/shell/date_and_rounding.h"
#include "app/shell/main_form.h"
#include "app/shell/maintenance/backup_forms.h"
#include "app/shell/maintenance/import_form.h"
#include "app/shell/maintenance/pack_form.h"
#include "platform/ui/application.h"

namespace kestal {
namespace {

TfrmTavromel& MainWindowOf(ApplicationContext& context) { return dynamic_cast<TfrmTavromel&>(context); }

}  // namespace

void RegisterShellWindows(CommandTable& table) {
  platform::Application& application = platform::Application::Instance();
  table.RegisterWindow("frmPack", [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<PackForm>(MainWindowOf(context).MaintenanceCompany());
  });
  table.RegisterWindow("frmImport", [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<ImportForm>(MainWindowOf(context).MaintenanceCompany());
  });
  table.RegisterWindow("frmBackupOptions", [&application](ApplicationContext& context) -> platform::Form& {
    TfrmTavromel& main = MainWindowOf(context);
    return application.CreateForm<BackupOptionsForm>(main.tblCompany(), main.dsCompany());
  });
  table.RegisterWindow("frmBackup", [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<BackupForm>(MainWindowOf(context).MaintenanceCompany(),
                                              WeekdayName(platform::Date()));
  });
}

}  // namespace kestal
