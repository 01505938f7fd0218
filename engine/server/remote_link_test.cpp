// The engine's TCP link to a server, end to end: connect, login, session parameters and logout
// with their trace; refused logins and refusals without error fields; waits that run out and the
// hook that decides; the keep-alive; compression and encryption both ways; and a peer that
// answers with damaged messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/remote/remote_call.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/server/server_test_support.h"
#include "engine/server/threads/server_thread.h"
#include "platform/os/abort.h"

namespace cairn {
namespace {

using namespace server_testing;

// Drives a real client link over loopback TCP, against either a server started in the same process
// or a hand-written peer that spoils its replies. Tests build a LinkClient, adjust its settings
// and hooks in a lambda, then connect and log in, in one call or step by step. Hooks and request
// handlers write into the test's local variables, which the checks read afterwards. CodeOf turns a
// thrown engine error into its code and gives 0 when nothing was thrown, so expecting a nonzero
// code also proves the throw; other exceptions pass through it.
uint16_t CodeOf(const std::function<void()>& work) {
  try {
    work();
  } catch (const ECairnEngineError& error) {
    return error.Code();
  }
  return 0;
}

// GoogleTest builds a new fixture for each test, so a configuration change or request handler set
// in one test does not reach the next. The server is started and the account added before a test
// body runs.
class RemoteLinkTest : public ::testing::Test {
 protected:
  RemoteLinkTest() {
    fixture.Start();
    fixture.AddUser("bob", "secret");
  }
  ServerFixture fixture;
};

TEST_F(RemoteLinkTest, ALinkConnectsLogsInAndOutAndTracesEachStep) {
  // Both vectors are declared before the client because its hooks hold references to them; locals
  // are destroyed in reverse order, so the client goes first.
  std::vector<RemoteTraceRecord> trace;
  std::vector<int32_t> sent_percents;
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret",
                    [&](RemoteLinkSettings& s, RemoteLinkHooks& h) {
                      s.RemoteTrace = true;
                      h.OnRemoteTrace = [&](const RemoteTraceRecord& record) { trace.push_back(record); };
                      h.OnRemoteSendProgress = [&](int32_t, int32_t percent) { sent_percents.push_back(percent); };
                    });
  client.Open();
  EXPECT_TRUE(client.link->LoggedIn());
  EXPECT_GT(client.link->SessionId(), 0);
  EXPECT_EQ(client.link->ServerVersion(), 42'900);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
  client.link->Logout();
  EXPECT_FALSE(client.link->Connected());
  EXPECT_FALSE(client.link->LoggedIn());
  // Logout does not wait for a reply, as the expected trace below shows, so the server may end its
  // session a moment later and the count has to be polled.
  EXPECT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));

  std::vector<std::string> steps;
  for (const RemoteTraceRecord& record : trace) {
    EXPECT_EQ(record.RemoteUser, "bob");
    EXPECT_EQ(record.RemoteAddress, "127.0.0.1");
    switch (record.Event) {
      case RemoteTraceEvent::kConnect:
        steps.push_back("connect");
        break;
      case RemoteTraceEvent::kRequestSent:
        steps.push_back(record.RequestName);
        EXPECT_GT(record.RequestSize, 0);
        break;
      case RemoteTraceEvent::kReplyReceived:
        steps.push_back("reply " + std::to_string(record.ReplyCode));
        break;
      case RemoteTraceEvent::kDisconnect:
        steps.push_back("disconnect");
        break;
      default:
        // An event of another kind leaves a "?" in the list, so the comparison below fails on it
        // instead of passing over it.
        steps.push_back("?");
    }
  }
  // Opening accounts for the first three requests, each with its reply. The logout request is
  // followed directly by the disconnect.
  EXPECT_EQ(steps, (std::vector<std::string>{"connect", "REQUEST_CONNECTPARAMS", "reply 0", "REQUEST_LOGIN", "reply 0",
                                             "REQUEST_SESSIONPARAMS", "reply 0", "REQUEST_LOGOUT", "disconnect"}));
  // Stops the test here if no progress came, since front() and back() on an empty vector are
  // undefined.
  ASSERT_FALSE(sent_percents.empty());
  EXPECT_EQ(sent_percents.front(), 0);
  EXPECT_EQ(sent_percents.back(), 100);
}

