// Nothing a gone client holds outlives it: a session whose connection ends gives back, within the
// server's short bound, everything that keeps the other users out (its transaction, its record and
// table locks, its exclusive opens, its semaphores, and every cursor it left open); the client that
// comes back hears "connection lost" (11276) on what it lost until it lets go of it. A link that
// goes silent while it holds something is found within a like bound; a client that reads slowly
// keeps everything, and a question left unanswered ends its request and the request's hold.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"
#include "engine/server/threads/server_thread.h"
#include "testing/child_process.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::CompanyClient;
using server_testing::ServerFixture;
using Clock = std::chrono::steady_clock;

constexpr int32_t kHoldsBoundMs = 200;
// Read, insert, update and delete: a bookkeeper who posts.
constexpr int32_t kPosterRights = 1 | 2 | 4 | 8;

uint16_t AnswerOf(const std::function<void()>& request) { return server_testing::ContextOf(request).Code; }

// Retries the attempt until it answers 0 or the time is up; its last answer.
uint16_t UntilLetIn(const std::function<uint16_t()>& attempt, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  uint16_t answer = attempt();
  while (answer != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answer = attempt();
  }
  return answer;
}

// "UPDATE Ledger SET Amount = Amount + 1" prepared on the client's link; its statement.
int32_t PreparedLedgerUpdate(CompanyClient& client) {
  const int32_t statement = server_testing::MakeStatement(client);
  RemoteCall prepare(client.Link(), REQUEST_PREPARESTMT);
  server_testing::WritePrepare(prepare, statement, "UPDATE Ledger SET Amount = Amount + 1", false);
  prepare.Send();
  return statement;
}

// Runs the statement with the server asking "go on?" as it goes; `onCallback` hears each question
// and answers none, so the first question stays unanswered.
void ExecuteAskedToGoOn(CompanyClient& client, int32_t statement, const std::function<void(int16_t)>& onCallback) {
  RemoteCall call(client.Link(), REQUEST_EXECUTESTMT);
  call.WriteInt32(statement);
  call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
  call.WriteBool(false);
  call.WriteBool(true);  // "go on?" as it goes
  call.WriteBool(false);
  call.WriteBool(false);
  call.Send(onCallback);
}

// A client's requests, by hand, as a program on the other end of the link makes them.
class Requests {
 public:
  Requests(ServerFixture& server, CompanyClient& client) : server_(server), client_(client) {}

  RemoteConnection& Link() { return client_.Link(); }
  int32_t Database() { return client_.company->ServerHandle(); }

  // Shorter waits for a locked record, so a refused write answers soon.
  void WaitLittle() {
    client_.link->session->LockRetryCount = 2;
    client_.link->session->LockWaitTime = 20;
    client_.link->session->SendSessionParams();
  }

  int32_t Run(const std::string& sql) {
    const int32_t statement = server_testing::MakeStatement(client_);
    RemoteCall prepare(Link(), REQUEST_PREPARESTMT);
    server_testing::WritePrepare(prepare, statement, sql, false);
    uint8_t kind = 0;
    try {
      prepare.Send();
      kind = prepare.ReadByte();
    } catch (...) {
      Free(REQUEST_FREESTMT, statement);
      throw;
    }
    int32_t rows = 0;
    try {
      rows = server_testing::ExecuteStatement(client_, statement, kind);
    } catch (...) {
      Free(REQUEST_FREESTMT, statement);
      throw;
    }
    Free(REQUEST_FREESTMT, statement);
    return rows;
  }
  uint16_t Try(const std::string& sql) {
    return AnswerOf([&] { Run(sql); });
  }

