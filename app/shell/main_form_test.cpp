/*
 * Drives the whole main window through its life: first start, opening and changing companies,
 * login, access checks, edit errors, the backup on exit and the close. A test builds company
 * folders and settings entries on disk, makes the window from them, and then reads back captions,
 * menu states, messages and the settings file. Dialogs are modal and would stop the run, so a
 * ModalScript holds the answers in the order the dialogs will appear; they have to be queued
 * before the call that shows the dialog. Windows a test needs enabled are registered before the
 * main window is made. Company folders, the settings folder and the command and window tables come
 * from the shared fixture.
 */
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/kit/core/right_refusal.h"
#include "app/kit/lists/list_window.h"
#include "app/schema/company_schema.h"
#include "app/schema/company_work.h"
#include "app/shell/date_and_rounding.h"
#include "app/shell/exit_backup.h"
#include "app/shell/maintenance/backup_progress_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/shell/shell_windows.h"
#include "app/shell/welcome_form.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/abort.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/settings_file.h"
#include "testing/test_paths.h"

namespace kestal::shell_testing {
namespace {

using platform::ModalScript;

// Writes bytes into a table file's header at an offset, as damage on disk would, and counts a
// change in the header as a write by another program does, so that the next open reads it.
void Patch(const std::string& path, size_t offset, const std::vector<uint8_t>& bytes) {
  // Opening for both reading and writing keeps the file's other bytes, where opening for writing
  // alone would empty it; it also means the file must already exist. The seeks between the read
  // and the writes are required, because a file stream may not switch from reading to writing
  // without repositioning.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  uint8_t count[4];
  file.seekg(cairn::table_header::kChangeCount);
  file.read(reinterpret_cast<char*>(count), 4);
  // Only the first of the four bytes is raised, with no carry: 7 becomes 8, and 255 wraps to 0.
  // That is enough here, since the count has to differ from the one last seen, not be larger by
  // one.
  count[0] = static_cast<uint8_t>(count[0] + 1);
  file.seekp(cairn::table_header::kChangeCount);
  file.write(reinterpret_cast<const char*>(count), 4);
}

// Finds a file whatever case its name has on disk, so the tests also work where file names are
// case-sensitive. The name passed in must already be lower case, because only the folder's names
// are lowered before comparing. The path returned keeps the spelling found on disk; with no match
// it is the folder plus the name as given.
std::string FileIn(const std::string& folder, const std::string& lower_name) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    std::string lower = name;
    // The cast to unsigned char matters: tolower has undefined behaviour for a negative value,
    // which a plain char can hold for a non-ASCII letter.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == lower_name) return entry.path().string();
  }
  return folder + "/" + lower_name;
}

std::string Setting(const std::string& settings_dir, const char* section, const char* key) {
  return platform::SettingsFile(settings_dir + kSettingsFileName).ReadString(section, key, "<none>");
}

// Records what the exit asked of the backup; throws when told to.
class BackupDouble : public ExitBackup {
 public:
  // Plays the user in the options window. With choose_on_options at 0 the company record is left
  // untouched, like a user who leaves without choosing; another value is posted into BackupOnExit
  // as the choice made.
  void ShowOptions(OpenCompany& company, platform::TDataSource&) override {
    ++options_shown;
    if (choose_on_options != 0) {
      company.company_table.Edit();
      company.company_table.FieldByName("BackupOnExit").SetAsInteger(choose_on_options);
      company.company_table.Post();
    }
  }
  // The folder is recorded before the failure is thrown, so a failed attempt counts as well. The
  // exit test below relies on it: one good backup and one failed one make the 2 it expects at its
  // end.
  void Backup(OpenCompany& company, const std::string& to_folder) override {
    backed_up_to.push_back(to_folder);
    EXPECT_FALSE(company.database_path.empty());
    if (!failure.empty()) throw std::runtime_error(failure);
  }
  void ShowBackupDialog(OpenCompany&, const std::string& weekday) override {
    ++dialogs_shown;
    EXPECT_EQ(weekday, WeekdayName(platform::Date()));
  }

  // These counts are not reset between windows. A test that passes the same double to several main
  // windows has to expect running totals.
  int options_shown = 0;
  int choose_on_options = 0;
  int dialogs_shown = 0;
  std::vector<std::string> backed_up_to;
  std::string failure;
};

using MainFormTest = ShellTest;

TEST_F(MainFormTest, AFirstStartWritesTheSampleDefaultAndShowsTheWelcomeWindow) {
  // The window is not shown until later, so the checks up to the script see the work of the
  // constructor alone: the settings folder, the sample entry, the private folder, the toolbar and
  // the company menu.
  TfrmTavromel& main = MakeMain();
  EXPECT_TRUE(std::filesystem::is_directory(SettingsDir()));
  EXPECT_EQ(SettingsFolder(), SettingsDir());
  EXPECT_EQ(Setting(SettingsDir(), "Companies", "Sample Data"), SettingsDir() + "Data");
  EXPECT_EQ(main.Caption(), "KESTAL ERP XI");
  EXPECT_EQ(main.SystemCombo().Text(), "Sales Orders");
  EXPECT_EQ(main.VisibleToolbarButtons(), (std::vector<std::string>{"Customers", "Orders", "Shipments", "Reports"}));
  EXPECT_TRUE(std::filesystem::is_directory(SettingsDir() + "Priv"));
  EXPECT_EQ(main.CompanyItemCaptions(), std::vector<std::string>{"Sample Data"});
  EXPECT_TRUE(main.Context().PrinterDefined()) << "without a system printer the PDF printer is the default";

  ModalScript script;
  // The sample company does not exist: the company dialog offers to create it; cancelled, the
  // Welcome window stays open, and Cancel there ends the program unsaved.
  script.Respond([](QDialog& dialog) {
    auto& welcome = static_cast<TfrmWelcome&>(dialog);
    EXPECT_TRUE(welcome.SampleRadio().Checked());
    welcome.btnOKClick();
    EXPECT_TRUE(welcome.isVisible());
    return platform::mrCancel;
  });
  // This answer is used while the first one is still running: btnOKClick in the Welcome responder
  // opens the company dialog, which takes the next entry of the queue. Control then returns to the
  // first responder, which finds the Welcome window still visible and cancels it. The order of the
  // two entries is therefore the order of opening, not of closing.
  script.Respond([](QDialog& dialog) {
    auto& company = dynamic_cast<TfrmCompanyDatabase&>(dialog);
    EXPECT_EQ(company.Mode(), CompanyDialogMode::kCreateSample);
    EXPECT_EQ(company.NameEdit().Text(), "Sample Data");
    return platform::mrCancel;
  });
  main.Show();
  EXPECT_TRUE(main.ShowedWelcome());
  EXPECT_EQ(script.Shown().at(0).caption, "Welcome to KESTAL ERP");
  EXPECT_EQ(script.Pending(), 0);
  // The close that follows Cancel is not finished when Show returns. Both Qt's events and the
  // application's own messages have to run before the window is seen to be hidden.
  QApplication::processEvents();
  platform::Application::ProcessMessages();
  EXPECT_FALSE(main.isVisible()) << "Cancel closes the main window";
  EXPECT_EQ(Setting(SettingsDir(), "General", "System"), "<none>") << "and writes no settings";
}

