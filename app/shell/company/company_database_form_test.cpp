// The company dialog offscreen: each refusal of OK from a table of inputs, a new local company
// made whole and listed, a shortcut to an existing company, and the sample company's hook.
#include "app/shell/company/company_database_form.h"

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "app/schema/company_creator.h"
#include "app/shell/company/company_test_support.h"
#include "app/shell/company/getting_started_form.h"
#include "app/shell/company/new_company.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"

namespace kestal {
namespace {

// The fixture's host, except that opening a company points the database at its folder.
class TestHost : public company_testing::RecordingHost {
 public:
  using RecordingHost::RecordingHost;

  // Records the call before acting, so the list shows the order in which the dialog drives the
  // host. The database is really closed because the dialog then points it at another folder.
  void CloseCompany() override {
    calls.push_back("close");
    database_.Close();
  }
  // Closes before changing the directory, then opens the company for real so tests can count its
  // rows. It reports success in every case, so the dialog's branch for a failed opening is not
  // exercised here.
  bool OpenCompany(std::string_view name, std::string_view folder) override {
    calls.push_back("open " + std::string(name));
    database_.Close();
    database_.SetDirectory(folder);
    database_.Open();
    return true;
  }
};

// Runs the dialog against a host whose calls are recorded and whose database works on scratch
// folders, so a test can check both the order of steps and what is left on disk.
class CompanyDatabaseTest : public company_testing::HostedCompanyTest<TestHost> {
 protected:
  CompanyDatabaseTest() {
    company_.reset();  // the dialogs open and close the company themselves
  }

  // Gives the folder listed for a company, or an empty string when the name is not listed.
  std::string Listed(const std::string& name) { return host_->Settings().ReadString(kCompaniesSection, name, ""); }
};

// Drives OK through a table in which each row passes the checks before the one it aims at. Rows
// with one empty box still have the other filled, since two empty boxes would act as Cancel.
TEST_F(CompanyDatabaseTest, OkRefusesEachBadEntryWithItsMessage) {
  // This folder exists but holds no company, so an add passes the folder checks without a question
  // and an edit fails at the second one.
  const std::string empty_folder = settings_dir_ + "Empty";
  std::filesystem::create_directories(empty_folder);
  // Gives the duplicate check something to find: "ACME LTD" must be refused against this entry,
  // which differs in letter case.
  host_->Settings().WriteString(kCompaniesSection, "Acme Ltd", folder_->File("company"));
  struct Case {
    CompanyDialogMode mode;
    std::string name;
    std::string folder;
    std::string message;
    bool name_focused;
  };
  // Written out again because the dialog's own constant is local to its source file; a change of
  // wording there must be repeated here.
  const std::string not_moved =
      "\r\rThis option will not move or create a database, but it can be used to update a company shortcut after a "
      "database has been moved.";
  const Case cases[] = {
      {CompanyDialogMode::kAdd, "", empty_folder, "Company Name must be entered", true},
      {CompanyDialogMode::kAdd, "A&B", empty_folder, "Company Name must not contain character '&'.", true},
      {CompanyDialogMode::kAdd, "sample DATA", empty_folder,
       "Company Name 'Sample Data' is reserved for system generated sample data", true},
      {CompanyDialogMode::kAdd, "Birch", "", "Database Directory must be entered", false},
      {CompanyDialogMode::kAdd, "Birch", "/ab", "Database Directory invalid", false},
      {CompanyDialogMode::kAdd, "ACME LTD", empty_folder, "Company Name 'ACME LTD' already exists", true},
      {CompanyDialogMode::kEdit, "Birch", settings_dir_ + "Missing",
       "The specified directory does not exist. The directory must exist and contain an existing database." + not_moved,
       false},
      {CompanyDialogMode::kEdit, "Birch", empty_folder,
       "The specified directory does not contain an existing database." + not_moved, false},
  };
  for (const Case& c : cases) {
    // "Birch" is not listed, which does no harm: both edit rows are refused before the old entry
    // would be deleted.
    TfrmCompanyDatabase dialog(*host_, c.mode, c.mode == CompanyDialogMode::kEdit ? "Birch" : "");
    platform::ui_testing::ShowActive(dialog);
    dialog.NameEdit().SetText(c.name);
    dialog.DatabaseEdit().SetText(c.folder);
    // The answer must be in place before the click, because the message box opens inside it.
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    dialog.OkButton().click();
    // An assertion that stops the test, since the next line reads the first shown message.
    ASSERT_EQ(script.Shown().size(), 1u) << c.message;
    EXPECT_EQ(script.Shown()[0].text, c.message);
    EXPECT_EQ(dialog.focusWidget(), c.name_focused ? &dialog.NameEdit() : &dialog.DatabaseEdit()) << c.message;
    EXPECT_TRUE(dialog.isVisible()) << c.message;
  }
  // After the eight refusals the list still holds just the entry written at the start, so none of
  // them reached the write.
  EXPECT_EQ(host_->Settings().ReadSection(kCompaniesSection), std::vector<std::string>{"Acme Ltd"});
  // An edit refuses a missing directory rather than offering to create it.
  EXPECT_FALSE(std::filesystem::exists(settings_dir_ + "Missing"));
  EXPECT_TRUE(host_->calls.empty());
}

TEST_F(CompanyDatabaseTest, ANewLocalCompanyIsMadeWholeListedOpenedAndSetUp) {
  // With Data1 and Data2 taken, the proposal must be Data3.
  std::filesystem::create_directories(settings_dir_ + "Data1");
  std::filesystem::create_directories(settings_dir_ + "Data2");
  TfrmCompanyDatabase dialog(*host_, CompanyDialogMode::kAdd);
  platform::ui_testing::ShowActive(dialog);
  const std::string folder = settings_dir_ + "Data3";
  EXPECT_EQ(dialog.DatabaseEdit().Text(), folder);
  EXPECT_EQ(dialog.DatabaseLabel().Caption(), "Database Directory:");
  dialog.NameEdit().SetText("Birch Mill");

  {
    // The first press answers No. The block ends this script before the second one starts, and the
    // dialog has to stay usable for another press.
    platform::ModalScript script;
    script.Answer(platform::mrNo);
    dialog.OkButton().click();
    EXPECT_EQ(script.Shown().at(0).text, "The specified directory doesn't exist. Create it?");
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(dialog.isVisible());
  }
  platform::ModalScript script;
  // Yes creates the folder, and the next modal window is taken to be the wizard; the cast relies
  // on that order.
  script.Answer(platform::mrYes).Respond([](QDialog& shown) {
    auto& wizard = static_cast<TfrmGettingStarted&>(shown);
    EXPECT_EQ(wizard.CompanyNameEdit().Text(), "Birch Mill");
    wizard.BankNameEdit().SetText("Mill Bank");
    for (int press = 0; press < 4; ++press) wizard.NextButton().click();
    return platform::mrNone;
  });
  dialog.OkButton().click();
  // Nothing pending means that both the question and the wizard appeared.
  EXPECT_EQ(script.Pending(), 0);
  EXPECT_EQ(Listed("Birch Mill"), folder);
  EXPECT_TRUE(FolderHoldsCompany(folder));
  // The old company is closed before the tables are made. The closing refresh is absent from the
  // shortcut test, where the wizard does not run.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"close", "open Birch Mill", "login", "enable", "refresh"}));
  EXPECT_EQ(database_->Directory(), folder);
  EXPECT_EQ(Rows("Company", {"CompanyName"}), (std::vector<company_testing::Row>{{{"CompanyName", "Birch Mill"}}}));
  EXPECT_EQ(RowCount("GLAccnt"), 43);
}

// A folder that holds a company already: after Yes to the shortcut question nothing is created,
// and the company opens with a login and without the wizard.
TEST_F(CompanyDatabaseTest, AShortcutToAnExistingCompanyCreatesNothing) {
  NewCompanyAnswers answers;
  answers.company_name = "Scratch";
  answers.fiscal_year = 2026;
  answers.bank_name = "Bank";
  // Fills the fixture's company, so its folder contains the company table's file and opening it
  // does not call for the wizard.
  WriteNewCompany(*database_, answers);
  const std::string existing = folder_->File("company");
  TfrmCompanyDatabase dialog(*host_, CompanyDialogMode::kAdd);
  platform::ui_testing::ShowActive(dialog);
  dialog.NameEdit().SetText("Scratch Co");
  dialog.DatabaseEdit().SetText(existing);
  platform::ModalScript script;
  script.Answer(platform::mrYes);
  dialog.OkButton().click();
  // Exactly one window: the folder exists, so there is no question about creating it, and no
  // wizard follows.
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].text,
            "The specified directory already contains a database. Create a company shortcut to it?\r\rThis would be "
            "expected if setting up multiple workstations to access a shared database on a network.");
  EXPECT_EQ(Listed("Scratch Co"), existing);
  // There is no "close" here, because OpenAdded leaves the database alone when the folder already
  // holds a company.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"open Scratch Co", "login", "enable"}));
  // The same 43 accounts that WriteNewCompany wrote, so no tables were made anew over them.
  EXPECT_EQ(RowCount("GLAccnt"), 43);
}

