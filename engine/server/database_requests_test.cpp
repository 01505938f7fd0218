// The database requests through a remote session: opening and closing by handle, the names a
// user may see, the refusals of handles the session does not hold and of file and table names
// that leave the database's folders, transactions over a reconnect, backup and restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/engine/component_interface.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"

namespace cairn {
namespace {

using server_testing::LinkClient;
using server_testing::ServerFixture;

// Sends requests from logged-in clients to a running server and checks both the answer the client
// gets and what the server's own session then holds. The constructor sets up users with different
// rights on two databases, and the tests depend on those differences. Requests go through the
// client's session and database objects, or are built by hand as a RemoteCall when a test needs a
// handle or name of its own choosing. ServerSessionOf and ServedOf reach the server's side of the
// same session, so a test can count handles, append records or look for a transaction there.
class DatabaseRequestsTest : public ::testing::Test {
 protected:
  // The rights are what the refusals below turn on: ann holds every right on Company, bob and zoe
  // hold only 1 there, and zoe alone has an entry for Payroll. Giving bob or ann an entry for
  // Payroll would break the tests that expect it to be refused to them.
  DatabaseRequestsTest() {
    RegisterLocalKinds();
    fixture.Start();
    fixture.AddUser("bob", "secret");
    fixture.AddUser("zoe", "secret");
    fixture.AddUser("ann", "secret");
    for (const char* name : {"Company", "Payroll"}) {
      const std::string folder = fixture.dir.File(name);
      // Both folders exist before their databases are configured, so MakeLedger can put a table
      // straight into Company's.
      std::filesystem::create_directories(folder);
      fixture.Configuration().AddDatabase(name, "", folder);
    }
    fixture.Configuration().AddDatabaseUser("Company", "bob", 1);
    fixture.Configuration().AddDatabaseUser("Company", "zoe", 1);
    fixture.Configuration().AddDatabaseUser("Company", "ann", kAllRights);
    fixture.Configuration().AddDatabaseUser("Payroll", "zoe", 1);
  }
  std::unique_ptr<LinkClient> Client(const std::string& user) {
    auto client = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), user, "secret");
    client->Open();
    return client;
  }
  // Each call adds a share of the session to held, so the returned reference stays good after the
  // server's list has let the session go. A test that waits for sessions to end has to clear held
  // first and must not use the references afterwards.
  TServerSession& ServerSessionOf(const LinkClient& client) {
    held.push_back(fixture.server->Sessions().Find(client.link->SessionId()));
    return static_cast<TServerSession&>(*held.back());
  }
  // A request naming a database handle, as a client that made the handle up would send it.
  static uint16_t CloseByHandle(LinkClient& client, int32_t handle) {
    // CodeOf turns what the request raises into its error code, with 0 standing for success, so a
    // refusal can be compared like any other value.
    return table_testing::CodeOf([&] {
      RemoteCall call(*client.link, REQUEST_CLOSEDATADIR);
      call.WriteInt32(handle);
      call.Send();
    });
  }

  // The server's own object of a database a client opened.
  TDataDirectory& ServedOf(const LinkClient& client, const RemoteDatabase& database) {
    // Goes from the client's handle number through the server session's handle table to the object
    // behind it. The client must still have the database open, and the reference is good only
    // while that handle is.
    return ServerSessionOf(client).Handles().Get<ServedDatabase>(database.ServerHandle()).Database();
  }
  // The records of a table as the server's database sees them now.
  static int32_t RecordsOf(TDataDirectory& database, const std::string& table) {
    // The cursor is a temporary that ends with the statement, so no count leaves one open.
    // Counting through the session's own database includes records its open transaction has not
    // committed yet.
    return database.OpenCursor({.table_name = table})->GetRecordCount();
  }
  // Works on the server's object directly, without a request, so a record can be added inside a
  // transaction the client started while the client's link stays idle.
  static void AppendOne(TDataDirectory& database, const std::string& table) {
    CursorHandle cursor = database.OpenCursor({.table_name = table});
    // The buffer has to be exactly one record long, so its size is asked of the cursor; the bytes
    // other than the one set below stay zero.
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()), 0);
    record[table_testing::kCounter] = 1;
    cursor->AppendRecord(record);
  }
  // Builds the table on disk without the server, and local ends with the method. The table starts
  // with one record, which the counts in the tests build on: 1 at first, 2 after one AppendOne.
  void MakeLedger() {
    table_testing::Fixture local(fixture.dir.File("Company"));
    table_testing::MakeCounterTable(local, "Ledger");
  }

  ServerFixture fixture;
  // Declared after fixture and so destroyed before it: the test's shares of the sessions are gone
  // by the time the server is torn down.
  std::vector<std::shared_ptr<TBaseSession>> held;
};

