// Admission of connections and logins on both ports: the checks in their order, their codes and
// log records, the connection and user counts (released exactly once however a connection
// leaves), logins refused until the connection closes, and reconnects that must present the
// identity of the session's connect.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/values/engine_error.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using namespace server_testing;

TEST(AdmissionTest, ConnectsAreCheckedInOrder) {
  struct Case {
    const char* what;
    std::function<void(ServerSettings&)> settings;
    std::function<void(ServerConfig&)> config;
    int64_t version;
    bool encrypted;
    const char* local_address;
    uint16_t code;
    ServerEvent event;
    const char* message;
  } cases[] = {
      {"a 3.x client",
       {},
       {},
       39'900,
       false,
       "",
       CAIRN_REMOTEVERSION,
       ServerEvent::kClientVersion,
       "Connection rejected, incorrect client version"},
      {"a 5.x client",
       {},
       {},
       50'000,
       false,
       "",
       CAIRN_REMOTEVERSION,
       ServerEvent::kClientVersion,
       "Connection rejected, incorrect client version"},
      {"a 4.00 client", {}, {}, 40'000, false, "", 0, ServerEvent::kConnect, "Connection accepted"},
      {"plain to an encrypted-only server, from a blocked address",
       [](ServerSettings& s) { s.ServerEncryptedOnly = true; },
       [](ServerConfig& c) { c.blocked_addresses = {"127.0.0.2"}; }, 42'900, false, "127.0.0.2", CAIRN_REMOTEENCRYPTREQ,
       ServerEvent::kEncryptionRequired, "Connection rejected, encrypted connection required"},
      {"encrypted to an encrypted-only server",
       [](ServerSettings& s) { s.ServerEncryptedOnly = true; },
       {},
       42'900,
       true,
       "",
       0,
       ServerEvent::kConnect,
       "Connection accepted"},
      {"a client bound to a blocked address",
       {},
       [](ServerConfig& c) { c.blocked_addresses = {"127.0.0.2"}; },
       42'900,
       false,
       "127.0.0.2",
       CAIRN_REMOTEADDRESSBLOCK,
       ServerEvent::kAddressBlocked,
       "Connection rejected, address is blocked"},
      {"an address outside the allowed list",
       {},
       [](ServerConfig& c) { c.allowed_addresses = {"10.*"}; },
       42'900,
       false,
       "",
       CAIRN_REMOTEADDRESSBLOCK,
       ServerEvent::kAddressBlocked,
       "Connection rejected, address is blocked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFixture fixture(c.settings);
    fixture.Start();
    if (c.config) fixture.ChangeServerConfig(c.config);
    RawClient client(fixture.engine, fixture.MainPort(), c.local_address);
    const Frame reply = client.Connect(c.version, c.encrypted);
    EXPECT_EQ(reply.code, c.code);
    ASSERT_TRUE(fixture.capture.Saw(c.message));
    const LogEntry logged = fixture.capture.Of(c.event).back();
    EXPECT_EQ(logged.client_version, c.version);
    EXPECT_EQ(logged.address, *c.local_address != '\0' ? c.local_address : "127.0.0.1");
    if (c.code != 0) {
      EXPECT_EQ(logged.category, LogCategory::kWarning);
      EXPECT_TRUE(reply.payload.empty());  // a refusal carries no error fields
      EXPECT_EQ(logged.session_id, 0);
      EXPECT_TRUE(client.Closed());
    } else {
      EXPECT_NE(logged.session_id, 0);
    }
  }
}

class LoginTest : public ::testing::Test {
 protected:
  LoginTest() {
    fixture.Start();
    fixture.AddUser("bob", "secret", 2);
  }
  ServerFixture fixture;
};

TEST_F(LoginTest, OnlyConnectedSessionsCountAgainstMaxConnections) {
  fixture.ChangeServerConfig([](ServerConfig& c) { c.max_connections = 1; });
  auto first = std::make_unique<RawClient>(fixture.engine, fixture.MainPort());
  ASSERT_NE(first->Open("bob", "secret"), 0);
  RawClient second(fixture.engine, fixture.MainPort());
  EXPECT_EQ(second.Connect().code, CAIRN_REMOTEMAXCONNECT);
  EXPECT_TRUE(fixture.capture.Saw("Connection rejected, max connections reached"));
  first.reset();  // the connection drops; the logged-in session stays without one
  ASSERT_TRUE(Eventually([&] { return fixture.server->GetConnectedSessionCount() == 0; }));
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
  RawClient third(fixture.engine, fixture.MainPort());
  EXPECT_EQ(third.Connect().code, 0);
}

TEST_F(LoginTest, UserConnectionsAreReleasedExactlyOnceHoweverAConnectionLeaves) {
  RawClient one(fixture.engine, fixture.MainPort());
  RawClient two(fixture.engine, fixture.MainPort());
  const int32_t first = one.Open("bob", "secret");
  const int32_t second = two.Open("bob", "secret");
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  RawClient three(fixture.engine, fixture.MainPort());
  ASSERT_EQ(three.Connect().code, 0);
  EXPECT_EQ(three.Login("bob", "secret").code, CAIRN_REMOTEMAXCONNECT);
  EXPECT_TRUE(fixture.capture.Saw("Connection rejected, max user connections reached"));

  // Logout releases one; the refused connection may log in now.
  one.Send(REQUEST_LOGOUT);
  EXPECT_TRUE(one.Closed());
  ASSERT_TRUE(Eventually([&] { return three.Login("bob", "secret").code == 0; }));

  // An administrator removes a connected session: its count goes back once, not twice.
  ASSERT_TRUE(fixture.server->Sessions().RemoveSession(second));
  EXPECT_TRUE(two.Closed());
  RawClient four(fixture.engine, fixture.MainPort());
  const int32_t fourth = four.Open("bob", "secret");
  ASSERT_NE(fourth, 0);
  RawClient five(fixture.engine, fixture.MainPort());
  ASSERT_EQ(five.Connect().code, 0);
  EXPECT_EQ(five.Login("bob", "secret").code, CAIRN_REMOTEMAXCONNECT);

  // An administrator disconnects one: the session stays for a reconnect and its count goes back.
  ASSERT_TRUE(fixture.server->Sessions().DetachSessionById(fourth));
  EXPECT_TRUE(four.Closed());
  ASSERT_TRUE(Eventually([&] { return five.Login("bob", "secret").code == 0; }));
  // The reconnect must count again and is refused at the limit; the refused connection closes
  // without giving back a count it never had.
  RawClient back(fixture.engine, fixture.MainPort());
  EXPECT_EQ(back.Reconnect(fourth).code, CAIRN_REMOTEMAXCONNECT);
  EXPECT_TRUE(back.Closed());
  five.Send(REQUEST_LOGOUT);
  EXPECT_TRUE(five.Closed());
  std::unique_ptr<RawClient> retry;
  ASSERT_TRUE(Eventually([&] {
    retry = std::make_unique<RawClient>(fixture.engine, fixture.MainPort());
    return retry->Reconnect(fourth).code == 0;
  }));
  RawClient over(fixture.engine, fixture.MainPort());
  ASSERT_EQ(over.Connect().code, 0);
  EXPECT_EQ(over.Login("bob", "secret").code, CAIRN_REMOTEMAXCONNECT);  // three and the reconnected one
}

TEST_F(LoginTest, RefusedLoginsKeepTheConnectionUntilTheFifth) {
  RawClient client(fixture.engine, fixture.MainPort());
  ASSERT_EQ(client.Connect().code, 0);
  for (int attempt = 1; attempt <= 4; ++attempt) {
    EXPECT_EQ(client.Login("bob", "wrong").code, CAIRN_REMOTEINVLOGIN) << attempt;
  }
  EXPECT_EQ(fixture.capture.Count("Invalid login"), 4u);
  EXPECT_EQ(fixture.capture.Of(ServerEvent::kInvalidLogin).back().user, "bob");
  EXPECT_EQ(client.Login("nobody", "x").code, CAIRN_REMOTEINVLOGIN);
  EXPECT_TRUE(client.Closed());
  for (const LogEntry& entry : fixture.capture.Entries()) EXPECT_EQ(entry.message.find("wrong"), std::string::npos);

  RawClient next(fixture.engine, fixture.MainPort());
  ASSERT_EQ(next.Connect().code, 0);
  EXPECT_EQ(next.Login("bob", "wrong").code, CAIRN_REMOTEINVLOGIN);
  EXPECT_EQ(next.Login("bob", "secret").code, 0);                       // the connection stayed usable
  EXPECT_EQ(next.Login("bob", "secret").code, CAIRN_REMOTEINVREQUEST);  // once logged in, no second login
}

TEST_F(LoginTest, DenyLoginsRefusesEvenTheRightPassword) {
  fixture.ChangeServerConfig([](ServerConfig& c) { c.deny_logins = true; });
  RawClient client(fixture.engine, fixture.MainPort());
  ASSERT_EQ(client.Connect().code, 0);
  EXPECT_EQ(client.Login("bob", "secret").code, CAIRN_REMOTENOLOGIN);
  EXPECT_TRUE(fixture.capture.Saw("Login denied"));
  fixture.ChangeServerConfig([](ServerConfig& c) { c.deny_logins = false; });
  EXPECT_EQ(client.Login("bob", "secret").code, 0);
}

TEST_F(LoginTest, AReconnectMustNameALiveSessionWithItsIdentity) {
  auto original = std::make_unique<RawClient>(fixture.engine, fixture.MainPort());
  const int32_t id = original->Open("bob", "secret");
  ASSERT_NE(id, 0);
  struct Case {
    const char* what;
    int32_t id;
    ClientIdentity client;
    uint16_t code;
  } cases[] = {
      {"another tag", id, {RawClient::Identity().identity, RawClient::Identity().tag + 1}, CAIRN_REMOTECONNECT},
      {"another identity", id, {"OTHERHOST99", RawClient::Identity().tag}, CAIRN_REMOTECONNECT},
      {"no such session", id + 1, RawClient::Identity(), CAIRN_REMOTECONNECT},
  };
  for (const Case& c : cases) {
    RawClient stranger(fixture.engine, fixture.MainPort());
    EXPECT_EQ(stranger.Reconnect(c.id, false, c.client).code, c.code) << c.what;
    EXPECT_TRUE(stranger.Closed()) << c.what;
  }
  EXPECT_EQ(fixture.capture.Count("Re-connection rejected, session not found"), 3u);

  // The right identity takes the session over; the old connection is closed first.
  RawClient again(fixture.engine, fixture.MainPort());
  EXPECT_EQ(again.Reconnect(id).code, 0);
  EXPECT_TRUE(original->Closed());
  EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
  EXPECT_EQ(again.SessionParams().code, 0);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
}

TEST(AdminAdmissionTest, TheAdministrationPortWantsEncryptionAndAnAdministrator) {
  ServerFixture fixture;
  fixture.Start();
  fixture.AddUser("bob", "secret");
  RawClient plain(fixture.engine, fixture.AdminPort());
  EXPECT_EQ(plain.Connect().code, CAIRN_REMOTEENCRYPTREQ);
  ASSERT_TRUE(fixture.capture.Saw("Admin connection rejected, encrypted connection required"));
  EXPECT_EQ(fixture.capture.Of(ServerEvent::kMaxConnections).size(), 1u);

  RawClient client(fixture.engine, fixture.AdminPort());
  ASSERT_EQ(client.Connect(kEngineVersion, true).code, 0);
  EXPECT_TRUE(fixture.capture.Saw("Admin connection accepted"));
  EXPECT_EQ(client.Login("bob", "secret").code, CAIRN_REMOTENOTADMIN);
  EXPECT_EQ(client.Login("Admin", "wrong").code, CAIRN_REMOTEINVLOGIN);
  EXPECT_EQ(fixture.capture.Count("Invalid admin login"), 2u);
  EXPECT_EQ(client.Login("Admin", "quorbix").code, 0);
  EXPECT_TRUE(fixture.capture.Saw("Admin login"));
  EXPECT_EQ(client.SessionParams().code, 0);
  EXPECT_EQ(client.Call(REQUEST_GETUSERNAMES).code, CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(fixture.server->AdminSessions().SessionCount(), 1);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 0);
}

}  // namespace
}  // namespace cairn
