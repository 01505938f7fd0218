#include "app/shell/shell_windows.h"

#include "app/shell/company/company_form.h"
#include "app/shell/company/company_pickers.h"
#include "app/shell/company/getting_started_form.h"
#include "app/shell/company/users_form.h"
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

TfrmCompanyDatabase& MakeCompanyDialog(TfrmTavromel& main, CompanyDialogMode mode) {
  const std::string folder =
      mode == CompanyDialogMode::kCreateSample ? main.Settings().CompanyFolder(kSampleCompanyName) : std::string();
  return platform::Application::Instance().CreateForm<TfrmCompanyDatabase>(main.CompanyDialogsHost(), mode,
                                                                           std::string_view(), folder);
}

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
  table.RegisterWindow("frmCompanyDatabase", [](ApplicationContext& context) -> platform::Form& {
    return MakeCompanyDialog(MainWindowOf(context), CompanyDialogMode::kAdd);
  });
  table.RegisterWindow("frmOrganizeCompanies", [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<TfrmOrganizeCompanies>(MainWindowOf(context).CompanyDialogsHost());
  });
  table.RegisterWindow("frmSelectCompany", [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<TfrmSelectCompany>(MainWindowOf(context).CompanyDialogsHost());
  });
  table.RegisterWindow("frmGettingStarted", [&application](ApplicationContext& context) -> platform::Form& {
    TfrmTavromel& main = MainWindowOf(context);
    ShellCompanyHost& host = main.CompanyDialogsHost();
    return application.CreateForm<TfrmGettingStarted>(main.Database(), std::string_view(),
                                                      [&host] { host.RefreshCompany(); });
  });
  table.RegisterWindow("frmUsers", [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<TfrmUsers>(context);
  });
  table.RegisterWindow("frmCompany", [&application, &table](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<TfrmCompany>(context, &table);
  });
}

}  // namespace kestal
