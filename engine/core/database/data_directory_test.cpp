// Sessions and databases: sharing of database objects, passwords, the read-only fallback,
// transactions across processes, backup and restore.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/database/local_database.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/system_info.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace table_testing;

// True for any object that stat can reach at the path, directories included, and links are
// followed. False covers each way stat can fail, so a folder that cannot be searched looks the
// same as a missing file.
bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

TEST(DataSessionTest, DatabasesAreSharedByFolderAndCounted) {
  testing_support::TempDir dir;
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    LocalSession session(engine);
    LocalDatabaseHandle a = session.OpenLocalDatabase("First", dir.path());
    // Blanks around the folder and the slash at its end do not count when the folder is compared,
    // and without match_name neither does the name. The session therefore hands back the object
    // already opened as "First".
    LocalDatabaseHandle b = session.OpenLocalDatabase("Second", " " + dir.path() + "/ ", {.keep_tables_open = true});
    EXPECT_EQ(a.get(), b.get());
    EXPECT_FALSE(a->KeepTablesOpen());  // only a new object takes the setting
    // With match_name the folder alone is no longer enough. The object there was opened as
    // "First", so "Second" gets one of its own and the folder has two database objects.
    LocalDatabaseHandle c = session.OpenLocalDatabase("Second", dir.path(), {.match_name = true});
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(session.DatabaseCount(), 2u);
    EXPECT_EQ(a->GetName(), dir.path());
    // Handles a and b count as two uses of one object. The session's count stays at 2 after the
    // first reset and falls to 1 after the second, when only c is left.
    a.Reset();  // b still uses it
    EXPECT_EQ(session.DatabaseCount(), 2u);
    b.Reset();
    EXPECT_EQ(session.DatabaseCount(), 1u);

    const std::string longName(70, 'n');
    LocalDatabaseHandle memory = session.OpenLocalDatabase("MEMORY", "");
    EXPECT_TRUE(memory->IsMemory());
    EXPECT_EQ(memory->Path(), "");
    EXPECT_FALSE(memory->ReadOnly());
    // The new object needs a folder of its own, since an open in the first folder could return the
    // object c holds. With c, memory and named the count is 3.
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    DatabaseHandle named = session.OpenDatabase(longName, dir.path() + "/sub");  // through the interface
    EXPECT_EQ(named->GivenName(), std::string(60, 'n'));
    EXPECT_EQ(session.DatabaseCount(), 3u);
    named.Reset();
    EXPECT_EQ(session.DatabaseCount(), 2u);
  }
  engine.Stop();
}

// A folder that is not there, or is a file, is no database: the open says so rather than give a
// database that cannot hold a table.
TEST(DataSessionTest, AFolderThatIsNotThereIsRefused) {
  testing_support::TempDir dir;
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    LocalSession session(engine);
    std::ofstream(dir.File("file")) << "x";
    // Three ways to be no folder: a missing name, a missing name under a missing parent, and a
    // plain file. The first two also check that the open creates no folders on the way.
    for (const std::string& folder : {dir.File("missing"), dir.File("missing/deeper"), dir.File("file")}) {
      EXPECT_EQ(CodeOf([&] { session.OpenLocalDatabase("Gone", folder); }), CAIRN_REMOTEINVDB) << folder;
    }
    EXPECT_FALSE(Exists(dir.File("missing")));
    EXPECT_EQ(session.DatabaseCount(), 0u);
    // The handle is a temporary and is gone at the end of the statement, so no database is in use
    // when the session and then the engine go.
    EXPECT_FALSE(session.OpenLocalDatabase("Here", dir.path())->ReadOnly());
  }
  engine.Stop();
}

TEST(DataSessionTest, TheEngineMakesAndFreesDataSessions) {
  testing_support::TempDir dir;
  TDataEngine engine;
  engine.Start("cairn.lck");
  // Registration has to come before CreateSession, because the engine hands out sessions by their
  // base type. The cast then proves that the object made is a LocalSession.
  LocalSession::RegisterWithEngine();
  auto* session = dynamic_cast<LocalSession*>(engine.Sessions().CreateSession());
  ASSERT_NE(session, nullptr);
  session->SetApplicationMode(true);
  EXPECT_TRUE(session->ApplicationMode());
  EXPECT_FALSE(session->IsServingRemoteClient());
  {
    LocalDatabaseHandle database = session->OpenLocalDatabase("Company", dir.path());
    EXPECT_EQ(session->DatabaseCount(), 1u);
  }
  EXPECT_EQ(session->DatabaseCount(), 0u);
  // The engine owns the session it made, so the test frees it through the engine and does not
  // delete it. The pointer is dead from here on, which is why the last count on the session is
  // read before this call.
  engine.Sessions().FreeSessions();
  EXPECT_EQ(engine.Sessions().SessionCount(), 0u);
  engine.Stop();
}