// The inner block shows that letting go of the client's handle is what closes the database on the
// server: the handle count and the engine session's database count both go from 1 back to 0.
TEST_F(DatabaseRequestsTest, ADatabaseOpensForAReaderAndClosesByItsHandle) {
  auto bob = Client("bob");
  EXPECT_EQ(bob->session->GetRemoteDatabaseNames(), std::vector<std::string>{"Company"});
  {
    RemoteDatabaseHandle company = bob->session->OpenRemoteDatabase("Company");
    EXPECT_NE(company->ServerHandle(), 0);
    EXPECT_EQ(ServerSessionOf(*bob).EngineSession().DatabaseCount(), 1u);
    EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
  }
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 0u);
  EXPECT_EQ(ServerSessionOf(*bob).EngineSession().DatabaseCount(), 0u);

  // One the user may not read is as absent as one the configuration lacks.
  EXPECT_EQ(table_testing::CodeOf([&] { bob->session->OpenRemoteDatabase("Payroll"); }), CAIRN_REMOTENODB);
  EXPECT_EQ(table_testing::CodeOf([&] { bob->session->OpenRemoteDatabase("Nowhere"); }), CAIRN_REMOTENODB);
  // The session's own in-memory database needs no configuration.
  EXPECT_EQ(table_testing::CodeOf([&] { bob->session->OpenRemoteDatabase("memory"); }), 0);
}

TEST_F(DatabaseRequestsTest, AHandleTheSessionDoesNotHoldIsRefused) {
  auto bob = Client("bob");
  auto zoe = Client("zoe");
  RemoteDatabaseHandle theirs = zoe->session->OpenRemoteDatabase("Company");
  RemoteDatabaseHandle closed = bob->session->OpenRemoteDatabase("Company");
  // The number is read before Reset, since the object cannot be asked for it afterwards. With
  // closed gone, bob's session holds no handle at all, so a request in the loop that succeeded
  // could only have reached something that is not bob's.
  const int32_t closed_handle = closed->ServerHandle();
  closed.Reset();

  const struct {
    const char* what;
    int32_t handle;
  } refused[] = {
      {"another session's database", theirs->ServerHandle()},
      {"a closed database", closed_handle},
      {"no handle", 0},
      {"a handle never given", theirs->ServerHandle() + 1'000},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CloseByHandle(*bob, c.handle), CAIRN_REMOTEINVREQUEST);
  }
  // The refused closes must not have touched zoe's session either: her database is still open
  // under its one handle.
  EXPECT_EQ(ServerSessionOf(*zoe).EngineSession().DatabaseCount(), 1u);
  EXPECT_EQ(ServerSessionOf(*zoe).Handles().Count(), 1u);
}

// The opens are sent as raw requests because the session's own OpenRemoteDatabase shares a
// database it already holds and would never reach the limit. The reply to each open is the new
// handle, kept so that one can be closed at the end.
TEST_F(DatabaseRequestsTest, OpenHandlesAreCappedPerSession) {
  auto bob = Client("bob");
  ServerSessionOf(*bob).Handles().SetLimit(2);
  std::vector<int32_t> handles;
  for (int i = 0; i < 2; ++i) {
    RemoteCall call(*bob->link, REQUEST_OPENDATADIR);
    call.WriteText("Company");
    call.WriteBool(false);
    call.Send();
    handles.push_back(call.ReadInt32());
  }
  EXPECT_EQ(table_testing::CodeOf([&] {
              RemoteCall call(*bob->link, REQUEST_OPENDATADIR);
              call.WriteText("Company");
              call.WriteBool(false);
              call.Send();
            }),
            CAIRN_OSENOMEM);
  // A refused open must not take a place: the count stays at the limit of 2, and closing one
  // handle brings it to 1.
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 2u);
  EXPECT_EQ(CloseByHandle(*bob, handles[0]), 0);
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
}

