/*
 * Runs the dialogs without a user: a ModalScript holds responders and fixed answers, which are
 * used up in the order they were added, one per dialog shown, so that order has to follow the
 * order of the calls. A responder gets the open dialog, checks or fills its controls and returns a
 * modal result; the test then looks at what the calling function handed back. The file tests work
 * on real files and folders in a TempDir.
 */
#include "platform/ui/dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <filesystem>
#include <fstream>

#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "testing/temp_dir.h"

namespace platform {
namespace {

TEST(DialogsTest, TheLoginDialogShowsTheDatabaseAndReturnsNameAndPassword) {
  Application::Instance().SetTitle("KESTAL ERP");
  ModalScript script;
  script.Respond([](QDialog& shown) {
    auto& login = dynamic_cast<LoginDialog&>(shown);
    EXPECT_EQ(login.UserNameEdit().Text(), "anne");
    EXPECT_EQ(login.PasswordEdit().Text(), "");
    EXPECT_EQ(login.PasswordEdit().echoMode(), QLineEdit::Password);
    login.UserNameEdit().SetText("ANNE");
    login.PasswordEdit().SetText("secret");
    login.OKButton().click();
    // The click on OK has already given the dialog its result, so the responder adds none of its
    // own.
    return mrNone;
  });
  script.Answer(mrCancel);
  std::string user = "anne";
  std::string password;
  ASSERT_TRUE(ExecuteLoginDialog("/data/acme", user, password));
  EXPECT_EQ(user, "ANNE");
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(script.Shown()[0].caption, "Database Login");
  EXPECT_FALSE(ExecuteLoginDialog("/data/acme", user, password)) << "Cancel";
  // The second call was cancelled, so the name from the first one stays.
  EXPECT_EQ(user, "ANNE");
}

TEST(DialogsTest, TheInputBoxReturnsTheTypedTextOnlyOnOk) {
  ModalScript script;
  script.Respond([](QDialog& shown) {
    dynamic_cast<InputDialog&>(shown).ValueEdit().SetText("1001");
    return mrOk;
  });
  // The 999 typed before Cancel must not reach the caller's string, which keeps 1001 from the
  // first call.
  script.Respond([](QDialog& shown) {
    dynamic_cast<InputDialog&>(shown).ValueEdit().SetText("999");
    return mrCancel;
  });
  std::string value;
  ASSERT_TRUE(InputQuery("KESTAL ERP", "Please enter the number of the first cheque...", value));
  EXPECT_EQ(value, "1001");
  EXPECT_FALSE(InputQuery("KESTAL ERP", "Please enter the number of the first cheque...", value));
  EXPECT_EQ(value, "1001");
}

TEST(DialogsTest, TheFolderAndFileChoosersReturnTheChoice) {
  ::testing_support::TempDir dir;
  std::filesystem::create_directories(dir.File("backup/Friday"));
  ::testing_support::WriteText(dir.File("logo.bmp"), "BM");
  ModalScript script;
  script.Respond([&](QDialog& shown) {
    auto& chooser = dynamic_cast<QFileDialog&>(shown);
    EXPECT_EQ(chooser.directory().absolutePath(), QDir(QString::fromStdString(dir.path())).absolutePath());
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Select folder to backup to"));
    // Moves the chooser to the folder without picking an entry in it; the folder it stands in is
    // then the result.
    chooser.setDirectory(QString::fromStdString(dir.File("backup/Friday")));
    return mrOk;
  });
  std::string folder;
  ASSERT_TRUE(SelectDirectory("Select folder to backup to", dir.path(), folder));
  EXPECT_EQ(std::filesystem::path(folder), std::filesystem::canonical(dir.File("backup/Friday")));

  script.Answer(mrCancel);
  EXPECT_FALSE(SelectDirectory("Select a directory", dir.path(), folder));

  script.Respond([&](QDialog& shown) {
    auto& chooser = dynamic_cast<QFileDialog&>(shown);
    // The description already has its pattern in parentheses, so it comes through unchanged and
    // not as "Bitmaps (*.bmp) (*.bmp)".
    EXPECT_EQ(chooser.nameFilters(), QStringList{QStringLiteral("Bitmaps (*.bmp)")});
    chooser.selectFile(QString::fromStdString(dir.File("logo.bmp")));
    return mrOk;
  });
  std::string picture;
  ASSERT_TRUE(OpenFileDialog("Open", "Bitmaps (*.bmp)|*.bmp", picture));
  EXPECT_EQ(std::filesystem::path(picture), std::filesystem::path(dir.File("logo.bmp")));
}

TEST(DialogsTest, CopyFolderFilesCopiesTheFilesOnlyAndReplacesOldCopies) {
  ::testing_support::TempDir dir;
  // The backup folder lies inside the source folder, so the first copy also shows that folders are
  // left out.
  std::filesystem::create_directories(dir.File("acme/backup"));
  ::testing_support::WriteText(dir.File("acme/company.dat"), "company");
  ::testing_support::WriteText(dir.File("acme/GLAccnt.dat"), "accounts");
  ::testing_support::WriteText(dir.File("acme/cairn.lck"), "");
  ::testing_support::WriteText(dir.File("acme/noextension"), "x");
  std::string target = dir.File("acme/backup/Friday");
  std::filesystem::create_directories(target);
  ::testing_support::WriteText(target + "/company.dat", "last week");

  ASSERT_TRUE(CopyFolderFiles(dir.File("acme/*.*"), target, "Backing up database"));
  std::vector<std::string> copied;
  for (const auto& entry : std::filesystem::directory_iterator(target)) copied.push_back(entry.path().filename());
  // A directory_iterator gives no fixed order. Sorting by byte puts capitals first, hence
  // GLAccnt.dat before cairn.lck.
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"GLAccnt.dat", "cairn.lck", "company.dat", "noextension"}));
  std::ifstream company(target + "/company.dat");
  std::string text;
  company >> text;
  EXPECT_EQ(text, "company");

  // None of the three target folders exists yet, and the narrower mask has to leave cairn.lck
  // behind.
  ASSERT_TRUE(CopyFolderFiles(dir.File("acme/*.dat"), dir.File("only/dat/files"), "Backing up database"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("only/dat/files/GLAccnt.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("only/dat/files/cairn.lck")));

  ModalScript script;
  script.Answer(mrOk);
  ::testing_support::WriteText(dir.File("plain"), "");
  // Here "plain" is a file, so no folder can be made below it: the call fails before copying and
  // shows one error box.
  EXPECT_FALSE(CopyFolderFiles(dir.File("acme/*.*"), dir.File("plain/below"), "Backing up database"));
  ASSERT_EQ(script.Shown().size(), 1u);
  EXPECT_EQ(script.Shown()[0].icon, MessageIcon::kError);
}

}  // namespace
}  // namespace platform
