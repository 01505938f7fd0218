// The user's rights on a database through a real server, as sequences of steps in one session:
// what a session did before (a SELECT ... INTO prepared or run, a result read) never widens what
// it may do after; a change the administrator makes holds from the session's next request or
// execution, both ways; writing over an existing table needs the drop right besides the create
// right; holding tables in a transaction needs a right that writes them; and a refused table
// reference and a statement's control characters as the client sees and the log keeps them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using server_testing::AdminClient;
using server_testing::ContextOf;
using server_testing::LinkClient;
using server_testing::ServerFixture;

constexpr int32_t kRead = 1;
constexpr int32_t kReadCreate = 1 | 16;
constexpr int32_t kReadInsert = 1 | 2;
constexpr int32_t kCreateDrop = 1 | 16 | 64;

class DatabaseRightsTest : public ::testing::Test {
 protected:
  DatabaseRightsTest() {
    RegisterLocalKinds();
    fixture.Start();
    for (const char* name : {"Company", "Archive"}) {
      std::filesystem::create_directories(fixture.dir.File(name));
      fixture.Configuration().AddDatabase(name, "", fixture.dir.File(name));
    }
    fixture.AddUser("ann", "secret");
    fixture.Configuration().AddDatabaseUser("Company", "ann", kAllRights);
    fixture.Configuration().AddDatabaseUser("Archive", "ann", kAllRights);
    owner = std::make_unique<Client>(Connect("ann"));
    for (const char* table : {"Ledger", "Audit", "Precious", "Precious2"}) MakeTable(*owner, table, 5);
  }

  using Client = server_testing::CompanyClient;
  // A user with these rights on Company (and Archive), logged in with Company open.
  Client Connect(const std::string& user, int32_t rights = -1) {
    if (rights >= 0) {
      fixture.AddUser(user, "secret");
      fixture.Configuration().AddDatabaseUser("Company", user, rights);
      fixture.Configuration().AddDatabaseUser("Archive", user, rights);
    }
    return server_testing::ConnectCompany(fixture, user);
  }

  static int32_t MakeStatement(Client& client) { return server_testing::MakeStatement(client); }
  // Prepares, asking for a live result or not; the statement's kind.
  static uint8_t Prepare(Client& client, int32_t statement, const std::string& sql, bool live = false) {
    RemoteCall call(client.Link(), REQUEST_PREPARESTMT);
    server_testing::WritePrepare(call, statement, sql, live);
    call.Send();
    return call.ReadByte();
  }
  static int32_t Execute(Client& client, int32_t statement, uint8_t kind) {
    return server_testing::ExecuteStatement(client, statement, kind);
  }
  static int32_t Run(Client& client, const std::string& sql) {
    const int32_t statement = MakeStatement(client);
    const int32_t rows = Execute(client, statement, Prepare(client, statement, sql));
    Free(client, statement);
    return rows;
  }
  static void Free(Client& client, int32_t statement) {
    RemoteCall call(client.Link(), REQUEST_FREESTMT);
    call.WriteInt32(statement);
    call.Send();
  }
  static void MakeTable(Client& client, const std::string& table, int32_t rows) {
    Run(client, "CREATE TABLE " + table + " (Id INTEGER, Amount INTEGER)");
    for (int32_t id = 1; id <= rows; ++id) {
      Run(client, "INSERT INTO " + table + " (Id, Amount) VALUES (" + std::to_string(id) + ", 10)");
    }
  }
  int32_t RowsOf(const std::string& table) { return Run(*owner, "SELECT * FROM " + table); }
  bool Exists(const std::string& table) {
    return std::filesystem::exists(fixture.dir.File("Company/" + table + ".dat"));
  }