TEST_F(MainFormTest, ASettingsFolderThatCannotBeMadeEndsTheStart) {
  // A plain file stands where a parent folder is needed, so making the folder fails for any user,
  // even one whom missing permissions would not stop. The window is constructed directly in the
  // lambda because the exception leaves the constructor and no window ever exists.
  std::ofstream(folder() + "/blocker") << "a file where a folder should go";
  MainWindowOptions options;
  options.settings_dir = folder() + "/blocker/KESTAL/";
  EXPECT_EQ(MessageOf([&] { TfrmTavromel main(commands_, windows_, options); }),
            "Directory \"" + folder() + "/blocker/KESTAL/\" could not be created.");
}

TEST_F(MainFormTest, TheSampleChoiceOpensAnExistingSampleCompany) {
  // The sample entry points to a company that already exists, so OK in the Welcome window opens it
  // at once, without the dialog that offers to create it. No last company is in the settings,
  // which is why the Welcome window appears at all.
  const std::string sample = MakeCompany("sample", {.name = "Sample Company"});
  ListCompany("Sample Data", sample);
  TfrmTavromel& main = MakeMain();
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    static_cast<TfrmWelcome&>(dialog).btnOKClick();
    return platform::mrNone;
  });
  main.Show();
  EXPECT_TRUE(main.ShowedWelcome());
  EXPECT_EQ(main.DatabasePath(), sample);
  EXPECT_EQ(main.CompanyNameShown(), "Sample Company");
  main.Close();
  EXPECT_EQ(Setting(SettingsDir(), "General", "Database"), sample);
}

TEST_F(MainFormTest, TheCommandLineCompanyOpensAndTheSettingsWrittenAtCloseReadBack) {
  const std::string acme = MakeCompany("acme");
  const std::string other = MakeCompany("other", {.name = "Other Co"});
  ListCompany("Acme", acme);
  ListCompany("Other", other);
  // The settings name the other company as the last one used. When acme opens all the same, the
  // command line is shown to win over the settings. The saved value also serves later: it must
  // still read as the other company after a refused close, and as acme after a completed one.
  platform::SettingsFile(SettingsDir() + kSettingsFileName).WriteString("General", "Database", other);
  platform::SettingsFile(SettingsDir() + kSettingsFileName).WriteString("General", "System", "GL");
  TfrmTavromel& main = MakeMain({acme, folder() + "/private"});
  EXPECT_EQ(main.PrivateDir(), folder() + "/private");
  EXPECT_TRUE(std::filesystem::is_directory(folder() + "/private"));
  EXPECT_EQ(main.VisibleToolbarButtons(), (std::vector<std::string>{"Accounts", "JV's", "Budget", "Reports"}));
  {
    ModalScript script;
    main.Show();
    EXPECT_TRUE(script.Shown().empty()) << "no users: no login";
  }
  EXPECT_FALSE(main.ShowedWelcome());
  EXPECT_EQ(main.DatabasePath(), acme);
  EXPECT_EQ(main.CompanyNameShown(), "Acme Supply");
  EXPECT_TRUE(main.ModuleMenu("A&P")->isEnabled());
  // A button whose window nobody registered stays disabled when the company opens at start-up,
  // as it does when the company opens through the Welcome window or the company dialogs.
  for (const char* caption : {"Accounts", "JV's", "Budget"}) {
    ASSERT_NE(main.ToolbarButtonShown(caption), nullptr) << caption;
    EXPECT_FALSE(main.ToolbarButtonShown(caption)->isEnabled()) << caption;
  }
  // "Reports" follows the module's "&Reports" command, whose window nobody registered either.
  EXPECT_FALSE(main.CommandItem("&File|&GL", "&Reports")->isEnabled());
  EXPECT_FALSE(main.ToolbarButtonShown("Reports")->isEnabled());

  // Each button stands in its column; a module with fewer buttons leaves the others empty.
  const double scale = platform::Application::ScreenScale();
  // Turns a button's position back into unscaled units, so the same numbers hold on any screen: at
  // a scale of 1.5 a button at 264 gives 176. Rounding to the nearest number absorbs the fraction
  // lost when the position was scaled. A caption not shown now gives -1, which matches no column.
  auto column_of = [&](const char* caption) {
    const platform::Button* button = main.ToolbarButtonShown(caption);
    return button == nullptr ? -1 : static_cast<int>(std::lround(button->x() / scale));
  };
  main.SelectSystem("Purchase Orders");
  EXPECT_EQ(main.SystemToolbar(), "Purchase Orders");
  EXPECT_EQ(main.VisibleToolbarButtons(), (std::vector<std::string>{"Vendor Items", "Orders", "Receipts", "Reports"}));
  // The columns stand 102 apart: 176, 278, 380 and 482. Reports keeps the fourth column whichever
  // module is chosen. Sales Analysis has a single button besides it, and that one stays at 380 and
  // leaves 176 and 278 empty instead of moving left.
  EXPECT_EQ(
      (std::vector<int>{column_of("Vendor Items"), column_of("Orders"), column_of("Receipts"), column_of("Reports")}),
      (std::vector<int>{176, 278, 380, 482}));
  main.SelectSystem("Sales Analysis");
  EXPECT_EQ(main.VisibleToolbarButtons(), (std::vector<std::string>{"Sales History", "Reports"}));
  EXPECT_EQ(column_of("Sales History"), 380) << "the third column";
  EXPECT_EQ(column_of("Reports"), 482);

  // With Confirm Exit checked, No keeps the program running and writes nothing.
  main.ConfirmExitItem()->trigger();
  // The check mark is in the file as soon as the item is triggered, before the window closes. The
  // other settings wait for the close, so Database still names the other company after the answer
  // No.
  EXPECT_EQ(Setting(SettingsDir(), "General", "ViewConfirmExit"), "1");
  {
    ModalScript script;
    script.Answer(platform::mrNo);
    main.Close();
    EXPECT_EQ(script.Shown().at(0).text, "Close application?");
  }
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(Setting(SettingsDir(), "General", "Database"), other);
  {
    ModalScript script;
    script.Answer(platform::mrYes);
    main.Close();
  }
  EXPECT_FALSE(main.isVisible());
  ShellSettings settings(SettingsDir());
  EXPECT_EQ(settings.Database(), acme) << "the command line's company is the last one";
  EXPECT_EQ(settings.System(), "Sales Analysis");
  EXPECT_TRUE(settings.ViewConfirmExit());
}

