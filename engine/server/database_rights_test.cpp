// The user's rights on a database through a real server, as sequences of steps in one session:
// what a session did before (a SELECT ... INTO prepared or run, a result read) never widens what
// it may do after; a change the administrator makes holds from the session's next request or
// execution, both ways; writing over an existing table needs the drop right besides the create
// right; holding tables in a transaction needs a right that writes them; and a refused table
// reference and a statement's control characters as the client sees and the log keeps them. Then
// what a request needs by what its items say: a stream load by the row operations its mode
// performs, an index or alteration that may drop rows by the delete right, what keeps other users
// out (an exclusive open, a locking read, a semaphore) by a right that writes the table; every
// request on an open cursor or result by the read right, while letting go of a handle needs none;
// and a refusal that names the table and the rights missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using server_testing::AdminClient;
using server_testing::Bytes;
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
  // Runs the statement and frees it, also when it fails (a statement kept would hold its tables).
  static int32_t Run(Client& client, const std::string& sql) {
    const int32_t statement = MakeStatement(client);
    int32_t rows = 0;
    try {
      rows = Execute(client, statement, Prepare(client, statement, sql));
    } catch (const ECairnEngineError&) {
      Free(client, statement);
      throw;
    }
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

// ---- What a request needs by what its items say.

constexpr int32_t kInsert = 2;
constexpr int32_t kUpdate = 4;
constexpr int32_t kDelete = 8;
constexpr int32_t kCreate = 16;
constexpr int32_t kAlter = 32;

// Raw requests on the tables MakeTable makes (Id INTEGER, Amount INTEGER), with their record and key
// sizes and field descriptors, and the administrator's client.
class RequestNeedsTest : public DatabaseRightsTest {
 protected:
  RequestNeedsTest() : admin(fixture.engine, fixture.AdminPort()) {
    EXPECT_TRUE(admin.LoggedIn());
    table_testing::Fixture local(fixture.dir.File("Company"));
    CursorHandle ledger = local.database->OpenCursor({.table_name = "Ledger"});
    record_size = static_cast<size_t>(ledger->GetRecordSize());
    key_size = static_cast<size_t>(ledger->GetKeySize());
    for (const FieldDescriptor& field : ledger->TableFields()) fields.push_back(field);
  }

  void SetRights(const std::string& user, int32_t rights) {
    ASSERT_EQ(admin
                  .Ask(REQUEST_MODIFYDBUSER,
                       [&](ItemWriter& w) {
                         w.WriteText("Company");
                         w.WriteText(user);
                         w.WriteNumber(rights);
                       })
                  .code,
              0);
  }
  void RemoveUser(const std::string& user) {
    ASSERT_EQ(admin
                  .Ask(REQUEST_DELETEDBUSER,
                       [&](ItemWriter& w) {
                         w.WriteText("Company");
                         w.WriteText(user);
                       })
                  .code,
              0);
  }

  static int32_t OpenCursorOn(Client& client, const std::string& table, bool exclusive) {
    const int32_t cursor = MakeCursor(client);
    RemoteCall call(client.Link(), REQUEST_OPENCURSOR);
    call.WriteInt32(cursor);
    call.WriteText(table);
    call.WriteBool(exclusive);
    call.WriteBool(false);
    call.Send();
    return cursor;
  }
  static void OnHandle(Client& client, uint16_t code, int32_t handle,
                       const std::function<void(RemoteCall&)>& rest = {}) {
    RemoteCall call(client.Link(), code);
    call.WriteInt32(handle);
    if (rest) rest(call);
    call.Send();
  }
  void WritePosition(RemoteCall& call) const {
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes(key_size, 0)); }));
    call.WriteBool(true);
    call.WriteBool(false);
  }
  // Puts the cursor on its first record, where the client believes it stands; the record.
  Bytes ToFirstRecord(Client& client, int32_t cursor) const {
    OnHandle(client, REQUEST_SETTOBEGIN, cursor);
    RemoteCall call(client.Link(), REQUEST_GETNEXTRECORD);
    call.WriteInt32(cursor);
    WritePosition(call);
    call.WriteInt32(1);
    call.Send();
    EXPECT_EQ(call.ReadInt16(), 0);
    server_testing::ReadCursorState(call, key_size);
    Bytes record(record_size);
    call.ReadBytes(record);
    return record;
  }
  // Reads the record locked for an edit, the client's copy of it given.
  void ReadLocked(Client& client, int32_t cursor, const Bytes& record) const {
    OnHandle(client, REQUEST_GETCURRECORD, cursor, [&](RemoteCall& call) {
      WritePosition(call);
      call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
      call.WriteBool(true);
    });
  }
  Bytes SaveStream(Client& client, int32_t cursor, uint8_t mode) const {
    RemoteCall call(client.Link(), REQUEST_SAVETOSTREAM);
    call.WriteInt32(cursor);
    WritePosition(call);
    call.WriteByte(mode);
    call.WriteBool(false);
    call.Send();
    Bytes stream(static_cast<size_t>(call.ReadInt32()));
    call.ReadBytes(stream);
    return stream;
  }
  void LoadStream(Client& client, int32_t cursor, const Bytes& stream, uint8_t mode) const {
    OnHandle(client, REQUEST_LOADFROMSTREAM, cursor, [&](RemoteCall& call) {
      WritePosition(call);
      call.WriteInt32(static_cast<int32_t>(stream.size()));
      call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(stream); }));
      call.WriteByte(mode);
      call.WriteBool(false);
      call.WriteBool(false);
    });
  }
  void Export(Client& client, int32_t cursor, const std::string& file) const {
    OnHandle(client, REQUEST_EXPORTTABLE, cursor, [&](RemoteCall& call) {
      WritePosition(call);
      server_testing::WriteTextTransfer(call, file, fields);
    });
  }
  // A request that asks the client whether to lose data (callback 6), answered "go on"; the
  // callbacks it made.
  static int32_t GoingOnWhenDataIsLost(Client& client, RemoteCall& call) {
    int32_t asked = 0;
    call.Send([&](int16_t kind) {
      EXPECT_EQ(kind, 6);
      ++asked;
      call.ReadByte();
      call.ReadText();
      call.ReadBool();
      call.ReadBool();
      client.Link().AnswerCallback({{1}, {1}});
    });
    return asked;
  }
  static IndexDescriptor AmountIndex(bool unique) {
    IndexDescriptor index;
    index.SetName("ByAmount");
    index.SetUnique(unique);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, 2);
    return index;
  }
  // 600 or 610 with the data-lost flag on the client's exclusive cursor.
  int32_t AddIndex(Client& client, int32_t cursor, uint16_t code, const IndexDescriptor& index, bool dataLost) const {
    RemoteCall call(client.Link(), code);
    call.WriteInt32(cursor);
    WritePosition(call);
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(index.Bytes()); }));
    call.WriteBool(false);
    call.WriteBool(dataLost);
    return GoingOnWhenDataIsLost(client, call);
  }
  // 480 with the table's own structure, with the data-lost flag or without.
  int32_t AlterTable(Client& client, const std::string& table, bool dataLost) const {
    const int32_t cursor = MakeCursor(client);
    RemoteCall call(client.Link(), REQUEST_ALTERTABLE);
    call.WriteInt32(cursor);
    call.WriteText(table);
    server_testing::WriteNewTableHeader(call);
    call.WriteByte(1);
    call.WriteBool(false);
    call.WriteBool(dataLost);
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) {
      w.WriteNumber(static_cast<uint16_t>(fields.size()));
      for (const FieldDescriptor& field : fields) w.Write(field.Bytes());
    }));
    call.WriteByte(0);
    call.WriteItems(server_testing::Payload([](ItemWriter& w) {
      w.Write(IndexDescriptor().Bytes());
      w.Write(IndexDescriptor().Bytes());
    }));
    return GoingOnWhenDataIsLost(client, call);
  }
  // Runs the statement with the data-lost flag set, answering "go on".
  static int32_t RunLosingData(Client& client, const std::string& sql) {
    const int32_t statement = MakeStatement(client);
    Prepare(client, statement, sql);
    RemoteCall call(client.Link(), REQUEST_EXECUTESTMT);
    call.WriteInt32(statement);
    call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
    call.WriteBool(false);
    call.WriteBool(false);
    call.WriteBool(true);
    call.WriteBool(false);
    return GoingOnWhenDataIsLost(client, call);
  }
  int32_t CountWhere(const std::string& table, const std::string& condition) {
    return Run(*owner, "SELECT * FROM " + table + " WHERE " + condition);
  }

  AdminClient admin;
  size_t record_size = 0;
  size_t key_size = 0;
  std::vector<FieldDescriptor> fields;
};