  int32_t MakeCursor() {
    RemoteCall call(Link(), REQUEST_CREATECURSOR);
    call.WriteInt32(Database());
    call.Send();
    return call.ReadInt32();
  }
  uint16_t Open(int32_t cursor, const std::string& table, bool exclusive) {
    return AnswerOf([&] {
      RemoteCall call(Link(), REQUEST_OPENCURSOR);
      call.WriteInt32(cursor);
      call.WriteText(table);
      call.WriteBool(exclusive);
      call.WriteBool(false);
      call.Send();
    });
  }
  // A new cursor opened on the table; its handle.
  int32_t Opened(const std::string& table, bool exclusive) {
    const int32_t cursor = MakeCursor();
    EXPECT_EQ(Open(cursor, table, exclusive), 0) << table;
    return cursor;
  }
  // A request that names the cursor and nothing else (close, free, the ends, table locks).
  uint16_t On(uint16_t code, int32_t cursor) {
    return AnswerOf([&] {
      RemoteCall call(Link(), code);
      call.WriteInt32(cursor);
      call.Send();
    });
  }
  void Free(uint16_t code, int32_t handle) { On(code, handle); }
  // 420: 0 when the semaphore was taken, 1 when another holds it.
  uint16_t LockSemaphore(int32_t cursor, int32_t semaphore) {
    bool taken = false;
    const uint16_t code = AnswerOf([&] {
      RemoteCall call(Link(), REQUEST_LOCKSEMAPHORE);
      call.WriteInt32(cursor);
      call.WriteInt32(semaphore);
      call.Send();
      taken = call.ReadBool();
    });
    return code != 0 ? code : (taken ? 0 : 1);
  }
  // Reads the first record (250 from the first end) and, with lock, reads it again for an edit
  // (230 with the lock flag) with the copy read as the client's.
  uint16_t ReadFirst(int32_t cursor, bool lock) {
    return AnswerOf([&] {
      const CursorSizes sizes = Sizes(cursor);
      Bytes bookmark(sizes.key);
      Bytes record(sizes.record);
      {
        RemoteCall call(Link(), REQUEST_GETNEXTRECORD);
        call.WriteInt32(cursor);
        WritePosition(call, bookmark, true);
        call.WriteInt32(1);
        call.Send();
        EXPECT_EQ(server_testing::ReadRecordReply(call, bookmark, record), 0);
      }
      if (!lock) return;
      RemoteCall call(Link(), REQUEST_GETCURRECORD);
      call.WriteInt32(cursor);
      WritePosition(call, bookmark, false);
      call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
      call.WriteBool(true);
      call.Send();
      EXPECT_EQ(server_testing::ReadRecordReply(call, bookmark, record), 0);
    });
  }
  void StartTransaction() { client_.company->StartTransaction({"Ledger"}); }
  void Rollback() { client_.company->Rollback(); }

 private:
  static void WritePosition(RemoteCall& call, const Bytes& bookmark, bool beforeFirst) {
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(bookmark); }));
    call.WriteBool(beforeFirst);
    call.WriteBool(false);
  }
  struct CursorSizes {
    size_t record = 0;
    size_t key = 0;
  };
  CursorSizes Sizes(int32_t cursor) {
    const std::shared_ptr<TBaseSession> session =
        server_.server->Sessions().Find(static_cast<TcpRemoteConnection&>(Link()).SessionId());
    session->Lock();
    TDataCursor& served = static_cast<TServerSession&>(*session).Handles().Get<ServedCursor>(cursor).Cursor();
    const CursorSizes sizes{static_cast<size_t>(served.GetRecordSize()), static_cast<size_t>(served.GetKeySize())};
    session->Unlock();
    return sizes;
  }

  ServerFixture& server_;
  CompanyClient& client_;
};

class GoneSessionTest : public ::testing::Test {
 protected:
  GoneSessionTest() : fixture([](ServerSettings& settings) { settings.Limits.DetachedHoldsMs = kHoldsBoundMs; }) {
    RegisterLocalKinds();
    // A writer kept out gives up within a quarter of a second, so each refused try ends soon.
    fixture.engine.Settings().SetTableTransLockRetryCount(50);
    fixture.engine.Settings().SetTableWriteLockRetryCount(50);
    fixture.Start();
    server_testing::ServeCompanyTo(fixture, {{"ann", kPosterRights}, {"bob", kAllRights}});
    owner = Connect("bob");
    bob.WaitLittle();
  }

  CompanyClient Connect(const std::string& user) { return server_testing::ConnectCompany(fixture, user); }

  ServerFixture fixture;
  // Bob, with every right, is the other user.
  CompanyClient owner;
  Requests bob{fixture, owner};
};

