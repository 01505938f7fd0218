// Admission of connections and logins on both ports: the checks in their order, their codes and
// log records, the connection and user counts (released exactly once however a connection
// leaves), logins refused until the connection closes, and reconnects that must present the
// identity of the session's connect.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// Twenty clients connect at the same moment to a port whose cached threads are all idle: each is
// answered within the connect wait, none waits behind another's session.
TEST(AdmissionTest, ABurstOfConnectsIsAnsweredAtOnce) {
  ServerFixture fixture([](ServerSettings& s) { s.Limits.ConnectWaitMs = 10'000; });
  fixture.Start();
  const int cached = fixture.settings.ServerMainThreadCacheSize;
  {
    std::vector<std::unique_ptr<RawClient>> warm;
    for (int i = 0; i < cached; ++i) {
      warm.push_back(std::make_unique<RawClient>(fixture.engine, fixture.MainPort()));
      ASSERT_EQ(warm.back()->Connect().code, 0);
    }
  }
  ASSERT_TRUE(Eventually([&] { return fixture.capture.Count("Connection closed") == static_cast<size_t>(cached); }));

  constexpr int kClients = 20;
  std::latch start(kClients);
  std::vector<std::unique_ptr<RawClient>> clients(kClients);
  std::vector<uint16_t> codes(kClients, 0xFFFF);
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      clients[i] = std::make_unique<RawClient>(fixture.engine, fixture.MainPort());
      clients[i]->Send(REQUEST_CONNECTPARAMS, Payload([](ItemWriter& w) {
                         WriteConnectRequest(
                             w,
                             {.client_version = kEngineVersion, .encrypted = false, .client = RawClient::Identity()});
                       }));
      codes[i] = clients[i]->Receive(std::chrono::milliseconds(fixture.settings.Limits.ConnectWaitMs)).code;
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(codes[i], 0) << "client " << i;
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), kClients);
}

