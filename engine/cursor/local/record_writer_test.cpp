// The record writer's contract through the callers that share it: a record write that fails at any
// file call leaves no part of itself behind, in the records, the keys of every index, the
// full-text words or the BLOB chains, whoever runs it. Here a stream load (each record its own
// write through the writer) fails at every file call in turn: the records before the failure are
// there whole, the failing one not at all, and every index agrees with the records.
#include "engine/cursor/local/record_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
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
using cursor_testing::Append;
using cursor_testing::Bytes;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using cursor_testing::SortedAmounts;

// A table of the test's layout: a unique index on the amount, a full-text index of the name and
// the memo, and a record per amount with a memo of two BLOB blocks.
void MakeWriterTable(LocalDatabase& database, const std::string& name, const std::vector<int32_t>& amounts) {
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
    MakeWriterTable(*f.database, "Items", {1, 2});
    MakeWriterTable(*f.database, "Source", {3, 4, 5});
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

// One index page as the cache holds it: its links, entries, references and branch counts.
std::string PageText(const TPage& page) {
  std::string text = std::to_string(page.GetPageType()) + " " + std::to_string(page.GetPriorPage()) + " " +
                     std::to_string(page.GetNextPage()) + ":";
  for (int32_t e = 1; e <= page.GetKeyCount(); ++e) {
    text += " " + std::string(reinterpret_cast<const char*>(page.GetEntryKey(e)), page.Format().key_length) + "/" +
            std::to_string(page.GetEntryRef(e));
    if (page.IsBranch()) text += "/" + std::to_string(page.GetEntryRecordCount(e));
  }
  return text;
}

// Every index tree of the table as the caches hold it, page by page from the roots; page 0 holds
// the index header's page count, free list and roots.
std::map<int32_t, std::string> IndexPages(LocalTable& table) {
  TIndexFile& index = table.IndexFile();
  std::map<int32_t, std::string> pages;
  pages[0] = std::to_string(index.GetBufferCount()) + " " + std::to_string(index.GetNextFreePage());
  for (int32_t n = 0; n <= index.GetIndexCount(); ++n) {
    pages[0] += " " + std::to_string(index.GetRootPage(n));
    std::vector<int32_t> pending{index.GetRootPage(n)};
    while (!pending.empty()) {
      const int32_t number = pending.back();
      pending.pop_back();
      if (number == 0) continue;
      Pinned<TPage> page = index.GetPage(number, static_cast<uint8_t>(n));
      pages[number] = PageText(*page);
      if (page->IsBranch()) {
        for (int32_t e = 1; e <= page->GetKeyCount(); ++e) pending.push_back(page->GetEntryRef(e));
      }
    }
  }
  return pages;
}

// The index pages the cache holds now, without reading any (a page put back clean is dropped by
// the next eviction: only now can it be seen as it was put back).
std::map<int32_t, std::string> CachedIndexPages(LocalTable& table) {
  TIndexFile& index = table.IndexFile();
  std::map<int32_t, std::string> pages;
  for (int32_t number = 1; number <= index.GetBufferCount(); ++number) {
    if (const TBuffer* buffer = index.FindCachedBuffer(number)) {
      const auto& page = static_cast<const TPage&>(*buffer);
      if (page.IsLeaf() || page.IsBranch()) pages[number] = PageText(page);
    }
  }
  return pages;
}

// A write that fails part-way inside a transaction gives every index page back as it was before
// it: a leaf keeps in the write's undo only the entry the write took out or put in, a page that
// splits, merges or leaves the tree a copy, and going back puts both back. Each write below fails
// at every file call in turn (the smallest caches read pages as the write goes) after earlier
// writes of the same transaction left pages changed; the writes delete, change keys, and append at
// the end of an index and inside it.
TEST(WriteUndoTest, AWriteFailingInATransactionGivesBackEveryIndexPageAsItWas) {
  testing_support::TempDir dir;
  {
    Fixture f(dir.path());
    TableDefinition definition =
        Definition({{.name = "ByName", .fields = {kName}}, {.name = "ByPrice", .fields = {kPrice}}},
                   IndexSpec{.name = "ByAmount", .fields = {kAmount}, .unique = true});
    definition.Secondaries[0].SetCompression(TIndexCompression::icFull);
    // More index pages than the smallest caches hold, so writes read pages as they go.
    std::vector<Row> rows;
    for (int32_t i = 0; i < 6'000; ++i) {
      rows.push_back({"name " + std::to_string(10'000 + i * 7 % 6'000), 2 * i, static_cast<double>(i * 13 % 6'000)});
    }
    MakeTable(*f.database, "Items", definition, rows);
  }
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(
      dir.path(), [](const std::string& name) { return name.find(".lck") == std::string::npos; });
  // Stands on the record of the amount (by the primary index) and reads it.
  const auto go_to = [](LocalCursor& cursor, int32_t amount) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    cursor.InitRecord(record);
    cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
    if (!cursor.FindKey({.record = record})) ADD_FAILURE() << "no amount " << amount;
    cursor.GetCurrentRecord(record);
    return record;
  };
  const auto rename = [&](LocalCursor& cursor, int32_t amount, const std::string& name) {
    std::vector<uint8_t> record = go_to(cursor, amount);
    cursor.GetCurrentRecord(record, RecordLock::kForEdit);
    std::vector<uint8_t> changed = RecordOf(cursor, {name, amount, 0.0});
    cursor.SetFieldData(kName, record,
                        changed.data() + cursor.Table().DataFile().GetFieldDescriptor(kName)->Offset() + 1);
    cursor.ModifyRecord(record);
  };
  const std::vector<std::pair<const char*, std::function<void(LocalCursor&)>>> writes = {
      {"delete",
       [&](LocalCursor& cursor) {
         // Price 5499: a leaf of the last index that no earlier write needed.
         std::vector<uint8_t> record = go_to(cursor, 846);
         cursor.DeleteRecord(record);
       }},
      {"change a key", [&](LocalCursor& cursor) { rename(cursor, 1'002, "aaa first"); }},
      {"append at the end",
       [](LocalCursor& cursor) {
         Append(cursor, {"name 14000 b", 100'001, 0.0});
       }},
      {"append inside",
       [](LocalCursor& cursor) {
         Append(cursor, {"name 15000 b", 1'001, 0.0});
       }},
  };
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  for (const auto& [what, write] : writes) {
    int32_t failures = 0;
    for (int64_t call = 1;; ++call) {
      testing_support::WriteFolder(dir.path(), before);
      Fixture f(
          dir.path(),
          [](EngineSettings& settings) {
            settings.SetMaxTableDataBufferSize(0);
            settings.SetMaxTableDataBufferCount(0);
            settings.SetMaxTableIndexBufferSize(0);
            settings.SetMaxTableIndexBufferCount(0);
          },
          &faulty);
      LocalCursor cursor(*f.database);
      cursor.SetTableName("Items");
      cursor.Open();
      cursor.SetIndexName("");  // the primary index, by amount
      f.database->StartTransaction();
      // Earlier writes of the transaction: a run of deletes that empties leaves, a key change, an
      // append; their pages stay changed in the caches only.
      for (int32_t amount = 2'000; amount < 2'100; amount += 2) {
        std::vector<uint8_t> record = go_to(cursor, amount);
        cursor.DeleteRecord(record);
      }
      rename(cursor, 40, "zzz last");
      Append(cursor, {"name 0500", 4'001, 0.0});
      const std::map<int32_t, std::string> pages = IndexPages(cursor.Table());
      injector.Arm(platform::FaultKind::kFail, call, platform::FaultCalls::kAll);
      bool failed = false;
      try {
        write(cursor);
      } catch (const ECairnEngineError&) {
        failed = true;
      }
      const bool fired = injector.Calls() >= call;
      injector.Disarm();
      if (failed) {
        ++failures;
        for (const auto& [number, text] : CachedIndexPages(cursor.Table())) {
          ASSERT_TRUE(pages.contains(number) && pages.at(number) == text)
              << what << " failing at call " << call << " left page " << number << " changed";
        }
        ASSERT_EQ(IndexPages(cursor.Table()), pages) << what << " failing at call " << call;
        ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << what << " " << call;
      }
      f.database->Commit();
      ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << what << " " << call;
      if (!fired) break;
    }
    EXPECT_GT(failures, 0) << what;
  }
}

// A transaction that appends more records than the smallest caches hold: once the cache holds
// images apart, each new record goes there without a buffer of its own. The transaction reads
// them back; an append that fails at any file call (an index leaf read as its key goes in) leaves the
// records and every index as they were, its image gone; a rollback drops them all; a commit
// writes them all, and a fresh engine reads them with every index sound.
TEST(RecordWriterAppendTest, AppendsHeldApartAreReadBackUndoneWholeAndWrittenWhole) {
  testing_support::TempDir dir;
  const auto smallest = [](EngineSettings& settings) {
    settings.SetMaxTableDataBufferSize(0);
    settings.SetMaxTableDataBufferCount(0);
    settings.SetMaxTableIndexBufferSize(0);
    settings.SetMaxTableIndexBufferCount(0);
  };
  const auto name_of = [](int32_t amount) { return "name " + std::to_string(amount * 7'919 % 10'007); };
  std::vector<int32_t> expected;
  {
    Fixture f(dir.path(), smallest);
    std::vector<Row> rows;
    for (int32_t amount = 1; amount <= 3'000; ++amount) {
      rows.push_back({name_of(amount), amount, 0.0});
      expected.push_back(amount);
    }
    MakeTable(*f.database, "Items",
              Definition({{.name = "ByName", .fields = {kName}}},
                         IndexSpec{.name = "ByAmount", .fields = {kAmount}, .unique = true}),
              rows);
  }
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    Fixture f(dir.path(), smallest, &faulty);
    LocalCursor cursor(*f.database);
    cursor.SetTableName("Items");
    cursor.Open();
    TDataFile& data = cursor.Table().DataFile();
    f.database->StartTransaction();
    std::vector<int32_t> appended = expected;
    // Names after every name of the table: the appends change the last pages of the name index
    // only, and the failing append below reads a leaf the caches let go.
    for (int32_t amount = 10'001; amount <= 11'500; ++amount) {
      Append(cursor, {"zz " + std::to_string(amount), amount, 0.0});
      appended.push_back(amount);
    }
    ASSERT_GT(data.Spilled().DirtyCount(), 0u) << "the appends went apart";
    ASSERT_EQ(SortedAmounts(cursor), appended);
    int32_t failures = 0;
    for (int64_t call = 1;; ++call) {
      const int32_t count = data.GetRecordCount();
      const int32_t slots = data.GetBufferCount();
      injector.Arm(platform::FaultKind::kFail, call, platform::FaultCalls::kAll);
      bool failed = false;
      try {
        Append(cursor, {name_of(20'000), 20'000, 0.0});
      } catch (const ECairnEngineError&) {
        failed = true;
      }
      const bool fired = injector.Calls() >= call;
      injector.Disarm();
      if (!failed) {
        appended.push_back(20'000);
        break;
      }
      ++failures;
      ASSERT_EQ(data.GetRecordCount(), count) << call;
      ASSERT_EQ(data.GetBufferCount(), slots) << call;
      ASSERT_EQ(data.Spilled().StateOf(slots + 1), SpilledImages::kAbsent) << call;
      ASSERT_TRUE(fired) << call;
    }
    EXPECT_GT(failures, 0);
    ASSERT_EQ(SortedAmounts(cursor), appended);
    ASSERT_TRUE(EveryIndexVerifies(cursor.Table()));
    if (commit) {
      f.database->Commit();
      expected = appended;
    } else {
      f.database->Rollback();
    }
    ASSERT_EQ(SortedAmounts(cursor), expected);
  }
  Fixture fresh(dir.path());
  auto cursor = cursor_testing::OpenCursor(*fresh.database, "Items");
  EXPECT_EQ(SortedAmounts(*cursor), expected);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordWriterFaultsTest,
                         ::testing::Values(Faults{"Changes", platform::FaultCalls::kChanges, false},
                                           Faults{"AnyCallSmallestCaches", platform::FaultCalls::kAll, true},
                                           Faults{"AnyCallInATransaction", platform::FaultCalls::kAll, true, true}),
                         [](const ::testing::TestParamInfo<Faults>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cairn
