// Restricted transactions between copies: tables held for reading, commits that lock only what
// they changed, the slot order that keeps crossing transactions from waiting in a circle, the
// turns that let a waiting copy go first, and a row wait that gives way to a copy waiting for the
// transaction's tables.
#include "engine/core/database/local_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace table_testing;

int32_t ReadCounter(Fixture& fixture, const std::string& name) {
  LocalTableHandle table = fixture.Open(name);
  table->ReadLock();
  const int32_t value = ReadField(*table, 1, kCounter);
  table->ReadUnlock();
  return value;
}

// A write outside any transaction, as a window's save of one row is.
void SaveCounter(Fixture& fixture, const std::string& name, int32_t value) {
  LocalTableHandle table = fixture.Open(name);
  table->WriteLock();
  WriteField(*table, 1, kCounter, value);
  table->FlushBuffers();
  table->WriteUnlock();
}

// Two copies of one folder in this process (their locks exclude each other as two processes'
// do); the other copy waits for no lock: where it would wait it is refused.
class TransactionHoldTest : public ::testing::Test {
 protected:
  TransactionHoldTest() : mine(dir.path(), 0, 1), other(dir.path(), 0, 1) {
    for (const char* name : {"Counter", "Notes", "Other"}) MakeCounterTable(mine, name);
  }
  testing_support::TempDir dir;
  Fixture mine;
  Fixture other;
};

TEST_F(TransactionHoldTest, ATableHeldForReadingKeepsOutItsWritersAndNobodyElse) {
  LocalTableHandle notes = mine.Open("Notes");
  mine.database->StartTransaction({"Counter"}, {.reads = {"Notes"}});
  ASSERT_TRUE(mine.database->Restricted());
  EXPECT_TRUE(notes->IsHeldForReading());
  EXPECT_FALSE(notes->IsInTransaction());

  const struct {
    const char* what;
    std::function<void()> action;
    uint16_t code;
  } cases[] = {
      {"a read of the held table", [&] { ReadCounter(other, "Notes"); }, 0},
      {"a read of the written table", [&] { ReadCounter(other, "Counter"); }, 0},
      {"another transaction holding the table for reading",
       [&] {
         other.database->StartTransaction({"Other"}, {.reads = {"Notes"}});
         other.database->Rollback();
       },
       0},
      {"a write of the held table", [&] { SaveCounter(other, "Notes", 9); }, CAIRN_WRITELOCK},
      {"a transaction writing the held table", [&] { other.database->StartTransaction({"Notes"}); }, CAIRN_WRITELOCK},
      {"a transaction holding the written table", [&] { other.database->StartTransaction({}, {.reads = {"Counter"}}); },
       CAIRN_TRANSLOCK},
      {"a write of the written table", [&] { SaveCounter(other, "Counter", 9); }, CAIRN_WRITELOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CodeOf(c.action), c.code);
    EXPECT_FALSE(other.database->InTransaction());
  }
  // The transaction writes none of what it holds for reading, at once refused rather than left to
  // wait for its own hold.
  EXPECT_EQ(CodeOf([&] { SaveCounter(mine, "Notes", 5); }), CAIRN_WRITELOCK);
  SaveCounter(mine, "Counter", 5);
  mine.database->Commit();
  EXPECT_FALSE(notes->IsHeldForReading());

  SaveCounter(other, "Notes", 9);  // held no more
  EXPECT_EQ(ReadCounter(mine, "Notes"), 9);
  EXPECT_EQ(ReadCounter(other, "Counter"), 5);
}

TEST_F(TransactionHoldTest, ACommitLocksOnlyTheTablesItChanged) {
  // The other copy reads Other and Notes throughout: a commit that took their regions would be
  // refused.
  LocalTableHandle reading = other.Open("Other");
  LocalTableHandle reading_notes = other.Open("Notes");
  mine.database->StartTransaction({"Counter", "Other"}, {.reads = {"Notes"}});
  reading->ReadLock();
  reading_notes->ReadLock();
  SaveCounter(mine, "Counter", 7);
  EXPECT_EQ(CodeOf([&] { mine.database->Commit(); }), 0);
  EXPECT_FALSE(mine.database->InTransaction());
  reading_notes->ReadUnlock();
  reading->ReadUnlock();
  EXPECT_EQ(ReadCounter(other, "Counter"), 7);
}