TEST_F(MainFormTest, ACompanyThatCannotOpenAtStartLeavesTheModulesOffUntilOneOpens) {
  const std::string acme = MakeCompany("acme");
  ListCompany("Acme", acme);
  ListCompany("Gone", folder() + "/gone");
  // The argument is a folder, not a company name. The message therefore speaks of the database
  // alone, although the same folder is listed under the name Gone.
  TfrmTavromel& main = MakeMain({folder() + "/gone"});
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    main.Show();
    EXPECT_EQ(script.Shown().at(0).text,
              "Error opening database '" + folder() + "/gone'...\rThe specified directory does not exist.");
  }
  for (const std::string& menu : ModuleMenus()) EXPECT_FALSE(main.ModuleMenu(menu)->isEnabled()) << menu;
  EXPECT_TRUE(main.CompaniesMenu()->isEnabled());
  // The caption is passed as a menu item carries it, with the & that marks its shortcut key; the
  // bare name works too, as the access test shows with "Other". Opening a good company must switch
  // back on the module menus that the failed start left off.
  main.mnuSelectCompany("&Acme");
  EXPECT_EQ(main.CompanyNameShown(), "Acme Supply");
  for (const std::string& menu : ModuleMenus()) EXPECT_TRUE(main.ModuleMenu(menu)->isEnabled()) << menu;
}

TEST_F(MainFormTest, TheCompanyMenuListsFiveCompaniesAndMoreForSixOrMore) {
  TfrmTavromel& main = MakeMain();
  platform::SettingsFile& file = main.Settings().File();
  // The constructor wrote the sample entry into the empty settings, so it is removed to begin with
  // no companies. Changes go through the window's own settings object, and the menu follows them
  // only when BuildCompanyMenu is called again.
  file.DeleteKey("Companies", "Sample Data");
  main.BuildCompanyMenu();
  EXPECT_TRUE(main.CompanyItemCaptions().empty());
  EXPECT_EQ(main.CompaniesMenu()->actions().size(), 3) << "New, Organize and the separator";
  for (const char* name : {"delta", "Bravo", "alpha", "Echo", "charlie"}) file.WriteString("Companies", name, "/x");
  main.BuildCompanyMenu();
  EXPECT_EQ(main.CompanyItemCaptions(), (std::vector<std::string>{"alpha", "Bravo", "charlie", "delta", "Echo"}));
  for (const char* name : {"Golf", "Fox & Sons"}) file.WriteString("Companies", name, "/x");
  main.BuildCompanyMenu();
  // Names sort without regard to case, so Bravo stands between alpha and charlie. Seven companies
  // are listed now: the first five keep their items, while Fox & Sons and Golf are reached through
  // More. With the three fixed entries that makes 3 + 5 + 1 = 9 actions.
  EXPECT_EQ(main.CompanyItemCaptions(),
            (std::vector<std::string>{"alpha", "Bravo", "charlie", "delta", "Echo", "&More..."}));
  EXPECT_EQ(main.CompaniesMenu()->actions().size(), 9);
}

TEST_F(MainFormTest, EachAccessFlagGuardsExactlyOneCommand) {
  // A multiset keeps duplicates, so a flag used by two commands is counted as 2 and fails below; a
  // plain set would hide it. Commands with an empty flag have no access check and are left out.
  std::multiset<std::string> flags;
  for (const ProgramCommand& command : ProgramCommands()) {
    if (command.access_flag[0] != '\0') flags.insert(command.access_flag);
  }
  std::set<std::string> user_flags;
  bool after_password = false;
  for (const auto& field : CompanyTable("Users").fields) {
    // The insert comes before the test for Password, so Password itself is not taken and the flags
    // start with the field after it. The order of the Users fields is thus a rule: an access flag
    // belongs after Password, and nothing else does.
    if (after_password) user_flags.insert(field.name);
    if (field.name == "Password") after_password = true;
  }
  ASSERT_EQ(user_flags.size(), 42u);
  for (const std::string& flag : user_flags) EXPECT_EQ(flags.count(flag), 1u) << flag;
  // The loop shows that each of the 42 user fields guards one command. A total of 42 then rules
  // out a command whose flag has no field in Users. A new flag needs the field, its command and
  // both numbers changed together.
  EXPECT_EQ(flags.size(), 42u);

  // The menu shows the whole program; commands whose window is not built stay disabled.
  TfrmTavromel& main = MakeMain();
  platform::MenuItem* vendors = main.CommandItem("&File|A&P", "&Vendors");
  ASSERT_NE(vendors, nullptr);
  EXPECT_FALSE(vendors->isEnabled());
  EXPECT_NE(main.CommandItem("&File|P&urchase Orders|&Other", "&Vendors"), nullptr);
  EXPECT_NE(main.CommandItem("&File|Ge&neral|Back&up", "&Backup..."), nullptr);
  for (const std::string& menu : ModuleMenus()) EXPECT_NE(main.ModuleMenu(menu), nullptr) << menu;
}

