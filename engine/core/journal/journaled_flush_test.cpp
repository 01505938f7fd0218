// The journaled flush of several tables over a fault-injecting file system: a failure, a kill or
// a power loss at every call in turn leaves every table exactly as before or exactly as after,
// with a change count past every one seen, and no journal behind once the next process is done.
#include "engine/core/journal/journaled_flush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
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

struct Mode {
  platform::FaultKind fault;
  bool durable;
  const char* name;
};

class JournaledFlushTest : public ::testing::TestWithParam<Mode> {
 protected:
  JournaledFlushTest() {
    engine_.Start("cairn.lck");
    EXPECT_TRUE(engine_.Files().SetFileSystem(faulty_));
    table_.force_buffer_flush = GetParam().durable;
    for (const char* name : kTables) {
      OpenTable table(engine_, table_, Path(name), true);
      TableHeaderInfo info;
      info.index_page_size = 1'024;
      info.blob_block_size = 512;
      table.file.SetHeaderInfo(info);
      table.file.SetFieldDescriptors(LayOut({Field("Name", kFieldTypeString, 10), Field("Amount", kFieldTypeInteger)}));
      for (int32_t i = 0; i < 30; ++i) table.Append(i);
      table.file.FlushDirtyBuffers(false);
      table.file.WriteDescriptors(true);
      table.file.WriteHeader(true);
      table.file.File().Sync();
    }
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

  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names, left;
    platform::ListFiles(dir_.path(), names);
    for (const std::string& name : names) {
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dat") != 0) left.push_back(name);
    }
    return left;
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

  int ended_after = 0, ended_before = 0;
  for (int64_t call = 1;; ++call) {
    for (const char* name : kTables) WriteDisk(Path(name), before_[name]);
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
    ASSERT_TRUE(Leftovers().empty()) << "call " << call << ": " << Leftovers().front();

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

INSTANTIATE_TEST_SUITE_P(Faults, JournaledFlushTest,
                         ::testing::Values(Mode{platform::FaultKind::kFail, false, "Fail"},
                                           Mode{platform::FaultKind::kFail, true, "FailDurable"},
                                           Mode{platform::FaultKind::kStop, false, "Kill"},
                                           Mode{platform::FaultKind::kStop, true, "KillDurable"},
                                           Mode{platform::FaultKind::kCrash, true, "PowerLossDurable"}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return info.param.name; });

}  // namespace
}  // namespace cairn