TEST_F(DatabaseRequestsTest, OpeningADatabaseTheSessionHoldsTakesNoFurtherServerHandle) {
  auto bob = Client("bob");
  // The low limit makes a leak show itself: if each further open took a server handle and kept it,
  // the first pass of the loop would bring the count to 2 and the second would be refused.
  ServerSessionOf(*bob).Handles().SetLimit(2);
  RemoteDatabaseHandle company = bob->session->OpenRemoteDatabase("Company");
  // Each further open shares the held object; none of them may hold a server handle of its own.
  for (int i = 0; i < 5; ++i) {
    // The lower-case name must find the same object, so the comparison of database names ignores
    // case.
    RemoteDatabaseHandle again = bob->session->OpenRemoteDatabase("company");
    EXPECT_EQ(again.get(), company.get());
  }
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
  // A database only looked up before is opened on the server when it is opened for real.
  RemoteDatabaseHandle found = bob->session->OpenRemoteDatabase("memory", {.lookup_only = true});
  EXPECT_EQ(found->ServerHandle(), 0);
  RemoteDatabaseHandle opened = bob->session->OpenRemoteDatabase("Memory");
  EXPECT_EQ(opened.get(), found.get());
  EXPECT_NE(opened->ServerHandle(), 0);
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 2u);
  // found and opened are two references to one object, so the server handle is given back only
  // when both are gone. The count then falls from 2 to 1, the one left being company's.
  found.Reset();
  opened.Reset();
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
}