// A stream load does what its mode says: records are appended, a changes stream also changes and
// deletes rows; it needs the right of every row operation it may perform, asked before the load,
// and a refused load changes nothing.
TEST_F(RequestNeedsTest, AStreamLoadNeedsTheRightsOfEveryRowOperationItsModePerforms) {
  struct Case {
    const char* what;
    int32_t rights;
    uint8_t mode;
    uint16_t code;
    int32_t rows_after;
    int32_t changed_after;  // rows whose Amount is 999
  };
  const Case cases[] = {
      {"a clerk loads records", kRead | kInsert, 0, 0, 10, 0},
      {"a clerk loads changes", kRead | kInsert, 2, CAIRN_REMOTENOTAUTH, 5, 0},
      {"an editor without the insert right loads changes", kRead | kUpdate | kDelete, 2, CAIRN_REMOTENOTAUTH, 5, 0},
      {"a writer loads changes", kRead | kInsert | kUpdate | kDelete, 2, 0, 4, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = "Stream" + std::to_string(++n);
    MakeTable(*owner, table, 5);
    Client client = Connect("s" + std::to_string(n), c.rights);
    const int32_t cursor = OpenCursorOn(client, table, false);
    Bytes stream = SaveStream(client, cursor, c.mode == 2 ? 1 : c.mode);
    // The first record's Amount becomes 999, the second is deleted.
    if (c.mode == 2) {
      ASSERT_TRUE(server_testing::EditExactStreamIntoChanges(stream, 1, 999));
    }
    EXPECT_EQ(CodeOf([&] { LoadStream(client, cursor, stream, c.mode); }), c.code);
    EXPECT_EQ(RowsOf(table), c.rows_after);
    EXPECT_EQ(CountWhere(table, "Amount = 999"), c.changed_after);
  }
}

// An index that may remove rows (a unique or primary one whose repeats the client agrees to lose)
// and an alteration that may, by request or by SQL, need the delete right besides their own,
// asked before the client is asked anything; a refusal changes nothing.
TEST_F(RequestNeedsTest, WhatMayDropRowsNeedsTheDeleteRight) {
  enum class Road { kSecondary, kPrimary, kSqlIndex, kAlterRequest, kSqlAlter };
  using enum Road;
  struct Case {
    const char* what;
    int32_t rights;
    Road road;
    bool unique;
    bool data_lost;
    uint16_t code;
    int32_t rows_after;
  };
  const Case cases[] = {
      {"a unique index losing repeats", kRead | kCreate, kSecondary, true, true, CAIRN_REMOTENOTAUTH, 5},
      {"a primary index losing repeats", kRead | kCreate, kPrimary, true, true, CAIRN_REMOTENOTAUTH, 5},
      {"SQL's unique index losing repeats", kRead | kCreate, kSqlIndex, true, true, CAIRN_REMOTENOTAUTH, 5},
      {"an alteration that may lose rows", kRead | kAlter, kAlterRequest, false, true, CAIRN_REMOTENOTAUTH, 5},
      {"SQL's alteration that may lose rows", kRead | kAlter, kSqlAlter, false, true, CAIRN_REMOTENOTAUTH, 5},
      {"a unique index that stops at a repeat", kRead | kCreate, kSecondary, true, false, CAIRN_KEYVIOL, 5},
      {"an index of repeats", kRead | kCreate, kSecondary, false, true, 0, 5},
      {"SQL's index of repeats", kRead | kCreate, kSqlIndex, false, true, 0, 5},
      {"an alteration that stops at a loss", kRead | kAlter, kAlterRequest, false, false, 0, 5},
      {"a unique index losing repeats, with the delete right", kRead | kCreate | kDelete, kSecondary, true, true, 0, 1},
      {"SQL's unique index losing repeats, with the delete right", kRead | kCreate | kDelete, kSqlIndex, true, true, 0,
       1},
      {"an alteration that may lose rows, with the delete right", kRead | kAlter | kDelete, kAlterRequest, false, true,
       0, 5},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = "Index" + std::to_string(++n);
    MakeTable(*owner, table, 5);
    Client client = Connect("i" + std::to_string(n), c.rights);
    int32_t asked = 0;
    int32_t cursor = 0;
    const uint16_t code = CodeOf([&] {
      switch (c.road) {
        case kSecondary:
        case kPrimary: {
          cursor = OpenCursorOn(client, table, true);
          asked = AddIndex(client, cursor, c.road == kPrimary ? REQUEST_ADDPRIMARYINDEX : REQUEST_ADDSECONDARYINDEX,
                           AmountIndex(c.unique), c.data_lost);
          break;
        }
        case kSqlIndex:
          asked = RunLosingData(client, std::string("CREATE ") + (c.unique ? "UNIQUE " : "") + "INDEX ByAmount ON " +
                                            table + " (Amount)");
          break;
        case kAlterRequest:
          asked = AlterTable(client, table, c.data_lost);
          break;
        case kSqlAlter:
          asked = RunLosingData(client, "ALTER TABLE " + table + " ADD Note INTEGER");
          break;
      }
    });
    EXPECT_EQ(code, c.code);
    if (code == CAIRN_REMOTENOTAUTH) {
      EXPECT_EQ(asked, 0) << "the client was asked before the refusal";
    }
    if (cursor != 0) OnHandle(client, REQUEST_FREECURSOR, cursor);
    EXPECT_EQ(RowsOf(table), c.rows_after);
  }
}

// What keeps other users out of a table or a record needs a right that writes it: a reader's
// exclusive open, locking read and semaphore are refused, and another user goes on reading and
// writing; a record lock needs a right that changes or deletes the record; those who may write
// keep their ways.
TEST_F(RequestNeedsTest, WhatKeepsOthersOutNeedsARightThatWritesTheTable) {
  enum class Hold { kExclusiveOpen, kLockingRead, kSemaphore };
  using enum Hold;
  struct Case {
    const char* what;
    int32_t rights;
    Hold hold;
    uint16_t code;
  };
  const Case cases[] = {
      {"a reader opens exclusively", kRead, kExclusiveOpen, CAIRN_REMOTENOTAUTH},
      {"a reader reads a record locked", kRead, kLockingRead, CAIRN_REMOTENOTAUTH},
      {"a reader takes a semaphore", kRead, kSemaphore, CAIRN_REMOTENOTAUTH},
      {"a clerk reads a record locked", kRead | kInsert, kLockingRead, CAIRN_REMOTENOTAUTH},
      {"an index maker opens exclusively", kRead | kCreate, kExclusiveOpen, 0},
      {"a clerk opens exclusively", kRead | kInsert, kExclusiveOpen, 0},
      {"an editor reads a record locked", kRead | kUpdate, kLockingRead, 0},
      {"a remover reads a record locked", kRead | kDelete, kLockingRead, 0},
      {"a clerk takes a semaphore", kRead | kInsert, kSemaphore, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client = Connect("h" + std::to_string(++n), c.rights);
    int32_t cursor = 0;
    const ErrorContext refusal = ContextOf([&] {
      switch (c.hold) {
        case kExclusiveOpen:
          cursor = MakeCursor(client);
          OnHandle(client, REQUEST_OPENCURSOR, cursor, [](RemoteCall& call) {
            call.WriteText("Ledger");
            call.WriteBool(true);
            call.WriteBool(false);
          });
          break;
        case kLockingRead:
          cursor = OpenCursorOn(client, "Ledger", false);
          ReadLocked(client, cursor, ToFirstRecord(client, cursor));
          break;
        case kSemaphore:
          cursor = OpenCursorOn(client, "Ledger", false);
          OnHandle(client, REQUEST_LOCKSEMAPHORE, cursor, [](RemoteCall& call) { call.WriteInt32(7); });
          break;
      }
    });
    EXPECT_EQ(refusal.Code, c.code);
    if (c.code != 0) {
      EXPECT_EQ(refusal.Table.rfind("Ledger", 0), 0u) << refusal.Table;
      // Nothing the refused user did keeps the others out.
      EXPECT_EQ(CodeOf([&] { Run(*owner, "SELECT * FROM Ledger"); }), 0);
      EXPECT_EQ(CodeOf([&] { Run(*owner, "UPDATE Ledger SET Amount = Amount + 1 WHERE Id = 1"); }), 0);
      EXPECT_EQ(CodeOf([&] { Run(*owner, "INSERT INTO Ledger (Id, Amount) VALUES (90, 1)"); }), 0);
      EXPECT_EQ(CodeOf([&] { Run(*owner, "DELETE FROM Ledger WHERE Id = 90"); }), 0);
    }
    OnHandle(client, REQUEST_FREECURSOR, cursor);
  }
}

// Rights taken away, by rights 0 or by removing the user from the database, hold from the next
// request on what the session opened before: reads on a cursor and a result, a stream saved, an
// export and a table's header are refused; letting go of a result, a cursor, a statement and the
// database needs no right.
TEST_F(RequestNeedsTest, ReadsOnWhatASessionOpenedStopWhenItsRightsAreTakenAway) {
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "the user removed" : "rights set to 0");
    const std::string user = removed ? "gone" : "zero";
    Client client = Connect(user, kAllRights);
    int32_t database = 0;
    {
      RemoteCall call(client.Link(), REQUEST_OPENDATADIR);
      call.WriteText("Company");
      call.WriteBool(false);
      call.Send();
      database = call.ReadInt32();
    }
    auto make_cursor = [&] {
      RemoteCall call(client.Link(), REQUEST_CREATECURSOR);
      call.WriteInt32(database);
      call.Send();
      return call.ReadInt32();
    };
    const int32_t cursor = make_cursor();
    OnHandle(client, REQUEST_OPENCURSOR, cursor, [](RemoteCall& call) {
      call.WriteText("Ledger");
      call.WriteBool(false);
      call.WriteBool(false);
    });
    const int32_t prepared = make_cursor();
    int32_t statement = 0;
    {
      RemoteCall call(client.Link(), REQUEST_CREATESTMT);
      call.WriteInt32(database);
      call.Send();
      statement = call.ReadInt32();
    }
    int32_t result = 0;
    {
      RemoteCall call(client.Link(), REQUEST_PREPARESTMT);
      server_testing::WritePrepare(call, statement, "SELECT * FROM Ledger WHERE Id >= 2", false);
      call.Send();
      ASSERT_EQ(call.ReadByte(), 1);
      ASSERT_FALSE(call.ReadBool());
      call.ReadBool();
      call.ReadBool();
      call.ReadInt32();
      result = call.ReadInt32();
    }
    server_testing::ExecuteStatement(client, statement, 1);
    auto read_block = [&](int32_t handle) {
      OnHandle(client, REQUEST_READFIRSTRECORDBLOCK, handle, [](RemoteCall& call) { call.WriteInt32(8); });
    };
    ASSERT_EQ(CodeOf([&] { read_block(cursor); }), 0);
    ASSERT_EQ(CodeOf([&] { read_block(result); }), 0);

    if (removed) {
      RemoveUser(user);
    } else {
      SetRights(user, 0);
    }
    RunSteps({
        {"a block of the cursor (1290)", [&] { read_block(cursor); }, CAIRN_REMOTENOTAUTH},
        {"a block of the result (1290)", [&] { read_block(result); }, CAIRN_REMOTENOTAUTH},
        {"a stream saved (590)", [&] { SaveStream(client, cursor, 0); }, CAIRN_REMOTENOTAUTH},
        {"an export (570)", [&] { Export(client, cursor, user + ".txt"); }, CAIRN_REMOTENOTAUTH},
        {"the header of a table never opened (440)",
         [&] { OnHandle(client, REQUEST_GETDATAHEADER, prepared, [](RemoteCall& call) { call.WriteText("Audit"); }); },
         CAIRN_REMOTENOTAUTH},
        {"closing the result (160)", [&] { OnHandle(client, REQUEST_CLOSECURSOR, result); }, 0},
        {"freeing the cursor (170)", [&] { OnHandle(client, REQUEST_FREECURSOR, cursor); }, 0},
        {"freeing the statement (820)", [&] { OnHandle(client, REQUEST_FREESTMT, statement); }, 0},
        {"closing the database (70)", [&] { OnHandle(client, REQUEST_CLOSEDATADIR, database); }, 0},
    });
    EXPECT_FALSE(std::filesystem::exists(fixture.dir.File("Company/Transfer/" + user + ".txt")));
  }
}

