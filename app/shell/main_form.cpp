/*
 * Runs the program's main window: its menus, module toolbar and company name display, and the
 * opening and closing of a company. The constructor builds the controls from the command table,
 * applies settings and arguments to the session, and installs hooks for server logins and uncaught
 * errors. The first show opens the last company or the Welcome window. Menu items and toolbar
 * buttons reach their windows through OpenModuleWindow, and the modules are enabled once a company
 * is open and the user logged in. A lost server session closes the company from a queued call, and
 * closing the window saves settings and runs the exit backup.
 */
#include "app/shell/main_form.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <filesystem>

#include "app/kit/core/right_refusal.h"
#include "app/kit/lists/filter_dialog.h"
#include "app/schema/company_creator.h"
#include "app/schema/company_work.h"
#include "app/shell/about_form.h"
#include "app/shell/company/company_pickers.h"
#include "app/shell/company_change.h"
#include "app/shell/maintenance/preview_form.h"
#include "app/shell/shell_windows.h"
#include "app/shell/welcome_form.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/finally.h"
#include "platform/locale/cp1252.h"
#include "platform/ui/application.h"
#include "platform/ui/db_controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/system_paths.h"

namespace kestal {
namespace {

constexpr int kCompanyItemLimit = 6;

std::string WithoutFirstAmpersand(std::string caption) {
  const size_t amp = caption.find('&');
  if (amp != std::string::npos) caption.erase(amp, 1);
  return caption;
}

}  // namespace

cairn::TSessionType SessionTypeFor(std::string_view remote_host) {
  return remote_host.empty() ? cairn::stLocal : cairn::stRemote;
}

namespace {

// The server's name for messages: the host when set, else the address.
const std::string& ServerName(const cairn::TCairnSession& session) {
  return session.RemoteHost().empty() ? session.RemoteAddress() : session.RemoteHost();
}

// The server refused the settings' login (or they name none): the user types one for this
// connection only.
bool AskServerLogin(cairn::TCairnSession& session, std::string& user, std::string& password) {
  // The refused password is not offered again, while the user name is passed on to the dialog as
  // it came.
  password.clear();
  return platform::ExecuteLoginDialog(ServerName(session), user, password);
}

}  // namespace

// The order of the steps matters. The company session must exist before BuildToolbar binds the
// name display to its data source, and BuildMainMenu must have made the "Confirm Exit" item and
// the Companies menu before the settings are shown in them. The session is set up here as well,
// ahead of FormShow, which opens the company.
TfrmTavromel::TfrmTavromel(CommandTable& commands, WindowRegistry& windows, MainWindowOptions options)
    : Form("frmTavromel", platform::FormKind::kMain),
      commands_(commands),
      windows_(windows),
      exit_backup_(options.exit_backup),
      settings_(options.settings_dir.empty() ? SettingsFolder(platform::Application::Instance().Title())
                                             : options.settings_dir) {
  const std::string title = platform::Application::Instance().Title();
  company_ = std::make_unique<CompanySession>(prompts_, title);
  context_ = std::make_unique<ShellContext>(*company_, commands_, windows_);

  BuildToolbar();
  // Checked before the program-wide hooks below are installed. A constructor that throws does not
  // get its destructor run, so a hook set earlier would go on pointing at a window that no longer
  // exists.
  if (!platform::ForceDirectories(settings_.SettingsDir())) {
    throw std::runtime_error("Directory \"" + settings_.SettingsDir() + "\" could not be created.");
  }
  SetCaption(title + " XI");
  BuildMainMenu();

  settings_.EnsureSampleDataDefault();
  settings_.EnsureDeviceDefaults();
  confirm_exit_->SetChecked(settings_.ViewConfirmExit());
  system_toolbar_ = settings_.System();
  system_combo_->SetText(system_toolbar_);
  // Called directly so that the buttons match the restored text without relying on the box to
  // report a change made by code.
  SetToolbarSystem();
  const std::vector<std::string>& arguments = options.arguments;
  // The first argument overrides the stored company folder, and the second does the same for the
  // private folder below. An empty argument counts as not given, so the second can be passed
  // without the first.
  company_->SetDatabasePath(!arguments.empty() && !arguments[0].empty() ? arguments[0] : settings_.Database());
  remote_host_ = settings_.RemoteHost();
  BuildCompanyMenu();

  private_dir_ = arguments.size() > 1 && !arguments[1].empty() ? arguments[1] : settings_.DefaultPrivateFolder();
  std::error_code error;
  // The error_code forms report a failure without throwing. create_directory makes the last folder
  // of the path and expects its parent to exist.
  if (!std::filesystem::is_directory(private_dir_, error)) std::filesystem::create_directory(private_dir_, error);
  cairn::TCairnSession& session = company_->Session();
  session.SetPrivateDir(private_dir_);
  session.SetSessionType(SessionTypeFor(remote_host_));
  if (RemoteMode()) {
    session.SetRemoteHost(remote_host_);
    session.SetRemotePort(settings_.RemotePort());
    // The company's data and the login travel enciphered, always.
    session.SetRemoteEncryption(true);
  }
  session.SetRemoteUser(settings_.RemoteAdminUser());
  session.SetRemoteEncryptionPassword(settings_.RemoteEncryptionPassword());
  // A session keeps a password for one activation only: every activation takes the settings' one.
  session.OnStartup = [this](cairn::TCairnSession& starting) {
    if (starting.SessionType() == cairn::stRemote) starting.SetRemotePassword(settings_.RemoteAdminPassword());
  };
  // This hook and the exception filter belong to the whole program, not to the window. What they
  // replace is kept so that the destructor can put it back.
  previous_login_dialog_ = cairn::TCairnSession::SetRemoteLoginDialog(AskServerLogin);
  previous_exception_filter_ = platform::Application::Instance().SetExceptionFilter(
      [this](const std::exception& error) { return TakeLostSession() || TellRightRefusal(error); });
  // A loss reported by the company session and one noticed through an exception take the same
  // path, and TakeLostSession sees to it that they close the company once.
  company_->OnServerSessionLost = [this] { TakeLostSession(); };
  if (RemoteMode() && backup_menu_ != nullptr) backup_menu_->menuAction()->setEnabled(false);

  const double screen_scale = platform::Application::ScreenScale();
  // A compact window: the toolbar's width, the company name below it.
  resize(sizeHint().expandedTo(QSize(static_cast<int>(594 * screen_scale), static_cast<int>(95 * screen_scale))));
  const QRect area = platform::Application::WorkArea();
  if (area.isValid()) move(area.left() + 2, area.top() + 2);
  context_->SetScreenAndPrinter(screen_scale, settings_.PdfFolder());

  company_host_ = std::make_unique<ShellCompanyHost>(*this);
  // The writer captures this window, so the destructor has to replace it with an empty one. The
  // flag keeps a window made without a sample clock from removing a writer it did not register.
  if (options.sample_clock) {
    RegisterSampleDataWriter([this, clock = options.sample_clock](cairn::TCairnDatabase& database) {
      WriteSampleIntoNewCompany(database, clock, *company_host_);
    });
    sample_writer_registered_ = true;
  }

  OnFirstShow.Add([this] { FormShow(); });
  OnCloseQuery.Add([this](bool& can_close) { FormCloseQuery(can_close); });
  OnClose.Add([this](platform::CloseAction& action) { FormClose(action); });
}

TfrmTavromel::~TfrmTavromel() {
  // The filter installed by the constructor captures this window and must be gone before the
  // window is.
  platform::Application::Instance().SetExceptionFilter(std::move(previous_exception_filter_));
  cairn::TCairnSession::SetRemoteLoginDialog(std::move(previous_login_dialog_));
  if (sample_writer_registered_) RegisterSampleDataWriter({});
  // The display is a child widget, and Qt deletes children in the base class destructor, after
  // members such as company_ have been destroyed. Detached here, it does not reach for a data
  // source that no longer exists.
  company_name_->SetDataSource(nullptr);
}

// ---- Menu and toolbar.

void TfrmTavromel::BuildToolbar() {
  // The module box, then three columns of module buttons and "Reports", each button in its
  // column at a fixed place: a module with fewer buttons leaves its other columns empty.
  constexpr int kComboLeft = 4;
  // Each column begins 102 after the one before: a button of 100 and a gap of 2, so 176 + 100
  // leaves 2 before 278. The Reports button follows at 482 by the same step.
  constexpr int kColumnLefts[] = {176, 278, 380};
  constexpr int kReportsLeft = 482;
  constexpr int kButtonWidth = 100;
  // 482 + 100 + 12 = 594, the same width the constructor uses as the window's minimum; change the
  // two together.
  constexpr int kToolbarWidth = kReportsLeft + kButtonWidth + 12;
  const double scale = platform::Application::ScreenScale();
  // Adding 0.5 rounds to the nearest pixel: at a scale of 1.25 a position of 278 gives 347.5 and
  // becomes 348.
  auto scaled = [scale](int designed) { return static_cast<int>(designed * scale + 0.5); };
  QToolBar* bar = ToolBar();
  auto* toolbar = new QWidget(bar);
  toolbar->setObjectName(QStringLiteral("panelToolbar"));
  system_combo_ = new platform::ComboBox(toolbar);
  system_combo_->SetItems(ToolbarSystems());
  system_combo_->SetHint("Select toolbar");
  int height = system_combo_->sizeHint().height();
  // Places a control at the top and raises the common height to the tallest so far. The centring
  // further down therefore has to wait until the last control is placed.
  auto place = [&](QWidget* control, int left, int width) {
    height = std::max(height, control->sizeHint().height());
    control->setGeometry(scaled(left), 0, scaled(width), control->sizeHint().height());
  };
  // The box fills the space before the first column but for a gap of 6: 176 - 4 - 6 = 166.
  place(system_combo_, kComboLeft, kColumnLefts[0] - kComboLeft - 6);
  system_combo_->OnChange = [this] {
    SetToolbarSystem();
    // Kept apart from the box's text because FormClose writes this value, cut to the limit, to the
    // settings.
    system_toolbar_ = system_combo_->Text().substr(0, kSystemTextLimit);
  };
  // Buttons of different modules are put on the same places. SetToolbarSystem shows one module's
  // buttons at a time, so they do not cover each other.
  for (const std::string& group : ToolbarSystems()) {
    for (const Command* command : commands_.InToolbarGroup(group)) {
      const int column = ToolbarColumn(*command);
      // A command whose column lies outside the three gets no button and is reached through the
      // menu.
      if (column < 0 || column >= static_cast<int>(std::size(kColumnLefts))) continue;
      auto* button = new platform::Button(command->toolbar_hint, toolbar);
      button->SetHint(command->toolbar_hint);
      button->SetTakesFocus(false);
      place(button, kColumnLefts[column], kButtonWidth);
      const ProgramCommand* row = FindProgramCommandByForm(command->form);
      button->OnClick = [this, row] {
        if (row != nullptr) OpenModuleWindow(*row);
      };
      toolbar_buttons_.push_back({button, group, command});
    }
  }
  auto* reports = new platform::Button("Reports", toolbar);
  reports->SetHint("Reports");
  reports->SetTakesFocus(false);
  place(reports, kReportsLeft, kButtonWidth);
  reports->OnClick = [this] { btnReportsClick(); };
  // The empty group keeps this button visible for each module, and the null command marks it as
  // the one whose state EnableReportsButton decides.
  toolbar_buttons_.push_back({reports, std::string(), nullptr});
  // Every control centred in the panel's height.
  for (QWidget* control : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Direct children only: the inner widgets of the combo box keep the places the box gives them.
    control->move(control->x(), (height - control->height()) / 2);
  }
  toolbar->setFixedSize(scaled(kToolbarWidth), height);
  bar->addWidget(toolbar);

  auto* panel = new platform::Panel(this);
  auto* layout = new QHBoxLayout(panel);
  company_name_ = new platform::DBText(panel);
  company_name_->SetDataSource(&company_->CompanySource());
  company_name_->SetDataField("CompanyName");
  QFont bold = company_name_->font();
  bold.setBold(true);
  company_name_->setFont(bold);
  layout->addWidget(company_name_);
  ContentLayout()->addWidget(panel);
}

// Finds or makes the menu of a path, making its parents first by calling itself.
// "&File|Ge&neral|Back&up" asks for "&File|Ge&neral", which asks for "&File"; each is stored under
// its full path, so later commands of the same menu share it.
QMenu& TfrmTavromel::MenuFor(const std::string& path) {
  auto found = menus_.find(path);
  if (found != menus_.end()) return *found->second;
  const size_t bar = path.rfind('|');
  QMenu* menu = nullptr;
  if (bar == std::string::npos) {
    menu = platform::AddSubmenu(*MenuBar(), path);
  } else {
    const std::string parent_path = path.substr(0, bar);
    QMenu& parent = MenuFor(parent_path);
    // Reached once, when the menu is first made, so the separator is not repeated.
    if (path == "&File|&Companies") platform::AddMenuItem(parent, "-");
    menu = platform::AddSubmenu(parent, path.substr(bar + 1));
  }
  menus_.emplace(path, menu);
  return *menu;
}

void TfrmTavromel::AddCommandItem(QMenu& menu, const Command& command) {
  if (command.caption == "-") {
    platform::AddMenuItem(menu, "-");
    return;
  }
  const ProgramCommand* row = FindProgramCommandByForm(command.form);
  platform::MenuItem* item = platform::AddMenuItem(menu, command.caption, [this, row] {
    if (row != nullptr) RunCommand(row->handler);
  });
  if (!command.shortcut.empty()) item->SetShortCut(command.shortcut);
  // A command whose window is not registered stays visible but cannot be chosen. Separators return
  // earlier and are not entered in command_items_.
  item->setEnabled(windows_.Has(command.form));
  command_items_.emplace_back(&command, item);
}

void TfrmTavromel::BuildMainMenu() {
  const std::string title = platform::Application::Instance().Title();
  // Asked for before the loop, so File is the first menu made, whichever menu the first command
  // names.
  QMenu& file = MenuFor("&File");
  for (const Command& command : commands_.Commands()) AddCommandItem(MenuFor(command.menu_path), command);
  companies_menu_ = &MenuFor("&File|&Companies");
  // Separates the commands of this menu from the company items that BuildCompanyMenu appends below
  // them.
  platform::AddMenuItem(*companies_menu_, "-");
  platform::AddMenuItem(file, "-");
  platform::AddMenuItem(file, "E&xit", [this] { Close(); });
  QMenu& view = MenuFor("&View");
  confirm_exit_ = platform::AddMenuItem(view, "Confirm E&xit", [this] { mnuConfirmExitClick(); });
  confirm_exit_->SetChecked(false);
  QMenu& help = MenuFor("&Help");
  platform::AddMenuItem(help, "&About " + title, [this] { ShowAbout(this); });
  // Looked up with count first, because operator[] on a missing path would insert a null pointer
  // that MenuFor would later take for a finished menu.
  backup_menu_ = menus_.count("&File|Ge&neral|Back&up") ? menus_["&File|Ge&neral|Back&up"] : nullptr;
}

// Asks the server for its list of databases. That takes a session activation of its own, so an
// open company is closed first and the modules are disabled; they stay disabled when the method
// returns.
bool TfrmTavromel::RemoteDatabaseExists(std::string_view name) {
  cairn::TCairnSession& session = company_->Session();
  if (session.Active()) CloseCompany();
  EnableModules(false);
  session.Open();
  // Closes the session on both returns and also when reading the names throws.
  cairn::Finally closed{[&session] { session.Close(); }};
  for (const std::string& listed : session.GetRemoteDatabaseNames()) {
    if (platform::Cp1252SameText(listed, name)) return true;
  }
  return false;
}

void TfrmTavromel::BuildCompanyMenu() {
  for (platform::MenuItem* item : company_items_) {
    companies_menu_->removeAction(item);
    // The deletion waits for the event loop, so an item whose click is still being handled is not
    // destroyed under its own handler.
    item->deleteLater();
  }
  company_items_.clear();
  const std::vector<std::string> names = settings_.CompanyNames();
  // With eight names the indexes 0 to 4 show companies and index 5 shows "&More..."; with five
  // names all of them are shown and "&More..." is left out.
  for (int j = 0; j < kCompanyItemLimit && j < static_cast<int>(names.size()); ++j) {
    // A company name may hold "&": the item shows it as it is, without an access key.
    std::string caption = j == kCompanyItemLimit - 1 ? std::string("&More...") : names[static_cast<size_t>(j)];
    if (j < kCompanyItemLimit - 1) {
      std::string doubled;
      for (char c : caption) doubled += c == '&' ? std::string("&&") : std::string(1, c);
      caption = doubled;
    }
    const std::string chosen = j == kCompanyItemLimit - 1 ? std::string("&More...") : names[static_cast<size_t>(j)];
    platform::MenuItem* item =
        platform::AddMenuItem(*companies_menu_, caption, [this, chosen] { mnuSelectCompany(chosen); });
    company_items_.push_back(item);
  }
}

std::vector<std::string> TfrmTavromel::CompanyItemCaptions() const {
  std::vector<std::string> captions;
  for (platform::MenuItem* item : company_items_) captions.push_back(item->Caption());
  return captions;
}

QMenu* TfrmTavromel::ModuleMenu(std::string_view caption) const {
  auto found = menus_.find("&File|" + std::string(caption));
  return found == menus_.end() ? nullptr : found->second;
}

platform::MenuItem* TfrmTavromel::CommandItem(std::string_view menu_path, std::string_view caption) const {
  for (const auto& [command, item] : command_items_) {
    if (command->menu_path == menu_path && command->caption == caption) return item;
  }
  return nullptr;
}

void TfrmTavromel::EnableModules(bool enabled) {
  // Stored before the buttons are updated, since EnableReportsButton reads it, now and at each
  // later change of the module box.
  modules_enabled_ = enabled;
  for (const std::string& caption : ModuleMenus()) {
    if (QMenu* menu = ModuleMenu(caption)) menu->setEnabled(enabled);
  }
  for (const ToolbarButton& button : toolbar_buttons_) {
    // Enabling the modules does not enable a button whose window is not registered.
    if (button.command != nullptr) button.button->setEnabled(enabled && windows_.Has(button.command->form));
  }
  EnableReportsButton();
}

void TfrmTavromel::SetToolbarSystem() {
  EnableReportsButton();
  const std::string system = system_combo_->Text();
  const auto& systems = ToolbarSystems();
  // A text that names no module leaves the visible buttons as they were. Reports has been updated
  // by then and is disabled, as ReportsCommand finds nothing for such a text.
  if (std::find(systems.begin(), systems.end(), system) == systems.end()) return;
  for (const ToolbarButton& button : toolbar_buttons_) {
    button.button->setVisible(button.group.empty() || button.group == system);
  }
}

// Maps the module shown in the box to the handler name of its reports command. The keys must match
// the texts of the box exactly; another text gives null.
const ProgramCommand* TfrmTavromel::ReportsCommand() const {
  static const std::map<std::string, std::string> kReports = {{"AP", "mnuAPReportsClick"},
                                                              {"AR", "mnuARReportsClick"},
                                                              {"GL", "mnuGLReportsClick"},
                                                              {"Inventory", "mnuInvReportsClick"},
                                                              {"Purchase Orders", "mnuPOReportsClick"},
                                                              {"Sales Orders", "mnuSOReportsClick"},
                                                              {"Sales Analysis", "mnuSalesReportsClick"}};
  auto found = kReports.find(system_combo_->Text());
  return found == kReports.end() ? nullptr : FindProgramCommand(found->second);
}

// "Reports" can be pressed when the "&Reports" command of the module shown can be chosen: the
// modules are enabled and that command's window is built.
void TfrmTavromel::EnableReportsButton() {
  const ProgramCommand* reports = ReportsCommand();
  const bool can_open =
      reports != nullptr && commands_.FindByForm(reports->form) != nullptr && windows_.Has(reports->form);
  for (const ToolbarButton& button : toolbar_buttons_) {
    if (button.command == nullptr) button.button->setEnabled(modules_enabled_ && can_open);
  }
}

void TfrmTavromel::SelectSystem(std::string_view system) { system_combo_->SetText(system); }

std::vector<std::string> TfrmTavromel::VisibleToolbarButtons() const {
  std::vector<const ToolbarButton*> shown;
  for (const ToolbarButton& button : toolbar_buttons_) {
    // Asks for visibility relative to the parent, so the answer is right even while the main
    // window itself is not shown.
    if (button.button->isVisibleTo(button.button->parentWidget())) shown.push_back(&button);
  }
  // Sorted by position, as the buttons are stored in the order of the command table and not from
  // left to right.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const ToolbarButton* a, const ToolbarButton* b) { return a->button->x() < b->button->x(); });
  std::vector<std::string> captions;
  for (const ToolbarButton* button : shown) captions.push_back(button->button->Caption());
  return captions;
}

platform::Button* TfrmTavromel::ToolbarButtonShown(std::string_view caption) const {
  for (const ToolbarButton& button : toolbar_buttons_) {
    if (button.button->isVisibleTo(button.button->parentWidget()) && button.button->Caption() == caption) {
      return button.button;
    }
  }
  return nullptr;
}

std::string TfrmTavromel::CompanyNameShown() const { return company_name_->Text(); }

void TfrmTavromel::btnReportsClick() {
  if (const ProgramCommand* reports = ReportsCommand()) OpenModuleWindow(*reports);
}

void TfrmTavromel::RunCommand(std::string_view handler) {
  const ProgramCommand* command = FindProgramCommand(handler);
  if (command == nullptr) return;
  OpenModuleWindow(*command);
}

void TfrmTavromel::OpenModuleWindow(const ProgramCommand& command) {
  // Tested here too, because RunCommand and the toolbar can be called without passing through a
  // disabled menu item.
  if (commands_.FindByForm(command.form) == nullptr || !windows_.Has(command.form)) return;
  // A company on a server is backed up there, not copied from this computer.
  if (RemoteMode() &&
      (std::string_view(command.form) == "frmBackup" || std::string_view(command.form) == "frmBackupOptions"))
    return;
  if (command.steps == CommandSteps::kRebuildCompanies) {
    // The company dialogs: the company menu follows what they changed.
    QPointer<platform::Form> dialog;
    {
      platform::HourglassCursor hourglass;
      // The hourglass covers the making of the window alone; the braces end it before the dialog
      // waits for the user.
      dialog = &windows_.Window(command.form, *context_);
    }
    const platform::ModalResult result = dialog->ShowModal();
    auto* organize = qobject_cast<TfrmOrganizeCompanies*>(dialog.data());
    // The organize dialog is asked directly, since it may have changed companies whichever way it
    // was closed. Other dialogs count as a change when they end with OK or Yes. This is read
    // before Release, and a dialog already destroyed leaves a null pointer that goes by the result
    // alone.
    const bool changed =
        organize != nullptr ? organize->CompaniesChanged() : result == platform::mrOk || result == platform::mrYes;
    if (dialog) dialog->Release();
    if (changed) BuildCompanyMenu();
    return;
  }
  if (command.steps == CommandSteps::kSalesHistory) {
    // The sales history selection starts afresh each time it is chosen; errors are ignored.
    if (!context_->HasAccess(command.access_flag, command.refusal_text)) return;
    // Only a selection window that already exists needs the reset. It comes after the access
    // check, so a refused user does not clear it.
    if (auto* selection = dynamic_cast<FilterDialog*>(platform::Application::Instance().FindForm(command.form))) {
      try {
        selection->Reset();
      } catch (const std::exception&) {
      }
    }
  }
  OpenWindow(*context_, command.form);
}

// ---- Company open and close.

bool TfrmTavromel::OpenCompany(const std::string& name, const std::string& folder) {
  // Asked before the present company is closed, so a company that cannot be opened does not cost
  // the user the one in use.
  if (!company_->CanOpen(name, folder)) return false;
  if (company_->Session().Active()) CloseCompany();
  return company_->Open(name, folder);
}

void TfrmTavromel::CloseCompany() {
  // The windows go first, while the session and the tables they show are still open.
  CloseCompanyWindows();
  company_->Close();
}

void TfrmTavromel::mnuSelectCompany(const std::string& caption) {
  const std::string name = WithoutFirstAmpersand(caption);
  if (name == "More...") {
    if (!windows_.Has("frmSelectCompany")) return;
    platform::Form* dialog = nullptr;
    {
      platform::HourglassCursor hourglass;
      dialog = &windows_.Window("frmSelectCompany", *context_);
    }
    QPointer<platform::Form> alive(dialog);
    dialog->ShowModal();
    if (alive) alive->Release();
    return;
  }
  const std::string folder = settings_.CompanyFolder(name);
  // The sample company is made when it is first chosen: a local session whose sample folder is
  // unset or holds no company table gets the creation dialog in place of an open that would fail.
  // A server's company skips this.
  if (company_->Session().SessionType() == cairn::stLocal && name == kSampleCompanyName &&
      (folder.empty() || !HasCompanyTable(folder))) {
    QPointer<platform::Form> dialog(&MakeCompanyDialog(*this, CompanyDialogMode::kCreateSample));
    dialog->ShowModal();
    if (dialog) dialog->Release();
    return;
  }
  if (OpenAndLogin(name, folder)) {
    EnableModules(true);
    OfferGettingStarted(*company_, windows_, *context_);
  } else {
    EnableModules(false);
  }
}

bool TfrmTavromel::OpenAndLogin(const std::string& name, const std::string& folder) {
  return OpenCompany(name, folder) && Login();
}

bool TfrmTavromel::TakeLostSession() {
  // True tells the exception filter that the error has been dealt with, so failures that follow
  // from the lost session bring up no message of their own.
  if (!company_->ServerSessionLost()) return false;
  // Every failure until the company is closed says the same: it is said once, after the action
  // that found it out has ended, so that no window is freed under its own handler.
  if (!closing_lost_company_) {
    closing_lost_company_ = true;
    // Naming this window as the timer's context drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { CloseLostCompany(); });
  }
  return true;
}

bool TfrmTavromel::TellRightRefusal(const std::exception& error) {
  // One told in its own words already (a posting's) shows as it stands.
  if (!IsRightRefusal(error) || dynamic_cast<const RightRefused*>(&error) != nullptr) return false;
  // The cast relies on IsRightRefusal having accepted the error as an engine error; the context it
  // carries names what was refused.
  platform::MessageBox(
      RightRefusalText(static_cast<const cairn::ECairnEngineError&>(error).Context(), RefusedDoing::kAny),
      platform::MessageIcon::kError, platform::MessageButtons::kOk);
  return true;
}

void TfrmTavromel::CloseLostCompany() {
  // Reset when the method ends, after the message box has been answered, and also if closing
  // throws. Failures that arrive while the box is open therefore queue no second closing.
  cairn::Finally closed{[this] { closing_lost_company_ = false; }};
  const std::string server = ServerName(company_->Session());
  ReleaseCompanyWindows();
  company_->Close();
  EnableModules(false);
  platform::MessageBox(
      "The connection to the database server at '" + server + "' has been lost.\r\rOpen the company again to go on.",
      platform::MessageIcon::kError, platform::MessageButtons::kOk);
}

// ---- Showing and closing.

void TfrmTavromel::FormShow() {
  if (platform::Form* splash = platform::Application::Instance().FindForm("frmSplash")) splash->Release();
  // With a single entry in the company menu, or no folder from the arguments or settings, there is
  // no last company to go back to, and the Welcome window takes over.
  if (company_items_.size() == 1 || DatabasePath().empty()) {
    ShowWelcome();
    return;
  }
  // The name is left empty, as the folder alone is known at this point.
  if (!OpenCompany("", DatabasePath())) {
    EnableModules(false);
    return;
  }
  if (!Login()) {
    EnableModules(false);
    return;
  }
  EnableModules(true);
  OfferGettingStarted(*company_, windows_, *context_);
}

void TfrmTavromel::ShowWelcome() {
  showed_welcome_ = true;
  if (RunWelcome(*this, commands_) != platform::mrCancel) return;
  // Leaving at the Welcome window writes no settings and makes no backup.
  closing_without_settings_ = true;
  // Queued because the window is still in its first show. The flag above must be set before the
  // close runs, since FormCloseQuery and FormClose both test it.
  QTimer::singleShot(0, this, [this] { Close(); });
}

void TfrmTavromel::FormCloseQuery(bool& can_close) {
  if (closing_without_settings_) return;
  platform::Form* users = platform::Application::Instance().FindForm("frmUsers");
  // The exit is held back while the users window is visible and the company's security does not
  // allow leaving; a hidden or absent users window does not hold it.
  if (users != nullptr && users->isVisible() && !company_->SecurityExitAllowed()) can_close = false;
}

void TfrmTavromel::FormClose(platform::CloseAction& action) {
  if (closing_without_settings_) return;
  // The system's request to end is not asked about.
  if (confirm_exit_->Checked() && !platform::Application::Instance().Terminating() &&
      platform::MessageBox("Close application?", platform::MessageIcon::kConfirmation,
                           platform::MessageButtons::kYesNo) != platform::mrYes) {
    // Leaves the window open. The return comes before the settings and the backup, so an answer
    // other than Yes changes nothing.
    action = platform::CloseAction::kNone;
    return;
  }
  // With no company folder set, the stored one is kept for the next start.
  if (!DatabasePath().empty()) settings_.SetDatabase(DatabasePath());
  settings_.SetSystem(system_toolbar_);
  // The settings are already written, so whatever happens during the backup does not affect them.
  // A remote session makes no copy from here.
  if (company_->Session().SessionType() == cairn::stLocal && exit_backup_ != nullptr) {
    RunExitBackup(*exit_backup_, MaintenanceCompany(), company_->CompanySource());
  }
}

void TfrmTavromel::mnuConfirmExitClick() { settings_.SetViewConfirmExit(confirm_exit_->Checked()); }

kestal::OpenCompany& TfrmTavromel::MaintenanceCompany() {
  if (!maintenance_company_) {
    maintenance_company_ = std::make_unique<kestal::OpenCompany>(
        kestal::OpenCompany{company_->Session(), company_->Database(), company_->Company(), DatabasePath(),
                            platform::Application::Instance().Title()});
  }
  // The object is made once and reused, while the user may have opened another company since; the
  // path is therefore brought up to date at each call.
  maintenance_company_->database_path = DatabasePath();
  return *maintenance_company_;
}

}  // namespace kestal