TEST(DataSessionTest, TheInMemoryDatabaseKeepsTablesAndLocksInMemory) {
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    LocalSession session(engine);
    // Without retries, a lock that another session holds fails at once and does not hold up the
    // test.
    session.LockRetryCount = 0;
    LocalDatabaseHandle memory = session.OpenLocalDatabase("memory", "");
    ASSERT_NE(memory->Locks(), nullptr);
    EXPECT_FALSE(memory->Locks()->NoLockFile());
    LocalTableHandle created = memory->CreateTable("Counter", CounterTable());
    AppendRecord(*created, 12);
    // The table outlives its last handle as long as the database is open: it is still listed below
    // and opens again with the value 12.
    created.Release();
    EXPECT_TRUE(memory->TableExists("Counter"));
    EXPECT_EQ(memory->GetTableNames(), (std::vector<std::string>{"Counter"}));

    LocalSession other(engine);
    other.LockRetryCount = 0;
    // The spelling of the name does not matter, and a second session reaches the same tables, so a
    // and b are two openings of one table that compete for its locks.
    LocalDatabaseHandle second = other.OpenLocalDatabase("Memory", "");
    LocalTableHandle a = memory->OpenTable("Counter");
    LocalTableHandle b = second->OpenTable("Counter");
    EXPECT_EQ(ReadField(*a, 1, kCounter), 12);
    a->LockRecord(1);
    // The record lock does not depend on the read lock. It still stands after this call, so the
    // other session's attempt on record 1 fails.
    a->ReadUnlock();
    EXPECT_EQ(CodeOf([&] { b->LockRecord(1); }), CAIRN_RECLOCKFAILED);
    a->UnlockRecord(1);
    b.Release();
    a.Release();
  }
  engine.Stop();
}

TEST(DataSessionTest, PasswordsAreRetiredAndReused) {
  TDataEngine engine;
  engine.Start("cairn.lck");
  LocalSession session(engine);
  session.AddPassword("");
  EXPECT_EQ(session.PasswordCount(), 0u);
  // An empty password is ignored and a repeated one is counted once: "", alpha, alpha and beta
  // leave a count of 2.
  session.AddPassword("alpha");
  session.AddPassword("alpha");
  session.AddPassword("beta");
  EXPECT_EQ(session.PasswordCount(), 2u);
  TDataPassword* alpha = session.FindPassword("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(session.FindPassword("ALPHA"), nullptr);  // exact text
  EXPECT_EQ(session.FindTablePassword(alpha->CheckValue()), alpha);
  // Removing a password retires its entry but does not free it. The pointer taken above stays
  // valid, so its check value can still be asked for, while lookups by text and by check value no
  // longer find it.
  session.RemovePassword("alpha");
  EXPECT_FALSE(session.HasPassword("alpha"));
  EXPECT_EQ(session.FindTablePassword(alpha->CheckValue()), nullptr);
  session.AddPassword("alpha");
  EXPECT_EQ(session.FindPassword("alpha"), alpha);  // the retired entry comes back
  session.RemoveAllPasswords();
  EXPECT_EQ(session.PasswordCount(), 0u);
  // No password hook is installed in this session, so there is nobody to ask and the answer is
  // false.
  EXPECT_FALSE(session.DoPassword());
  EXPECT_EQ(session.GetProgressStep(), 5);
  session.ProgressSteps = 0;
  EXPECT_EQ(session.GetProgressStep(), 100);
  session.SetPrivateDir("  /tmp/x  ");
  EXPECT_EQ(session.GetPrivateDir(), "/tmp/x/");
  engine.Stop();
}

TEST(DataDirectoryNamesTest, NamesThatNameNoTableFileAreRefused) {
  testing_support::TempDir dir;
  Fixture fixture(dir.path());
  MakeCounterTable(fixture, "Counter");
  // The name with a NUL is built with an explicit length, as a plain literal would end at "a".
  // Taking the extension off "..dat" leaves ".", so that name is no better than the bare dot.
  for (const std::string& name : {std::string(), std::string(" "), std::string("."), std::string(".."),
                                  std::string("./"), std::string("a\0b", 3), std::string("..dat")}) {
    SCOPED_TRACE("'" + name + "'");
    EXPECT_EQ(CodeOf([&] { fixture.database->CreateTable(name, CounterTable()); }), kErrorInvalidTableName);
    EXPECT_EQ(CodeOf([&] { fixture.Open(name); }), kErrorInvalidTableName);
    EXPECT_EQ(CodeOf([&] { fixture.database->DeleteTable(name); }), kErrorInvalidTableName);
    EXPECT_EQ(CodeOf([&] { fixture.database->RenameTable("Counter", name); }), kErrorInvalidTableName);
    // The name is checked before a transaction begins, so a refusal does not leave the database in
    // one.
    EXPECT_EQ(CodeOf([&] { fixture.database->StartTransaction({name}); }), kErrorInvalidTableName);
    EXPECT_FALSE(fixture.database->InTransaction());
    EXPECT_FALSE(fixture.database->TableExists(name));
  }
  // Nothing was made that the table list would not show.
  EXPECT_EQ(fixture.database->GetTableNames(), (std::vector<std::string>{"Counter"}));
  std::vector<std::string> files;
  // This lists the folder itself, so a file under an odd name would show up here even if the table
  // list hid it. The names are sorted because a directory listing has no fixed order.
  fixture.engine.Files().GetTableFileNames(false, dir.path() + "/*", true, files);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Counter.dat", "Counter.idx", "cairn.lck"}));
  // A refused open leaves no table object behind in the database.
  EXPECT_EQ(fixture.database->TableCount(), 0u);
}

TEST(DataDirectoryNamesTest, APathLongerThanTheEngineTakesIsRefusedAsTooLong) {
  testing_support::TempDir dir;
  // A folder whose lock file path is too long: the database is refused, never opened read-only.
  const std::string deep = dir.path() + "/" + std::string(120, 'a') + "/" + std::string(120, 'b');
  std::filesystem::create_directories(deep);
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    LocalSession session(engine);
    // The exception is caught here and not through CodeOf because its text is checked as well as
    // its code.
    try {
      LocalDatabaseHandle database = session.OpenLocalDatabase("Deep", deep);
      ADD_FAILURE() << "opened, read-only " << database->ReadOnly();
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.Code(), kErrorPathTooLong);
      EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos) << e.what();
    }
    EXPECT_EQ(session.DatabaseCount(), 0u);

    // A folder that holds its lock file, but not a table with a long name.
    const std::string folder = dir.path() + "/" + std::string(200 - dir.path().size(), 'c');
    std::filesystem::create_directories(folder);
    LocalDatabaseHandle database = session.OpenLocalDatabase("Company", folder);
    EXPECT_FALSE(database->ReadOnly());
    const std::string name(60, 'n');
    EXPECT_EQ(CodeOf([&] { database->CreateTable(name, CounterTable()); }), kErrorPathTooLong);
    EXPECT_EQ(CodeOf([&] { database->OpenTable(name); }), kErrorPathTooLong);
    database->CreateTable("Short", CounterTable()).Release();
    EXPECT_TRUE(database->TableExists("Short"));
  }
  engine.Stop();
}