// A refusal for a missing right names the table the request works on (not its file) and the rights
// it lacks, in its context and in the text a client shows, so that a program can tell its user what
// is missing (and that trying again will not help); the server's log line names them too.
TEST_F(RequestNeedsTest, ARefusalNamesTheTableAndTheRightsMissing) {
  Client reader = Connect("reader", kRead);
  Client clerk = Connect("clerk", kRead | kInsert);
  const int32_t readers = OpenCursorOn(reader, "Ledger", false);
  struct Case {
    const char* what;
    std::function<void()> request;
    const char* table;
    std::vector<std::string> rights;
  };
  const std::vector<Case> cases = {
      {"an append (270)",
       [&] {
         OnHandle(reader, REQUEST_APPENDRECORD, readers, [&](RemoteCall& call) {
           WritePosition(call);
           call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes(record_size, 0)); }));
           call.WriteBool(false);
           call.WriteInt32(0);
         });
       },
       "Ledger",
       {"insert"}},
      {"SQL's DELETE", [&] { Run(clerk, "DELETE FROM Audit WHERE Id = 1"); }, "Audit", {"delete"}},
      {"a transaction", [&] { StartTransaction(reader, {"Precious"}); }, "Precious", {"insert", "update", "delete"}},
      {"a table lock", [&] { OnHandle(reader, REQUEST_LOCKTABLE, readers); }, "Ledger", {"insert", "update", "delete"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorContext refusal;
    std::string text;
    try {
      c.request();
    } catch (const ECairnEngineError& error) {
      refusal = error.Context();
      text = error.what();
    }
    EXPECT_EQ(refusal.Code, CAIRN_REMOTENOTAUTH);
    EXPECT_EQ(refusal.Table, c.table);
    const std::string named = "'" + std::string(c.table) + "'";
    EXPECT_NE(text.find(named), std::string::npos) << text;
    bool logged = false;
    for (const LogEntry& entry : fixture.capture.Entries()) {
      logged = logged ||
               (entry.message.find("11288") != std::string::npos && entry.message.find(named) != std::string::npos &&
                std::ranges::all_of(c.rights, [&](const std::string& right) {
                  return entry.message.find(right) != std::string::npos;
                }));
    }
    EXPECT_TRUE(logged) << "no log line names " << named << " and the rights missing";
    for (const std::string& right : c.rights) {
      EXPECT_NE(refusal.Message.find(right), std::string::npos) << refusal.Message;
      EXPECT_NE(text.find(right), std::string::npos) << text;
    }
  }
}