TEST_F(RemoteLinkTest, ThreeRefusedLoginsEndTheLinkAndForgetTheCredentials) {
  int asked = 0;
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "wrong", [&](RemoteLinkSettings&, RemoteLinkHooks& h) {
    h.OnRemoteLogin = [&](std::string& user, std::string& password) {
      ++asked;
      user = "bob";
      password = "still wrong";
      return true;
    };
  });
  client.link->Connect();
  // Caught by hand rather than through CodeOf because the user and server carried by the error are
  // checked too.
  try {
    client.link->Login();
    FAIL() << "the login went through";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_REMOTEINVLOGIN);
    EXPECT_EQ(error.User(), "bob");
    EXPECT_EQ(error.Server(), "127.0.0.1");
  }
  // Three attempts but two questions: the first attempt uses the password from the settings, and
  // the hook supplies the second and third.
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(client.link->Settings().RemoteUser.empty());
  EXPECT_TRUE(client.link->Settings().RemotePassword.empty());
  EXPECT_FALSE(client.link->Connected());

  // The hook that gives the right password on the second try gets in.
  int tries = 0;
  LinkClient second(fixture.engine, fixture.MainPort(), "bob", "wrong", [&](RemoteLinkSettings&, RemoteLinkHooks& h) {
    h.OnRemoteLogin = [&](std::string& user, std::string& password) {
      ++tries;
      user = "bob";
      password = "secret";
      return true;
    };
  });
  second.Open();
  // The "wrong" from the settings is refused first, then the hook's single answer is accepted.
  EXPECT_EQ(tries, 1);
  // Without credentials and without a hook there is nothing to try.
  LinkClient third(fixture.engine, fixture.MainPort(), "", "");
  third.link->Connect();
  EXPECT_EQ(CodeOf([&] { third.link->Login(); }), CAIRN_REMOTEINVLOGIN);
}

TEST_F(RemoteLinkTest, RefusalsWithoutErrorFieldsRaiseTheirOwnCode) {
  fixture.ChangeServerConfig([](ServerConfig& c) { c.deny_logins = true; });
  LinkClient denied(fixture.engine, fixture.MainPort(), "bob", "secret");
  denied.link->Connect();
  try {
    denied.link->Login();
    FAIL() << "the login went through";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_REMOTENOLOGIN);
    EXPECT_TRUE(error.ErrorMessage().empty());
  }
  fixture.ChangeServerConfig([](ServerConfig& c) {
    c.deny_logins = false;
    c.allowed_addresses = {"10.*"};
  });
  LinkClient blocked(fixture.engine, fixture.MainPort(), "bob", "secret");
  // A blocked address is already refused at Connect, whereas the denied login above connected
  // first and failed at Login.
  EXPECT_EQ(CodeOf([&] { blocked.link->Connect(); }), CAIRN_REMOTEADDRESSBLOCK);
  EXPECT_FALSE(blocked.link->Connected());
  // A port nobody listens on.
  LinkClient nowhere(fixture.engine, 1, "bob", "secret");
  EXPECT_EQ(CodeOf([&] { nowhere.link->Connect(); }), CAIRN_REMOTECONNECT);
}

