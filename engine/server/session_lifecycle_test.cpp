// Server sessions through the engine's own link: a reconnect after the socket was cut keeps the
// session with its open cursor and transaction, a reply lost with its connection is answered
// from the kept reply instead of running the request twice, a removed session rolls its
// transaction back, a reconnect to a server that restarted loses the link's session, callbacks
// reach the client's hooks, and the sweep removes dead sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

using namespace server_testing;

class SessionLifecycleTest : public ::testing::Test {
 protected:
  SessionLifecycleTest() {
    RegisterLocalKinds();
    fixture.Start();
    fixture.AddUser("bob", "secret");
  }
  TServerSession& ServerSessionOf(const LinkClient& client) {
    held = fixture.server->Sessions().Find(client.link->SessionId());
    return static_cast<TServerSession&>(*held);
  }

  ServerFixture fixture;
  std::shared_ptr<TBaseSession> held;
};

TEST_F(SessionLifecycleTest, AReconnectKeepsTheSessionItsCursorAndItsTransaction) {
  testing_support::TempDir data;
  {
    table_testing::Fixture local(data.path());
    table_testing::MakeCounterTable(local, "Ledger");
  }
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret");
  client.Open();
  TServerSession& session = ServerSessionOf(client);
  DatabaseHandle opened = session.EngineSession().OpenDatabase("Company", data.path());
  TDataDirectory* database = opened.get();
  database->StartTransaction();
  const int32_t database_id = session.Handles().Add(std::make_unique<ServedDatabase>(std::move(opened)));
  CursorHandle opened_cursor = database->OpenCursor({.table_name = "Ledger"});
  TDataCursor& cursor = *opened_cursor;
  session.Handles().Add(std::make_unique<ServedCursor>(std::move(opened_cursor)), database_id);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()), 0);
  record[table_testing::kCounter] = 1;
  record[table_testing::kCounter + 1] = 7;
  cursor.AppendRecord(record);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  const int32_t id = client.link->SessionId();

  client.link->DropSocketForTest();
  client.session->SendSessionParams();  // reconnects on the way
  EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
  EXPECT_EQ(client.link->SessionId(), id);
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
  EXPECT_EQ(&ServerSessionOf(client), &session);
  EXPECT_TRUE(database->InTransaction());
  EXPECT_EQ(session.EngineSession().DatabaseCount(), 1u);
  held.reset();

  // Logging out removes the session; its transaction is rolled back, not left half done.
  client.link->Logout();
  ASSERT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
  table_testing::Fixture check(data.path());
  EXPECT_EQ(check.Open("Ledger")->RecordCount(), 1);
}

// A request that ran but whose reply never reached the client is answered from the kept reply
// when the client sends it again after a reconnect, so it runs once.
TEST_F(SessionLifecycleTest, AReplyLostWithItsConnectionIsAnsweredOnce) {
  struct Case {
    const char* what;
    bool cut_before_the_reply;  // else the client gives up first and the reply goes out after
  } cases[] = {
      {"the connection was cut before the reply", true},
      {"the reply went out after the client had given up", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> appended{0};
    std::atomic<bool> gave_up{false};
    fixture.Serve(REQUEST_APPENDRECORD, [&](TServerThread& thread) {
      const int32_t value = thread.Request().ReadNumber<int32_t>();
      const int count = ++appended;
      if (count == 1 && c.cut_before_the_reply) thread.CloseConnection();  // the reply never goes out
      if (count == 1 && !c.cut_before_the_reply) Eventually([&] { return gave_up.load(); });
      thread.BeginReply(0);
      thread.Reply().WriteNumber<int32_t>(value + count);
    });
    const size_t closed_before = fixture.capture.Count("Connection closed");
    LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret",
                      [&](RemoteLinkSettings& s, RemoteLinkHooks& h) {
                        s.RemoteTimeout = 1;
                        s.RemoteTrace = true;
                        h.OnRemoteTrace = [&](const RemoteTraceRecord& record) {
                          if (record.Event == RemoteTraceEvent::kDisconnect) gave_up = true;
                        };
                        // The reconnect waits until the first connection has ended, so a reply
                        // sent late is out (and refused by the closed client) before the resend.
                        h.OnRemoteReconnect = [&](bool&, bool&) {
                          Eventually([&] { return fixture.capture.Count("Connection closed") > closed_before; });
                        };
                      });
    client.Open();
    const auto append = [&] {
      RemoteCall call(*client.link, REQUEST_APPENDRECORD);
      call.WriteInt32(100);
      call.Send();
      return call.ReadInt32();
    };
    EXPECT_EQ(append(), 101);  // the kept reply of the one append that ran
    EXPECT_EQ(appended, 1);
    EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
    EXPECT_EQ(append(), 102);  // the same request again, not after a reconnect: it runs
    EXPECT_EQ(appended, 2);
    client.link->Logout();
  }
}