TEST(DataDirectoryReadOnlyTest, AFolderWithoutALockFileOpensReadOnly) {
  testing_support::TempDir dir;
  {
    // The writer lives in a scope of its own so that its engine has closed its files before the
    // lock file is replaced.
    Fixture writer(dir.path());
    MakeCounterTable(writer, "Counter");
  }
  ASSERT_EQ(std::remove(dir.File("cairn.lck").c_str()), 0);
  // A directory in the lock file's place blocks it even when the tests run as root, where
  // permission bits would not.
  ASSERT_EQ(mkdir(dir.File("cairn.lck").c_str(), 0755), 0);  // no lock file can be made
  Fixture fixture(dir.path());
  EXPECT_TRUE(fixture.database->ReadOnly());
  EXPECT_EQ(CodeOf([&] { fixture.database->CreateTable("New", CounterTable()); }), CAIRN_OSEACCES);
  EXPECT_EQ(CodeOf([&] { fixture.database->DeleteTable("Counter"); }), CAIRN_OSEACCES);
  LocalTableHandle table = fixture.Open("Counter");
  EXPECT_TRUE(table->IsReadOnly());
  EXPECT_EQ(table->LockSlot(), nullptr);
  // There is no lock slot to lock with, so the read lock only answers that nothing changed.
  // Reading goes on without it, as the next line shows.
  EXPECT_FALSE(table->ReadLock());
  EXPECT_EQ(ReadField(*table, 1, kCounter), 0);
  // Creating and deleting tables raise an error in a read-only database, but starting a
  // transaction is quietly ignored. A caller has to ask InTransaction to know whether one runs.
  fixture.database->StartTransaction();
  EXPECT_FALSE(fixture.database->InTransaction());
  table.Release();
  EXPECT_FALSE(Exists(dir.File("New.dat")));
}

