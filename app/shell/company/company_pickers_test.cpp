// Organize Companies and Select Company offscreen: type-ahead with its beep, arrows, delete, and
// opening a listed company with its login.
#include "app/shell/company/company_pickers.h"

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/company/company_test_support.h"
#include "app/shell/company/getting_started_form.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"

namespace kestal {
namespace {

using PickerHost = company_testing::RecordingHost;

// The dialogs read their companies from the host's settings, so a test controls the list by what
// it writes there.
class CompanyPickersTest : public company_testing::HostedCompanyTest<PickerHost> {
 protected:
  // Every name gets the same folder, because the type-ahead, delete and login checks tell
  // companies apart by name alone.
  void List(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      host_->Settings().WriteString(kCompaniesSection, name, folder_->File("company"));
  }
};

TEST_F(CompanyPickersTest, TypeAheadCompletesFromTheListAndBeepsOnAMiss) {
  struct Case {
    std::vector<int> keys;  // Qt keys typed one after another into the box
    std::string box;
    std::string selected;
    int beeps;
    bool delete_enabled;
  };
  // "B" stops at Birch Mill, the first match in list order, and "R" after it narrows to Bramble.
  // "X" after "B" matches nothing, so it beeps and the box keeps the last match. Backspace after
  // "Br" takes away only the completed "amble": the box reads "Br" while Bramble stays selected.
  // Up on the first entry stays there without a beep, and Sample Data is the one entry here that
  // cannot be deleted.
  const Case cases[] = {
      {{Qt::Key_B}, "Birch Mill", "Birch Mill", 0, true},
      {{Qt::Key_B, Qt::Key_R}, "Bramble", "Bramble", 0, true},
      {{Qt::Key_B, Qt::Key_X}, "Birch Mill", "Birch Mill", 1, true},
      {{Qt::Key_S}, "Sample Data", "Sample Data", 0, false},
      {{Qt::Key_Q}, "Acme Ltd", "Acme Ltd", 1, true},
      {{Qt::Key_Down, Qt::Key_Down}, "Bramble", "Bramble", 0, true},
      {{Qt::Key_Up}, "Acme Ltd", "Acme Ltd", 0, true},
      {{Qt::Key_B, Qt::Key_R, Qt::Key_Backspace}, "Br", "Bramble", 0, true},
  };
  List({"Sample Data", "Bramble", "acme Ltd", "Birch Mill"});
  // This entry goes and comes back as "Acme Ltd", written last yet expected first, so the list
  // must come out sorted and not in the order of writing.
  host_->Settings().DeleteKey(kCompaniesSection, "acme Ltd");
  List({"Acme Ltd"});
  for (const Case& c : cases) {
    // A new dialog for each case keeps the selection and the typed letters of one case out of the
    // next.
    TfrmOrganizeCompanies organize(*host_);
    platform::ui_testing::ShowActive(organize);
    EXPECT_EQ(organize.Companies().Items(),
              (std::vector<std::string>{"Acme Ltd", "Birch Mill", "Bramble", "Sample Data"}));
    int beeps = 0;
    organize.TypeAhead().beep = [&beeps] { ++beeps; };
    platform::ui_testing::Focus(&organize.CompanyEdit());
    // With the whole text selected the first key replaces what the box opened with instead of
    // being added to it.
    organize.CompanyEdit().SelectAll();
    for (int key : c.keys) QTest::keyClick(&organize.CompanyEdit(), static_cast<Qt::Key>(key));
    EXPECT_EQ(organize.CompanyEdit().Text(), c.box) << c.box;
    EXPECT_EQ(organize.Companies().Item(organize.Companies().ItemIndex()), c.selected) << c.box;
    EXPECT_EQ(beeps, c.beeps) << c.box;
    EXPECT_EQ(organize.DeleteButton().isEnabled(), c.delete_enabled) << c.box;
  }
}

TEST_F(CompanyPickersTest, AnEmptyListBeepsAndEntersNothing) {
  TfrmOrganizeCompanies organize(*host_);
  platform::ui_testing::ShowActive(organize);
  int beeps = 0;
  organize.TypeAhead().beep = [&beeps] { ++beeps; };
  platform::ui_testing::Focus(&organize.CompanyEdit());
  QTest::keyClick(&organize.CompanyEdit(), Qt::Key_A);
  QTest::keyClick(&organize.CompanyEdit(), Qt::Key_Down);
  EXPECT_EQ(organize.CompanyEdit().Text(), "");
  // Two keys were pressed, so a count of 1 means that one of them stays silent on an empty list.
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(organize.EditButton().isEnabled());
  EXPECT_FALSE(organize.DeleteButton().isEnabled());
}

// Delete removes only the entry (the folder stays), selects the entry now in its place or the
// one before, and asks first.
TEST_F(CompanyPickersTest, DeleteRemovesTheShortcutAfterTheQuestion) {
  List({"Acme Ltd", "Birch Mill"});
  TfrmOrganizeCompanies organize(*host_);
  platform::ui_testing::ShowActive(organize);
  // The last entry is chosen so that nothing moves up into its place, and the selection has to
  // fall back to Acme Ltd.
  organize.Companies().SetItemIndex(1);
  {
    platform::ModalScript script;
    script.Answer(platform::mrCancel);
    organize.DeleteButton().click();
    EXPECT_EQ(script.Shown().at(0).text, "Delete shortcut to company 'Birch Mill'?");
    EXPECT_EQ(organize.Companies().count(), 2);
    EXPECT_FALSE(organize.CompaniesChanged());
  }
  platform::ModalScript script;
  // One answer is queued for each of the two deletions that follow.
  script.Answer(platform::mrOk).Answer(platform::mrOk);
  organize.DeleteButton().click();
  EXPECT_EQ(organize.Companies().Items(), std::vector<std::string>{"Acme Ltd"});
  EXPECT_EQ(organize.CompanyEdit().Text(), "Acme Ltd");
  organize.DeleteButton().click();
  EXPECT_TRUE(organize.Companies().Items().empty());
  EXPECT_EQ(organize.CompanyEdit().Text(), "");
  EXPECT_FALSE(organize.EditButton().isEnabled());
  EXPECT_FALSE(organize.DeleteButton().isEnabled());
  EXPECT_TRUE(organize.CompaniesChanged());
  EXPECT_TRUE(host_->Settings().ReadSection(kCompaniesSection).empty());
  EXPECT_TRUE(std::filesystem::exists(folder_->File("company")));
}

TEST_F(CompanyPickersTest, SelectCompanyOpensTheChosenCompanyWithItsLoginAndWizard) {
  {
    TfrmSelectCompany select(*host_);
    platform::ui_testing::ShowActive(select);
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    select.OkButton().click();
    EXPECT_EQ(script.Shown().at(0).text, "No company selected");
    EXPECT_TRUE(select.isVisible());
  }
  List({"Birch Mill"});
  struct Case {
    bool login;
    std::vector<std::string> calls;
    int wizards;
  };
  // A refused login leaves the modules disabled and shows no wizard. An accepted one enables them,
  // and since the scratch company table has no row yet, the wizard appears once.
  for (const Case& c : {Case{false, {"open Birch Mill", "login", "disable"}, 0},
                        Case{true, {"open Birch Mill", "login", "enable"}, 1}}) {
    // One host serves both cases, so the calls of the first must not be counted in the second.
    host_->calls.clear();
    host_->login_answer = c.login;
    TfrmSelectCompany select(*host_);
    platform::ui_testing::ShowActive(select);
    platform::ModalScript script;
    // Cancelling the wizard leaves the company table empty and asks for no refresh, which is why
    // the expected calls end with "enable".
    if (c.wizards > 0) script.Respond([](QDialog&) { return platform::mrCancel; });
    select.OkButton().click();
    EXPECT_EQ(host_->calls, c.calls);
    EXPECT_EQ(static_cast<int>(script.Shown().size()), c.wizards);
    if (c.wizards > 0) {
      EXPECT_EQ(script.Shown()[0].caption, "New Company Wizard");
    }
  }
}

}  // namespace
}  // namespace kestal
