// Cursors and trees across processes and engines: a second process inserts keys while this one
// searches and counts, and always sees a consistent tree; tables made and filled by one engine are
// reopened by a fresh one with their headers validated, and every index verifies.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::AppendRows;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Exists;
using cursor_testing::Fixture;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;

constexpr int32_t kBatch = 10;

std::vector<Row> Batch(int32_t batch) {
  std::vector<Row> rows;
  for (int32_t i = 0; i < kBatch; ++i) {
    const int32_t n = batch * kBatch + i;
    rows.push_back({"key " + std::to_string((n * 37) % 1000) + std::string(60, 'k'), n, n * 0.25});
  }
  return rows;
}

// Inserts batches of keys (records with their keys in every index), each batch under one write
// lock, then leaves a file that says it is done. Arguments: folder, first batch, batches.
KESTAL_CHILD(CursorKeyInserter) {
  Fixture fixture(args[0]);
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Keys");
  cursor.Open();
  const int32_t first = std::stoi(args[1]);
  const int32_t batches = std::stoi(args[2]);
  for (int32_t b = first; b < first + batches; ++b) {
    AppendRows(cursor.Table(), Batch(b));
    // Room for the searcher between two batches.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  cursor.Close();
  std::ofstream(args[0] + "/done" + args[1]) << "done";
  return 0;
}

class CursorProcessesTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(CursorProcessesTest, ASearcherAlwaysSeesAConsistentTreeWhileAnotherProcessInserts) {
  constexpr int32_t kBatches = 40;
  Fixture fixture(dir.path());
  MakeTable(
      *fixture.database, "Keys",
      Definition({{.name = "ByName", .fields = {kName}}, {.name = "ByAmount", .fields = {kAmount}, .unique = true}},
                 std::nullopt, 80),
      {});
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Keys");
  cursor.Open();
  cursor.SetIndexName("ByAmount");
  const std::vector<uint8_t> zero = RecordOf(cursor, {std::nullopt, 0, std::nullopt});

  // Strict change detection: one read bracket is one state of the table, however many reads.
  fixture.session->StrictChangeDetection = true;
  {
    testing_support::ChildProcess inserter("CursorKeyInserter", {dir.path(), "0", std::to_string(kBatches)});
    int32_t last = 0;
    int32_t looks = 0;
    while (!Exists(dir.path() + "/done0") || looks == 0) {
      LocalCursor::ReadBracket bracket(cursor);
      const int32_t count = cursor.Table().RecordCount();
      ASSERT_EQ(count % kBatch, 0) << "a batch is written whole";
      ASSERT_GE(count, last);
      ASSERT_EQ(cursor.GetRecordCount(), count);
      ASSERT_TRUE(EveryIndexVerifies(cursor.Table())) << "at " << count << " records";
      if (count > 0) {
        ASSERT_TRUE(cursor.FindKey({.record = zero}));
        cursor.Last();
        ASSERT_EQ(AmountOf(cursor.Table().DataFile(), cursor.GetCurrentRecordBuffer()), count - 1);
      }
      bracket.End();
      last = count;
      ++looks;
    }
    EXPECT_EQ(inserter.Wait(), 0);
  }

  // Without it each operation reads one state, and other processes' changes show at a lock.
  fixture.session->StrictChangeDetection = false;
  {
    testing_support::ChildProcess inserter("CursorKeyInserter",
                                           {dir.path(), std::to_string(kBatches), std::to_string(kBatches)});
    int32_t last = 0;
    while (!Exists(dir.path() + "/done" + std::to_string(kBatches))) {
      // Takes the read lock once: the cache is dropped when the other process wrote meanwhile.
      cursor.Refresh();
      LocalCursor::ReadBracket counting(cursor);
      const IndexKey key = cursor_testing::KeyOf(cursor.Table(), 2);
      TreeCursor tree(cursor.Table().IndexFile(), cursor.Table().DataFile());
      tree.SetIndex(key);
      const int32_t leaves = tree.CountLeafEntries();
      counting.End();
      ASSERT_EQ(leaves % kBatch, 0);
      ASSERT_GE(leaves, last);
      last = leaves;
      ASSERT_TRUE(cursor.FindKey({.record = zero}));
      LocalCursor::ReadBracket verifying(cursor);
      const bool sound = tree.VerifyTree();
      verifying.End();
      ASSERT_TRUE(sound);
    }
    EXPECT_EQ(inserter.Wait(), 0);
  }
  cursor.Refresh();
  EXPECT_EQ(cursor.GetRecordCount(), 2 * kBatches * kBatch);
  EXPECT_TRUE(EveryIndexVerifies(cursor.Table()));
}

TEST_F(CursorProcessesTest, AFreshEngineReopensFilledTablesAndEveryIndexVerifies) {
  struct Table {
    const char* name;
    TableDefinition definition;
    int32_t rows;
  };
  const std::vector<Table> tables = {
      {"Plain", Definition(), 500},
      {"Keyed",
       Definition({{.name = "ByName", .fields = {kName, kPrice}, .case_insensitive = true, .descending = {true}},
                   {.name = "ByPrice", .fields = {kPrice}, .unique = true}},
                  IndexSpec{"", {kAmount}}, 120),
       700},
      {"Wide", Definition({{.name = "ByName", .fields = {kName}}}, std::nullopt, 300), 400},
  };
  {
    Fixture fixture(dir.path());
    for (const Table& table : tables) {
      std::vector<Row> rows;
      for (int32_t i = 0; i < table.rows; ++i) {
        rows.push_back({(i % 3 ? "Name " : "name ") + std::to_string((i * 53) % 97), i, i * 1.5});
      }
      MakeTable(*fixture.database, table.name, table.definition, rows);
    }
  }
  Fixture fresh(dir.path());
  for (const Table& table : tables) {
    LocalCursor cursor(*fresh.database);
    cursor.SetTableName(table.name);
    cursor.Open();  // headers validated
    EXPECT_EQ(cursor.GetRecordCount(), table.rows) << table.name;
    EXPECT_TRUE(EveryIndexVerifies(cursor.Table())) << table.name;
    for (int32_t index = 0; index <= cursor.Table().IndexCount(); ++index) {
      const IndexKey key = cursor_testing::KeyOf(cursor.Table(), index);
      TreeCursor tree(cursor.Table().IndexFile(), cursor.Table().DataFile());
      tree.SetIndex(key);
      // Each subtree below the root, with the key and the count its root entry gives it.
      struct Child {
        int32_t page;
        std::vector<uint8_t> key;
        int32_t count;
      };
      std::vector<Child> children;
      {
        Pinned<TPage> root = cursor.Table().IndexFile().GetPage(cursor.Table().IndexFile().GetRootPage(index),
                                                                static_cast<uint8_t>(index));
        ASSERT_TRUE(root->IsBranch()) << table.name << " index " << index << " should have split";
        for (int32_t n = 1; n <= root->GetKeyCount(); ++n) {
          const uint8_t* entry = root->GetEntryKey(n);
          children.push_back({root->GetEntryRef(n), std::vector<uint8_t>(entry, entry + key.KeyLength()),
                              root->GetEntryRecordCount(n)});
        }
      }
      for (const Child& child : children) {
        EXPECT_TRUE(tree.VerifySubtree(child.page, child.key.data(), child.count)) << table.name << " index " << index;
      }
    }
  }
}

}  // namespace
}  // namespace cairn
