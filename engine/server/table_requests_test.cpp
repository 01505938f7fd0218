// The table requests through the engine's own link: maintenance on a prepared cursor with its
// steps, log lines and progress sent to the client; copies, exports and streams; and the refusals:
// rights, file names outside the database's transfer folder and table names that are no single
// path component, each before any file is touched; and an export, by request or by SQL, that never
// replaces a file an export did not make.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::LinkClient;
using server_testing::ServerFixture;

// The constructor numbers the ledger's records 0 to 49. The tests compare against this count after
// a repair, a copy, a reload or a refused request, so a lost or doubled record shows as a number
// other than 50.
constexpr int32_t kLedgerRows = 50;

// Each test gets its own server, databases and users, because gtest builds a new fixture object
// per test. The ledger is filled straight through a local database on the folder the server also
// serves, and RowsOf reads results back the same way. What a request did is therefore checked on
// the files and not only by the server's reply.
class TableRequestsTest : public ::testing::Test {
 protected:
  TableRequestsTest() {
    RegisterLocalKinds();
    fixture.Start();
    // A database's folder carries the database's name, so File("Company/Transfer/x.txt") reaches
    // the server's files directly. RowsOf depends on this when it takes a database name as a
    // folder.
    for (const char* name : {"Company", "Archive", "Closed"}) {
      std::filesystem::create_directories(fixture.dir.File(name));
      fixture.Configuration().AddDatabase(name, "", fixture.dir.File(name));
    }
    // Ann holds every right in Company and Archive, while bob holds just 1, enough to open and
    // export but not to create, delete or empty a table. Neither is given Closed here.
    for (const auto& [user, rights] : {std::pair{"ann", kAllRights}, std::pair{"bob", 1}}) {
      fixture.AddUser(user, "secret");
      fixture.Configuration().AddDatabaseUser("Company", user, rights);
      fixture.Configuration().AddDatabaseUser("Archive", user, rights);
    }
    // Ann gets the lesser right in this one database, so a copy into it must be refused even
    // though she may do anything in Company.
    fixture.Configuration().AddDatabaseUser("Closed", "ann", 1);
    // The local database and its cursor live until the constructor returns, and the cursor goes
    // first because it is declared later. Nothing local still holds the ledger when a test sends
    // its first request.
    table_testing::Fixture local(fixture.dir.File("Company"));
    local.database->CreateTable("Ledger", table_testing::CounterTable()).Release();
    CursorHandle ledger = local.database->OpenCursor({.table_name = "Ledger"});
    // Both sizes come from the open table instead of being written out here, so they follow any
    // change to the counter table's definition.
    record_size = static_cast<size_t>(ledger->GetRecordSize());
    key_size = static_cast<size_t>(ledger->GetKeySize());
    for (int32_t counter = 0; counter < kLedgerRows; ++counter) {
      // Only the byte at kCounter and the four counter bytes after it are set. The other fields
      // stay zero in every record, and the unique index test needs that: it relies on all owners
      // being equal.
      Bytes record(record_size, 0);
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
      ledger->AppendRecord(record);
    }
  }