  // The table requests on a created, unopened cursor.
  static int32_t MakeCursor(Client& client) {
    RemoteCall call(client.Link(), REQUEST_CREATECURSOR);
    call.WriteInt32(client.company->ServerHandle());
    call.Send();
    return call.ReadInt32();
  }
  static void DeleteTable(Client& client, const std::string& table) {
    const int32_t cursor = MakeCursor(client);
    RemoteCall call(client.Link(), REQUEST_DELETETABLE);
    call.WriteInt32(cursor);
    call.WriteText(table);
    call.Send();
  }
  static int32_t OpenCursor(Client& client, const std::string& table) {
    const int32_t cursor = MakeCursor(client);
    server_testing::OpenCursorOn(client, cursor, table);
    return cursor;
  }
  static void CopyTable(Client& client, const std::string& from, const std::string& to) {
    const int32_t cursor = OpenCursor(client, from);
    RemoteCall call(client.Link(), REQUEST_COPYTABLE);
    call.WriteInt32(cursor);
    call.WriteText("");
    call.WriteText(to);
    call.WriteByte(0);
    call.WriteBool(false);
    call.Send();
  }
  // Runs a SELECT and saves its result under the name.
  static void SaveResult(Client& client, const std::string& sql, const std::string& to) {
    const int32_t statement = MakeStatement(client);
    Execute(client, statement, Prepare(client, statement, sql));
    RemoteCall call(client.Link(), REQUEST_SAVERESULT);
    call.WriteInt32(statement);
    call.WriteText("");
    call.WriteText(to);
    call.WriteBool(false);
    call.Send();
  }
  static void StartTransaction(Client& client, const std::vector<std::string>& tables) {
    RemoteCall call(client.Link(), REQUEST_STARTTRANS);
    call.WriteInt32(client.company->ServerHandle());
    call.WriteTexts(tables);
    call.Send();
  }
  static void Rollback(Client& client) {
    RemoteCall call(client.Link(), REQUEST_ROLLBACKTRANS);
    call.WriteInt32(client.company->ServerHandle());
    call.Send();
  }

  static uint16_t CodeOf(const std::function<void()>& request) { return ContextOf(request).Code; }

  // One step of a sequence: what the session does and what it must answer.
  struct Step {
    const char* what;
    std::function<void()> act;
    uint16_t code;
  };
  static void RunSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      EXPECT_EQ(CodeOf(step.act), step.code);
    }
  }

  ServerFixture fixture;
  std::unique_ptr<Client> owner;  // ann, who may do everything
};

// Whatever a user who may read and make tables did before in the session (an INTO prepared, run,
// a result read, a live result), every later write the user has no right to is refused, by SQL
// and by request, and changes nothing.
TEST_F(DatabaseRightsTest, NothingASessionDidWidensItsRights) {
  Client rc = Connect("rc", kReadCreate);
  const std::vector<Step> writes = {
      {"DELETE", [&] { Run(rc, "DELETE FROM Ledger"); }, CAIRN_REMOTENOTAUTH},
      {"UPDATE", [&] { Run(rc, "UPDATE Ledger SET Amount = 0"); }, CAIRN_REMOTENOTAUTH},
      {"INSERT", [&] { Run(rc, "INSERT INTO Ledger (Id, Amount) VALUES (9, 9)"); }, CAIRN_REMOTENOTAUTH},
      {"DROP TABLE", [&] { Run(rc, "DROP TABLE Audit"); }, CAIRN_REMOTENOTAUTH},
      {"delete-table request", [&] { DeleteTable(rc, "Audit"); }, CAIRN_REMOTENOTAUTH},
      {"empty-table request",
       [&] {
         const int32_t cursor = OpenCursor(rc, "Ledger");
         RemoteCall call(rc.Link(), REQUEST_EMPTYTABLE);
         call.WriteInt32(cursor);
         call.Send();
       },
       CAIRN_REMOTENOTAUTH},
  };
  struct Before {
    const char* what;
    std::function<void()> act;
  };
  int32_t kept = 0;  // a prepared statement kept over the writes
  const std::vector<Before> befores = {
      {"an INTO prepared", [&] { Prepare(rc, kept = MakeStatement(rc), "SELECT * INTO Copy1 FROM Ledger"); }},
      {"an INTO run", [&] { Run(rc, "SELECT * INTO Copy2 FROM Ledger"); }},
      {"a result read", [&] { Prepare(rc, kept = MakeStatement(rc), "SELECT Id FROM Ledger WHERE Id > 2"); }},
      {"a live result", [&] { Prepare(rc, kept = MakeStatement(rc), "SELECT * FROM Ledger", true); }},
  };
  for (const Before& before : befores) {
    SCOPED_TRACE(before.what);
    kept = 0;
    before.act();
    RunSteps(writes);
    if (kept != 0) Free(rc, kept);
  }
  EXPECT_EQ(RowsOf("Ledger"), 5);
  EXPECT_TRUE(Exists("Audit"));
  EXPECT_EQ(RowsOf("Copy2"), 5);  // what the user may do, it did
}

