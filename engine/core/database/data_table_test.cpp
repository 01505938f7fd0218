// Open tables: files, change detection across processes, brackets, record, table and
// semaphore locks, deferred unlocks in transactions, flush rules, index recreation and
// passwords; and a stress run of several processes writing shared counters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/database/local_table.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace table_testing;

class DataTableTest : public ::testing::Test {
 protected:
  DataTableTest() : fixture(dir.path(), 0, 1) {
    fixture.session->LockRetryCount = 0;
    MakeCounterTable(fixture, "Counter");
  }
  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(DataTableTest, OpenSharesOneObjectAndExclusiveOpensConflict) {
  LocalTableHandle a = fixture.Open("Counter");
  LocalTableHandle b = fixture.Open("counter.dat");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(fixture.database->CursorCount(*a), 2);
  ASSERT_NE(a->LockSlot(), nullptr);
  EXPECT_EQ(a->LockSlot()->SlotNumber(), 1);
  EXPECT_EQ(CodeOf([&] { fixture.Open("Counter", true); }), CAIRN_OSEACCES);
  a.Release();
  b.Release();
  EXPECT_EQ(fixture.database->TableCount(), 0u);
  EXPECT_EQ(CodeOf([&] { fixture.Open("Missing"); }), CAIRN_OSENOENT);
  EXPECT_EQ(fixture.database->TableCount(), 0u);
}

// args: folder, value
KESTAL_CHILD(data_table_writer) {
  Fixture child(args[0]);
  LocalTableHandle table = child.Open("Counter");
  table->WriteLock();
  WriteField(*table, 1, kCounter, std::stoi(args[1]));
  table->FlushBuffers();
  table->WriteUnlock();
  table.Release();
  return 0;
}

TEST_F(DataTableTest, AChangeInOneProcessIsSeenByTheOtherOnItsNextRead) {
  LocalTableHandle table = fixture.Open("Counter");
  EXPECT_FALSE(table->ReadLock());
  EXPECT_EQ(ReadField(*table, 1, kCounter), 0);
  table->ReadUnlock();
  ASSERT_EQ(testing_support::RunChild("data_table_writer", {dir.path(), "42"}), 0);
  EXPECT_TRUE(table->ReadLock());  // headers reloaded, caches dropped
  EXPECT_EQ(ReadField(*table, 1, kCounter), 42);
  table->ReadUnlock();
  EXPECT_FALSE(table->ReadLock());
  table->ReadUnlock();

  // A record lock reports the change too, so the cursor re-reads before it edits.
  ASSERT_EQ(testing_support::RunChild("data_table_writer", {dir.path(), "43"}), 0);
  EXPECT_TRUE(table->LockRecord(1));
  EXPECT_EQ(ReadField(*table, 1, kCounter), 43);
  table->ReadUnlock();
  table->UnlockRecord(1);
  table.Release();
}

TEST_F(DataTableTest, RecordAndTableLocks) {
  LocalTableHandle table = fixture.Open("Counter");
  auto other = std::make_unique<LocalSession>(fixture.engine);
  other->LockRetryCount = 0;
  LocalDatabaseHandle otherDatabase = other->OpenLocalDatabase("Company", dir.path());
  LocalTableHandle otherTable = otherDatabase->OpenTable("Counter", {.display_name = "Counter"});
  ASSERT_NE(otherTable.get(), table.get());

  EXPECT_EQ(CodeOf([&] { table->LockRecord(0); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), 0);
  table->ReadUnlock();  // the read lock a record lock leaves for the caller's end of read
  EXPECT_TRUE(table->IsRecordLocked(1));
  EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(1); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { table->LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(CodeOf([&] { table->UnlockRecord(2); }), CAIRN_UNLOCKFAILED);
  table->UnlockRecord(1);
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(1); }), 0);
  otherTable->ReadUnlock();
  otherTable->UnlockRecord(1);

