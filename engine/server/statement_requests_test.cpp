// The statement requests through the engine's own link: statements made in a database by its
// handle, prepared and executed with parameters, their results read through the result cursor's
// handle, the transaction a START TRANSACTION names, the result saved into a database the user may
// make tables in, the refusals, the progress question of a long change (also when the client goes
// away while it is asked) and what the log keeps of a failed statement.
#include "engine/server/threads/statement_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/sql/query_statement.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::Eventually;
using server_testing::LinkClient;
using server_testing::ServerFixture;

constexpr int32_t kRows = 400;

class StatementRequestsTest : public ::testing::Test {
 protected:
  StatementRequestsTest() {
    RegisterLocalKinds();
    fixture.Start();
    for (const char* name : {"Company", "Archive", "Closed"}) {
      std::filesystem::create_directories(fixture.dir.File(name));
      fixture.Configuration().AddDatabase(name, "", fixture.dir.File(name));
    }
    for (const auto& [user, rights] : {std::pair{"ann", kAllRights}, std::pair{"bob", 1}}) {
      fixture.AddUser(user, "secret");
      fixture.Configuration().AddDatabaseUser("Company", user, rights);
      fixture.Configuration().AddDatabaseUser("Archive", user, rights);
    }
    // ann may read the third database but make no table in it.
    fixture.Configuration().AddDatabaseUser("Closed", "ann", 1);
  }

  struct Client {
    std::unique_ptr<LinkClient> link;
    RemoteDatabaseHandle company;
  };
  Client Connect(const std::string& user) {
    Client client{std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), user, "secret"), {}};
    client.link->Open();
    client.company = client.link->session->OpenRemoteDatabase("Company");
    return client;
  }
  static RemoteConnection& LinkOf(Client& client) { return *client.link->link; }

  int32_t MakeStatement(Client& client) {
    RemoteCall call(LinkOf(client), REQUEST_CREATESTMT);
    call.WriteInt32(client.company->ServerHandle());
    call.Send();
    return call.ReadInt32();
  }
  static void WriteSql(RemoteCall& call, const std::string& sql) {
    call.WriteInt32(static_cast<int32_t>(sql.size()));
    call.WriteItems(server_testing::Payload(
        [&](ItemWriter& w) { w.Write(std::span(reinterpret_cast<const uint8_t*>(sql.data()), sql.size())); }));
  }
  struct Prepared {
    uint8_t kind = 0;
    bool live = false;
    int32_t parameters = 0;
    std::string target;
    int32_t result = 0;  // the result cursor's handle
    int32_t record_count = 0;
  };
  // What a prepare replies, read as far as a test needs it.
  Prepared Prepare(Client& client, int32_t statement, const std::string& sql, bool live = false) {
    RemoteCall call(LinkOf(client), REQUEST_PREPARESTMT);
    call.WriteInt32(statement);
    WriteSql(call, sql);
    call.WriteBool(live);
    call.WriteInt32(-1);
    call.WriteInt32(1);
    call.WriteInt32(1);
    call.Send();
    Prepared prepared;
    prepared.kind = call.ReadByte();
    prepared.live = call.ReadBool();
    call.ReadBool();
    call.ReadBool();
    prepared.parameters = call.ReadInt32();
    if (prepared.kind != 1) {
      prepared.target = call.ReadText();
      return prepared;
    }
    if (prepared.live) {
      EXPECT_EQ(call.ReadText(), "Company");
      EXPECT_EQ(call.ReadInt32(), client.company->ServerHandle());
    }
    prepared.result = call.ReadInt32();
    return prepared;
  }
  struct Executed {
    int32_t rows = 0;
    std::string plan;
    std::vector<std::string> tables;
    int32_t record_count = -1;
  };
  // Executes with int32 parameters; progress asks for the progress question, answered by onProgress.
  Executed Execute(Client& client, int32_t statement, uint8_t kind, const std::vector<int32_t>& values = {},
                   bool plan = false, bool progress = false, const std::function<bool(int16_t)>& onProgress = {}) {
    RemoteCall call(LinkOf(client), REQUEST_EXECUTESTMT);
    call.WriteInt32(statement);
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) {
      w.WriteNumber(static_cast<uint16_t>(values.size()));
      for (size_t i = 0; i < values.size(); ++i) w.Write(IntegerDescriptor().Bytes());
      for (int32_t value : values) {
        Bytes entry(5, 1);
        std::memcpy(entry.data() + 1, &value, 4);
        w.Write(entry);
      }
    }));
    call.WriteBool(plan);
    call.WriteBool(progress);
    call.WriteBool(false);
    call.WriteBool(false);
    call.Send([&](int16_t callback) {
      ASSERT_EQ(callback, 3);
      const int16_t percent = call.ReadInt16();
      call.ReadBool();
      const bool abort = onProgress(percent);
      LinkOf(client).AnswerCallback({{static_cast<uint8_t>(abort ? 1 : 0)}});
    });
    call.ReadDouble();
    Executed executed;
    executed.rows = call.ReadInt32();
    if (plan) {
      const int32_t length = call.ReadInt32();
      executed.plan.resize(static_cast<size_t>(length));
      call.ReadBytes(std::span(reinterpret_cast<uint8_t*>(executed.plan.data()), executed.plan.size()));
    }
    if (kind == 1) {
      call.ReadInt32();
      call.ReadInt32();
      executed.record_count = call.ReadInt32();
    }
    if (kind == 18) executed.tables = call.ReadTexts();
    return executed;
  }
  static FieldDescriptor IntegerDescriptor() {
    FieldDescriptor field;
    field.SetType(kFieldTypeInteger);
    field.SetFieldSize(4);
    field.SetOffset(999);  // the server lays parameters out itself
    return field;
  }
  // Runs a statement without a result to its end.
  int32_t Run(Client& client, const std::string& sql, const std::vector<int32_t>& values = {}) {
    const int32_t statement = MakeStatement(client);
    const Prepared prepared = Prepare(client, statement, sql);
    const int32_t rows = Execute(client, statement, prepared.kind, values).rows;
    Free(client, statement);
    return rows;
  }
  void Free(Client& client, int32_t statement) {
    RemoteCall call(LinkOf(client), REQUEST_FREESTMT);
    call.WriteInt32(statement);
    call.Send();
  }
  // The error code of a request the test writes whole, 0 when it succeeds.
  static uint16_t CodeOf(const std::function<void()>& request) {
    try {
      request();
    } catch (const ECairnEngineError& error) {
      return error.Code();
    }
    return 0;
  }
  void MakeLedger(Client& client, int32_t rows) {
    Run(client, "CREATE TABLE Ledger (Id INTEGER, Amount INTEGER)");
    const int32_t statement = MakeStatement(client);
    Prepare(client, statement, "INSERT INTO Ledger (Id, Amount) VALUES (?, ?)");
    for (int32_t id = 1; id <= rows; ++id) Execute(client, statement, 2, {id, id * 10});
    Free(client, statement);
  }
  int32_t CountOf(Client& client, const std::string& sql) {
    const int32_t statement = MakeStatement(client);
    const Prepared prepared = Prepare(client, statement, sql);
    const int32_t count = Execute(client, statement, prepared.kind).record_count;
    Free(client, statement);
    return count;
  }

  ServerFixture fixture;
};

