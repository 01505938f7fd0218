// The record writer's contract through the callers that share it: a record write that fails at any
// file call leaves no part of itself behind, in the records, the keys of every index, the
// full-text words or the BLOB chains, whoever runs it. Here a stream load (each record its own
// write through the writer) fails at every file call in turn: the records before the failure are
// there whole, the failing one not at all, and every index agrees with the records.
#include "engine/cursor/local/record_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/file.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Amounts;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::RecordOf;

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A table of the test's layout: a unique index on the amount, a full-text index of the name and
// the memo, and a record per amount with a memo of two BLOB blocks.
void MakeItems(LocalDatabase& database, const std::string& name, const std::vector<int32_t>& amounts) {
  TableDefinition definition =
      Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}, std::nullopt, 20, true);
  const int16_t text_fields[] = {kName, kNotes};
  definition.TextIndexParams = MakeFullTextDescriptor(text_fields);
  LocalCursor cursor(database);
  cursor.SetTableName(name);
  cursor.SetOpenOptions({.exclusive = true});
  cursor.CreateTable({.definition = definition, .open_after = true});
  for (const int32_t amount : amounts) {
    std::vector<uint8_t> record = RecordOf(cursor, {"item " + std::to_string(amount), amount, 0.0});
    cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
    cursor.Blobs().Put(kNotes, record, 0, Bytes("memo " + std::string(600, static_cast<char>('a' + amount))));
    cursor.AppendRecord(record);
    cursor.Blobs().FreeAll(BlobsToFree::kAll);
  }
}

// The full-text index is a sound tree holding one key per word of each record: the names
// ("item", the amount) and the memos ("memo", the letters) give four words each.
bool WordsAgree(LocalTable& table) {
  const IndexKey key = cursor_testing::KeyOf(table, kFullTextIndex);
  TreeCursor tree(table.IndexFile(), table.DataFile());
  tree.SetIndex(key);
  return tree.VerifyTree() && tree.CountLeafEntries() == 4 * table.RecordCount();
}

// Every record's memo reads whole.
bool MemosRead(LocalCursor& cursor) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.First();
  while (cursor.GetNextRecord(record) == 0) {
    const int32_t size = cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kRead});
    std::vector<uint8_t> value(static_cast<size_t>(size));
    cursor.Blobs().Get(kNotes, record, 0, value);
    cursor.Blobs().Free(kNotes, record);
    if (size != 605 || value[0] != 'm') return false;
  }
  return true;
}

std::vector<int32_t> SortedAmounts(LocalCursor& cursor) {
  std::vector<int32_t> amounts = Amounts(cursor);
  std::sort(amounts.begin(), amounts.end());
  return amounts;
}

// Which file calls fail, and the caches they fail under: with the smallest caches a write reads
// pages and blocks as it goes, so a failing read stops it between its first change and its flush.
struct Faults {
  const char* name;
  platform::FaultCalls calls;
  bool smallest_caches;
  // The load runs in a transaction, committed after the failure: the records in front of the
  // failure are in the caches only when it strikes.
  bool transaction = false;
};

class RecordWriterFaultsTest : public ::testing::TestWithParam<Faults> {};

TEST_P(RecordWriterFaultsTest, AStreamLoadFailingAtAnyFileCallLeavesEachRecordWholeOrAbsent) {
  testing_support::TempDir dir;
  std::vector<uint8_t> stream;
  {
    Fixture f(dir.path());
    MakeItems(*f.database, "Items", {1, 2});
    MakeItems(*f.database, "Source", {3, 4, 5});
    LocalCursor source(*f.database);
    source.SetTableName("Source");
    source.Open();
    stream = source.SaveToStream({.mode = TableStreamMode::kRecords});
  }
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(
      dir.path(), [](const std::string& name) { return name.find(".lck") == std::string::npos; });
  const std::vector<int32_t> loaded = {1, 2, 3, 4, 5};
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  int32_t failures = 0;
  for (int64_t call = 1;; ++call) {
    testing_support::WriteFolder(dir.path(), before);
    bool fired = false;
    std::vector<int32_t> amounts;
    {
      Fixture f(
          dir.path(),
          [&](EngineSettings& settings) {
            if (!GetParam().smallest_caches) return;
            // 0 is raised to the engine's minimum.
            settings.SetMaxTableDataBufferSize(0);
            settings.SetMaxTableDataBufferCount(0);
            settings.SetMaxTableIndexBufferSize(0);
            settings.SetMaxTableIndexBufferCount(0);
            settings.SetMaxTableBlobBufferSize(0);
            settings.SetMaxTableBlobBufferCount(0);
          },
          &faulty);
      LocalCursor cursor(*f.database);
      cursor.SetTableName("Items");
      cursor.Open();
      if (GetParam().transaction) f.database->StartTransaction();
      injector.Arm(platform::FaultKind::kFail, call, GetParam().calls);
      try {
        cursor.LoadFromStream(stream, {.mode = TableStreamMode::kRecords});
      } catch (const ECairnEngineError&) {
        ++failures;
      }
      fired = injector.Calls() >= call;
      injector.Disarm();
      if (GetParam().transaction) f.database->Commit();
      // What the table holds in memory right after the failure, before anything reads it again.
      const int32_t count = cursor.Table().RecordCount();
      ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << call;
      ASSERT_TRUE(WordsAgree(cursor.Table())) << call;
      cursor.SyncWithTable();
      amounts = SortedAmounts(cursor);
      ASSERT_EQ(count, static_cast<int32_t>(amounts.size())) << call;
      // The records in front of the failure, and none after it.
      ASSERT_GE(amounts.size(), 2U) << call;
      ASSERT_TRUE(std::equal(amounts.begin(), amounts.end(), loaded.begin())) << call;
      ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << call;
      ASSERT_TRUE(WordsAgree(cursor.Table())) << call;
      ASSERT_TRUE(MemosRead(cursor)) << call;
    }
    {
      Fixture fresh(dir.path());
      LocalCursor reader(*fresh.database);
      reader.SetTableName("Items");
      reader.Open();
      ASSERT_EQ(SortedAmounts(reader), amounts) << call;
      ASSERT_TRUE(EveryIndexVerifies(reader.Table())) << call;
      ASSERT_TRUE(WordsAgree(reader.Table())) << call;
      ASSERT_TRUE(MemosRead(reader)) << call;
    }
    if (!fired) {
      ASSERT_EQ(amounts, loaded);
      break;
    }
  }
  EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordWriterFaultsTest,
                         ::testing::Values(Faults{"Changes", platform::FaultCalls::kChanges, false},
                                           Faults{"AnyCallSmallestCaches", platform::FaultCalls::kAll, true},
                                           Faults{"AnyCallInATransaction", platform::FaultCalls::kAll, true, true}),
                         [](const ::testing::TestParamInfo<Faults>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cairn