  using Client = server_testing::CompanyClient;
  Client Connect(const std::string& user) { return server_testing::ConnectCompany(fixture, user); }
  // The cursor belongs to the Company database but has no table yet. The caller names one in its
  // next request, either an open or a maintenance request that carries the table name itself.
  static int32_t MakeCursor(Client& client) {
    RemoteCall call(client.Link(), REQUEST_CREATECURSOR);
    call.WriteInt32(client.company->ServerHandle());
    call.Send();
    return call.ReadInt32();
  }
  static int32_t OpenLedger(Client& client, bool exclusive = false) {
    const int32_t cursor = MakeCursor(client);
    RemoteCall open(client.Link(), REQUEST_OPENCURSOR);
    open.WriteInt32(cursor);
    open.WriteText("Ledger");
    open.WriteBool(exclusive);
    open.WriteBool(false);
    open.Send();
    return cursor;
  }
  // The position block that requests on an open cursor carry after the cursor number: a key of
  // exactly key_size bytes, then two flags. The raw client's on_cursor lambda writes the same
  // layout by hand, so the two must change together.
  void WritePosition(RemoteCall& call) const {
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes(key_size, 0)); }));
    call.WriteBool(true);
    call.WriteBool(false);
  }
  // A state block; its record count.
  int32_t ReadState(RemoteCall& call) const { return server_testing::ReadCursorState(call, key_size); }
  // Returns nothing: a refusal leaves as an exception from the call, which CodeOf turns into a
  // number, with 0 for an export that went through.
  void Export(Client& client, int32_t cursor, const std::string& file) const {
    RemoteCall call(client.Link(), REQUEST_EXPORTTABLE);
    call.WriteInt32(cursor);
    WritePosition(call);
    server_testing::WriteTextTransfer(call, file, table_testing::CounterTable().Fields, true);
    call.Send();
  }
  // A request on a prepared cursor: the code, the table and what follows it.
  static void OnPrepared(Client& client, uint16_t code, const std::string& table,
                         const std::function<void(RemoteCall&)>& rest = {},
                         const std::function<void(RemoteCall&, int16_t)>& onCallback = {}) {
    // A new cursor is made for each request, so one that fails cannot leave its state behind for
    // the next. The order of writes below is the order the server reads: cursor, table, then
    // whatever rest adds.
    const int32_t cursor = MakeCursor(client);
    RemoteCall call(client.Link(), code);
    call.WriteInt32(cursor);
    call.WriteText(table);
    if (rest) rest(call);
    call.Send([&](int16_t kind) {
      // Without a handler a callback is passed over with its contents unread, which suits requests
      // whose notices the test does not look at.
      if (onCallback) onCallback(call, kind);
    });
  }
  static uint16_t CodeOf(const std::function<void()>& request) { return table_testing::CodeOf(request); }
  std::string File(const std::string& name) const { return fixture.dir.File(name); }
  // Opens the table through a separate local database on the same folder, so the count comes from
  // the files. A caller that holds the table exclusively through the server has to close it first.
  int32_t RowsOf(const std::string& database, const std::string& table) {
    table_testing::Fixture check(File(database));
    return check.database->OpenCursor({.table_name = table})->GetRecordCount();
  }

  ServerFixture fixture;
  size_t record_size = 0;
  // The ledger's key length, which also fits the copies of its position block. WritePosition and
  // ReadState work on ledger cursors only because of it.
  size_t key_size = 0;
};