TEST_F(DatabaseRequestsTest, FileAndTableNamesThatLeaveTheDatabasesFoldersAreRefused) {
  MakeLedger();
  auto ann = Client("ann");
  auto bob = Client("bob");
  RemoteDatabaseHandle company = ann->session->OpenRemoteDatabase("Company");
  RemoteDatabaseHandle memory = ann->session->OpenRemoteDatabase("Memory");
  RemoteDatabaseHandle read_only = bob->session->OpenRemoteDatabase("Company");
  const std::vector<std::string> ledger{"Ledger"};
  // The three helpers write the request's fields by hand, so the names arrive at the server just
  // as given. The fields have to be written in the order the server reads them: the database's
  // handle first, then the file, with the table names after it where the request has them.
  auto backup = [](LinkClient& client, const RemoteDatabase& database, const std::string& file,
                   const std::vector<std::string>& tables) {
    return table_testing::CodeOf([&] {
      RemoteCall call(*client.link, REQUEST_BACKUP);
      call.WriteInt32(database.ServerHandle());
      call.WriteText(file);
      call.WriteText("");
      call.WriteByte(0);
      call.WriteTexts(tables);
      call.WriteBool(false);
      call.WriteBool(false);
      call.Send();
    });
  };
  auto restore = [](LinkClient& client, const RemoteDatabase& database, const std::string& file,
                    const std::vector<std::string>& tables) {
    return table_testing::CodeOf([&] {
      RemoteCall call(*client.link, REQUEST_RESTORE);
      call.WriteInt32(database.ServerHandle());
      call.WriteText(file);
      call.WriteTexts(tables);
      call.WriteBool(false);
      call.WriteBool(false);
      call.Send();
    });
  };
  auto info = [](LinkClient& client, const RemoteDatabase& database, const std::string& file) {
    return table_testing::CodeOf([&] {
      RemoteCall call(*client.link, REQUEST_BACKUPINFO);
      call.WriteInt32(database.ServerHandle());
      call.WriteText(file);
      call.Send();
    });
  };
  // Each case breaks one rule and keeps the others, so its code tells which rule refused it. The
  // bad file names come from ann, who has every right; the bad table names go with the acceptable
  // file name x.bkp; and bob sends acceptable names, so only his missing right can refuse him. The
  // lambdas capture by reference and are run in the loop below, while the clients and handles are
  // still alive.
  const struct {
    const char* what;
    std::function<uint16_t()> request;
    uint16_t code;
  } refused[] = {
      {"backup to an absolute path", [&] { return backup(*ann, *company, "/x/y", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"backup up the tree", [&] { return backup(*ann, *company, "../../x", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"backup into a folder", [&] { return backup(*ann, *company, "sub/x", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"backup with a drive", [&] { return backup(*ann, *company, "C:x", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"backup without a name", [&] { return backup(*ann, *company, "", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"backup named ..", [&] { return backup(*ann, *company, "..", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"backup of a table up the tree", [&] { return backup(*ann, *company, "x.bkp", {"../x"}); },
       kErrorInvalidTableName},
      {"backup of the in-memory database", [&] { return backup(*ann, *memory, "x.bkp", {}); }, CAIRN_REMOTEINVREQUEST},
      {"restore from up the tree", [&] { return restore(*ann, *company, "../../x", ledger); }, CAIRN_REMOTEINVREQUEST},
      {"restore of a table up the tree", [&] { return restore(*ann, *company, "x.bkp", {"../x"}); },
       kErrorInvalidTableName},
      {"information from an absolute path", [&] { return info(*ann, *company, "/etc/passwd"); },
       CAIRN_REMOTEINVREQUEST},
      {"a transaction on a table up the tree",
       [&] { return table_testing::CodeOf([&] { company->StartTransaction({"../x"}); }); }, kErrorInvalidTableName},
      {"a table up the tree asked for", [&] { return table_testing::CodeOf([&] { company->TableExists("../x"); }); },
       kErrorInvalidTableName},
      {"backup without the right", [&] { return backup(*bob, *read_only, "x.bkp", ledger); }, CAIRN_REMOTENOTAUTH},
      {"restore without the right", [&] { return restore(*bob, *read_only, "x.bkp", ledger); }, CAIRN_REMOTENOTAUTH},
      {"information without the right", [&] { return info(*bob, *read_only, "x.bkp"); }, CAIRN_REMOTENOTAUTH},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.request(), c.code);
  }
  // The refused StartTransaction must leave neither side believing a transaction is open, so the
  // client's object and the server's are both asked.
  EXPECT_FALSE(company->InTransaction());
  EXPECT_FALSE(ServedOf(*ann, *company).InTransaction());
  // Nothing was written anywhere, the transfer folder included.
  for (const std::string& path : {fixture.dir.File("x"), fixture.dir.File("x.bkp"), fixture.dir.File("Company/x.bkp"),
                                  fixture.dir.File("Company/Transfer"), std::string("/x")}) {
    // The paths are where the refused names would have led. Taken from Company/Transfer, "../../x"
    // is x beside the Company folder, and "/x/y" would have needed the folder /x.
    EXPECT_FALSE(std::filesystem::exists(path)) << path;
  }
}

// Whichever rule refuses a name a client sent, the refusal is the server engine's last error with the
// database and the name refused. The client has an engine of its own, so that what it raises on the
// reply does not stand in for what the server recorded.
TEST_F(DatabaseRequestsTest, ARefusedNameIsTheServerEnginesLastErrorWithTheNameRefused) {
  MakeLedger();
  // Declared before ann, so it outlives the client that is built on it.
  TDataEngine client_engine;
  LinkClient ann(client_engine, fixture.MainPort(), "ann", "secret");
  ann.Open();
  RemoteDatabaseHandle company = ann.session->OpenRemoteDatabase("Company");
  // Raises instead of returning a code, unlike the helper of the same name in the test above; the
  // loop wraps each request in CodeOf itself.
  auto info = [&](const std::string& file) {
    RemoteCall call(*ann.link, REQUEST_BACKUPINFO);
    call.WriteInt32(company->ServerHandle());
    call.WriteText(file);
    call.Send();
  };
  const struct {
    const char* what;
    std::function<void()> request;
    uint16_t code;
    const char* name;
  } refused[] = {
      {"a backup file up the tree", [&] { info("../../x"); }, CAIRN_REMOTEINVREQUEST, "../../x"},
      {"a backup file at an absolute path", [&] { info("/etc/passwd"); }, CAIRN_REMOTEINVREQUEST, "/etc/passwd"},
      {"a table up the tree", [&] { company->TableExists("../y"); }, kErrorInvalidTableName, "../y"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Without this, the context left by the case before could pass for this one's, as the first
    // two cases share a code and a database.
    fixture.engine.Errors().ClearErrorContext();
    EXPECT_EQ(table_testing::CodeOf(c.request), c.code);
    const ErrorContext last = fixture.engine.Errors().LastErrorContext();
    EXPECT_EQ(last.Code, c.code);
    EXPECT_EQ(last.Database, "Company");
    // The refused name is found in Table even when it is a backup file's name and not a table's.
    EXPECT_EQ(last.Table, c.name);
  }
}

// Follows one record count through two transactions, each with the connection dropped before its
// end. Ledger starts with 1 record, shows 2 after the append, is back at 1 after the rollback, and
// holds 2 once the second append is committed.
TEST_F(DatabaseRequestsTest, ATransactionIsKeptOverAReconnect) {
  MakeLedger();
  auto ann = Client("ann");
  RemoteDatabaseHandle company = ann->session->OpenRemoteDatabase("Company");
  TDataDirectory& served = ServedOf(*ann, *company);
  company->StartTransaction({"Ledger"});
  EXPECT_TRUE(served.InTransaction());
  // Restricted is expected because the transaction was started with a list of tables; the second
  // one below names none.
  EXPECT_TRUE(served.Restricted());
  AppendOne(served, "Ledger");
  EXPECT_EQ(RecordsOf(served, "Ledger"), 2);

  // The socket goes without a logout, so the server must keep the session and its transaction
  // until the client is back. The next request, the Rollback, then has to end that same
  // transaction and not a new session's.
  ann->link->DropSocketForTest();
  company->Rollback();  // reconnects on the way
  EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
  EXPECT_FALSE(served.InTransaction());
  EXPECT_EQ(RecordsOf(served, "Ledger"), 1);

  company->StartTransaction();
  AppendOne(served, "Ledger");
  ann->link->DropSocketForTest();
  company->Commit({.force_flush = true});
  EXPECT_FALSE(served.InTransaction());
  // The order matters: the database is closed while the link still works, then the test gives up
  // its shares of the session, then the client logs out. served must not be used from here on.
  company.Reset();
  held.clear();
  ann->link->Logout();
  // The table is opened locally only after the server's last session has gone, so the count below
  // is of what the commit left on disk and not of what a live session sees.
  ASSERT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
  table_testing::Fixture check(fixture.dir.File("Company"));
  EXPECT_EQ(check.Open("Ledger")->RecordCount(), 2);
}

TEST_F(DatabaseRequestsTest, BackupAndRestoreWorkInTheTransferFolderAndReportTheirSteps) {
  MakeLedger();
  auto ann = Client("ann");
  RemoteDatabaseHandle company = ann->session->OpenRemoteDatabase("Company");
  struct Reports {
    std::vector<int32_t> percents;
    std::vector<std::string> lines;
  } reports;
  // The hooks are plain functions that get the address of reports back as their data, so they hold
  // no state of their own.
  company->SetSteppedProgressHook({&reports, [](void* data, std::string_view, int32_t percent) {
                                     static_cast<Reports*>(data)->percents.push_back(percent);
                                   }});
  company->SetLogHook(
      {&reports, [](void* data, std::string_view text) { static_cast<Reports*>(data)->lines.emplace_back(text); }});

  ASSERT_TRUE(
      company->Backup("week.bkp", {"Ledger"}, {.description = "Week", .progress_wanted = true, .log_wanted = true}));
  // The client gave a bare file name; the server puts it in the Transfer folder under the
  // database's own.
  EXPECT_TRUE(std::filesystem::exists(fixture.dir.File("Company/Transfer/week.bkp")));
  EXPECT_FALSE(reports.percents.empty());
  ASSERT_FALSE(reports.lines.empty());
  EXPECT_NE(reports.lines.front().find("Backup of database"), std::string::npos);
  // A backup that exists answers with its description and tables, while a missing one gives an
  // empty optional and no error. The check for a value comes before the fields are read.
  const std::optional<BackupInfo> read = company->GetBackupInfo("week.bkp");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Description, "Week");
  EXPECT_EQ(read->Tables, std::vector<std::string>{"Ledger"});
  EXPECT_FALSE(company->GetBackupInfo("none.bkp").has_value());

  TDataDirectory& served = ServedOf(*ann, *company);
  // Adds a record the backup does not have, so the restore has something to undo: 2 records before
  // it, 1 after.
  AppendOne(served, "Ledger");
  ASSERT_EQ(RecordsOf(served, "Ledger"), 2);
  // Assigning empties reports in place. Its address stays the same, so the hooks set above go on
  // writing to it and need not be set again.
  reports = {};
  ASSERT_TRUE(company->Restore("week.bkp", {"Ledger"}, {.progress_wanted = true, .log_wanted = true}));
  EXPECT_FALSE(reports.percents.empty());
  ASSERT_FALSE(reports.lines.empty());
  EXPECT_NE(reports.lines.front().find("Restore of database"), std::string::npos);
  EXPECT_EQ(RecordsOf(served, "Ledger"), 1);
  // A restore of a table the backup lacks fails and changes nothing.
  EXPECT_FALSE(company->Restore("week.bkp", {"Other"}));
  EXPECT_EQ(RecordsOf(served, "Ledger"), 1);
}

TEST_F(DatabaseRequestsTest, TheSessionAndServerQuestionsAreAnswered) {
  MakeLedger();
  auto ann = Client("ann");
  RemoteDatabaseHandle company = ann->session->OpenRemoteDatabase("Company");
  EXPECT_EQ(company->GetTableNames(), std::vector<std::string>{"Ledger"});
  EXPECT_TRUE(company->TableExists("Ledger"));
  EXPECT_FALSE(company->TableExists("Journal"));

  // Returns the error code together with the rights. The word keeps its -1 when the request is
  // refused, because Send raises before the reply is read.
  auto rights = [&](const std::string& database, const std::string& user) {
    int32_t word = -1;
    const uint16_t code = table_testing::CodeOf([&] {
      RemoteCall call(*ann->link, REQUEST_GETDBUSER);
      call.WriteText(database);
      call.WriteText(user);
      call.Send();
      word = call.ReadInt32();
    });
    return std::make_pair(code, word);
  };
  // The user is logged in as ann and asks for ANN: user names match without regard to case.
  EXPECT_EQ(rights("Company", "ANN"), std::make_pair(uint16_t{0}, kAllRights));
  // Another user's entry is refused even where it exists; so is a database the server lacks.
  EXPECT_EQ(rights("Company", "bob").first, CAIRN_REMOTENODBUSER);
  // This request tells the two cases apart, where opening a database does not: Nowhere is not
  // configured at all, while Payroll is, but has no entry for ann.
  EXPECT_EQ(rights("Nowhere", "ann").first, CAIRN_REMOTENODB);
  EXPECT_EQ(rights("Payroll", "ann").first, CAIRN_REMOTENODBUSER);

  auto text = [&](uint16_t code) {
    RemoteCall call(*ann->link, code);
    call.Send();
    return call.ReadText();
  };
  EXPECT_EQ(text(REQUEST_GETSERVERNAME), fixture.settings.ServerName);
  EXPECT_EQ(text(REQUEST_GETSERVERDESC), fixture.settings.ServerDescription);
  auto when = [&](uint16_t code) {
    RemoteCall call(*ann->link, code);
    call.Send();
    return call.ReadDouble();
  };
  const double utc = fixture.server->GetUTCDateTime();
  // The times are in days, so 1.0 / 24 / 60 allows one minute between the two readings, and 15.0 /
  // 24 below allows fifteen hours.
  EXPECT_NEAR(when(REQUEST_GETUTCDATETIME), utc, 1.0 / 24 / 60);
  EXPECT_NEAR(when(REQUEST_GETDATETIME), utc, 15.0 / 24);  // within the widest zone offset
}

// Both procedures are configured but bob has an entry for only one, so the other must be missing
// from the list, not shown and refused later.
TEST_F(DatabaseRequestsTest, AUserSeesTheProceduresItMayRun) {
  fixture.Configuration().AddProcedure("Close the year", "");
  fixture.Configuration().AddProcedure("Payroll run", "");
  fixture.Configuration().AddProcedureUser("Close the year", "bob", 1);
  auto bob = Client("bob");
  RemoteCall call(*bob->link, REQUEST_GETPROCNAMES);
  call.Send();
  EXPECT_EQ(call.ReadTexts(), std::vector<std::string>{"Close the year"});
}

// The procedure below adds one to its integer and turns its BLOB around, answering in the
// layout it was given.
void TurnAround(void*, EngineSessionState*, std::string_view name, ServerProcedureAreas& areas) {
  // The size agrees with the buffer, so only the count is wrong: the descriptors of three results
  // cannot fit into two bytes. The server has to notice this and answer with an error.
  if (name == "Broken") {
    areas.ResultCount = 3;
    areas.ResultSize = 2;
    areas.Results.assign(2, 0);
    return;
  }
  std::vector<uint8_t> area = areas.Parameters;
  // The values start after the two-byte count and the two field descriptors.
  const size_t values = 2 + 2 * field_descriptor::kSize;
  int32_t number = 0;
  // The extra 1 steps over the byte in front of the number. The copy through memcpy is needed
  // because the number can lie at an address not aligned for an int32_t.
  std::memcpy(&number, area.data() + values + 1, 4);
  ++number;
  std::memcpy(area.data() + values + 1, &number, 4);
  // Skips the number's five bytes and the five in front of the BLOB's content, so only the content
  // is reversed and abc becomes cba. The area counts five bytes there, not the nine of the entry
  // that the request and the reply carry.
  std::reverse(area.begin() + static_cast<std::ptrdiff_t>(values + 5 + 5), area.end());
  areas.ResultCount = 2;
  // The size is taken before area is moved from, as it can't be relied on afterwards.
  areas.ResultSize = static_cast<int32_t>(area.size());
  areas.Results = std::move(area);
}

TEST_F(DatabaseRequestsTest, AServerProcedureRunsWithItsParametersAndAnswersItsResults) {
  fixture.Configuration().AddProcedure("Turn around", "");
  fixture.Configuration().AddProcedure("Broken", "");
  fixture.Configuration().AddProcedure("Payroll run", "");
  fixture.Configuration().AddProcedureUser("Turn around", "bob", kExecuteRight);
  fixture.Configuration().AddProcedureUser("Broken", "bob", kExecuteRight);
  fixture.engine.Events().SetOnServerProcedure(nullptr, TurnAround);
  auto bob = Client("bob");
  FieldDescriptor number;
  number.SetType(kFieldTypeInteger);
  number.SetFieldSize(4);
  FieldDescriptor blob;
  blob.SetType(kFieldTypeBlob);
  blob.SetFieldSize(9);
  // The defaults make a valid request: an integer 41 behind its leading byte, and a BLOB of three
  // bytes. A refused case changes one member and leaves the rest valid.
  struct Sent {
    uint16_t count = 2;
    std::vector<uint8_t> number_item{1, 41, 0, 0, 0};
    std::vector<uint8_t> blob_bytes{'a', 'b', 'c'};
  };
  // Writes the name, the count, both descriptors and then the values in that order, the BLOB's
  // bytes following its nine-byte entry. The reply is read inside the same CodeOf, and only when
  // the caller wants the results.
  auto call = [&](const std::string& name, const Sent& sent, std::vector<uint8_t>* results = nullptr) {
    return table_testing::CodeOf([&] {
      std::vector<uint8_t> items;
      ItemWriter writer(items);
      writer.WriteText(name);
      writer.WriteNumber(sent.count);
      writer.Write(number.Bytes());
      writer.Write(blob.Bytes());
      writer.Write(sent.number_item);
      std::vector<uint8_t> entry(9, 0);
      entry[0] = 1;
      // One byte of the entry takes the length, so blob_bytes must stay under 256 bytes.
      entry[1] = static_cast<uint8_t>(sent.blob_bytes.size());
      writer.Write(entry);
      writer.Write(sent.blob_bytes);
      RemoteCall request(*bob->link, REQUEST_PROCEDURE);
      request.WriteItems(items);
      request.Send();
      if (results == nullptr) return;
      EXPECT_EQ(request.ReadInt16(), 2);
      FieldDescriptor::Image image{};
      // The two descriptors are read only to get past them to the values.
      request.ReadBytes(image);
      request.ReadBytes(image);
      results->assign(5, 0);
      request.ReadBytes(*results);
      request.ReadBytes(entry);
      EXPECT_EQ(entry[1], 3);
      std::vector<uint8_t> bytes(3);
      request.ReadBytes(bytes);
      results->insert(results->end(), bytes.begin(), bytes.end());
    });
  };
  std::vector<uint8_t> results;
  EXPECT_EQ(call("Turn around", {}, &results), 0);
  // The number went from 41 to 42 and the BLOB came back reversed, so both values made the trip in
  // each direction in their own places.
  EXPECT_EQ(results, (std::vector<uint8_t>{1, 42, 0, 0, 0, 'c', 'b', 'a'}));

  Sent too_many;
  // Only the count is raised; two descriptors still follow it, so the server must not trust the
  // number it is given.
  too_many.count = 1'025;
  Sent short_value;
  // The descriptors call for 5 + 9 + 3 = 17 bytes of values, but the shortened number leaves 2 + 9
  // + 3 = 14.
  short_value.number_item = {1, 41};
  const struct {
    const char* what;
    std::string name;
    Sent sent;
    uint16_t code;
  } refused[] = {
      {"a procedure the user may not run", "Payroll run", {}, kErrorRemoteNoProcedure},
      {"a procedure the server lacks", "Nowhere", {}, kErrorRemoteNoProcedure},
      {"more parameters than the server takes", "Turn around", too_many, CAIRN_UNCOMPRESS},
      {"a value shorter than its descriptor", "Turn around", short_value, CAIRN_UNCOMPRESS},
      {"results that do not match their counts", "Broken", {}, CAIRN_REMOTEUNKNOWN},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(c.name, c.sent), c.code);
  }
}

// The passwords are added and removed on the client, then looked for in the server's engine
// session. Removing one must leave the other, and second is checked again just before
// RemoveAllPasswords so that its absence afterwards is that call's work.
TEST_F(DatabaseRequestsTest, TablePasswordsAreKeptByTheServersSession) {
  auto bob = Client("bob");
  TDataSession& kept = ServerSessionOf(*bob).EngineSession();
  bob->session->AddPassword("first");
  bob->session->AddPassword("second");
  EXPECT_TRUE(kept.HasPassword("first"));
  EXPECT_TRUE(kept.HasPassword("second"));
  bob->session->RemovePassword("first");
  EXPECT_FALSE(kept.HasPassword("first"));
  EXPECT_TRUE(kept.HasPassword("second"));
  bob->session->RemoveAllPasswords();
  EXPECT_FALSE(kept.HasPassword("second"));
}

}  // namespace
}  // namespace cairn