  table->LockTable();
  EXPECT_FALSE(table->LockRecord(5));  // nothing to do under the table lock
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(5); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { otherTable->LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(CodeOf([&] { table->LockTable(); }), CAIRN_LOCKED);
  table->UnlockTable();
  EXPECT_EQ(CodeOf([&] { table->UnlockTable(); }), CAIRN_UNLOCKFAILED);
  otherTable->LockTable();
  otherTable->UnlockTable();

  // Semaphores: 1..1,024, no errors.
  EXPECT_FALSE(table->LockSemaphore(0));
  EXPECT_FALSE(table->LockSemaphore(1'025));
  EXPECT_TRUE(table->LockSemaphore(1'024));
  EXPECT_FALSE(otherTable->LockSemaphore(1'024));
  EXPECT_TRUE(otherTable->LockSemaphore(1));
  EXPECT_FALSE(otherTable->UnlockSemaphore(1'024));
  EXPECT_TRUE(table->UnlockSemaphore(1'024));
  EXPECT_TRUE(otherTable->LockSemaphore(1'024));
  otherTable->ReleaseSemaphores();
  EXPECT_TRUE(table->LockSemaphore(1));

  otherTable.Release();
  otherDatabase.Reset();  // the session outlives its database handles
  other.reset();
  table.Release();
}

// Waiting ends only another holder's lock: a record, table or semaphore lock call on the data file
// that fails for any other reason (an I/O error, as when the disk goes) is reported at once, keeps
// nothing, and the next call, which works, takes the lock. Retried, the failed call would have been
// passed over by the attempt after it.
TEST(DataTableLockFaultTest, ADataFileLockCallThatFailsForAnotherReasonThanAHolderIsReportedNotRetried) {
  testing_support::TempDir folder;
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  Fixture onFaults(folder.path(), 32'768, 3, &faulty);
  MakeCounterTable(onFaults, "Counter");
  // No read lock goes before a lock call: the call is the table's first file call.
  onFaults.session->StrictChangeDetection = true;
  onFaults.session->LockRetryCount = 200;
  onFaults.session->LockWaitTime = 5;
  LocalTableHandle table = onFaults.Open("Counter");
  constexpr uint16_t kRefused = 0xFFFF;  // a semaphore reports a refusal by its result, raising nothing
  const struct {
    const char* name;
    std::function<uint16_t()> lock;  // 0 when taken
    std::function<void()> unlock;
    uint16_t code;
  } cases[] = {
      {"record", [&] { return CodeOf([&] { table->LockRecord(1); }); }, [&] { table->UnlockRecord(1); },
       CAIRN_RECLOCKFAILED},
      {"table", [&] { return CodeOf([&] { table->LockTable(); }); }, [&] { table->UnlockTable(); }, CAIRN_LOCKED},
      {"semaphore", [&] { return table->LockSemaphore(7) ? uint16_t{0} : kRefused; },
       [&] { table->UnlockSemaphore(7); }, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    injector.Arm(platform::FaultKind::kFail, 1);  // the lock call itself
    EXPECT_EQ(c.lock(), c.code);
    injector.Disarm();
    EXPECT_EQ(c.lock(), 0);  // a lock kept by the failed call would refuse this one
    c.unlock();
  }
  // Another holder is still waited for: the record held by a table of another session goes, and
  // the lock that was refused at first gets it.
  auto other = std::make_unique<LocalSession>(onFaults.engine);
  other->StrictChangeDetection = true;
  LocalDatabaseHandle otherDatabase = other->OpenLocalDatabase("Company", folder.path());
  LocalTableHandle otherTable = otherDatabase->OpenTable("Counter", {.display_name = "Counter"});
  ASSERT_EQ(CodeOf([&] { otherTable->LockRecord(1); }), 0);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    otherTable->UnlockRecord(1);
  });
  EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), 0);
  release.join();
  table->UnlockRecord(1);
  otherTable.Release();
  otherDatabase.Reset();
  other.reset();
  table.Release();
}

// The commit's write lock of its tables' regions in the lock file follows the same rule: a lock call
// that fails for another reason than a holder ends the commit at once with the write-lock error,
// leaving the transaction open and nothing written, and a commit after it writes the change. A
// reader's lock in the way is still waited for.
TEST(DataTableLockFaultTest, ACommitWhoseLockCallFailsForAnotherReasonThanAHolderIsReportedNotRetried) {
  testing_support::TempDir folder;
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  Fixture onFaults(folder.path(), 200, 5, &faulty);
  MakeCounterTable(onFaults, "Counter");
  onFaults.session->StrictChangeDetection = true;  // no idle read lock to give back first
  LocalTableHandle table = onFaults.Open("Counter");
  auto other = std::make_unique<LocalSession>(onFaults.engine);
  other->StrictChangeDetection = true;
  LocalDatabaseHandle otherDatabase = other->OpenLocalDatabase("Company", folder.path());
  LocalTableHandle otherTable = otherDatabase->OpenTable("Counter", {.display_name = "Counter"});

  onFaults.database->StartTransaction({"Counter"});
  WriteField(*table, 1, kCounter, 5);
  table->ReadUnlock();
  injector.Arm(platform::FaultKind::kFail, 1);  // the commit's first file call: its lock call
  EXPECT_EQ(CodeOf([&] { onFaults.database->Commit(); }), CAIRN_WRITELOCK);
  injector.Disarm();
  EXPECT_TRUE(onFaults.database->InTransaction());
  EXPECT_EQ(ReadField(*otherTable, 1, kCounter), 0);
  otherTable->ReadUnlock();

  otherTable->ReadLock();
  ASSERT_TRUE(otherTable->LockSlot()->Has(TDataTableLocks::kReadLocked));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    otherTable->ReadUnlock();
  });
  EXPECT_EQ(CodeOf([&] { onFaults.database->Commit(); }), 0);
  release.join();
  EXPECT_FALSE(onFaults.database->InTransaction());
  otherTable->ReadLock();  // finds the table changed and drops what it cached
  EXPECT_EQ(ReadField(*otherTable, 1, kCounter), 5);
  otherTable->ReadUnlock();
  otherTable.Release();
  otherDatabase.Reset();
  other.reset();
  table.Release();
}

TEST_F(DataTableTest, UnlocksInsideATransactionWaitForItsEnd) {
  LocalTableHandle table = fixture.Open("Counter");
  auto other = std::make_unique<LocalSession>(fixture.engine);
  other->LockRetryCount = 0;
  LocalDatabaseHandle otherDatabase = other->OpenLocalDatabase("Company", dir.path());
  LocalTableHandle otherTable = otherDatabase->OpenTable("Counter", {.display_name = "Counter"});

  fixture.database->StartTransaction({"Counter"});
  table->LockRecord(1);
  table->ReadUnlock();
  table->UnlockRecord(1);
  EXPECT_FALSE(table->IsRecordLocked(1));
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(1); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), 0);  // still held: no new lock
  table->ReadUnlock();
  table->UnlockRecord(1);
  EXPECT_EQ(CodeOf([&] { table->LockTable(); }), CAIRN_LOCKED);  // a deferred record is still held
  fixture.database->Commit();
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(1); }), 0);
  otherTable->ReadUnlock();
  otherTable->UnlockRecord(1);

  fixture.database->StartTransaction();
  table->LockTable();
  table->UnlockTable();
  EXPECT_FALSE(table->TableLocked());
  EXPECT_EQ(CodeOf([&] { otherTable->LockTable(); }), CAIRN_LOCKED);
  fixture.database->Rollback();
  EXPECT_EQ(CodeOf([&] { otherTable->LockTable(); }), 0);
  otherTable->UnlockTable();

  otherTable.Release();
  otherDatabase.Reset();  // the session outlives its database handles
  other.reset();
  table.Release();
}

TEST_F(DataTableTest, AFlushInsideATransactionWritesNothingAndRollbackDropsTheChanges) {
  LocalTableHandle table = fixture.Open("Counter");
  const std::string path = dir.File("Counter.dat");
  const std::string before = FileBytes(path);
  fixture.database->StartTransaction();
  table->WriteLock();
  WriteField(*table, 1, kCounter, 7);
  AppendRecord(*table, 8);
  table->FlushBuffers({.headers = {.data = true, .index = true}, .force_os = true});
  table->WriteUnlock();
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(ReadField(*table, 1, kCounter), 7);
  fixture.database->Rollback();
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(table->DataFile().GetRecordCount(), 1);
  EXPECT_EQ(ReadField(*table, 1, kCounter), 0);

  fixture.database->StartTransaction();
  table->WriteLock();
  WriteField(*table, 1, kCounter, 9);
  table->FlushBuffers();
  table->WriteUnlock();
  fixture.database->Commit({.force_flush = true});
  EXPECT_NE(FileBytes(path), before);
  table.Release();
  LocalTableHandle again = fixture.Open("Counter");
  EXPECT_EQ(ReadField(*again, 1, kCounter), 9);
  again.Release();
}

TEST_F(DataTableTest, AFlushThatWritesOnlyTheIndexHeaderAlsoRewritesTheDataHeader) {
  LocalTableHandle table = fixture.Open("Counter");
  table->WriteLock();
  const uint32_t dataBefore = table->DataFile().GetChangeCount();
  const uint32_t indexBefore = table->IndexFile().GetChangeCount();
  table->FlushBuffers({.headers = {.index = true}});
  table->WriteUnlock();
  EXPECT_GT(table->IndexFile().GetChangeCount(), indexBefore);
  EXPECT_GT(table->DataFile().GetChangeCount(), dataBefore);  // what other processes compare
  uint32_t onDisk = 0;
  std::memcpy(&onDisk, FileBytes(dir.File("Counter.dat")).data(), 4);
  EXPECT_EQ(onDisk, table->DataFile().GetChangeCount());
  table.Release();
}

// args: folder, ready file, release file
KESTAL_CHILD(data_table_holder) {
  Fixture child(args[0]);
  LocalTableHandle table = child.Open("Counter");
  Touch(args[1]);
  if (!WaitForFile(args[2])) return 2;
  table.Release();
  return 0;
}

TEST_F(DataTableTest, AMissingIndexIsRecreatedUnderTheWriteLockOrRefusedWhileTheTableIsOpenElsewhere) {
  ASSERT_EQ(std::remove(dir.File("Counter.idx").c_str()), 0);
  LocalTableHandle table = fixture.Open("Counter", true);
  EXPECT_TRUE(table->IndexRecreated());
  EXPECT_EQ(table->LockSlot(), nullptr);
  // Closed before its opener rebuilt the indexes in it, the new file goes again: kept, it would
  // show the next opener a table without keys.
  table.Release();
  EXPECT_FALSE(platform::FileExists(dir.File("Counter.idx")));
  table = fixture.Open("Counter", true);
  EXPECT_TRUE(table->IndexRecreated());
  table->MarkIndexesRebuilt();
  table.Release();
  LocalTableHandle shared = fixture.Open("Counter");
  EXPECT_FALSE(shared->IndexRecreated());
  shared.Release();

  // Shared, the file is made under the write lock, which the open keeps for the rebuild.
  ASSERT_EQ(std::remove(dir.File("Counter.idx").c_str()), 0);
  shared = fixture.Open("Counter");
  EXPECT_TRUE(shared->IndexRecreated());
  ASSERT_NE(shared->LockSlot(), nullptr);
  EXPECT_TRUE(shared->LockSlot()->Has(TDataTableLocks::kWriteLocked));
  {
    Fixture other(dir.path(), 0, 1);
    EXPECT_EQ(CodeOf([&] { other.Open("Counter"); }), CAIRN_READLOCK);
  }
  shared->MarkIndexesRebuilt();
  shared->WriteUnlock();
  EXPECT_FALSE(shared->LockSlot()->Has(TDataTableLocks::kWriteLocked));
  shared.Release();
  EXPECT_TRUE(platform::FileExists(dir.File("Counter.idx")));

  // While another process holds the table open, its index file is not made anew under it.
  {
    testing_support::ChildProcess holder("data_table_holder", {dir.path(), dir.File("ready"), dir.File("release")});
    ASSERT_TRUE(WaitForFile(dir.File("ready")));
    ASSERT_EQ(std::remove(dir.File("Counter.idx").c_str()), 0);
    EXPECT_EQ(CodeOf([&] { fixture.Open("Counter"); }), CAIRN_LOCKED);
    EXPECT_FALSE(platform::FileExists(dir.File("Counter.idx")));
    EXPECT_FALSE(fixture.database->TableExists("Counter", {.open_only = true}));
    Touch(dir.File("release"));
    EXPECT_EQ(holder.Wait(), 0);
  }
  shared = fixture.Open("Counter");
  EXPECT_TRUE(shared->IndexRecreated());
  shared->MarkIndexesRebuilt();
  shared.Release();

  // An index that exists but cannot be read is left for repair.
  std::ofstream(dir.File("Counter.idx"), std::ios::binary | std::ios::trunc) << "short";
  EXPECT_NE(CodeOf([&] { fixture.Open("Counter", true); }), 0);
  EXPECT_EQ(FileBytes(dir.File("Counter.idx")), "short");
}

// Writes bytes into a closed table file at an offset (past its end: the file grows).
void PatchFile(const std::string& path, size_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> Int32Bytes(int32_t value) {
  std::vector<uint8_t> bytes(4);
  bytes::PutI32(bytes, 0, value);
  return bytes;
}

TEST_F(DataTableTest, AnOpenWithValidationRefusesHeadersThatOnlyAFullCheckFinds) {
  IndexDescriptor onBlob;
  onBlob.SetName("ByNotes");
  onBlob.SetFieldCount(1);
  onBlob.SetFieldNumber(0, 3);  // the BLOB field
  onBlob.SetKeyLength(13);
  const std::vector<uint8_t> onBlobBytes(onBlob.Bytes().begin(), onBlob.Bytes().end());
  const size_t slot = field_descriptor::kSize;  // data and index descriptors are both 768 bytes
  const size_t indexPageOne = static_cast<size_t>(kIndexFileHeaderSize);
  const struct {
    const char* what;
    const char* extension;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> patches;
  } cases[] = {
      {"full-text slot zeroed", ".idx", {{index_header::kSize + kFullTextIndex * slot, std::vector<uint8_t>(slot, 0)}}},
      {"next record beyond the file", ".dat", {{data_header::kNextRecord, Int32Bytes(5)}}},
      {"root page beyond the file", ".idx", {{index_header::kRootPages, Int32Bytes(9)}}},
      {"index on a BLOB field", ".idx", {{index_header::kSize + slot, onBlobBytes}, {index_header::kIndexCount, {1}}}},
      {"negative record count", ".dat", {{data_header::kRecordCount, Int32Bytes(-1)}}},
      {"a page past the next page number", ".idx", {{indexPageOne + 1'023, {0}}}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Damaged" + std::to_string(++number);
    MakeCounterTable(fixture, name, true);
    for (const auto& [offset, bytes] : c.patches) PatchFile(dir.File(name + c.extension), offset, bytes);
    EXPECT_EQ(CodeOf([&] { fixture.Open(name); }), CAIRN_HEADERCORRUPT);
    EXPECT_EQ(fixture.database->TableCount(), 0u);
    // Without validation the same table opens: only the full check looks this far.
    LocalTableHandle table = fixture.database->OpenTable(name, {.display_name = name, .validate = false});
    table.Release();
  }
}

// Single damaged header bytes, as a flipped bit leaves them, are reported as the damage they are:
// not as a password the table never had, a locale that does not exist, a table that is full, a
// failed read, or (a lowered secondary count) as indexes that are silently gone.
TEST_F(DataTableTest, DamagedHeaderBytesAreReportedAsHeaderDamage) {
  TableDefinition definition = CounterTable(true);
  for (const auto& [name, field] : {std::pair{"ByCounter", 1}, std::pair{"ByOwner", 2}}) {
    IndexDescriptor index;
    index.SetName(name);
    index.SetFieldCount(1);
    index.SetFieldNumber(0, static_cast<int16_t>(field));
    index.SetKeyLength(9);
    definition.Secondaries.push_back(index);
  }
  const struct {
    const char* what;
    const char* extension;
    size_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"encrypted flag set on a table without a password", ".dat", data_header::kEncrypted, {0x01}},
      {"encrypted flag with a stray bit", ".dat", data_header::kEncrypted, {0x20}},
      {"locale id of no locale", ".dat", data_header::kLocaleID, Int32Bytes(0x0200)},
      {"last BLOB id below 0", ".dat", data_header::kLastBlobID, Int32Bytes(INT32_MIN)},
      {"field count past the file", ".dat", data_header::kFieldCount, {7, 0}},
      {"BLOB block count past the file", ".blb", table_header::kNextNumber, Int32Bytes(0x01000001)},
      {"secondary count below the descriptors", ".idx", index_header::kIndexCount, {0}},
      {"secondary count above the descriptors", ".idx", index_header::kIndexCount, {3}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Flipped" + std::to_string(++number);
    LocalTableHandle table = fixture.database->CreateTable(name, definition);
    AppendRecord(*table, 1);
    table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
    table.Release();
    EXPECT_EQ(CodeOf([&] { fixture.Open(name).Release(); }), 0);
    PatchFile(dir.File(name + c.extension), c.offset, c.bytes);
    EXPECT_EQ(CodeOf([&] { fixture.Open(name); }), CAIRN_HEADERCORRUPT);
  }
}

TEST_F(DataTableTest, AnEncryptedTableNeedsItsPassword) {
  TableDefinition definition = CounterTable();
  definition.Encrypted = true;
  definition.Password = "s3cret";
  LocalTableHandle created = fixture.database->CreateTable("Secret", definition);
  AppendRecord(*created, 5);
  created.Release();

  auto other = std::make_unique<LocalSession>(fixture.engine);
  LocalDatabaseHandle database = other->OpenLocalDatabase("Company", dir.path());
  EXPECT_EQ(CodeOf([&] { database->OpenTable("Secret"); }), CAIRN_NOTSUFFTABLERIGHTS);
  struct Asker {
    TDataSession* session;
    int asked = 0;
  } asker{other.get()};
  other->SetPasswordHook({&asker, [](void* data) {
                            auto* a = static_cast<Asker*>(data);
                            ++a->asked;
                            a->session->AddPassword(a->asked == 1 ? "wrong" : "s3cret");
                            return true;
                          }});
  LocalTableHandle table = database->OpenTable("Secret");
  EXPECT_EQ(asker.asked, 2);
  EXPECT_EQ(table->GetPassword(), "s3cret");
  EXPECT_EQ(ReadField(*table, 1, kCounter), 5);
  table.Release();
}

// args: folder, ready file, release file
KESTAL_CHILD(data_table_record_holder) {
  Fixture child(args[0]);
  LocalTableHandle table = child.Open("Counter");
  table->LockRecord(1);
  table->ReadUnlock();
  if (!table->LockSemaphore(7)) return 3;
  Touch(args[1]);
  if (!WaitForFile(args[2])) return 2;
  table->UnlockRecord(1);
  table.Release();  // releases the semaphore too
  return 0;
}

TEST_F(DataTableTest, RecordLocksAndSemaphoresAcrossProcesses) {
  LocalTableHandle table = fixture.Open("Counter");
  {
    testing_support::ChildProcess holder("data_table_record_holder",
                                         {dir.path(), dir.File("ready"), dir.File("release")});
    ASSERT_TRUE(WaitForFile(dir.File("ready")));
    EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), CAIRN_RECLOCKFAILED);
    EXPECT_FALSE(table->IsRecordLocked(1));
    EXPECT_FALSE(table->LockSlot()->Has(TDataTableLocks::kReadLocked));  // released before giving up
    EXPECT_EQ(CodeOf([&] { table->LockTable(); }), CAIRN_LOCKED);
    EXPECT_FALSE(table->LockSemaphore(7));
    EXPECT_TRUE(table->LockSemaphore(8));
    EXPECT_EQ(CodeOf([&] { table->LockRecord(2); }), 0);
    table->ReadUnlock();
    table->UnlockRecord(2);
    Touch(dir.File("release"));
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), 0);
  table->ReadUnlock();
  table->UnlockRecord(1);
  EXPECT_TRUE(table->LockSemaphore(7));
  table->LockTable();
  table->UnlockTable();
  table.Release();
}

// args: data file, first and last byte to probe, output file. Probes every byte with F_OFD_GETLK
// and F_GETLK as a write lock would and writes each lock found once, as "start length type",
// failing when the two probes disagree.
KESTAL_CHILD(data_table_lock_prober) {
  const int fd = ::open(args[0].c_str(), O_RDWR);
  if (fd < 0) return 2;
  const int64_t first = std::stoll(args[1]);
  const int64_t last = std::stoll(args[2]);
  std::set<std::tuple<int64_t, int64_t, int>> seen;
  for (int64_t offset = first; offset <= last; ++offset) {
    struct flock ofd {};
    ofd.l_type = F_WRLCK;
    ofd.l_whence = SEEK_SET;
    ofd.l_start = offset;
    ofd.l_len = 1;
    struct flock classic = ofd;
    if (fcntl(fd, F_OFD_GETLK, &ofd) != 0 || fcntl(fd, F_GETLK, &classic) != 0) return 3;
    if (ofd.l_type != classic.l_type || ofd.l_start != classic.l_start || ofd.l_len != classic.l_len) return 4;
    if (ofd.l_type != F_UNLCK) seen.emplace(ofd.l_start, ofd.l_len, ofd.l_type);
  }
  ::close(fd);
  std::ofstream out(args[3]);
  for (const auto& [start, length, type] : seen) out << start << ' ' << length << ' ' << type << '\n';
  return 0;
}

// The locks another process finds on the bytes of records 1..records of the data file (the prober's
// lines).
std::vector<std::string> ProbeRecordLocks(const testing_support::TempDir& dir, const std::string& dataFile,
                                          const LockLayout& layout, int32_t records) {
  const std::string out = dir.File("seen");
  EXPECT_EQ(testing_support::RunChild("data_table_lock_prober", {dataFile, std::to_string(layout.RecordByte(records)),
                                                                 std::to_string(layout.RecordByte(1)), out}),
            0);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What another process sees of our record locks: each maximal run of locked neighbours as one write
// lock over exactly its bytes (record n on byte T - n), nothing between runs, and a record unlocked
// inside a transaction still locked until the commit.
TEST_F(DataTableTest, AnotherProcessSeesExactlyTheRecordBytesHeld) {
  struct Run {
    int32_t first, last;  // records
  };
  struct Case {
    const char* name;
    bool in_transaction;
    std::vector<int32_t> locked;
    std::vector<int32_t> unlocked;
    std::vector<Run> seen;
    std::vector<Run> after_commit;  // what stays locked past the transaction's end
  };
  const std::vector<Case> cases = {
      {"neighbours taken out of order", false, {3, 1, 2}, {}, {{1, 3}}, {}},
      {"scattered records, one unlocked", false, {10, 11, 12, 500, 499}, {11}, {{10, 10}, {12, 12}, {499, 500}}, {}},
      {"a run split by an unlock", false, {30, 31, 32, 33}, {32}, {{30, 31}, {33, 33}}, {}},
      {"unlocks inside a transaction", true, {40, 42, 41}, {41, 40}, {{40, 42}}, {{42, 42}}},
      {"a lock kept between a transaction's unlocks", true, {50, 51, 52}, {52, 50}, {{50, 52}}, {{51, 51}}},
  };
  constexpr int32_t kProbed = 600;
  LocalTableHandle table = fixture.Open("Counter");
  const LockLayout layout = LockLayout::Of(fixture.engine);
  const std::string dataFile = table->FilePath(FileKind::kData);
  const auto probe = [&] { return ProbeRecordLocks(dir, dataFile, layout, kProbed); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.in_transaction) fixture.database->StartTransaction({"Counter"});
    for (int32_t record : c.locked) {
      table->LockRecord(record);
      table->ReadUnlock();
    }
    for (int32_t record : c.unlocked) table->UnlockRecord(record);
    // By offset: the highest record first.
    const auto expected = [&](std::vector<Run> runs) {
      std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.last > b.last; });
      std::vector<std::string> lines;
      for (const Run& run : runs) {
        lines.push_back(std::to_string(layout.RecordByte(run.last)) + ' ' + std::to_string(run.last - run.first + 1) +
                        ' ' + std::to_string(F_WRLCK));
      }
      return lines;
    };
    EXPECT_EQ(probe(), expected(c.seen));
    if (c.in_transaction) {
      fixture.database->Commit();
      EXPECT_EQ(probe(), expected(c.after_commit));
    }
    table->ReleaseLocks(HeldLocks::kAll);
    EXPECT_EQ(probe(), std::vector<std::string>{});
  }
  table.Release();
}

// args: folder, record. Tries the record's lock once: 0 taken, 1 refused (10258), 2 otherwise.
KESTAL_CHILD(data_table_record_taker) {
  Fixture child(args[0]);
  child.session->LockRetryCount = 0;
  LocalTableHandle table = child.Open("Counter");
  const uint16_t code = CodeOf([&] { table->LockRecord(std::stoi(args[1])); });
  table.Release();
  return code == 0 ? 0 : code == CAIRN_RECLOCKFAILED ? 1 : 2;
}

// A transaction that holds many record locks covers the whole table with them: another process and
// another table object meet every record locked, this object still keeps its records apart, and all
// of it goes when the last record lock does; a cover that another holder's lock is in the way of is
// tried again later.
TEST_F(DataTableTest, ManyRecordLocksInATransactionCoverTheTable) {
  constexpr int32_t kMany = static_cast<int32_t>(TDataTable::kRecordLockEscalation);
  LocalTableHandle table = fixture.Open("Counter");
  auto other = std::make_unique<LocalSession>(fixture.engine);
  other->LockRetryCount = 0;
  LocalDatabaseHandle otherDatabase = other->OpenLocalDatabase("Company", dir.path());
  LocalTableHandle otherTable = otherDatabase->OpenTable("Counter", {.display_name = "Counter"});
  const LockLayout layout = LockLayout::Of(fixture.engine);
  const std::string dataFile = table->FilePath(FileKind::kData);
  const auto probe = [&] { return ProbeRecordLocks(dir, dataFile, layout, 3 * kMany); };
  const std::vector<std::string> wholeTable = {std::to_string(layout.TableLockStart()) + ' ' +
                                               std::to_string(layout.MaxRecords) + ' ' + std::to_string(F_WRLCK)};
  const auto lock = [&](LocalTableHandle& holder, int32_t record) {
    holder->LockRecord(record);
    holder->ReadUnlock();
  };

  // Outside a transaction locks stay one by one.
  for (int32_t record = 1; record <= kMany; ++record) lock(table, 2 * record);
  EXPECT_FALSE(table->RecordLocksCovered());
  table->ReleaseLocks(HeldLocks::kAll);

  // Deferred unlocks count as held; the cover comes with the lock that reaches the threshold.
  fixture.database->StartTransaction({"Counter"});
  for (int32_t record = 1; record < kMany; ++record) {
    lock(table, 2 * record);
    table->UnlockRecord(2 * record);
  }
  EXPECT_FALSE(table->RecordLocksCovered());
  lock(table, 1);
  EXPECT_TRUE(table->RecordLocksCovered());
  EXPECT_EQ(probe(), wholeTable);
  EXPECT_EQ(testing_support::RunChild("data_table_record_taker", {dir.path(), "3"}), 1);
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(3 * kMany); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { otherTable->LockTable(); }), CAIRN_LOCKED);
  EXPECT_EQ(CodeOf([&] { table->LockRecord(1); }), CAIRN_RECLOCKFAILED);  // held here
  EXPECT_EQ(CodeOf([&] { table->LockTable(); }), CAIRN_LOCKED);
  lock(table, 3);  // under the cover: no byte of its own
  EXPECT_TRUE(table->IsRecordLocked(3));
  table->UnlockRecord(3);
  // Record 1 stays locked past the commit, and the cover with it until it goes.
  fixture.database->Commit();
  EXPECT_TRUE(table->RecordLocksCovered());
  EXPECT_EQ(testing_support::RunChild("data_table_record_taker", {dir.path(), "3"}), 1);
  table->UnlockRecord(1);
  EXPECT_FALSE(table->RecordLocksCovered());
  EXPECT_EQ(probe(), std::vector<std::string>{});
  EXPECT_EQ(testing_support::RunChild("data_table_record_taker", {dir.path(), "3"}), 0);

  // Another holder's record refuses the cover; once it is gone the next round of locks covers.
  lock(otherTable, 7);
  fixture.database->StartTransaction({"Counter"});
  for (int32_t record = 1; record <= kMany; ++record) lock(table, 2 * record + 1000);
  EXPECT_FALSE(table->RecordLocksCovered());
  EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(3); }), 0);
  otherTable->ReadUnlock();
  otherTable->ReleaseLocks(HeldLocks::kAll);
  for (int32_t record = 1; record < kMany; ++record) lock(table, 2 * record + 1001);
  EXPECT_FALSE(table->RecordLocksCovered());
  lock(table, 1);
  EXPECT_TRUE(table->RecordLocksCovered());
  EXPECT_EQ(probe(), wholeTable);
  fixture.database->Rollback();
  table->ReleaseLocks(HeldLocks::kAll);
  EXPECT_FALSE(table->RecordLocksCovered());
  EXPECT_EQ(probe(), std::vector<std::string>{});
  EXPECT_EQ(CodeOf([&] { otherTable->LockTable(); }), 0);
  otherTable->UnlockTable();

  otherTable.Release();
  otherDatabase.Reset();
  other.reset();
  table.Release();
}