// Repair and optimize come first, on prepared cursors. The copy, stream, empty, load and export
// steps then share one exclusive cursor, and their order matters: the stream must be saved before
// the table is emptied, and the export runs on the reloaded records.
TEST_F(TableRequestsTest, MaintenanceRunsOnAPreparedCursorAndTellsItsClientHowItGoes) {
  Client ann = Connect("ann");
  std::vector<int16_t> kinds;
  std::vector<std::string> lines;
  // What a callback carries depends on its kind: 4 brings a text and then a number, 5 a text
  // alone. The reads must follow that order, or the number would be taken from the text's bytes.
  const auto noteCallback = [&](RemoteCall& call, int16_t kind) {
    kinds.push_back(kind);
    if (kind == 4 || kind == 5) lines.push_back(call.ReadText());
    if (kind == 4) call.ReadInt16();
  };
  bool valid = false;
  {
    // Written out instead of going through OnPrepared, because the reply holds a flag that has to
    // be read after Send from the same call object, and OnPrepared's call is gone once it returns.
    const int32_t prepared = MakeCursor(ann);
    RemoteCall call(ann.Link(), REQUEST_REPAIRTABLE);
    call.WriteInt32(prepared);
    call.WriteText("Ledger");
    call.WriteBool(true);
    call.WriteByte(0);
    call.WriteBool(true);
    call.WriteBool(true);
    call.WriteBool(false);
    ASSERT_NO_THROW(call.Send([&](int16_t kind) { noteCallback(call, kind); }));
    ASSERT_NO_THROW(valid = call.ReadBool());
  }
  EXPECT_TRUE(valid);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 5), kinds.end());
  EXPECT_EQ(RowsOf("Company", "Ledger"), kLedgerRows);

  // Cleared so that the kind 2 looked for below can only have come from the optimize request and
  // not from the repair before it.
  kinds.clear();
  OnPrepared(
      ann, REQUEST_OPTIMIZETABLE, "Ledger",
      [](RemoteCall& call) {
        call.WriteText("");
        call.WriteBool(false);
        call.WriteBool(true);
      },
      [&](RemoteCall& call, int16_t kind) {
        kinds.push_back(kind);
        call.ReadInt16();
      });
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), 2), kinds.end());

  const int32_t cursor = OpenLedger(ann, true);
  {
    // The target is given as a database name, not a folder. Ann holds every right in Archive, so
    // this is the permitted counterpart of the refused copies in the rights test.
    RemoteCall copy(ann.Link(), REQUEST_COPYTABLE);
    copy.WriteInt32(cursor);
    copy.WriteText("Archive");
    copy.WriteText("Kept");
    copy.WriteByte(1);
    copy.WriteBool(false);
    copy.Send();
  }
  EXPECT_EQ(RowsOf("Archive", "Kept"), kLedgerRows);

  // A stream saved and loaded again into the emptied table gives every record back.
  Bytes stream;
  {
    RemoteCall save(ann.Link(), REQUEST_SAVETOSTREAM);
    save.WriteInt32(cursor);
    WritePosition(save);
    save.WriteByte(0);
    save.WriteBool(false);
    save.Send();
    // The reply gives the byte count first. The buffer must have that size before ReadBytes, which
    // fills what it is handed.
    stream.resize(static_cast<size_t>(save.ReadInt32()));
    save.ReadBytes(stream);
  }
  {
    RemoteCall empty(ann.Link(), REQUEST_EMPTYTABLE);
    empty.WriteInt32(cursor);
    empty.Send();
    // The zero proves that the 50 records counted after the load came out of the stream and were
    // not left over.
    EXPECT_EQ(ReadState(empty), 0);
  }
  {
    RemoteCall load(ann.Link(), REQUEST_LOADFROMSTREAM);
    load.WriteInt32(cursor);
    WritePosition(load);
    // The size is sent ahead of the bytes and must agree with them. The rights test sends a false
    // size and expects the load to be refused.
    load.WriteInt32(static_cast<int32_t>(stream.size()));
    load.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(stream); }));
    load.WriteByte(0);
    load.WriteBool(false);
    load.WriteBool(false);
    load.Send();
    EXPECT_EQ(ReadState(load), kLedgerRows);
  }
  Export(ann, cursor, "ledger.txt");
  EXPECT_TRUE(std::filesystem::exists(File("Company/Transfer/ledger.txt")));
}

// The create request for a table of the counter table's fields.
void WriteCreate(RemoteCall& call, bool existingAllowed) {
  // Writes what follows the cursor and table name that OnPrepared has already sent. The field
  // count goes out as 16 bits before the descriptors, so the server knows how many to read.
  const TableDefinition ledger = table_testing::CounterTable();
  call.WriteByte(0);
  server_testing::WriteNewTableHeader(call);
  call.WriteBool(existingAllowed);
  call.WriteItems(server_testing::Payload([&](ItemWriter& w) {
    w.WriteNumber(static_cast<uint16_t>(ledger.Fields.size()));
    for (const FieldDescriptor& field : ledger.Fields) w.Write(field.Bytes());
  }));
  call.WriteByte(0);
  call.WriteItems(server_testing::Payload([](ItemWriter& w) {
    w.Write(IndexDescriptor().Bytes());
    w.Write(IndexDescriptor().Bytes());
  }));
}

