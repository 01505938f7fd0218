// Requests a client sends while another request of its own waits for the answer to a server
// callback (a callback filter's question, a statement's "go on?", an index's data-lost question):
// nothing the waiting request stands on is freed, closed or moved by them (11285), what only reads
// or adds to its database still runs, a logout ends the wait first, a connect, reconnect or login
// is refused, a client cannot nest waits without end, and the server goes on serving everybody. A
// nested request that asks questions of its own leaves the waiting request's reply whole, and a
// request whose own first step asks a question still reads its own items after the answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/remote/message_frame.h"
#include "engine/core/remote/message_items.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using server_testing::AdminClient;
using server_testing::Bytes;
using server_testing::Payload;
using server_testing::RawClient;
using server_testing::ServerFixture;

constexpr int32_t kSceneRows = 60;
// Every record's owner is its counter modulo this, so a unique index on the owner drops records.
constexpr int32_t kSceneOwners = 7;
constexpr uint16_t kNoReply = 0xFFFF;
constexpr const char* kBusyText = "in use by the request that waits for the answer to a callback";

using WriteItems = std::function<void(ItemWriter&)>;

std::vector<Bytes> ItemsOf(const Frame& reply) {
  ItemReader reader(reply.payload);
  std::vector<Bytes> items;
  while (!reader.AtEnd()) {
    const std::span<const uint8_t> item = reader.Next();
    items.emplace_back(item.begin(), item.end());
  }
  return items;
}

int32_t FirstNumber(const Frame& reply) {
  ItemReader reader(reply.payload);
  return reader.ReadNumber<int32_t>();
}

// A user's raw connection with the objects of one scene: the database Company, a cursor on Rows0
// (opened exclusively, so that an index may be added) with a callback filter, and a statement
// prepared on Rows1, whose result is a cursor of its own.
class SceneClient {
 public:
  SceneClient(ServerFixture& fixture, const std::string& user) : raw(fixture.engine, fixture.MainPort()) {
    session = raw.Open(user, "secret");
  }

  // A request and what comes back first: its reply, or a callback (11284).
  Frame Ask(uint16_t code, const WriteItems& write = {}) { return raw.Call(code, Payload(write)); }
  // A request that must answer 0; its reply.
  Frame Must(uint16_t code, const WriteItems& write = {}) {
    Frame reply = Ask(code, write);
    EXPECT_EQ(reply.code, 0) << "request " << code << ": " << ReadErrorFields(reply.payload, kEngineVersion).Message;
    return reply;
  }
  // Answers every callback as a client that goes on does (keep the record, do not abort, go on
  // and stop asking) until the reply comes; the reply.
  Frame AnswerUntilReply(Frame reply) {
    while (reply.code == frame::kCallbackResult) {
      ItemReader reader(reply.payload);
      switch (reader.ReadNumber<int16_t>()) {
        case frame::kCallbackFilter:
          reply = Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) { w.WriteBool(true); });
          break;
        case frame::kCallbackQueryProgress:
          reply = Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) { w.WriteBool(false); });
          break;
        case frame::kCallbackDataLost:
          reply = Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) {
            w.WriteBool(true);
            w.WriteBool(true);
          });
          break;
        default:
          reply = raw.Receive();  // a notice waits for no answer
          break;
      }
    }
    return reply;
  }
  // A request that must end in 0, its callbacks answered.
  Frame Done(uint16_t code, const WriteItems& write = {}) {
    Frame reply = AnswerUntilReply(Ask(code, write));
    EXPECT_EQ(reply.code, 0) << "request " << code << ": " << ReadErrorFields(reply.payload, kEngineVersion).Message;
    return reply;
  }

  // A handle of the database Company.
  int32_t OpenCompany() {
    return FirstNumber(Must(REQUEST_OPENDATADIR, [](ItemWriter& w) {
      w.WriteText("Company");
      w.WriteBool(false);
    }));
  }
  void OpenScene() {
    database = OpenCompany();
    cursor = OpenCursor("Rows0", true);
    filter = FirstNumber(Must(REQUEST_ADDCALLBACKFILTER, [&](ItemWriter& w) {
      w.WriteNumber(cursor);
      w.WriteBool(false);
      w.WriteBool(false);
    }));
    statement = Prepared("SELECT * FROM Rows1 WHERE Counter >= 0");
    const std::vector<Bytes> prepared = ItemsOf(prepared_);
    // kind, live, shared, all fields, parameters; a live result names its database first.
    const size_t at = prepared.at(1).at(0) != 0 ? 7 : 5;
    std::memcpy(&result, prepared.at(at).data(), sizeof result);
  }
  // A new statement of the database, prepared; its handle.
  int32_t Prepared(const std::string& sql) {
    const int32_t made = FirstNumber(Must(REQUEST_CREATESTMT, Handle(database)));
    prepared_ = Must(REQUEST_PREPARESTMT, [&](ItemWriter& w) {
      w.WriteNumber(made);
      w.WriteNumber(static_cast<int32_t>(sql.size()));
      w.Write(std::span(reinterpret_cast<const uint8_t*>(sql.data()), sql.size()));
      w.WriteBool(false);
      w.WriteNumber<int32_t>(-1);
      w.WriteNumber<int32_t>(1);
      w.WriteNumber<int32_t>(1);
    });
    return made;
  }
  // A new cursor of the database opened on the table; its handle.
  int32_t OpenCursor(const std::string& table, bool exclusive = false) {
    const int32_t made = FirstNumber(Must(REQUEST_CREATECURSOR, [&](ItemWriter& w) { w.WriteNumber(database); }));
    const std::vector<Bytes> opened = ItemsOf(Must(REQUEST_OPENCURSOR, [&](ItemWriter& w) {
      w.WriteNumber(made);
      w.WriteText(table);
      w.WriteBool(exclusive);
      w.WriteBool(false);
    }));
    // The state block ends in the bookmark, before first, after last; then the index number.
    key_size = opened.at(opened.size() - 4).size();
    return made;
  }
  // A position block: the client stands before the first record.
  void WritePosition(ItemWriter& w) const {
    w.Write(Bytes(key_size, 0));
    w.WriteBool(true);
    w.WriteBool(false);
  }
  WriteItems OnFilter(int32_t on, int32_t which) const {
    return [this, on, which](ItemWriter& w) {
      w.WriteNumber(on);
      WritePosition(w);
      w.WriteNumber(which);
    };
  }
  WriteItems Execute(bool progress) const { return Execute(statement, progress); }
  static WriteItems Execute(int32_t which, bool progress) {
    return [which, progress](ItemWriter& w) {
      w.WriteNumber(which);
      w.WriteNumber<uint16_t>(0);
      w.WriteBool(false);
      w.WriteBool(progress);
      w.WriteBool(false);
      w.WriteBool(false);
    };
  }
  static WriteItems Handle(int32_t id) {
    return [id](ItemWriter& w) { w.WriteNumber(id); };
  }
  static WriteItems Block(int32_t id) {
    return [id](ItemWriter& w) {
      w.WriteNumber(id);
      w.WriteNumber<int32_t>(5);
    };
  }

  RawClient raw;
  int32_t session = 0;
  int32_t database = 0;
  int32_t cursor = 0;
  int32_t filter = 0;
  int32_t statement = 0;
  int32_t result = 0;
  size_t key_size = 0;

 private:
  Frame prepared_;
};

