// The statement requests through the engine's own link: statements made in a database by its
// handle, prepared and executed with parameters, their results read through the result cursor's
// handle, the transaction a START TRANSACTION names, the result saved into a database the user may
// make tables in, the refusals, the progress question of a long change (also when the client goes
// away while it is asked), what the log keeps of a failed statement, the user's rights on every
// table a statement reads or writes, and table names that are no bare name inside the database.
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
#include "testing/folder_snapshot.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::ContextOf;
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

  using Client = server_testing::CompanyClient;
  // The client's statements are made in `database`.
  Client Connect(const std::string& user, const std::string& database = "Company") {
    return server_testing::ConnectCompany(fixture, user, database);
  }
  static RemoteConnection& LinkOf(Client& client) { return *client.link->link; }

  static int32_t MakeStatement(Client& client) { return server_testing::MakeStatement(client); }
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
    server_testing::WritePrepare(call, statement, sql, live);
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
  static uint16_t CodeOf(const std::function<void()>& request) { return ContextOf(request).Code; }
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

  // The database's table files (the lock file, which lists who has which table open, left out).
  testing_support::FolderSnapshot TableFiles(const std::string& database) {
    return testing_support::ReadFolder(fixture.dir.File(database),
                                       [](const std::string& name) { return name != "cairn.lck"; });
  }
  // The names of the files made, removed or changed since `before`.
  std::vector<std::string> ChangedTables(const testing_support::FolderSnapshot& before, const std::string& database) {
    const testing_support::FolderSnapshot after = TableFiles(database);
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : before) {
      const auto found = after.find(name);
      if (found == after.end() || found->second != bytes) changed.push_back(name);
    }
    for (const auto& [name, bytes] : after) {
      if (!before.contains(name)) changed.push_back(name);
    }
    return changed;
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

