// What survives a failure, a kill (of the process's file calls, or of a real process) or a power
// loss at each write and sync call of a change: a fresh engine that opens the database afterwards
// finds every table exactly as before or exactly as after (all tables of the change on the same
// side), its headers valid, its change count past any value seen before, and no file the change
// made for itself left in the folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/locks/lock_file.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace table_testing;

using Folder = testing_support::FolderSnapshot;
using testing_support::ReadFolder;
using testing_support::WriteFolder;

bool EndsWith(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A table file without what every header write stamps anew: the change count and, in the data
// header, the time of the write; the lock file without the change marks every write lock moves.
std::string Masked(const std::string& name, std::string bytes) {
  if (bytes.size() >= 4) std::fill(bytes.begin(), bytes.begin() + 4, '\0');
  if (EndsWith(name, ".dat") && bytes.size() >= 71) std::fill(bytes.begin() + 63, bytes.begin() + 71, '\0');
  constexpr size_t kMarksEnd = kChangeMarksOffset + kChangeMarksLength;
  if (EndsWith(name, ".lck") && bytes.size() >= kMarksEnd) {
    std::fill(bytes.begin() + kChangeMarksOffset, bytes.begin() + kMarksEnd, '\0');
  }
  return bytes;
}

// Masked(name, a) == Masked(name, b), without copying either file.
bool SameMasked(const std::string& name, const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.size() < 4) return a == b;
  const auto same = [&](size_t from, size_t to) { return a.compare(from, to - from, b, from, to - from) == 0; };
  if (EndsWith(name, ".dat") && a.size() >= 71) return same(4, 63) && same(71, a.size());
  return same(4, a.size());
}

uint32_t ChangeCount(const std::string& bytes) {
  uint32_t count = 0;
  if (bytes.size() >= 4) std::memcpy(&count, bytes.data(), 4);
  return count;
}

// The files of the tables a change concerns.
std::vector<std::string> TableFiles(const Folder& folder, const std::vector<std::string>& tables) {
  std::vector<std::string> files;
  for (const auto& [name, bytes] : folder) {
    for (const std::string& table : tables) {
      if (name.rfind(table + ".", 0) == 0) files.push_back(name);
    }
  }
  return files;
}

// With FaultKind::kKill the change runs in a real child process that kills itself at the chosen
// call: nothing of it runs after (no close, no unlock, no destructor), and the kernel drops its
// locks and share modes as it does for any process that dies. The next opener is this process.
struct Mode {
  platform::FaultKind fault;
  bool durable;
  const char* name;
  // The tables' journal files are there, ended, as another process that keeps them between its
  // flushes leaves them: the change writes its journals over them instead of making them.
  bool kept_journals = false;
};

