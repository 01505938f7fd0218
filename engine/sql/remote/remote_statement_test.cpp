// The remote statement against a database server on 127.0.0.1: parameters, results refreshed by
// each execution, the client's transaction kept in step, the server's questions answered through
// the statement's events, a change sent again after a lost connection applied once, and the files
// an EXPORT or IMPORT names kept inside the database's transfer folder, and a reader's statements
// refused before they write.
#include "engine/sql/remote/remote_statement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/sql/remote/remote_sql_test_support.h"

namespace cairn {
namespace {

constexpr int32_t kRows = 300;
// The rows whose Amount (ID modulo 7) is 3.
constexpr int32_t kThrees = (kRows + 4) / 7;

class RemoteStatementTest : public ::testing::Test {
 protected:
  RemoteStatementTest() {
    Run("CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Amount INTEGER, PRIMARY KEY (ID))");
    // The rows go in through one prepared INSERT with parameters.
    auto insert = source.Statement();
    insert->Prepare("INSERT INTO Items VALUES (?, ?, ?)");
    for (int32_t id = 1; id <= kRows; ++id) Insert(*insert, id, "item" + std::to_string(id), id % 7);
  }

  std::unique_ptr<TQueryStatement> Run(const std::string& sql, const ExecuteOptions& options = {}) {
    auto statement = source.Statement();
    statement->Prepare(sql);
    statement->Execute({}, options);
    return statement;
  }

  static void Insert(TQueryStatement& statement, int32_t id, const std::string& name, int32_t amount) {
    FieldDescriptor descriptors[3];
    descriptors[0].SetType(kFieldTypeInteger);
    descriptors[0].SetFieldSize(4);
    descriptors[0].SetOffset(0);
    descriptors[1].SetType(kFieldTypeString);
    descriptors[1].SetFieldSize(21);
    descriptors[1].SetOffset(5);
    descriptors[2] = descriptors[0];
    descriptors[2].SetOffset(27);
    std::vector<uint8_t> values(32, 0);
    values[0] = values[5] = values[27] = 1;
    std::memcpy(values.data() + 1, &id, 4);
    std::memcpy(values.data() + 6, name.data(), std::min<size_t>(name.size(), 20));
    std::memcpy(values.data() + 28, &amount, 4);
    statement.Execute({.descriptors = descriptors, .values = values});
  }

  int32_t Count(const std::string& where = "") {
    auto statement = source.Statement();
    statement->Prepare("SELECT COUNT(*) FROM Items" + where);
    return std::stoi(sql_testing::ResultRows(*statement->Execute().cursor, "I").at(0).at(0));
  }

  static uint16_t CodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const ECairnEngineError& error) {
      return error.Code();
    }
    return 0;
  }

  sql_testing::RemoteStatementSource source;
};

TEST_F(RemoteStatementTest, ResultsAreReadThroughTheServersResultCursorAndRefreshedByEachExecution) {
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "canned");
    auto select = source.Statement();
    select->SetRequestLive(live);
    select->Prepare(live ? "SELECT * FROM Items WHERE Amount = 3" : "SELECT ID, Name FROM Items WHERE Amount = 3");
    EXPECT_EQ(select->Kind(), 1);
    EXPECT_EQ(select->LiveResult(), live);
    const auto rows = sql_testing::ResultRows(*select->Execute().cursor, "IT");
    ASSERT_EQ(static_cast<int32_t>(rows.size()), kThrees + (live ? 1 : 0));
    EXPECT_EQ(std::vector<std::string>(rows.front().begin(), rows.front().begin() + 2),
              (std::vector<std::string>{"3", "item3"}));
    // A row added elsewhere shows in the next execution, read from its start.
    auto insert = source.Statement();
    insert->Prepare("INSERT INTO Items VALUES (?, ?, ?)");
    Insert(*insert, kRows + (live ? 2 : 1), "new", 3);
    EXPECT_EQ(sql_testing::ResultRows(*select->Execute().cursor, "IT").size(), rows.size() + 1);
  }
  // With a client cursor holding the table, the live result's structure is not sent again, and both
  // ends agree on that: the rows still read whole.
  {
    CursorHandle holder = source.Database().OpenCursor({.table_name = "Items"});
    auto select = source.Statement();
    select->SetRequestLive(true);
    select->Prepare("SELECT * FROM Items WHERE Amount = 3");
    ASSERT_TRUE(select->LiveResult());
    const auto rows = sql_testing::ResultRows(*select->Execute().cursor, "IT");
    ASSERT_EQ(static_cast<int32_t>(rows.size()), kThrees + 2);
    EXPECT_EQ(rows.front().at(1), "item3");
  }
  // A statement that is not a SELECT has no result and tells its rows.
  auto update = Run("UPDATE Items SET Amount = 9 WHERE Amount = 3");
  EXPECT_EQ(update->GetResultCursor(), nullptr);
  EXPECT_EQ(update->RowsAffected(), kThrees + 2);
  EXPECT_EQ(update->TargetTableName(), "Items");
}