TEST_F(MainFormTest, AModuleCommandChecksAccessMakesItsWindowOnceAndResetsItsFilter) {
  int made = 0;
  // Registered before the main window is made, so that the Vendors item is enabled from the start.
  // The counter shows how often the window is really built: not at all for a refused user, and
  // once for two runs of the command.
  windows_.Add("frmVendors", WindowKind::kList, [&made](ApplicationContext&) -> platform::Form& {
    ++made;
    return platform::Application::Instance().CreateForm<platform::Form>("frmVendors", platform::FormKind::kList);
  });
  const std::string acme = MakeCompany("acme");
  AddUsers(acme, {{"anne", "secret", {"Vendors", "Security"}}, {"bob", "pw", {"Security"}}});
  ListCompany("Acme", acme);
  // Both names lead to the same folder. Choosing the other one is still a change of company, so it
  // asks for a login again, and the second user can be tried against the same user list.
  ListCompany("Other", acme);
  TfrmTavromel& main = MakeMain({acme});
  EXPECT_TRUE(main.CommandItem("&File|A&P", "&Vendors")->isEnabled());
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& login = static_cast<platform::LoginDialog&>(dialog);
      EXPECT_EQ(login.PasswordEdit().echoMode(), QLineEdit::Password);
      login.UserNameEdit().SetText("bob");
      login.PasswordEdit().SetText("pw");
      return platform::mrOk;
    });
    // The login and the refusal come from two different calls, Show and RunCommand, yet draw on
    // one queue. Bob's login uses the first entry and the refusal message this one, so they are
    // Shown()[0] and Shown()[1].
    script.Answer(platform::mrOk);  // bob may not open Vendors
    main.Show();
    main.RunCommand("mnuVendorsClick");
    ASSERT_EQ(script.Shown().size(), 2u);
    EXPECT_EQ(script.Shown()[1].text, "bob is not allowed access to Vendors.");
    EXPECT_EQ(script.Shown()[1].caption, "KESTAL ERP Security");
    EXPECT_EQ(made, 0);
  }
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      auto& login = static_cast<platform::LoginDialog&>(dialog);
      login.UserNameEdit().SetText("anne");
      login.PasswordEdit().SetText("secret");
      return platform::mrOk;
    });
    main.mnuSelectCompany("Other");
  }
  main.RunCommand("mnuVendorsClick");
  main.RunCommand("mnuVendorsClick");
  EXPECT_EQ(made, 1) << "a list window is made once and reused";
  platform::Form* vendors = platform::Application::Instance().FindForm("frmVendors");
  ASSERT_NE(vendors, nullptr);
  EXPECT_TRUE(vendors->isVisible());
}

// The invoice lists open in their outstanding view whatever view they were left in; the other
// lists open with no mark.
TEST_F(MainFormTest, TheInvoiceCommandsOpenTheirListsInTheOutstandingView) {
  for (const char* form : {"frmAPInvoices", "frmARInvoices", "frmVendors"}) {
    EXPECT_EQ(commands_.FindByForm(form)->opening_view, std::string(form) == "frmVendors" ? "" : "Outstanding") << form;
  }
  windows_.Add("frmAPInvoices", WindowKind::kList, [](ApplicationContext& context) -> platform::Form& {
    auto& list =
        platform::Application::Instance().CreateForm<ListWindow>(context, "frmAPInvoices", "AP Invoices", "APInv");
    list.SetReadOnly();
    // The mark takes the menu caption, the shortcut, the view's name and its filter. The view's
    // name is what the command's opening_view selects and what the caption shows in brackets. The
    // filter is given in parentheses, and the table reports it back without them.
    list.AddViewMark({"&Outstanding", "Ctrl+O", "Outstanding", "(Owing <> 0)"});
    return list;
  });
  const std::string acme = MakeCompany("acme");
  ListCompany("Acme", acme);
  TfrmTavromel& main = MakeMain({acme});
  main.Show();
  main.RunCommand("mnuAPInvoicesClick");
  auto* list = dynamic_cast<ListWindow*>(platform::Application::Instance().FindForm("frmAPInvoices"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Caption(), "AP Invoices (Outstanding)");
  EXPECT_EQ(list->Table().Filter(), "Owing <> 0");
  // Leaves the list as a user might: no view mark and a filter of its own. Closing does not free
  // the window, so the same pointer is good afterwards, and the second run of the command has to
  // replace both the view and the added filter.
  list->SetViewMark("");
  list->SetFilterOn("(VendorID = 1)");
  list->Close();
  main.RunCommand("mnuAPInvoicesClick");
  EXPECT_EQ(list->Caption(), "AP Invoices (Outstanding)");
  EXPECT_EQ(list->Table().Filter(), "Owing <> 0");
}

TEST_F(MainFormTest, TheShellsOwnDialogsOpenOnTheOpenCompany) {
  RegisterShellWindows(windows_);
  // A backup_on_exit of 0 stands for a choice never made: the field is null, as the last check of
  // this test reads it. Cancelling the options window must leave it null, because a value stored
  // there would pass for the user's choice.
  const std::string acme = MakeCompany("acme", {.backup_on_exit = 0});
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  for (const char* caption : {"&Pack/Repair", "&Import", "&Security"}) {
    platform::MenuItem* item = main.CommandItem("&File|Ge&neral", caption);
    ASSERT_NE(item, nullptr) << caption;
    EXPECT_TRUE(item->isEnabled()) << caption;
  }
  ModalScript script;
  for (const char* handler : {"mnuPackRepairClick", "mnuImportClick", "mnuBackupOptionsClick", "mnuBackupClick",
                              "mnuNewCompanyClick", "mnuOrganizeCompaniesClick"}) {
    // One Cancel is queued for each handler just before it runs, so the entries in Shown() follow
    // the order of the handler list: index 0 is Pack/Repair and index 5 Organize Companies. The
    // two commands in the later loop open ordinary windows, which are found by form name and use
    // no answer.
    script.Answer(platform::mrCancel);
    main.RunCommand(handler);
  }
  ASSERT_EQ(script.Shown().size(), 6u);
  EXPECT_NE(script.Shown()[4].dialog_class.find("TfrmCompanyDatabase"), std::string::npos);
  EXPECT_NE(script.Shown()[5].dialog_class.find("TfrmOrganizeCompanies"), std::string::npos);
  for (const auto& [handler, form] :
       {std::pair{"mnuSecurityClick", "frmUsers"}, {"mnuYourCompanyClick", "frmCompany"}}) {
    main.RunCommand(handler);
    platform::Form* window = platform::Application::Instance().FindForm(form);
    ASSERT_NE(window, nullptr) << handler;
    EXPECT_TRUE(window->isVisible()) << handler;
    window->Close();
  }
  EXPECT_NE(script.Shown()[0].dialog_class.find("PackForm"), std::string::npos);
  EXPECT_NE(script.Shown()[1].dialog_class.find("ImportForm"), std::string::npos);
  EXPECT_NE(script.Shown()[2].dialog_class.find("BackupOptionsForm"), std::string::npos);
  EXPECT_NE(script.Shown()[3].dialog_class.find("BackupForm"), std::string::npos);
  EXPECT_TRUE(main.Company().Company().FieldByName("BackupOnExit").IsNull()) << "a cancelled choice stays unmade";
}

TEST_F(MainFormTest, OpenCompanyRefusesWithItsMessagesAndKeepsThePreviousFolder) {
  const std::string acme = MakeCompany("acme");
  const std::string old_version = MakeCompany("old", {.version = "1.00"});
  const std::string empty = MakeCompany("empty", {.with_row = false});
  const std::string no_company = folder() + "/plain";
  std::filesystem::create_directories(no_company);
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  const std::string missing = folder() + "/missing";
  // The first two rows differ only in the company name: with a name the message gives both company
  // and database, without one it gives the database alone. The third folder exists but holds no
  // tables, so it is refused with a different reason.
  const struct {
    std::string name;
    std::string folder;
    std::string message;
  } refusals[] = {
      {"Acme", missing,
       "Error opening company 'Acme', database '" + missing + "'...\rThe specified directory does not exist."},
      {"", missing, "Error opening database '" + missing + "'...\rThe specified directory does not exist."},
      {"Plain", no_company,
       "Error opening company 'Plain', database '" + no_company +
           "'...\rThe specified directory does not contain a database."},
  };
  // Acme stays open through all the rounds, so each one shows again that a refused folder leaves
  // both the path and the open company table as they were. A script made anew for each round keeps
  // index 0 on that round's message.
  for (const auto& refusal : refusals) {
    ModalScript script;
    script.Answer(platform::mrOk);
    EXPECT_FALSE(main.OpenCompany(refusal.name, refusal.folder));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, refusal.message);
    EXPECT_EQ(script.Shown()[0].caption, "KESTAL ERP");
    EXPECT_EQ(main.DatabasePath(), acme) << "a refused folder changes nothing";
    EXPECT_TRUE(main.Company().Company().Active());
  }
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    EXPECT_FALSE(main.OpenCompany("Old", old_version));
    EXPECT_EQ(script.Shown().at(0).text,
              "Database '" + old_version +
                  "' was created by a previous version...\r\rData entered to a previous version must be imported so "
                  "as to be compatible with the new version.\rPlease see readme.txt for instructions.");
  }
  ModalScript none;
  EXPECT_TRUE(main.OpenCompany("Empty", empty)) << "an empty company table is no error";
  EXPECT_TRUE(main.Company().Company().IsEmpty());
}

