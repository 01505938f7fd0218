// Backup: the folder checks, the copy of the table files only, and the exclusive hold of the
// company from before the first file to after the last, against a second process.
#include "app/shell/maintenance/company_backup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/shell/maintenance/backup_forms.h"
#include "app/shell/maintenance/maintenance_test_support.h"
#include "platform/ui/modal.h"
#include "testing/child_process.h"
#include "testing/message_of.h"

namespace kestal {
namespace {

using maintenance_testing::MaintenanceTest;
using maintenance_testing::TableOf;

namespace fs = std::filesystem;

using testing_support::MessageOf;

std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.insert(entry.path().filename().string());
  }
  return names;
}

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(path);
}

// Opens the company table of args[0] as another copy of the program would, says so in args[1],
// and keeps it open until args[2] exists.
KESTAL_CHILD(hold_company) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  cairn::TCairnTable company;
  company.SetDatabaseName(args[0]);
  company.SetTableName("Company.DAT");
  company.Open();
  std::ofstream(args[1]) << "open";
  for (int i = 0; i < 3000 && !fs::exists(args[2]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return 0;
}

// Tries to open the company table of args[0]: 0 when it opened, 1 when it was refused.
KESTAL_CHILD(try_company) {
  cairn::RegisterLocalKinds();
  cairn::DatasetComponents components;
  components.Engine().SetTableReadLockWaitTime(1);
  cairn::TCairnTable company;
  company.SetDatabaseName(args[0]);
  company.SetTableName("Company.DAT");
  try {
    company.Open();
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}

class BackupTest : public MaintenanceTest {};

TEST_F(BackupTest, FolderChecks) {
  fs::create_directories(dir_.File("elsewhere"));
  fs::create_directory_symlink(folder_, dir_.File("link"));
  const std::string same = "Backup to folder must not be same as database folder";
  struct Case {
    std::string typed;
    std::string message;  // empty: accepted
    std::string accepted_as;
  };
  const Case cases[] = {
      {"", "Backup to folder must be entered", ""},
      {"C:\\", "Backup to folder invalid", ""},
      {"/a/", "Backup to folder invalid", ""},
      {"/abc", "", "/abc"},
      {dir_.File("elsewhere") + "/", "", dir_.File("elsewhere")},
      {folder_, same, ""},
      {folder_ + "/", same, ""},
      {dir_.File("COMPANY"), same, ""},
      {folder_ + "/../company", same, ""},
      {dir_.File("link"), same, ""},
      {folder_ + "/backup/Friday", "", folder_ + "/backup/Friday"},
  };
  for (const Case& c : cases) {
    std::string accepted;
    EXPECT_EQ(MessageOf([&] { accepted = CheckBackupFolder(c.typed, folder_); }), c.message) << c.typed;
    if (c.message.empty()) {
      EXPECT_EQ(accepted, c.accepted_as) << c.typed;
    }
  }
  EXPECT_EQ(DefaultBackupFolder(folder_, "Friday"), folder_ + "/backup/Friday");
}

TEST_F(BackupTest, CopiesTheTableFilesOnlyAndReopensTheCompany) {
  AddRow("GLAccnt", {{"GLAccountID", 1}, {"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}});
  // What pack and others leave beside the tables is no part of the company.
  for (const char* stray : {"GLAccnt.dbk", "GLAccnt.ibk", "notes.txt", "Other.dat"}) {
    std::ofstream(fs::path(folder_) / stray) << "x";
  }
  fs::create_directories(fs::path(folder_) / "backup" / "Monday");
  const std::string target = dir_.File("copies/Friday");
  BackupCompany(company_, target);
  std::set<std::string> expected;
  for (const std::string& name : FilesIn(folder_)) {
    if (IsCompanyTableFile(name)) expected.insert(name);
  }
  EXPECT_EQ(FilesIn(target), expected);
  for (std::string_view table : kCompanyTableOrder) {
    EXPECT_FALSE(TableFilesIn(target, table).empty()) << table;
  }
  EXPECT_TRUE(company_table_.Active());
  EXPECT_FALSE(company_table_.Exclusive());
  EXPECT_EQ(maintenance_testing::Column(session_, target, "GLAccnt", "GLAccount"), std::vector<std::string>{"1000"});
}

TEST_F(BackupTest, RefusedWhileAnotherProcessHasTheCompanyOpen) {
  company_table_.Close();
  const std::string opened = dir_.File("opened");
  const std::string release = dir_.File("release");
  testing_support::ChildProcess other("hold_company", {folder_, opened, release});
  ASSERT_TRUE(WaitFor(opened));
  company_table_.Open();
  const std::string target = dir_.File("copy");
  EXPECT_EQ(MessageOf([&] { BackupCompany(company_, target); }), "No one else can be using KESTAL ERP");
  EXPECT_FALSE(fs::exists(target)) << "nothing copied";
  EXPECT_TRUE(company_table_.Active());
  std::ofstream(release) << "done";
  EXPECT_EQ(other.Wait(), 0);
  BackupCompany(company_, target);
  EXPECT_TRUE(fs::exists(fs::path(target) / "Company.dat") || fs::exists(fs::path(target) / "Company.DAT"));
}

TEST_F(BackupTest, NobodyCanOpenTheCompanyWhileTheCopyRuns) {
  int refused = 0;
  int files = 0;
  BackupCompany(company_, dir_.File("copy"), [&](const std::string&) {
    if (files++ == 0) refused = testing_support::RunChild("try_company", {folder_});
  });
  EXPECT_EQ(refused, 1) << "another copy of the program cannot open the company during the copy";
  EXPECT_EQ(testing_support::RunChild("try_company", {folder_}), 0) << "and can after it";
}

TEST_F(BackupTest, AFailedCopySaysSoAndKeepsTheDialogOpen) {
  const std::string blocker = dir_.File("blocker");
  std::ofstream(blocker) << "a file where the folder should be";
  platform::Application& app = platform::Application::Instance();
  app.CreateForm<platform::Form>("frmCalendar", platform::FormKind::kDialog);
  app.CreateForm<platform::Form>("frmPreview", platform::FormKind::kEntry);
  auto& form = app.CreateForm<BackupForm>(company_, "Friday");
  platform::ModalScript script;
  script.Respond([&](QDialog&) {
    EXPECT_EQ(form.FolderEdit().Text(), folder_ + "/backup/Friday");
    form.FolderEdit().SetText(blocker + "/inside");
    form.OKButton().click();
    EXPECT_TRUE(form.isVisible()) << "the dialog stays open";
    form.FolderEdit().SetText(dir_.File("good") + "/");
    form.OKButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrOk);  // the failure's message
  EXPECT_EQ(form.ShowModal(), platform::mrOk);
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[1].text.rfind("The backup failed: ", 0), 0u) << script.Shown()[1].text;
  EXPECT_EQ(form.FolderEdit().Text(), dir_.File("good"));
  EXPECT_TRUE(fs::exists(dir_.File("good")));
  EXPECT_TRUE(company_table_.Active());
  platform::Application::ProcessMessages();
  EXPECT_NE(app.FindForm("frmCalendar"), nullptr) << "the calendar stays";
  EXPECT_EQ(app.FindForm("frmPreview"), nullptr) << "a preview is released";
}

TEST_F(BackupTest, OptionsStoreTheChoiceOnOKAndDropItOtherwise) {
  platform::TDataSource source;
  source.SetDataSet(&company_table_);
  struct Case {
    int item;
    bool ok;
    std::string stored;
  };
  for (const Case& c : {Case{2, true, "3"}, Case{0, false, "3"}, Case{1, true, "2"}}) {
    auto& form = platform::Application::Instance().CreateForm<BackupOptionsForm>(company_table_, source);
    platform::ModalScript script;
    script.Respond([&](QDialog&) {
      form.Choice().ItemButton(c.item)->click();
      if (c.ok) {
        form.OKButton().click();
      } else {
        form.close();
      }
      return platform::mrNone;
    });
    form.ShowModal();
    platform::Application::ProcessMessages();
    EXPECT_EQ(company_table_.State(), platform::dsBrowse);
    company_table_.Refresh();
    EXPECT_EQ(company_table_.FieldByName("BackupOnExit").AsString(), c.stored) << c.item;
  }
}

}  // namespace
}  // namespace kestal