TEST_F(StatementRequestsTest, StatementsPrepareAndRunWithParametersAndTheirResultsReadThroughTheirCursor) {
  Client ann = Connect("ann");
  MakeLedger(ann, 5);
  const int32_t statement = MakeStatement(ann);
  const Prepared prepared = Prepare(ann, statement, "SELECT Id, Amount FROM Ledger WHERE Amount > ?");
  EXPECT_EQ(prepared.kind, 1);
  EXPECT_EQ(prepared.parameters, 1);
  ASSERT_NE(prepared.result, 0);
  const Executed executed = Execute(ann, statement, 1, {20}, true);
  EXPECT_EQ(executed.record_count, 3);
  EXPECT_FALSE(executed.plan.empty());
  // The result cursor answers the cursor requests by the handle the prepare gave.
  RemoteCall first(LinkOf(ann), REQUEST_SETTOBEGIN);
  first.WriteInt32(prepared.result);
  first.Send();
  first.ReadInt32();
  first.ReadInt32();
  EXPECT_EQ(first.ReadInt32(), 3);
  // Run again with another value, the same handle reads the new result.
  EXPECT_EQ(Execute(ann, statement, 1, {40}).record_count, 1);

  const Prepared update = Prepare(ann, statement, "UPDATE Ledger SET Amount = Amount + 1 WHERE Id <= 2");
  EXPECT_EQ(update.kind, 3);
  EXPECT_EQ(update.target, "Ledger");
  EXPECT_EQ(Execute(ann, statement, 3).rows, 2);
  // The old result's handle went with the old preparation.
  EXPECT_EQ(CodeOf([&] {
              RemoteCall call(LinkOf(ann), REQUEST_SETTOBEGIN);
              call.WriteInt32(prepared.result);
              call.Send();
            }),
            CAIRN_REMOTEINVREQUEST);
  Free(ann, statement);
  EXPECT_EQ(CountOf(ann, "SELECT * FROM Ledger WHERE Amount = 11 OR Amount = 21"), 2);
}