// A server that restarted holds the link's session no more: it refuses the reconnect once, the
// link's session is lost and logged out with it, and later calls fail at once without asking the
// server again.
TEST_F(SessionLifecycleTest, AReconnectTheServerRefusesLosesTheLinksSession) {
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret");
  client.Open();
  EXPECT_FALSE(client.session->ServerSessionLost());
  const int port = fixture.MainPort();
  fixture.Stop();
  fixture.settings.ServerMainPort = port;
  fixture.Start();

  const auto code_of_a_call = [&] {
    try {
      client.session->SendSessionParams();
    } catch (const ECairnEngineError& error) {
      return error.Code();
    }
    return uint16_t{0};
  };
  EXPECT_EQ(code_of_a_call(), CAIRN_REMOTECONNECT);
  EXPECT_TRUE(client.session->ServerSessionLost());
  EXPECT_FALSE(client.link->LoggedIn());
  EXPECT_EQ(code_of_a_call(), CAIRN_REMOTECOMMLOST);
  client.link->Logout();
  EXPECT_EQ(fixture.capture.Count("Re-connection rejected, session not found"), 1u);
}

// A reply that reached the client is never answered again: after a reconnect the same request
// runs as a new one. Here a user sets the own password to "X", an administrator sets "Y", the
// connection drops, and the user sets "X" again.
TEST_F(SessionLifecycleTest, ARepeatAfterADeliveredReplyRuns) {
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret");
  client.Open();
  const auto change = [&](const std::string& password) {
    RemoteCall call(*client.link, kRequestChangeOwnPassword);
    call.WriteText("bob");
    call.WriteText(password);
    call.Send();
  };
  change("X");
  ASSERT_TRUE(fixture.Configuration().CheckLogin("bob", "X"));
  ASSERT_TRUE(fixture.Configuration().SetUserPassword("bob", "Y"));
  client.link->DropSocketForTest();
  change("X");
  EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
  EXPECT_TRUE(fixture.Configuration().CheckLogin("bob", "X"));
}

TEST_F(SessionLifecycleTest, CallbacksReachTheClientsHooks) {
  fixture.Serve(REQUEST_TABLEEXISTS, [](TServerThread& thread) {
    const bool again = thread.Session().EngineSession().DoPassword();
    bool abort = false;
    thread.Callback(
        7,
        [](ItemWriter& w) {
          w.WriteText("Closing the month");
          w.WriteNumber<int16_t>(40);
          w.WriteBool(false);
        },
        [&](ItemReader& r) { abort = r.ReadBool(); });
    thread.BeginReply(0);
    thread.Reply().WriteBool(again);
    thread.Reply().WriteBool(abort);
  });
  std::string status;
  LinkClient client(fixture.engine, fixture.MainPort(), "bob", "secret", [&](RemoteLinkSettings&, RemoteLinkHooks& h) {
    h.OnRemoteProcedureProgress = [&](std::string_view text, int16_t percent, bool& abort) {
      status = std::string(text) + " " + std::to_string(percent);
      abort = true;
    };
  });
  int asked = 0;
  client.session->SetPasswordHook({&asked, [](void* data) {
                                     ++*static_cast<int*>(data);
                                     return true;
                                   }});
  client.Open();
  RemoteCall call(*client.link, REQUEST_TABLEEXISTS);
  call.Send();
  EXPECT_TRUE(call.ReadBool());
  EXPECT_TRUE(call.ReadBool());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(status, "Closing the month 40");
}

