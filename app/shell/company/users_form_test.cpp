// The Security window and the User window offscreen on a scratch company: every flag reachable
// and saved, All and None per page, the save refusals, and the close rule of the list.
#include "app/shell/company/users_form.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/shell/company/access_flags.h"
#include "app/shell/company/company_test_support.h"
#include "app/shell/company/user_form.h"
#include "platform/ui/application.h"
#include "platform/ui/modal.h"
#include "platform/ui/ui_test_support.h"

namespace kestal {
namespace {

using company_testing::Row;

// Drives the real windows against a scratch company and then checks what reached the Users table.
// Tests open a window through NewUser, type and click as a user would, and read the result back
// with StoredFlags or Rows. AddUser writes rows behind the windows' backs, so an open list needs a
// Refresh before it counts them. Message boxes are modal, so a ModalScript with the answers must
// exist before the click or close that raises one. CloseAll clears the windows away before the
// next test.
class UsersTest : public company_testing::ScratchCompanyTest {
 protected:
  // A derived destructor runs before its base's, so the windows are closed while the scratch
  // company's fixture still exists.
  ~UsersTest() override { CloseAll(); }

  // A User window on a new user.
  TfrmUser& NewUser() {
    TfrmUser& user = platform::Application::Instance().CreateForm<TfrmUser>(*context_);
    user.Insert();
    platform::ui_testing::ShowActive(user);
    return user;
  }

  // Users as they are stored: name -> the flags that are true.
  std::map<std::string, std::vector<std::string>> StoredFlags() const {
    std::vector<std::string> fields = {"UserName"};
    for (const AccessFlag& flag : AccessFlags()) fields.emplace_back(flag.field);
    std::map<std::string, std::vector<std::string>> users;
    for (const Row& row : Rows("Users", fields)) {
      // Indexing creates the entry even when no flag is true, so a user without access still
      // appears, with an empty list.
      std::vector<std::string>& allowed = users[row.at("UserName")];
      for (const AccessFlag& flag : AccessFlags()) {
        // Rows gives field values as text, so a true flag is compared with "True".
        if (row.at(std::string(flag.field)) == "True") allowed.emplace_back(flag.field);
      }
    }
    return users;
  }

  void AddUser(const std::string& name, bool security) {
    // This is a separate table object from the one a window holds. Fields other than the name and
    // Security stay as Append leaves them.
    std::unique_ptr<cairn::TCairnTable> users = Table("Users");
    users->Open();
    users->Append();
    users->FieldByName("UserName").SetAsString(name);
    users->FieldByName("Security").SetAsBoolean(security);
    users->Post();
  }