// What one kind of hold does, as the gone client and the other user see it.
struct HoldCase {
  const char* name;
  // The hold is the database's (its transaction): every request of it hears the loss.
  bool whole_database;
  // Ann takes the hold on her cursor of Ledger (the transaction on her database).
  std::function<void(Requests& ann, int32_t cursor)> take;
  // Bob's try at what the hold keeps him from: 0 when he gets through.
  std::function<uint16_t(Requests& bob)> try_through;
  // What Ann's returning client asks of what she held, and how she lets go of it.
  std::function<uint16_t(Requests& ann, int32_t cursor)> ask_again;
  std::function<void(Requests& ann, int32_t cursor)> let_go;
};

// Bob's exclusive open of Ledger, then his change of its structure: 0 when both get through.
uint16_t ExclusiveOpenAndAlter(Requests& bob) {
  const int32_t cursor = bob.MakeCursor();
  const uint16_t answer = bob.Open(cursor, "Ledger", true);
  bob.Free(REQUEST_FREECURSOR, cursor);
  if (answer != 0) return answer;
  static int added = 0;
  return bob.Try("ALTER TABLE Ledger ADD Note" + std::to_string(added++) + " INTEGER");
}

uint16_t FirstEnd(Requests& client, int32_t cursor) { return client.On(REQUEST_SETTOBEGIN, cursor); }
void CloseCursor(Requests& client, int32_t cursor) { EXPECT_EQ(client.On(REQUEST_CLOSECURSOR, cursor), 0); }
// Lets go of the cursor (160) and opens it again, shared.
void Reopen(Requests& client, int32_t cursor) {
  CloseCursor(client, cursor);
  EXPECT_EQ(client.Open(cursor, "Ledger", false), 0);
}

const std::vector<HoldCase>& HoldCases() {
  static const std::vector<HoldCase> cases = {
      {"a transaction", true,
       [](Requests& ann, int32_t) {
         ann.StartTransaction();
         EXPECT_EQ(ann.Run("INSERT INTO Ledger (Id, Amount) VALUES (9, 90)"), 1);
       },
       [](Requests& bob) { return bob.Try("INSERT INTO Ledger (Id, Amount) VALUES (10, 100)"); },
       [](Requests& ann, int32_t) { return ann.Try("INSERT INTO Ledger (Id, Amount) VALUES (11, 110)"); },
       [](Requests& ann, int32_t cursor) {
         ann.Rollback();
         Reopen(ann, cursor);
       }},
      {"a record lock (230 with the lock flag)", false,
       [](Requests& ann, int32_t cursor) { EXPECT_EQ(ann.ReadFirst(cursor, true), 0); },
       [](Requests& bob) { return bob.Try("UPDATE Ledger SET Amount = 11 WHERE Id = 1"); }, FirstEnd, Reopen},
      {"a table lock (390)", false,
       [](Requests& ann, int32_t cursor) { EXPECT_EQ(ann.On(REQUEST_LOCKTABLE, cursor), 0); },
       [](Requests& bob) { return bob.Try("UPDATE Ledger SET Amount = 12 WHERE Id = 1"); }, FirstEnd, Reopen},
      {"an exclusive open (150)", false,
       [](Requests& ann, int32_t cursor) {
         CloseCursor(ann, cursor);
         EXPECT_EQ(ann.Open(cursor, "Ledger", true), 0);
       },
       [](Requests& bob) {
         const int32_t cursor = bob.MakeCursor();
         const uint16_t answer = bob.Open(cursor, "Ledger", true);
         bob.Free(REQUEST_FREECURSOR, cursor);
         return answer;
       },
       FirstEnd, Reopen},
      {"a semaphore (420)", false, [](Requests& ann, int32_t cursor) { EXPECT_EQ(ann.LockSemaphore(cursor, 5), 0); },
       [](Requests& bob) {
         const int32_t cursor = bob.Opened("Ledger", false);
         const uint16_t answer = bob.LockSemaphore(cursor, 5);
         bob.Free(REQUEST_FREECURSOR, cursor);
         return answer;
       },
       FirstEnd, Reopen},
      {"a plain open (150, shared)", false, [](Requests&, int32_t) {}, ExclusiveOpenAndAlter, FirstEnd, Reopen},
  };
  return cases;
}