TEST_F(RemoteStatementTest, ErrorsCarryTheLocalStatementsCodes) {
  sql_testing::LocalStatementSource local({});
  auto made = local.Statement();
  made->Prepare("CREATE TABLE Items (ID INTEGER, Name VARCHAR(20), Amount INTEGER, PRIMARY KEY (ID))");
  made->Execute();
  for (const char* sql : {"SELEC ID FROM Items", "SELECT Nothing FROM Items", "SELECT ID FROM Missing"}) {
    SCOPED_TRACE(sql);
    auto remote = source.Statement();
    const uint16_t code = CodeOf([&] { remote->Prepare(sql); });
    EXPECT_NE(code, 0);
    auto mirror = local.Statement();
    EXPECT_EQ(CodeOf([&] { mirror->Prepare(sql); }), code);
  }
  auto unprepared = source.Statement();
  EXPECT_EQ(CodeOf([&] { unprepared->Execute(); }), CAIRN_SQLEXEC);
}

TEST_F(RemoteStatementTest, AnErrorNamesThePlaceInTheWholeTextWhereverTheStatementStarts) {
  sql_testing::LocalStatementSource local({});
  const auto place = [](TQueryStatement& statement, const char* sql, int32_t line, int32_t column) {
    try {
      statement.Prepare(sql, line, column);
    } catch (const ECairnEngineError& error) {
      return std::pair{error.Line(), error.Column()};
    }
    return std::pair{0, 0};
  };
  struct Case {
    const char* sql;
    int32_t line, column;
  };
  // A statement that starts within its line (the second of a script, say) and fails on that line,
  // then one that fails on a later line, whose columns count from 1 whatever the start.
  for (const Case& c :
       {Case{"SELECT ID FROM Items WHERE ID = = 1", 4, 23}, Case{"SELECT ID\nFROM Items WHERE = 1", 4, 23},
        Case{"SELECT ID FROM Items WHERE ID = = 1", 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.sql << " at " << c.line << ":" << c.column);
    auto mirror = local.Statement();
    const std::pair expected = place(*mirror, c.sql, c.line, c.column);
    ASSERT_NE(expected.first, 0);
    auto remote = source.Statement();
    EXPECT_EQ(place(*remote, c.sql, c.line, c.column), expected);
  }
}

TEST_F(RemoteStatementTest, TransactionStatementsKeepTheClientsDatabaseInStep) {
  RemoteDatabase& database = source.Database();
  Run("START TRANSACTION WITH Items");
  EXPECT_TRUE(database.InTransaction());
  Run("DELETE FROM Items WHERE ID <= 10");
  Run("ROLLBACK");
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(Count(), kRows);
  Run("START TRANSACTION");
  EXPECT_TRUE(database.InTransaction());
  Run("DELETE FROM Items WHERE ID <= 10");
  Run("COMMIT");
  EXPECT_FALSE(database.InTransaction());
  EXPECT_EQ(Count(), kRows - 10);
}

TEST_F(RemoteStatementTest, AChangeSentAgainAfterALostConnectionIsAppliedOnce) {
  auto insert = source.Statement();
  insert->Prepare("INSERT INTO Items VALUES (?, ?, ?)");
  source.Client().link->DropSocketForTest();
  Insert(*insert, kRows + 1, "after", 1);
  EXPECT_EQ(Count(), kRows + 1);
  // And a transaction the server holds survives the reconnect.
  Run("START TRANSACTION");
  source.Client().link->DropSocketForTest();
  Run("DELETE FROM Items WHERE ID = 1");
  Run("ROLLBACK");
  EXPECT_EQ(Count(" WHERE ID = 1"), 1);
}

TEST_F(RemoteStatementTest, TheServersQuestionsReachTheStatementsEvents) {
  // The progress question of a change: heard as the change goes, and an abort stops it, leaving
  // the table as it was.
  for (const bool abort_early : {true, false}) {
    auto update = source.Statement();
    std::vector<uint16_t> heard;
    update->SetAbortProgressEvent([&](uint16_t percent, bool& abort) {
      heard.push_back(percent);
      abort = abort_early;
    });
    update->Prepare("UPDATE Items SET Amount = Amount + 100");
    update->Execute({}, {.progress_wanted = true});
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(Count(" WHERE Amount >= 100"), abort_early ? 0 : kRows);
  }
  // Steps and log lines of a verify.
  auto verify = source.Statement();
  int steps = 0;
  int lines = 0;
  verify->SetStatusEvent([&](std::string_view, uint16_t) { ++steps; });
  verify->SetLogEvent([&](std::string_view) { ++lines; });
  verify->Prepare("VERIFY TABLE Items");
  verify->Execute({}, {.progress_wanted = true, .log_wanted = true});
  EXPECT_GT(steps, 0);
  EXPECT_GT(lines, 0);
}

// The files of EXPORT and IMPORT are bare names inside the database's transfer folder; anything
// else is refused before a file is touched.
TEST_F(RemoteStatementTest, TransferFilesStayInsideTheDatabasesTransferFolder) {
  const std::filesystem::path company = source.server.dir.File("Company");
  const std::filesystem::path transfer = company / "Transfer";
  const std::filesystem::path outside = source.server.dir.File("outside");
  std::filesystem::create_directories(outside / "in");
  struct Case {
    std::string name;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"items.txt", true},          {(outside / "abs.txt").string(), false},
      {"../outside/up.txt", false}, {"../../up2.txt", false},
      {"sub/x.txt", false},         {"..", false},
      {"C:drive.txt", false},       {"", false},
  };
  Run("CREATE TABLE Copy (ID INTEGER, Name VARCHAR(20), Amount INTEGER, PRIMARY KEY (ID))");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t code = CodeOf([&] { Run("EXPORT TABLE Items TO \"" + c.name + "\""); });
    EXPECT_EQ(code, c.allowed ? 0 : CAIRN_REMOTEINVREQUEST);
    EXPECT_EQ(CodeOf([&] { Run("IMPORT TABLE Copy FROM \"" + c.name + "\""); }), code);
  }
  EXPECT_TRUE(std::filesystem::exists(transfer / "items.txt"));
  EXPECT_EQ(Count(), kRows);
  auto copied = source.Statement();
  copied->Prepare("SELECT COUNT(*) FROM Copy");
  EXPECT_EQ(sql_testing::ResultRows(*copied->Execute().cursor, "I").at(0).at(0), std::to_string(kRows));
  // Nothing written anywhere but there.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(source.server.dir.path())) {
    if (entry.is_regular_file() && entry.path().extension() == ".txt") {
      EXPECT_EQ(entry.path(), transfer / "items.txt");
    }
  }
}

