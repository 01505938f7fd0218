// Session components: activation order, names and automatic names, settings, databases by name,
// passwords, and the remote seam.
#include "engine/components/cairn_session.h"

#include <gtest/gtest.h>

#include "engine/components/components_test_support.h"
#include "engine/core/remote/session_kinds.h"
#include "engine/core/values/finally.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;
using components_testing::MessageOf;

// Checks session components by driving them through their public interface and reading back the
// engine session, the databases and the order in which events fire. Refused calls go through
// MessageOf, where an empty result means that nothing was raised. The tests share the fixture's
// engine component and default session, and some also install process-wide dialogs or a session
// kind, which they take out again before ending. Handlers capture locals by reference, so those
// locals must outlive the installed handler. The remote tests need no server: either activation is
// refused, or a kind made here returns a local engine session.
TEST_F(ComponentsTest, ActivationStartsTheEngineAndTheDefaultSessionFirst) {
  std::vector<std::string> order;
  engine().OnStartup = [&](TCairnEngine&) { order.push_back("engine"); };
  default_session().OnStartup = [&](TCairnSession&) { order.push_back("Default"); };
  TCairnSession mine;
  mine.OnStartup = [&](TCairnSession& s) {
    order.push_back(s.SessionName());
    EXPECT_TRUE(Engine()->Active());
    EXPECT_EQ(s.EngineSession(), nullptr);
  };
  // The missing name is found only after the engine component has started, so this failed attempt
  // already logs "engine". That is why the log is cleared before the second attempt and why
  // "engine" is absent from the order expected there.
  EXPECT_EQ(MessageOf([&] { mine.Open(); }), "Session name is missing");
  EXPECT_FALSE(mine.Active());
  order.clear();

  mine.SetSessionName("Mine");
  mine.Open();
  EXPECT_EQ((std::vector<std::string>{"Mine", "Default"}), order);  // the engine was active already
  ASSERT_TRUE(mine.Active());
  ASSERT_TRUE(default_session().Active());
  const std::string name = mine.EngineSession()->SessionName;
  EXPECT_EQ(name.substr(0, 5), "Mine_");
  EXPECT_NE(name, default_session().EngineSession()->SessionName);
  EXPECT_TRUE(mine.EngineSession()->ApplicationMode());

  TCairnSession other;
  other.SetSessionName("Other");
  other.Open();
  // The engine session's name is the component's name, an underscore and a number. Dropping 5
  // characters from "Mine_" and 6 from "Other_" leaves just the two numbers, which must differ.
  EXPECT_NE(other.EngineSession()->SessionName.substr(6), name.substr(5));  // numbers of their own
  mine.Close();
  EXPECT_FALSE(mine.Active());
  EXPECT_TRUE(default_session().Active());
}

TEST_F(ComponentsTest, SessionNamesAreUniqueIgnoringCaseAndChangeOnlyWhileInactive) {
  TCairnSession mine;
  mine.SetSessionName("Mine");
  TCairnSession second;
  EXPECT_EQ(MessageOf([&] { second.SetSessionName("MINE"); }), "Session name 'MINE' already exists");
  // A refused name leaves the old one in place, here the empty name the session started with.
  EXPECT_EQ(second.SessionName(), "");
  EXPECT_EQ(MessageOf([&] { second.SetSessionName("default"); }), "Session name 'default' already exists");
  mine.Open();
  EXPECT_EQ(MessageOf([&] { mine.SetSessionName("Renamed"); }), "Cannot perform this operation on an active session");
  // Setting the name it already has passes even while active, because an unchanged value is
  // accepted before the inactive check can refuse it.
  EXPECT_EQ(MessageOf([&] { mine.SetSessionName("Mine"); }), "");
}