TEST_F(RemoteLinkTest, AWaitThatRunsOutAsksTheHook) {
  // Atomic because the handler increments it on a server thread while the test thread reads it.
  std::atomic<int> served{0};
  fixture.Serve(REQUEST_TABLESIZE, [&](TServerThread& thread) {
    // Longer than the one-second RemoteTimeout the three clients set, so each of them runs out of
    // time before the first reply.
    std::this_thread::sleep_for(1'200ms);
    thread.BeginReply(0);
    // The reply carries the run's number, so a client can tell which execution of the handler
    // answered it.
    thread.Reply().WriteNumber<int32_t>(++served);
  });
  const auto call = [](LinkClient& client) {
    RemoteCall request(*client.link, REQUEST_TABLESIZE);
    request.Send();
    return request.ReadInt32();
  };
  int asked = 0;
  LinkClient patient(fixture.engine, fixture.MainPort(), "bob", "secret",
                     [&](RemoteLinkSettings& s, RemoteLinkHooks& h) {
                       s.RemoteTimeout = 1;
                       h.OnRemoteTimeout = [&](bool& stay) {
                         ++asked;
                         // Staying keeps the same request pending, so the call still gets the
                         // reply of run 1.
                         stay = true;
                       };
                     });
  patient.Open();
  EXPECT_EQ(call(patient), 1);
  // A lower bound only, since a slow machine may run through more than one wait before the reply
  // arrives.
  EXPECT_GE(asked, 1);

  LinkClient impatient(fixture.engine, fixture.MainPort(), "bob", "secret",
                       [&](RemoteLinkSettings& s, RemoteLinkHooks& h) {
                         s.RemoteTimeout = 1;
                         h.OnRemoteTimeout = [](bool& stay) { stay = false; };
                       });
  impatient.Open();
  EXPECT_EQ(CodeOf([&] { call(impatient); }), CAIRN_REMOTECOMMLOST);
  EXPECT_FALSE(impatient.link->Connected());
  // Run 2 must be counted before the next client calls, or that client's reply could not be relied
  // on to be 3.
  ASSERT_TRUE(Eventually([&] { return served == 2; }));  // the server finished it all the same

  // Without the hook the link counts as lost, reconnects and sends the request again; the server
  // answers the repeat from the reply it kept, so the request ran once.
  LinkClient plain(fixture.engine, fixture.MainPort(), "bob", "secret",
                   [](RemoteLinkSettings& s, RemoteLinkHooks&) { s.RemoteTimeout = 1; });
  plain.Open();
  const auto start = std::chrono::steady_clock::now();
  // A repeat that ran the handler again would push the counter to 4. A result of 3 with the
  // counter still at 3 shows one execution.
  EXPECT_EQ(call(plain), 3);
  EXPECT_EQ(served, 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
}

TEST_F(RemoteLinkTest, TheKeepAliveHoldsAnIdleLinkOpen) {
  fixture.ChangeServerConfig([](ServerConfig& c) { c.connection_timeout = 3; });
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret", [](RemoteLinkSettings& s, RemoteLinkHooks&) {
    s.RemotePing = true;
    s.RemotePingInterval = 1;
  });
  client.Open();
  // With a ping each second, the server's limit of 3 seconds without traffic is not reached during
  // these 4 seconds.
  std::this_thread::sleep_for(4'000ms);  // longer than the connection timeout
  EXPECT_EQ(fixture.server->Sessions().ConnectedCount(), 1);
  // The count above would also be 1 if the link had been closed and reconnected, so the log is
  // checked for a close as well.
  EXPECT_EQ(fixture.capture.Count("Connection closed"), 0u);
  client.link->SetRemotePingInterval(2);  // one keep-alive thread still, at the new pace
  // An ordinary request after the change of pace shows that the link still carries calls beside
  // the keep-alive.
  client.session->SendSessionParams();
  client.link->SetRemotePing(false);
  client.link->Logout();
}

TEST_F(RemoteLinkTest, PayloadsTravelCompressedAndEncryptedBothWays) {
  // Echoes the request's item, so one call takes the payload through compression and encryption in
  // both directions.
  fixture.Serve(REQUEST_SAVETOSTREAM, [](TServerThread& thread) {
    const std::span<const uint8_t> item = thread.Request().Next();
    thread.BeginReply(0);
    thread.Reply().Write(item);
  });
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret", [](RemoteLinkSettings& s, RemoteLinkHooks&) {
    s.RemoteCompression = 6;
    s.RemoteEncryption = true;
  });
  client.Open();
  EXPECT_TRUE(fixture.capture.Of(ServerEvent::kConnect).back().encrypted);
  std::vector<uint8_t> stream(200'000);
  // Gives runs of equal bytes that compress well: i = 0 to 6 yield 0, i = 7 yields 1, i = 250
  // yields 35, and i = 251 starts again at 0.
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i % 251 / 7);
  RemoteCall call(*client.link, REQUEST_SAVETOSTREAM);
  // The parameter goes in after the call object is made and before Send, which is what puts it
  // into this request.
  client.link->WriteParam(stream);
  call.Send();
  EXPECT_EQ(client.link->ReadParam(), stream);
}