// Ann holds something and her connection drops without a word: within the bound Bob gets through;
// Ann's client comes back and hears 11276 on every cursor she had open (her cursor of another table,
// which held nothing, was closed too); once she lets go, she works on there too.
TEST_F(GoneSessionTest, WhatAGoneClientHeldIsGivenBackWithinTheBound) {
  bob.Run("CREATE TABLE Ledger (Id INTEGER, Amount INTEGER)");
  bob.Run("CREATE TABLE Other (Id INTEGER)");
  bob.Run("INSERT INTO Ledger (Id, Amount) VALUES (1, 10)");
  bob.Run("INSERT INTO Other (Id) VALUES (1)");

  for (const HoldCase& hold : HoldCases()) {
    SCOPED_TRACE(hold.name);
    CompanyClient client = Connect("ann");
    Requests ann(fixture, client);
    const int32_t cursor = ann.Opened("Ledger", false);
    const int32_t untouched = ann.Opened("Other", false);
    hold.take(ann, cursor);
    EXPECT_NE(hold.try_through(bob), 0);

    client.link->link->DropSocketForTest();
    const auto dropped = Clock::now();
    EXPECT_EQ(UntilLetIn([&] { return hold.try_through(bob); }, std::chrono::seconds(5)), 0);
    EXPECT_LT(Clock::now() - dropped, std::chrono::seconds(5));

    EXPECT_EQ(hold.ask_again(ann, cursor), CAIRN_REMOTECOMMLOST);
    EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
    EXPECT_EQ(hold.ask_again(ann, cursor), CAIRN_REMOTECOMMLOST);  // until she lets go
    EXPECT_EQ(FirstEnd(ann, untouched), CAIRN_REMOTECOMMLOST);
    hold.let_go(ann, cursor);
    EXPECT_EQ(FirstEnd(ann, untouched), CAIRN_REMOTECOMMLOST);
    CloseCursor(ann, untouched);
    EXPECT_EQ(ann.Open(untouched, "Other", false), 0);
    EXPECT_EQ(FirstEnd(ann, untouched), 0);
    EXPECT_EQ(FirstEnd(ann, cursor), 0);
    EXPECT_EQ(ann.Try("INSERT INTO Ledger (Id, Amount) VALUES (12, 120)"), 0);
    ann.Free(REQUEST_FREECURSOR, cursor);
    ann.Free(REQUEST_FREECURSOR, untouched);
  }
}