// A run that made, imported or backed up a company and died leaves its work folder and the files it
// moved; opening the company takes them away.
TEST_F(MainFormTest, OpeningACompanyRemovesWhatADeadRunLeftInItsFolder) {
  const std::string acme = MakeCompany("acme");
  // The folder and the moved file carry the same tag, Ab3dE9, as leftovers of a single run would.
  // They sit beside the real tables, so the last check reads the company's name to show that the
  // clearing took nothing that belongs to the company.
  std::filesystem::create_directories(acme + "/.kestal-work-Ab3dE9");
  std::ofstream(acme + "/.kestal-work-Ab3dE9/owner") << "";
  std::ofstream(acme + "/.kestal-work-Ab3dE9/Bank.dat") << "a copy of a table";
  std::ofstream(acme + "/kestal-work-Ab3dE9-Bank.dat") << "a moved table file";
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  for (const auto& entry : std::filesystem::directory_iterator(acme)) {
    EXPECT_FALSE(IsCompanyWorkName(entry.path().filename().string())) << "left behind: " << entry.path();
  }
  EXPECT_EQ(main.Company().Company().FieldByName("CompanyName").AsString(), "Acme Supply");
}

TEST_F(MainFormTest, ADamagedCompanyTableIsRepairedOnOpenAndALostRecordRecreated) {
  const std::string acme = MakeCompany("acme");
  // The header now claims far more records than the one the file holds. The opening has to notice
  // this, warn, repair the table and go on, and it still returns true with the old record in
  // place.
  Patch(FileIn(acme, "company.dat"), cairn::data_header::kRecordCount, {0xFF, 0xFF, 0xFF, 0xFF});
  TfrmTavromel& main = MakeMain();
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    EXPECT_TRUE(main.OpenCompany("Acme", acme));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kWarning);
    // A search that may match only at position 0 is a test for a prefix. The start and the end of
    // the message are checked and its middle is left open, because the text between them comes
    // from the failure itself.
    EXPECT_EQ(script.Shown()[0].text.rfind("Error opening company 'Acme', database '" + acme + "'...\r\r", 0), 0u);
    EXPECT_NE(script.Shown()[0].text.find("\r\rThe program will now attempt to repair it."), std::string::npos);
  }
  EXPECT_EQ(main.Company().Company().FieldByName("CompanyName").AsString(), "Acme Supply");
  main.CloseCompany();

  // A repair that finds no record left brings the record back for the user to fill in.
  const std::string lost = MakeCompany("lost", {.with_row = false});
  // This table is damaged in the same way but has no row to save. After the repair the record is
  // recreated with a name that tells the user what to do and 1990 as the fiscal year. Compare the
  // company called Empty above: its table is empty but undamaged, and it is left empty.
  const std::string file = FileIn(lost, "company.dat");
  Patch(file, cairn::data_header::kRecordCount, {0xFF, 0xFF, 0xFF, 0xFF});
  {
    ModalScript script;
    script.Answer(platform::mrOk);
    EXPECT_TRUE(main.OpenCompany("", lost));
    EXPECT_EQ(script.Shown().at(0).text.rfind("Error opening database '" + lost + "'...\r\r", 0), 0u);
  }
  EXPECT_EQ(main.Company().Company().FieldByName("CompanyName").AsString(), "Data lost: please re-enter");
  EXPECT_EQ(main.Company().Company().FieldByName("FiscalYear").AsInteger(), 1990);
  main.CloseCompany();
  ModalScript none;
  EXPECT_TRUE(main.OpenCompany("", lost)) << "the recreated record opens as this version's";
}

