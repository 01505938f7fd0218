// Sessions and databases: sharing of database objects, passwords, the read-only fallback,
// transactions across processes, backup and restore.
#include "engine/core/database/data_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "platform/os/system_info.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace table_testing;

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

TEST(DataSessionTest, DatabasesAreSharedByFolderAndCounted) {
  testing_support::TempDir dir;
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    TDataSession session(engine);
    TDataDirectory* a = session.OpenDatabase("First", dir.path(), false, false, false);
    TDataDirectory* b = session.OpenDatabase("Second", " " + dir.path() + "/ ", false, false, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->UseCount, 2);
    EXPECT_FALSE(a->KeepTablesOpen);  // only a new object takes the setting
    TDataDirectory* c = session.OpenDatabase("Second", dir.path(), true, false, false);
    EXPECT_NE(a, c);
    EXPECT_EQ(session.DatabaseCount(), 2u);
    EXPECT_EQ(a->GetName(), dir.path());
    session.CloseDatabase(a, false);
    EXPECT_EQ(session.DatabaseCount(), 2u);
    session.CloseDatabase(a, false);
    EXPECT_EQ(session.DatabaseCount(), 1u);

    const std::string longName(70, 'n');
    TDataDirectory* memory = session.OpenDatabase("MEMORY", "", false, false, false);
    EXPECT_TRUE(memory->IsMemory());
    EXPECT_EQ(memory->Path(), "");
    EXPECT_FALSE(memory->ReadOnly());
    TDataDirectory* named = session.OpenDatabase(longName, dir.path() + "/sub", false, false, false);
    EXPECT_EQ(named->Name(), std::string(60, 'n'));
  }
  engine.Stop();
}

TEST(DataSessionTest, TheEngineMakesAndFreesDataSessions) {
  testing_support::TempDir dir;
  TDataEngine engine;
  engine.Start("cairn.lck");
  TDataSession::RegisterWithEngine();
  auto* session = dynamic_cast<TDataSession*>(engine.Sessions().CreateSession());
  ASSERT_NE(session, nullptr);
  session->SetApplicationMode(true);
  EXPECT_TRUE(session->ApplicationMode());
  EXPECT_FALSE(session->IsServingRemoteClient());
  session->OpenDatabase("Company", dir.path(), false, false, false);
  engine.Sessions().FreeSessions();  // frees its databases with it
  EXPECT_EQ(engine.Sessions().SessionCount(), 0u);
  engine.Stop();
}

TEST(DataSessionTest, TheInMemoryDatabaseKeepsTablesAndLocksInMemory) {
  TDataEngine engine;
  engine.Start("cairn.lck");
  {
    TDataSession session(engine);
    session.LockRetryCount = 0;
    TDataDirectory* memory = session.OpenDatabase("memory", "", false, false, false);
    ASSERT_NE(memory->Locks(), nullptr);
    EXPECT_FALSE(memory->Locks()->NoLockFile());
    TDataTable* created = memory->CreateTable("Counter", CounterTable(), false);
    AppendRecord(*created, 12);
    memory->CloseTable(created, false, false, false, false);
    EXPECT_TRUE(memory->TableExists("Counter", false, false));
    EXPECT_EQ(memory->GetTableNames(), (std::vector<std::string>{"Counter"}));

    TDataSession other(engine);
    other.LockRetryCount = 0;
    TDataDirectory* second = other.OpenDatabase("Memory", "", false, false, false);
    TDataTable* a = memory->OpenTable("Counter", "", true, false, false, false, false, false);
    TDataTable* b = second->OpenTable("Counter", "", true, false, false, false, false, false);
    EXPECT_EQ(ReadField(*a, 1, kCounter), 12);
    a->LockRecord(1);
    a->ReadUnlock();
    EXPECT_EQ(CodeOf([&] { b->LockRecord(1); }), CAIRN_RECLOCKFAILED);
    a->UnlockRecord(1);
    second->CloseTable(b, false, false, false, false);
    memory->CloseTable(a, false, false, false, false);
  }
  engine.Stop();
}

