// A session component's remote activation against a server started here: the login asks the
// component's relay again after a refusal or ends with the server's code, the database names come
// through the session's own login, the administration request is refused on the main port, and a
// lost link asks the reconnect event before it connects again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/session_kinds.h"
#include "engine/core/remote/tcp_remote_connection.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "testing/message_of.h"

namespace cairn {
namespace {

using server_testing::Eventually;
using server_testing::ServerFixture;
using testing_support::MessageOf;

class RemoteSessionComponentTest : public ::testing::Test {
 protected:
  RemoteSessionComponentTest() {
    RegisterLocalKinds();
    InstallRemoteSessionKind();
    fixture.Start();
    fixture.AddUser("bob", "secret");
    fixture.Configuration().AddDatabase("Company", "", fixture.dir.path() + "/company");
    fixture.Configuration().AddDatabaseUser("Company", "bob", kAllRights);
    fixture.Configuration().AddDatabase("Payroll", "", fixture.dir.path() + "/payroll");
    remote.SetSessionName("Remote");
    remote.SetSessionType(stRemote);
    remote.SetRemotePort(fixture.MainPort());
    remote.SetRemoteUser("bob");
  }
  ~RemoteSessionComponentTest() override {
    remote.Close();
    SessionKinds::Remove(stRemote);
  }
  TcpRemoteConnection& Link() {
    return dynamic_cast<TcpRemoteConnection&>(dynamic_cast<RemoteSession&>(*remote.EngineSession()).Connection());
  }

  ServerFixture fixture;
  DatasetComponents components;
  TCairnSession remote;
};

TEST_F(RemoteSessionComponentTest, ARefusedLoginAsksTheRelayAgainOrEndsWithTheServersCode) {
  struct Answer {
    std::string password;
    bool go_on;
  };
  const struct Case {
    const char* name;
    std::string password;         // the component's setting
    std::vector<Answer> answers;  // what the relay answers, in turn
    bool dialog;                  // the installed dialog answers in place of the event
    uint16_t code;                // 0: logged in
    size_t asks;
  } cases[] = {
      {"settings", "secret", {}, false, 0, 0},
      {"asked after a refusal", "wrong", {{"secret", true}}, false, 0, 1},
      {"asked for a missing password", "", {{"secret", true}}, false, 0, 1},
      {"the dialog asked", "wrong", {{"secret", true}}, true, 0, 1},
      {"declined", "wrong", {{"secret", false}}, false, CAIRN_REMOTEINVLOGIN, 1},
      {"three refusals", "wrong", {{"bad", true}, {"worse", true}}, false, CAIRN_REMOTEINVLOGIN, 2},
      {"nobody to ask", "", {}, false, CAIRN_REMOTEINVLOGIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t asks = 0;
    auto answer = [&](std::string& user, std::string& password) {
      EXPECT_LT(asks, c.answers.size());
      if (asks >= c.answers.size()) return false;
      const Answer& given = c.answers[asks++];
      user = "bob";
      password = given.password;
      return given.go_on;
    };
    remote.OnRemoteLogin = nullptr;
    TCairnSession::RemoteLoginDialog previous;
    if (c.dialog) {
      previous = TCairnSession::SetRemoteLoginDialog(
          [&](TCairnSession&, std::string& user, std::string& password) { return answer(user, password); });
    } else if (!c.answers.empty()) {
      remote.OnRemoteLogin = [&](TCairnSession&, std::string& user, std::string& password, bool& go_on) {
        go_on = answer(user, password);
      };
    }
    remote.SetRemotePassword(c.password);
    EXPECT_EQ(table_testing::CodeOf([&] { remote.Open(); }), c.code);
    EXPECT_EQ(remote.Active(), c.code == 0);
    EXPECT_EQ(asks, c.asks);
    if (c.dialog) TCairnSession::SetRemoteLoginDialog(std::move(previous));
    remote.Close();
    EXPECT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
  }
}

TEST_F(RemoteSessionComponentTest, NamesComeThroughTheSessionsOwnLoginAndTheAdminRequestIsRefused) {
  EXPECT_EQ(MessageOf([&] { remote.RemoteAdminRequest(); }), "Cannot perform this operation on an inactive session");
  remote.SetRemotePassword("secret");
  remote.Open();
  // Only the databases this user has rights on.
  EXPECT_EQ(remote.GetRemoteDatabaseNames(), (std::vector<std::string>{"Company"}));
  // The start-server request belongs to the administration port; the main port refuses it and the
  // session stays usable.
  EXPECT_EQ(table_testing::CodeOf([&] { remote.RemoteAdminRequest(); }), CAIRN_REMOTEINVREQUEST);
  EXPECT_TRUE(remote.Active());
  EXPECT_EQ(remote.GetRemoteDatabaseNames().size(), 1u);

  // A local session has no server: no names, no request.
  TCairnSession local;
  local.SetSessionName("Local");
  local.Open();
  EXPECT_TRUE(local.GetRemoteDatabaseNames().empty());
  EXPECT_EQ(table_testing::CodeOf([&] { local.RemoteAdminRequest(); }), 0);
}

TEST_F(RemoteSessionComponentTest, ALostLinkAsksTheReconnectEventAndTracesCarryNoLoginSecret) {
  std::vector<RemoteTraceRecord> traces;
  int reconnects = 0;
  remote.SetRemoteTrace(true);
  remote.OnRemoteTrace = [&](TCairnSession&, const RemoteTraceRecord& record) { traces.push_back(record); };
  remote.OnRemoteReconnect = [&](TCairnSession&, bool& go_on, bool&) {
    ++reconnects;
    go_on = true;
  };
  remote.SetRemotePassword("secret");
  remote.Open();
  Link().DropSocketForTest();
  EXPECT_EQ(remote.GetRemoteDatabaseNames(), (std::vector<std::string>{"Company"}));
  EXPECT_EQ(reconnects, 1);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);  // the same server session, given back

  bool login_traced = false;
  for (const RemoteTraceRecord& record : traces) {
    login_traced = login_traced || record.RequestCode == REQUEST_LOGIN;
    for (const std::string* text : {&record.RemoteHost, &record.RemoteAddress, &record.RemoteService,
                                    &record.RemoteUser, &record.RequestName, &record.ReplyName}) {
      EXPECT_EQ(text->find("secret"), std::string::npos);
    }
  }
  EXPECT_TRUE(login_traced);

  // Closing logs out: the server frees the session at once.
  remote.Close();
  EXPECT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
}

}  // namespace
}  // namespace cairn
