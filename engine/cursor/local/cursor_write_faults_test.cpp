// Record writes made to fail by the fault-injecting file system at each of their file calls: the
// table is as before the call, in memory and on disk, when the error reaches the record-error
// hook, and the hook's retry then writes the record whole; the same with a full-text index, whose
// words every write changes. Adding a unique index that drops the duplicates, made to fail the same
// way, leaves the table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/journal/journal_file.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/file.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Amounts;
using cursor_testing::Bytes;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::Index;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using cursor_testing::SortedAmounts;

using Folder = testing_support::FolderSnapshot;
using testing_support::WriteFolder;

// The folder's files but the lock file and a journal file its table keeps ended between flushes:
// neither is part of the table, while a live journal is (the next opener plays it back).
Folder ReadFolder(const std::string& path) {
  return testing_support::ReadFolder(path, [&](const std::string& name) {
    if (name.find(".lck") != std::string::npos) return false;
    return journal_names::TableOfJournal(name).empty() || ProbeJournal(path + "/" + name) != JournalState::kIdle;
  });
}

// A table file without what every header write stamps anew: the change count and, in the data
// header, the time of the write; nor the header-dirty bytes (data 197, index 290, BLOB 33), which a
// header write takes from the memory image and a read clears.
Folder Masked(Folder folder) {
  for (auto& [name, bytes] : folder) {
    if (bytes.size() >= 4) std::fill(bytes.begin(), bytes.begin() + 4, '\0');
    if (name.ends_with(".dat") && bytes.size() >= 71) std::fill(bytes.begin() + 63, bytes.begin() + 71, '\0');
    const size_t dirty = name.ends_with(".dat") ? 197 : name.ends_with(".idx") ? 290 : name.ends_with(".blb") ? 33 : 0;
    if (dirty != 0 && bytes.size() > dirty) bytes[dirty] = '\0';
  }
  return folder;
}

// The table Items in the folder: one secondary index (and with words a full-text index of the name
// and the memo), and a record per amount with a memo of two BLOB blocks.
void MakeItems(const std::string& folder, const cursor_testing::IndexSpec& index, const std::vector<int32_t>& amounts,
               bool words = false) {
  Fixture f(folder);
  TableDefinition definition = Definition({index}, std::nullopt, 20, true);
  if (words) {
    const int16_t text_fields[] = {kName, kNotes};
    definition.TextIndexParams = MakeFullTextDescriptor(text_fields);
  }
  MakeTable(*f.database, "Items", definition, {});
  LocalCursor cursor(*f.database);
  cursor.SetTableName("Items");
  cursor.Open();
  for (const int32_t amount : amounts) {
    std::vector<uint8_t> record = RecordOf(cursor, {"item", amount, 0.0});
    cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
    cursor.Blobs().Put(kNotes, record, 0, Bytes("memo " + std::string(600, static_cast<char>('a' + amount))));
    cursor.AppendRecord(record);
    cursor.Blobs().FreeAll(BlobsToFree::kAll);
  }
}

struct Write {
  const char* name;
  std::function<void(LocalCursor&)> run;
  std::vector<int32_t> amounts_after;
  // The table also has a full-text index, whose words every write changes.
  bool words = false;
};

// The full-text index is a sound tree (no full-text index: nothing to check).
bool WordsVerify(LocalTable& table) {
  if (table.IndexFile().GetRootPage(kFullTextIndex) == 0) return true;
  const IndexKey key = cursor_testing::KeyOf(table, kFullTextIndex);
  TreeCursor tree(table.IndexFile(), table.DataFile());
  tree.SetIndex(key);
  return tree.VerifyTree();
}

// The record-error hook of the test: checks the table against the state before the write, then
// lets the retry run without faults.
struct Retry {
  platform::FaultInjector* injector = nullptr;
  LocalCursor* cursor = nullptr;
  std::string folder;
  Folder before;
  std::vector<int32_t> amounts_before;
  int32_t errors = 0;
  bool as_before = true;
};