TEST_F(DataTableTest, EmptyingKeepsTheChangeCountMovingAndKeptTablesStayOpen) {
  LocalTableHandle table = fixture.Open("Counter");
  table->WriteLock();
  const uint32_t before = table->DataFile().GetChangeCount();
  table->EmptyTable();
  table->FlushBuffers({.headers = {.data = true, .index = true}});
  table->WriteUnlock();
  EXPECT_EQ(table->DataFile().GetRecordCount(), 0);
  EXPECT_GT(table->DataFile().GetChangeCount(), before);
  table.Release();

  LocalDatabaseHandle kept =
      fixture.session->OpenLocalDatabase("Kept", dir.path() + "/", {.match_name = true, .keep_tables_open = true});
  ASSERT_NE(kept.get(), fixture.database.get());
  EXPECT_TRUE(kept->KeepTablesOpen());
  LocalTableHandle open = kept->OpenTable("Counter");
  const LocalTable* object = open.get();
  open.Release();
  ASSERT_EQ(kept->FindTable("Counter"), object);  // kept open after its last use
  EXPECT_TRUE(object->IsOpen());
  kept->RenameTable("Counter", "Renamed");  // closed for real first
  EXPECT_TRUE(kept->TableExists("Renamed"));
  EXPECT_FALSE(kept->TableExists("Counter"));
  kept.Reset();
}

