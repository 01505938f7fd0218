// The shell tests' application object and scratch folders.
#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "app/schema/company_creator.h"
#include "app/shell/shell_test_support.h"
#include "engine/components/cairn_database.h"
#include "engine/components/cairn_table.h"
#include "engine/cursor/local/local_kinds.h"
#include "platform/ui/application.h"
#include "platform/ui/qt_environment_test_support.h"
#include "platform/ui/settings_file.h"

namespace kestal::shell_testing {

// Both environment variables point into the scratch folder before a main window is made, so that
// whatever is looked up through them stays inside this test's own folder. The third argument of
// setenv replaces a value that is already set.
ShellTest::ShellTest() : folder_(std::make_unique<testing_support::TempDir>()) {
  cairn::RegisterLocalKinds();
  components_.Engine().SetTableReadLockWaitTime(1);
  components_.Engine().SetTableWriteLockWaitTime(1);
  setenv("HOME", folder_->File("home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", folder_->File("config").c_str(), 1);
  std::filesystem::create_directories(folder_->File("home"));
  platform::Application::Instance().SetTitle(kApplicationTitle);
  FillCommandTable(commands_);
}

// The main window goes first, then the forms the application still keeps. The tables' components,
// the registry and the scratch folder are members, so they are still there while both steps run.
ShellTest::~ShellTest() {
  CloseMain();
  platform::Application::Instance().FreeAllForms();
}

// Ends in a slash, as ShellSettings requires, and spells out the same two folders that
// SettingsFolder appends to the application-data folder.
std::string ShellTest::SettingsDir() const { return folder_->File("config") + "/KESTAL/KESTAL ERP/"; }

std::string ShellTest::MakeCompany(const std::string& name, const CompanyRecord& record) {
  const std::string company_folder = folder_->File(name);
  std::filesystem::create_directories(company_folder);
  cairn::TCairnDatabase database;
  // The table component below finds this database by its name, so both places must build the same
  // string.
  database.SetDatabaseName("maker_" + name);
  database.SetDirectory(company_folder);
  CreateCompanyTables(database);
  // Without a row the folder still has all its tables, but Company is empty.
  if (record.with_row) {
    cairn::TCairnTable company;
    company.SetDatabaseName("maker_" + name);
    company.SetTableName("Company");
    company.Open();
    company.Append();
    company.FieldByName("CompanyName").SetAsString(record.name);
    company.FieldByName("FiscalYear").SetAsInteger(2026);
    company.FieldByName("ApplicationVersion").SetAsString(record.version);
    if (record.backup_on_exit != 0) company.FieldByName("BackupOnExit").SetAsInteger(record.backup_on_exit);
    company.Post();
    company.Close();
  }
  database.Close();
  return company_folder;
}

// The folder must already hold a Users table, as one from MakeCompany does. Each flag is used as a
// field name, so it has to be a column of that table.
void ShellTest::AddUsers(const std::string& company_folder, const std::vector<UserRow>& users) {
  cairn::TCairnDatabase database;
  database.SetDatabaseName("users_maker");
  database.SetDirectory(company_folder);
  cairn::TCairnTable table;
  table.SetDatabaseName("users_maker");
  table.SetTableName("Users");
  table.Open();
  for (const UserRow& user : users) {
    table.Append();
    table.FieldByName("UserName").SetAsString(user.name);
    table.FieldByName("Password").SetAsString(user.password);
    for (const std::string& flag : user.flags) table.FieldByName(flag).SetAsBoolean(true);
    table.Post();
  }
  table.Close();
  database.Close();
}

void ShellTest::ListCompany(const std::string& name, const std::string& company_folder) {
  // A test may list companies before any main window exists, so the settings folder is made here
  // first.
  std::filesystem::create_directories(SettingsDir());
  platform::SettingsFile(SettingsDir() + kSettingsFileName).WriteString("Companies", name, company_folder);
}

TfrmTavromel& ShellTest::MakeMain(const std::vector<std::string>& arguments, ExitBackup* backup) {
  // The previous main window is gone before the next one is built.
  CloseMain();
  MainWindowOptions options;
  options.arguments = arguments;
  options.settings_dir = SettingsDir();
  options.exit_backup = backup;
  // The clock is copied here, so a test has to set sample_clock_ before it calls MakeMain.
  options.sample_clock = sample_clock_;
  // main_ is assigned only after the constructor returns. A sample clock that reaches through
  // main_ therefore works only when it is called later, for instance from Show.
  main_ = std::make_unique<TfrmTavromel>(commands_, windows_, options);
  return *main_;
}

void ShellTest::CloseMain() {
  main_.reset();
  platform::Application::ProcessMessages();
  // Closing a main window ends the program's event loop, and Qt then refuses every later modal
  // loop of the process until the application's loop runs again: run it once, briefly.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  // The zero timer queued above calls exit from inside this loop, which is what lets exec return.
  QCoreApplication::exec();
}

}  // namespace kestal::shell_testing
