// The journaled flush of several tables over a fault-injecting file system: a failure, a kill or
// a power loss at every call in turn leaves every table exactly as before or exactly as after,
// with a change count past every one seen, and no journal behind once the next process is done.
#include "engine/core/journal/journaled_flush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cache/buffer_engine_file.h"
#include "engine/core/cache/standalone_table.h"
#include "engine/core/formats/data_file.h"
#include "engine/core/formats/field_layout_test_support.h"
#include "engine/core/journal/journal_file.h"
#include "engine/core/journal/journal_playback.h"
#include "engine/core/journal/journal_test_support.h"
#include "engine/core/values/engine_error.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "platform/os/os_error.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using journal_testing::DataFileTarget;
using journal_testing::ReadDisk;
using journal_testing::WriteDisk;

using testing_files::Field;
using testing_files::LayOut;

class ClockTable : public StandaloneTable {
 public:
  double Now() const override { return 46'000.25; }
  bool KeepsDiskImages() const override { return keeps_images; }
  // The cache keeps what the file holds for each buffer it reads: the journal then takes the
  // previous images from there, and only the stretches of them that change.
  bool keeps_images = false;
};

uint32_t CountOf(const std::string& bytes) {
  uint32_t count = 0;
  std::memcpy(&count, bytes.data(), 4);
  return count;
}

uint32_t Next(uint32_t count) { return count == UINT32_MAX ? 1 : count + 1; }

const char* const kTables[] = {"alpha", "beta", "gamma"};

// A data file of one table over an engine file of the engine under test.
struct OpenTable {
  OpenTable(TDataEngine& engine, ClockTable& table, const std::string& path, bool create) : file(table) {
    auto disk = std::make_unique<TEngineFile>(&engine);
    disk->FileName = path;
    if (create) {
      disk->CreateFile();
      file.CreateFile(std::make_unique<EngineBlockFile>(std::move(disk)));
    } else {
      disk->Open();
      file.Open(std::make_unique<EngineBlockFile>(std::move(disk)));
    }
  }
  void SetAmount(int32_t record, int32_t amount) {
    Pinned<TRecord> buffer = file.GetRecord(record);
    buffer->Data()[37] = 1;
    std::memcpy(buffer->Data() + 38, &amount, 4);
    buffer->SetDirty(true);
  }
  void Append(int32_t amount) {
    Pinned<TRecord> buffer = file.GetRecord(file.GetBufferCount() + 1);
    buffer->SetRecordID(file.NextRecordID());
    buffer.Release();
    SetAmount(file.GetBufferCount(), amount);
    file.IncRecordCount();
  }
  TDataFile file;
};

// Creates the table at `path`: a name and an amount a record, with `rows` records of amounts
// 0, 1, ..., written out with its header.
void WriteTable(TDataEngine& engine, ClockTable& clock, const std::string& path, int32_t rows) {
  OpenTable table(engine, clock, path, true);
  TableHeaderInfo info;
  info.index_page_size = 1'024;
  info.blob_block_size = 512;
  table.file.SetHeaderInfo(info);
  table.file.SetFieldDescriptors(LayOut({Field("Name", kFieldTypeString, 10), Field("Amount", kFieldTypeInteger)}));
  for (int32_t i = 0; i < rows; ++i) table.Append(i);
  table.file.FlushDirtyBuffers(false);
  table.file.WriteDescriptors(true);
  table.file.WriteHeader(true);
  table.file.File().Sync();
}

struct Mode {
  platform::FaultKind fault;
  bool durable;
  const char* name;
  bool kept_images = false;  // ClockTable::keeps_images
};

class JournaledFlushTest : public ::testing::TestWithParam<Mode> {
 protected:
  JournaledFlushTest() {
    engine_.Start("cairn.lck");
    EXPECT_TRUE(engine_.Files().SetFileSystem(faulty_));
    table_.force_buffer_flush = GetParam().durable;
    table_.keeps_images = GetParam().kept_images;
    for (const char* name : kTables) WriteTable(engine_, table_, Path(name), 30);
    for (const char* name : kTables) before_[name] = ReadDisk(Path(name));
  }
  ~JournaledFlushTest() override { engine_.Files().SetFileSystem(platform::RealFileSystem()); }

  std::string Path(const std::string& table) const { return folder() + table + ".dat"; }
  std::string folder() const { return dir_.path() + "/"; }