TEST_F(TableRequestsTest, ATableIsCreatedByRequestAndAnExistingOneIsNeverReplaced) {
  Client ann = Connect("ann");
  // No CodeOf around it: a refusal would escape as an exception and fail the test. RowsOf then
  // opens the table from disk, so a count of 0 also shows that its files exist.
  OnPrepared(ann, REQUEST_CREATETABLE, "Made", [](RemoteCall& call) { WriteCreate(call, false); });
  EXPECT_EQ(RowsOf("Company", "Made"), 0);
  // Asked again: an error, or nothing when an existing table is allowed; the ledger keeps its rows.
  EXPECT_NE(
      CodeOf([&] { OnPrepared(ann, REQUEST_CREATETABLE, "Made", [](RemoteCall& call) { WriteCreate(call, false); }); }),
      0);
  // A create that replaced the table would leave 0 rows, so the 50 counted next show that the
  // allowed request left the existing ledger alone.
  OnPrepared(ann, REQUEST_CREATETABLE, "Ledger", [](RemoteCall& call) { WriteCreate(call, true); });
  EXPECT_EQ(RowsOf("Company", "Ledger"), kLedgerRows);
  Client bob = Connect("bob");
  EXPECT_EQ(
      CodeOf([&] { OnPrepared(bob, REQUEST_CREATETABLE, "His", [](RemoteCall& call) { WriteCreate(call, false); }); }),
      CAIRN_REMOTENOTAUTH);
  EXPECT_EQ(CodeOf([&] {
              OnPrepared(ann, REQUEST_CREATETABLE, "../Made", [](RemoteCall& call) { WriteCreate(call, false); });
            }),
            kErrorInvalidTableName);
  // These are the places the two refused names would have reached: bob's table inside Company, and
  // "../Made" one folder up, beside Company.
  EXPECT_FALSE(std::filesystem::exists(File("Company/His.dat")));
  EXPECT_FALSE(std::filesystem::exists(File("Made.dat")));
}

TEST_F(TableRequestsTest, AnIndexThatWouldLoseRecordsAsksTheClientAndKeepsThemWhenItSaysStop) {
  Client ann = Connect("ann");
  const int32_t cursor = OpenLedger(ann, true);
  // Every record's owner is 0: a unique index on it would keep one of them.
  IndexDescriptor owners;
  // The index would cover one field, number 2, which is the same in all 50 records. Enforcing
  // uniqueness would therefore drop 49 of them, and that is what makes the server ask.
  owners.SetName("ByOwner");
  owners.SetUnique(true);
  owners.SetFieldCount(1);
  owners.SetFieldNumber(0, 2);
  std::vector<uint8_t> causes;
  const uint16_t code = CodeOf([&] {
    RemoteCall call(ann.Link(), REQUEST_ADDSECONDARYINDEX);
    call.WriteInt32(cursor);
    WritePosition(call);
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(owners.Bytes()); }));
    call.WriteBool(false);
    call.WriteBool(true);
    call.Send([&](int16_t kind) {
      // A failed ASSERT inside a lambda leaves only the lambda, not the test, so a callback of
      // another kind would go without an answer here.
      ASSERT_EQ(kind, 6);
      causes.push_back(call.ReadByte());
      // The question's text and two flags are not checked but are still taken in order, before the
      // answer goes back on the same link.
      call.ReadText();
      call.ReadBool();
      call.ReadBool();
      ann.Link().AnswerCallback({{0}, {1}});
    });
  });
  EXPECT_NE(code, 0);
  // Exactly one question with cause 1: after the answer to stop, the server does not ask again
  // about the remaining duplicates.
  EXPECT_EQ(causes, std::vector<uint8_t>{1});
  // The cursor was opened exclusively, and RowsOf opens the same table through another database
  // object, so the cursor is closed before the count.
  RemoteCall close(ann.Link(), REQUEST_CLOSECURSOR);
  close.WriteInt32(cursor);
  close.Send();
  EXPECT_EQ(RowsOf("Company", "Ledger"), kLedgerRows);
}