// A shared table's pages reach its file only at the flush that ends a write bracket (the journal
// covers that flush); a bracket that ends without its flush leaves nothing behind in the cache.
TEST_F(DataTableTest, ASharedTableWritesOnlyAtTheFlushAndABracketEndedUnflushedDropsItsChanges) {
  LocalTableHandle table = fixture.Open("Counter");
  const std::string path = dir.File("Counter.dat");
  const std::string before = FileBytes(path);
  table->WriteLock();
  for (int32_t i = 0; i < 600; ++i) AppendRecord(*table, i);  // far more than the cache holds
  EXPECT_EQ(FileBytes(path), before);
  table->WriteUnlock();
  EXPECT_EQ(table->DataFile().GetRecordCount(), 1);
  table->WriteLock();
  table->FlushBuffers();
  table->WriteUnlock();
  EXPECT_EQ(FileBytes(path), before);
  table.Release();
}

TEST_F(DataTableTest, HandlesCountTheUsesTheyTookAndGiveThemBackTheSameWay) {
  LocalTableHandle cursor = fixture.Open("Counter");
  LocalTableHandle source = fixture.database->OpenTable("Counter", {.use = {.source_cursor = true}});
  LocalTableHandle result =
      fixture.database->OpenTable("Counter", {.use = {.source_cursor = true, .statement_result = true}});
  LocalTableHandle untouched = fixture.database->OpenTable("Counter", {.use = {.no_use_count = true}});
  EXPECT_EQ(fixture.database->CursorCount(*cursor), 3);  // the use without count opened no cursor
  EXPECT_EQ(fixture.database->UseCount(*cursor), 2);     // an SQL source table is no use of the table
  EXPECT_TRUE(untouched.TakenAs().no_use_count);
  LocalTableHandle moved = std::move(result);
  result.Reset();  // an empty handle gives nothing back
  EXPECT_EQ(fixture.database->UseCount(*cursor), 2);
  moved.Reset();
  source.Reset();
  EXPECT_EQ(fixture.database->CursorCount(*cursor), 1);
  EXPECT_EQ(fixture.database->UseCount(*cursor), 1);
  untouched.Reset();  // a cursor still has the table: it stays
  ASSERT_EQ(fixture.database->TableCount(), 1u);
  cursor.Reset();
  EXPECT_EQ(fixture.database->TableCount(), 0u);
}