TEST_F(StatementRequestsTest, StartTransactionRepliesTheTablesItNamesAndTheServerKeepsTheTransaction) {
  Client ann = Connect("ann");
  MakeLedger(ann, 2);
  const int32_t statement = MakeStatement(ann);
  const Prepared start = Prepare(ann, statement, "START TRANSACTION WITH Ledger");
  EXPECT_EQ(start.kind, 18);
  EXPECT_EQ(Execute(ann, statement, 18).tables, std::vector<std::string>{"Ledger"});
  EXPECT_EQ(Run(ann, "DELETE FROM Ledger"), 2);
  Run(ann, "ROLLBACK");
  EXPECT_EQ(CountOf(ann, "SELECT * FROM Ledger"), 2);
  Free(ann, statement);
}

TEST_F(StatementRequestsTest, AResultIsSavedOnlyIntoADatabaseTheUserMayMakeTablesIn) {
  Client ann = Connect("ann");
  MakeLedger(ann, 3);
  const int32_t statement = MakeStatement(ann);
  Prepare(ann, statement, "SELECT * FROM Ledger");
  Execute(ann, statement, 1);
  auto save = [&](const std::string& database, const std::string& table) {
    return CodeOf([&] {
      RemoteCall call(LinkOf(ann), REQUEST_SAVERESULT);
      call.WriteInt32(statement);
      call.WriteText(database);
      call.WriteText(table);
      call.WriteBool(false);
      call.Send();
    });
  };
  EXPECT_EQ(save("", "Copy"), 0);
  EXPECT_EQ(CountOf(ann, "SELECT * FROM Copy"), 3);
  EXPECT_EQ(save("Archive", "Kept"), 0);
  EXPECT_TRUE(std::filesystem::exists(fixture.dir.File("Archive/Kept.dat")));
  struct Refusal {
    const char* why;
    std::string database;
    std::string table;
    uint16_t code;
  };
  for (const Refusal& refusal : {
           Refusal{"a database the configuration does not offer", "Nowhere", "T", CAIRN_REMOTENODB},
           Refusal{"a folder", fixture.dir.File("Archive"), "T", CAIRN_REMOTENODB},
           Refusal{"a database without the create right", "Closed", "T", CAIRN_REMOTENOTAUTH},
           Refusal{"a table name with a folder", "Archive", "../x", kErrorInvalidTableName},
       }) {
    SCOPED_TRACE(refusal.why);
    EXPECT_EQ(save(refusal.database, refusal.table), refusal.code);
  }
  EXPECT_FALSE(std::filesystem::exists(fixture.dir.File("x.dat")));
  EXPECT_FALSE(std::filesystem::exists(fixture.dir.File("Closed/T.dat")));
  Free(ann, statement);

  // A user who may only read the statement's database saves nothing into it.
  Client bob = Connect("bob");
  const int32_t his = MakeStatement(bob);
  Prepare(bob, his, "SELECT * FROM Ledger");
  Execute(bob, his, 1);
  EXPECT_EQ(CodeOf([&] {
              RemoteCall call(LinkOf(bob), REQUEST_SAVERESULT);
              call.WriteInt32(his);
              call.WriteText("");
              call.WriteText("Mine");
              call.WriteBool(false);
              call.Send();
            }),
            CAIRN_REMOTENOTAUTH);
}