// A client may close a result's cursor; running the statement again then answers an error, for a
// canned result and a live one alike, and the statement runs again once prepared anew.
TEST_F(StatementRequestsTest, AStatementWhoseResultTheClientClosedIsRefusedUntilPreparedAgain) {
  Client ann = Connect("ann");
  MakeLedger(ann, 5);
  struct Case {
    std::string sql;
    bool live;
  };
  const std::vector<Case> cases = {{"SELECT Id FROM Ledger UNION ALL SELECT Id FROM Ledger", false},
                                   {"SELECT * FROM Ledger", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const int32_t statement = MakeStatement(ann);
    const Prepared prepared = Prepare(ann, statement, c.sql, c.live);
    ASSERT_NE(prepared.result, 0);
    EXPECT_EQ(Execute(ann, statement, 1).record_count, c.live ? 5 : 10);
    RemoteCall close(LinkOf(ann), REQUEST_CLOSECURSOR);
    close.WriteInt32(prepared.result);
    close.Send();
    EXPECT_EQ(CodeOf([&] { Execute(ann, statement, 1); }), CAIRN_SQLEXEC);
    Prepare(ann, statement, c.sql, c.live);
    EXPECT_EQ(Execute(ann, statement, 1).record_count, c.live ? 5 : 10);
    Free(ann, statement);
  }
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

// Every statement kind that writes, for a user who may only read the database: refused with the
// rights error before it changes anything, whether prepared by that user or prepared while the user
// had the right and executed after it was taken away.
TEST_F(StatementRequestsTest, AStatementNeedsTheUsersRightsOnTheTablesItWrites) {
  Client ann = Connect("ann");
  MakeLedger(ann, 3);
  Run(ann, "CREATE TABLE Spare (Id INTEGER)");
  Run(ann, "CREATE INDEX ByAmount ON Ledger (Amount)");
  const std::vector<std::string> writes = {
      "INSERT INTO Ledger (Id, Amount) VALUES (9, 90)",
      "INSERT INTO Ledger (Id, Amount) SELECT Id + 10, Amount FROM Ledger",
      "UPDATE Ledger SET Amount = 0",
      "DELETE FROM Ledger",
      "CREATE TABLE Fresh (Id INTEGER)",
      "SELECT * INTO Copied FROM Ledger",
      "ALTER TABLE Ledger ADD Note INTEGER",
      "EMPTY TABLE Ledger",
      "OPTIMIZE TABLE Ledger",
      "IMPORT TABLE Ledger FROM \"in.txt\"",
      "DROP TABLE Spare",
      "RENAME TABLE Spare TO Moved",
      "CREATE INDEX ById ON Ledger (Id)",
      "DROP INDEX Ledger.ByAmount",
  };
  const testing_support::FolderSnapshot before = TableFiles("Company");

  Client bob = Connect("bob");
  for (const std::string& sql : writes) {
    SCOPED_TRACE("prepared by a reader: " + sql);
    EXPECT_EQ(CodeOf([&] { Run(bob, sql); }), CAIRN_REMOTENOTAUTH);
  }
  EXPECT_EQ(ChangedTables(before, "Company"), std::vector<std::string>{});

  // Prepared while the user may write (a SELECT ... INTO makes its table then), executed once the
  // configuration took the right away (opening the database again between changes nothing: every
  // check asks the configuration).
  fixture.AddUser("carl", "secret");
  fixture.Configuration().AddDatabaseUser("Company", "carl", kAllRights);
  Client carl = Connect("carl");
  auto reopen_with = [&](int32_t rights) {
    ASSERT_TRUE(fixture.Configuration().ModifyDatabaseUser("Company", "carl", rights));
    RemoteCall open(LinkOf(carl), REQUEST_OPENDATADIR);
    open.WriteText("Company");
    open.WriteBool(false);
    open.Send();
    RemoteCall close(LinkOf(carl), REQUEST_CLOSEDATADIR);
    close.WriteInt32(open.ReadInt32());
    close.Send();
  };
  for (const std::string& sql : writes) {
    SCOPED_TRACE("prepared with the right: " + sql);
    reopen_with(kAllRights);
    const int32_t statement = MakeStatement(carl);
    const uint8_t kind = Prepare(carl, statement, sql).kind;
    const testing_support::FolderSnapshot prepared = TableFiles("Company");
    reopen_with(1);
    EXPECT_EQ(CodeOf([&] { Execute(carl, statement, kind); }), CAIRN_REMOTENOTAUTH);
    EXPECT_EQ(ChangedTables(prepared, "Company"), std::vector<std::string>{});
    Free(carl, statement);
  }
}

// A table name in a client's statement is a bare name inside the statement's database: a path,
// absolute or relative, with either delimiter or a drive, is refused with the name before any file
// is touched, whoever asks, and whatever the database it would reach.
TEST_F(StatementRequestsTest, AStatementNamesTablesOfItsOwnDatabaseOnly) {
  Client ann = Connect("ann");
  MakeLedger(ann, 2);
  Client archivist = Connect("ann", "Archive");
  Run(archivist, "CREATE TABLE Rows0 (Id INTEGER)");
  Run(archivist, "INSERT INTO Rows0 (Id) VALUES (7)");
  // eve may read this database and no other.
  fixture.AddUser("eve", "secret");
  fixture.Configuration().AddDatabaseUser("Company", "eve", 1);
  const std::string elsewhere = fixture.dir.File("Elsewhere");
  std::filesystem::create_directories(elsewhere);
  const std::string archive = fixture.dir.File("Archive");
  // Names the server's working folder would resolve; removed should a run make them.
  const std::filesystem::path working = std::filesystem::current_path().parent_path();
  struct Escape {
    std::string sql;
    std::string named;  // the table the refusal names (a reply names no folder of the server)
  };
  const std::string archived = "\"" + archive + "/Rows0\"";
  const std::vector<Escape> escapes = {
      {"CREATE TABLE \"" + elsewhere + "/Outside\" (Id INTEGER)", "Outside.dat"},
      {"CREATE TABLE \"../SqlEscape\" (Id INTEGER)", "SqlEscape.dat"},
      {"CREATE TABLE \"..\\SqlEscape\" (Id INTEGER)", "..\\SqlEscape.dat"},
      {"CREATE TABLE \"C:SqlEscape\" (Id INTEGER)", "SqlEscape.dat"},
      {"CREATE TABLE \"Sub/T\" (Id INTEGER)", "T.dat"},
      {"CREATE TABLE \"..\" (Id INTEGER)", "...dat"},
      {"SELECT * FROM " + archived, "Rows0.dat"},
      {"SELECT * FROM \"Archive\\Rows0\"", "Archive\\Rows0.dat"},
      {"SELECT * FROM Ledger WHERE Id IN (SELECT Id FROM " + archived + ")", "Rows0.dat"},
      {"SELECT LASTAUTOINC('" + archive + "/Rows0') FROM Ledger", "Rows0.dat"},
      {"SELECT * INTO \"../SqlEscape\" FROM Ledger", "SqlEscape.dat"},
      {"INSERT INTO " + archived + " (Id) VALUES (8)", "Rows0.dat"},
      {"DELETE FROM " + archived, "Rows0.dat"},
      {"DROP TABLE " + archived, "Rows0.dat"},
      {"EMPTY TABLE " + archived, "Rows0.dat"},
      {"RENAME TABLE Ledger TO \"" + elsewhere + "/Moved\"", "Moved.dat"},
  };
  Client eve = Connect("eve");
  for (const Escape& escape : escapes) {
    for (Client* client : {&ann, &eve}) {
      SCOPED_TRACE(escape.sql);
      const ErrorContext refusal = ContextOf([&] { Run(*client, escape.sql); });
      EXPECT_EQ(refusal.Code, CAIRN_REMOTEINVREQUEST);
      EXPECT_EQ(refusal.Table, escape.named);
    }
  }
  for (const std::filesystem::path& file :
       {std::filesystem::path(elsewhere) / "Outside.dat", std::filesystem::path(elsewhere) / "Moved.dat",
        working / "SqlEscape.dat", std::filesystem::path(fixture.dir.path()) / "SqlEscape.dat"}) {
    if (!std::filesystem::exists(file)) continue;
    ADD_FAILURE() << "a statement made " << file;
    std::filesystem::remove(file);
  }
  EXPECT_EQ(CountOf(ann, "SELECT * FROM Ledger"), 2);
  EXPECT_EQ(CountOf(archivist, "SELECT * FROM Rows0 WHERE Id = 7"), 1);
}

}  // namespace
}  // namespace cairn