  static void CloseAll() {
    // Works on a copy of the list, since closing windows may change the application's own.
    std::vector<platform::Form*> forms = platform::Application::Instance().Forms();
    for (platform::Form* form : forms) {
      // Added beside the window's own close handlers, which are not removed; it sets the answer to
      // true so that a refusal does not keep the window open.
      form->OnCloseQuery.Add([](bool& can_close) { can_close = true; });
      if (auto* entry = dynamic_cast<EntryWindow*>(form); entry != nullptr && entry->Editing()) {
        // Drops an unsaved record first, so a half-typed user is neither saved nor left in edit
        // state.
        entry->Header().Cancel();
      }
      form->Close();
    }
    QApplication::processEvents();
  }
};

// Types into an edit as a user does (the record goes into edit state, the field follows).
void Type(QLineEdit& edit, const std::string& text) {
  platform::ui_testing::Focus(&edit);
  // Selecting the old text makes the first key replace it. With an empty text nothing is typed, so
  // the edit keeps what it had.
  edit.selectAll();
  if (!text.empty()) QTest::keyClicks(&edit, QString::fromStdString(text));
}

// Asks for an ancestor rather than the parent, because a box sits inside the group box of its
// page. Returns -1 when no page holds it.
int PageOf(TfrmUser& user, QWidget* box) {
  for (int page = 0; page < user.Pages().count(); ++page) {
    if (user.Pages().widget(page)->isAncestorOf(box)) return page;
  }
  return -1;
}

TEST_F(UsersTest, EveryFlagSitsOnItsPageStartsFalseAndIsSaved) {
  int flag_index = 0;
  for (const AccessFlag& flag : AccessFlags()) {
    // A fresh window per flag gives one stored user per flag: the first flag goes to "user1", the
    // second to "user2", and so on.
    TfrmUser& user = NewUser();
    platform::DBCheckBox* box = user.FlagBox(flag.field);
    ASSERT_NE(box, nullptr) << flag.field;
    EXPECT_EQ(box->text().toStdString(), flag.caption);
    const int page = PageOf(user, box);
    ASSERT_GE(page, 0) << flag.field;
    EXPECT_EQ(user.Pages().tabText(page).toStdString(), flag.page);
    // Checked before anything is clicked, so it covers the values that a new record starts with.
    for (const AccessFlag& other : AccessFlags()) {
      EXPECT_FALSE(user.Header().FieldByName(other.field).AsBoolean()) << other.field;
    }
    Type(user.UserNameEdit(), "user" + std::to_string(++flag_index));
    user.Pages().setCurrentIndex(page);
    box->click();
    user.OkButton().click();
    QApplication::processEvents();
  }
  const std::map<std::string, std::vector<std::string>> stored = StoredFlags();
  ASSERT_EQ(stored.size(), AccessFlags().size());
  // Counting again from 0 over the same table pairs each flag with the user that was saved for it.
  // The list must hold that one flag and nothing else.
  flag_index = 0;
  for (const AccessFlag& flag : AccessFlags()) {
    EXPECT_EQ(stored.at("user" + std::to_string(++flag_index)), std::vector<std::string>{std::string(flag.field)});
  }
}

TEST_F(UsersTest, AllAndNoneSetTheFlagsOfTheirPageOnly) {
  TfrmUser& user = NewUser();
  for (int page = 0; page < static_cast<int>(AccessPages().size()); ++page) {
    user.AllButton(page).click();
    for (const AccessFlag& flag : AccessFlags()) {
      EXPECT_EQ(user.Header().FieldByName(flag.field).AsBoolean(), flag.page == AccessPages()[page])
          << AccessPages()[page] << " " << flag.field;
    }
    // Clearing the page again matters for the next round: flags left true here would break its
    // check that only its own page is set.
    user.NoneButton(page).click();
    for (const AccessFlag& flag : AccessFlags()) EXPECT_FALSE(user.Header().FieldByName(flag.field).AsBoolean());
  }
}

TEST_F(UsersTest, SaveRefusesAnEmptyNameAndAnExistingUser) {
  AddUser("maria", true);
  struct Case {
    std::string name;
    std::string message;  // empty: saved
  };
  const Case cases[] = {
      {"", "Field 'User Name' must have a value"},
      {"maria", "User already exists"},
      {"Maria", ""},  // names differing in case are two users
  };
  for (const Case& c : cases) {
    TfrmUser& user = NewUser();
    Type(user.UserNameEdit(), c.name);
    // Typed last, so the focus is on the password edit when OK is clicked.
    Type(user.PasswordEdit(), "pw");
    platform::ModalScript script;
    // An answer is queued only where a message is expected; the saving case must show none.
    if (!c.message.empty()) script.Answer(platform::mrOk);
    user.OkButton().click();
    QApplication::processEvents();
    if (c.message.empty()) {
      EXPECT_TRUE(script.Shown().empty()) << c.name;
      continue;
    }
    ASSERT_EQ(script.Shown().size(), 1u) << c.name;
    EXPECT_EQ(script.Shown()[0].text, c.message);
    EXPECT_TRUE(user.isVisible()) << c.name;
    // The focus was on the password edit, so this proves that the refusal moved it back to the
    // name.
    EXPECT_EQ(user.focusWidget(), &user.UserNameEdit()) << c.name;
  }
  // The two refused windows are still open with unsaved records; closing them cancels those
  // records before the table is read.
  CloseAll();
  const std::map<std::string, std::vector<std::string>> stored = StoredFlags();
  // "maria" from AddUser and "Maria" from the third case; the refused cases added nothing.
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored.count("Maria"), 1u);
}

// The password is never shown in the clear, and what is typed is what the login compares with.
TEST_F(UsersTest, ThePasswordIsMaskedAndStoredAsTyped) {
  TfrmUser& user = NewUser();
  // Nothing is typed yet, so name and password are both null.
  EXPECT_EQ(user.windowTitle().toStdString(), "New User");
  EXPECT_EQ(user.PasswordEdit().echoMode(), QLineEdit::Password);
  Type(user.UserNameEdit(), "ines");
  Type(user.PasswordEdit(), "Lantern 7");
  platform::ui_testing::ShowActive(user);
  user.UserNameEdit().setFocus();
  QApplication::processEvents();
  // The caption is read from the UserName field, so this also shows that the typed name has
  // reached the record.
  EXPECT_EQ(user.windowTitle().toStdString(), "ines");
  user.FlagBox("Security")->click();
  // Whatever width is asked for, the tab bar must keep the room that all its tabs need, which the
  // next checks measure.
  user.resize(460, 520);
  QApplication::processEvents();
  const QTabBar& tabs = *user.Pages().tabBar();
  EXPECT_GE(tabs.width(), tabs.sizeHint().width()) << "every page's tab shows without scrolling";
  EXPECT_LE(tabs.tabRect(tabs.count() - 1).right(), tabs.width());
  const QImage image = user.grab().toImage();
  const char* file_name = "company_user_window.png";
  ASSERT_TRUE(image.save(file_name));
  // A rough lower bound in bytes, to show that a picture was really written.
  EXPECT_GT(QFileInfo(file_name).size(), 2000);
  user.OkButton().click();
  QApplication::processEvents();
  // Compares the whole table: exactly one row, with the password's capital and space kept.
  EXPECT_EQ(Rows("Users", {"UserName", "Password"}),
            (std::vector<Row>{{{"UserName", "ines"}, {"Password", "Lantern 7"}}}));
}

TEST_F(UsersTest, TheSecurityListClosesOnlyWhileSomeUserKeepsSecurity) {
  TfrmUsers& list = platform::Application::Instance().CreateForm<TfrmUsers>(*context_);
  platform::ui_testing::ShowActive(list);
  std::vector<std::string> offered;
  for (QAction* action : list.findChildren<QAction*>()) {
    // Entries that open a submenu are left out, as are separators and other actions without text.
    if (action->isVisible() && !action->text().isEmpty() && action->menu() == nullptr) {
      offered.push_back(action->text().toStdString());
    }
  }
  for (const char* absent : {"&Print...", "&Find...", "&Filter..."}) {
    EXPECT_EQ(std::count(offered.begin(), offered.end(), absent), 0) << absent;
  }
  for (const char* present : {"E&xit", "&New", "&Edit", "&Delete", "&Refresh"}) {
    EXPECT_GE(std::count(offered.begin(), offered.end(), present), 1) << present;
  }
  list.Close();
  EXPECT_FALSE(list.isVisible()) << "no users: security is off and the list closes";

  AddUser("maria", false);
  // The user was added through another table object, so the list must reload before its close rule
  // can see the row.
  list.Refresh();
  platform::ui_testing::ShowActive(list);
  {
    platform::ModalScript script;
    script.Answer(platform::mrOk);
    list.Close();
    ASSERT_EQ(script.Shown().size(), 1u);
    EXPECT_EQ(script.Shown()[0].text, kSecurityExitRefused);
    EXPECT_EQ(script.Shown()[0].icon, platform::MessageIcon::kError);
    EXPECT_TRUE(list.isVisible());
  }
  // One user with Security is enough: "maria" still lacks it, yet the list may now close.
  AddUser("zeno", true);
  list.Refresh();
  list.Close();
  EXPECT_FALSE(list.isVisible());

  // Deleting the only user with Security is allowed at once; closing is then refused.
  platform::ui_testing::ShowActive(list);
  // Delete works on the current record, so the cursor must stand on "zeno" first.
  ASSERT_TRUE(list.Table().Locate("UserName", platform::Variant("zeno"), {}));
  platform::ModalScript script;
  // Two answers, used in order: one for the delete question, one for the refusal to close.
  script.Answer(platform::mrOk).Answer(platform::mrOk);
  list.Delete();
  list.Close();
  ASSERT_EQ(script.Shown().size(), 2u);
  EXPECT_EQ(script.Shown()[0].text, "Delete 'zeno'?");
  EXPECT_EQ(script.Shown()[1].text, kSecurityExitRefused);
  EXPECT_TRUE(list.isVisible());
  EXPECT_EQ(StoredFlags().count("zeno"), 0u);
  // Gives the list a user with Security again, so that CloseAll can close it without the rule
  // raising a message box that nobody answers.
  AddUser("keeper", true);
  list.Refresh();
}

// The access decision after a login: only the named user's own true flag allows; names compare
// exactly, and an empty name allows nothing even when a nameless row holds every flag.
TEST_F(UsersTest, OnlyTheUsersOwnFlagAllows) {
  AddUser("maria", true);
  AddUser("Zeno", false);
  {
    std::unique_ptr<cairn::TCairnTable> users = Table("Users");
    users->Open();
    users->Append();
    users->FieldByName("UserName").SetAsString("");
    for (const AccessFlag& flag : AccessFlags()) users->FieldByName(flag.field).SetAsBoolean(true);
    users->Post();
  }
  struct Case {
    std::string user;
    std::string flag;
    bool allowed;
  };
  const Case cases[] = {
      {"maria", "Security", true}, {"maria", "Banks", false},     {"Maria", "Security", false},
      {"Zeno", "Security", false}, {"nobody", "Security", false}, {"", "Security", false},
  };
  // Handed over without being opened here, unlike the table filled above.
  std::unique_ptr<cairn::TCairnTable> users = Table("Users");
  for (const Case& c : cases) EXPECT_EQ(UserMayUse(*users, c.user, c.flag), c.allowed) << c.user << " " << c.flag;
  // One field has a refusal name that differs from it; the other is named as it stands.
  EXPECT_EQ(AccessRefusalName("InvAdjustments"), "Inventory Adjustments");
  EXPECT_EQ(AccessRefusalName("Vendors"), "Vendors");
}

}  // namespace
}  // namespace kestal
