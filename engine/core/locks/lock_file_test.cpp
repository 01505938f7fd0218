/*
 * Checks byte-range locking on a shared lock file: the offsets used, the bytes written, the error
 * codes raised and the exclusion between lock objects. Many tests get a TDataDirectoryLocks from
 * OpenLocks, ask it for a table's slot, lock through that slot and compare the result with the
 * file's raw bytes or with what a second object sees. Tests with a second process start a named
 * child body and keep step with it through marker files in the temporary folder. Engine settings
 * are made before Start, and a retry count of zero turns waiting into an immediate error.
 */
#include "engine/core/locks/lock_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "platform/os/file.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

std::string ReadAll(const std::string& path) { return testing_support::ReadText(path); }

// Creates the file with one byte; the temporary stream closes at the end of the statement.
// WaitForFile looks only at whether the path exists, so the content carries no meaning.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }

// Polls up to 20,000 times with a pause of at least 1 ms, so it gives up after 20 seconds or more.
// The limit turns a partner process that died into a false result instead of a hang.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 20'000; ++i) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Turns a thrown engine error into its code, so that refusals can be compared with EXPECT_EQ. Zero
// means the action returned normally; an exception of another type passes through and fails the
// test.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECairnEngineError& e) {
    return e.Code();
  }
  return 0;
}

// Builds the lock object and opens its file in one step. The names callback supplies the tables a
// newly written list starts with; when the file already has a list, callers leave names empty and
// read the list from the file.
std::unique_ptr<TDataDirectoryLocks> OpenLocks(TDataEngine& engine, const std::string& folder,
                                               std::vector<std::string> names = {}) {
  // The lambda captures names by value, because the lock object keeps living after this function's
  // parameter is gone.
  auto locks = std::make_unique<TDataDirectoryLocks>(engine, folder + "/", folder, false, [names] { return names; });
  locks->OpenLockFile();
  return locks;
}

// Spells a number as four bytes, lowest first, whatever the byte order of the host: U32(12) gives
// 0C 00 00 00. The tests build and patch lock file contents with it.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}

// A lock file's bytes: the list, then zeros up to the end of the change marks region, none moved.
std::string WithMarksRegion(const std::string& list) {
  // The list must not be longer than the end of the marks region: the subtraction is unsigned and
  // would wrap to a huge length.
  return list + std::string(static_cast<size_t>(kChangeMarksOffset + kChangeMarksLength) - list.size(), '\0');
}