TEST_F(SessionLifecycleTest, ASessionsOwnRequestsTouchOnlyWhatIsItsOwn) {
  fixture.AddUser("carol", "c");
  RawClient bob(fixture.engine, fixture.MainPort());
  RawClient carol(fixture.engine, fixture.MainPort());
  const int32_t bob_id = bob.Open("bob", "secret");
  const int32_t carol_id = carol.Open("carol", "c");
  ASSERT_NE(bob_id, 0);
  ASSERT_NE(carol_id, 0);

  // In-memory tables: whatever prefix the client names, only its own folder is emptied.
  const auto memory_file = [&](int32_t id, const std::string& name) {
    return "Memory/" + std::to_string(id) + "/" + name;
  };
  for (const std::string& path :
       {memory_file(bob_id, "Cash.dat"), memory_file(bob_id, "Cash.idx"), memory_file(carol_id, "Cash.dat")}) {
    FileHandle file;
    ASSERT_EQ(fixture.engine.Files().CreateFile(path, {.in_memory = true}, file), 0);
  }
  const Frame emptied = bob.Call(REQUEST_DELALLMEMTABLES, Payload([](ItemWriter& w) { w.WriteText(""); }));
  EXPECT_EQ(emptied.code, 0);
  EXPECT_FALSE(fixture.engine.Files().FileExists(memory_file(bob_id, "Cash.dat"), true));
  EXPECT_FALSE(fixture.engine.Files().FileExists(memory_file(bob_id, "Cash.idx"), true));
  EXPECT_TRUE(fixture.engine.Files().FileExists(memory_file(carol_id, "Cash.dat"), true));

  // A user changes the own password, and only that one.
  const auto change = [&](RawClient& client, const std::string& user, const std::string& password) {
    return client.Call(kRequestChangeOwnPassword, Payload([&](ItemWriter& w) {
                         w.WriteText(user);
                         w.WriteText(password);
                       }));
  };
  EXPECT_EQ(change(bob, "BOB", "new secret").code, 0);
  EXPECT_TRUE(fixture.Configuration().CheckLogin("bob", "new secret"));
  const Frame refused = change(bob, "carol", "taken over");
  EXPECT_EQ(refused.code, CAIRN_REMOTENOUSER);
  EXPECT_EQ(ReadErrorFields(refused.payload, kEngineVersion).User, "carol");
  EXPECT_TRUE(fixture.Configuration().CheckLogin("carol", "c"));

  // A change the server cannot save is refused, and the password stays as it was.
  const std::string temporary = fixture.settings.ServerConfigFileName + ".tmp";
  std::filesystem::create_directory(temporary);
  const Frame unsaved = change(bob, "bob", "not saved");
  EXPECT_EQ(unsaved.code, CAIRN_REMOTEUNKNOWN);
  EXPECT_EQ(ReadErrorFields(unsaved.payload, kEngineVersion).Message.rfind("Server could not save", 0), 0u);
  EXPECT_TRUE(fixture.Configuration().CheckLogin("bob", "new secret"));
  std::filesystem::remove(temporary);
  for (const LogEntry& entry : fixture.capture.Entries()) {
    EXPECT_EQ(entry.message.find("taken over"), std::string::npos);
    EXPECT_EQ(entry.message.find("not saved"), std::string::npos);
  }
}

TEST_F(SessionLifecycleTest, TheSweepRemovesTheOldestDeadSessionsFirstThenTheExpired) {
  fixture.ChangeServerConfig([](ServerConfig& c) {
    c.dead_session_interval = 1;
    c.max_dead_sessions = 2;
    c.dead_session_expires = 0;
  });
  fixture.server->ResetDeadSessionTimer();
  std::vector<int32_t> ids;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawClient>(fixture.engine, fixture.MainPort()));
    ids.push_back(clients.back()->Open("bob", "secret"));
  }
  RawClient connected(fixture.engine, fixture.MainPort());
  ASSERT_NE(connected.Open("bob", "secret"), 0);
  for (auto& client : clients) {  // they lose their connections one after another
    client.reset();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 3; }));
  EXPECT_EQ(fixture.server->Sessions().Find(ids[0]), nullptr);
  EXPECT_EQ(fixture.server->Sessions().Find(ids[1]), nullptr);
  EXPECT_NE(fixture.server->Sessions().Find(ids[2]), nullptr);
  EXPECT_NE(fixture.server->Sessions().Find(ids[3]), nullptr);
  // Each removal is logged once its session is freed.
  ASSERT_TRUE(Eventually([&] { return fixture.capture.Of(ServerEvent::kDeadSession).size() == 2; }));
  const std::vector<LogEntry> removed = fixture.capture.Of(ServerEvent::kDeadSession);
  EXPECT_EQ(removed[0].message, "Dead session removed");
  EXPECT_EQ(removed[0].category, LogCategory::kWarning);
  EXPECT_EQ(removed[0].user, "bob");
  EXPECT_EQ(removed[0].address, "127.0.0.1");
  EXPECT_EQ(removed[0].session_id, ids[0]);

  // With an age limit the rest go too; a connected session never does.
  fixture.ChangeServerConfig([](ServerConfig& c) { c.dead_session_expires = 1; });
  ASSERT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 1; }));
  EXPECT_EQ(connected.SessionParams().code, 0);
}

}  // namespace
}  // namespace cairn