// A user the administrator deletes keeps nothing through a session still open: from its next
// request every request that needs a right is refused (11288), its own password's change included,
// and it lists no database; an administrator's session on the administration port administers no
// more. The user's database entries go with it, so a user added later under the same name starts
// with no right, and what that new user is given never reaches the old session.
TEST_F(RequestNeedsTest, ADeletedUsersSessionKeepsNothingAndANewUserOfTheNameStartsWithNoRight) {
  Client old = Connect("dora", kAllRights);
  const int32_t cursor = OpenCursorOn(old, "Ledger", false);
  auto read_block = [&](Client& client, int32_t handle) {
    OnHandle(client, REQUEST_READFIRSTRECORDBLOCK, handle, [](RemoteCall& call) { call.WriteInt32(8); });
  };
  ASSERT_EQ(CodeOf([&] { read_block(old, cursor); }), 0);
  fixture.AddUser("ada", "secret", 100, true);
  AdminClient ada(fixture.engine, fixture.AdminPort(), "ada", "secret");
  ASSERT_TRUE(ada.LoggedIn());
  auto delete_user = [&](const std::string& user) {
    ASSERT_EQ(admin.Ask(REQUEST_DELETEUSER, [&](ItemWriter& w) { w.WriteText(user); }).code, 0);
  };
  auto own_password = [&](Client& client, const std::string& password) {
    RemoteCall call(client.Link(), kRequestChangeOwnPassword);
    call.WriteText("dora");
    call.WriteText(password);
    call.Send();
  };
  auto databases = [&](Client& client) {
    RemoteCall call(client.Link(), REQUEST_GETDBNAMES);
    call.Send();
    return call.ReadTexts();
  };
  auto entries = [&] {
    const cairn::Frame reply = admin.Ask(REQUEST_GETDBUSERNAMES, [](ItemWriter& w) { w.WriteText("Company"); });
    return reply.code == 0 ? ItemReader(reply.payload).ReadTexts() : std::vector<std::string>{"(refused)"};
  };
  auto logs_in = [&](const std::string& password) {
    LinkClient link(fixture.engine, fixture.MainPort(), "dora", password);
    return CodeOf([&] { link.Open(); });
  };
  // What the old session tries after each change: none of it may answer 0.
  auto old_session_refused = [&] {
    RunSteps({
        {"a block of the open cursor (1290)", [&] { read_block(old, cursor); }, CAIRN_REMOTENOTAUTH},
        {"a new cursor (150)", [&] { OpenCursorOn(old, "Audit", false); }, CAIRN_REMOTENOTAUTH},
        {"a SELECT", [&] { Run(old, "SELECT * FROM Audit"); }, CAIRN_REMOTENOTAUTH},
        {"a stream of the table (590)", [&] { SaveStream(old, cursor, 0); }, CAIRN_REMOTENOTAUTH},
        {"the database again (60)",
         [&] {
           RemoteCall call(old.Link(), REQUEST_OPENDATADIR);
           call.WriteText("Company");
           call.WriteBool(false);
           call.Send();
         },
         CAIRN_REMOTENODB},
        {"its own password (840)", [&] { own_password(old, "taken"); }, CAIRN_REMOTENOTAUTH},
    });
    EXPECT_EQ(databases(old), std::vector<std::string>{});
  };

  delete_user("dora");
  delete_user("ada");
  old_session_refused();
  EXPECT_EQ(ada.Ask(REQUEST_GETUSERNAMES).code, CAIRN_REMOTENOTADMIN) << "a deleted administrator's session";
  EXPECT_EQ(entries(), std::vector<std::string>{"ann"});
  EXPECT_EQ(logs_in("secret"), CAIRN_REMOTEINVLOGIN);

  // A new user of the name: no entry, no database, and the old session gains nothing by it.
  ASSERT_EQ(admin
                .Ask(REQUEST_ADDUSER,
                     [](ItemWriter& w) {
                       w.WriteText("dora");
                       w.WriteText("fresh");
                       w.WriteText("");
                       w.WriteBool(false);
                       w.WriteNumber<uint16_t>(5);
                     })
                .code,
            0);
  EXPECT_EQ(entries(), std::vector<std::string>{"ann"});
  EXPECT_EQ(CodeOf([&] { server_testing::ConnectCompany(fixture, "dora"); }), CAIRN_REMOTEINVLOGIN)
      << "the old password";
  {
    LinkClient fresh(fixture.engine, fixture.MainPort(), "dora", "fresh");
    fresh.Open();
    EXPECT_EQ(CodeOf([&] { fresh.session->OpenRemoteDatabase("Company"); }), CAIRN_REMOTENODB);
  }
  old_session_refused();
  EXPECT_EQ(logs_in("fresh"), 0) << "the old session did not change the new user's password";

  // The new user is given a right; the old session still has none.
  ASSERT_EQ(admin
                .Ask(REQUEST_ADDDBUSER,
                     [](ItemWriter& w) {
                       w.WriteText("Company");
                       w.WriteText("dora");
                       w.WriteNumber<int32_t>(kAllRights);
                     })
                .code,
            0);
  old_session_refused();
  Client again{std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "dora", "fresh"), {}};
  again.link->Open();
  again.company = again.link->session->OpenRemoteDatabase("Company");
  EXPECT_EQ(Run(again, "SELECT * FROM Audit"), 5);
  EXPECT_EQ(logs_in("fresh"), 0);
}