// Rights the administrator changes reach an open session at its next request or execution: a
// statement prepared with the right is refused once the right is gone, and runs again once it is
// given back; so do new statements and requests.
TEST_F(DatabaseRightsTest, AnAdministratorsChangeHoldsFromTheSessionsNextRequest) {
  Client carl = Connect("carl", kAllRights);
  AdminClient admin(fixture.engine, fixture.AdminPort());
  ASSERT_TRUE(admin.LoggedIn());
  auto set_rights = [&](int32_t rights) {
    ASSERT_EQ(admin
                  .Ask(REQUEST_MODIFYDBUSER,
                       [&](ItemWriter& w) {
                         w.WriteText("Company");
                         w.WriteText("carl");
                         w.WriteNumber(rights);
                       })
                  .code,
              0);
  };
  const int32_t prepared = MakeStatement(carl);
  const uint8_t kind = Prepare(carl, prepared, "DELETE FROM Audit WHERE Id = 1");
  const int32_t cursor = OpenCursor(carl, "Precious");

  set_rights(kRead);
  RunSteps({{"the prepared DELETE", [&] { Execute(carl, prepared, kind); }, CAIRN_REMOTENOTAUTH},
            {"a new DROP TABLE", [&] { Run(carl, "DROP TABLE Precious2"); }, CAIRN_REMOTENOTAUTH},
            {"the delete-table request", [&] { DeleteTable(carl, "Precious2"); }, CAIRN_REMOTENOTAUTH},
            {"emptying the open cursor's table",
             [&] {
               RemoteCall call(carl.Link(), REQUEST_EMPTYTABLE);
               call.WriteInt32(cursor);
               call.Send();
             },
             CAIRN_REMOTENOTAUTH},
            {"a read", [&] { Run(carl, "SELECT * FROM Audit"); }, 0}});
  EXPECT_EQ(RowsOf("Audit"), 5);
  EXPECT_EQ(RowsOf("Precious"), 5);
  EXPECT_TRUE(Exists("Precious2"));

  set_rights(0);
  EXPECT_EQ(CodeOf([&] { Run(carl, "SELECT * FROM Audit"); }), CAIRN_REMOTENOTAUTH);

  set_rights(kAllRights);
  RunSteps({{"the prepared DELETE", [&] { Execute(carl, prepared, kind); }, 0},
            {"the delete-table request", [&] { DeleteTable(carl, "Precious2"); }, 0}});
  EXPECT_EQ(RowsOf("Audit"), 4);
  EXPECT_FALSE(Exists("Precious2"));
}

// Saving a result, copying a table and SELECT ... INTO onto a name: a new table needs the create
// right; an existing one is removed and made anew, which needs the drop right too, and then
// holds what was written; INTO an existing name stays refused for everyone.
TEST_F(DatabaseRightsTest, WritingOverAnExistingTableNeedsTheDropRightToo) {
  enum class Road { kSaveResult, kCopyTable, kInto };
  using enum Road;
  struct Case {
    const char* what;
    int32_t rights;
    Road road;
    const char* target;
    uint16_t code;
    int32_t rows_after;  // the target's rows afterwards (-1: no such table)
  };
  const Case cases[] = {
      {"a reader-maker saves onto an existing table", kReadCreate, kSaveResult, "Precious", CAIRN_REMOTENOTAUTH, 5},
      {"a reader-maker copies onto an existing table", kReadCreate, kCopyTable, "Precious2", CAIRN_REMOTENOTAUTH, 5},
      {"a reader-maker saves a new table", kReadCreate, kSaveResult, "Fresh1", 0, 2},
      {"a reader-maker copies to a new table", kReadCreate, kCopyTable, "Fresh2", 0, 2},
      {"a reader-maker INTO a new table", kReadCreate, kInto, "Fresh3", 0, 2},
      {"a reader-maker INTO an existing table", kReadCreate, kInto, "Precious", 13060, 5},
      {"a reader saves a new table", kRead, kSaveResult, "Fresh4", CAIRN_REMOTENOTAUTH, -1},
      {"a maker-dropper saves onto an existing table", kCreateDrop, kSaveResult, "Precious", 0, 2},
      {"a maker-dropper copies onto an existing table", kCreateDrop, kCopyTable, "Precious2", 0, 2},
      {"a maker-dropper INTO an existing table", kCreateDrop, kInto, "Audit", 13060, 5},
      {"every right, INTO an existing table", kAllRights, kInto, "Ledger", 13060, 5},
  };
  Run(*owner, "SELECT * INTO Two FROM Ledger WHERE Id <= 2");
  int user = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client = Connect("u" + std::to_string(++user), c.rights);
    const std::string target = c.target;
    EXPECT_EQ(CodeOf([&] {
                switch (c.road) {
                  case kSaveResult:
                    return SaveResult(client, "SELECT * FROM Two", target);
                  case kCopyTable:
                    return CopyTable(client, "Two", target);
                  case kInto:
                    Run(client, "SELECT * INTO " + target + " FROM Two");
                }
              }),
              c.code);
    if (c.rows_after < 0) {
      EXPECT_FALSE(Exists(target));
    } else {
      EXPECT_EQ(RowsOf(target), c.rows_after);
    }
  }
}