TEST_F(TransactionHoldTest, ARollbackGivesBackTheHoldsAndAFailedStartLeavesNothingHeld) {
  mine.database->StartTransaction({"Counter"}, {.reads = {"Notes", "Other"}});
  mine.database->Rollback();
  SaveCounter(other, "Notes", 3);
  SaveCounter(other, "Other", 3);

  // The other copy holds Other: a start that writes it is refused, and gives back what it took
  // before (the hold on Notes, the byte of Counter), whatever their slots.
  other.database->StartTransaction({}, {.reads = {"Other"}});
  EXPECT_EQ(CodeOf([&] {
              mine.database->StartTransaction({"Counter", "Other"}, {.reads = {"Notes"}});
            }),
            CAIRN_WRITELOCK);
  EXPECT_FALSE(mine.database->InTransaction());
  other.database->Rollback();
  SaveCounter(other, "Notes", 4);
  SaveCounter(other, "Counter", 4);
  EXPECT_EQ(ReadCounter(mine, "Counter"), 4);
}

// args: folder, table written, table read, go file, rounds. Transactions one after another, each
// reading the table it holds and adding one to the table it writes; 3 when one failed (its waits
// end within about two seconds, so copies waiting for each other in a circle fail).
KESTAL_CHILD(transaction_crossing) {
  Fixture child(args[0], 2'000, 1);
  if (!WaitForFile(args[3])) return 2;
  const int rounds = std::stoi(args[4]);
  try {
    LocalTableHandle written = child.Open(args[1]);
    LocalTableHandle read = child.Open(args[2]);
    for (int round = 0; round < rounds; ++round) {
      child.database->StartTransaction({args[1]}, {.reads = {args[2], "Other"}});
      if (ReadField(*read, 1, kCounter) < 0) return 4;
      written->WriteLock();
      WriteField(*written, 1, kCounter, ReadField(*written, 1, kCounter) + 1);
      written->FlushBuffers();
      written->WriteUnlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      child.database->Commit();
    }
  } catch (const ECairnEngineError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 3;
  }
  return 0;
}

TEST(TransactionOrderTest, CopiesWhoseWrittenAndReadTablesCrossNeverWaitForEachOtherInACircle) {
  testing_support::TempDir dir;
  {
    Fixture setup(dir.path());
    for (const char* name : {"Counter", "Notes", "Other"}) MakeCounterTable(setup, name);
  }
  const std::string rounds = "60";
  testing_support::ChildProcess a("transaction_crossing", {dir.path(), "Counter", "Notes", dir.File("go"), rounds});
  testing_support::ChildProcess b("transaction_crossing", {dir.path(), "Notes", "Counter", dir.File("go"), rounds});
  Touch(dir.File("go"));
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  Fixture after(dir.path());
  EXPECT_EQ(ReadCounter(after, "Counter"), 60);
  EXPECT_EQ(ReadCounter(after, "Notes"), 60);
}

// args: folder, table written, table read, go file, stop file, watched table, seen file.
// Transactions one after another, as a posting run's documents: each adds one to the written
// table and lasts a moment. After each it looks whether a copy waits to write the watched table
// (its turn marks), and when one has come to wait since it last looked, appends the count it
// reached to the seen file.
KESTAL_CHILD(transaction_run) {
  Fixture child(args[0], 32'768, 1);
  if (!WaitForFile(args[3])) return 2;
  LocalTableHandle written = child.Open(args[1]);
  TDataTableLocks* watched = child.database->Locks()->GetTableLocks(args[5]);
  bool waiter = false;
  while (!std::filesystem::exists(args[4])) {
    child.database->StartTransaction({args[1]}, {.reads = {args[2]}});
    written->WriteLock();
    const int32_t count = ReadField(*written, 1, kCounter) + 1;
    WriteField(*written, 1, kCounter, count);
    written->FlushBuffers();
    written->WriteUnlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    child.database->Commit();
    const bool now = watched->OthersWait(TDataTableLocks::Waiters::kWriters);
    if (now && !waiter) std::ofstream(args[6], std::ios::app) << count << "\n";
    waiter = now;
  }
  return 0;
}

// args: folder, table, files, saves. As a window of another copy saves a row, `saves` times: once
// the file "<files><n>" is there, the table's write lock; then writes to "<files><n>.done" the
// run's count (Counter's counter) as it is under that lock.
KESTAL_CHILD(transaction_save) {
  Fixture child(args[0]);
  LocalTableHandle table = child.Open(args[1]);
  for (int save = 0; save < std::stoi(args[3]); ++save) {
    const std::string go = args[2] + std::to_string(save);
    if (!WaitForFile(go)) return 2;
    table->WriteLock();
    const int32_t count = ReadCounter(child, "Counter");
    WriteField(*table, 1, kOwner, count);
    table->FlushBuffers();
    table->WriteUnlock();
    std::ofstream(go + ".part") << count;
    std::filesystem::rename(go + ".part", go + ".done");  // whole when it is there
  }
  return 0;
}

// A copy saving a row of a table that a run of transactions in another copy writes, or only
// reads, marks that it waits; the run, which sees the mark after a transaction, lets it go before
// the next one instead of taking the table back at once. The run's count of transactions is
// Counter's counter, as the run saw the save waiting and as the save found it under its lock.
TEST(TransactionTurnsTest, ASaveWaitingForARunOfTransactionsGetsInBetweenTwoOfThem) {
  for (const std::string saved : {"Counter", "Notes"}) {
    SCOPED_TRACE("saving " + saved);
    testing_support::TempDir dir;
    Fixture mine(dir.path());
    for (const char* name : {"Counter", "Notes"}) MakeCounterTable(mine, name);
    const std::string seen = dir.File("seen");
    testing_support::ChildProcess run("transaction_run",
                                      {dir.path(), "Counter", "Notes", dir.File("go"), dir.File("stop"), saved, seen});
    Touch(dir.File("go"));
    while (ReadCounter(mine, "Counter") < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string files = dir.File("save");
    testing_support::ChildProcess window("transaction_save", {dir.path(), saved, files, "6"});
    std::vector<int32_t> under_lock;
    for (int save = 0; save < 6; ++save) {
      const std::string go = files + std::to_string(save);
      Touch(go);
      ASSERT_TRUE(WaitForFile(go + ".done"));
      std::ifstream(go + ".done") >> under_lock.emplace_back();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(window.Wait(), 0);
    Touch(dir.File("stop"));
    EXPECT_EQ(run.Wait(), 0);
    // Each count the run saw a save waiting at belongs to the first save that found the count at or
    // above it; that save took no more than one transaction more.
    std::ifstream in(seen);
    int waited = 0;
    for (int32_t count = 0; in >> count;) {
      const auto save = std::lower_bound(under_lock.begin(), under_lock.end(), count);
      ASSERT_NE(save, under_lock.end()) << "the run saw a waiter no save was";
      EXPECT_LE(*save - count, 1) << "save " << save - under_lock.begin();
      ++waited;
    }
    EXPECT_GT(waited, 0) << "no save waited";
  }
}

// args: folder, started file. A transaction writing Counter waits for its record 1, which the
// parent holds; 0 when the wait gave way (10258, the database saying so), 3 otherwise.
KESTAL_CHILD(transaction_row_waiter) {
  Fixture child(args[0]);
  child.session->LockRetryCount = 15;
  child.session->LockWaitTime = 100;
  LocalTableHandle counter = child.Open("Counter");
  child.database->StartTransaction({"Counter"});
  Touch(args[1]);
  const uint16_t code = CodeOf([&] { counter->LockRecord(1); });
  const bool gaveWay = child.database->GaveWay();
  child.database->Rollback();
  return code == CAIRN_RECLOCKFAILED && gaveWay ? 0 : 3;
}

// The parent keeps record 1 as a window keeps the row it edits, and saves it while the child's
// transaction waits for the row: the transaction gives the row up at once instead of holding the
// table until its wait runs out, and the save goes in.
TEST(TransactionTurnsTest, ATransactionWaitingForARowGivesWayToTheCopyThatWaitsForItsTable) {
  testing_support::TempDir dir;
  Fixture mine(dir.path());
  MakeCounterTable(mine, "Counter");
  LocalTableHandle counter = mine.Open("Counter");
  counter->LockRecord(1);
  counter->ReadUnlock();  // as the cursor's bracket around the lock gives it back
  testing_support::ChildProcess waiter("transaction_row_waiter", {dir.path(), dir.File("started")});
  ASSERT_TRUE(WaitForFile(dir.File("started")));
  counter->WriteLock();
  WriteField(*counter, 1, kCounter, 11);
  counter->FlushBuffers();
  counter->WriteUnlock();
  counter->UnlockRecord(1);
  EXPECT_EQ(waiter.Wait(), 0);
  EXPECT_EQ(ReadCounter(mine, "Counter"), 11);
}

}  // namespace
}  // namespace cairn