// Gives each test a fresh folder with two tables whose record 1 starts with a counter of 0. Notes
// is the one with a blob file. Lock retries are off, so conflicts show at once.
class DataDirectoryTest : public ::testing::Test {
 protected:
  DataDirectoryTest() : fixture(dir.path(), 0, 1) {
    fixture.session->LockRetryCount = 0;
    MakeCounterTable(fixture, "Counter");
    MakeCounterTable(fixture, "Notes", true);
  }
  // Stores a value through a handle of its own and leaves no table open. The flush comes before
  // the unlock, so that whoever takes the lock next finds the new value in the file.
  void SetCounter(const std::string& name, int32_t value) {
    LocalTableHandle table = fixture.Open(name);
    table->WriteLock();
    WriteField(*table, 1, kCounter, value);
    table->FlushBuffers();
    table->WriteUnlock();
    table.Release();
  }
  int32_t Counter(const std::string& name) {
    LocalTableHandle table = fixture.Open(name);
    // The read lock is what makes the table look for changes made elsewhere. Without it a cached
    // value could be returned.
    table->ReadLock();
    const int32_t value = ReadField(*table, 1, kCounter);
    table->ReadUnlock();
    table.Release();
    return value;
  }
  // Members are built in the order they are declared and destroyed in reverse. The folder must
  // come first: the fixture takes its path, and has to close its files before the folder is
  // removed.
  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(DataDirectoryTest, TablesJoinAWholeDatabaseTransactionButNotARestrictedOne) {
  EXPECT_EQ(fixture.database->GetTableNames().size(), 2u);
  fixture.database->StartTransaction();
  // A table opened while a whole-database transaction runs joins it at the open.
  LocalTableHandle table = fixture.Open("Counter");
  EXPECT_TRUE(table->IsInTransaction());
  fixture.database->StartTransaction({"Notes"});  // one runs already: nothing
  EXPECT_FALSE(fixture.database->Restricted());
  // Transactions do not nest: the second start was ignored, so this single commit ends the
  // transaction and releases the table from it.
  fixture.database->Commit();
  EXPECT_FALSE(table->IsInTransaction());

  // Names are matched without regard to case or the .dat extension. Counter is open at this point
  // but was not named, so it stays outside the transaction.
  fixture.database->StartTransaction({"notes.dat"});
  EXPECT_TRUE(fixture.database->Restricted());
  // A plain pointer, not a handle, so it does not keep the table open. It must not be used after
  // the rollback, which closes the table.
  const LocalTable* notes = fixture.database->FindTable("Notes");
  ASSERT_NE(notes, nullptr);  // opened so that it could take its lock
  EXPECT_TRUE(notes->IsInTransaction());
  EXPECT_FALSE(table->IsInTransaction());
  fixture.database->Rollback();
  EXPECT_EQ(fixture.database->FindTable("Notes"), nullptr);  // closed again: no cursor uses it
  table.Release();

  // Committing or rolling back without a transaction does nothing.
  fixture.database->Commit({.force_flush = true});
  fixture.database->Rollback();
}

TEST_F(DataDirectoryTest, ARollbackThatCannotDropATablesChangesIsReportedAndCanBeRetried) {
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "whole database");
    // Both tables are opened before the transaction starts, and the handles keep them open across
    // the failed rollback and the retry.
    LocalTableHandle counter = fixture.Open("Counter");
    LocalTableHandle notes = fixture.Open("Notes");
    fixture.database->StartTransaction(restricted ? std::vector<std::string>{"Counter", "Notes"}
                                                  : std::vector<std::string>{});
    for (LocalTable* table : {counter.get(), notes.get()}) {
      table->WriteLock();
      WriteField(*table, 1, kCounter, 77);
      table->FlushBuffers();
      table->WriteUnlock();
    }
    // The counter's data file cannot be read back: its changes cannot be dropped cleanly.
    const std::string path = dir.File("Counter.dat");
    // The bytes are taken after the flush, yet they still hold the old value, because changes made
    // in a transaction stay out of the file until the commit. The comparison at the end of the
    // loop relies on that.
    const std::string good = FileBytes(path);
    std::filesystem::resize_file(path, 10);
    // A failed rollback does not stop at the first bad table. Notes gets its old value back, while
    // Counter and the database stay in the transaction, which is what lets a second call finish
    // the work.
    EXPECT_EQ(CodeOf([&] { fixture.database->Rollback(); }), CAIRN_READERR);
    EXPECT_TRUE(fixture.database->InTransaction());
    EXPECT_TRUE(counter->IsInTransaction());  // nothing of it is ever written
    EXPECT_FALSE(notes->IsInTransaction());   // the others were rolled back all the same
    EXPECT_EQ(ReadField(*notes, 1, kCounter), 0);

    // Truncating and rewriting keeps the same file, so the table's open file sees the repaired
    // bytes. The stream is a temporary and closes at the end of the statement, before the retry
    // reads.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
    fixture.database->Rollback();  // the retry finishes the rollback
    EXPECT_FALSE(fixture.database->InTransaction());
    EXPECT_FALSE(counter->IsInTransaction());
    EXPECT_EQ(ReadField(*counter, 1, kCounter), 0);
    counter.Release();
    notes.Release();
    EXPECT_EQ(FileBytes(path), good);
  }
}

TEST_F(DataDirectoryTest, TableFilesAreCreatedRenamedAndDeleted) {
  EXPECT_TRUE(fixture.database->TableExists("Notes"));
  EXPECT_TRUE(Exists(dir.File("Notes.blb")));
  LocalTableHandle open = fixture.Open("Notes");
  // One open handle is enough to refuse both the rename and the delete. The same rename goes
  // through once the handle is released.
  EXPECT_EQ(CodeOf([&] { fixture.database->RenameTable("Notes", "Memo"); }), CAIRN_OSEACCES);
  EXPECT_EQ(CodeOf([&] { fixture.database->DeleteTable("Notes"); }), CAIRN_OSEACCES);
  open.Release();
  fixture.database->RenameTable("Notes", "Memo");
  EXPECT_TRUE(Exists(dir.File("Memo.dat")) && Exists(dir.File("Memo.idx")) && Exists(dir.File("Memo.blb")));
  EXPECT_FALSE(Exists(dir.File("Notes.dat")));
  fixture.database->DeleteTable("Memo");
  EXPECT_FALSE(Exists(dir.File("Memo.dat")) || Exists(dir.File("Memo.idx")) || Exists(dir.File("Memo.blb")));
  const std::string temp = fixture.database->CreateTempTableName();
  // A temporary name is made of up to five leading digits of the thread's ID and then a number.
  // For thread 1234567 the first two names would be 123450.dat and 123451.dat.
  const std::string prefix = std::to_string(platform::ThreadID()).substr(0, 5);
  EXPECT_EQ(temp, prefix + "0.dat");
  EXPECT_TRUE(Exists(dir.File(temp)));  // reserved on disk
  EXPECT_EQ(fixture.database->CreateTempTableName(), prefix + "1.dat");
}