// A transaction holds its tables against every other writer: a user who may only read starts
// none, by SQL or by request, with tables or without, and another user's write goes through; a
// user who may write holds them.
TEST_F(DatabaseRightsTest, HoldingTablesInATransactionNeedsARightThatWritesThem) {
  Client reader = Connect("reader", kRead);
  Client clerk = Connect("clerk", kReadInsert);
  struct Case {
    const char* what;
    Client* client;
    std::function<void(Client&)> start;
    uint16_t code;
  };
  const std::vector<Case> cases = {
      {"SQL with a table", &reader, [](Client& c) { Run(c, "START TRANSACTION WITH Ledger"); }, CAIRN_REMOTENOTAUTH},
      {"SQL without tables", &reader, [](Client& c) { Run(c, "START TRANSACTION"); }, CAIRN_REMOTENOTAUTH},
      {"request with a table", &reader, [](Client& c) { StartTransaction(c, {"Ledger"}); }, CAIRN_REMOTENOTAUTH},
      {"request without tables", &reader, [](Client& c) { StartTransaction(c, {}); }, CAIRN_REMOTENOTAUTH},
      {"SQL by a clerk", &clerk, [](Client& c) { Run(c, "START TRANSACTION WITH Ledger"); }, 0},
      {"request by a clerk", &clerk, [](Client& c) { StartTransaction(c, {"Ledger"}); }, 0},
  };
  int32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ErrorContext refusal = ContextOf([&] { c.start(*c.client); });
    EXPECT_EQ(refusal.Code, c.code);
    // A transaction started when it should not have been is ended at once, or the write below
    // would wait for it.
    if (refusal.Code == 0) Rollback(*c.client);
    if (c.code == 0) continue;
    EXPECT_EQ(refusal.User, "reader");
    EXPECT_EQ(refusal.Database, "Company");
    EXPECT_EQ(CodeOf([&] { Run(*owner, "INSERT INTO Ledger (Id, Amount) VALUES (" + std::to_string(++id) + ", 1)"); }),
              0);
  }
}

// A table lock keeps every other writer out as a transaction does, so it too needs a right that
// writes the table; the lock a clerk takes is given back when the cursor closes.
TEST_F(DatabaseRightsTest, LockingATableNeedsARightThatWritesIt) {
  Client reader = Connect("reader", kRead);
  Client clerk = Connect("clerk", kReadInsert);
  auto lock = [](Client& client) {
    const int32_t cursor = OpenCursor(client, "Ledger");
    const ErrorContext refusal = ContextOf([&] {
      RemoteCall call(client.Link(), REQUEST_LOCKTABLE);
      call.WriteInt32(cursor);
      call.Send();
    });
    RemoteCall close(client.Link(), REQUEST_CLOSECURSOR);
    close.WriteInt32(cursor);
    close.Send();
    return refusal;
  };
  const ErrorContext refusal = lock(reader);
  EXPECT_EQ(refusal.Code, CAIRN_REMOTENOTAUTH);
  EXPECT_EQ(refusal.User, "reader");
  EXPECT_EQ(refusal.Table.rfind("Ledger", 0), 0u);
  EXPECT_EQ(lock(clerk).Code, 0);
  EXPECT_EQ(CodeOf([&] { Run(*owner, "INSERT INTO Ledger (Id, Amount) VALUES (100, 1)"); }), 0);
}

// A refused table reference is named whole, as the client wrote it, in the refusal; the log keeps
// the control characters of a statement escaped, so each log line is one line of printable text.
TEST_F(DatabaseRightsTest, ARefusedReferenceIsNamedAndTheLogKeepsPrintableText) {
  for (const std::string& reference : {std::string("Sub/T"), std::string("../Ledger")}) {
    SCOPED_TRACE(reference);
    const ErrorContext refusal = ContextOf([&] { Run(*owner, "SELECT * FROM \"" + reference + "\""); });
    EXPECT_EQ(refusal.Code, CAIRN_REMOTEINVREQUEST);
    EXPECT_NE(refusal.Message.find(reference), std::string::npos) << refusal.Message;
  }
  // A failed statement's log line, through the server.
  EXPECT_NE(CodeOf([&] { Run(*owner, "SELECT * FROM Missing\nWHERE\x01 1 = 1"); }), 0);
  bool seen = false;
  for (const LogEntry& entry : fixture.capture.Entries()) {
    if (entry.message.find("Missing") == std::string::npos) continue;
    seen = true;
    for (const char ch : entry.message)
      EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << entry.message;
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace cairn