// The requests that wait for an answer, each stopped at its first question.
enum class Waiting { kActivateFilter, kFirstWithFilter, kFirstBlockWithFilter, kQueryProgress, kUniqueIndex };

const char* NameOf(Waiting waiting) {
  switch (waiting) {
    case Waiting::kActivateFilter:
      return "ActivateCallbackFilter";
    case Waiting::kFirstWithFilter:
      return "FirstRecordWithCallbackFilter";
    case Waiting::kFirstBlockWithFilter:
      return "FirstBlockWithCallbackFilter";
    case Waiting::kQueryProgress:
      return "SelectWithProgress";
    case Waiting::kUniqueIndex:
      return "UniqueIndexOverRepeats";
  }
  return "";
}

// What a nested request comes to.
enum class Outcome { kRefused, kRuns, kEndsTheWait };

struct NestedCase {
  Waiting waiting;
  uint16_t nested;
  Outcome outcome;
};

class NestedRequestTest : public ::testing::Test {
 protected:
  NestedRequestTest() : NestedRequestTest(false) {}
  // With small caches the tables' pages leave memory often and are read from their files again.
  explicit NestedRequestTest(bool smallCaches) {
    RegisterLocalKinds();
    if (smallCaches) {
      fixture.engine.Settings().SetMaxTableDataBufferSize(32 << 10);
      fixture.engine.Settings().SetMaxTableIndexBufferSize(32 << 10);
    }
    fixture.Start();
    const std::string folder = fixture.dir.File("Company");
    std::filesystem::create_directories(folder);
    {
      table_testing::Fixture local(folder);
      for (const char* name : {"Rows0", "Rows1"}) {
        local.database->CreateTable(name, table_testing::CounterTable()).Release();
        CursorHandle rows = local.database->OpenCursor({.table_name = name});
        for (int32_t counter = 0; counter < kSceneRows; ++counter) {
          Bytes record(static_cast<size_t>(rows->GetRecordSize()), 0);
          const int32_t owner = counter % kSceneOwners;
          record[table_testing::kCounter] = 1;
          std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
          record[table_testing::kOwner] = 1;
          std::memcpy(record.data() + table_testing::kOwner + 1, &owner, 4);
          rows->AppendRecord(record);
        }
      }
    }
    fixture.Configuration().AddDatabase("Company", "", folder);
    for (const char* user : {"bob", "carol"}) {
      fixture.AddUser(user, "secret");
      fixture.Configuration().AddDatabaseUser("Company", user, kAllRights);
    }
  }