TEST_F(DataTableTest, ATableStaysOpenWhileACursorOrATransactionHoldsIt) {
  // A table its database just created is held by the creator's use, like a cursor's.
  LocalTableHandle created = fixture.database->CreateTable("Fresh", CounterTable());
  EXPECT_EQ(fixture.database->CursorCount(*created), 1);
  EXPECT_EQ(CodeOf([&] { fixture.database->DeleteTable("Fresh"); }), CAIRN_OSEACCES);
  EXPECT_EQ(CodeOf([&] { fixture.database->RenameTable("Fresh", "Other"); }), CAIRN_OSEACCES);
  created.Release();
  EXPECT_EQ(fixture.database->FindTable("Fresh"), nullptr);

  // The last cursor gone, a transaction keeps the table until it ends.
  fixture.database->StartTransaction();
  LocalTableHandle table = fixture.Open("Counter");
  const LocalTable* object = table.get();
  table.Release();
  ASSERT_EQ(fixture.database->FindTable("Counter"), object);
  EXPECT_TRUE(object->IsOpen());
  EXPECT_EQ(fixture.database->CursorCount(*object), 0);
  fixture.database->Commit();
  EXPECT_EQ(fixture.database->FindTable("Counter"), nullptr);
  fixture.database->DeleteTable("Fresh");
}