TEST_F(MainFormTest, CloseCompanyIsRefusedWhileAWindowKeepsItselfOpen) {
  const std::string acme = MakeCompany("acme");
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  auto& list = platform::Application::Instance().CreateForm<platform::Form>("frmVendors", platform::FormKind::kList);
  auto& entry = platform::Application::Instance().CreateForm<platform::Form>("frmVendor", platform::FormKind::kEntry);
  bool may_close = false;
  // The handler holds a reference to may_close, so setting the variable later changes the window's
  // answer without touching the handler. may_close must therefore outlive the last attempt to
  // close the window.
  entry.OnCloseQuery.Add([&may_close](bool& can_close) { can_close = may_close; });
  list.Show();
  entry.Show();
  EXPECT_EQ(MessageOf([&] { main.CloseCompany(); }), "All forms must be closed before changing to another company");
  EXPECT_TRUE(entry.isVisible());
  EXPECT_TRUE(main.Company().Session().Active()) << "the company stays open";
  may_close = true;
  EXPECT_EQ(MessageOf([&] { main.CloseCompany(); }), "");
  // The list window is freed through the message queue, not inside CloseCompany. Without this call
  // FindForm could still return it.
  platform::Application::ProcessMessages();
  EXPECT_EQ(platform::Application::Instance().FindForm("frmVendors"), nullptr) << "list windows go with the company";
  EXPECT_FALSE(main.Company().Session().Active());
}

TEST_F(MainFormTest, LoginRetriesOnAWrongPasswordAndCancelLeavesTheModulesOff) {
  const std::string acme = MakeCompany("acme");
  AddUsers(acme, {{"anne", "Secret", {"Vendors", "Security"}}, {"bob", "pw", {}}});
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  // Makes a responder that fills in the two fields and presses OK. It keeps the bare pointers and
  // is run later, which is sound for the string literals passed here but would not be for the text
  // of a temporary string.
  auto typing = [](const char* user, const char* password) {
    return [user, password](QDialog& dialog) {
      auto& login = static_cast<platform::LoginDialog&>(dialog);
      login.UserNameEdit().SetText(user);
      login.PasswordEdit().SetText(password);
      return platform::mrOk;
    };
  };
  {
    ModalScript script;
    // A failed attempt uses two entries, the login dialog and the message that follows it; the
    // successful one uses a single entry. Two failures and one success make 2 + 2 + 1 = 5 dialogs,
    // and an empty queue at the end shows that the login stopped asking once it had succeeded.
    script.Respond(typing("anne", "secret")).Answer(platform::mrOk);  // passwords compare exactly
    script.Respond(typing("", "")).Answer(platform::mrOk);            // no name, no login
    script.Respond(typing("anne", "Secret"));
    EXPECT_TRUE(main.Login());
    EXPECT_EQ(script.Shown()[1].text, "Invalid User Name or Password.");
    EXPECT_EQ(script.Shown()[1].caption, "KESTAL ERP Security");
    EXPECT_EQ(script.Pending(), 0);
  }
  EXPECT_TRUE(main.Company().SecurityActive());
  EXPECT_EQ(main.Company().CurrentUserName(), "anne");
  ModalScript script;
  EXPECT_TRUE(main.Context().HasAccess("Vendors", ""));
  script.Answer(platform::mrOk);
  // The refusal uses the title when one is given, "AP Invoices", and falls back on the flag's own
  // name when the title is empty, as it does for Customers just below.
  EXPECT_FALSE(main.Context().HasAccess("APInvoices", "AP Invoices"));
  EXPECT_EQ(script.Shown().back().text, "anne is not allowed access to AP Invoices.");
  script.Answer(platform::mrOk);
  EXPECT_FALSE(main.Context().HasAccess("Customers", "")) << "a null flag refuses";
  EXPECT_EQ(script.Shown().back().text, "anne is not allowed access to Customers.");
  script.Answer(platform::mrCancel);
  EXPECT_FALSE(main.Login());
}

TEST_F(MainFormTest, AccessFailsClosedForAnUnknownOrEmptyUserOnceSecurityIsActive) {
  const std::string acme = MakeCompany("acme");
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  EXPECT_TRUE(main.Context().HasAccess("Vendors", "")) << "no login yet: no security";
  EXPECT_FALSE(main.Company().Users().Active()) << "without opening the users";
  {
    ModalScript none;
    EXPECT_TRUE(main.Login()) << "no users: no dialog";
  }
  EXPECT_FALSE(main.Company().SecurityActive());
  // A row without a name is refused where users are saved.
  main.Company().Users().Append();
  main.Company().Users().FieldByName("Security").SetAsBoolean(true);
  EXPECT_EQ(MessageOf([&] { main.Company().Users().Post(); }), "User Name must be entered");
  main.Company().Users().Cancel();
  main.Company().Users().Close();
  // The company is closed while the users are added to its folder and then opened again. The next
  // Login therefore meets a company with a user in it, and no longer the one that needed no login.
  main.CloseCompany();
  AddUsers(acme, {{"anne", "pw", {"Security", "Vendors"}}});
  ASSERT_TRUE(main.OpenCompany("", acme));
  ModalScript script;
  script.Respond([](QDialog&) { return platform::mrCancel; });
  EXPECT_FALSE(main.Login());
  EXPECT_TRUE(main.Company().SecurityActive()) << "a cancelled login keeps security on";
  script.Answer(platform::mrOk);
  EXPECT_FALSE(main.Context().HasAccess("Vendors", "")) << "the operating system's user is no user of the company";
}