TEST(DataSessionTest, PasswordsAreRetiredAndReused) {
  TDataEngine engine;
  engine.Start("cairn.lck");
  TDataSession session(engine);
  session.AddPassword("");
  EXPECT_EQ(session.PasswordCount(), 0u);
  session.AddPassword("alpha");
  session.AddPassword("alpha");
  session.AddPassword("beta");
  EXPECT_EQ(session.PasswordCount(), 2u);
  TDataPassword* alpha = session.FindPassword("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(session.FindPassword("ALPHA"), nullptr);  // exact text
  EXPECT_EQ(session.FindTablePassword(alpha->CheckValue()), alpha);
  session.RemovePassword("alpha");
  EXPECT_FALSE(session.HasPassword("alpha"));
  EXPECT_EQ(session.FindTablePassword(alpha->CheckValue()), nullptr);
  session.AddPassword("alpha");
  EXPECT_EQ(session.FindPassword("alpha"), alpha);  // the retired entry comes back
  session.RemoveAllPasswords();
  EXPECT_EQ(session.PasswordCount(), 0u);
  EXPECT_FALSE(session.DoPassword());
  EXPECT_EQ(session.GetProgressStep(), 5);
  session.ProgressSteps = 0;
  EXPECT_EQ(session.GetProgressStep(), 100);
  session.SetPrivateDir("  /tmp/x  ");
  EXPECT_EQ(session.GetPrivateDir(), "/tmp/x/");
  engine.Stop();
}

TEST(DataDirectoryReadOnlyTest, AFolderWithoutALockFileOpensReadOnly) {
  testing_support::TempDir dir;
  {
    TFixture writer(dir.path());
    MakeCounterTable(writer, "Counter");
  }
  ASSERT_EQ(std::remove(dir.File("cairn.lck").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("cairn.lck").c_str(), 0755), 0);  // no lock file can be made
  TFixture fixture(dir.path());
  EXPECT_TRUE(fixture.database->ReadOnly());
  EXPECT_EQ(CodeOf([&] { fixture.database->CreateTable("New", CounterTable(), false); }), CAIRN_OSEACCES);
  EXPECT_EQ(CodeOf([&] { fixture.database->DeleteTable("Counter"); }), CAIRN_OSEACCES);
  TDataTable* table = fixture.Open("Counter");
  EXPECT_TRUE(table->IsReadOnly());
  EXPECT_EQ(table->LockSlot(), nullptr);
  EXPECT_FALSE(table->ReadLock());
  EXPECT_EQ(ReadField(*table, 1, kCounter), 0);
  fixture.database->StartTransaction(false, {});
  EXPECT_FALSE(fixture.database->InTransaction());
  fixture.Close(table);
  EXPECT_FALSE(Exists(dir.File("New.dat")));
}

class DataDirectoryTest : public ::testing::Test {
 protected:
  DataDirectoryTest() : fixture(dir.path(), 0, 1) {
    fixture.session->LockRetryCount = 0;
    MakeCounterTable(fixture, "Counter");
    MakeCounterTable(fixture, "Notes", true);
  }
  void SetCounter(const std::string& name, int32_t value) {
    TDataTable* table = fixture.Open(name);
    table->WriteLock();
    WriteField(*table, 1, kCounter, value);
    table->FlushBuffers(false, false, false, false, false);
    table->WriteUnlock();
    fixture.Close(table);
  }
  int32_t Counter(const std::string& name) {
    TDataTable* table = fixture.Open(name);
    table->ReadLock();
    const int32_t value = ReadField(*table, 1, kCounter);
    table->ReadUnlock();
    fixture.Close(table);
    return value;
  }
  testing_support::TempDir dir;
  TFixture fixture;
};

TEST_F(DataDirectoryTest, TablesJoinAWholeDatabaseTransactionButNotARestrictedOne) {
  EXPECT_EQ(fixture.database->GetTableNames().size(), 2u);
  fixture.database->StartTransaction(false, {});
  TDataTable* table = fixture.Open("Counter");
  EXPECT_TRUE(table->IsInTransaction());
  fixture.database->StartTransaction(false, {"Notes"});  // one runs already: nothing
  EXPECT_FALSE(fixture.database->Restricted());
  fixture.database->Commit(false, true, false);
  EXPECT_FALSE(table->IsInTransaction());

  fixture.database->StartTransaction(false, {"notes.dat"});
  EXPECT_TRUE(fixture.database->Restricted());
  TDataTable* notes = fixture.database->FindTable("Notes");
  ASSERT_NE(notes, nullptr);  // opened so that it could take its lock
  EXPECT_TRUE(notes->IsInTransaction());
  EXPECT_FALSE(table->IsInTransaction());
  fixture.database->Rollback(false);
  EXPECT_EQ(fixture.database->FindTable("Notes"), nullptr);  // closed again: no cursor uses it
  fixture.Close(table);

  // Committing or rolling back without a transaction does nothing.
  fixture.database->Commit(true, true, false);
  fixture.database->Rollback(false);
}

TEST_F(DataDirectoryTest, TableFilesAreCreatedRenamedAndDeleted) {
  EXPECT_TRUE(fixture.database->TableExists("Notes", false, false));
  EXPECT_TRUE(Exists(dir.File("Notes.blb")));
  TDataTable* open = fixture.Open("Notes");
  EXPECT_EQ(CodeOf([&] { fixture.database->RenameTable("Notes", nullptr, false, "Memo"); }), CAIRN_OSEACCES);
  EXPECT_EQ(CodeOf([&] { fixture.database->DeleteTable("Notes"); }), CAIRN_OSEACCES);
  fixture.Close(open);
  fixture.database->RenameTable("Notes", nullptr, false, "Memo");
  EXPECT_TRUE(Exists(dir.File("Memo.dat")) && Exists(dir.File("Memo.idx")) && Exists(dir.File("Memo.blb")));
  EXPECT_FALSE(Exists(dir.File("Notes.dat")));
  fixture.database->DeleteTable("Memo");
  EXPECT_FALSE(Exists(dir.File("Memo.dat")) || Exists(dir.File("Memo.idx")) || Exists(dir.File("Memo.blb")));
  const std::string temp = fixture.database->CreateTempTableName();
  const std::string prefix = std::to_string(platform::ThreadID()).substr(0, 5);
  EXPECT_EQ(temp, prefix + "0.dat");
  EXPECT_TRUE(Exists(dir.File(temp)));  // reserved on disk
  EXPECT_EQ(fixture.database->CreateTempTableName(), prefix + "1.dat");
}

TEST_F(DataDirectoryTest, ATableWhosePageOrBlockSizeCannotBeHeldIsRefusedAndLeavesNoFiles) {
  const struct {
    int32_t page_size, block_size;
    uint16_t code;
  } cases[] = {{1024, 1, CAIRN_BLOBLIMIT},  {1024, 8, CAIRN_BLOBLIMIT}, {1024, 0, CAIRN_BLOBLIMIT},
               {1024, -8, CAIRN_BLOBLIMIT}, {0, 512, CAIRN_INDEXLIMIT}, {-8, 512, CAIRN_INDEXLIMIT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.page_size << " " << c.block_size);
    TTableDefinition definition = CounterTable(true);
    definition.Header.index_page_size = c.page_size;
    definition.Header.blob_block_size = c.block_size;
    EXPECT_EQ(CodeOf([&] { fixture.database->CreateTable("Sizes", definition, false); }), c.code);
    EXPECT_FALSE(Exists(dir.File("Sizes.dat")) || Exists(dir.File("Sizes.idx")) || Exists(dir.File("Sizes.blb")));
  }
  // A size between multiples of 8 is rounded up, so the cipher leaves no tail of a block plain.
  TTableDefinition definition = CounterTable(true);
  definition.Header.blob_block_size = 57;
  TDataTable* table = fixture.database->CreateTable("Sizes", definition, false);
  EXPECT_EQ(table->GetBlobBlockSize(), 64);
  Pinned<TBlock> block = table->BlobFile().AllocateBlock();
  block->WriteData(0, 46, reinterpret_cast<const uint8_t*>(std::string(46, 'b').data()));
  block.Release();
  table->FlushBuffers(false, true, true, true, false);
  fixture.database->CloseTable(table, false, false, false, false);
  EXPECT_TRUE(fixture.database->TableExists("Sizes", false, false));
}

// args: folder, ready file, commit file
KESTAL_CHILD(data_directory_transaction) {
  TFixture child(args[0]);
  TDataTable* table = child.Open("Counter");
  child.database->StartTransaction(false, {"Counter"});
  table->WriteLock();
  WriteField(*table, 1, kCounter, 5);
  table->FlushBuffers(false, false, false, false, false);
  table->WriteUnlock();
  Touch(args[1]);
  if (!WaitForFile(args[2])) return 2;
  child.database->Commit(false, true, false);
  child.Close(table);
  return 0;
}

TEST_F(DataDirectoryTest, ATransactionExcludesOtherWritersWhileReadersGoOn) {
  TDataTable* table = fixture.Open("Counter");
  testing_support::ChildProcess child("data_directory_transaction",
                                      {dir.path(), dir.File("ready"), dir.File("commit")});
  ASSERT_TRUE(WaitForFile(dir.File("ready")));
  EXPECT_FALSE(table->ReadLock());  // the transaction wrote nothing yet
  EXPECT_EQ(ReadField(*table, 1, kCounter), 0);
  table->ReadUnlock();
  EXPECT_EQ(CodeOf([&] { table->WriteLock(); }), CAIRN_WRITELOCK);
  EXPECT_EQ(CodeOf([&] { fixture.database->StartTransaction(false, {}); }), CAIRN_TRANSLOCK);
  EXPECT_FALSE(fixture.database->InTransaction());
  Touch(dir.File("commit"));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_TRUE(table->ReadLock());
  EXPECT_EQ(ReadField(*table, 1, kCounter), 5);
  table->ReadUnlock();
  fixture.Close(table);
}

// args: folder, first table, second table, start file
KESTAL_CHILD(data_directory_ordered) {
  TFixture child(args[0]);
  if (!WaitForFile(args[3])) return 2;
  for (int i = 0; i < 20; ++i) {
    child.database->StartTransaction(false, {args[1], args[2]});
    child.database->Commit(false, true, false);
  }
  return 0;
}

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
    fixture.database->SetLogHook({&log, [](void* data, std::string_view text) {
                                    static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                                  }});
  }
  bool Logged(const std::string& start) const {
    for (const std::string& line : log) {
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
  for (int compression : {0, 6}) {
    log.clear();
    ASSERT_TRUE(fixture.database->Backup(file, "Nightly", true, true, {"Counter", "Notes.dat"}, compression));
    EXPECT_TRUE(Logged("Backup of table Notes completed"));
    TBackupInfo info;
    ASSERT_TRUE(fixture.database->GetBackupInfo(file, info));
    EXPECT_EQ(info.Description, "Nightly");
    EXPECT_EQ(info.Tables, (std::vector<std::string>{"Counter", "Notes"}));
    EXPECT_GT(info.Date, 40'000.0);

    // Another session keeps the table open and must notice the restore.
    auto other = std::make_unique<TDataSession>(fixture.engine);
    TDataDirectory* otherDatabase = other->OpenDatabase("Company", dir.path(), false, false, false);
    TDataTable* watcher = otherDatabase->OpenTable("Counter", "", true, false, false, false, false, false);
    watcher->ReadLock();
    EXPECT_EQ(ReadField(*watcher, 1, kCounter), 11);
    watcher->ReadUnlock();

    SetCounter("Counter", 99);
    SetCounter("Notes", 98);
    EXPECT_EQ(ReadField(*watcher, 1, kCounter), 11);  // cached until the next read bracket
    auto changeCount = [&] {
      uint32_t count = 0;
      std::memcpy(&count, FileBytes(dir.File("Counter.dat")).data(), 4);
      return count;
    };
    const uint32_t before = changeCount();
    ASSERT_TRUE(fixture.database->Restore(file, {"Counter"}, true, true)) << (log.empty() ? "" : log.back());
    EXPECT_EQ(changeCount(), before + 1);  // moves on past the replaced count, never back
    EXPECT_EQ(Counter("Counter"), 11);
    EXPECT_EQ(Counter("Notes"), 98);  // not chosen: untouched
    EXPECT_TRUE(watcher->ReadLock());
    EXPECT_EQ(ReadField(*watcher, 1, kCounter), 11);
    watcher->ReadUnlock();
    otherDatabase->CloseTable(watcher, false, false, false, false);
    other.reset();

    ASSERT_TRUE(fixture.database->Restore(file, {"counter", "notes"}, false, false));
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
  ASSERT_TRUE(fixture.database->Backup(file, "Good", false, true, {"Counter"}, 0));
  const std::string good = FileBytes(file);
  log.clear();
  EXPECT_FALSE(fixture.database->Backup(file, "Bad", false, true, {"Counter", "Missing"}, 0));
  EXPECT_TRUE(Logged("Error during backup of database " + dir.path() + " - "));
  EXPECT_EQ(FileBytes(file), good);
}

TEST_F(BackupTest, BadSignaturesAndForeignFileNamesAreRefused) {
  const std::string file = dir.File("company.bak");
  SetCounter("Counter", 3);
  ASSERT_TRUE(fixture.database->Backup(file, "", false, false, {"Counter"}, 0));
  std::string bytes = FileBytes(file);

  std::string badSignature = bytes;
  badSignature[0] = static_cast<char>(badSignature[0] ^ 0x55);
  std::ofstream(dir.File("bad.bak"), std::ios::binary) << badSignature;
  TBackupInfo info;
  EXPECT_FALSE(fixture.database->GetBackupInfo(dir.File("bad.bak"), info));
  log.clear();
  EXPECT_FALSE(fixture.database->Restore(dir.File("bad.bak"), {"Counter"}, false, true));
  EXPECT_TRUE(Logged("Error during restore of database "));

  // An index name pointing outside the folder: nothing is written anywhere.
  std::string foreign = bytes;
  const size_t at = foreign.find("Counter.idx");
  ASSERT_NE(at, std::string::npos);
  foreign.replace(at, 11, "../Cntr.idx");
  std::ofstream(dir.File("foreign.bak"), std::ios::binary) << foreign;
  SetCounter("Counter", 4);
  EXPECT_FALSE(fixture.database->Restore(dir.File("foreign.bak"), {"Counter"}, false, false));
  EXPECT_FALSE(Exists(dir.path() + "/../Cntr.idx"));
  EXPECT_EQ(Counter("Counter"), 4);

  // A backup cut short: the tables stay as they were.
  std::ofstream(dir.File("short.bak"), std::ios::binary) << bytes.substr(0, bytes.size() - 100);
  EXPECT_FALSE(fixture.database->Restore(dir.File("short.bak"), {"Counter"}, false, false));
  EXPECT_EQ(Counter("Counter"), 4);
}

}  // namespace
}  // namespace cairn
