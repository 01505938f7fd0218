// Real processes killed with SIGKILL at random moments while they change a database: after each
// kill a fresh engine finds every table whole and valid, the invariants of the work intact, and
// nothing the dead process made for itself left in the folder; a reader that runs throughout never
// sees half a transaction.
//
// Rounds per loop: a few by default, so the loops stay short under the sanitizers; the environment
// variable CAIRN_KILL_ROUNDS asks for more (a few hundred for a long local run).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "platform/os/directory.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace table_testing;

constexpr int32_t kStartAmount = 1'000;
// More records than the table's default caches hold together.
constexpr int kBatchAppends = 1'500;

int Rounds() {
  const char* asked = std::getenv("CAIRN_KILL_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : 0;
  return rounds > 0 ? rounds : 25;
}

// The child's random source: a kill lands in a different place of its work every round.
std::mt19937 ChildRandom() { return std::mt19937(static_cast<uint32_t>(getpid()) * 2'654'435'761u); }

// args: folder, forced flush ("1"), ready file. Moves amounts between Left and Right, one
// transaction each, and appends a record to one of them now and then (at times a batch of more
// records than the cache holds, whose images the cache keeps apart until the commit), until it is
// killed.
KESTAL_CHILD(kill_transfer) {
  Fixture f(args[0], 32'768, 1, nullptr, args[1] == "1");
  std::mt19937 random = ChildRandom();
  Touch(args[2]);
  for (;;) {
    f.database->StartTransaction({"Left", "Right"});
    LocalTableHandle left = f.Open("Left");
    LocalTableHandle right = f.Open("Right");
    const int32_t amount = static_cast<int32_t>(random() % 100) + 1;
    WriteField(*left, 1, kCounter, ReadField(*left, 1, kCounter) - amount);
    WriteField(*right, 1, kCounter, ReadField(*right, 1, kCounter) + amount);
    if (random() % 3 == 0) {
      LocalTable& table = random() % 2 == 0 ? *left : *right;
      const int appends = random() % 8 == 0 ? kBatchAppends : 1;
      // Half the batches append as the cursor does, each image apart from the start once the
      // cache holds images apart.
      const bool apart = random() % 2 == 0;
      for (int i = 0; i < appends; ++i) AppendRecord(table, 0, apart);
    }
    left.Release();
    right.Release();
    f.database->Commit();
  }
}

// args: folder, how ("locks": both read locks, taken in slot order; "holds": a transaction
// holding both tables for reading), ready file, stop file. Reads both amounts so until the stop
// file appears; exits 3 when their sum is ever not the start sum.
KESTAL_CHILD(kill_reader) {
  Fixture f(args[0], 32'768, 1);
  LocalTableHandle left = f.Open("Left");
  LocalTableHandle right = f.Open("Right");
  LocalTable* ordered[2] = {left.get(), right.get()};
  if (ordered[0]->LockSlot()->SlotNumber() > ordered[1]->LockSlot()->SlotNumber()) std::swap(ordered[0], ordered[1]);
  const bool holds = args[1] == "holds";
  Touch(args[2]);
  int reads = 0;
  while (access(args[3].c_str(), F_OK) != 0) {
    if (holds) {
      f.database->StartTransaction({}, {.reads = {"Left", "Right"}});
    } else {
      ordered[0]->ReadLock();
      ordered[1]->ReadLock();
    }
    const int32_t sum = ReadField(*left, 1, kCounter) + ReadField(*right, 1, kCounter);
    if (holds) {
      f.database->Commit();
    } else {
      ordered[1]->ReadUnlock();
      ordered[0]->ReadUnlock();
    }
    if (sum != 2 * kStartAmount) return 3;
    ++reads;
  }
  return reads > 0 ? 0 : 4;
}

// args: folder, ready file. Fills a table exclusively and empties it, again and again.
KESTAL_CHILD(kill_empty) {
  Fixture f(args[0], 32'768, 1);
  std::mt19937 random = ChildRandom();
  Touch(args[1]);
  for (;;) {
    LocalTableHandle table = f.Open("Filled", true);
    const int count = static_cast<int>(random() % 40) + 1;
    for (int i = 0; i < count; ++i) AppendRecord(*table, i);
    table->FlushBuffers();
    table->EmptyTable();
  }
}

// args: folder, ready file. Creates a table, renames it and deletes it, again and again.
KESTAL_CHILD(kill_files) {
  Fixture f(args[0], 32'768, 1);
  Touch(args[1]);
  for (int32_t round = 0;; ++round) {
    {
      LocalTableHandle table = f.database->CreateTable("Moving", CounterTable(round % 2 == 0));
      AppendRecord(*table, round);
    }
    f.database->RenameTable("Moving", "Moved");
    f.database->DeleteTable("Moved");
  }
}

// args: folder, ready file. Sets Left and Right to one new amount in a transaction, then restores
// both from the backup (where they are equal too), again and again.
KESTAL_CHILD(kill_restore) {
  Fixture f(args[0], 32'768, 1);
  std::mt19937 random = ChildRandom();
  Touch(args[1]);
  for (;;) {
    const int32_t amount = static_cast<int32_t>(random() % 10'000);
    f.database->StartTransaction({"Left", "Right"});
    {
      LocalTableHandle left = f.Open("Left");
      LocalTableHandle right = f.Open("Right");
      WriteField(*left, 1, kCounter, amount);
      WriteField(*right, 1, kCounter, amount);
    }
    f.database->Commit();
    if (!f.database->Restore(f.database->Path() + "saved.bak", {"Left", "Right"})) return 5;
  }
}

class KillTest : public ::testing::Test {
 protected:
  KillTest() {
    Fixture f(Path());
    for (const char* name : {"Left", "Right"}) {
      LocalTableHandle table = f.database->CreateTable(name, CounterTable());
      AppendRecord(*table, kStartAmount);
    }
  }
  std::string Path() const { return dir_.path() + "/"; }

  // Starts the child, lets it work for a random moment after it is ready, kills it, and returns
  // once it is gone.
  void KillOnce(const std::string& child, std::vector<std::string> args) {
    const std::string ready = control_.File("ready");
    std::remove(ready.c_str());
    args.push_back(ready);
    testing_support::ChildProcess process(child, args);
    ASSERT_TRUE(WaitForFile(ready)) << child << " never got ready";
    std::this_thread::sleep_for(std::chrono::microseconds(random_() % 30'000));
    kill(process.pid(), SIGKILL);
    EXPECT_EQ(process.Wait(), 128 + SIGKILL) << child << " ended by itself";
  }

  // Nothing but table files, the lock file and the backup: no journal, master or prepared file.
  void ExpectNoLeftovers() {
    std::vector<std::string> names;
    platform::ListFiles(dir_.path(), names);
    for (const std::string& name : names) {
      const std::string ext = name.substr(name.rfind('.'));
      EXPECT_TRUE(ext == ".dat" || ext == ".idx" || ext == ".blb" || ext == ".lck" || ext == ".bak") << name;
    }
  }

  testing_support::TempDir dir_;
  testing_support::TempDir control_;  // the children's ready and stop files, apart from the database
  std::mt19937 random_{12'345};
};

TEST_F(KillTest, ATransferBetweenTwoTablesIsWholeOrNotThereAfterEveryKill) {
  for (int round = 0; round < Rounds(); ++round) {
    KillOnce("kill_transfer", {Path(), round % 2 == 0 ? "0" : "1"});
    Fixture next(Path(), 32'768, 1);  // ends what the dead process left
    LocalTableHandle left = next.Open("Left");
    LocalTableHandle right = next.Open("Right");
    left->ReadLock();
    right->ReadLock();
    ASSERT_EQ(ReadField(*left, 1, kCounter) + ReadField(*right, 1, kCounter), 2 * kStartAmount) << "round " << round;
    right->ReadUnlock();
    left->ReadUnlock();
    ExpectNoLeftovers();
  }
}

// A reader under read locks, and one holding the tables for reading in a transaction (whose hold
// ends a dead writer's journal before it reads), alike.
TEST_F(KillTest, AReaderNeverSeesHalfATransactionWhileWritersAreKilled) {
  for (const std::string how : {"locks", "holds"}) {
    SCOPED_TRACE(how);
    const std::string ready = control_.File("reader-ready-" + how);
    const std::string stop = control_.File("reader-stop-" + how);
    testing_support::ChildProcess reader("kill_reader", {Path(), how, ready, stop});
    ASSERT_TRUE(WaitForFile(ready));
    for (int round = 0; round < Rounds(); ++round) KillOnce("kill_transfer", {Path(), "0"});
    Touch(stop);
    EXPECT_EQ(reader.Wait(), 0) << "the reader saw a half-applied transaction (3) or read nothing (4)";
  }
}

TEST_F(KillTest, EmptyingIsWholeOrNotThereAfterEveryKill) {
  {
    Fixture f(Path());
    f.database->CreateTable("Filled", CounterTable());
  }
  for (int round = 0; round < Rounds(); ++round) {
    KillOnce("kill_empty", {Path()});
    Fixture next(Path(), 32'768, 1);
    LocalTableHandle table = next.Open("Filled");  // the open validates the headers
    EXPECT_EQ(table->DataFile().GetRecordCount(), table->DataFile().GetBufferCount()) << "round " << round;
    table.Release();
    ExpectNoLeftovers();
  }
}

TEST_F(KillTest, CreateRenameAndDeleteAreWholeOrNotThereAfterEveryKill) {
  for (int round = 0; round < Rounds(); ++round) {
    KillOnce("kill_files", {Path()});
    Fixture next(Path(), 32'768, 1);
    int present = 0;
    for (const char* name : {"Moving", "Moved"}) {
      if (!next.database->TableExists(name)) continue;
      ++present;
      LocalTableHandle table = next.Open(name);  // whole and valid
      // The record goes in by its own flush after the create: there or not, never half.
      EXPECT_LE(table->DataFile().GetRecordCount(), 1) << name << " round " << round;
      EXPECT_EQ(table->DataFile().GetRecordCount(), table->DataFile().GetBufferCount()) << name;
    }
    EXPECT_LE(present, 1) << "a rename left both names, round " << round;
    ExpectNoLeftovers();
    // The next round starts from no table, as the child's loop does.
    for (const char* name : {"Moving", "Moved"}) {
      if (next.database->TableExists(name)) next.database->DeleteTable(name);
    }
  }
}

TEST_F(KillTest, RestoreIsWholeOrNotThereAfterEveryKill) {
  {
    Fixture f(Path());
    ASSERT_TRUE(f.database->Backup(Path() + "saved.bak", {"Left", "Right"}));
  }
  for (int round = 0; round < Rounds(); ++round) {
    KillOnce("kill_restore", {Path()});
    Fixture next(Path(), 32'768, 1);
    LocalTableHandle left = next.Open("Left");
    LocalTableHandle right = next.Open("Right");
    left->ReadLock();
    right->ReadLock();
    EXPECT_EQ(ReadField(*left, 1, kCounter), ReadField(*right, 1, kCounter)) << "round " << round;
    right->ReadUnlock();
    left->ReadUnlock();
    ExpectNoLeftovers();
  }
}

}  // namespace
}  // namespace cairn
