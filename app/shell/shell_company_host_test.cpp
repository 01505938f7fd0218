// The sample company from a fresh home: the Welcome window's sample choice runs the company
// dialog, which creates, fills, opens and logs into the sample company; a sample that fails to
// be written leaves no company behind. Setting up an own company adds it and runs the new
// company wizard.
#include <algorithm>
#include <filesystem>

#include "app/sample/sample_rows.h"
#include "app/shell/company/getting_started_form.h"
#include "app/shell/shell_test_support.h"
#include "app/shell/welcome_form.h"
#include "engine/components/cairn_table.h"
#include "platform/ui/application.h"
#include "platform/ui/settings_file.h"

namespace kestal::shell_testing {
namespace {

using platform::ModalScript;

class SampleWelcomeTest : public ShellTest {
 protected:
  // Chooses the sample at the Welcome window, confirms the company dialog and lets it make the
  // folder.
  void ChooseSample(ModalScript& script) {
    script.Respond([](QDialog& dialog) {
      auto& welcome = static_cast<TfrmWelcome&>(dialog);
      welcome.btnOKClick();
      return welcome.isVisible() ? platform::mrCancel : platform::mrNone;
    });
    script.Respond([](QDialog& dialog) {
      auto& company = dynamic_cast<TfrmCompanyDatabase&>(dialog);
      EXPECT_EQ(company.Mode(), CompanyDialogMode::kCreateSample);
      company.OkButton().click();
      return platform::mrNone;
    });
    script.Answer(platform::mrYes);  // the folder does not exist yet: create it
  }

  int RowCount(const std::string& table_name) {
    cairn::TCairnTable table;
    table.SetSessionName(main_->Company().Database().SessionName());
    table.SetDatabaseName(main_->Company().Database().DatabaseName());
    table.SetTableName(table_name);
    table.Open();
    const int count = table.RecordCount();
    table.Close();
    return count;
  }

  const Day today_ = DayOf(2026, 3, 14);
};

TEST_F(SampleWelcomeTest, TheSampleChoiceOnAFreshHomeCreatesFillsOpensAndLogsIntoTheSampleCompany) {
  sample_clock_ = [this] { return today_; };
  TfrmTavromel& main = MakeMain();
  ModalScript script;
  ChooseSample(script);
  main.Show();
  EXPECT_EQ(script.Pending(), 0);
  const std::string sample = SettingsDir() + "Data";
  EXPECT_EQ(main.DatabasePath(), sample);
  EXPECT_TRUE(HasCompanyTable(sample));
  EXPECT_EQ(main.CompanyNameShown(), "Sample Data");
  EXPECT_TRUE(main.ModuleMenu("&Vendors") == nullptr || main.ModuleMenu("&Vendors")->isEnabled());
  for (const SampleTable& table : SampleCompanyTables(SampleDates(today_))) {
    EXPECT_EQ(RowCount(table.name), static_cast<int>(table.rows.size())) << table.name;
  }
  main.Close();
  EXPECT_EQ(platform::SettingsFile(SettingsDir() + kSettingsFileName).ReadString("General", "Database", ""), sample);
}

TEST_F(SampleWelcomeTest, ASampleThatFailsMidwayLeavesNoSampleCompany) {
  // The clock runs once the tables exist: taking away the last table written makes the run fail
  // after every other table was filled.
  const std::string last = SampleCompanyTables(SampleDates(today_)).back().name;
  sample_clock_ = [this, last] {
    cairn::TCairnTable table;
    table.SetSessionName(main_->Company().Database().SessionName());
    table.SetDatabaseName(main_->Company().Database().DatabaseName());
    table.SetTableName(last);
    table.DeleteTable();
    return today_;
  };
  TfrmTavromel& main = MakeMain();
  ModalScript script;
  ChooseSample(script);
  script.Answer(platform::mrOk);  // the error
  main.Show();
  EXPECT_EQ(script.Pending(), 0);
  ASSERT_GE(script.Shown().size(), 4u);
  EXPECT_EQ(script.Shown()[3].icon, platform::MessageIcon::kError);
  EXPECT_FALSE(std::filesystem::exists(SettingsDir() + "Data"));
  EXPECT_FALSE(main.Company().Company().Active());
  EXPECT_EQ(main.CompanyNameShown(), "");
}

TEST_F(SampleWelcomeTest, SettingUpAnOwnCompanyAddsItAndRunsTheNewCompanyWizard) {
  TfrmTavromel& main = MakeMain();
  ModalScript script;
  script.Respond([](QDialog& dialog) {
    auto& welcome = static_cast<TfrmWelcome&>(dialog);
    welcome.MyCompanyRadio().SetChecked(true);
    welcome.btnOKClick();
    return welcome.isVisible() ? platform::mrCancel : platform::mrNone;
  });
  script.Respond([](QDialog& dialog) {
    auto& company = dynamic_cast<TfrmCompanyDatabase&>(dialog);
    EXPECT_EQ(company.Mode(), CompanyDialogMode::kAdd);
    company.NameEdit().SetText("Birch Mill");
    company.OkButton().click();
    return platform::mrNone;
  });
  script.Answer(platform::mrYes);  // create the proposed folder
  script.Respond([](QDialog& dialog) {
    auto& wizard = dynamic_cast<TfrmGettingStarted&>(dialog);
    wizard.BankNameEdit().SetText("Mill Bank");
    for (int press = 0; press < 4; ++press) wizard.NextButton().click();
    return platform::mrNone;
  });
  main.Show();
  EXPECT_EQ(script.Pending(), 0);
  const std::string folder = SettingsDir() + "Data1";
  EXPECT_EQ(main.DatabasePath(), folder);
  EXPECT_EQ(main.CompanyNameShown(), "Birch Mill");
  const std::vector<std::string> captions = main.CompanyItemCaptions();
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Birch Mill"), captions.end());
}

}  // namespace
}  // namespace kestal::shell_testing