// Pins the offsets as literal numbers. Processes exclude each other only when they lock the same
// bytes, so a change to any of these values would stop new and old programs from seeing each
// other's locks.
TEST(LockLayoutTest, OffsetsOfBothLayouts) {
  const LockLayout small = LockLayout::For(EngineLimits::For(false));
  const LockLayout large = LockLayout::For(EngineLimits::For(true));
  struct Case {
    int64_t actual, expected;
  } cases[] = {
      {small.Directory, 0xFFFF0000},
      {small.Transactions, 0xFFFEF000},
      {small.TableRegion(1), 0xFFFDF001},
      {small.TableRegion(1) + LockLayout::kRegionLength - 1, 0xFFFEEFFF},
      {small.TransactionByte(1), 0xFFFEFFFF},
      {small.TransactionByte(4'096), 0xFFFEF000},
      {small.AllTableRegions(), 0xFFFEF000 - 4'096LL * 65'535},
      {small.RecordByte(1), 0xFFFFFFFE},
      {small.TableLockStart(), 4'094'967'295},
      {small.SemaphoreByte(1), 0xF4143DFE},
      {large.Directory, INT64_C(0x7FFFFFFFFFFFFFFF) - 65'535},
      {large.TableLockStart(), INT64_C(0x7FFFFFFFFFFFFFFF) - 1'000'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
  // The lowest table region ends right below the lowest slot's region start.
  EXPECT_EQ(small.TableRegion(4'096), small.AllTableRegions());
  // The turn marks lie right below all table regions, slot 1's first, each half its own bytes.
  for (const LockLayout& layout : {small, large}) {
    EXPECT_EQ(layout.TurnMarks(1) + LockLayout::kTurnMarksLength, layout.AllTableRegions());
    EXPECT_EQ(layout.HolderTurnMarks(1), layout.TurnMarks(1) + LockLayout::kTurnHalf);
    EXPECT_EQ(layout.TurnMarks(4'096), layout.AllTableRegions() - 4'096 * LockLayout::kTurnMarksLength);
    // The turn marks of slot 4,096 are the lowest offsets checked here; a file lock cannot start
    // below zero.
    EXPECT_GT(layout.TurnMarks(4'096), 0);
  }
  EXPECT_EQ(small.TurnMarks(1), 0xFFFEF000 - 4'096LL * 65'535 - 512);
}

TEST(LockLayoutTest, RetryRuleMakesRetriesPlusOneAttemptsAndEndsAtTheLargestSettings) {
  // The largest value is the top of uint16_t, the type the retry settings are passed in. The
  // attempt counter is 64 bits wide, so 65,535 retries can be counted as 65,536 attempts.
  for (uint32_t retries : {0u, 1u, 15u, 255u, 65'535u}) {
    uint64_t attempts = 0, sleeps = 0;
    EXPECT_FALSE(RunRetryRule([&] { return ++attempts, false; }, retries, 0, {.between = [&] { ++sleeps; }}));
    EXPECT_EQ(attempts, uint64_t{retries} + 1);
    EXPECT_EQ(sleeps, retries);
  }
  int attempts = 0;
  // Success ends the loop early: the third of six possible attempts returns true, and no further
  // one is made.
  EXPECT_TRUE(RunRetryRule([&] { return ++attempts == 3; }, 5, 0));
  EXPECT_EQ(attempts, 3);
  // Giving up ends the attempts after the refusal it was asked about, before any sleep.
  attempts = 0;
  uint64_t sleeps = 0;
  EXPECT_FALSE(RunRetryRule([&] { return ++attempts, false; }, 100, 0,
                            {.between = [&] { ++sleeps; }, .give_up = [&] { return attempts == 4; }}));
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(sleeps, 3u);
  // The counter wraps from 2^31 - 1 to 1 and leaves out 0.
  EXPECT_EQ(NextLockFileCounter(2'147'483'647u), 1u);
  EXPECT_EQ(NextLockFileCounter(7u), 8u);
}

class LockFileTest : public ::testing::Test {
 protected:
  // The members are already constructed when this body runs, so the engine can be started here
  // although it is declared further down.
  LockFileTest() { engine.Start("cairn.lck"); }
  std::string LockPath() const { return dir.File("cairn.lck"); }
  // Declared before the engine and therefore destroyed after it, so the folder outlives the engine
  // that works in it.
  testing_support::TempDir dir;
  TDataEngine engine;
};

// Checks slot numbering and the exact file bytes together. Company is in the first write, so the
// counter starts at 1; Vendor and customer are each added on first use, which brings it to 3.
TEST_F(LockFileTest, BytesAfterSeveralTablesOpen) {
  auto locks = OpenLocks(engine, dir.path(), {"Company"});
  ASSERT_FALSE(locks->NoLockFile());
  EXPECT_EQ(locks->GetTableLocks("Vendor")->SlotNumber(), 2);
  EXPECT_EQ(locks->GetTableLocks("customer")->SlotNumber(), 3);
  EXPECT_EQ(locks->GetTableLocks("VENDOR")->SlotNumber(), 2);  // case does not matter
  EXPECT_EQ(locks->GetTableLocks("company")->SlotNumber(), 1);
  // Each name follows its length byte. The literals are kept apart because a hex escape takes in
  // every hex digit after it: "\x07Company" would read the C as part of the number.
  const std::string names = std::string("\x07") + "Company" + "\x06" + "Vendor" + "\x08" + "customer";
  // The second number is 4 plus the bytes of the names: 8 + 7 + 9 = 24, so 28 is stored here.
  const std::string expected = U32(3) + U32(static_cast<uint32_t>(4 + names.size())) + names + "CLKL" + U32(0);
  EXPECT_EQ(ReadAll(LockPath()), WithMarksRegion(expected));
}

TEST_F(LockFileTest, TheOtherLayoutIsRefusedAndADamagedFileGivesAReadOnlyDatabase) {
  // The returned object is dropped at the end of the statement; only the file it wrote is needed
  // for the next opener.
  OpenLocks(engine, dir.path(), {"A"});
  TDataEngine large;
  large.Settings().SetLargeFileSupport(true);
  large.Start("cairn.lck");
  TDataDirectoryLocks mismatched(large, dir.path() + "/", dir.path(), false, {});
  EXPECT_EQ(CodeOf([&] { mismatched.OpenLockFile(); }), CAIRN_LOCKREADLOCK);
  large.Stop();

  testing_support::TempDir damaged;
  // Block size far beyond the end of the file.
  std::ofstream(damaged.File("cairn.lck"), std::ios::binary) << U32(5) << U32(4'000) << "\x01X";
  auto locks = OpenLocks(engine, damaged.path());
  EXPECT_TRUE(locks->NoLockFile());
}

TEST_F(LockFileTest, WithoutAUsableLockFileEveryLockSucceedsWithoutTouchingAFile) {
  testing_support::TempDir readOnly;
  std::ofstream(readOnly.File("cairn.lck"), std::ios::binary) << U32(1) << U32(4);
  ASSERT_EQ(chmod(readOnly.File("cairn.lck").c_str(), 0444), 0);
  testing_support::TempDir blocked;  // the name is taken by a folder: no file can be made
  ASSERT_EQ(mkdir(blocked.File("cairn.lck").c_str(), 0755), 0);
  for (const std::string& folder : {readOnly.path(), blocked.path()}) {
    auto locks = OpenLocks(engine, folder);
    EXPECT_TRUE(locks->NoLockFile()) << folder;
    // Callers get a null slot in this state and have to check for it before locking a table.
    EXPECT_EQ(locks->GetTableLocks("T"), nullptr);
    // None of these calls may throw, and an escaping exception would fail the test. The
    // whole-database calls have to work as no-ops because there are no slots to go through.
    locks->TransLockAll();
    locks->WriteLockAll();
    locks->WriteUnlockAll();
    locks->TransUnlockAll();
    uint16_t p = 0;
    EXPECT_TRUE(locks->LockRandomByte(p, 0, 0, locks->Layout().Directory));
  }
  EXPECT_EQ(ReadAll(readOnly.File("cairn.lck")), U32(1) + U32(4));
}

TEST_F(LockFileTest, AnEmptyFileLeftByACreatorThatDiedIsFilledByTheNextOpener) {
  std::ofstream(LockPath(), std::ios::binary).close();
  auto locks = OpenLocks(engine, dir.path(), {"Company"});
  ASSERT_FALSE(locks->NoLockFile());
  // FindTable counts from 0, whereas SlotNumber counts from 1, so the first table is 0 here and 1
  // there.
  EXPECT_EQ(locks->FindTable("company"), 0);
  EXPECT_EQ(ReadAll(LockPath()), WithMarksRegion(U32(1) + U32(12) +
                                                 "\x07"
                                                 "Company" +
                                                 "CLKL" + U32(0)));
}

TEST_F(LockFileTest, TheFourThousandNinetySeventhNameIsRefused) {
  TDataDirectoryLocks locks(engine, "Memory/", "Memory", true, {});
  locks.OpenLockFile();
  ASSERT_FALSE(locks.NoLockFile());
  // Names are added one at a time and must get consecutive slots, which shows that an added name
  // never renumbers an earlier one.
  for (int i = 1; i <= 4'096; ++i) ASSERT_EQ(locks.GetTableLocks("T" + std::to_string(i))->SlotNumber(), i);
  EXPECT_EQ(CodeOf([&] { locks.GetTableLocks("OneTooMany"); }), CAIRN_DATABASEFULL);
  // The refused name must leave the list as it was, and names already in it must still be found in
  // the full list, again without regard to case.
  EXPECT_EQ(locks.SlotCount(), 4'096u);
  EXPECT_EQ(locks.GetTableLocks("t4096")->SlotNumber(), 4'096);
}

TEST_F(LockFileTest, ACounterThatWrapsIsStillNoticed) {
  auto first = OpenLocks(engine, dir.path(), {"A"});
  // Writers brought the counter to its last value, and the first object read that.
  {
    // Opening for both reading and writing keeps the rest of the file; only the first four bytes,
    // the counter, are replaced. The block closes the stream, so the bytes are written out before
    // ReadTableList looks at them.
    std::fstream f(LockPath(), std::ios::in | std::ios::out | std::ios::binary);
    f.write(U32(2'147'483'647).data(), 4);
  }
  first->ReadTableList();
  EXPECT_EQ(first->ChangeCounter(), 2'147'483'647u);
  auto second = OpenLocks(engine, dir.path());
  EXPECT_EQ(second->ChangeCounter(), 2'147'483'647u);
  second->GetTableLocks("B");
  EXPECT_EQ(second->ChangeCounter(), 1u);
  // The stored counter is now 1 while this object remembers 2,147,483,647. The list has to be read
  // again because the values differ; a test for a larger value would miss B.
  first->ReadTableList();
  EXPECT_EQ(first->FindTable("b"), 1);
}

// Every lock that takes a table's whole region moves its change mark as it is taken, as another
// database object (its own mapping of the file) sees; the other locks leave it.
TEST_F(LockFileTest, TakingATablesWholeRegionMovesItsChangeMark) {
  // The first object writes both names into the list, and the second finds them there, so their
  // slots refer to the same tables.
  auto a = OpenLocks(engine, dir.path(), {"T", "U"});
  auto b = OpenLocks(engine, dir.path());
  ASSERT_TRUE(a->HasChangeMarks());
  TDataTableLocks* t = a->GetTableLocks("T");
  const TDataTableLocks* seen = b->GetTableLocks("T");
  const TDataTableLocks* other = b->GetTableLocks("U");
  struct Case {
    const char* locks;
    std::function<void()> take_and_give_back;
    uint64_t moves;         // T's mark
    uint64_t others_moves;  // U's mark
  };
  const std::vector<Case> cases = {
      {"read lock", [&] { t->ReadLock(), t->ReadUnlock(); }, 0, 0},
      {"transaction lock", [&] { t->TransLock(), t->TransUnlock(); }, 0, 0},
      {"read hold", [&] { t->ReadHold(), t->ReadHoldRelease(); }, 0, 0},
      {"drain", [&] { t->WaitForReadHolds(); }, 0, 0},
      {"write lock", [&] { t->WriteLock(false), t->WriteUnlock(false); }, 1, 0},
      {"write lock with the transaction byte", [&] { t->WriteLock(true), t->WriteUnlock(true); }, 1, 0},
      {"try of the write lock", [&] { t->TryWriteLock(), t->WriteUnlock(false); }, 1, 0},
      {"whole database", [&] { a->WriteLockAll(), a->WriteUnlockAll(); }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locks);
    // The marks are read afresh for each case, so a case is judged by its own moves and the order
    // of the table does not matter.
    const uint64_t before = seen->ChangeMark().value();
    const uint64_t otherBefore = other->ChangeMark().value();
    c.take_and_give_back();
    EXPECT_EQ(seen->ChangeMark().value(), before + c.moves);
    EXPECT_EQ(other->ChangeMark().value(), otherBefore + c.others_moves);
  }
}

// A write seen without a moved mark turns marks off for every copy of the folder until a copy opens
// the lock file while nobody else has it open.
TEST_F(LockFileTest, AnUnmarkedWriteTurnsMarksOffUntilACopyOpensTheFileAlone) {
  auto a = OpenLocks(engine, dir.path(), {"T"});
  auto b = OpenLocks(engine, dir.path());
  // The switch is static and so acts on every lock object in the process. It is turned back below
  // before anything else takes a write lock.
  TDataDirectoryLocks::MoveNoMarksForTesting(true);
  const uint64_t before = b->GetTableLocks("T")->ChangeMark().value();
  a->GetTableLocks("T")->WriteLock(false);
  a->GetTableLocks("T")->WriteUnlock(false);
  TDataDirectoryLocks::MoveNoMarksForTesting(false);
  // The write went by without a trace: the other object sees the old mark, which is the situation
  // NoteUnmarkedWrite exists for.
  EXPECT_EQ(b->GetTableLocks("T")->ChangeMark(), before);
  b->GetTableLocks("T")->NoteUnmarkedWrite();
  // Noted through one object and seen through the other. An empty mark tells the caller that it
  // cannot conclude from marks whether the table changed.
  EXPECT_EQ(a->GetTableLocks("T")->ChangeMark(), std::nullopt);
  auto c = OpenLocks(engine, dir.path());  // not alone
  EXPECT_TRUE(c->UnmarkedWritesSeen());
  // All three must be closed first, since the next opener clears the state only if it is alone.
  // The mark itself survives this and continues from its old value.
  a.reset(), b.reset(), c.reset();
  auto alone = OpenLocks(engine, dir.path());
  EXPECT_FALSE(alone->UnmarkedWritesSeen());
  EXPECT_EQ(alone->GetTableLocks("T")->ChangeMark(), before);
}

// ---- Two processes.

struct ChildEngine {
  TDataEngine engine;
  // Zero retries make a refused lock fail at once. Children that are meant to wait for each other
  // pass a large count instead.
  explicit ChildEngine(uint16_t retries = 0) {
    engine.Settings().SetTableReadLockRetryCount(retries);
    engine.Settings().SetTableWriteLockRetryCount(retries);
    engine.Settings().SetTableTransLockRetryCount(retries);
    engine.Start("cairn.lck");
  }
};

// args: folder, table, mode (write / trans), ready file, release file
KESTAL_CHILD(lock_file_holder) {
  ChildEngine child;
  auto locks = OpenLocks(child.engine, args[0]);
  TDataTableLocks* slot = locks->GetTableLocks(args[1]);
  if (args[2] == "write") {
    slot->WriteLock(true);
  } else {
    slot->TransLock();
  }
  Touch(args[3]);
  if (!WaitForFile(args[4])) return 2;
  if (args[2] == "write") {
    slot->WriteUnlock(true);
  } else {
    slot->TransUnlock();
  }
  return 0;
}

TEST_F(LockFileTest, ContentionBetweenTwoProcessesRaisesTheLockErrors) {
  TDataEngine quick;
  quick.Settings().SetTableReadLockRetryCount(0);
  quick.Settings().SetTableWriteLockRetryCount(0);
  quick.Settings().SetTableTransLockRetryCount(0);
  quick.Start("cairn.lck");
  auto locks = OpenLocks(quick, dir.path(), {"Orders"});
  TDataTableLocks* slot = locks->GetTableLocks("orders");

  {
    testing_support::ChildProcess holder("lock_file_holder",
                                         {dir.path(), "Orders", "write", dir.File("w1"), dir.File("w2")});
    ASSERT_TRUE(WaitForFile(dir.File("w1")));
    EXPECT_EQ(CodeOf([&] { slot->ReadLock(); }), CAIRN_READLOCK);
    EXPECT_EQ(CodeOf([&] { slot->WriteLock(true); }), CAIRN_WRITELOCK);
    EXPECT_EQ(slot->LockFlags(), 0);  // the failed write lock kept nothing
    EXPECT_EQ(CodeOf([&] { slot->TransLock(); }), CAIRN_TRANSLOCK);
    EXPECT_EQ(CodeOf([&] { locks->TransLockAll(); }), CAIRN_TRANSLOCK);
    // The child holds the table's region and its transaction byte, yet the error is the
    // transaction one: the whole-database write lock fails on the transaction locks before it gets
    // to the regions.
    EXPECT_EQ(CodeOf([&] { locks->WriteLockAll(); }), CAIRN_TRANSLOCK);
    Touch(dir.File("w2"));
    // Waiting for the child's exit makes sure its locks are gone before the calls below expect to
    // succeed.
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_TRUE(slot->ReadLock());
  EXPECT_FALSE(slot->ReadLock());  // held already: no second lock
  slot->ReadUnlock();

  {
    // A transaction keeps writers out and lets readers in.
    testing_support::ChildProcess holder("lock_file_holder",
                                         {dir.path(), "Orders", "trans", dir.File("t1"), dir.File("t2")});
    ASSERT_TRUE(WaitForFile(dir.File("t1")));
    EXPECT_TRUE(slot->ReadLock());
    slot->ReadUnlock();
    EXPECT_EQ(CodeOf([&] { slot->WriteLock(true); }), CAIRN_WRITELOCK);
    // False is not a refusal here, since a refusal throws. The lock is held and has to be given
    // back on the next line.
    EXPECT_FALSE(slot->WriteLock(false));  // outside its transaction byte the region is free
    slot->WriteUnlock(false);
    Touch(dir.File("t2"));
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_TRUE(slot->WriteLock(true));
  EXPECT_EQ(slot->LockFlags(), TDataTableLocks::kWriteLocked | TDataTableLocks::kTransLocked);
  slot->WriteUnlock(true);
  EXPECT_EQ(slot->LockFlags(), 0);
}

// Waiting ends only another holder's lock: a lock call of the lock file that fails for any other
// reason (an I/O error, as when the disk goes) is reported at once with the lock's error, keeps
// nothing, and the next call, which works, takes the lock. Retried, the failed call would have
// been passed over by the attempt after it.
TEST_F(LockFileTest, ALockCallThatFailsForAnotherReasonThanAHolderIsReportedNotRetried) {
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  TDataEngine engine_on_faults;
  ASSERT_TRUE(engine_on_faults.Files().SetFileSystem(faulty));
  engine_on_faults.Start("cairn.lck");
  auto locks = OpenLocks(engine_on_faults, dir.path(), {"Orders"});
  TDataTableLocks* slot = locks->GetTableLocks("Orders");
  const struct {
    const char* name;
    std::function<void()> lock;
    std::function<void()> unlock;
    uint16_t code;
  } cases[] = {
      {"directory write", [&] { locks->WriteLockDirectory(); }, [&] { locks->WriteUnlockDirectory(); },
       CAIRN_LOCKWRITELOCK},
      {"directory read", [&] { locks->ReadLockDirectory(); }, [&] { locks->ReadUnlockDirectory(); },
       CAIRN_LOCKREADLOCK},
      {"table write", [&] { slot->WriteLock(false); }, [&] { slot->WriteUnlock(false); }, CAIRN_WRITELOCK},
      {"table read", [&] { slot->ReadLock(); }, [&] { slot->ReadUnlock(); }, CAIRN_READLOCK},
      {"transaction byte", [&] { slot->TransLock(); }, [&] { slot->TransUnlock(); }, CAIRN_TRANSLOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Armed anew for each case so that just one call fails. If the lock code tried again, the
    // second attempt would succeed and CodeOf would return 0 instead of the expected code.
    injector.Arm(platform::FaultKind::kFail, 1);  // the lock call itself
    EXPECT_EQ(CodeOf(c.lock), c.code);
    injector.Disarm();
    EXPECT_EQ(slot->LockFlags(), 0);
    EXPECT_EQ(CodeOf(c.lock), 0);
    c.unlock();
  }
  // Another holder is still waited for: a reader of another object of this process goes, and the
  // write lock that was refused at first gets it.
  auto other = OpenLocks(engine_on_faults, dir.path());
  TDataTableLocks* reader = other->GetTableLocks("Orders");
  ASSERT_TRUE(reader->ReadLock());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader->ReadUnlock();
  });
  // An EXPECT rather than an ASSERT, because leaving the test before the join would destroy a
  // running std::thread and end the process.
  EXPECT_EQ(CodeOf([&] { slot->WriteLock(false); }), 0);
  release.join();
  slot->WriteUnlock(false);
  engine_on_faults.Stop();
}

// Classic POSIX record locks belong to a process and do not conflict within it, so exclusion
// between two objects of one process needs its own check.
TEST_F(LockFileTest, TwoObjectsOfOneProcessExcludeEachOther) {
  TDataEngine quick;
  quick.Settings().SetTableWriteLockRetryCount(0);
  quick.Settings().SetTableReadLockRetryCount(0);
  quick.Start("cairn.lck");
  auto a = OpenLocks(quick, dir.path());
  auto b = OpenLocks(quick, dir.path());
  TDataTableLocks* slotA = a->GetTableLocks("T");
  TDataTableLocks* slotB = b->GetTableLocks("T");
  // Without the same slot the two objects would lock different bytes, and the checks below would
  // say nothing.
  ASSERT_EQ(slotB->SlotNumber(), slotA->SlotNumber());
  EXPECT_TRUE(slotA->ReadLock());
  EXPECT_TRUE(slotB->ReadLock());
  // Giving back one object's read lock must leave the other's in force, which the refused write
  // lock on the next line shows.
  slotA->ReadUnlock();
  EXPECT_EQ(CodeOf([&] { slotA->WriteLock(false); }), CAIRN_WRITELOCK);  // B still reads
  EXPECT_EQ(slotA->LockFlags(), 0);
  slotB->ReadUnlock();
  slotA->WriteLock(false);
  EXPECT_EQ(CodeOf([&] { slotB->ReadLock(); }), CAIRN_READLOCK);
  slotA->WriteUnlock(false);
}

// args: folder, name, start file
KESTAL_CHILD(lock_file_racer) {
  ChildEngine child(30'000);
  if (!WaitForFile(args[2])) return 2;
  auto locks = OpenLocks(child.engine, args[0]);
  if (locks->NoLockFile()) return 3;
  return locks->GetTableLocks(args[1]) != nullptr ? 0 : 4;
}

TEST_F(LockFileTest, ProcessesOpeningANewFolderAtOnceAgreeOnOneList) {
  std::vector<std::unique_ptr<testing_support::ChildProcess>> children;
  for (int i = 0; i < 6; ++i) {
    children.push_back(std::make_unique<testing_support::ChildProcess>(
        "lock_file_racer", std::vector<std::string>{dir.path(), "Table" + std::to_string(i), dir.File("go")}));
  }
  // Made only after all six children have been started, to bring their first opens close together.
  Touch(dir.File("go"));
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  auto locks = OpenLocks(engine, dir.path());
  ASSERT_EQ(locks->SlotCount(), 6u);
  std::set<std::string> names;
  // A set drops duplicates, so six distinct names in six slots show that no child overwrote
  // another's entry.
  for (size_t i = 0; i < locks->SlotCount(); ++i) names.insert(locks->Slot(i)->TableName());
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(locks->ChangeCounter(), 7u);  // the first write plus one per name
}

}  // namespace
}  // namespace cairn