// The sample company: its name cannot be typed over, its tables are created and filled by the
// registered writer, and the user logs in to it like to any company.
TEST_F(CompanyDatabaseTest, CreateSampleDataRunsTheHookAndLogsIn) {
  int written = 0;
  // The counter shows that the registered writer runs once, without needing real sample rows.
  RegisterSampleDataWriter([&written](cairn::TCairnDatabase&) { ++written; });
  const std::string folder = settings_dir_ + "Data";
  {
    TfrmCompanyDatabase dialog(*host_, CompanyDialogMode::kCreateSample, "", folder);
    platform::ui_testing::ShowActive(dialog);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Create Sample Data");
    EXPECT_EQ(dialog.NameEdit().Text(), "Sample Data");
    EXPECT_TRUE(dialog.NameEdit().ReadOnlyLook());
    platform::ModalScript script;
    // One Yes is enough: the folder does not exist yet, so only the question about creating it
    // appears.
    script.Answer(platform::mrYes);
    dialog.OkButton().click();
  }
  // The registration outlives the dialog, and the lambda refers to a local variable, so it has to
  // be withdrawn before the test returns.
  RegisterSampleDataWriter(nullptr);
  EXPECT_EQ(written, 1);
  EXPECT_EQ(Listed("Sample Data"), folder);
  EXPECT_TRUE(FolderHoldsCompany(folder));
  // Login follows opening as for other companies, but there is no refresh, since OpenSample does
  // not run the wizard.
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"close", "open Sample Data", "login", "enable"}));
}

}  // namespace
}  // namespace kestal