  // Sends the waiting request; the first question it asks.
  static Frame StartWaiting(SceneClient& bob, Waiting waiting) {
    Frame first;
    switch (waiting) {
      case Waiting::kActivateFilter:
        first = bob.Ask(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
        break;
      case Waiting::kFirstWithFilter:
        bob.Done(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
        first = bob.Ask(REQUEST_SETTOBEGIN, SceneClient::Handle(bob.cursor));
        break;
      case Waiting::kFirstBlockWithFilter:
        bob.Done(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
        first = bob.Ask(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(bob.cursor));
        break;
      case Waiting::kQueryProgress:
        first = bob.Ask(REQUEST_EXECUTESTMT, bob.Execute(true));
        break;
      case Waiting::kUniqueIndex:
        first = bob.Ask(REQUEST_ADDSECONDARYINDEX, [&](ItemWriter& w) {
          IndexDescriptor owners;
          owners.SetName("ByOwner");
          owners.SetUnique(true);
          owners.SetFieldCount(1);
          owners.SetFieldNumber(0, 2);
          w.WriteNumber(bob.cursor);
          bob.WritePosition(w);
          w.Write(owners.Bytes());
          w.WriteBool(false);
          w.WriteBool(true);
        });
        break;
    }
    EXPECT_EQ(first.code, frame::kCallbackResult);
    if (first.code == frame::kCallbackResult) {
      ItemReader reader(first.payload);
      const int16_t kind = reader.ReadNumber<int16_t>();
      EXPECT_TRUE(kind == frame::kCallbackFilter || kind == frame::kCallbackQueryProgress ||
                  kind == frame::kCallbackDataLost)
          << "kind " << kind;
    }
    return first;
  }

  // The nested request of the case, on the objects the waiting request stands on: the cursor it
  // walks (for a statement, its result's), the database, the filter, the statement.
  static Frame SendNested(SceneClient& bob, Waiting waiting, uint16_t code) {
    const int32_t cursor = waiting == Waiting::kQueryProgress ? bob.result : bob.cursor;
    switch (code) {
      case REQUEST_FREECURSOR:
      case REQUEST_CLOSECURSOR:
        return bob.Ask(code, SceneClient::Handle(cursor));
      case REQUEST_CLOSEDATADIR:
        return bob.Ask(code, SceneClient::Handle(bob.database));
      case REQUEST_DROPFILTER:
        return bob.Ask(code, bob.OnFilter(bob.cursor, bob.filter));
      case REQUEST_FREESTMT:
        return bob.Ask(code, SceneClient::Handle(bob.statement));
      default:
        bob.raw.Send(code);
        return bob.raw.Receive();
    }
  }

  // A second user is served as ever: logs in, opens the database, reads a table.
  void ExpectOthersServed() {
    SceneClient carol(fixture, "carol");
    ASSERT_NE(carol.session, 0);
    carol.database = carol.OpenCompany();
    const int32_t cursor = carol.OpenCursor("Rows1");
    carol.Must(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(cursor));
  }

  ServerFixture fixture;
};

std::vector<NestedCase> NestedCases() {
  std::vector<NestedCase> cases;
  for (const Waiting waiting :
       {Waiting::kActivateFilter, Waiting::kFirstWithFilter, Waiting::kFirstBlockWithFilter, Waiting::kUniqueIndex}) {
    // A cursor's request stands on the cursor, its filters and its database; the statement is
    // another object.
    cases.push_back({waiting, REQUEST_FREECURSOR, Outcome::kRefused});
    cases.push_back({waiting, REQUEST_CLOSECURSOR, Outcome::kRefused});
    cases.push_back({waiting, REQUEST_CLOSEDATADIR, Outcome::kRefused});
    cases.push_back({waiting, REQUEST_DROPFILTER, Outcome::kRefused});
    cases.push_back({waiting, REQUEST_FREESTMT, Outcome::kRuns});
    cases.push_back({waiting, REQUEST_LOGOUT, Outcome::kEndsTheWait});
  }
  // A statement's run stands on the statement, its result cursor and its database; the cursor
  // with the filter is another object.
  cases.push_back({Waiting::kQueryProgress, REQUEST_FREECURSOR, Outcome::kRefused});
  cases.push_back({Waiting::kQueryProgress, REQUEST_CLOSECURSOR, Outcome::kRefused});
  cases.push_back({Waiting::kQueryProgress, REQUEST_CLOSEDATADIR, Outcome::kRefused});
  cases.push_back({Waiting::kQueryProgress, REQUEST_DROPFILTER, Outcome::kRuns});
  cases.push_back({Waiting::kQueryProgress, REQUEST_FREESTMT, Outcome::kRefused});
  cases.push_back({Waiting::kQueryProgress, REQUEST_LOGOUT, Outcome::kEndsTheWait});
  return cases;
}

class NestedRequestCaseTest : public NestedRequestTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(NestedRequestCaseTest, NothingTheWaitingRequestStandsOnIsFreedUnderIt) {
  const NestedCase& c = GetParam();
  SceneClient bob(fixture, "bob");
  ASSERT_NE(bob.session, 0);
  bob.OpenScene();
  const Frame question = StartWaiting(bob, c.waiting);

  const Frame nested = SendNested(bob, c.waiting, c.nested);
  if (c.outcome == Outcome::kEndsTheWait) {
    // No more questions and no reply of the waiting request: the logout's end of the connection.
    EXPECT_EQ(nested.code, kNoReply);
    EXPECT_TRUE(bob.raw.Closed());
    RawClient again(fixture.engine, fixture.MainPort());
    EXPECT_EQ(again.Reconnect(bob.session).code, CAIRN_REMOTECONNECT) << "the session is gone";
    ExpectOthersServed();
    return;
  }
  ExpectOthersServed();  // while bob's request waits
  if (c.outcome == Outcome::kRefused) {
    ASSERT_EQ(nested.code, CAIRN_REMOTECALLBACKERR);
    EXPECT_NE(ReadErrorFields(nested.payload, kEngineVersion).Message.find(kBusyText), std::string::npos);
  } else {
    EXPECT_EQ(nested.code, 0);
  }
  // The waiting request goes on to its end once answered.
  EXPECT_EQ(bob.AnswerUntilReply(question).code, 0);

  // The handles are what the client holds: a refused free freed nothing, a run one is gone.
  bob.Must(REQUEST_GETTABLENAMES, SceneClient::Handle(bob.database));
  bob.Done(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(bob.cursor));
  const bool filter_gone = c.nested == REQUEST_DROPFILTER && c.outcome == Outcome::kRuns;
  EXPECT_EQ(bob.AnswerUntilReply(bob.Ask(REQUEST_DEACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter))).code,
            filter_gone ? CAIRN_REMOTEINVREQUEST : 0);
  const bool statement_gone = c.nested == REQUEST_FREESTMT && c.outcome == Outcome::kRuns;
  EXPECT_EQ(bob.Ask(REQUEST_EXECUTESTMT, bob.Execute(false)).code, statement_gone ? CAIRN_REMOTEINVREQUEST : 0);
  if (!statement_gone) bob.Must(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(bob.result));
}

// While a walk with a callback filter, or a statement's run, waits: what only reads the busy
// database or adds to it runs (table names, a new cursor that reads another table, a new statement,
// a second handle of the database); whatever would change, close or move what the waiting request
// stands on, through any handle of it, is refused; a connect, reconnect or login is refused as
// invalid. The waiting request then ends as it would have, and the same roads are open again.
TEST_F(NestedRequestTest, ANestedRequestMayReadAndAddButNotTouchWhatTheWaitingRequestStandsOn) {
  for (const Waiting waiting : {Waiting::kFirstWithFilter, Waiting::kQueryProgress}) {
    SCOPED_TRACE(NameOf(waiting));
    SceneClient bob(fixture, "bob");
    ASSERT_NE(bob.session, 0);
    bob.OpenScene();
    const Frame question = StartWaiting(bob, waiting);

    bob.Must(REQUEST_GETTABLENAMES, SceneClient::Handle(bob.database));
    const Frame exists = bob.Must(REQUEST_TABLEEXISTS, [&](ItemWriter& w) {
      w.WriteNumber(bob.database);
      w.WriteText("Rows1");
    });
    EXPECT_TRUE(ItemReader(exists.payload).ReadBool());
    const int32_t reader = bob.OpenCursor("Rows1");
    bob.Must(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(reader));
    bob.Must(REQUEST_CREATESTMT, SceneClient::Handle(bob.database));
    const int32_t second = bob.OpenCompany();

    const bool statement = waiting == Waiting::kQueryProgress;
    const int32_t walked = statement ? bob.result : bob.cursor;
    const struct {
      const char* what;
      uint16_t code;
      int32_t handle;
    } roads[] = {
        {"a transaction", REQUEST_STARTTRANS, bob.database},
        {"a commit", REQUEST_COMMITTRANS, bob.database},
        {"a rollback", REQUEST_ROLLBACKTRANS, bob.database},
        {"a backup", REQUEST_BACKUP, bob.database},
        {"a restore", REQUEST_RESTORE, bob.database},
        {"a transaction through a second handle", REQUEST_STARTTRANS, second},
        {"closing the second handle", REQUEST_CLOSEDATADIR, second},
        {"opening the cursor again", REQUEST_OPENCURSOR, walked},
        {"another index", REQUEST_SETINDEXNAME, walked},
        {"a range", REQUEST_SETRANGE, walked},
        {"reading it", REQUEST_READFIRSTRECORDBLOCK, walked},
        {"a filter on it", REQUEST_ADDEXPRFILTER, walked},
        {"preparing the statement again", REQUEST_PREPARESTMT, statement ? bob.statement : 0},
        {"running the statement again", REQUEST_EXECUTESTMT, statement ? bob.statement : 0},
        {"saving its result", REQUEST_SAVERESULT, statement ? bob.statement : 0},
    };
    for (const auto& road : roads) {
      if (road.handle == 0) continue;
      SCOPED_TRACE(road.what);
      const Frame refused = bob.Ask(road.code, SceneClient::Handle(road.handle));
      EXPECT_EQ(refused.code, CAIRN_REMOTECALLBACKERR);
      EXPECT_NE(ReadErrorFields(refused.payload, kEngineVersion).Message.find(kBusyText), std::string::npos);
    }
    for (const uint16_t code : {REQUEST_CONNECTPARAMS, REQUEST_RECONNECT, REQUEST_LOGIN}) {
      SCOPED_TRACE(code);
      bob.raw.Send(code);
      EXPECT_EQ(bob.raw.Receive().code, CAIRN_REMOTEINVREQUEST);
    }

    EXPECT_EQ(bob.AnswerUntilReply(question).code, 0);
    bob.Must(REQUEST_STARTTRANS, [&](ItemWriter& w) {
      w.WriteNumber(bob.database);
      w.WriteNumber<int32_t>(0);
    });
    bob.Must(REQUEST_ROLLBACKTRANS, SceneClient::Handle(bob.database));
    bob.Must(REQUEST_CLOSEDATADIR, SceneClient::Handle(second));
    bob.Done(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(walked));
    bob.raw.Send(REQUEST_LOGOUT);
    EXPECT_TRUE(bob.raw.Closed());
  }
}

// A request nested in a wait may wait for answers of its own, up to three waits at one time; a
// callback asked beyond that takes its kind's default without being sent (a callback filter then
// passes nothing). A logout ends every wait at once, and the session with them.
TEST_F(NestedRequestTest, WaitsNestThreeDeepAtMostAndALogoutEndsThemAll) {
  SceneClient bob(fixture, "bob");
  ASSERT_NE(bob.session, 0);
  bob.OpenScene();
  struct Walk {
    int32_t cursor;
    int32_t filter;
  };
  std::vector<Walk> walks;
  for (int i = 0; i < 4; ++i) {
    const int32_t cursor = bob.OpenCursor("Rows1");
    walks.push_back({cursor, FirstNumber(bob.Must(REQUEST_ADDCALLBACKFILTER, [&](ItemWriter& w) {
                       w.WriteNumber(cursor);
                       w.WriteBool(false);
                       w.WriteBool(false);
                     }))});
  }
  std::vector<Frame> questions;
  for (int i = 0; i < 3; ++i) {
    questions.push_back(bob.Ask(REQUEST_ACTIVATEFILTER, bob.OnFilter(walks[i].cursor, walks[i].filter)));
    ASSERT_EQ(questions.back().code, frame::kCallbackResult) << "wait " << i + 1;
  }
  const Frame fourth = bob.Ask(REQUEST_ACTIVATEFILTER, bob.OnFilter(walks[3].cursor, walks[3].filter));
  ASSERT_EQ(fourth.code, 0);
  ItemReader state(fourth.payload);
  state.ReadNumber<double>();
  state.ReadNumber<int32_t>();
  state.ReadNumber<int32_t>();
  EXPECT_EQ(state.ReadNumber<int32_t>(), 0) << "no record passed the unasked filter";

  // The innermost wait answered to its end; then a logout while two still wait.
  const Frame third = bob.AnswerUntilReply(questions[2]);
  EXPECT_EQ(third.code, 0);
  bob.raw.Send(REQUEST_LOGOUT);
  EXPECT_EQ(bob.raw.Receive().code, kNoReply);
  EXPECT_TRUE(bob.raw.Closed());
  RawClient again(fixture.engine, fixture.MainPort());
  EXPECT_EQ(again.Reconnect(bob.session).code, CAIRN_REMOTECONNECT);
  ExpectOthersServed();
}

// An administrator who removes a session while one of its requests waits for an answer ends the
// wait (the question counts as unanswered, the request returns) and then the session, within
// seconds and without the client's answer.
TEST_F(NestedRequestTest, AnAdministratorsRemovalEndsTheWaitingRequestThenTheSession) {
  SceneClient bob(fixture, "bob");
  ASSERT_NE(bob.session, 0);
  bob.OpenScene();
  StartWaiting(bob, Waiting::kActivateFilter);
  AdminClient admin(fixture.engine, fixture.AdminPort());
  ASSERT_TRUE(admin.LoggedIn());
  const auto asked = std::chrono::steady_clock::now();
  const Frame reply = admin.Ask(REQUEST_REMOVESESSION, [&](ItemWriter& w) { w.WriteNumber(bob.session); });
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  ASSERT_EQ(reply.code, 0);
  EXPECT_TRUE(ItemReader(reply.payload).ReadBool());
  EXPECT_TRUE(bob.raw.Closed());
  RawClient again(fixture.engine, fixture.MainPort());
  EXPECT_EQ(again.Reconnect(bob.session).code, CAIRN_REMOTECONNECT);
  ExpectOthersServed();
}

// A running UPDATE works in a transaction of its own; a nested request's SQL transaction statement
// would end it under the UPDATE, and is refused as the transaction requests are. Its other SQL
// runs. The UPDATE then changes every row.
TEST_F(NestedRequestTest, ASqlTransactionStatementIsRefusedAsTheTransactionRequestsAre) {
  SceneClient bob(fixture, "bob");
  ASSERT_NE(bob.session, 0);
  bob.OpenScene();
  const int32_t update = bob.Prepared("UPDATE Rows1 SET Counter = Counter + 1000");
  const Frame question = bob.Ask(REQUEST_EXECUTESTMT, SceneClient::Execute(update, true));
  ASSERT_EQ(question.code, frame::kCallbackResult);
  for (const char* sql : {"ROLLBACK", "COMMIT", "START TRANSACTION"}) {
    SCOPED_TRACE(sql);
    const Frame refused = bob.Ask(REQUEST_EXECUTESTMT, SceneClient::Execute(bob.Prepared(sql), false));
    EXPECT_EQ(refused.code, CAIRN_REMOTECALLBACKERR);
    EXPECT_NE(ReadErrorFields(refused.payload, kEngineVersion).Message.find(kBusyText), std::string::npos);
  }
  bob.Must(REQUEST_EXECUTESTMT, SceneClient::Execute(bob.Prepared("SELECT * FROM Rows1 WHERE Owner = 3"), false));
  EXPECT_EQ(bob.AnswerUntilReply(question).code, 0);

  const std::vector<Bytes> counted = ItemsOf(bob.Must(
      REQUEST_EXECUTESTMT, SceneClient::Execute(bob.Prepared("SELECT * FROM Rows1 WHERE Counter >= 1000"), false)));
  int32_t rows = 0;
  std::memcpy(&rows, counted.at(4).data(), sizeof rows);  // time, rows affected, record number, physical, count
  EXPECT_EQ(rows, kSceneRows);
}

// The requests a client nests in a question of a multi-record read, each asking its own questions
// or sending its own notices.
enum class Asking { kActivateAnotherFilter, kSelectWithProgress, kStreamWithProgress };

const char* NameOf(Asking asking) {
  switch (asking) {
    case Asking::kActivateAnotherFilter:
      return "ActivateAnotherCallbackFilter";
    case Asking::kSelectWithProgress:
      return "SelectWithProgress";
    case Asking::kStreamWithProgress:
      return "SaveToStreamWithProgress";
  }
  return "";
}

// The counters of the records a reply of 250 or 260 carries (per record: status, state, record).
std::vector<int32_t> CountersRead(const Frame& reply) {
  constexpr size_t kPerRecord = 12;
  const std::vector<Bytes> items = ItemsOf(reply);
  std::vector<int32_t> counters;
  for (size_t at = kPerRecord - 1; at < items.size(); at += kPerRecord) {
    int32_t counter = 0;
    std::memcpy(&counter, items[at].data() + table_testing::kCounter + 1, sizeof counter);
    counters.push_back(counter);
  }
  return counters;
}

// A read of five records through a callback filter asks the client about each record; at the
// third question the client sends a request that asks questions (or sends notices) of its own,
// answers them, then answers the read's question. The read's reply comes whole after it: every
// record in order, none lost to what the nested request sent meanwhile.
TEST_F(NestedRequestTest, AReadsReplyComesWholeAfterANestedRequestThatAsksQuestionsOfItsOwn) {
  for (const Asking asking :
       {Asking::kActivateAnotherFilter, Asking::kSelectWithProgress, Asking::kStreamWithProgress}) {
    SCOPED_TRACE(NameOf(asking));
    SceneClient bob(fixture, "bob");
    ASSERT_NE(bob.session, 0);
    bob.database = bob.OpenCompany();
    bob.cursor = bob.OpenCursor("Rows0");
    bob.filter = FirstNumber(bob.Must(REQUEST_ADDCALLBACKFILTER, [&](ItemWriter& w) {
      w.WriteNumber(bob.cursor);
      w.WriteBool(false);
      w.WriteBool(false);
    }));
    bob.Done(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
    const int32_t other = bob.OpenCursor("Rows1");
    const int32_t other_filter = FirstNumber(bob.Must(REQUEST_ADDCALLBACKFILTER, [&](ItemWriter& w) {
      w.WriteNumber(other);
      w.WriteBool(false);
      w.WriteBool(false);
    }));
    const int32_t select = bob.Prepared("SELECT * FROM Rows1 WHERE Counter >= 0");

    Frame reply = bob.Ask(REQUEST_GETNEXTRECORD, [&](ItemWriter& w) {
      w.WriteNumber(bob.cursor);
      bob.WritePosition(w);
      w.WriteNumber<int32_t>(5);
    });
    for (int question = 1; question < 3 && reply.code == frame::kCallbackResult; ++question) {
      reply = bob.Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) { w.WriteBool(true); });
    }
    ASSERT_EQ(reply.code, frame::kCallbackResult) << "the read's third question";

    Frame nested;
    switch (asking) {
      case Asking::kActivateAnotherFilter:
        nested = bob.Ask(REQUEST_ACTIVATEFILTER, bob.OnFilter(other, other_filter));
        break;
      case Asking::kSelectWithProgress:
        nested = bob.Ask(REQUEST_EXECUTESTMT, SceneClient::Execute(select, true));
        break;
      case Asking::kStreamWithProgress:
        nested = bob.Ask(REQUEST_SAVETOSTREAM, [&](ItemWriter& w) {
          w.WriteNumber(other);
          bob.WritePosition(w);
          w.WriteByte(0);
          w.WriteBool(true);
        });
        break;
    }
    EXPECT_EQ(nested.code, frame::kCallbackResult) << "the nested request asks or tells first";
    EXPECT_EQ(bob.AnswerUntilReply(nested).code, 0);

    reply = bob.AnswerUntilReply(bob.Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) { w.WriteBool(true); }));
    ASSERT_EQ(reply.code, 0);
    EXPECT_EQ(CountersRead(reply), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    bob.raw.Send(REQUEST_LOGOUT);
    EXPECT_TRUE(bob.raw.Closed());
  }
}