// A table's journal file as a flush leaves it: its header zeroed, the rest of a longer journal
// behind it.
std::string EndedJournal() { return std::string(32, '\0') + std::string(50'000, 'j'); }

std::string JournalFileOf(const std::string& table) {
  std::string name = table;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name + ".jnl";
}

struct Scenario {
  const char* name;
  std::vector<std::string> tables;       // the tables the change concerns
  std::function<void(Fixture&)> setup;   // makes the tables (on the disk, no faults)
  std::function<void(Fixture&)> change;  // the change under test
};

// Three tables with indexes, one with a BLOB field.
void ThreeTables(Fixture& f) {
  for (const char* name : {"Alpha", "Beta", "Gamma"}) {
    LocalTableHandle table = f.database->CreateTable(name, CounterTable(std::string(name) == "Beta"));
    for (int32_t i = 0; i < 20; ++i) AppendRecord(*table, i);
    table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
  }
}

// Changes records, appends records, takes an index page and, with BLOB fields, a BLOB block.
void ChangeTable(LocalTable& table, int32_t stamp) {
  WriteField(table, 2, kCounter, stamp);
  WriteField(table, 17, kOwner, stamp);
  for (int32_t i = 0; i < 12; ++i) AppendRecord(table, stamp + i);
  {
    Pinned<TPage> page = table.IndexFile().AllocatePage(0);
    std::memset(page->Data(), 0x5A, 16);
  }
  if (table.HasBlobFields()) {
    Pinned<TBlock> block = table.BlobFile().AllocateBlock();
    std::memset(block->Data(), 0x6B, 16);
  }
}

const Scenario kScenarios[] = {
    {"CommitOverThreeTables",
     {"Alpha", "Beta", "Gamma"},
     ThreeTables,
     [](Fixture& f) {
       f.database->StartTransaction({"Gamma", "Alpha", "Beta"});
       int32_t stamp = 1'000;
       for (const char* name : {"Alpha", "Beta", "Gamma"}) {
         LocalTableHandle table = f.Open(name);
         ChangeTable(*table, stamp += 100);
         table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});  // marks only
       }
       f.database->Commit();
     }},
    {"WholeDatabaseCommit",
     {"Alpha", "Beta", "Gamma"},
     ThreeTables,
     [](Fixture& f) {
       std::vector<LocalTableHandle> tables;
       for (const char* name : {"Alpha", "Beta", "Gamma"}) tables.push_back(f.Open(name));
       f.database->StartTransaction();
       int32_t stamp = 2'000;
       for (LocalTableHandle& table : tables) ChangeTable(*table, stamp += 100);
       f.database->Commit();
     }},
    {"ACommitOfMoreAppendsThanTheCachesHold",
     {"Alpha"},
     ThreeTables,
     [](Fixture& f) {
       // The least recent of the appended records keep only their images until the commit writes
       // them with the rest.
       f.database->StartTransaction({"Alpha"});
       {
         LocalTableHandle table = f.Open("Alpha");
         ChangeTable(*table, 4'000);
         for (int32_t i = 0; i < 1'500; ++i) AppendRecord(*table, 4'100 + i);
         table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});  // marks only
       }
       f.database->Commit();
     }},
    {"ACommitOfAppendsHeldApartFromTheStart",
     {"Alpha"},
     ThreeTables,
     [](Fixture& f) {
       // As the cursor appends: once the cache holds images apart, each new record's image goes
       // there without a buffer of its own.
       f.database->StartTransaction({"Alpha"});
       {
         LocalTableHandle table = f.Open("Alpha");
         ChangeTable(*table, 5'000);
         for (int32_t i = 0; i < 1'500; ++i) AppendRecord(*table, 5'100 + i, true);
         table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});  // marks only
       }
       f.database->Commit();
     }},
    {"WriteOutsideATransaction",
     {"Beta"},
     ThreeTables,
     [](Fixture& f) {
       LocalTableHandle table = f.Open("Beta");
       table->WriteLock();
       ChangeTable(*table, 3'000);
       table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
       table->WriteUnlock();
     }},
    {"WriteOverPagesReadBefore",
     {"Beta"},
     ThreeTables,
     [](Fixture& f) {
       // Read under the read lock only, the records and index pages are cached without the images
       // the journal takes of them: it reads those from the file.
       LocalTableHandle table = f.Open("Beta");
       table->ReadLock();
       for (int32_t record = 1; record <= table->DataFile().GetBufferCount(); ++record)
         ReadField(*table, record, kCounter);
       for (int32_t page = 1; page <= table->IndexFile().GetBufferCount(); ++page) {
         Pinned<TPage> read = table->IndexFile().GetPage(page, 0);
       }
       table->ReadUnlock();
       table->WriteLock();
       ChangeTable(*table, 5'000);
       table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
       table->WriteUnlock();
     }},
    {"AnExclusiveChangeLargerThanTheCache",
     {"Beta"},
     ThreeTables,
     [](Fixture& f) {
       // More new BLOB blocks than the cache holds (the default holds a few dozen of them): the
       // cache must make room before the flush that ends the change.
       LocalTableHandle table = f.Open("Beta", true);
       ChangeTable(*table, 6'000);
       for (int32_t i = 0; i < 200; ++i) {
         Pinned<TBlock> block = table->BlobFile().AllocateBlock();
         std::memset(block->Data(), 0x30 + i % 64, 64);
         block->SetDirty(true);
       }
       try {
         table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
       } catch (...) {
         // Given up, as a failed write gives up: the close that follows must not write it after all.
         table->DiscardBuffers({.reread_headers = true, .reread_index_descriptors = true});
         throw;
       }
     }},
    {"EmptyATable",
     {"Beta"},
     ThreeTables,
     [](Fixture& f) {
       LocalTableHandle table = f.Open("Beta", true);
       table->EmptyTable();
     }},
    {"CreateATable", {"Delta"}, ThreeTables, [](Fixture& f) { f.database->CreateTable("Delta", CounterTable(true)); }},
    {"CreateOverATable",
     {"Gamma"},
     ThreeTables,
     [](Fixture& f) { f.database->CreateTable("Gamma", CounterTable(true)); }},
    {"RenameATable", {"Beta", "Delta"}, ThreeTables, [](Fixture& f) { f.database->RenameTable("Beta", "Delta"); }},
    {"DeleteATable", {"Beta"}, ThreeTables, [](Fixture& f) { f.database->DeleteTable("Beta"); }},
    {"Restore",
     {"Alpha", "Beta", "Delta"},
     [](Fixture& f) {
       // A backup of three tables, then two of them changed and the third gone.
       ThreeTables(f);
       f.database->CreateTable("Delta", CounterTable());
       ASSERT_TRUE(f.database->Backup(f.database->Path() + "saved.bak", {"Alpha", "Beta", "Delta"}));
       for (const char* name : {"Alpha", "Beta"}) {
         LocalTableHandle table = f.Open(name);
         table->WriteLock();
         ChangeTable(*table, 4'000);
         table->FlushBuffers();
         table->WriteUnlock();
       }
       f.database->DeleteTable("Delta");
     },
     [](Fixture& f) {
       if (!f.database->Restore(f.database->Path() + "saved.bak", {"Alpha", "Beta", "Delta"})) {
         f.engine.Errors().RaiseError(CAIRN_WRITEERR);  // as the other changes report a failure
       }
     }},
};

// args: folder, scenario name, call, forced flush ("1"). Runs the scenario's change and dies at the
// call (FaultKind::kKill, counting the calls that change files); exits 0 when the change and its
// close never reach it.
KESTAL_CHILD(crash_atomic_killed_change) {
  const Scenario* scenario = nullptr;
  for (const Scenario& candidate : kScenarios) {
    if (args.at(1) == candidate.name) scenario = &candidate;
  }
  if (scenario == nullptr) return 2;
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  Fixture f(args.at(0), 0, 1, &faulty, args.at(3) == "1");
  injector.Arm(platform::FaultKind::kKill, std::stoll(args.at(2)), platform::FaultCalls::kChanges);
  try {
    scenario->change(f);
  } catch (const ECairnEngineError&) {
    return 3;  // nothing fails before the kill
  }
  return 0;
}

class CrashAtomicTest : public ::testing::TestWithParam<std::tuple<Scenario, Mode>> {
 protected:
  const Scenario& scenario() const { return std::get<0>(GetParam()); }
  const Mode& mode() const { return std::get<1>(GetParam()); }
  std::string Path() const { return dir_.path() + "/"; }

  // A fresh engine on the disk opens the database (ending what a dead process left) and every
  // table of the change that exists, with its headers checked.
  void OpenAfterwards() {
    Fixture next(Path(), 0, 1);
    for (const std::string& table : scenario().tables) {
      if (!next.database->TableExists(table)) continue;
      EXPECT_NO_THROW(next.Open(table)) << table;
    }
  }

  testing_support::TempDir dir_;
  platform::FaultInjector injector_;
  platform::FaultyFileSystem faulty_{platform::RealFileSystem(), injector_};
};

TEST_P(CrashAtomicTest, EachWriteAndSyncCallLeavesEveryTableBeforeOrAfter) {
  {
    Fixture f(Path());
    scenario().setup(f);
  }
  const Folder before = [&] {
    Folder folder = ReadFolder(dir_.path());
    if (mode().kept_journals) {
      for (const std::string& table : scenario().tables) folder[JournalFileOf(table)] = EndedJournal();
      WriteFolder(dir_.path(), folder);
    }
    return folder;
  }();
  {
    Fixture f(Path(), 32'768, 3, nullptr, mode().durable);
    scenario().change(f);
  }
  const Folder after = ReadFolder(dir_.path());
  uint32_t highest_count = 0;
  for (const Folder* folder : {&before, &after}) {
    for (const auto& [name, bytes] : *folder) {
      if (EndsWith(name, ".dat")) highest_count = std::max(highest_count, ChangeCount(bytes));
    }
  }
  const std::vector<std::string> before_files = TableFiles(before, scenario().tables);
  const std::vector<std::string> after_files = TableFiles(after, scenario().tables);

  int ended_before = 0, ended_after = 0;
  for (int64_t call = 1;; ++call) {
    WriteFolder(dir_.path(), before);
    bool fired = false;
    if (mode().fault == platform::FaultKind::kKill) {
      const int code = testing_support::RunChild(
          "crash_atomic_killed_change", {Path(), scenario().name, std::to_string(call), mode().durable ? "1" : "0"});
      ASSERT_TRUE(code == 0 || code == 128 + SIGKILL)
          << "the change's process ended with " << code << " at call " << call;
      fired = code != 0;
    } else {
      {
        Fixture f(Path(), 0, 1, &faulty_, mode().durable);
        injector_.Arm(mode().fault, call, platform::FaultCalls::kChanges);
        try {
          scenario().change(f);
        } catch (const ECairnEngineError&) {
        }
        fired = injector_.Calls() >= call;
      }  // the process ends: its files close, its locks go
      injector_.Disarm();
    }
    OpenAfterwards();
    const Folder now = ReadFolder(dir_.path());
    const std::vector<std::string> files = TableFiles(now, scenario().tables);

    // No journal or prepared file left: the folder holds the files of one side and the lock file
    // (and the ended journal files another process kept).
    for (const auto& [name, bytes] : now) {
      const bool known = before.count(name) != 0 || after.count(name) != 0;
      ASSERT_TRUE(known) << name << " left behind at call " << call;
    }
    const bool as_after = files == after_files && std::all_of(files.begin(), files.end(), [&](const std::string& n) {
                            return SameMasked(n, now.at(n), after.at(n));
                          });
    const bool as_before = files == before_files && std::all_of(files.begin(), files.end(), [&](const std::string& n) {
                             return SameMasked(n, now.at(n), before.at(n));
                           });
    ASSERT_TRUE(as_after || as_before) << "a table torn at call " << call;
    for (const std::string& name : files) {
      if (!EndsWith(name, ".dat") || (as_before && now.at(name) == before.at(name))) continue;
      // Changed, it has a count past the one before; put back, a count nobody can hold yet.
      const uint32_t past =
          as_after ? ChangeCount(before.count(name) ? before.at(name) : std::string()) : highest_count;
      ASSERT_GT(ChangeCount(now.at(name)), past) << name << " at call " << call;
    }
    (as_after && !as_before ? ended_after : ended_before)++;
    if (!fired) {
      EXPECT_TRUE(as_after) << "the change ran without a fault and did not stay";
      break;
    }
  }
  EXPECT_GT(ended_before, 0);
  EXPECT_GT(ended_after, 0);
}

// The ended journal file a table keeps between its flushes, left behind by a process that died
// or still works with the table, is passed over by every other user of the table: none chokes on
// it, a backup and a restore go by the tables, and a change that switches the table's files takes
// the file along or leaves it ended. Afterwards no journal is live and every table opens whole.
TEST(KeptJournalTest, AnEndedJournalFileLeftBehindIsHarmlessToEveryUseOfTheTable) {
  const struct {
    const char* name;
    std::function<void(Fixture&)> use;
    int32_t counter;     // Beta's record 2 afterwards; 0 when Beta is gone
    bool journal_stays;  // beta.jnl is still there once the user is done
  } cases[] = {
      {"a write bracket",
       [](Fixture& f) {
         LocalTableHandle table = f.Open("Beta");
         table->WriteLock();
         WriteField(*table, 2, kCounter, 71);
         table->FlushBuffers();
         table->WriteUnlock();
       },
       71, false},
      {"a transaction",
       [](Fixture& f) {
         f.database->StartTransaction({"Alpha", "Beta"});
         LocalTableHandle alpha = f.Open("Alpha");
         LocalTableHandle beta = f.Open("Beta");
         WriteField(*alpha, 2, kCounter, 72);
         WriteField(*beta, 2, kCounter, 72);
         f.database->Commit();
       },
       72, false},
      {"a reader that keeps the table open",
       [](Fixture& f) {
         LocalTableHandle table = f.Open("Beta");
         table->ReadLock();
         ReadField(*table, 2, kCounter);
         table->ReadUnlock();
       },
       1, true},
      {"a backup, a change and a restore",
       [](Fixture& f) {
         ASSERT_TRUE(f.database->Backup(f.database->Path() + "saved.bak", {"Beta"}));
         {
           LocalTableHandle table = f.Open("Beta");
           table->WriteLock();
           WriteField(*table, 2, kCounter, 73);
           table->FlushBuffers();
           table->WriteUnlock();
         }
         ASSERT_TRUE(f.database->Restore(f.database->Path() + "saved.bak", {"Beta"}));
       },
       1, false},
      {"emptying", [](Fixture& f) { f.Open("Beta", true)->EmptyTable(); }, 0, false},
      {"a rename", [](Fixture& f) { f.database->RenameTable("Beta", "Delta"); }, 0, false},
      {"a delete", [](Fixture& f) { f.database->DeleteTable("Beta"); }, 0, false},
      {"a create over the table", [](Fixture& f) { f.database->CreateTable("Beta", CounterTable(true)); }, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string path = dir.path() + "/";
    {
      Fixture f(path);
      ThreeTables(f);
    }
    // Left by another process, which reads Beta while the user opens the database: the open
    // does not get to remove the file.
    {
      Fixture other(path);
      TDataTableLocks* slot = other.database->Locks()->GetTableLocks("Beta");
      slot->ReadLock();
      std::ofstream(path + "beta.jnl", std::ios::binary) << EndedJournal();
      Fixture f(path, 0, 1);
      slot->ReadUnlock();
      ASSERT_TRUE(platform::FileExists(path + "beta.jnl"));
      c.use(f);
    }
    EXPECT_EQ(platform::FileExists(path + "beta.jnl"), c.journal_stays);
    EXPECT_TRUE(TablesWithJournals(path).empty());
    Fixture next(path);
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
      if (!next.database->TableExists(name)) continue;
      EXPECT_NO_THROW(next.Open(name)) << name;
    }
    if (c.counter != 0) {
      LocalTableHandle beta = next.Open("Beta");
      beta->ReadLock();
      EXPECT_EQ(ReadField(*beta, 2, kCounter), c.counter);
      beta->ReadUnlock();
    }
  }
}

// A reader that had the table open while a writer died part-way reads, at its next read bracket,
// what a fresh engine reads: the writer may have written pages before the data header, under a
// change count that still stands where the reader saw it.
TEST(DeadWriterTest, AReaderOpenBeforeAWriterDiedReadsWhatAFreshEngineReads) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/";
  {
    Fixture f(path);
    ThreeTables(f);
  }
  const Folder before = ReadFolder(dir.path());
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  const auto read_counter = [](LocalTable& table) {
    table.ReadLock();
    const int32_t value = ReadField(table, 2, kCounter);
    table.ReadUnlock();
    return value;
  };
  for (int64_t call = 1;; ++call) {
    WriteFolder(dir.path(), before);
    Fixture reader(path);
    LocalTableHandle seen = reader.Open("Beta");
    bool fired = false;
    {
      Fixture writer(path, 0, 1, &faulty);
      LocalTableHandle table = writer.Open("Beta");
      injector.Arm(platform::FaultKind::kStop, call, platform::FaultCalls::kChanges);
      try {
        table->WriteLock();
        ChangeTable(*table, 3'000);
        table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
        table->WriteUnlock();
      } catch (const ECairnEngineError&) {
      }
      fired = injector.Calls() >= call;
    }  // the writer's process ends: its files close, its locks go
    injector.Disarm();
    const int32_t value = read_counter(*seen);
    Fixture fresh(path);
    ASSERT_EQ(value, read_counter(*fresh.Open("Beta"))) << "at call " << call;
    if (!fired) break;
  }
}

// A commit that fails part-way puts the tables back before it raises and keeps every change cached:
// committed again, it writes them all.
TEST(FailedCommitTest, AFailedCommitLeavesTheTablesAsBeforeAndCanBeRetried) {
  testing_support::TempDir dir;
  const std::string path = dir.path() + "/";
  {
    Fixture f(path);
    ThreeTables(f);
  }
  const Folder before = ReadFolder(dir.path());
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  for (int64_t call = 1;; ++call) {
    WriteFolder(dir.path(), before);
    Fixture f(path, 0, 1, &faulty);
    f.database->StartTransaction({"Alpha", "Beta", "Gamma"});
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
      LocalTableHandle table = f.Open(name);
      ChangeTable(*table, 5'000);
    }
    injector.Arm(platform::FaultKind::kFail, call, platform::FaultCalls::kChanges);
    const uint16_t code = CodeOf([&] { f.database->Commit(); });
    const bool fired = injector.Calls() >= call;
    injector.Disarm();
    if (code != 0) {
      ASSERT_TRUE(f.database->InTransaction());
      for (const auto& [name, bytes] : ReadFolder(dir.path())) {
        if (before.count(name) == 0) continue;
        ASSERT_EQ(Masked(name, bytes), Masked(name, before.at(name))) << name << " at call " << call;
      }
      f.database->Commit();  // the retry
    }
    ASSERT_FALSE(f.database->InTransaction());
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
      LocalTableHandle table = f.Open(name);
      table->ReadLock();
      ASSERT_EQ(ReadField(*table, 2, kCounter), 5'000) << name << " at call " << call;
      ASSERT_EQ(table->DataFile().GetBufferCount(), 32) << name << " at call " << call;
      table->ReadUnlock();
    }
    if (!fired) break;
  }
}

const Mode kModes[] = {
    {platform::FaultKind::kFail, false, "Fail"},
    {platform::FaultKind::kFail, true, "FailForced"},
    {platform::FaultKind::kStop, false, "Kill"},
    {platform::FaultKind::kCrash, true, "PowerLossForced"},
    {platform::FaultKind::kStop, false, "KillOverKeptJournals", true},
    {platform::FaultKind::kCrash, true, "PowerLossForcedOverKeptJournals", true},
};

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Scenario, Mode>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Changes, CrashAtomicTest,
                         ::testing::Combine(::testing::ValuesIn(kScenarios), ::testing::ValuesIn(kModes)), CaseName);

// A real process per call costs a program start: the kills of real processes take the changes that
// write through a table's kept journal file (a commit over tables with a master, a write bracket of
// one table) and through a redo journal (a create over a table), over fresh and kept journal files.
const Mode kProcessKills[] = {
    {platform::FaultKind::kKill, false, "KillAProcess"},
    {platform::FaultKind::kKill, true, "KillAProcessForcedOverKeptJournals", true},
};

std::vector<Scenario> ScenariosNamed(const std::vector<std::string>& names) {
  std::vector<Scenario> named;
  for (const Scenario& scenario : kScenarios) {
    if (std::find(names.begin(), names.end(), scenario.name) != names.end()) named.push_back(scenario);
  }
  return named;
}

INSTANTIATE_TEST_SUITE_P(ProcessKills, CrashAtomicTest,
                         ::testing::Combine(::testing::ValuesIn(ScenariosNamed(
                                                {"CommitOverThreeTables", "ACommitOfAppendsHeldApartFromTheStart",
                                                 "WriteOutsideATransaction", "CreateOverATable"})),
                                            ::testing::ValuesIn(kProcessKills)),
                         CaseName);

}  // namespace
}  // namespace cairn
