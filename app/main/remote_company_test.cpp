// The program on a company of a database server started here on 127.0.0.1: the settings' RemoteHost
// makes its session remote; the first start's "Create Sample Data" finds the sample company the
// server holds, opens it and posts its vouchers through the program's poster; the company dialogs'
// check lists the server's databases through the session's own login, asking the login dialog when
// the server refuses the settings' one; Backup does nothing on a server company. A server that
// restarts has forgotten the program's session: the program says once that the connection was
// lost, closes the company's windows, and the company opens again with a new login.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/core/company_table.h"
#include "app/kit/core/posting_run.h"
#include "app/kit/documents/posting_dialog.h"
#include "app/kit/registry/window_opener.h"
#include "app/ledger/voucher_poster.h"
#include "app/ledger/voucher_writer.h"
#include "app/ledger/vouchers/voucher_list.h"
#include "app/main/modules.h"
#include "app/main/program_test_support.h"
#include "app/sample/sample_writer.h"
#include "app/schema/company_creator.h"
#include "app/shell/company/company_database_form.h"
#include "app/shell/main_form.h"
#include "app/shell/welcome_form.h"
#include "engine/components/cairn_engine.h"
#include "engine/core/database/database_rights.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/session_kinds.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/modal.h"
#include "platform/ui/settings_file.h"
#include "testing/temp_dir.h"

namespace kestal {
namespace {

using platform::ModalScript;

class RemoteCompanyTest : public testing::Test {
 protected:
  RemoteCompanyTest() {
    SetUpProgramEngine(components_);
    platform::Application::Instance().SetTitle(kApplicationTitle);
    FillProgram(commands_, windows_);

    server_.Start();
    server_.AddUser("clerk", "secret");
    for (const char* name : {"Books", "Payroll"}) {
      const std::string folder = server_.dir.File(name);
      std::filesystem::create_directories(folder);
      server_.Configuration().AddDatabase(name, "", folder);
    }
    server_.Configuration().AddDatabaseUser("Books", "clerk", cairn::kAllRights);
  }
  ~RemoteCompanyTest() override {
    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    cairn::SessionKinds::Remove(cairn::stRemote);
  }

  std::string SettingsDir() const { return folder_.File("settings") + "/"; }

  // The sample company written into the server's database folder by the program's own creator and
  // writer, through a local database of the test.
  void MakeSampleOnTheServer() {
    struct QuietShell : SampleShell {
      void BeginWait() override {}
      void EndWait() override {}
      void RefreshCompany() override {}
    } shell;
    cairn::TCairnDatabase making;
    making.SetDatabaseName("making");
    making.SetDirectory(server_.dir.File("Books"));
    CreateCompanyTables(making, [&](cairn::TCairnDatabase& tables) {
      WriteSampleData(SampleTarget{tables.SessionName(), tables.DatabaseName()}, LocalToday, shell);
    });
    making.Close();
  }

  // The main window with the settings of a program pointed at the test's server.
  TfrmTavromel& MakeMain(const std::string& password) {
    std::filesystem::create_directories(SettingsDir());
    platform::SettingsFile settings(SettingsDir() + kSettingsFileName);
    settings.WriteString("General", "RemoteHost", "127.0.0.1");
    settings.WriteInteger("Remote", "Port", server_.MainPort());
    settings.WriteString("Remote", "AdminUser", "clerk");
    settings.WriteString("Remote", "AdminPassword", password);
    settings.WriteString("Companies", kSampleCompanyName, "Books");
    MainWindowOptions options;
    options.settings_dir = SettingsDir();
    options.sample_clock = LocalToday;
    return platform::Application::Instance().CreateForm<TfrmTavromel>(commands_, windows_, options);
  }

  // The company's item of File > Companies chosen, as the user does.
  static void ChooseCompany(TfrmTavromel& main, const std::string& name) {
    for (QAction* item : main.CompaniesMenu()->actions()) {
      if (item->text().toStdString() == name) return item->trigger();
    }
    ADD_FAILURE() << "no company item " << name;
  }

  // The server stops and starts again on the same port: its sessions are gone.
  void RestartServer() {
    const int port = server_.MainPort();
    server_.Stop();
    server_.settings.ServerMainPort = port;
    server_.Start();
  }

  static ModalScript::Responder TypeLogin(const std::string& password) {
    return [password](QDialog& dialog) {
      auto& login = dynamic_cast<platform::LoginDialog&>(dialog);
      login.UserNameEdit().SetText("clerk");
      login.PasswordEdit().SetText(password);
      return platform::mrOk;
    };
  }