// Runs a table of requests that must each fail with a given code, then looks for files in the
// places the refused names point to. Both users hold open ledger cursors throughout, so a refusal
// is not simply due to a missing cursor.
TEST_F(TableRequestsTest, RightsFileNamesAndTableNamesAreCheckedBeforeAnyFileIsTouched) {
  Client ann = Connect("ann");
  Client bob = Connect("bob");
  const int32_t anns = OpenLedger(ann);
  const int32_t bobs = OpenLedger(bob);
  // A reader may export: the cursor's read right is all it needs.
  Export(bob, bobs, "bob.txt");
  EXPECT_TRUE(std::filesystem::exists(File("Company/Transfer/bob.txt")));
  struct Refusal {
    const char* why;
    std::function<void()> request;
    uint16_t code;
  };
  // The requests capture the clients and cursors by reference and run in the loop below, while
  // those locals still live. In the first, bob sends the number of ann's cursor over his own link,
  // so a cursor number is no use outside its session.
  const std::vector<Refusal> refusals = {
      {"another session's cursor", [&] { Export(bob, anns, "x.txt"); }, CAIRN_REMOTEINVREQUEST},
      {"an export to an absolute path", [&] { Export(ann, anns, "/x/y"); }, CAIRN_REMOTEINVREQUEST},
      {"an export to a parent folder", [&] { Export(ann, anns, "../../x"); }, CAIRN_REMOTEINVREQUEST},
      {"a table name with a parent folder", [&] { OnPrepared(ann, REQUEST_DELETETABLE, "../x"); },
       kErrorInvalidTableName},
      {"a new table name with a folder",
       [&] { OnPrepared(ann, REQUEST_RENAMETABLE, "Ledger", [](RemoteCall& c) { c.WriteText("../Ledger"); }); },
       kErrorInvalidTableName},
      {"a reader deleting a table", [&] { OnPrepared(bob, REQUEST_DELETETABLE, "Ledger"); }, CAIRN_REMOTENOTAUTH},
      {"a reader emptying a table",
       [&] {
         RemoteCall call(bob.Link(), REQUEST_EMPTYTABLE);
         call.WriteInt32(bobs);
         call.Send();
       },
       CAIRN_REMOTENOTAUTH},
      {"a copy into a database without the create right",
       [&] {
         RemoteCall call(ann.Link(), REQUEST_COPYTABLE);
         call.WriteInt32(anns);
         call.WriteText("Closed");
         call.WriteText("Ledger");
         call.WriteByte(0);
         call.WriteBool(false);
         call.Send();
       },
       CAIRN_REMOTENOTAUTH},
      {"a copy into a folder",
       [&] {
         RemoteCall call(ann.Link(), REQUEST_COPYTABLE);
         call.WriteInt32(anns);
         // The folder exists and belongs to a configured database, yet a path is refused as an
         // unknown database: a target is found by its name alone.
         call.WriteText(File("Closed"));
         call.WriteText("Ledger");
         call.WriteByte(0);
         call.WriteBool(false);
         call.Send();
       },
       CAIRN_REMOTENODB},
      {"a stream whose size is not its bytes'",
       [&] {
         RemoteCall call(ann.Link(), REQUEST_LOADFROMSTREAM);
         call.WriteInt32(anns);
         WritePosition(call);
         // Claims 1,073,741,824 bytes and sends 8. The load must fail on the mismatch, and the row
         // count at the end shows that the ledger was not emptied for it.
         call.WriteInt32(1 << 30);
         call.WriteItems(server_testing::Payload([](ItemWriter& w) { w.Write(Bytes(8, 0)); }));
         call.WriteByte(0);
         call.WriteBool(false);
         call.WriteBool(false);
         call.Send();
       },
       CAIRN_UNCOMPRESS},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    EXPECT_EQ(CodeOf(refusal.request), refusal.code);
  }
  // Where each name would have landed: "../../x" from Company/Transfer leads to x in the top
  // folder, the copy into Closed would make Closed/Ledger.dat, and bob's export with ann's cursor
  // would make Company/Transfer/x.txt.
  for (const char* outside : {"x.txt", "x", "Company/x", "Closed/Ledger.dat", "Company/Transfer/x.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(File(outside))) << outside;
  }
  EXPECT_FALSE(std::filesystem::exists("/x/y"));
  // Covers the refusals aimed at the ledger itself: the delete, the rename, the emptying and the
  // load.
  EXPECT_EQ(RowsOf("Company", "Ledger"), kLedgerRows);
}

// An export writes only a file it makes, or one an export made and nobody changed since, by
// request and by SQL alike and whatever the user's rights: a backup in the transfer folder, or an
// export's file a backup wrote over, is refused as a file that exists and stays as it was.
TEST_F(TableRequestsTest, AnExportNeverReplacesAFileItDidNotMake) {
  Client ann = Connect("ann");
  Client bob = Connect("bob");
  const int32_t anns = OpenLedger(ann);
  const int32_t bobs = OpenLedger(bob);
  // Always goes over ann's link and stores the ledger under the description "nightly". Unlike an
  // export, a backup may write over an existing file, which one of the steps uses on fresh.txt.
  auto backup = [&](const std::string& file) {
    EXPECT_TRUE(server_testing::BackUp(ann.Link(), ann.company->ServerHandle(), file, "nightly", {"Ledger"}));
  };
  auto sql_export = [&](Client& client, const std::string& file) {
    const int32_t statement = server_testing::MakeStatement(client);
    RemoteCall prepare(client.Link(), REQUEST_PREPARESTMT);
    server_testing::WritePrepare(prepare, statement, "EXPORT TABLE Ledger TO \"" + file + "\"", false);
    prepare.Send();
    const uint8_t kind = prepare.ReadByte();
    // The error is caught and held so that the statement is freed whether or not the export
    // failed. It is raised again afterwards, so CodeOf sees the same code as for an export by
    // request.
    const ErrorContext done =
        server_testing::ContextOf([&] { server_testing::ExecuteStatement(client, statement, kind); });
    RemoteCall free(client.Link(), REQUEST_FREESTMT);
    free.WriteInt32(statement);
    free.Send();
    if (done.Code != 0) RaiseEngineError(done.Code, done);
  };
  backup("nightly.bkp");
  const std::string nightly = File("Company/Transfer/nightly.bkp");
  const std::string kept = table_testing::FileBytes(nightly);
  // An empty snapshot would make the comparisons after each step prove nothing, so the test stops
  // here.
  ASSERT_FALSE(kept.empty());
  struct Step {
    const char* what;
    std::function<void()> act;
    uint16_t code;
  };
  // The order is part of the test. The first four steps aim at the backup, the next makes
  // fresh.txt, and two more may rewrite it because an export made it. Then a backup takes that
  // name, and the same exports that worked before are refused.
  const std::vector<Step> steps = {
      {"a reader's export onto the backup", [&] { Export(bob, bobs, "nightly.bkp"); }, CAIRN_EXPORTERROR},
      {"a reader's SQL export onto the backup", [&] { sql_export(bob, "nightly.bkp"); }, CAIRN_EXPORTERROR},
      {"every right's export onto the backup", [&] { Export(ann, anns, "nightly.bkp"); }, CAIRN_EXPORTERROR},
      {"every right's SQL export onto the backup", [&] { sql_export(ann, "nightly.bkp"); }, CAIRN_EXPORTERROR},
      {"an export to a new file", [&] { Export(bob, bobs, "fresh.txt"); }, 0},
      {"the export again onto its own file", [&] { Export(bob, bobs, "fresh.txt"); }, 0},
      {"SQL's export onto an export's file", [&] { sql_export(ann, "fresh.txt"); }, 0},
      {"a backup over the export's file", [&] { backup("fresh.txt"); }, 0},
      {"an export onto what the backup wrote", [&] { Export(bob, bobs, "fresh.txt"); }, CAIRN_EXPORTERROR},
      {"SQL's export onto what the backup wrote", [&] { sql_export(bob, "fresh.txt"); }, CAIRN_EXPORTERROR},
  };
  const std::string fresh = File("Company/Transfer/fresh.txt");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The state of fresh.txt just before the step, taken anew because the successful steps change
    // it. During the first four steps the file does not exist yet and counts as empty.
    const std::string before = std::filesystem::exists(fresh) ? table_testing::FileBytes(fresh) : "";
    EXPECT_EQ(CodeOf(step.act), step.code);
    EXPECT_EQ(table_testing::FileBytes(nightly), kept);
    // Only a refused step must leave fresh.txt as it was, while nightly.bkp is compared after
    // every step, successful or not.
    if (step.code != 0) {
      EXPECT_EQ(std::filesystem::exists(fresh) ? table_testing::FileBytes(fresh) : "", before);
    }
  }
  // The backup restores.
  RemoteCall restore(ann.Link(), REQUEST_RESTORE);
  restore.WriteInt32(ann.company->ServerHandle());
  restore.WriteText("nightly.bkp");
  restore.WriteTexts({});
  restore.WriteBool(false);
  restore.WriteBool(false);
  ASSERT_NO_THROW(restore.Send());
  EXPECT_TRUE(restore.ReadBool());
}