// An exclusive table of which its transaction changed nothing closes with its last cursor, so that
// a shared open later in the transaction is a shared open; one that holds the transaction's changes
// stays with it, exclusive, until the transaction ends.
TEST_F(DataTableTest, AnExclusiveTableStaysWithItsTransactionOnlyWhileItHoldsItsChanges) {
  fixture.database->StartTransaction();
  fixture.Open("Counter", true).Release();
  EXPECT_EQ(fixture.database->FindTable("Counter"), nullptr);
  LocalTableHandle shared = fixture.Open("Counter");
  EXPECT_FALSE(shared->IsExclusive());
  shared.Release();
  fixture.database->Rollback();

  fixture.database->StartTransaction();
  LocalTableHandle written = fixture.Open("Counter", true);
  AppendRecord(*written, 7);
  written.Release();
  ASSERT_NE(fixture.database->FindTable("Counter"), nullptr);
  EXPECT_TRUE(fixture.Open("Counter")->IsExclusive());
  fixture.database->Commit();
  EXPECT_EQ(fixture.database->FindTable("Counter"), nullptr);
}

TEST_F(DataTableTest, OnlyATemporaryTableDropsItsBuffersWhenItsHolderSaysSo) {
  // An exclusive table of the database writes what it holds even when asked to discard.
  LocalTableHandle table = fixture.Open("Counter", true);
  AppendRecord(*table, 9);
  table.Release({.discard_temporary = true});
  LocalTableHandle again = fixture.Open("Counter");
  EXPECT_EQ(again->DataFile().GetRecordCount(), 2);
  again.Release();

  // A temporary table's files go with it, whatever it held.
  const std::string name = fixture.database->CreateTempTableName();
  LocalTableHandle temporary = fixture.database->CreateTable(name, CounterTable(), {.temporary_files = true});
  const std::string path = temporary->FilePath(FileKind::kData);
  AppendRecord(*temporary, 9);
  temporary.Release({.discard_temporary = true});
  EXPECT_FALSE(fixture.database->TableExists(name, {.temporary = true}));
  EXPECT_EQ(FileBytes(path), "");
}