// Every entry states its need. A handler whose entry says its items change the need, and that
// returns without asking, is a fault of ours that never passes silently: the request is answered
// with an error. An entry that needs a right before its items but names no handle, with no
// database to ask on, and one that needs nothing without saying why, are refused when the table is
// put together.
TEST_F(RequestNeedsTest, AHandlerThatForgetsToAskWhatItsItemsNeedIsAnError) {
  constexpr uint16_t kForgetful = 7'001;
  fixture.server->Requests().Add(
      kForgetful, {.handler = [](RequestScope& request) { request.Reply().WriteBool(true); },
                   .first = HandleKind::kDatabase,
                   .need = RequestNeed::ByItems({}, [](RequestNeed::Flags) { return Need(DatabaseRight::kDelete); })});
  Client reader = Connect("forgetful", kRead);
  EXPECT_EQ(CodeOf([&] { OnHandle(reader, kForgetful, reader.company->ServerHandle()); }), CAIRN_REMOTEUNKNOWN);
  EXPECT_THROW(fixture.server->Requests().Add(kForgetful + 1,
                                              {.handler = {}, .need = RequestNeed::Always(DatabaseRight::kRead)}),
               std::logic_error);
  EXPECT_THROW(fixture.server->Requests().Add(
                   kForgetful + 1, {.handler = {}, .first = HandleKind::kCursor, .need = RequestNeed::Nothing("")}),
               std::logic_error);
}

}  // namespace
}  // namespace cairn