TEST_F(MainFormTest, EditErrorAsksOnALockedRecordAndRefreshesAChangedOne) {
  const std::string acme = MakeCompany("acme");
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  cairn::TCairnTable& company = main.Company().Company();
  // A module window's table, made by the kit, is named as the main window's are.
  const std::unique_ptr<cairn::TCairnTable> customers = main.Context().NewTable("Customer");
  // The messages name a table by its component, so the table made for "Customer" appears as
  // 'tblCustomer'. A refused right is told with the plain table name, 'Customer', as the last two
  // rows of the list expect.
  customers->Open();
  auto error = [](uint16_t code, const char* refused_right = "") {
    cairn::ErrorContext context;
    context.Message = refused_right;
    return cairn::ECairnEngineError(code, context);
  };
  const struct {
    platform::TDataSet* dataset;
    uint16_t code;
    platform::ModalResult answer;
    platform::TDataAction expected;
    platform::MessageIcon icon;
    std::string text;
    const char* refused_right = "";  // the server's words for a right it refused
  } cases[] = {
      {&company, 10258, platform::mrYes, platform::daRetry, platform::MessageIcon::kWarning,
       "The 'tblCompany' record you are trying to edit or delete is currently locked. Do you want to try again?" +
           std::string(kRecordHolderWords)},
      {&company, 10258, platform::mrNo, platform::daAbort, platform::MessageIcon::kWarning,
       "The 'tblCompany' record you are trying to edit or delete is currently locked. Do you want to try again?" +
           std::string(kRecordHolderWords)},
      {&company, 8708, platform::mrOk, platform::daAbort, platform::MessageIcon::kWarning,
       "A record you are trying to edit or delete on 'tblCompany' has been changed or deleted since last "
       "retrieved.\rData will now be refreshed."},
      {customers.get(), 10258, platform::mrNo, platform::daAbort, platform::MessageIcon::kWarning,
       "The 'tblCustomer' record you are trying to edit or delete is currently locked. Do you want to try again?" +
           std::string(kRecordHolderWords)},
      {customers.get(), 8708, platform::mrOk, platform::daAbort, platform::MessageIcon::kWarning,
       "A record you are trying to edit or delete on 'tblCustomer' has been changed or deleted since last "
       "retrieved.\rData will now be refreshed."},
      {&company, 9729, platform::mrOk, platform::daAbort, platform::MessageIcon::kError, error(9729).what()},
      // A right the database server refuses: nothing to try again, the table and the right named.
      {customers.get(), 11288, platform::mrOk, platform::daAbort, platform::MessageIcon::kError,
       "You may not change the table 'Customer' (the server refused: no update right).", "no update right"},
      {customers.get(), 11288, platform::mrOk, platform::daAbort, platform::MessageIcon::kError,
       "You may not change the table 'Customer': the server does not give this user that right."},
  };
  for (const auto& c : cases) {
    ModalScript script;
    script.Answer(c.answer);
    // The action starts as daFail, a value that no row expects, so a policy that forgot to set it
    // would fail the check. Only Yes to a locked record leads to daRetry; No, and the
    // single-button messages, lead to daAbort.
    platform::TDataAction action = platform::daFail;
    main.Context().EditError(*c.dataset, error(c.code, c.refused_right), action);
    EXPECT_EQ(action, c.expected) << c.code;
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].icon, c.icon);
    EXPECT_EQ(script.Shown()[0].text, c.text);
  }
  ModalScript script;
  script.Answer(platform::mrOk);
  platform::TDataAction action = platform::daFail;
  main.Context().EditError(company, std::runtime_error("Disk full"), action);
  EXPECT_EQ(script.Shown()[0].text, "Disk full");
  EXPECT_EQ(action, platform::daAbort);
}

// A right the database server refuses the user that reaches the program's error handling is told
// naming the table and the right, not as the server's bare error; one a posting told in its own
// words already shows as it stands.
TEST_F(MainFormTest, ARightTheServerRefusesIsToldWithItsTableAndRight) {
  // The window is not used by name, but it has to exist: it installs the error handling that turns
  // these exceptions into messages.
  MakeMain();
  cairn::ErrorContext refused;
  refused.User = "clerk";
  refused.Table = "APInv";
  refused.Message = "no delete right";
  const cairn::ECairnEngineError bare(cairn::CAIRN_REMOTENOTAUTH, refused);
  // Wraps the same server error but gives its own table and action. The expected text therefore
  // names GLTotal and "change", not the APInv of the error inside, while the right that was
  // missing is still taken from that error.
  const RightRefused told(bare, RefusedDoing::kChange, "GLTotal");
  const struct {
    std::function<void()> action;
    std::string text;
  } cases[] = {
      {[&] { throw bare; }, "You may not do this with the table 'APInv' (the server refused: no delete right)."},
      {[&] { throw told; }, "You may not change the table 'GLTotal' (the server refused: no delete right)."},
  };
  for (const auto& c : cases) {
    ModalScript script;
    script.Answer(platform::mrOk);
    // A handler that throws makes RunHandler return false after the error has been told, so the
    // exception does not reach the test.
    EXPECT_FALSE(platform::RunHandler(c.action));
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, c.text);
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kError);
  }
}

TEST_F(MainFormTest, SecurityGuardsKeepAUserWithSecurityAndAskBeforeADelete) {
  const std::string acme = MakeCompany("acme");
  AddUsers(acme, {{"anne", "pw", {"Vendors"}}, {"bob", "pw", {}}});
  TfrmTavromel& main = MakeMain();
  ASSERT_TRUE(main.OpenCompany("", acme));
  ModalScript script;
  // Two users exist and neither has Security, so leaving would lock everyone out of the user list.
  // The guard looks at all the users, which is why giving the right to bob alone is enough at the
  // end.
  script.Answer(platform::mrOk);
  EXPECT_FALSE(main.Company().SecurityExitAllowed());
  EXPECT_EQ(script.Shown()[0].text,
            "Exit not allowed yet...\r\rIf security is active (one or more users specified), then at least one user "
            "must be allowed access to Security.");
  cairn::TCairnTable& users = main.Company().Users();
  users.First();
  script.Answer(platform::mrCancel);
  EXPECT_THROW(users.Delete(), platform::EAbort) << "the silent exception ends the delete";
  EXPECT_EQ(script.Shown().back().text, "Delete 'anne'?");
  EXPECT_EQ(users.RecordCount(), 2) << "Cancel keeps the user";
  script.Answer(platform::mrOk);
  // Once anne is gone, bob is the only row left and so the current one; the edit that follows
  // needs no search.
  users.Delete();
  EXPECT_EQ(users.RecordCount(), 1);
  users.Edit();
  users.FieldByName("Security").SetAsBoolean(true);
  users.Post();
  EXPECT_TRUE(main.Company().SecurityExitAllowed());
}