  // One change over the three tables: records rewritten in place, many appended (the file grows),
  // a descriptor changed; flushed under one journal, played back when it fails.
  void Change() {
    std::vector<std::unique_ptr<OpenTable>> tables;
    for (const char* name : kTables) tables.push_back(std::make_unique<OpenTable>(engine_, table_, Path(name), false));
    for (int32_t record : {3, 4, 17}) tables[0]->SetAmount(record, 1'000 + record);
    tables[0]->file.MarkHeaderDirty();
    for (int32_t i = 0; i < 40; ++i) tables[1]->Append(500 + i);
    tables[2]->SetAmount(1, -1);
    tables[2]->Append(77);
    FieldDescriptor renamed = *tables[2]->file.GetFieldDescriptor(2);
    renamed.SetName("Total");
    tables[2]->file.UpdateFieldDescriptor(2, renamed);

    JournaledFlush flush(engine_, folder(), {.durable = GetParam().durable});
    for (size_t i = 0; i < tables.size(); ++i) {
      TDataFile& file = tables[i]->file;
      flush.AddTable(kTables[i], {{FileKind::kData, &file, &file.File()}}, Next(Next(file.GetChangeCount())));
    }
    flush.Begin();
    try {
      for (auto& table : tables) {
        table->file.FlushDirtyBuffers(false);
        table->file.WriteHeader(false);
        table->file.WriteDescriptors(false);
      }
      flush.Commit();
    } catch (...) {
      flush.PlayBack();
      throw;
    }
  }

  // The next process: every journal ended, orphan masters gone.
  void Recover() {
    for (const std::string& table : TablesWithJournals(folder())) {
      DataFileTarget target(engine_, Path(table));
      EXPECT_NE(RecoverTableJournal(engine_, folder(), table, target, {.durable = GetParam().durable}),
                JournalOutcome::kLive);
    }
    RemoveOrphanMasters(engine_, folder());
  }

  // What is left besides the tables and the journal files they keep, ended, for the next flush.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names, left;
    platform::ListFiles(dir_.path(), names);
    for (const std::string& name : names) {
      if (name.ends_with(".dat")) continue;
      if (!journal_names::TableOfJournal(name).empty() && ProbeJournal(folder() + name) == JournalState::kIdle)
        continue;
      left.push_back(name);
    }
    return left;
  }