// A link whose key is not the server's: neither end can read the other's login, and both say
// that the keys may differ, under the code of a message that does not decode.
TEST_F(RemoteLinkTest, ALinkKeyThatIsNotTheServersIsNamedAsTheLikelyCause) {
  const std::string hint = "the encryption passwords of the client and the server may differ";
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "an encrypted link" : "a plain link");
    // Without this, the hint logged in the first pass would satisfy the log check of the second.
    fixture.capture.Clear();
    LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret",
                      [&](RemoteLinkSettings& s, RemoteLinkHooks&) {
                        s.RemoteEncryptionPassword = "not the server's";
                        s.RemoteEncryption = encrypted;
                      });
    // Left outside the try block: connecting is expected to work even with differing keys, and the
    // mismatch first shows at the login.
    client.link->Connect();
    try {
      client.link->Login();
      FAIL() << "the login went through";
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_UNCOMPRESS);
      EXPECT_NE(std::string(error.what()).find(hint), std::string::npos) << error.what();
    }
    // The server logs from its own thread, so its entry may come after the client's error. Each
    // poll takes the entries anew.
    EXPECT_TRUE(Eventually([&] {
      const std::vector<LogEntry> entries = fixture.capture.Entries();
      return std::any_of(entries.begin(), entries.end(),
                         [&](const LogEntry& entry) { return entry.message.find(hint) != std::string::npos; });
    }));
  }
}