TEST_F(DataDirectoryTest, ATableWhosePageOrBlockSizeCannotBeHeldIsRefusedAndLeavesNoFiles) {
  // Each row has one bad size next to a good one, 1024 for the page or 512 for the block, so the
  // error code shows which of the two was refused. Zero and negative sizes are covered for both.
  const struct {
    int32_t page_size, block_size;
    uint16_t code;
  } cases[] = {{1024, 1, CAIRN_BLOBLIMIT},  {1024, 8, CAIRN_BLOBLIMIT}, {1024, 0, CAIRN_BLOBLIMIT},
               {1024, -8, CAIRN_BLOBLIMIT}, {0, 512, CAIRN_INDEXLIMIT}, {-8, 512, CAIRN_INDEXLIMIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page_size << " " << c.block_size);
    TableDefinition definition = CounterTable(true);
    definition.Header.index_page_size = c.page_size;
    definition.Header.blob_block_size = c.block_size;
    EXPECT_EQ(CodeOf([&] { fixture.database->CreateTable("Sizes", definition); }), c.code);
    // The sizes are refused before any of the three files is left on disk, so the valid table
    // below can use the same name.
    EXPECT_FALSE(Exists(dir.File("Sizes.dat")) || Exists(dir.File("Sizes.idx")) || Exists(dir.File("Sizes.blb")));
  }
  // A size between multiples of 8 is rounded up, so the cipher leaves no tail of a block plain.
  TableDefinition definition = CounterTable(true);
  // 57 lies between 56 and 64, both multiples of 8, and is held as 64.
  definition.Header.blob_block_size = 57;
  LocalTableHandle table = fixture.database->CreateTable("Sizes", definition);
  EXPECT_EQ(table->DataFile().GetBlobBlockSize(), 64);
  Pinned<TBlock> block = table->BlobFile().AllocateBlock();
  // The string is a temporary, but it lives until the statement ends, so the pointer is good for
  // the whole call.
  block->WriteData(0, 46, reinterpret_cast<const uint8_t*>(std::string(46, 'b').data()));
  block.Release();
  table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
  table.Release();
  EXPECT_TRUE(fixture.database->TableExists("Sizes"));
}

// args: folder, ready file, commit file
KESTAL_CHILD(data_directory_transaction) {
  Fixture child(args[0]);
  LocalTableHandle table = child.Open("Counter");
  child.database->StartTransaction({"Counter"});
  table->WriteLock();
  WriteField(*table, 1, kCounter, 5);
  table->FlushBuffers();
  table->WriteUnlock();
  Touch(args[1]);
  if (!WaitForFile(args[2])) return 2;
  child.database->Commit();
  table.Release();
  return 0;
}

TEST_F(DataDirectoryTest, ATransactionExcludesOtherWritersWhileReadersGoOn) {
  LocalTableHandle table = fixture.Open("Counter");
  testing_support::ChildProcess child("data_directory_transaction",
                                      {dir.path(), dir.File("ready"), dir.File("commit")});
  // Past this point the child holds the transaction with its change made but not committed, so the
  // checks below do not depend on timing.
  ASSERT_TRUE(WaitForFile(dir.File("ready")));
  EXPECT_FALSE(table->ReadLock());  // the transaction wrote nothing yet
  EXPECT_EQ(ReadField(*table, 1, kCounter), 0);
  table->ReadUnlock();
  // Both attempts fail because the child's transaction holds Counter. A whole-database transaction
  // needs that table too, and when it cannot have it, none is left half started.
  EXPECT_EQ(CodeOf([&] { table->WriteLock(); }), CAIRN_WRITELOCK);
  EXPECT_EQ(CodeOf([&] { fixture.database->StartTransaction(); }), CAIRN_TRANSLOCK);
  EXPECT_FALSE(fixture.database->InTransaction());
  Touch(dir.File("commit"));
  EXPECT_EQ(child.Wait(), 0);
  // True means that the table was changed by someone else since the last read lock, so the value
  // is read again from the file. Before the commit the same call returned false.
  EXPECT_TRUE(table->ReadLock());
  EXPECT_EQ(ReadField(*table, 1, kCounter), 5);
  table->ReadUnlock();
  table.Release();
}

// args: folder, first table, second table, start file
KESTAL_CHILD(data_directory_ordered) {
  Fixture child(args[0]);
  if (!WaitForFile(args[3])) return 2;
  for (int i = 0; i < 20; ++i) {
    child.database->StartTransaction({args[1], args[2]});
    child.database->Commit();
  }
  return 0;
}

