// The main window: a compact window with the module toolbar, the open company's name and the
// main menu from which every other window opens, and the program's life cycle. It makes the
// company session (the program's one session "mySession", its database "myDatabase", the open
// company record, the users and their access) and the application context every window works
// through (ShellContext), and keeps neither's rules itself.
//
// Start-up (the constructor): the settings folder and file, the toolbar module, the company to
// open (the command line's first argument, else the last one), the private folder (the second
// argument, else SettingsDir + "Priv"), the company menu, the screen scale and the printer.
// The first showing opens the company and logs in, or shows the Welcome window when no company
// was chosen yet. Closing asks to confirm when View > Confirm Exit is checked (not when the
// system asks the program to end), writes the settings and runs the backup on exit
// (exit_backup.h). A company whose tables open read-only is said to be so once, when it opens.
// Changing the company closes its windows first and offers Getting Started to an empty one
// (company_change.h).
//
// Menus and toolbar come from the command table: module commands run OpenModuleWindow with the
// command's access flag and window; a command whose window nobody registered stays disabled.
// A non-empty RemoteHost makes the session remote (the kind is chosen in one place,
// SessionTypeFor): the companies are databases of the server at that host, reached on [Remote]
// Port over an encrypted link with the [Remote] login, and Backup is disabled. When the server
// refuses that login, the "Database Login" dialog asks for another (installed as the session
// components' login dialog while the window lives); nothing typed there is kept. A server that no
// longer holds the company's session (it restarted) fails every call on it: the first failure
// that finds this out is taken from the application's error handling (and from the edit-error
// policy), and once the action that found it has ended, the company's windows are freed, the
// company closes and the program says once that the connection was lost; choosing the company
// again logs in anew. A right the server refuses the user (11288) that reaches the application's
// error handling is told naming the table and, when the server says it, the right missing
// (right_refusal.h).
#pragma once

#include <QPointer>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/core/application_context.h"
#include "app/kit/core/command_table.h"
#include "app/kit/registry/window_opener.h"
#include "app/sample/sample_dates.h"
#include "app/shell/company/company_session.h"
#include "app/shell/exit_backup.h"
#include "app/shell/program_commands.h"
#include "app/shell/shell_company_host.h"
#include "app/shell/shell_context.h"
#include "app/shell/shell_settings.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_session.h"
#include "engine/components/cairn_table.h"
#include "platform/dataset/data_source.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"

namespace platform {
class DBText;
}

namespace kestal {

// The session kind for a RemoteHost setting: remote for any host, local for none.
cairn::TSessionType SessionTypeFor(std::string_view remote_host);

struct MainWindowOptions {
  std::vector<std::string> arguments;  // the command line after the program name
  std::string settings_dir;            // empty: SettingsFolder()
  ExitBackup* exit_backup = nullptr;   // none: no backup on exit
  // Dates the sample company; empty: the program writes no sample company.
  SampleClock sample_clock;
};

class TfrmTavromel : public platform::Form {
  Q_OBJECT

 public:
  TfrmTavromel(CommandTable& commands, WindowRegistry& windows, MainWindowOptions options);
  ~TfrmTavromel() override;

  // ---- Values every window reads.
  const std::string& SettingsDir() const { return settings_.SettingsDir(); }
  const std::string& DatabasePath() const { return company_->DatabasePath(); }
  ShellSettings& Settings() { return settings_; }
  const std::string& SystemToolbar() const { return system_toolbar_; }
  const std::string& RemoteHost() const { return remote_host_; }
  const std::string& PrivateDir() const { return private_dir_; }
  bool RemoteMode() const { return company_->Session().SessionType() == cairn::stRemote; }
  // Whether the server lists a database of that name (case ignored) for the session's own login.
  // The open company is closed first and the modules disabled; the session is inactive after.
  bool RemoteDatabaseExists(std::string_view name);

  // ---- What the windows work through.
  ShellContext& Context() { return *context_; }
  CompanySession& Company() { return *company_; }

  // ---- Company open and close.
  bool OpenCompany(const std::string& name, const std::string& folder);
  // Raises "All forms must be closed before changing to another company" when a window
  // refuses to close.
  void CloseCompany();
  bool Login() { return company_->Login(); }
  // What the company dialogs work through.
  ShellCompanyHost& CompanyDialogsHost() { return *company_host_; }
  // The open company as the maintenance windows take it (pack, import, backup).
  kestal::OpenCompany& MaintenanceCompany();