  // The tables' journal files as a round finds them: none yet, or kept from earlier flushes (an
  // ended journal longer than the next one).
  void SetJournalFiles(bool kept) {
    for (const char* name : kTables) {
      const std::string path = folder() + journal_names::TableJournal(name);
      std::remove(path.c_str());
      if (kept) WriteDisk(path, std::string(journal_layout::kFixedHeaderSize, '\0') + std::string(70'000, 'x'));
    }
  }

  testing_support::TempDir dir_;
  TDataEngine engine_;
  platform::FaultInjector injector_;
  platform::FaultyFileSystem faulty_{platform::RealFileSystem(), injector_};
  ClockTable table_;
  std::map<std::string, std::string> before_;
};

TEST_P(JournaledFlushTest, EveryCallInTurnLeavesAllTablesBeforeOrAllAfter) {
  Change();
  EXPECT_TRUE(Leftovers().empty());
  std::map<std::string, std::string> after;
  for (const char* name : kTables) after[name] = ReadDisk(Path(name));
  for (const char* name : kTables) ASSERT_NE(after[name], before_[name]) << name;

  for (const bool kept : {false, true}) {
    int ended_after = 0, ended_before = 0;
    for (int64_t call = 1;; ++call) {
      for (const char* name : kTables) WriteDisk(Path(name), before_[name]);
      SetJournalFiles(kept);
      injector_.Arm(GetParam().fault, call);
      bool completed = true;
      try {
        Change();
      } catch (const ECairnEngineError&) {
        completed = false;
      }
      const bool fired = injector_.Calls() >= call;
      injector_.Disarm();
      Recover();
      ASSERT_TRUE(Leftovers().empty()) << "call " << call << (kept ? " kept: " : ": ") << Leftovers().front();

      int as_after = 0;
      for (const char* name : kTables) {
        const std::string now = ReadDisk(Path(name));
        if (now == after[name]) {
          ++as_after;
          continue;
        }
        if (now == before_[name]) continue;  // never touched
        // Played back: as before, but with a change count past the old one and the one the flush wrote.
        ASSERT_EQ(now.size(), before_[name].size()) << name << " at call " << call;
        ASSERT_EQ(now.substr(4), before_[name].substr(4)) << name << " at call " << call;
        ASSERT_GT(CountOf(now), Next(CountOf(before_[name]))) << name << " at call " << call;
      }
      ASSERT_TRUE(as_after == 0 || as_after == 3) << "torn across tables at call " << call;
      if (completed) {
        ASSERT_EQ(as_after, 3) << "a completed change must stay, call " << call;
      }
      (as_after == 3 ? ended_after : ended_before)++;
      if (!fired) break;
    }
    EXPECT_GT(ended_before, 5);
    EXPECT_GT(ended_after, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, JournaledFlushTest,
                         ::testing::Values(Mode{platform::FaultKind::kFail, false, "Fail"},
                                           Mode{platform::FaultKind::kFail, true, "FailDurable"},
                                           Mode{platform::FaultKind::kStop, false, "Kill"},
                                           Mode{platform::FaultKind::kStop, true, "KillDurable"},
                                           Mode{platform::FaultKind::kCrash, true, "PowerLossDurable"},
                                           Mode{platform::FaultKind::kFail, false, "FailOverKeptImages", true},
                                           Mode{platform::FaultKind::kStop, false, "KillOverKeptImages", true},
                                           Mode{platform::FaultKind::kCrash, true, "PowerLossDurableOverKeptImages",
                                                true}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return info.param.name; });

// A flush over records whose previous images the cache kept journals only the stretches of them
// that change, each as the file held it; killed once its pages are written, it is put back whole
// by the next process. With the cache's usual room and with room for one record (in a
// transaction, so that the cache grows rather than writes).
TEST(JournaledFlushImagesTest, AJournalOfKeptRecordsHoldsTheirChangedStretchesAndPutsThemBack) {
  const struct {
    const char* name;
    int32_t records_cached;
  } kCaches[] = {{"usual cache", BufferLimits().max_data_buffer_count}, {"one record", 1}};
  for (const auto& cache : kCaches) {
    SCOPED_TRACE(cache.name);
    testing_support::TempDir dir;
    const std::string folder = dir.path() + "/";
    const std::string path = folder + "alpha.dat";
    TDataEngine engine;
    engine.Start("cairn.lck");
    ClockTable table;
    WriteTable(engine, table, path, 30);
    const std::string before = ReadDisk(path);
    table.keeps_images = true;
    table.in_transaction = true;
    table.limits.max_data_buffer_count = cache.records_cached;
    {
      OpenTable open(engine, table, path, false);
      const std::vector<int32_t> changed{3, 4, 17};
      for (const int32_t record : changed) open.SetAmount(record, 9'000 + record);
      JournaledFlush flush(engine, folder, {});
      flush.AddTable("alpha", {{FileKind::kData, &open.file, &open.file.File()}},
                     Next(Next(open.file.GetChangeCount())));
      flush.Begin();

      const std::string journal = ReadDisk(folder + journal_names::TableJournal("alpha"));
      const ParsedJournal parsed = ParseJournal({reinterpret_cast<const uint8_t*>(journal.data()), journal.size()});
      ASSERT_TRUE(parsed.complete);
      const int64_t first_record = open.file.GetHeaderSize();
      const int64_t record_size = open.file.GetDiskBufferSize();
      std::vector<int32_t> imaged;
      for (const JournalEntry& entry : parsed.entries) {
        if (entry.type != JournalEntryType::kImage || entry.value < first_record) continue;
        const auto record = static_cast<int32_t>((entry.value - first_record) / record_size + 1);
        imaged.push_back(record);
        const auto length = static_cast<int64_t>(entry.bytes.size());
        EXPECT_LT(length, record_size) << "record " << record;
        EXPECT_LE(entry.value + length, first_record + record * record_size) << "record " << record;
        EXPECT_EQ(std::string(entry.bytes.begin(), entry.bytes.end()),
                  before.substr(static_cast<size_t>(entry.value), entry.bytes.size()))
            << "record " << record;
      }
      imaged.erase(std::unique(imaged.begin(), imaged.end()), imaged.end());
      EXPECT_EQ(imaged, changed);

      open.file.FlushDirtyBuffers(false);
      open.file.WriteHeader(false);
      ASSERT_NE(ReadDisk(path), before);
    }  // killed here: the journal stays live

    DataFileTarget target(engine, path);
    EXPECT_EQ(RecoverTableJournal(engine, folder, "alpha", target, {}), JournalOutcome::kPlayed);
    const std::string now = ReadDisk(path);
    ASSERT_EQ(now.size(), before.size());
    EXPECT_EQ(now.substr(4), before.substr(4));
  }
}

// Stands for another process that probes the table's journal with an exclusive open of its own:
// it holds the kept file over the writer's next `holds` opens, and takes a fresh file in the
// instant between the writer's create and its lock (the writer's handle is refused then).
class ProbingFileSystem : public platform::FileSystem {
 public:
  int holds = 0;
  bool take_fresh = false;
  int refused = 0;  // the writer's opens and creates the prober spoiled

  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenAccess access,
                                       platform::ShareAccess share) override {
    if (!IsJournal(path) || holds == 0) return inner_.Open(path, access, share);
    --holds;
    auto prober = inner_.Open(path, platform::OpenAccess::kReadOnly, platform::ShareAccess::kExclusive);
    auto file = inner_.Open(path, access, share);
    const uint32_t error = platform::LastOSError();
    if (prober) prober->Close();
    if (!file) ++refused;
    platform::SetLastOSError(error);
    return file;
  }
  std::unique_ptr<platform::File> Create(const std::string& path, const platform::CreateOptions& options) override {
    auto file = inner_.Create(path, options);
    if (!file || !IsJournal(path) || !take_fresh) return file;
    take_fresh = false;
    file->Close();
    ++refused;
    platform::SetLastOSError(platform::kErrorSharingViolation);
    return nullptr;
  }
  bool Delete(const std::string& path) override { return inner_.Delete(path); }
  bool Unlink(const std::string& path) override { return inner_.Unlink(path); }
  bool Rename(const std::string& from, const std::string& to, platform::RenameMode mode) override {
    return inner_.Rename(from, to, mode);
  }
  bool SyncDirectory(const std::string& directory) override { return inner_.SyncDirectory(directory); }

 private:
  static bool IsJournal(const std::string& path) { return path.ends_with(journal_names::kTableSuffix); }
  platform::FileSystem& inner_ = platform::RealFileSystem();
};

// The journal is opened (or made) under the table's write lock, but between a handle and its
// share lock another process's probe can hold the file for an instant: the flush opens it again
// and goes through; a journal that stays held fails the flush, which then leaves the table as it
// was.
TEST(JournaledFlushRaceTest, AJournalAProberHoldsForAnInstantIsOpenedAgain) {
  const struct {
    const char* name;
    bool kept;  // the table's journal file is there from an earlier flush
    bool take_fresh;
    int holds;
    bool succeeds;
  } cases[] = {
      {"fresh file taken before its lock", false, true, 0, true},
      {"fresh file taken, then held twice", false, true, 2, true},
      {"kept file held over three opens", true, false, 3, true},
      {"kept file never let go", true, false, 1'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string folder = dir.path() + "/";
    const std::string path = folder + "alpha.dat";
    TDataEngine engine;
    engine.Start("cairn.lck");
    ProbingFileSystem probing;
    ASSERT_TRUE(engine.Files().SetFileSystem(probing));
    ClockTable clock;
    clock.force_buffer_flush = true;
    auto flushAmount = [&](int32_t amount) {
      OpenTable table(engine, clock, path, false);
      table.SetAmount(2, amount);
      JournaledFlush flush(engine, folder, {.durable = true});
      flush.AddTable("alpha", {{FileKind::kData, &table.file, &table.file.File()}},
                     Next(Next(table.file.GetChangeCount())));
      flush.Run([&] {
        table.file.FlushDirtyBuffers(false);
        table.file.WriteHeader(false);
      });
    };
    WriteTable(engine, clock, path, 4);
    if (c.kept) flushAmount(5);
    ASSERT_EQ(platform::FileExists(folder + "alpha.jnl"), c.kept);
    const std::string before = ReadDisk(path);

    probing.take_fresh = c.take_fresh;
    probing.holds = c.holds;
    bool flushed = true;
    try {
      flushAmount(9);
    } catch (const ECairnEngineError& error) {
      flushed = false;
      EXPECT_EQ(error.Code(), CAIRN_WRITEERR);
    }
    EXPECT_EQ(flushed, c.succeeds);
    EXPECT_EQ(probing.refused, (c.take_fresh ? 1 : 0) + std::min(c.holds, 200));
    probing.holds = 0;
    EXPECT_EQ(ProbeJournal(folder + "alpha.jnl"), JournalState::kIdle);
    OpenTable after(engine, clock, path, false);
    Pinned<TRecord> record = after.file.GetRecord(2);
    int32_t amount = 0;
    std::memcpy(&amount, record->Data() + 38, 4);
    EXPECT_EQ(amount, c.succeeds ? 9 : c.kept ? 5 : 1);
    record.Release();
    if (!c.succeeds) {
      EXPECT_EQ(ReadDisk(path), before);
    }
    engine.Files().SetFileSystem(platform::RealFileSystem());
  }
}

// Tells whether the folder was synced since the flag was last cleared.
class FolderSyncFileSystem : public platform::FileSystem {
 public:
  bool synced = false;

  std::unique_ptr<platform::File> Open(const std::string& path, platform::OpenAccess access,
                                       platform::ShareAccess share) override {
    return inner_.Open(path, access, share);
  }
  std::unique_ptr<platform::File> Create(const std::string& path, const platform::CreateOptions& options) override {
    return inner_.Create(path, options);
  }
  bool Delete(const std::string& path) override { return inner_.Delete(path); }
  bool Unlink(const std::string& path) override { return inner_.Unlink(path); }
  bool Rename(const std::string& from, const std::string& to, platform::RenameMode mode) override {
    return inner_.Rename(from, to, mode);
  }
  bool SyncDirectory(const std::string& directory) override {
    synced = true;
    return inner_.SyncDirectory(directory);
  }

 private:
  platform::FileSystem& inner_ = platform::RealFileSystem();
};

// A durable flush syncs the folder while the journal file's name may not be on the disk: when it
// makes the file, and when it finds a file it did not make durable itself, even under a name it
// made durable before: another process removed that file and made a new one without a sync (the
// new file may well get the inode number the old one had). A file whose name it synced it writes
// without the folder.
TEST(JournaledFlushNamesTest, TheFolderIsSyncedForEveryJournalFileNotKnownToBeOnTheDisk) {
  testing_support::TempDir dir;
  const std::string folder = dir.path() + "/";
  const std::string path = folder + "alpha.dat";
  const std::string journal = folder + "alpha.jnl";
  TDataEngine engine;
  engine.Start("cairn.lck");
  FolderSyncFileSystem files;
  ASSERT_TRUE(engine.Files().SetFileSystem(files));
  ClockTable clock;
  WriteTable(engine, clock, path, 4);
  const struct {
    const char* name;
    std::function<void()> before;  // what happens to the journal file before the flush
    bool durable;
    bool folder_synced;
  } steps[] = {
      {"made by a flush that is not durable", [] {}, false, false},
      {"first durable flush over it", [] {}, true, true},
      {"its name known on the disk", [] {}, true, false},
      {"removed and made again by another process",
       [&] {
         std::remove(journal.c_str());
         WriteDisk(journal, std::string(journal_layout::kFixedHeaderSize, '\0'));
       },
       true, true},
      {"the new file's name known on the disk", [] {}, true, false},
      {"removed, and made again by the flush", [&] { std::remove(journal.c_str()); }, true, true},
  };
  int32_t amount = 10;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    clock.force_buffer_flush = step.durable;
    OpenTable table(engine, clock, path, false);
    table.SetAmount(2, ++amount);
    JournaledFlush flush(engine, folder, {.durable = step.durable});
    flush.AddTable("alpha", {{FileKind::kData, &table.file, &table.file.File()}},
                   Next(Next(table.file.GetChangeCount())));
    files.synced = false;
    flush.Run([&] {
      table.file.FlushDirtyBuffers(false);
      table.file.WriteHeader(false);
    });
    EXPECT_EQ(files.synced, step.folder_synced);
    EXPECT_EQ(ProbeJournal(journal), JournalState::kIdle);
  }
  engine.Files().SetFileSystem(platform::RealFileSystem());
}

}  // namespace
}  // namespace cairn