// A connection has its connect wait from the accept to a connect and its login wait to a login:
// whatever it sends meanwhile (pings, requests answered as invalid) does not buy it more time.
TEST(AdmissionTest, TheWaitsForAConnectAndALoginRunFromTheAccept) {
  ServerFixture fixture([](ServerSettings& s) {
    s.Limits.ConnectWaitMs = 1'000;
    s.Limits.LoginWaitMs = 1'500;
  });
  fixture.Start();
  struct Case {
    const char* what;
    bool connect_first;
    uint16_t code;
  } cases[] = {
      {"pings before a connect", false, REQUEST_PING},
      {"requests answered as invalid before a connect", false, REQUEST_SESSIONPARAMS},
      {"pings after a connect, without a login", true, REQUEST_PING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client(fixture.engine, fixture.MainPort());
    if (c.connect_first) {
      ASSERT_EQ(client.Connect().code, 0);
    }
    // A message every 300 ms, for ten times as long as the waits allow.
    bool closed = false;
    for (int round = 0; round < 50 && !closed; ++round) {
      const bool sent = client.Send(c.code);
      const bool answered = !client.ReceiveRaw(300ms).empty();
      closed = !sent || !client.Socket().Connected();
      if (answered) std::this_thread::sleep_for(300ms);
    }
    EXPECT_TRUE(closed);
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
  EXPECT_EQ(fixture.capture.Count("Invalid login"), 1u);  // the rest of the burst is counted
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

// Guessing gets slower with each refusal, across connections: the next attempt of the name from
// the address is checked a growing wait after the one before. The name from another address and
// another name from the guessing address do not wait. A burst of refusals is one line of the log
// and, later, a count.
TEST(AdmissionTest, RefusedLoginsSlowDownTheNextAttempts) {
  ServerFixture fixture([](ServerSettings& s) {
    s.Limits.RefusedLoginDelayMs = 100;
    s.Limits.RefusedLoginDelayCapMs = 400;
    s.Limits.RefusedLoginReportMs = 0;
  });
  fixture.Start();
  fixture.AddUser("bob", "secret");
  fixture.AddUser("carol", "c");
  struct Case {
    const char* what;
    const char* user;
    const char* address;
    const char* password;
    uint16_t code;
    // The least time from sending the last attempt of the name from the address to this one's
    // answer: the server checks this one at least the wait after it checked that one, which came
    // after its sending.
    std::chrono::milliseconds after_the_last;
  } cases[] = {
      {"a first guess", "bob", "127.0.0.1", "guess 1", CAIRN_REMOTEINVLOGIN, 0ms},
      {"a second", "bob", "127.0.0.1", "guess 2", CAIRN_REMOTEINVLOGIN, 100ms},
      {"a third", "bob", "127.0.0.1", "guess 3", CAIRN_REMOTEINVLOGIN, 200ms},
      {"a fourth", "bob", "127.0.0.1", "guess 4", CAIRN_REMOTEINVLOGIN, 400ms},
      {"a fifth, at the cap", "bob", "127.0.0.1", "guess 5", CAIRN_REMOTEINVLOGIN, 400ms},
      {"another name from the address", "carol", "127.0.0.1", "guess", CAIRN_REMOTEINVLOGIN, 0ms},
      {"the name from another address", "bob", "127.0.0.2", "secret", 0, 0ms},
      {"the right password from the address waits its turn", "bob", "127.0.0.1", "secret", 0, 400ms},
  };
  std::map<std::string, std::chrono::steady_clock::time_point> last_sent;
  for (const Case& c : cases) {
    RawClient client(fixture.engine, fixture.MainPort(), c.address);  // a connection of its own each time
    ASSERT_EQ(client.Connect().code, 0) << c.what;
    const std::string pair = std::string(c.user) + "@" + c.address;
    const auto sent = std::chrono::steady_clock::now();
    const auto last = last_sent.contains(pair) ? last_sent[pair] : sent;
    EXPECT_EQ(client.Login(c.user, c.password).code, c.code) << c.what;
    EXPECT_GE(std::chrono::steady_clock::now() - last, c.after_the_last) << c.what;
    last_sent[pair] = sent;
  }
  const auto lines = [&](const std::string& message, const std::string& user) {
    const std::vector<LogEntry> entries = fixture.capture.Of(ServerEvent::kInvalidLogin);
    return std::count_if(entries.begin(), entries.end(),
                         [&](const LogEntry& e) { return e.message == message && e.user == user; });
  };
  EXPECT_EQ(lines("Invalid login", "bob"), 1);
  EXPECT_EQ(lines("Invalid login", "carol"), 1);
  fixture.server->ReportRefusedLogins();  // the timer's work
  EXPECT_EQ(lines("Invalid login repeated 4 times", "bob"), 1);
  EXPECT_EQ(fixture.capture.Of(ServerEvent::kInvalidLogin).back().address, "127.0.0.1");
}

// Guesses of one name sent together from one address, on many connections, with the server's
// own waits: no attempt waits past the bound (those that would are refused at once), the name
// logs in at once from another address, and another name at once from the guessing address.
TEST(AdmissionTest, GuessesSentTogetherLockNobodyOut) {
  ServerFixture fixture([](ServerSettings& s) {
    const ServerLimits defaults;
    s.Limits.RefusedLoginDelayMs = defaults.RefusedLoginDelayMs;
    s.Limits.RefusedLoginDelayCapMs = defaults.RefusedLoginDelayCapMs;
  });
  fixture.Start();
  fixture.AddUser("bob", "secret");
  fixture.AddUser("carol", "c");
  constexpr int kGuessers = 40;
  constexpr auto kBound = 10s;
  std::vector<std::unique_ptr<RawClient>> guessers;
  for (int i = 0; i < kGuessers; ++i) {
    guessers.push_back(std::make_unique<RawClient>(fixture.engine, fixture.MainPort(), "127.0.0.1"));
    ASSERT_EQ(guessers.back()->Connect().code, 0);
  }
  // Two rounds: the first makes the name known as guessed, the second comes while it is.
  for (int round = 1; round <= 2; ++round) {
    for (int i = 0; i < kGuessers; ++i) {
      ASSERT_TRUE(guessers[i]->SendLogin("bob", "guess " + std::to_string(round * 100 + i)));
    }
    // Every answer within the bound (0xFFFF for one that did not come).
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    std::vector<uint16_t> codes;
    for (const std::unique_ptr<RawClient>& guesser : guessers) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      codes.push_back(guesser->Receive(std::max(left, 1ms)).code);
    }
    EXPECT_EQ(codes, std::vector<uint16_t>(kGuessers, CAIRN_REMOTEINVLOGIN)) << "round " << round;
  }
  for (int i = 0; i < kGuessers; ++i) ASSERT_TRUE(guessers[i]->SendLogin("bob", "guess " + std::to_string(300 + i)));

  // While the third round is on, with answers within the bound.
  RawClient owner(fixture.engine, fixture.MainPort(), "127.0.0.2");
  ASSERT_EQ(owner.Connect().code, 0);
  EXPECT_EQ(owner.Login("bob", "secret", kBound).code, 0);
  RawClient neighbour(fixture.engine, fixture.MainPort(), "127.0.0.1");
  ASSERT_EQ(neighbour.Connect().code, 0);
  EXPECT_EQ(neighbour.Login("carol", "c", kBound).code, 0);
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
  EXPECT_EQ(client.Call(REQUEST_GETTABLENAMES).code, CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(fixture.server->AdminSessions().SessionCount(), 1);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 0);
}

}  // namespace
}  // namespace cairn