  // ---- Menu and toolbar.
  void BuildCompanyMenu();
  void EnableModules(bool enabled);
  // Runs the command of that handler ("mnuVendorsClick") as its menu item does.
  void RunCommand(std::string_view handler);
  // The access check, then the window of the command by its kind (OpenWindow): made once and
  // refreshed (lists, report selections) or made per call (dialogs). The company dialogs rebuild
  // the company menu when they changed the list; the sales history selection is reset.
  void OpenModuleWindow(const ProgramCommand& command);
  // Nothing happens for a command whose window is not registered (its menu item is disabled).
  void mnuSelectCompany(const std::string& caption);
  void SetToolbarSystem();
  void SelectSystem(std::string_view system);
  void btnReportsClick();

  // What tests and the program look at.
  QMenu* CompaniesMenu() const { return companies_menu_; }
  std::vector<std::string> CompanyItemCaptions() const;
  QMenu* ModuleMenu(std::string_view caption) const;
  platform::MenuItem* ConfirmExitItem() const { return confirm_exit_; }
  platform::MenuItem* CommandItem(std::string_view menu_path, std::string_view caption) const;
  platform::ComboBox& SystemCombo() const { return *system_combo_; }
  // The toolbar buttons shown now, by caption, from left to right ("Reports" last).
  std::vector<std::string> VisibleToolbarButtons() const;
  // The toolbar button of that caption shown now, or nullptr.
  platform::Button* ToolbarButtonShown(std::string_view caption) const;
  std::string CompanyNameShown() const;
  bool ShowedWelcome() const { return showed_welcome_; }

 private:
  void BuildMainMenu();
  void BuildToolbar();
  void AddCommandItem(QMenu& menu, const Command& command);
  QMenu& MenuFor(const std::string& path);
  void FormShow();
  void FormCloseQuery(bool& can_close);
  void FormClose(platform::CloseAction& action);
  void ShowWelcome();
  void mnuConfirmExitClick();
  bool OpenAndLogin(const std::string& name, const std::string& folder);
  // True when the company's server lost its session (the failure is then answered here).
  bool TakeLostSession();
  void CloseLostCompany();
  // True when `error` is a right the server refused, which is then told here in the user's words.
  static bool TellRightRefusal(const std::exception& error);
  // The "&Reports" command of the module shown in the toolbar's box; nullptr for other text.
  const ProgramCommand* ReportsCommand() const;
  void EnableReportsButton();

  CommandTable& commands_;
  WindowRegistry& windows_;
  ExitBackup* exit_backup_;
  ShellSettings settings_;
  ShellPrompts prompts_;
  std::unique_ptr<CompanySession> company_;
  std::unique_ptr<ShellContext> context_;
  std::unique_ptr<kestal::OpenCompany> maintenance_company_;
  std::unique_ptr<ShellCompanyHost> company_host_;
  bool sample_writer_registered_ = false;
  cairn::TCairnSession::RemoteLoginDialog previous_login_dialog_;
  platform::Application::ExceptionFilter previous_exception_filter_;
  bool closing_lost_company_ = false;

  std::string system_toolbar_;
  std::string remote_host_;
  std::string private_dir_;
  bool showed_welcome_ = false;
  bool closing_without_settings_ = false;
  bool modules_enabled_ = true;

  std::map<std::string, QMenu*> menus_;  // by menu path
  std::vector<std::pair<const Command*, platform::MenuItem*>> command_items_;
  QMenu* companies_menu_ = nullptr;
  std::vector<platform::MenuItem*> company_items_;
  platform::MenuItem* confirm_exit_ = nullptr;
  QMenu* backup_menu_ = nullptr;
  platform::ComboBox* system_combo_ = nullptr;
  struct ToolbarButton {
    platform::Button* button;
    std::string group;  // empty: "Reports", always shown
    const Command* command;
  };
  std::vector<ToolbarButton> toolbar_buttons_;
  platform::DBText* company_name_ = nullptr;
};

}  // namespace kestal