TEST_F(MainFormTest, TheBackupOnExitFollowsTheCompanysChoiceAndAFailureIsToldOnce) {
  const std::string always = MakeCompany("always", {.backup_on_exit = 1});
  const std::string ask = MakeCompany("ask", {.backup_on_exit = 3});
  const std::string unset = MakeCompany("unset", {.backup_on_exit = 0});
  ListCompany("A", always);
  ListCompany("B", ask);
  // One double serves all four windows below. The values tried are 1, back up without asking; 3,
  // show the backup dialog; and 0, no choice made yet, which shows the options first.
  BackupDouble backup;
  {
    TfrmTavromel& main = MakeMain({always}, &backup);
    main.Show();
    main.Close();
    ASSERT_EQ(backup.backed_up_to.size(), 1u);
    EXPECT_EQ(backup.backed_up_to[0], always + "/backup/" + WeekdayName(platform::Date()));
  }
  {
    backup.failure = "The backup failed: disk full";
    TfrmTavromel& main = MakeMain({always}, &backup);
    main.Show();
    ModalScript script;
    script.Answer(platform::mrOk);
    main.Close();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kWarning);
    EXPECT_NE(script.Shown()[0].text.find("disk full"), std::string::npos);
    EXPECT_FALSE(main.isVisible()) << "the exit goes on";
    // The failed backup does not hold up the rest of the exit: the warning is shown once, the
    // window closes and the last company is still written.
    EXPECT_EQ(Setting(SettingsDir(), "General", "Database"), always);
    backup.failure.clear();
  }
  {
    TfrmTavromel& main = MakeMain({ask}, &backup);
    main.Show();
    main.Close();
    EXPECT_EQ(backup.dialogs_shown, 1);
  }
  {
    TfrmTavromel& main = MakeMain({unset}, &backup);
    main.Show();
    main.Close();
    EXPECT_EQ(backup.options_shown, 1) << "a choice never made is asked for";
    EXPECT_EQ(backup.backed_up_to.size(), 2u) << "and without one nothing is copied";
  }
}

// The backup on exit shows its progress window from before the first file until the last.
TEST_F(MainFormTest, TheBackupOnExitShowsItsProgressWhileItCopies) {
  const std::string always = MakeCompany("always", {.backup_on_exit = 1});
  // Two companies listed: the last one used opens without the Welcome window.
  ListCompany("A", always);
  ListCompany("B", MakeCompany("other", {}));
  CompanyExitBackup backup;
  TfrmTavromel& main = MakeMain({always}, &backup);
  main.Show();
  // The watch is given the folder the backup will write to, and it has to exist before the close,
  // since the copying runs inside Close.
  maintenance_testing::BackupProgressWatch watch(always + "/backup/" + WeekdayName(platform::Date()));
  main.Close();
  watch.ExpectShownWhileCopying("the backup on exit");
}

// A RemoteHost makes the session remote, on the [Remote] port over an encrypted link, with Backup
// disabled; without one it stays local. Nothing is said at start.
TEST_F(MainFormTest, ARemoteHostMakesTheSessionRemoteWithBackupDisabled) {
  const struct Case {
    const char* host;
    cairn::TSessionType type;
  } cases[] = {{"db.example", cairn::stRemote}, {"", cairn::stLocal}};
  std::filesystem::create_directories(SettingsDir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // Both rounds write to the same settings file, so the second has to overwrite the host with an
    // empty value to become local again. The window is made but never shown, and it is the first
    // showing that opens a company, so no server is needed at this host.
    platform::SettingsFile settings(SettingsDir() + kSettingsFileName);
    settings.WriteString("General", "RemoteHost", c.host);
    settings.WriteInteger("Remote", "Port", 12345);
    ModalScript script;
    TfrmTavromel& main = MakeMain({});
    EXPECT_TRUE(script.Shown().empty());
    const cairn::TCairnSession& session = main.Company().Session();
    EXPECT_EQ(session.SessionType(), c.type);
    EXPECT_EQ(session.RemoteEncryptionPassword(), "mornquistel");
    QMenu* backup = nullptr;
    for (QMenu* menu : main.findChildren<QMenu*>()) {
      if (menu->title() == "Back&up") backup = menu;
    }
    ASSERT_NE(backup, nullptr);
    // A submenu is switched off through the action that stands for it in its parent menu, so that
    // action is checked and not the menu itself.
    EXPECT_EQ(backup->menuAction()->isEnabled(), c.type == cairn::stLocal);
    if (c.type == cairn::stRemote) {
      EXPECT_EQ(session.RemoteHost(), "db.example");
      EXPECT_EQ(session.RemotePort(), 12345);
      EXPECT_TRUE(session.RemoteEncryption());
      // Running the command directly goes past the disabled menu. It must still do nothing: no
      // dialog appears and no backup window is made.
      main.RunCommand("mnuBackupClick");
      EXPECT_TRUE(script.Shown().empty());
      EXPECT_EQ(platform::Application::Instance().FindForm("frmBackup"), nullptr);
    }
    // The window is closed inside the loop because it reads the host when it is constructed; the
    // next round needs a new one to see its own setting.
    CloseMain();
  }
}

TEST_F(MainFormTest, TheMainWindowWithACompanyOpenIsDrawnOffscreen) {
  const std::string acme = MakeCompany("acme");
  ListCompany("Acme", acme);
  ListCompany("Other", acme);
  TfrmTavromel& main = MakeMain({acme});
  main.Show();
  QApplication::setActiveWindow(&main);
  QApplication::processEvents();
  // grab() paints the widget into an image without a visible screen. The image is measured in
  // device pixels and can be wider on a dense display, so the checks below use lower limits for
  // the width and the file size instead of exact values.
  QImage image = main.grab().toImage();
  const std::string file = testing_support::BuildPath("shell_main_window.png");
  ASSERT_TRUE(main.isVisible());
  ASSERT_FALSE(image.isNull()) << main.width() << "x" << main.height();
  ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG")) << file;
  EXPECT_GT(QFile(QString::fromStdString(file)).size(), 2000);
  EXPECT_GE(image.width(), 500);
}

}  // namespace
}  // namespace kestal::shell_testing