void CheckAndRetry(void* data, RecordErrorKind, EngineSessionState*, RecordErrorAction& action,
                   const std::exception_ptr&, const uint8_t*, int32_t, TDataCursor*, TDataDirectory*) {
  auto& retry = *static_cast<Retry*>(data);
  ++retry.errors;
  // One fault per run: a second error means the retry itself failed, and retrying again would loop.
  if (retry.errors > 1) {
    action = RecordErrorAction::kFail;
    return;
  }
  retry.injector->Disarm();
  LocalCursor& cursor = *retry.cursor;
  retry.as_before = Masked(ReadFolder(retry.folder)) == retry.before &&
                    cursor.Table().RecordCount() == static_cast<int32_t>(retry.amounts_before.size()) &&
                    EveryIndexVerifies(cursor.Table()) && WordsVerify(cursor.Table());
  action = RecordErrorAction::kRetry;
}

class CursorWriteFaultsTest : public ::testing::TestWithParam<Write> {};

TEST_P(CursorWriteFaultsTest, AFailureAtEachFileCallLeavesTheTableAsBeforeAndTheRetryWritesIt) {
  testing_support::TempDir dir;
  MakeItems(dir.path(), {.name = "ByAmount", .fields = {kAmount}, .unique = true}, {1, 2, 3, 4}, GetParam().words);
  const Folder before = ReadFolder(dir.path());
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  int32_t failures = 0;
  for (int64_t call = 1;; ++call) {
    WriteFolder(dir.path(), before);
    bool fired = false;
    {
      Fixture f(dir.path(), 0, 1, &faulty);
      LocalCursor cursor(*f.database);
      cursor.SetTableName("Items");
      cursor.Open();
      Retry retry{&injector, &cursor, dir.path(), Masked(before), {1, 2, 3, 4}};
      f.engine.Events().SetErrorHooks(&retry, &CheckAndRetry);
      injector.Arm(platform::FaultKind::kFail, call, platform::FaultCalls::kChanges);
      GetParam().run(cursor);
      fired = injector.Calls() >= call || retry.errors > 0;
      injector.Disarm();
      ASSERT_TRUE(retry.as_before) << "the table changed by a write that failed at call " << call;
      failures += retry.errors;
      ASSERT_EQ(Amounts(cursor), GetParam().amounts_after) << call;
      ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << call;
      f.engine.Events().SetErrorHooks(nullptr, nullptr);
    }
    {
      Fixture fresh(dir.path());
      LocalCursor reader(*fresh.database);
      reader.SetTableName("Items");
      reader.Open();
      ASSERT_EQ(Amounts(reader), GetParam().amounts_after) << call;
      ASSERT_TRUE(EveryIndexVerifies(reader.Table())) << call;
      ASSERT_TRUE(WordsVerify(reader.Table())) << call;
      if (GetParam().words) {
        ASSERT_NE(reader.Table().IndexFile().GetRootPage(kFullTextIndex), 0) << "no words";
      }
    }
    if (!fired) break;
  }
  EXPECT_GT(failures, 0);
}