TEST_F(DataTableTest, AnIndexBackupIsPutBackWhenTheOperationFails) {
  LocalTableHandle table = fixture.Open("Counter", true);
  const std::string index = dir.File("Counter.idx");
  const std::string before = FileBytes(index);
  table->BackupIndexFile(*fixture.database);
  EXPECT_EQ(FileBytes(dir.File("Counter.ibk")), before);
  table->EmptyIndexFile();
  table->FinishIndexBackup(*fixture.database, {.succeeded = false, .discard = true});
  EXPECT_EQ(FileBytes(index), before);
  EXPECT_FALSE(std::ifstream(dir.File("Counter.ibk")).good());
  table.Release();
}

// ---- Stress: several processes take and release write locks on shared tables.

constexpr int kStressProcesses = 4;
constexpr int kStressRounds = 2'000;

// args: folder, start file
KESTAL_CHILD(data_table_stress) {
  Fixture child(args[0], 32'768, 1);
  LocalTableHandle tables[2] = {child.Open("Counter"), child.Open("Second")};
  if (!WaitForFile(args[1])) return 2;
  const int32_t me = static_cast<int32_t>(getpid());
  for (int round = 0; round < kStressRounds; ++round) {
    LocalTable& table = *tables[round % 2];
    table.WriteLock();
    if (ReadField(table, 1, kOwner) != 0) return 3;  // someone else is inside
    WriteField(table, 1, kOwner, me);
    table.FlushBuffers();
    WriteField(table, 1, kCounter, ReadField(table, 1, kCounter) + 1);
    WriteField(table, 1, kOwner, 0);
    table.FlushBuffers();
    table.WriteUnlock();
  }
  tables[0].Release();
  tables[1].Release();
  return 0;
}

TEST_F(DataTableTest, FourProcessesIncrementSharedCountersWithoutOverlap) {
  MakeCounterTable(fixture, "Second");
  std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
  for (int i = 0; i < kStressProcesses; ++i) {
    children.push_back(std::make_unique<testing_support::ChildProcess>(
        "data_table_stress", std::vector<std::string>{dir.path(), dir.File("go")}));
  }
  Touch(dir.File("go"));
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  for (const char* name : {"Counter", "Second"}) {
    LocalTableHandle table = fixture.Open(name);
    table->ReadLock();
    EXPECT_EQ(ReadField(*table, 1, kCounter), kStressProcesses * kStressRounds / 2) << name;
    EXPECT_EQ(ReadField(*table, 1, kOwner), 0);
    table->ReadUnlock();
    table.Release();
  }
}

}  // namespace
}  // namespace cairn