// An export that waits for its client while another user's backup takes its file's name writes
// only the file it made, and gains no right over the backup: an export may write again only the
// file it wrote itself, while the path still names that file. Meanwhile the backup's information
// reads as the backup's; afterwards every export onto it is refused as a file that exists, and
// the backup stays whole and restores.
TEST_F(TableRequestsTest, AnExportHeldWhileABackupTakesItsNameGainsNoRightOverTheBackup) {
  using server_testing::Payload;
  using Items = std::function<void(ItemWriter&)>;
  Client ann = Connect("ann");
  const int32_t anns = OpenLedger(ann);
  // A second session for bob, apart from the raw one below that holds the export. It shows later
  // that another session of the same user gains nothing either.
  Client bobs_link = Connect("bob");
  const int32_t bobs = OpenLedger(bobs_link);
  auto backup_info = [&](const std::string& file) {
    RemoteCall call(ann.Link(), REQUEST_BACKUPINFO);
    call.WriteInt32(ann.company->ServerHandle());
    call.WriteText(file);
    call.Send();
    // The description is read only after a true flag. The substitute text cannot equal "nightly",
    // so a file that is no backup fails the comparison with a readable message.
    return call.ReadBool() ? call.ReadText() : std::string("(not a backup)");
  };
  // Bob, who may only read, on a raw connection, so that he can leave a question unanswered.
  server_testing::RawClient bob(fixture.engine, fixture.MainPort());
  ASSERT_NE(bob.Open("bob", "secret"), 0);
  // Sends one request and returns the first frame that comes back, which may be a question and not
  // yet the reply. That is how the test can stop in the middle of an export.
  auto ask = [&](uint16_t code, const Items& write) { return bob.Call(code, Payload(write)); };
  // Answers every question as a client that goes on (a filter keeps the record, a "go on?" does
  // not stop), until the reply comes; a notice waits for no answer.
  auto answer_until_reply = [&](cairn::Frame reply) {
    while (reply.code == frame::kCallbackResult) {
      const int16_t kind = ItemReader(reply.payload).ReadNumber<int16_t>();
      if (kind != frame::kCallbackFilter && kind != frame::kCallbackQueryProgress) {
        reply = bob.Receive();
        continue;
      }
      // A filter question gets true and a progress question false, so both mean "go on". The frame
      // returned for the answer is the next question or the final reply, and the loop tests it
      // again.
      reply = ask(REQUEST_CALLBACKRESPONSE, [&](ItemWriter& w) { w.WriteBool(kind == frame::kCallbackFilter); });
    }
    return reply;
  };
  // Takes the handle at the start of a reply without looking at its code, so it suits only
  // requests that are expected to succeed.
  auto first_number = [](const cairn::Frame& reply) { return ItemReader(reply.payload).ReadNumber<int32_t>(); };
  const int32_t database = first_number(ask(REQUEST_OPENDATADIR, [](ItemWriter& w) {
    w.WriteText("Company");
    w.WriteBool(false);
  }));
  const int32_t cursor = first_number(ask(REQUEST_CREATECURSOR, [&](ItemWriter& w) { w.WriteNumber(database); }));
  ASSERT_EQ(ask(REQUEST_OPENCURSOR,
                [&](ItemWriter& w) {
                  w.WriteNumber(cursor);
                  w.WriteText("Ledger");
                  w.WriteBool(false);
                  w.WriteBool(false);
                })
                .code,
            0);
  auto on_cursor = [&](ItemWriter& w) {
    w.WriteNumber(cursor);
    w.Write(Bytes(key_size, 0));
    w.WriteBool(true);
    w.WriteBool(false);
  };
  // This filter makes the server ask the client about records while it reads them, which gives the
  // export a point at which it waits.
  const int32_t filter = first_number(ask(REQUEST_ADDCALLBACKFILTER, [&](ItemWriter& w) {
    w.WriteNumber(cursor);
    w.WriteBool(false);
    w.WriteBool(false);
  }));
  // Activating the filter already raises questions, so they must be answered to the end before the
  // connection can carry the export request.
  ASSERT_EQ(answer_until_reply(ask(REQUEST_ACTIVATEFILTER,
                                   [&](ItemWriter& w) {
                                     on_cursor(w);
                                     w.WriteNumber(filter);
                                   }))
                .code,
            0);
  // Asks for the same export as Export does, but returns the first frame unanswered, so the caller
  // decides when the export goes on.
  auto export_request = [&](const std::string& file) {
    return ask(REQUEST_EXPORTTABLE, [&](ItemWriter& w) {
      on_cursor(w);
      w.WriteText(file);
      w.WriteByte(',');
      const std::vector<FieldDescriptor> fields = table_testing::CounterTable().Fields;
      w.WriteNumber(static_cast<uint16_t>(fields.size()));
      for (const FieldDescriptor& field : fields) w.Write(field.Bytes());
      w.WriteText("yyyy-mm-dd");
      w.WriteText("hh:nn:ss");
      w.WriteByte('.');
      w.WriteBool(false);
      w.WriteBool(false);
    });
  };
  auto sql_export = [&](const std::string& file) {
    const int32_t statement = first_number(ask(REQUEST_CREATESTMT, [&](ItemWriter& w) { w.WriteNumber(database); }));
    const std::string sql = "EXPORT TABLE Ledger TO \"" + file + "\"";
    EXPECT_EQ(ask(REQUEST_PREPARESTMT,
                  [&](ItemWriter& w) {
                    w.WriteNumber(statement);
                    // The statement's length goes ahead of its bytes as a 32-bit number. For
                    // nightly.bkp the text is 23 characters up to the quoted name, and the 11 of
                    // the name and two quotes make 36.
                    w.WriteNumber(static_cast<int32_t>(sql.size()));
                    w.Write(std::span(reinterpret_cast<const uint8_t*>(sql.data()), sql.size()));
                    w.WriteBool(false);
                    w.WriteNumber<int32_t>(-1);
                    w.WriteNumber<int32_t>(1);
                    w.WriteNumber<int32_t>(1);
                  })
                  .code,
              0);
    return ask(REQUEST_EXECUTESTMT, [&](ItemWriter& w) {
      w.WriteNumber(statement);
      w.WriteNumber<uint16_t>(0);
      for (int flag = 0; flag < 4; ++flag) w.WriteBool(false);
    });
  };
  auto backup = [&](const std::string& file) {
    EXPECT_TRUE(server_testing::BackUp(ann.Link(), ann.company->ServerHandle(), file, "nightly", {"Ledger"}));
  };

  const std::string file = "nightly.bkp";
  const std::string path = File("Company/Transfer/" + file);
  cairn::Frame question = export_request(file);
  // The export must be waiting on a question here, with its file already made. Had it finished at
  // once, the backup below would not overlap it and the test would show nothing.
  ASSERT_EQ(question.code, frame::kCallbackResult);
  ASSERT_TRUE(std::filesystem::exists(path));
  backup(file);
  // Taken after the backup and before the export goes on, so any byte the resumed export wrote
  // through the path would show.
  const std::string kept = table_testing::FileBytes(path);
  EXPECT_EQ(backup_info(file), "nightly") << "while the export waits";
  // The held question is answered only now. The export still succeeds, because it goes on writing
  // the file it opened, while the path already names the backup.
  EXPECT_EQ(answer_until_reply(question).code, 0) << "the export ends, in the file it made";
  EXPECT_TRUE(table_testing::FileBytes(path) == kept);

  // Four ways to the same refusal: the session whose export made the first file, SQL on that
  // session, bob's other session, and ann with every right.
  EXPECT_EQ(answer_until_reply(export_request(file)).code, CAIRN_EXPORTERROR);
  EXPECT_EQ(answer_until_reply(sql_export(file)).code, CAIRN_EXPORTERROR);
  EXPECT_EQ(CodeOf([&] { Export(bobs_link, bobs, file); }), CAIRN_EXPORTERROR);
  EXPECT_EQ(CodeOf([&] { Export(ann, anns, file); }), CAIRN_EXPORTERROR);
  EXPECT_TRUE(table_testing::FileBytes(path) == kept) << "the backup stays whole";
  EXPECT_EQ(backup_info(file), "nightly");
  RemoteCall restore(ann.Link(), REQUEST_RESTORE);
  restore.WriteInt32(ann.company->ServerHandle());
  restore.WriteText(file);
  restore.WriteTexts({});
  restore.WriteBool(false);
  restore.WriteBool(false);
  ASSERT_NO_THROW(restore.Send());
  EXPECT_TRUE(restore.ReadBool());
}

}  // namespace
}  // namespace cairn