TEST_F(StatementRequestsTest, HandlesCountsAndLengthsThatAreNotTheClientsOwnAreRefused) {
  Client ann = Connect("ann");
  Client bob = Connect("bob");
  MakeLedger(ann, 1);
  const int32_t anns = MakeStatement(ann);
  Prepare(ann, anns, "SELECT * FROM Ledger");
  struct Refusal {
    const char* why;
    std::function<void()> request;
    uint16_t code;
  };
  const std::vector<Refusal> refusals = {
      {"another session's statement",
       [&] {
         RemoteCall call(LinkOf(bob), REQUEST_EXECUTESTMT);
         call.WriteInt32(anns);
         call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
         call.Send();
       },
       CAIRN_REMOTEINVREQUEST},
      {"a database handle as a statement", [&] { Free(ann, ann.company->ServerHandle()); }, CAIRN_REMOTEINVREQUEST},
      {"more than 1024 parameters",
       [&] {
         RemoteCall call(LinkOf(ann), REQUEST_EXECUTESTMT);
         call.WriteInt32(anns);
         call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(1'025); }));
         call.Send();
       },
       CAIRN_UNCOMPRESS},
      {"an SQL length that is not the text's",
       [&] {
         RemoteCall call(LinkOf(ann), REQUEST_PREPARESTMT);
         call.WriteInt32(anns);
         call.WriteInt32(1'000);
         call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.Write(Bytes{'S'}); }));
         call.Send();
       },
       CAIRN_UNCOMPRESS},
      {"a parameter value longer than its descriptor",
       [&] {
         RemoteCall call(LinkOf(ann), REQUEST_EXECUTESTMT);
         call.WriteInt32(anns);
         call.WriteItems(server_testing::Payload([](ItemWriter& w) {
           w.WriteNumber<uint16_t>(1);
           w.Write(IntegerDescriptor().Bytes());
           w.Write(Bytes(64, 1));
         }));
         call.Send();
       },
       CAIRN_UNCOMPRESS},
      {"an export to a file outside the transfer folder", [&] { Run(ann, "EXPORT TABLE Ledger TO \"../../x.txt\""); },
       CAIRN_REMOTEINVREQUEST},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    EXPECT_EQ(CodeOf(refusal.request), refusal.code);
  }
  EXPECT_FALSE(std::filesystem::exists(fixture.dir.File("x.txt")));
}

TEST_F(StatementRequestsTest, ALongChangeAsksItsProgressAndStopsWhenTheClientAbortsOrGoesAway) {
  Client ann = Connect("ann");
  MakeLedger(ann, kRows);
  const int32_t statement = MakeStatement(ann);
  Prepare(ann, statement, "UPDATE Ledger SET Amount = 0");
  std::vector<int16_t> percents;
  Execute(ann, statement, 3, {}, false, true, [&](int16_t percent) {
    percents.push_back(percent);
    return false;
  });
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(CountOf(ann, "SELECT * FROM Ledger WHERE Amount = 0"), kRows);

  // Aborted at the first question, the statement ends; the rows it did not reach keep their value.
  Prepare(ann, statement, "UPDATE Ledger SET Amount = 1");
  Execute(ann, statement, 3, {}, false, true, [](int16_t) { return true; });
  EXPECT_LT(CountOf(ann, "SELECT * FROM Ledger WHERE Amount = 1"), kRows);

  // A client that goes away while it is asked makes the statement abort, and the server serves on.
  Client gone = Connect("ann");
  const int32_t his = MakeStatement(gone);
  Prepare(gone, his, "UPDATE Ledger SET Amount = 2");
  try {
    Execute(gone, his, 3, {}, false, true, [&](int16_t) -> bool {
      // The connection drops before it answers.
      gone.link->link->DropSocketForTest();
      throw std::runtime_error("gone");
    });
  } catch (...) {
  }
  // Once the server let the connection go, the statement had ended short of the last row.
  const std::shared_ptr<TBaseSession> session = fixture.server->Sessions().Find(gone.link->link->SessionId());
  ASSERT_TRUE(session);
  ASSERT_TRUE(Eventually([&] { return session->Thread() == nullptr; }));
  EXPECT_LT(CountOf(ann, "SELECT * FROM Ledger WHERE Amount = 2"), kRows);
}

TEST_F(StatementRequestsTest, AFailedStatementIsLoggedByItsKindAndBeginningWithoutItsSecrets) {
  struct Case {
    uint8_t kind;
    std::string sql;
    std::string logged;
  };
  for (const Case& c : {
           Case{1, "SELECT * FROM t ENCRYPTED WITH 'hush'", "SELECT [SELECT * FROM t ENCRYPTED WITH '********']"},
           Case{0, std::string(70, 'x'), "statement [" + std::string(60, 'x') + "...]"},
           Case{3, "UPDATE t SET a = 1", "UPDATE [UPDATE t SET a = 1]"},
       }) {
    EXPECT_EQ(StatementLogText(c.kind, c.sql), c.logged);
  }
  Client ann = Connect("ann");
  const int32_t statement = MakeStatement(ann);
  EXPECT_NE(CodeOf([&] { Prepare(ann, statement, "SELECT * FROM Missing ENCRYPTED WITH 'topsecret'"); }), 0);
  ASSERT_TRUE(fixture.capture.Saw("Engine error"));
  for (const LogEntry& entry : fixture.capture.Entries()) {
    EXPECT_EQ(entry.message.find("topsecret"), std::string::npos) << entry.message;
  }
}

}  // namespace
}  // namespace cairn