// If locks were taken in the order named, one child could hold Counter and wait for Notes while
// the other held Notes and waited for Counter. Both children ending with 0 shows that neither got
// stuck or failed to start a transaction.
TEST_F(DataDirectoryTest, RestrictedTransactionsNamingTablesInAnyOrderDoNotDeadlock) {
  testing_support::ChildProcess a("data_directory_ordered", {dir.path(), "Counter", "Notes", dir.File("go")});
  testing_support::ChildProcess b("data_directory_ordered", {dir.path(), "Notes", "Counter", dir.File("go")});
  Touch(dir.File("go"));
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
}

class BackupTest : public DataDirectoryTest {
 protected:
  BackupTest() {
    // The hook is a plain pair of a data pointer and a function, so the lambda captures nothing
    // and gets the log back through the pointer. The text is a view and is copied into a string to
    // be kept.
    fixture.database->SetLogHook({&log, [](void* data, std::string_view text) {
                                    static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                                  }});
  }
  bool Logged(const std::string& start) const {
    for (const std::string& line : log) {
      // Searching backwards from position 0 can only match at the start of the line, so this is a
      // prefix test.
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  std::vector<std::string> log;
};

TEST_F(BackupTest, RoundTripAndSelectiveRestore) {
  SetCounter("Counter", 11);
  SetCounter("Notes", 22);
  const std::string file = dir.File("company.bak");
  // The same round trip runs with compression 0 and 6. The second pass needs Counter at 11 and
  // Notes at 22 again, which the end of the loop body sees to.
  for (int compression : {0, 6}) {
    log.clear();
    ASSERT_TRUE(fixture.database->Backup(
        file, {"Counter", "Notes.dat"},
        {.description = "Nightly", .compression = compression, .progress_wanted = true, .log_wanted = true}));
    EXPECT_TRUE(Logged("Backup of table Notes completed"));
    const std::optional<BackupInfo> info = fixture.database->GetBackupInfo(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Description, "Nightly");
    EXPECT_EQ(info->Tables, (std::vector<std::string>{"Counter", "Notes"}));
    EXPECT_GT(info->Date, 40'000.0);

    // Another session keeps the table open and must notice the restore.
    auto other = std::make_unique<LocalSession>(fixture.engine);
    LocalDatabaseHandle otherDatabase = other->OpenLocalDatabase("Company", dir.path());
    LocalTableHandle watcher = otherDatabase->OpenTable("Counter");
    watcher->ReadLock();
    EXPECT_EQ(ReadField(*watcher, 1, kCounter), 11);
    watcher->ReadUnlock();

    SetCounter("Counter", 99);
    SetCounter("Notes", 98);
    EXPECT_EQ(ReadField(*watcher, 1, kCounter), 11);  // cached until the next read bracket
    // The change count is the first four bytes of the data file. It is read from disk, past any
    // cache, and copied out bytewise so that alignment does not matter.
    auto changeCount = [&] {
      uint32_t count = 0;
      std::memcpy(&count, FileBytes(dir.File("Counter.dat")).data(), 4);
      return count;
    };
    const uint32_t before = changeCount();
    ASSERT_TRUE(fixture.database->Restore(file, {"Counter"}, {.progress_wanted = true, .log_wanted = true}))
        << (log.empty() ? "" : log.back());
    // The backup carries the count the watcher last saw. Written back unchanged, it would make the
    // watcher take its cached data as current, so the restore stores a higher count than the one
    // it replaced.
    EXPECT_EQ(changeCount(), before + 1);  // moves on past the replaced count, never back
    EXPECT_EQ(Counter("Counter"), 11);
    EXPECT_EQ(Counter("Notes"), 98);  // not chosen: untouched
    EXPECT_TRUE(watcher->ReadLock());
    EXPECT_EQ(ReadField(*watcher, 1, kCounter), 11);
    watcher->ReadUnlock();
    watcher.Release();
    otherDatabase.Reset();  // the session outlives its database handles
    other.reset();

    ASSERT_TRUE(fixture.database->Restore(file, {"counter", "notes"}));
    EXPECT_EQ(Counter("Notes"), 22);
    SetCounter("Counter", 11);
  }
  // Nothing of the work files is left behind.
  std::vector<std::string> names;
  fixture.engine.Files().GetTableFileNames(false, dir.path() + "/*.*tmp", true, names);
  EXPECT_TRUE(names.empty());
}

TEST_F(BackupTest, AFailedBackupKeepsTheEarlierOne) {
  const std::string file = dir.File("company.bak");
  ASSERT_TRUE(fixture.database->Backup(file, {"Counter"}, {.description = "Good", .log_wanted = true}));
  const std::string good = FileBytes(file);
  log.clear();
  // Counter could be saved but Missing does not exist, and one absent table fails the whole
  // backup. It returns false and does not throw, and the earlier file stays the same byte for
  // byte.
  EXPECT_FALSE(fixture.database->Backup(file, {"Counter", "Missing"}, {.description = "Bad", .log_wanted = true}));
  EXPECT_TRUE(Logged("Error during backup of database " + dir.path() + " - "));
  EXPECT_EQ(FileBytes(file), good);
}

// The work files in a folder: what a backup writes before it renames it to the backup's name.
std::vector<std::string> WorkFiles(const std::string& folder) {
  std::vector<std::string> names, work;
  platform::ListFiles(folder, names);
  for (const std::string& name : names) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".btmp") == 0) work.push_back(name);
  }
  return work;
}

