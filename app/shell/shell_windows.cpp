/*
 * Fills the window registry with factories that build the shell's windows when they are asked for.
 * Registering touches no main window; each dialog factory looks it up when it runs and takes from
 * it the company, database or host that the dialog works on. The users list, the user entry and
 * the company settings are registered by type alone, with no factory written here.
 */
#include "app/shell/shell_windows.h"

#include "app/shell/company/company_form.h"
#include "app/shell/company/company_pickers.h"
#include "app/shell/company/getting_started_form.h"
#include "app/shell/company/user_form.h"
#include "app/shell/company/users_form.h"
#include "app/shell/date_and_rounding.h"
#include "app/shell/main_form.h"
#include "app/shell/maintenance/backup_forms.h"
#include "app/shell/maintenance/import_form.h"
#include "app/shell/maintenance/pack_form.h"
#include "platform/ui/application.h"

namespace kestal {
namespace {

// The main window whose context made the call: the shell's own windows work on its company.
TfrmTavromel& MainWindowOf(ApplicationContext&) {
  // The main window is found by its form name, so a form called frmTavromel must exist whenever a
  // factory runs. If that form had another type, the cast to a reference would throw
  // std::bad_cast.
  return dynamic_cast<TfrmTavromel&>(*platform::Application::Instance().FindForm("frmTavromel"));
}

}  // namespace

TfrmCompanyDatabase& MakeCompanyDialog(TfrmTavromel& main, CompanyDialogMode mode) {
  // Empty in every mode but the sample's. For the sample it is whatever the settings hold at this
  // moment, which is empty too unless a folder was written earlier, as EnsureSampleDataDefault
  // does.
  const std::string folder =
      mode == CompanyDialogMode::kCreateSample ? main.Settings().CompanyFolder(kSampleCompanyName) : std::string();
  return platform::Application::Instance().CreateForm<TfrmCompanyDatabase>(main.CompanyDialogsHost(), mode,
                                                                           std::string_view(), folder);
}

void RegisterShellWindows(WindowRegistry& windows) {
  // The factories capture this reference and run after the function has returned. That holds
  // because it names the application's single instance and not a local object.
  platform::Application& application = platform::Application::Instance();
  windows.Add("frmPack", WindowKind::kDialog, [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<PackForm>(MainWindowOf(context).MaintenanceCompany());
  });
  windows.Add("frmImport", WindowKind::kDialog, [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<ImportForm>(MainWindowOf(context).MaintenanceCompany());
  });
  windows.Add("frmBackupOptions", WindowKind::kDialog, [&application](ApplicationContext& context) -> platform::Form& {
    TfrmTavromel& main = MainWindowOf(context);
    // The dialog gets the session's own company dataset and its data source, not a second copy of
    // the table.
    return application.CreateForm<BackupOptionsForm>(main.Company().Company(), main.Company().CompanySource());
  });
  // The weekday is worked out inside the factory, so it is that of the day the dialog is made,
  // even when the program has been running since the day before.
  windows.Add("frmBackup", WindowKind::kDialog, [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<BackupForm>(MainWindowOf(context).MaintenanceCompany(),
                                              WeekdayName(platform::Date()));
  });
  windows.Add("frmCompanyDatabase", WindowKind::kDialog, [](ApplicationContext& context) -> platform::Form& {
    // Opening by this name means adding a company; another mode needs a direct call of
    // MakeCompanyDialog.
    return MakeCompanyDialog(MainWindowOf(context), CompanyDialogMode::kAdd);
  });
  windows.Add("frmOrganizeCompanies", WindowKind::kDialog,
              [&application](ApplicationContext& context) -> platform::Form& {
                return application.CreateForm<TfrmOrganizeCompanies>(MainWindowOf(context).CompanyDialogsHost());
              });
  windows.Add("frmSelectCompany", WindowKind::kDialog, [&application](ApplicationContext& context) -> platform::Form& {
    return application.CreateForm<TfrmSelectCompany>(MainWindowOf(context).CompanyDialogsHost());
  });
  windows.Add("frmGettingStarted", WindowKind::kDialog, [&application](ApplicationContext& context) -> platform::Form& {
    TfrmTavromel& main = MainWindowOf(context);
    ShellCompanyHost& host = main.CompanyDialogsHost();
    // The callback may run after this factory has returned. It refers to the host object that the
    // main window hands out, not to the local name, so it can be used as long as that object
    // lives.
    return application.CreateForm<TfrmGettingStarted>(main.Company().Database(), std::string_view(),
                                                      [&host] { host.RefreshCompany(); });
  });
  windows.AddList<TfrmUsers>("frmUsers");
  windows.AddEntry<TfrmUser>("frmUser");
  windows.AddEntry<TfrmCompany>("frmCompany");
}

}  // namespace kestal