// The bookkeeper's posting run is killed while it holds the JV control table open exclusively, the
// JV table locked and a voucher half written: the next poster is told "Unable to open JV Control
// table exclusively." only until the bound, then posts. The killed run's client, back, hears that
// its control table is lost and frees it.
TEST_F(GoneSessionTest, AKilledPostingRunNoLongerBlocksTheNextPoster) {
  bob.Run("CREATE TABLE JVCtl (NextJV INTEGER)");
  bob.Run("CREATE TABLE JV (JVID INTEGER, Amount INTEGER)");
  bob.Run("INSERT INTO JVCtl (NextJV) VALUES (1)");

  CompanyClient killed = Connect("ann");
  Requests run(fixture, killed);
  const int32_t control = run.Opened("JVCtl", true);
  const int32_t vouchers = run.Opened("JV", false);
  ASSERT_EQ(run.On(REQUEST_LOCKTABLE, vouchers), 0);
  killed.company->StartTransaction({"JV"});
  ASSERT_EQ(run.Run("INSERT INTO JV (JVID, Amount) VALUES (1, 500)"), 1);

  // The next poster's run: the control table exclusively, the JV table locked, one voucher.
  const int32_t next_control = bob.MakeCursor();
  const int32_t next_vouchers = bob.Opened("JV", false);
  EXPECT_NE(bob.Open(next_control, "JVCtl", true), 0);
  killed.link->link->DropSocketForTest();
  EXPECT_EQ(UntilLetIn([&] { return bob.Open(next_control, "JVCtl", true); }, std::chrono::seconds(5)), 0);
  EXPECT_EQ(bob.On(REQUEST_LOCKTABLE, next_vouchers), 0);
  owner.company->StartTransaction({"JV"});
  EXPECT_EQ(bob.Run("INSERT INTO JV (JVID, Amount) VALUES (1, 700)"), 1);
  owner.company->Commit();
  EXPECT_EQ(bob.On(REQUEST_UNLOCKTABLE, next_vouchers), 0);
  EXPECT_EQ(bob.Run("SELECT * FROM JV"), 1);  // nothing of the killed run's voucher

  // Its transaction went, and with its rollback so much is settled; its cursors' holds went too.
  EXPECT_EQ(AnswerOf([&] { killed.company->Commit(); }), CAIRN_REMOTECOMMLOST);
  killed.company->Rollback();
  EXPECT_EQ(run.On(REQUEST_SETTOBEGIN, control), CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(run.On(REQUEST_SETTOBEGIN, vouchers), CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(run.On(REQUEST_FREECURSOR, control), 0);
  EXPECT_EQ(run.On(REQUEST_SETTOBEGIN, control), CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(run.On(REQUEST_CLOSECURSOR, vouchers), 0);
  EXPECT_EQ(run.Open(vouchers, "JV", false), 0);
  EXPECT_EQ(run.On(REQUEST_SETTOBEGIN, vouchers), 0);
  EXPECT_EQ(bob.On(REQUEST_CLOSECURSOR, next_control), 0);
  run.Opened("JVCtl", true);
}

// ---- A client behind a relay (a port forward, a tunnel): its system's end of the link is the
// relay's, which acknowledges and answers probes whatever the client does. The relay goes quiet to
// make the client slow to read, or gone behind it.

constexpr int32_t kAnswerMs = 1'000;
constexpr uint16_t kLargeReply = 9'001;  // a test's own request, answered with kLargeReplyBytes
constexpr size_t kLargeReplyBytes = 8u << 20;

class RelayedClientTest : public ::testing::Test {
 protected:
  RelayedClientTest()
      : fixture([](ServerSettings& settings) {
          settings.Limits.DetachedHoldsMs = kHoldsBoundMs;
          settings.Limits.CallbackAnswerMs = kAnswerMs;
          settings.Limits.KeepAliveIdleSeconds = 1;
          settings.Limits.KeepAliveIntervalSeconds = 1;
          settings.Limits.KeepAliveProbes = 2;
        }) {
    RegisterLocalKinds();
    fixture.engine.Settings().SetTableTransLockRetryCount(50);
    fixture.engine.Settings().SetTableWriteLockRetryCount(50);
    fixture.Start();
    server_testing::ServeCompanyTo(fixture, {{"ann", kPosterRights}, {"bob", kAllRights}});
    owner = server_testing::ConnectCompany(fixture, "bob");
    bob.WaitLittle();
    relay = std::make_unique<server_testing::Relay>(fixture.MainPort());
  }
  ~RelayedClientTest() override { relay.reset(); }

  // Ann's client, through the relay, patient for a minute.
  CompanyClient RelayedAnn() {
    return server_testing::ConnectCompany(fixture, "ann", "Company", relay->Port(),
                                          [](RemoteLinkSettings& settings, RemoteLinkHooks&) {
                                            settings.RemoteTimeout = 60;
                                            settings.RemotePing = false;
                                          });
  }

  ServerFixture fixture;
  CompanyClient owner;
  Requests bob{fixture, owner};
  std::unique_ptr<server_testing::Relay> relay;
};

// A busy program leaves its socket unread while the server sends it a large reply and it holds a
// transaction: its system still answers, so it keeps its session and its transaction however long
// it takes, and the whole reply arrives when it reads again.
TEST_F(RelayedClientTest, AClientThatReadsSlowlyKeepsItsTransactionAndGetsItsWholeReply) {
  fixture.Serve(kLargeReply, [](TServerThread& thread) {
    Bytes large(kLargeReplyBytes);
    uint32_t state = 12'345;
    for (uint8_t& byte : large) {
      state = state * 1'103'515'245u + 12'345u;
      byte = static_cast<uint8_t>(state >> 24);
    }
    thread.BeginReply(0);
    thread.Reply().Write(large);
  });
  bob.Run("CREATE TABLE Ledger (Id INTEGER, Amount INTEGER)");
  CompanyClient client = RelayedAnn();
  Requests ann(fixture, client);
  ann.StartTransaction();
  ASSERT_EQ(ann.Run("INSERT INTO Ledger (Id, Amount) VALUES (1, 10)"), 1);

  relay->QuietAtServerBytes();
  size_t received = 0;
  std::thread reading([&] {
    RemoteCall call(ann.Link(), kLargeReply);
    Bytes reply(kLargeReplyBytes);
    call.Send();
    call.ReadBytes(reply);
    received = reply.size();
  });
  ASSERT_TRUE(server_testing::Eventually([&] { return relay->IsQuiet(); }));
  // Longer than the silence bound (1 + 1 x 2 s), its persistence (1 s) and the holds' bound.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  relay->Resume();
  reading.join();
  EXPECT_EQ(received, kLargeReplyBytes);
  EXPECT_EQ(AnswerOf([&] { client.company->Commit(); }), 0);
  EXPECT_FALSE(fixture.capture.Saw("Re-connection accepted"));
  EXPECT_EQ(bob.Run("SELECT * FROM Ledger"), 1);
}

// Ann's UPDATE with "go on?" questions holds the table while it asks; the relay goes quiet at the
// first question (her program is gone behind it). The question counts as unanswered after the
// answer time: the UPDATE ends, and Bob's write gets in then, not at the connection timeout.
TEST_F(RelayedClientTest, AQuestionLeftUnansweredEndsItsRequestAndTheRequestsHold) {
  bob.Run("CREATE TABLE Ledger (Id INTEGER, Amount INTEGER)");
  for (int32_t id = 1; id <= 40; ++id) {
    bob.Run("INSERT INTO Ledger (Id, Amount) VALUES (" + std::to_string(id) + ", 10)");
  }
  CompanyClient client = RelayedAnn();
  const int32_t statement = PreparedLedgerUpdate(client);
  relay->QuietAtServerBytes();
  std::thread updating([&] {
    try {
      ExecuteAskedToGoOn(client, statement, [](int16_t) {});
    } catch (...) {
      // The relay is cut at the end.
    }
  });
  ASSERT_TRUE(server_testing::Eventually([&] { return relay->IsQuiet(); }));
  const auto asked = Clock::now();
  EXPECT_EQ(
      UntilLetIn([&] { return bob.Try("INSERT INTO Ledger (Id, Amount) VALUES (100, 1)"); }, std::chrono::seconds(15)),
      0);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(15));
  EXPECT_TRUE(fixture.capture.Saw("The answer to the server's question did not come within"));
  relay->Cut();
  updating.join();
}

// The server stops (as on SIGTERM) while Ann's write waits behind Bob's transaction for minutes: the
// wait ends at once, both sessions roll back, and the server is gone within seconds.
TEST(StoppingServerTest, AStopEndsAWaitBehindAnotherSessionsTransactionAtOnce) {
  ServerFixture fixture;
  RegisterLocalKinds();
  fixture.engine.Settings().SetTableTransLockRetryCount(6'000);
  fixture.engine.Settings().SetTableTransLockWaitTime(20);
  fixture.engine.Settings().SetTableWriteLockRetryCount(6'000);
  fixture.engine.Settings().SetTableWriteLockWaitTime(20);
  fixture.Start();
  server_testing::ServeCompanyTo(fixture, {{"ann", kPosterRights}, {"bob", kAllRights}});
  CompanyClient owner = server_testing::ConnectCompany(fixture, "bob");
  Requests bob(fixture, owner);
  bob.Run("CREATE TABLE Ledger (Id INTEGER, Amount INTEGER)");
  bob.StartTransaction();
  bob.Run("INSERT INTO Ledger (Id, Amount) VALUES (1, 10)");
  CompanyClient client = server_testing::ConnectCompany(fixture, "ann");
  Requests ann(fixture, client);
  std::thread waiting([&] { ann.Try("INSERT INTO Ledger (Id, Amount) VALUES (2, 20)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto stopping = Clock::now();
  fixture.Stop();
  EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(10));
  waiting.join();
}

// ---- A silent link. On loopback a link goes silent only when its packets are dropped: the child
// moves into a network namespace of its own, where taking the loopback down drops every packet as
// a pulled cable would, with the server and its client inside.

constexpr int kNoNamespace = 77;
constexpr int kHoldKept = 1;
constexpr int kSetUpFailed = 2;

bool SetLoopback(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<int16_t>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return done;
}

// args: "between requests" (the link goes silent while the session holds a transaction between two
// requests) or "in a question" (it goes silent at the first "go on?" of an UPDATE, which holds the
// table while it asks; the question's own answer time is far longer than the bound, so only the
// watcher of the link can end it).
KESTAL_CHILD(silent_link_holds_a_transaction) {
  const bool in_question = args.at(0) == "in a question";
  if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "no network namespace: %s\n", std::strerror(errno));
    return kNoNamespace;
  }
  if (!SetLoopback(true)) {
    std::fprintf(stderr, "the loopback of the new namespace does not come up: %s\n", std::strerror(errno));
    return kNoNamespace;
  }
  int code = kSetUpFailed;
  try {
    ServerFixture fixture([](ServerSettings& settings) {
      settings.Limits.DetachedHoldsMs = kHoldsBoundMs;
      settings.Limits.KeepAliveIdleSeconds = 1;
      settings.Limits.KeepAliveIntervalSeconds = 1;
      settings.Limits.KeepAliveProbes = 2;
      settings.Limits.CallbackAnswerMs = 600'000;
    });
    RegisterLocalKinds();
    fixture.Start();
    server_testing::ServeCompanyTo(fixture, {{"ann", kAllRights}});
    CompanyClient client = server_testing::ConnectCompany(fixture, "ann");
    Requests ann(fixture, client);
    ann.Run("CREATE TABLE Ledger (Id INTEGER, Amount INTEGER)");
    const std::shared_ptr<TBaseSession> session = fixture.server->Sessions().Find(client.link->link->SessionId());
    if (!session) return kSetUpFailed;
    std::atomic<bool> silent_link{false};
    if (in_question) {
      for (int32_t id = 1; id <= 40; ++id)
        ann.Run("INSERT INTO Ledger (Id, Amount) VALUES (" + std::to_string(id) + ", 10)");
      const int32_t statement = PreparedLedgerUpdate(client);
      // Its reply never comes: the process ends without it.
      std::thread([&client, &silent_link, statement] {
        try {
          ExecuteAskedToGoOn(client, statement, [&](int16_t) {
            if (!silent_link.exchange(true)) SetLoopback(false);
          });
        } catch (...) {
        }
      }).detach();
      if (!server_testing::Eventually([&] { return silent_link.load(); })) return kSetUpFailed;
    } else {
      ann.StartTransaction();
      ann.Run("INSERT INTO Ledger (Id, Amount) VALUES (1, 10)");
      if (server_testing::GaveBack(*session) || !SetLoopback(false)) return kSetUpFailed;
    }
    const auto silent = Clock::now();
    // Found silent after the idle time and the probes, then the holds' bound, with room for a tick of
    // its timer and a loaded machine.
    const auto bound = std::chrono::seconds(1 + 1 * 2) + std::chrono::milliseconds(kHoldsBoundMs + 2'500);
    bool given_back = false;
    while (!given_back && Clock::now() - silent < bound + std::chrono::seconds(10)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      given_back = server_testing::GaveBack(*session);
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - silent);
    std::fprintf(stderr, "the hold went after %lld ms (bound %lld ms)\n", static_cast<long long>(took.count()),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count()));
    code = given_back && Clock::now() - silent <= bound ? 0 : kHoldKept;
    SetLoopback(true);  // the teardown's goodbyes go, or are refused, at once
    // The UPDATE's client still waits for its reply, which never comes: the process ends around it.
    if (in_question) std::_Exit(code);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kSetUpFailed;
  }
  return code;
}

// A client whose link goes silent (no FIN, no RST) while it holds a transaction between requests,
// or while its UPDATE holds the table and waits for the answer to "go on?": the server finds the
// link dead within its keep-alive bound and gives the hold back within the holds' bound after
// that, not at the connection timeout minutes later nor when the question's answer time ends.
TEST(SilentLinkTest, ASilentLinkThatHoldsATransactionIsFoundWithinTheBound) {
  for (const char* when : {"between requests", "in a question"}) {
    SCOPED_TRACE(when);
    testing_support::ChildProcess child("silent_link_holds_a_transaction", {when});
    const int code = child.Wait();
    if (code == kNoNamespace) GTEST_SKIP() << "this machine makes no network namespace for the test's silent link";
    EXPECT_EQ(code, 0) << (code == kHoldKept ? "the silent link's hold was kept past the bound" : "set-up failed");
  }
}

}  // namespace
}  // namespace cairn