const Write kWrites[] = {
    {"Append",
     [](LocalCursor& cursor) {
       std::vector<uint8_t> record = RecordOf(cursor, {"new", 9, 0.0});
       cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
       cursor.Blobs().Put(kNotes, record, 0, Bytes(std::string(1'500, 'n')));
       cursor.AppendRecord(record);
       cursor.Blobs().FreeAll(BlobsToFree::kAll);
     },
     {1, 2, 3, 4, 9}},
    {"Modify",
     [](LocalCursor& cursor) {
       std::vector<uint8_t> record = GoToAmount(cursor, 2);
       cursor.GetCurrentRecord(record, RecordLock::kForEdit);
       const int32_t amount = 20;
       cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
       cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
       cursor.Blobs().Put(kNotes, record, 0, Bytes(std::string(1'200, 'm')));
       cursor.ModifyRecord(record);
       cursor.Blobs().FreeAll(BlobsToFree::kAll);
     },
     {1, 20, 3, 4}},
    {"Delete",
     [](LocalCursor& cursor) {
       std::vector<uint8_t> record = GoToAmount(cursor, 3);
       cursor.DeleteRecord(record);
     },
     {1, 2, 4}},
};

// The names of the files that differ between two folders (a readable failure).
std::vector<std::string> Differing(const Folder& a, const Folder& b) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    const auto other = b.find(name);
    if (other == b.end()) {
      names.push_back(name);
    } else if (other->second != bytes) {
      const auto at = std::mismatch(bytes.begin(), bytes.end(), other->second.begin(), other->second.end());
      names.push_back(name + " from byte " + std::to_string(at.first - bytes.begin()) + " of " +
                      std::to_string(bytes.size()) + "/" + std::to_string(other->second.size()));
    }
  }
  for (const auto& [name, bytes] : b) {
    if (!a.contains(name)) names.push_back(name);
  }
  return names;
}

// The amounts of the records, in ascending order.
TEST(CursorIndexFaultsTest, AUniqueIndexThatDropsDuplicatesFailingAtAnyFileCallLeavesTheTableAsItWas) {
  testing_support::TempDir dir;
  const std::vector<int32_t> all = {1, 2, 2, 3, 3, 3, 4};
  const std::vector<int32_t> unique = {1, 2, 3, 4};
  MakeItems(dir.path(), {.name = "ByName", .fields = {kName}}, all);
  const Folder before = ReadFolder(dir.path());
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  int32_t failures = 0;
  for (int64_t call = 1;; ++call) {
    WriteFolder(dir.path(), before);
    bool failed = false;
    bool fired = false;
    {
      Fixture f(dir.path(), 0, 1, &faulty);
      LocalCursor cursor(*f.database);
      cursor.SetTableName("Items");
      cursor.SetOpenOptions({.exclusive = true});
      cursor.Open();
      injector.Arm(platform::FaultKind::kFail, call, platform::FaultCalls::kChanges);
      try {
        cursor.AddSecondaryIndex(Index({.name = "ByAmount", .fields = {kAmount}, .unique = true}),
                                 {.drop_duplicates = true});
      } catch (const ECairnEngineError&) {
        failed = true;
      }
      fired = injector.Calls() >= call;
      injector.Disarm();
      if (failed) {
        ++failures;
        ASSERT_EQ(Differing(Masked(ReadFolder(dir.path())), Masked(before)), std::vector<std::string>{})
            << "the table changed by a failure at call " << call;
        ASSERT_EQ(cursor.Table().IndexCount(), 1) << call;
      }
      ASSERT_EQ(SortedAmounts(cursor), failed ? all : unique) << call;
      ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << call;
    }
    {
      Fixture fresh(dir.path());
      LocalCursor reader(*fresh.database);
      reader.SetTableName("Items");
      reader.Open();
      ASSERT_EQ(SortedAmounts(reader), failed ? all : unique) << call;
      ASSERT_EQ(reader.Table().IndexCount(), failed ? 1 : 2) << call;
      ASSERT_TRUE(EveryIndexVerifies(reader.Table())) << call;
    }
    if (!fired) break;
  }
  EXPECT_GT(failures, 0);
}

// The same writes on a table whose full-text index takes the words of the name and the memo.
std::vector<Write> WithWords() {
  std::vector<Write> writes(std::begin(kWrites), std::end(kWrites));
  for (Write& write : writes) write.words = true;
  return writes;
}

INSTANTIATE_TEST_SUITE_P(Writes, CursorWriteFaultsTest, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<Write>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(WritesWithWords, CursorWriteFaultsTest, ::testing::ValuesIn(WithWords()),
                         [](const ::testing::TestParamInfo<Write>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cairn