// A refused transfer file is the server engine's last error with the database and the name, and
// its code and message reach the client. The client has an engine of its own, so that what it
// raises on the reply does not stand in for what the server recorded.
TEST_F(RemoteStatementTest, ARefusedTransferFileIsTheServerEnginesLastErrorAndReachesTheClient) {
  TDataEngine client_engine;
  server_testing::LinkClient ann(client_engine, source.server.MainPort(), "ann", "secret");
  ann.Open();
  RemoteDatabaseHandle company = ann.session->OpenRemoteDatabase("Company");
  Run("CREATE TABLE Copy (ID INTEGER, Name VARCHAR(20), Amount INTEGER, PRIMARY KEY (ID))");
  const struct {
    const char* sql;
    const char* name;
  } refused[] = {{"EXPORT TABLE Items TO \"../../up.txt\"", "../../up.txt"},
                 {"IMPORT TABLE Copy FROM \"sub/x.txt\"", "sub/x.txt"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.sql);
    source.server.engine.Errors().ClearErrorContext();
    TQueryStatement statement(ann.session->ShareDatabase(*company));
    statement.Prepare(c.sql);
    try {
      statement.Execute();
      ADD_FAILURE() << "not refused";
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_REMOTEINVREQUEST);
      EXPECT_EQ(std::string(error.what()),
                "Cairn Engine Error # 11308 An invalid or unknown request was made to the database server at "
                "'127.0.0.1'");
      EXPECT_EQ(error.Database(), "Company");
    }
    const ErrorContext last = source.server.engine.Errors().LastErrorContext();
    EXPECT_EQ(last.Code, CAIRN_REMOTEINVREQUEST);
    EXPECT_EQ(last.Database, "Company");
    EXPECT_EQ(last.Table, c.name);
  }
}

// The program's statements on a server's database run with the user's rights there: a reader's
// writes are refused before the table changes, and the reader still reads.
TEST_F(RemoteStatementTest, AReadersStatementsWriteNothing) {
  server_testing::ServerFixture& server = source.server;
  server.AddUser("bob", "secret");
  server.Configuration().AddDatabaseUser("Company", "bob", 1);
  server_testing::LinkClient bob(server.engine, server.MainPort(), "bob", "secret");
  bob.Open();
  RemoteDatabaseHandle company = bob.session->OpenRemoteDatabase("Company");
  for (const char* sql : {"INSERT INTO Items VALUES (999, 'x', 1)", "UPDATE Items SET Amount = 3", "DELETE FROM Items",
                          "DROP TABLE Items", "SELECT * INTO Copied FROM Items"}) {
    SCOPED_TRACE(sql);
    TQueryStatement statement(bob.session->ShareDatabase(*company));
    EXPECT_EQ(CodeOf([&] {
                statement.Prepare(sql);
                statement.Execute();
              }),
              CAIRN_REMOTENOTAUTH);
  }
  TQueryStatement read(bob.session->ShareDatabase(*company));
  read.Prepare("SELECT ID FROM Items WHERE Amount = 3");
  EXPECT_EQ(sql_testing::ResultRows(*read.Execute().cursor, "I").size(), static_cast<size_t>(kThrees));
  EXPECT_EQ(Count(), kRows);
  EXPECT_EQ(Count(" WHERE Amount = 3"), kThrees);
}

}  // namespace
}  // namespace cairn