// After a read ahead through a callback filter the server's cursor stands past the record the client
// shows, and the next request with a position block first puts it back there, which asks the client
// about that record. Each such request still reads its own items after the answer, and succeeds.
TEST_F(NestedRequestTest, ARequestThatPutsTheCursorBackAfterAReadAheadReadsItsOwnItems) {
  SceneClient bob(fixture, "bob");
  ASSERT_NE(bob.session, 0);
  bob.OpenScene();
  bob.Done(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
  const TableDefinition rows = table_testing::CounterTable();
  const auto transfer = [&](ItemWriter& w) {
    w.WriteText("rows.txt");
    w.WriteByte(',');
    w.WriteNumber(static_cast<uint16_t>(rows.Fields.size()));
    for (const FieldDescriptor& field : rows.Fields) w.Write(field.Bytes());
    w.WriteText("yyyy-mm-dd");
    w.WriteText("hh:nn:ss");
    w.WriteByte('.');
    w.WriteBool(false);
    w.WriteBool(false);
  };
  IndexDescriptor owners;
  owners.SetName("ByOwner");
  owners.SetFieldCount(1);
  owners.SetFieldNumber(0, 2);
  Bytes stream;
  Bytes shown_bookmark;
  Bytes shown_record;
  const auto changed_values = [](ItemWriter& w) {
    for (const int32_t value : {1'000, 3}) {
      Bytes field(5, 1);
      std::memcpy(field.data() + 1, &value, sizeof value);
      w.Write(field);
    }
  };
  struct Case {
    const char* what;
    uint16_t code;
    WriteItems items;  // after the position block, or after the handle where it has none
    bool positioned = true;
  };
  const Case cases[] = {
      {"save to a stream", REQUEST_SAVETOSTREAM,
       [](ItemWriter& w) {
         w.WriteByte(0);
         w.WriteBool(false);
       }},
      {"load from a stream", REQUEST_LOADFROMSTREAM,
       [&](ItemWriter& w) {
         w.WriteNumber(static_cast<int32_t>(stream.size()));
         w.Write(stream);
         w.WriteByte(0);
         w.WriteBool(false);
         w.WriteBool(false);
       }},
      {"export", REQUEST_EXPORTTABLE, transfer},
      {"import", REQUEST_IMPORTTABLE, transfer},
      {"add an index", REQUEST_ADDSECONDARYINDEX,
       [&](ItemWriter& w) {
         w.Write(owners.Bytes());
         w.WriteBool(false);
         w.WriteBool(false);
       }},
      {"drop the index", REQUEST_DELETEINDEX, [](ItemWriter& w) { w.WriteText("ByOwner"); }},
      {"drop every index", REQUEST_DELETEALLINDEXES, {}},
      {"change the shown record by its bookmark", REQUEST_UPDATERECORDBLOCK,
       [&](ItemWriter& w) {
         w.Write(shown_record);
         w.Write(shown_bookmark);
         changed_values(w);
       },
       false},
      {"deactivate the filter", REQUEST_DEACTIVATEFILTER, [&](ItemWriter& w) { w.WriteNumber(bob.filter); }},
      {"activate it again", REQUEST_ACTIVATEFILTER, [&](ItemWriter& w) { w.WriteNumber(bob.filter); }},
      {"drop the filter", REQUEST_DROPFILTER, [&](ItemWriter& w) { w.WriteNumber(bob.filter); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // From the first record, five ahead; the client shows the second.
    bob.Done(REQUEST_SETTOBEGIN, SceneClient::Handle(bob.cursor));
    const std::vector<Bytes> read = ItemsOf(bob.Done(REQUEST_GETNEXTRECORD, [&](ItemWriter& w) {
      w.WriteNumber(bob.cursor);
      bob.WritePosition(w);
      w.WriteNumber<int32_t>(5);
    }));
    ASSERT_GE(read.size(), 24u);
    shown_bookmark = read.at(12 + 8);
    shown_record = read.at(12 + 11);
    Frame reply = bob.Ask(c.code, [&](ItemWriter& w) {
      w.WriteNumber(bob.cursor);
      if (c.positioned) {
        w.Write(shown_bookmark);
        w.WriteBool(false);
        w.WriteBool(false);
      }
      if (c.items) c.items(w);
    });
    EXPECT_EQ(reply.code, frame::kCallbackResult) << "putting the cursor back asks about the record";
    reply = bob.AnswerUntilReply(reply);
    EXPECT_EQ(reply.code, 0) << ReadErrorFields(reply.payload, kEngineVersion).Message;
    if (reply.code != 0) continue;
    if (c.code == REQUEST_SAVETOSTREAM) stream = ItemsOf(reply).at(1);
    if (c.code == REQUEST_UPDATERECORDBLOCK) {
      int32_t written = 0;
      std::memcpy(&written, ItemsOf(reply).at(10).data(), sizeof written);  // after the state
      EXPECT_EQ(written, 1);
    }
  }
}

// The requests that apply a callback filter to a table, each stopped at its third question.
enum class Applying { kActivation, kRecordRead, kBlockRead };

const char* NameOf(Applying applying) {
  switch (applying) {
    case Applying::kActivation:
      return "ActivateCallbackFilter";
    case Applying::kRecordRead:
      return "ReadFiveRecords";
    case Applying::kBlockRead:
      return "ReadABlockOfFive";
  }
  return "";
}

// While a request of one user applies a callback filter to a table and waits for the client's
// answer, another user restores that table from a backup taken before every key of it moved; the
// client's filter then keeps nothing more, so the request walks on over the restored table. The
// restore waits for the request, or the request is told the table changed under it, or goes on on
// the restored table; it is never told that the table is damaged, and the table checks clean.
// Small caches, so the walk reads the restored files rather than pages it kept.
class NestedRequestSmallCacheTest : public NestedRequestTest {
 protected:
  NestedRequestSmallCacheTest() : NestedRequestTest(true) {}
};

TEST_F(NestedRequestSmallCacheTest, ARestoreWhileAFilterWaitsIsNoDamageToTheWaitingRequest) {
  constexpr int32_t kLedgerRows = 1'000;
  {
    table_testing::Fixture local(fixture.dir.File("Company"));
    TableDefinition ledger = table_testing::CounterTable();
    IndexDescriptor primary;
    primary.SetUnique(true);
    primary.SetFieldNumber(0, 1);
    ledger.Primary = primary;
    CursorHandle rows =
        local.database->OpenCursor({.table_name = "Ledger", .open = {.exclusive = true}, .leave_closed = true});
    rows->CreateTable({.definition = ledger, .open_after = true});
    for (int32_t counter = 0; counter < kLedgerRows; ++counter) {
      Bytes record(static_cast<size_t>(rows->GetRecordSize()), 0);
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
      rows->AppendRecord(record);
    }
  }
  SceneClient carol(fixture, "carol");
  ASSERT_NE(carol.session, 0);
  carol.database = carol.OpenCompany();
  const auto backup_items = [&](ItemWriter& w) {
    w.WriteNumber(carol.database);
    w.WriteText("ledger.bkp");
  };
  carol.Must(REQUEST_BACKUP, [&](ItemWriter& w) {
    backup_items(w);
    w.WriteText("Ledger");
    w.WriteByte(0);
    w.WriteTexts({"Ledger"});
    w.WriteBool(false);
    w.WriteBool(false);
  });
  for (const Applying applying : {Applying::kActivation, Applying::kRecordRead, Applying::kBlockRead}) {
    SCOPED_TRACE(NameOf(applying));
    // Every key moves, so the backup's index differs from the one the request walks.
    const int32_t shrink = carol.Prepared("UPDATE Ledger SET Counter = Counter + 10000");
    carol.Done(REQUEST_EXECUTESTMT, SceneClient::Execute(shrink, false));
    carol.Must(REQUEST_FREESTMT, SceneClient::Handle(shrink));
    SceneClient bob(fixture, "bob");
    ASSERT_NE(bob.session, 0);
    bob.database = bob.OpenCompany();
    bob.cursor = bob.OpenCursor("Ledger");
    bob.filter = FirstNumber(bob.Must(REQUEST_ADDCALLBACKFILTER, [&](ItemWriter& w) {
      w.WriteNumber(bob.cursor);
      w.WriteBool(false);
      w.WriteBool(false);
    }));
    Frame reply;
    switch (applying) {
      case Applying::kActivation:
        reply = bob.Ask(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
        break;
      case Applying::kRecordRead:
        bob.Done(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
        reply = bob.Ask(REQUEST_GETNEXTRECORD, [&](ItemWriter& w) {
          w.WriteNumber(bob.cursor);
          bob.WritePosition(w);
          w.WriteNumber<int32_t>(200);
        });
        break;
      case Applying::kBlockRead:
        bob.Done(REQUEST_ACTIVATEFILTER, bob.OnFilter(bob.cursor, bob.filter));
        reply = bob.Ask(REQUEST_READFIRSTRECORDBLOCK, [&](ItemWriter& w) {
          w.WriteNumber(bob.cursor);
          w.WriteNumber<int32_t>(200);
        });
        break;
    }
    for (int question = 1; question < 3 && reply.code == frame::kCallbackResult; ++question) {
      reply = bob.Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) { w.WriteBool(true); });
    }
    ASSERT_EQ(reply.code, frame::kCallbackResult) << "the third question";

    // The restore may wait for the waiting request, so it goes on beside the client's answers.
    std::atomic<int> restored{-1};
    std::thread restore([&] {
      restored = carol
                     .Ask(REQUEST_RESTORE,
                          [&](ItemWriter& w) {
                            backup_items(w);
                            w.WriteTexts({"Ledger"});
                            w.WriteBool(false);
                            w.WriteBool(false);
                          })
                     .code;
    });
    server_testing::Eventually([&] { return restored.load() != -1; }, std::chrono::seconds(3));
    // The client's filter keeps no record after the restore, so the request walks on past them.
    do {
      reply = bob.Ask(REQUEST_CALLBACKRESPONSE, [](ItemWriter& w) { w.WriteBool(false); });
    } while (reply.code == frame::kCallbackResult);
    restore.join();
    const ErrorContext error = ReadErrorFields(reply.payload, kEngineVersion);
    EXPECT_NE(reply.code, CAIRN_INDEXCORRUPT) << error.Message;
    EXPECT_TRUE(reply.code == 0 || reply.code == CAIRN_KEYORRECDELETED) << reply.code << ": " << error.Message;
    EXPECT_EQ(restored.load(), 0);

    // The waiting request's cursor reads the table again, and the table checks clean.
    bob.Done(REQUEST_READFIRSTRECORDBLOCK, SceneClient::Block(bob.cursor));
    bob.raw.Send(REQUEST_LOGOUT);
    EXPECT_TRUE(bob.raw.Closed());
    const int32_t check = FirstNumber(carol.Must(REQUEST_CREATECURSOR, SceneClient::Handle(carol.database)));
    // Verifying needs the table alone, which it is once the server has ended bob's session.
    Frame verified;
    server_testing::Eventually([&] {
      verified = carol.Ask(REQUEST_REPAIRTABLE, [&](ItemWriter& w) {
        w.WriteNumber(check);
        w.WriteText("Ledger");
        w.WriteBool(true);
        w.WriteByte(0);
        w.WriteBool(false);
        w.WriteBool(false);
        w.WriteBool(false);
      });
      return verified.code != CAIRN_OSEACCES;
    });
    ASSERT_EQ(verified.code, 0) << ReadErrorFields(verified.payload, kEngineVersion).Message;
    EXPECT_TRUE(ItemReader(verified.payload).ReadBool()) << "the table checks clean";
    carol.Must(REQUEST_FREECURSOR, SceneClient::Handle(check));
  }
}

INSTANTIATE_TEST_SUITE_P(EachWaitingAndNestedRequest, NestedRequestCaseTest, ::testing::ValuesIn(NestedCases()),
                         [](const ::testing::TestParamInfo<NestedCase>& info) {
                           return std::string(NameOf(info.param.waiting)) + "_" + std::to_string(info.param.nested);
                         });

}  // namespace
}  // namespace cairn