// A peer that answers the connect properly and every later request with what `reply` makes,
// a byte at a time with `trickle` between them when that is set.
class FakeServer {
 public:
  // Port 0 lets the system pick a free port, which Port() then reports. The thread starts in the
  // constructor body, when all members are initialized, including connections_, which is declared
  // after thread_.
  FakeServer(TDataEngine& engine, std::function<Bytes(const Bytes& good)> reply, std::chrono::milliseconds trickle = {})
      : engine_(engine),
        listener_(platform::TcpListener::Open("127.0.0.1", 0)),
        reply_(std::move(reply)),
        trickle_(trickle) {
    thread_ = std::thread([this] { Serve(); });
  }
  // Serve ends once Accept yields no socket, hence the close before the join. The join must finish
  // before the members go, because the thread uses them.
  ~FakeServer() {
    listener_->Close();
    thread_.join();
  }
  int Port() const { return listener_->Port(); }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    // Connections are served one after another: a client's retry is accepted only after the inner
    // loop has left the previous socket.
    while (std::unique_ptr<platform::TcpConnection> socket = listener_->Accept(platform::DeadlineIn(10s))) {
      ++connections_;
      ReceiveWaits waits;
      waits.first_byte = 5s;
      waits.rest = 5s;
      Bytes request;
      // New for each connection, so bytes left from a broken one do not run into the next.
      FrameReceiver receiver;
      while (receiver.Receive(*socket, engine_.Settings(), {}, waits, request) == ReceiveOutcome::kMessage) {
        const Frame decoded = DecodeFrame(engine_.Services(), request, {});
        Bytes payload;
        ItemWriter writer(payload);
        // A reconnect gets the same body as a first connect, with session 1 again. Other requests
        // get an empty payload with code 0.
        if (decoded.code == REQUEST_CONNECTPARAMS || decoded.code == REQUEST_RECONNECT) {
          WriteConnectReply(writer, {.session_id = 1, .server_version = 42'900, .extra = 4, .server_kind = "x"},
                            42'900);
        }
        Bytes good;
        // Signed with the digest of the engine the client also uses, so the frame is acceptable
        // until reply_ alters it.
        EncodeFrame(engine_.Services(), engine_.Settings().SignatureDigest(), 0, payload, {}, good);
        // Login counts as handshake too, so the client gets fully logged in and the damage starts
        // with the request after it.
        const bool handshake =
            decoded.code == REQUEST_CONNECTPARAMS || decoded.code == REQUEST_RECONNECT || decoded.code == REQUEST_LOGIN;
        const Bytes answer = handshake ? good : reply_(good);
        // The socket stays open and the loop waits for another request, so the client runs into
        // its own timeout rather than a closed connection.
        if (answer.empty()) continue;  // say nothing at all
        if (trickle_.count() == 0 || handshake) {
          socket->WriteAll(answer.data(), answer.size(), platform::DeadlineIn(5s));
          continue;
        }
        for (const uint8_t byte : answer) {
          // A failed write, as when the client has given up and closed, ends the trickle early.
          // Only the byte loop is left; the next Receive decides about the connection.
          if (socket->WriteAll(&byte, 1, platform::DeadlineIn(5s)) != platform::SocketStatus::kDone) break;
          std::this_thread::sleep_for(trickle_);
        }
      }
    }
  }

  // Held by reference, so the engine must outlive the peer and its thread.
  TDataEngine& engine_;
  std::unique_ptr<platform::TcpListener> listener_;
  std::function<Bytes(const Bytes&)> reply_;
  std::chrono::milliseconds trickle_;
  std::thread thread_;
  std::atomic<int> connections_{0};
};

TEST(RemoteLinkPeerTest, DamagedRepliesAreALostConnectionAfterOneRetry) {
  TDataEngine engine;
  struct Case {
    const char* what;
    std::function<Bytes(const Bytes&)> reply;
    std::chrono::milliseconds trickle{0};
  } cases[] = {
      {"a foreign digest",
       [](const Bytes& good) {
         Bytes bad = good;
         // Flipping one bit makes the byte differ from the right one whatever its value was.
         bad[3] ^= 0x40;
         return bad;
       }},
      {"a total of 0x7FFFFFF8",
       [](const Bytes& good) {
         Bytes bad = good;
         // Claims a length of 2,147,483,640 bytes, just 7 below the largest signed 32-bit number,
         // while the real message stays short.
         bytes::PutU32(bad, frame::kTotalOffset, 0x7FFFFFF8u);
         return bad;
       }},
      {"half a message, then nothing", [](const Bytes& good) { return Bytes(good.begin(), good.begin() + 24); }},
      {"nothing", [](const Bytes&) { return Bytes{}; }},
      // Each byte well inside the wait, the whole reply far beyond it: a reply has one deadline.
      {"a good reply a byte every 300 ms", [](const Bytes& good) { return Bytes(good); }, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new peer for each case starts its connection count at 0. The client is declared after it
    // and is therefore destroyed first, while the peer still exists.
    FakeServer peer(engine, c.reply, c.trickle);
    LinkClient client(engine, peer.Port(), "bob", "secret",
                      [](RemoteLinkSettings& s, RemoteLinkHooks&) { s.RemoteTimeout = 1; });
    client.link->Connect();
    client.link->Login();
    const auto start = std::chrono::steady_clock::now();
    // The first damaged reply makes the link reconnect and send the request again; the second is
    // damaged the same way, and the error reaches the caller.
    EXPECT_EQ(CodeOf([&] { client.session->SendSessionParams(); }), CAIRN_REMOTECOMMLOST);
    // Bounds both attempts together, so a link that kept waiting on a silent or trickling peer
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(peer.Connections(), 2);  // the first connection and the one retry
    EXPECT_FALSE(client.link->Connected());
  }
}

}  // namespace
}  // namespace cairn