  testing_support::TempDir folder_;
  cairn::server_testing::ServerFixture server_;
  cairn::DatasetComponents components_;
  CommandTable commands_;
  WindowRegistry windows_;
};

TEST_F(RemoteCompanyTest, TheSampleCompanyOnTheServerOpensAndPostsThroughTheProgramsPoster) {
  MakeSampleOnTheServer();
  TfrmTavromel& main = MakeMain("secret");
  ASSERT_TRUE(main.RemoteMode());
  {
    ModalScript script;
    script.Respond([](QDialog& dialog) {
      dynamic_cast<TfrmWelcome&>(dialog).btnOKClick();
      return platform::mrNone;
    });
    script.Respond([](QDialog& dialog) {
      dynamic_cast<TfrmCompanyDatabase&>(dialog).btnOKClick();
      return platform::mrNone;
    });
    main.Show();
    EXPECT_EQ(script.Pending(), 0);
    for (const platform::ShownModal& shown : script.Shown()) EXPECT_EQ(shown.text, "") << "no message";
  }
  ASSERT_TRUE(main.Company().Company().Active()) << "the sample company is open";
  EXPECT_EQ(main.DatabasePath(), "Books");
  EXPECT_NE(main.CompanyNameShown(), "");

  // Every voucher the sample left unposted posts through the program's poster, and the ledger
  // balances: the history's amounts add up to nothing.
  const int unposted = CountUnposted<VoucherPoster>(main.Context().Database());
  ASSERT_GT(unposted, 0);
  const PostingOutcome outcome =
      PostUnposted<VoucherPoster>(main.Context().Database(), [](const std::string&) { return false; });
  EXPECT_TRUE(outcome.failures.empty());
  EXPECT_EQ(outcome.posted, unposted);
  EXPECT_EQ(CountUnposted<VoucherPoster>(main.Context().Database()), 0);
  auto history = main.Context().NewTable("GLHist");
  history->Open();
  ASSERT_GT(history->RecordCount(), 0);
  int64_t total = 0;
  for (history->First(); !history->Eof(); history->Next()) {
    total += history->FieldByName("Amount").AsCurrency();
  }
  history->Close();
  EXPECT_EQ(total, 0);

  // Backup copies a folder of this computer: on a server company it opens nothing.
  ModalScript none;
  main.RunCommand("mnuBackupClick");
  main.RunCommand("mnuBackupOptionsClick");
  EXPECT_TRUE(none.Shown().empty());
  EXPECT_EQ(platform::Application::Instance().FindForm("frmBackup"), nullptr);
}

// The server's administrator leaves a user only the right to read the company while the user's
// voucher posting dialog is open; the user presses OK: the server refuses the run what keeps other
// writers out, and the program says so at once, naming the table, with no Retry to press (none
// could succeed); nothing is posted, and the run holds nothing after it: another copy opens the
// voucher numbers' control table exclusively and locks every table the run locks.
TEST_F(RemoteCompanyTest, AUserLeftOnlyTheRightToReadIsToldThePostingIsRefusedAndNoRetryIsOffered) {
  MakeSampleOnTheServer();
  TfrmTavromel& main = MakeMain("secret");
  ChooseCompany(main, std::string(kSampleCompanyName));
  ASSERT_TRUE(main.Company().Company().Active());
  const int unposted = CountUnposted<VoucherPoster>(main.Context().Database());
  ASSERT_GT(unposted, 0);

  ModalScript script;
  script.Respond([&](QDialog& dialog) {
    auto& posting = dynamic_cast<PostingDialog&>(dialog);
    EXPECT_TRUE(
        server_.Configuration().ModifyDatabaseUser("Books", "clerk", cairn::RightBit(cairn::DatabaseRight::kRead)));
    EXPECT_FALSE(platform::RunHandler([&] { posting.Run(); }));
    return posting.GetModalResult();
  });
  script.Answer(platform::mrOk);
  OpenWindow(main.Context(), kVoucherPosting.form_name);
  platform::Application::ProcessMessages();
  ASSERT_EQ(script.Shown().size(), 2u) << "the dialog and one message, no prompt";
  const std::string told = script.Shown()[1].text;
  EXPECT_TRUE(told.starts_with("You may not change the table '")) << told;
  EXPECT_TRUE(told.ends_with(" Nothing was posted.")) << told;
  EXPECT_EQ(script.Shown()[1].buttons, std::vector<platform::ModalResult>{platform::mrOk});
  EXPECT_EQ(CountUnposted<VoucherPoster>(main.Context().Database()), unposted);

  // Another copy on the company's folder, beside the server (on the test's own local session).
  cairn::TCairnDatabase other;
  other.SetDatabaseName("other");
  other.SetDirectory(server_.dir.File("Books"));
  other.Open();
  {
    std::unique_ptr<cairn::TCairnTable> control = CompanyTableOn(other, kVoucherNumbersTable);
    control->SetExclusive(true);
    EXPECT_NO_THROW(control->Open()) << "the control table was given back";
  }
  VoucherPoster poster(other);
  EXPECT_NO_THROW(TableLocks(poster.RunLocks(), [](const std::string&) { return false; }))
      << "every lock was given back";
  other.Close();
}

TEST_F(RemoteCompanyTest, TheDatabaseCheckListsTheServersDatabasesWithTheSessionsOwnLogin) {
  TfrmTavromel& main = MakeMain("wrong");
  CompanyHost& host = main.CompanyDialogsHost();
  const struct Case {
    const char* name;
    bool exists;
  } cases[] = {{"Books", true}, {"books", true}, {"Payroll", false}, {"Nowhere", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The settings' password is refused: the login dialog asks, once per check.
    ModalScript script;
    script.Respond(TypeLogin("secret"));
    EXPECT_EQ(host.RemoteDatabaseExists(c.name), c.exists);
    EXPECT_EQ(script.Pending(), 0);
    EXPECT_FALSE(main.Company().Session().Active());
  }
  EXPECT_TRUE(cairn::server_testing::Eventually([&] { return server_.server->Sessions().SessionCount() == 0; }));

  // A login the user cancels ends the check with the server's refusal.
  ModalScript script;
  script.Answer(platform::mrCancel);
  try {
    host.RemoteDatabaseExists("Books");
    ADD_FAILURE() << "the check went on without a login";
  } catch (const cairn::ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), cairn::CAIRN_REMOTEINVLOGIN);
  }
  EXPECT_FALSE(main.Company().Session().Active());
}

TEST_F(RemoteCompanyTest, AfterTheServerRestartedTheConnectionIsSaidLostOnceAndTheCompanyOpensWithANewLogin) {
  MakeSampleOnTheServer();
  const struct Case {
    const char* settings_password;
    bool asks_login;  // the server refuses the settings' login: the login dialog asks
  } cases[] = {{"secret", false}, {"wrong", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings_password);
    TfrmTavromel& main = MakeMain(c.settings_password);
    auto login_script = [&](ModalScript& script) {
      if (c.asks_login) script.Respond(TypeLogin("secret"));
    };
    {
      ModalScript script;
      login_script(script);
      ChooseCompany(main, std::string(kSampleCompanyName));
      main.RunCommand("mnuVendorsClick");
      EXPECT_EQ(script.Pending(), 0);
      for (const platform::ShownModal& shown : script.Shown()) EXPECT_EQ(shown.text, "") << "no message";
    }
    ASSERT_TRUE(main.Company().Company().Active());
    platform::Form* vendors = platform::Application::Instance().FindForm("frmVendors");
    ASSERT_NE(vendors, nullptr);
    ASSERT_TRUE(vendors->isVisible());

    RestartServer();
    {
      // Two actions on the company, each needing the server: one message says what happened.
      ModalScript script;
      script.Answer(platform::mrOk).Answer(platform::mrOk).Answer(platform::mrOk);
      main.CommandItem("&File|A&R", "&Customers")->trigger();
      main.CommandItem("&File|A&P", "&Invoices")->trigger();
      platform::Application::ProcessMessages();
      platform::Application::ProcessMessages();
      std::vector<std::string> messages;
      for (const platform::ShownModal& shown : script.Shown()) messages.push_back(shown.text);
      EXPECT_EQ(messages, std::vector<std::string>{"The connection to the database server at '127.0.0.1' has been "
                                                   "lost.\r\rOpen the company again to go on."});
    }
    EXPECT_EQ(platform::Application::Instance().FindForm("frmVendors"), nullptr) << "the company's windows closed";
    EXPECT_FALSE(main.Company().Session().Active());

    {
      // The company opens again from its menu item, on a new server session.
      ModalScript script;
      login_script(script);
      ChooseCompany(main, std::string(kSampleCompanyName));
      ASSERT_TRUE(main.Company().Company().Active());
      main.RunCommand("mnuVendorsClick");
      EXPECT_EQ(script.Pending(), 0);
      for (const platform::ShownModal& shown : script.Shown()) EXPECT_EQ(shown.text, "") << "no message";
    }
    platform::Form* reopened = platform::Application::Instance().FindForm("frmVendors");
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(reopened->isVisible());
    EXPECT_GT(main.Company().Company().RecordCount(), 0);

    platform::Application::Instance().FreeAllForms();
    platform::Application::ProcessMessages();
  }
}

}  // namespace
}  // namespace kestal