// Each form is declared before the components that name it as owner. Locals are destroyed in
// reverse order, so the components go before their owner does.
TEST_F(ComponentsTest, AutomaticNamesTakeTheLowestFreeNumberAndReachTheOwnersComponents) {
  auto form_a = std::make_unique<TComponent>();
  auto session_a = std::make_unique<TCairnSession>(form_a.get());
  session_a->SetName("DBSession");
  TCairnDatabase database(form_a.get());
  components_testing::EmptyDataSet dataset(form_a.get());
  // The dataset and the database must exist by now to show that switching the automatic name on
  // reaches components already on the form. Neither is given a session name by hand.
  session_a->SetAutoSessionName(true);
  EXPECT_EQ(session_a->SessionName(), "DBSession_1");
  EXPECT_EQ(database.SessionName(), "DBSession_1");
  EXPECT_EQ(database.Session(), session_a.get());
  EXPECT_EQ(dataset.SessionName(), "DBSession_1");
  EXPECT_EQ(MessageOf([&] { session_a->SetSessionName("Manual"); }),
            "Cannot perform this operation on the active auto-session");
  EXPECT_EQ(MessageOf([&] { TCairnSession refused(form_a.get()); }), "This auto-session already exists");

  // Components made after the automatic session take it too.
  TCairnDatabase later(form_a.get());
  EXPECT_EQ(later.Session(), session_a.get());
  components_testing::EmptyDataSet later_dataset(form_a.get());
  EXPECT_EQ(later_dataset.SessionName(), "DBSession_1");

  TComponent form_b;
  TCairnSession session_b(&form_b);
  session_b.SetName("DBSession");
  TCairnSession plain(&form_b);
  // The form already has a second session, so the switch is refused, and the flag must stay false
  // afterwards. The session therefore holds no automatic number, and the next form's session gets
  // 2 rather than 3.
  EXPECT_EQ(MessageOf([&] { session_b.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  EXPECT_FALSE(session_b.AutoSessionName());

  TComponent form_c;
  TCairnSession session_c(&form_c);
  session_c.SetName("DBSession");
  session_c.SetAutoSessionName(true);
  // Uniqueness goes by number, not by form: "DBSession_1" is still held by the first form's
  // session, so the same component name gives 2 here.
  EXPECT_EQ(session_c.SessionName(), "DBSession_2");

  // A freed automatic session gives its number back; renaming the component renames the session.
  later_dataset.SetSessionName("");
  dataset.SetSessionName("");
  session_a.reset();
  TComponent form_d;
  TCairnSession session_d(&form_d);
  session_d.SetAutoSessionName(true);
  // The component has no name yet, so only the underscore and the number remain. Number 1 is free
  // again because the first form's session was just destroyed, while 2 is still in use. The later
  // rename changes the part before the underscore and keeps the 1.
  EXPECT_EQ(session_d.SessionName(), "_1");
  session_d.SetName("Ledger");
  EXPECT_EQ(session_d.SessionName(), "Ledger_1");
  // Switching the automatic name off also gives the number back, without destroying the session.
  // The next session can then become "Posting_1".
  session_d.SetAutoSessionName(false);
  TComponent form_e;
  TCairnSession session_e(&form_e);
  session_e.SetName("Posting");
  session_e.SetAutoSessionName(true);
  EXPECT_EQ(session_e.SessionName(), "Posting_1");
}

TEST_F(ComponentsTest, LiveSettingsReachTheEngineSessionAndClosedOnesRefuseWhileActive) {
  TCairnSession mine;
  mine.SetSessionName("Mine");
  mine.SetRemoteTimeout(10);
  EXPECT_EQ(mine.RemoteTimeout(), 60);
  mine.SetRemotePingInterval(5);
  EXPECT_EQ(mine.RemotePingInterval(), 30);
  // Out-of-range values are treated in two ways: the timeouts above are raised to their minimum
  // (10 becomes 60, 5 becomes 30), while 150 steps are dropped and the default of 20 stays.
  mine.SetProgressSteps(150);
  EXPECT_EQ(mine.ProgressSteps(), 20);
  mine.SetLockRetryCount(3);
  mine.SetPrivateDir(folder());
  mine.Open();
  TDataSession& engine_session = *mine.EngineSession();
  EXPECT_EQ(engine_session.LockRetryCount, 3);
  // The folder was set without a trailing slash before activation; the engine session reports it
  // with one.
  EXPECT_EQ(engine_session.GetPrivateDir(), folder() + "/");

  mine.SetLockWaitTime(250);
  EXPECT_EQ(engine_session.LockWaitTime, 250);
  mine.SetForceBufferFlush(true);
  EXPECT_TRUE(engine_session.ForceBufferFlush);
  mine.SetLockProtocol(lpOptimistic);
  EXPECT_EQ(engine_session.LockProtocol, 1);
  mine.SetProgressSteps(50);
  // The component counts steps, the engine session the percentage between them: 50 steps over 100
  // percent give 2.
  EXPECT_EQ(engine_session.GetProgressStep(), 2);

  const std::string refused = "Cannot perform this operation on an active session";
  EXPECT_EQ(MessageOf([&] { mine.SetRemotePort(12007); }), refused);
  // 12005 is the port's default and so its current value. An unchanged value passes on an active
  // session, while 12007 above is refused.
  EXPECT_EQ(MessageOf([&] { mine.SetRemotePort(12005); }), "");
  EXPECT_EQ(MessageOf([&] { mine.SetSessionType(stRemote); }), refused);
  EXPECT_EQ(MessageOf([&] { mine.SetRemotePassword("secret"); }), refused);
  EXPECT_EQ(MessageOf([&] { mine.SetAutoSessionName(true); }), refused);
}

TEST_F(ComponentsTest, OpenDatabaseMakesTemporaryDatabasesThatGoWithTheirLastUser) {
  TCairnSession mine;
  mine.SetSessionName("Mine");
  const std::string path = Subfolder("company");
  // Must come before the database is opened, since a temporary database takes its keep-connection
  // flag from the session when it is made.
  mine.SetKeepConnections(false);

  TCairnDatabase& temporary = mine.OpenDatabase(path);
  EXPECT_TRUE(mine.Active());
  EXPECT_TRUE(temporary.Temporary());
  EXPECT_TRUE(temporary.Connected());
  EXPECT_EQ(temporary.Directory(), path);
  EXPECT_EQ(temporary.UseCount(), 1);
  EXPECT_EQ(&mine.OpenDatabase(path), &temporary) << "found by its name";
  EXPECT_EQ(temporary.UseCount(), 2);
  EXPECT_EQ(mine.GetDatabaseCount(), 1);
  mine.CloseDatabase(temporary);
  EXPECT_EQ(mine.GetDatabaseCount(), 1);
  // The use count goes from 2 to 1 with the first close and to 0 with this one, which destroys the
  // object. The reference must not be used after this line.
  mine.CloseDatabase(temporary);
  EXPECT_EQ(mine.GetDatabaseCount(), 0) << "freed with its last user";

  mine.SetKeepConnections(true);
  TCairnDatabase& kept = mine.OpenDatabase(path);
  mine.CloseDatabase(kept);
  ASSERT_EQ(mine.GetDatabaseCount(), 1);
  EXPECT_TRUE(kept.Connected());
  EXPECT_EQ(kept.UseCount(), 0);

  // Deactivation frees temporary databases and closes the others.
  TCairnDatabase placed(&mine);
  placed.SetDatabaseName("Placed");
  placed.SetDirectory(path);
  placed.Open();
  // Frees the idle temporary database as well, so the reference to it is dead from here on and
  // only the placed one is counted.
  mine.Close();
  EXPECT_EQ(mine.GetDatabaseCount(), 1);
  EXPECT_EQ(&mine.GetDatabase(0), &placed);
  EXPECT_FALSE(placed.Connected());

  // A database that cannot be opened is not kept (here: its lock file's path is too long).
  const std::string too_long = folder() + "/" + std::string(250 - folder().size(), 'x');
  EXPECT_NE(MessageOf([&] { mine.OpenDatabase(too_long); }), "");
  EXPECT_EQ(mine.GetDatabaseCount(), 1);
}

TEST_F(ComponentsTest, ThePasswordRoutineAsksTheHandlerThenTheInstalledDialog) {
  TCairnSession mine;
  mine.SetSessionName("Mine");
  mine.Open();
  TDataSession& engine_session = *mine.EngineSession();
  EXPECT_FALSE(engine_session.DoPassword()) << "no handler, no dialog";

  int dialogs = 0;
  TCairnSession::PasswordDialog previous = TCairnSession::SetPasswordDialog([&](TCairnSession& session) {
    ++dialogs;
    session.AddPassword("typed");
    return true;
  });
  EXPECT_TRUE(engine_session.DoPassword());
  EXPECT_EQ(dialogs, 1);
  // A handler that leaves its flag false settles the answer. The installed dialog is not asked as
  // a second chance, so its count stays at 1.
  mine.OnPassword = [](TCairnSession&, bool& go_on) { EXPECT_FALSE(go_on); };
  EXPECT_FALSE(engine_session.DoPassword());
  EXPECT_EQ(dialogs, 1);
  // The dialog is shared by all sessions and captures a local counter, so the previous one goes
  // back before the test returns.
  TCairnSession::SetPasswordDialog(std::move(previous));
  mine.Close();
  EXPECT_EQ(MessageOf([&] { mine.AddPassword("x"); }), "Cannot perform this operation on an inactive session");
}

TEST_F(ComponentsTest, RemoteSessionsWaitForTheServer) {
  TCairnSession remote;
  remote.SetSessionName("Remote");
  remote.SetSessionType(stRemote);
  remote.SetRemoteUser("clerk");
  remote.SetRemotePassword("secret");
  EXPECT_EQ(MessageOf([&] { remote.Open(); }), "Remote sessions are not available in this program");
  EXPECT_FALSE(remote.Active());

  TCairnSession mine;
  mine.SetSessionName("Mine");
  mine.Open();
  EXPECT_TRUE(mine.GetRemoteDatabaseNames().empty());
  mine.Close();
  engine().SetActive(false);
  engine().SetEngineType(etServer);
  // Still no remote kind is installed, yet the message differs from the one above: the engine type
  // is checked before the kind is looked up.
  EXPECT_EQ(MessageOf([&] { remote.Open(); }), "Cannot activate a remote session with the server engine");
  engine().SetEngineType(etClient);
}

// A remote kind of the test's own: it makes a local engine session and keeps what the component
// handed it, asking the login relay once as the link would.
TEST_F(ComponentsTest, RemoteActivationCopiesTheSettingsAndRelaysTheLinksHooksToTheEvents) {
  SessionStart seen;
  bool login_answer = false;
  std::string login_user;
  std::string login_password;
  SessionKinds::Install(stRemote, {.make = [&](TDataEngine& data_engine, SessionStart start) -> TDataSession& {
                                     login_user = start.link.RemoteUser;
                                     // The relay is called while the kind makes its session, the
                                     // only time it answers. It must also run before the start
                                     // record is moved into the outer variable, which keeps the
                                     // hooks for later calls.
                                     login_answer = start.hooks.OnRemoteLogin(login_user, login_password);
                                     seen = std::move(start);
                                     return *dynamic_cast<TDataSession*>(data_engine.Sessions().CreateSession());
                                   },
                                   .server_databases = true});
  // Declared after the variables the kind captures and before the session, so at the end the
  // session goes first, then the kind, then the captured variables.
  Finally removed{[] { SessionKinds::Remove(stRemote); }};

  std::vector<std::string> log;
  TCairnSession remote;
  remote.SetSessionName("Remote");
  remote.SetSessionType(stRemote);
  remote.SetRemoteHost("books");
  remote.SetRemotePort(12100);
  remote.SetRemoteUser("clerk");
  remote.SetRemotePassword("secret");
  remote.SetRemoteEncryption(true);
  remote.SetRemoteTimeout(90);
  remote.OnRemoteLogin = [&](TCairnSession&, std::string& user, std::string& password, bool& go_on) {
    log.push_back("login " + user + std::string(go_on ? " yes" : " no"));
    user = "ann";
    password = std::string(300, 'p');
  };
  remote.OnRemoteTimeout = [&](TCairnSession&, bool& stay) { stay = true; };
  remote.OnRemoteSendProgress = [&](TCairnSession&, int32_t bytes, uint16_t percent) {
    log.push_back("send " + std::to_string(bytes) + " " + std::to_string(percent));
  };
  remote.OnRemoteReceiveProgress = [&](TCairnSession&, int32_t bytes, uint16_t percent) {
    log.push_back("receive " + std::to_string(bytes) + " " + std::to_string(percent));
  };
  remote.OnRemoteTrace = [&](TCairnSession&, const RemoteTraceRecord& record) {
    log.push_back("trace " + record.RequestName);
  };
  remote.OnRemoteReconnect = [&](TCairnSession&, bool& go_on, bool& stop_asking) {
    go_on = false;
    stop_asking = true;
  };
  remote.OnRemoteProcedureProgress = [&](TCairnSession&, std::string_view status, uint16_t percent, bool& abort) {
    log.push_back(std::string(status) + " " + std::to_string(percent));
    abort = true;
  };
  remote.Open();
  ASSERT_TRUE(remote.Active());
  EXPECT_EQ(seen.link.RemoteHost, "books");
  EXPECT_EQ(seen.link.RemotePort, 12100);
  EXPECT_EQ(seen.link.RemotePassword, "secret");
  EXPECT_TRUE(seen.link.RemoteEncryption);
  EXPECT_EQ(seen.link.RemoteTimeout, 90);
  // The login relay asked the event with Continue true and cut what it answered.
  EXPECT_TRUE(login_answer);
  EXPECT_EQ(login_user, "ann");
  EXPECT_EQ(login_password.size(), 255u);

  // The other relays reach their events while the session is active; the login relay no longer.
  std::string user = "x";
  std::string password = "y";
  // The event is not called at all here: the log compared below holds a single login entry, the
  // one from the activation.
  EXPECT_FALSE(seen.hooks.OnRemoteLogin(user, password));
  bool stay = false;
  seen.hooks.OnRemoteTimeout(stay);
  EXPECT_TRUE(stay);
  seen.hooks.OnRemoteSendProgress(100, 50);
  seen.hooks.OnRemoteReceiveProgress(200, 100);
  RemoteTraceRecord login;
  login.RequestName = "REQUEST_LOGIN";
  seen.hooks.OnRemoteTrace(login);
  bool go_on = true;
  bool stop_asking = false;
  seen.hooks.OnRemoteReconnect(go_on, stop_asking);
  EXPECT_FALSE(go_on);
  EXPECT_TRUE(stop_asking);
  bool abort = false;
  seen.hooks.OnRemoteProcedureProgress("Packing", 40, abort);
  EXPECT_TRUE(abort);
  EXPECT_EQ(log, (std::vector<std::string>{"login clerk yes", "send 100 50", "receive 200 100", "trace REQUEST_LOGIN",
                                           "Packing 40"}));
  remote.Close();

  // Without OnRemoteLogin the installed dialog answers; without either the login is declined. A
  // session without a timeout handler gives the link no timeout hook (a lost wait stays an error).
  remote.OnRemoteLogin = nullptr;
  remote.OnRemoteTimeout = nullptr;
  int dialogs = 0;
  TCairnSession::RemoteLoginDialog previous =
      TCairnSession::SetRemoteLoginDialog([&](TCairnSession& asked, std::string&, std::string&) {
        ++dialogs;
        return &asked == &remote;
      });
  remote.Open();
  EXPECT_TRUE(login_answer);
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(seen.hooks.OnRemoteTimeout);
  EXPECT_TRUE(seen.link.RemotePassword.empty());  // the password served one activation
  remote.Close();
  TCairnSession::SetRemoteLoginDialog(nullptr);
  remote.Open();
  // The test's kind returns a session even when the login is declined, so opening succeeds and
  // only the recorded answer shows the refusal. It was true after the previous opening, so the
  // false is new.
  EXPECT_FALSE(login_answer);
  remote.Close();
  TCairnSession::SetRemoteLoginDialog(std::move(previous));
}

TEST_F(ComponentsTest, AWrapperTakesAnEngineSessionsSettingsAndNeverFreesIt) {
  engine().SetActive(true);
  auto* made = dynamic_cast<TDataSession*>(engine().DataEngine().Sessions().CreateSession());
  ASSERT_NE(made, nullptr);
  // Set before wrapping, because the wrapper takes the name and settings over at that moment.
  made->SessionName = "Server_7";
  made->LockRetryCount = 9;
  made->ProgressSteps = 10;
  const size_t sessions = engine().DataEngine().Sessions().SessionCount();
  {
    TCairnSession wrapper;
    wrapper.WrapEngineSession(*made);
    EXPECT_TRUE(wrapper.Active());
    EXPECT_EQ(wrapper.SessionName(), "Server_7");
    EXPECT_EQ(wrapper.LockRetryCount(), 9);
    EXPECT_EQ(wrapper.ProgressSteps(), 10);
    wrapper.OnPassword = [](TCairnSession&, bool& go_on) { go_on = true; };
    EXPECT_TRUE(made->DoPassword());
    wrapper.Close();
    EXPECT_FALSE(wrapper.Active());
  }
  EXPECT_EQ(engine().DataEngine().Sessions().SessionCount(), sessions);
  // Closing the wrapper must also unhook its password routine. The engine session lives on, and a
  // routine left behind would call a destroyed component.
  EXPECT_FALSE(made->DoPassword()) << "the wrapper's routine went with it";
  // The engine session is freed by the test that made it, since the wrapper never owned it.
  engine().DataEngine().Sessions().FreeSession(made);
}

}  // namespace
}  // namespace cairn