TEST_F(BackupTest, AWorkFileABackupLeftWhenItWasKilledGoesAtTheNextOpenOrBackup) {
  SetCounter("Counter", 5);
  const std::string file = dir.File("company.bak");
  int left = 0;
  // Each round stops the backup at a later changing call: the first, then the second, and so on.
  // The loop ends at the first round in which the backup makes fewer calls than the number armed.
  for (int64_t call = 1;; ++call) {
    bool fired = false;
    {
      platform::FaultInjector injector;
      platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
      Fixture killed(dir.path(), 0, 1, &faulty);
      // Armed only once the fixture has opened, so that opening the database is not what gets
      // stopped.
      injector.Arm(platform::FaultKind::kStop, call, platform::FaultCalls::kChanges);
      // Whether the stopped backup throws or returns a failure makes no difference here. Only the
      // files it leaves behind count.
      try {
        killed.database->Backup(file, {"Counter", "Notes"});
      } catch (const ECairnEngineError&) {
      }
      fired = injector.Calls() >= call;
    }  // the process ends: its files close
    if (!fired) break;
    // Not each stopping point leaves a work file: the backup may not have made one yet, or may be
    // done with it. Such rounds have nothing to clear.
    if (WorkFiles(dir.path()).empty()) continue;
    ++left;
    Fixture next(dir.path(), 0, 1);
    EXPECT_EQ(WorkFiles(dir.path()), std::vector<std::string>{}) << "left at call " << call;
  }
  // Without this, the test would pass even if no round had ever left a work file to clear.
  EXPECT_GT(left, 0);

  // A backup clears its own folder of them; one a live backup holds stays.
  testing_support::TempDir elsewhere;
  std::ofstream(elsewhere.File("123450.btmp")) << "a copy of the tables";
  // The open file stands for a backup that is still running. That is the only difference from the
  // leftover beside it, so held has to stay open until the check is done, and so does live further
  // down.
  auto held = platform::RealFileSystem().Create(elsewhere.File("123451.btmp"), {.must_not_exist = true});
  ASSERT_TRUE(held);
  ASSERT_TRUE(fixture.database->Backup(elsewhere.File("company.bak"), {"Counter"}));
  EXPECT_EQ(WorkFiles(elsewhere.path()), std::vector<std::string>{"123451.btmp"});
  std::ofstream(dir.File("123452.btmp")) << "a copy of the tables";
  auto live = platform::RealFileSystem().Create(dir.File("123453.btmp"), {.must_not_exist = true});
  ASSERT_TRUE(live);
  {
    Fixture next(dir.path(), 0, 1);
    EXPECT_EQ(WorkFiles(dir.path()), std::vector<std::string>{"123453.btmp"});
  }
  held->Close();
  live->Close();
}

TEST_F(BackupTest, BadSignaturesAndForeignFileNamesAreRefused) {
  const std::string file = dir.File("company.bak");
  SetCounter("Counter", 3);
  ASSERT_TRUE(fixture.database->Backup(file, {"Counter"}));
  std::string bytes = FileBytes(file);

  std::string badSignature = bytes;
  // Flipping bits with a nonzero mask changes the byte whatever its value was.
  badSignature[0] = static_cast<char>(badSignature[0] ^ 0x55);
  std::ofstream(dir.File("bad.bak"), std::ios::binary) << badSignature;
  EXPECT_FALSE(fixture.database->GetBackupInfo(dir.File("bad.bak")));
  log.clear();
  EXPECT_FALSE(fixture.database->Restore(dir.File("bad.bak"), {"Counter"}, {.log_wanted = true}));
  EXPECT_TRUE(Logged("Error during restore of database "));

  // An index name pointing outside the folder: nothing is written anywhere.
  std::string foreign = bytes;
  const size_t at = foreign.find("Counter.idx");
  ASSERT_NE(at, std::string::npos);
  // Both names have 11 characters, so the rest of the backup keeps its position and only the name
  // is wrong.
  foreign.replace(at, 11, "../Cntr.idx");
  std::ofstream(dir.File("foreign.bak"), std::ios::binary) << foreign;
  // The backup holds 3, so a table that still reads 4 shows that the restore did not touch it.
  SetCounter("Counter", 4);
  EXPECT_FALSE(fixture.database->Restore(dir.File("foreign.bak"), {"Counter"}));
  EXPECT_FALSE(Exists(dir.path() + "/../Cntr.idx"));
  EXPECT_EQ(Counter("Counter"), 4);

  // A backup cut short: the tables stay as they were.
  std::ofstream(dir.File("short.bak"), std::ios::binary) << bytes.substr(0, bytes.size() - 100);
  EXPECT_FALSE(fixture.database->Restore(dir.File("short.bak"), {"Counter"}));
  EXPECT_EQ(Counter("Counter"), 4);
}

TEST_F(BackupTest, ARestoreReportsWhatItRestoredAndFailsWhenANamedTableIsMissing) {
  const std::string file = dir.File("company.bak");
  SetCounter("Counter", 5);
  SetCounter("Notes", 6);
  ASSERT_TRUE(fixture.database->Backup(file, {"Counter"}));
  SetCounter("Counter", 7);
  SetCounter("Notes", 8);
  log.clear();
  // The second list names one table the backup has and one it lacks. Counter must not be restored
  // first and the gap found later, so the names are checked before anything is replaced.
  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{"Notes"}, std::vector<std::string>{"Counter", "Notes"}}) {
    const RestoreResult result = fixture.database->Restore(file, asked, {.log_wanted = true});
    EXPECT_FALSE(result);
    EXPECT_TRUE(result.tables.empty());
    EXPECT_TRUE(Logged("Error during restore of database "));
    EXPECT_EQ(Counter("Counter"), 7);  // nothing is restored when a named table is missing
    EXPECT_EQ(Counter("Notes"), 8);
  }
  // The request may differ in case and carry the extension, but the result lists the table by its
  // name in the backup.
  const RestoreResult result = fixture.database->Restore(file, {"counter.dat"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result.tables, (std::vector<std::string>{"Counter"}));
  EXPECT_EQ(Counter("Counter"), 5);
}

TEST_F(BackupTest, StoredNamesThatAreNoBareTableFileNamesAreRefused) {
  const std::string file = dir.File("company.bak");
  SetCounter("Counter", 3);
  ASSERT_TRUE(fixture.database->Backup(file, {"Counter"}));
  const std::string bytes = FileBytes(file);
  const size_t at = bytes.find("Counter.dat");
  ASSERT_NE(at, std::string::npos);
  SetCounter("Counter", 4);
  const struct {
    std::string stored;  // 11 characters, like "Counter.dat"
    std::string asked;
  } cases[] = {{"../Cntr.dat", "Cntr"},
               {"/tmp/Cn.dat", "Cn"},
               {std::string("Counte\0.dat", 11), "Counte"},
               {"Counter.dat", "Counter"}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(++number);
    std::string changed = bytes;
    changed.replace(at, 11, c.stored);
    // The last case keeps the data name and breaks the index name instead.
    if (c.stored == "Counter.dat") changed.replace(changed.find("Counter.idx"), 11, "Counter\0idx");
    const std::string bad = dir.File("bad" + std::to_string(number) + ".bak");
    std::ofstream(bad, std::ios::binary) << changed;
    log.clear();
    EXPECT_FALSE(fixture.database->Restore(bad, {c.asked}, {.log_wanted = true}));
    EXPECT_TRUE(Logged("Error during restore of database "));
    EXPECT_FALSE(Exists(dir.File(c.asked)));  // no stray file cut at the NUL
    // Counter.dat is a real table file and is expected to exist, so the check is left out for that
    // name.
    if (c.asked != "Counter") {
      EXPECT_FALSE(Exists(dir.File(c.asked + ".dat")));
    }
    EXPECT_FALSE(Exists(dir.path() + "/../Cntr.dat"));
    EXPECT_FALSE(Exists("/tmp/Cn.dat"));
    EXPECT_EQ(Counter("Counter"), 4);
  }
}

TEST_F(BackupTest, ARestoreNeverWritesThroughALinkToAFileOutsideTheDatabaseFolder) {
  const std::string file = dir.File("company.bak");
  SetCounter("Counter", 3);
  ASSERT_TRUE(fixture.database->Backup(file, {"Counter"}));
  SetCounter("Counter", 4);
  testing_support::TempDir outside;
  const std::string victim = outside.File("victim");
  std::ofstream(victim) << "keep me";
  const std::string index = dir.File("Counter.idx");
  std::filesystem::rename(index, dir.File("Counter.idx.real"));
  // A restore that simply opened Counter.idx for writing would follow this link and overwrite the
  // file in the other folder.
  std::filesystem::create_symlink(victim, index);
  log.clear();
  EXPECT_FALSE(fixture.database->Restore(file, {"Counter"}, {.log_wanted = true}));
  EXPECT_TRUE(Logged("Error during restore of database "));
  EXPECT_TRUE(FileBytes(victim) == "keep me");
  // Removing a link leaves its target alone. The real index goes back under its name so that the
  // table can be opened to check its value.
  std::filesystem::remove(index);
  std::filesystem::rename(dir.File("Counter.idx.real"), index);
  EXPECT_EQ(Counter("Counter"), 4);  // nothing replaced

  // A link that stays inside the folder is a table file like any other.
  std::filesystem::rename(index, dir.File("Counter.idx.real"));
  // A relative target is resolved from the folder of the link, so this one leads to the renamed
  // index right beside it.
  std::filesystem::create_symlink("Counter.idx.real", index);
  ASSERT_TRUE(fixture.database->Restore(file, {"Counter"})) << (log.empty() ? "" : log.back());
  EXPECT_EQ(Counter("Counter"), 3);
}

}  // namespace
}  // namespace cairn
