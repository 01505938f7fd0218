// Cursors and trees across processes and engines: a second process inserts keys while this one
// searches and counts, and always sees a consistent tree; each operation that starts a read sees
// what another process wrote before it, whatever this one has cached; tables made and filled by one
// engine are reopened by a fresh one with their headers validated, and every index verifies.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/journal/journal_file.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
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
using cursor_testing::GoToAmount;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::OpenCursor;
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

// As another program's two saves: appends a row of amount args[1] (named "new"), then sets the price
// of the row of amount args[2] to args[3]. Arguments: folder, amount, amount, price.
KESTAL_CHILD(CursorRowSaver) {
  Fixture fixture(args[0]);
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Keys");
  cursor.Open();
  cursor_testing::Append(cursor, {"new", std::stoi(args[1]), 0.5});
  std::vector<uint8_t> record = GoToAmount(cursor, std::stoi(args[2]));
  if (record.empty()) return 2;
  const double price = std::stod(args[3]);
  cursor.SetFieldData(kPrice, record, reinterpret_cast<const uint8_t*>(&price));
  cursor.ModifyRecord(record);
  return 0;
}

// As another copy's save of a new row of amount args[1]. args[2]: "marks" as this version saves;
// "unmarked" as a copy of an earlier version, which moves no change marks; or a number n: killed at
// the save's n-th call that changes a file (exits 0 when the save ends first). With args[3] and
// args[4]: once the table is open, leaves the file args[3] and saves when the file args[4] appears.
KESTAL_CHILD(CursorAppender) {
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  Fixture fixture(args.at(0), 32'768, 1, &faulty);
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Keys");
  cursor.Open();
  if (args.size() > 4) {
    std::ofstream(args[3]) << "open";
    for (int i = 0; !Exists(args[4]); ++i) {
      if (i == 60'000) return 4;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const std::string& how = args.at(2);
  if (how == "unmarked") {
    TDataDirectoryLocks::MoveNoMarksForTesting(true);
  } else if (how != "marks") {
    injector.Arm(platform::FaultKind::kKill, std::stoll(how), platform::FaultCalls::kChanges);
  }
  cursor_testing::Append(cursor, {"new", std::stoi(args.at(1)), 0.5});
  return 0;
}

// Exits 0 when the table holds a row of amount args[1], 1 when not: what a fresh engine finds.
KESTAL_CHILD(CursorAmountFinder) {
  Fixture fixture(args.at(0));
  auto cursor = OpenCursor(*fixture.database, "Keys");
  return GoToAmount(*cursor, std::stoi(args.at(1))).empty() ? 1 : 0;
}

// The system may give a killed process's holds back a few milliseconds after it was reaped, and
// while the dead copy's journal is held its change counts as still under way: waits (up to ten
// seconds) until nobody holds the table's journal.
void WaitUntilNobodyHoldsTheJournal(const std::string& folder, const std::string& table) {
  const std::string journal = folder + "/" + journal_names::TableJournal(table);
  for (int i = 0; i < 1'000 && platform::FileExists(journal); ++i) {
    auto probe =
        platform::RealFileSystem().Open(journal, platform::OpenAccess::kReadWrite, platform::ShareAccess::kExclusive);
    if (probe) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A table "Keys" of `count` rows, amounts 0 to count - 1 under a unique index, and a cursor on it
// in that index's order.
auto OpenKeyedRows(Fixture& fixture, int32_t count) {
  std::vector<Row> rows;
  for (int32_t n = 0; n < count; ++n) rows.push_back({"row " + std::to_string(n), n, n * 1.0});
  MakeTable(*fixture.database, "Keys",
            Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}, std::nullopt, 40), rows);
  auto cursor = OpenCursor(*fixture.database, "Keys");
  cursor->SetIndexName("ByAmount");
  return cursor;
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

// Without StrictChangeDetection: this process reads the whole table (every page cached), another
// process saves a new row and a changed one, and each operation that starts a read finds them,
// though every page it needs is in the cache; the cursor stays open all along.
TEST_F(CursorProcessesTest, EachReadOperationSeesWhatAnotherProcessSavedSinceThoughItsPagesAreCached) {
  constexpr int32_t kRows = 40;
  Fixture fixture(dir.path());
  std::vector<Row> rows;
  for (int32_t n = 0; n < kRows; ++n) rows.push_back({"row " + std::to_string(n), n, n * 1.0});
  MakeTable(*fixture.database, "Keys",
            Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}, std::nullopt, 40), rows);
  ASSERT_FALSE(fixture.session->StrictChangeDetection);
  auto cursor = OpenCursor(*fixture.database, "Keys");
  cursor->SetIndexName("ByAmount");
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  auto valuesOf = [&](const Row& row) { return RecordOf(*cursor, row); };

  // Each operation, and whether it shows the new row of `amount` or the row whose price became
  // `price`.
  struct Case {
    const char* operation;
    std::function<bool(int32_t amount, double price)> sees;
  };
  const std::vector<Case> cases = {
      {"First", [&](int32_t amount, double) { return cursor_testing::Amounts(*cursor).back() == amount; }},
      {"Last",
       [&](int32_t amount, double) {
         cursor->Last();
         return cursor->GetPriorRecord(record) == 0 && AmountOf(cursor->Table().DataFile(), record) == amount;
       }},
      {"FindKey",
       [&](int32_t amount, double) {
         const std::vector<uint8_t> wanted = valuesOf({std::nullopt, amount, std::nullopt});
         return cursor->FindKey({.record = wanted});
       }},
      {"Locate",
       [&](int32_t, double price) {
         const std::vector<uint8_t> wanted = valuesOf({std::nullopt, std::nullopt, price});
         return cursor->Locate({.fields = {kPrice}, .values = wanted});
       }},
      {"SetRange",
       [&](int32_t amount, double) {
         const std::vector<uint8_t> bound = valuesOf({std::nullopt, amount, std::nullopt});
         cursor->SetRange({.record = bound}, {.record = bound});
         const int32_t count = cursor->GetRecordCount();
         cursor->ResetRange();
         return count == 1;
       }},
      {"SetIndexName",
       [&](int32_t amount, double) {
         cursor->SetIndexName("");
         const int32_t count = cursor->GetRecordCount();
         cursor->SetIndexName("ByAmount");
         return count == amount + 1;
       }},
      {"Open of a second cursor",
       [&](int32_t amount, double) { return OpenCursor(*fixture.database, "Keys")->GetRecordCount() == amount + 1; }},
  };
  int32_t amount = kRows;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    // Up to date, and every page read: the cache holds the whole table.
    cursor->Refresh();
    ASSERT_EQ(cursor_testing::Amounts(*cursor).size(), static_cast<size_t>(amount));
    const double price = 1000.0 + amount;
    ASSERT_EQ(
        testing_support::RunChild("CursorRowSaver", {dir.path(), std::to_string(amount), "3", std::to_string(price)}),
        0);
    EXPECT_TRUE(c.sees(amount, price));
    ++amount;
  }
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

// Without StrictChangeDetection and with every page cached, a search looks at the table's change
// mark in the lock file only: another copy's save moves it, also when the copy is killed at any of
// the save's writes, and the search then finds what a fresh engine finds in the files (the row whole
// or not there at all).
TEST_F(CursorProcessesTest, ASearchSeesAnotherCopysSaveThroughTheChangeMarkAlsoWhenTheCopyIsKilledMidWrite) {
  constexpr int32_t kRows = 40;
  Fixture fixture(dir.path());
  auto cursor = OpenKeyedRows(fixture, kRows);
  ASSERT_TRUE(cursor->Table().LockSlot()->ChangeMark().has_value()) << "the lock file's marks are mapped";
  int killed_with_the_row = 0;
  int killed_without_it = 0;
  for (int64_t call = 1;; ++call) {
    const int32_t amount = kRows + static_cast<int32_t>(call);
    const std::string open = dir.File("open" + std::to_string(call));
    const std::string go = dir.File("go" + std::to_string(call));
    testing_support::ChildProcess saver("CursorAppender",
                                        {dir.path(), std::to_string(amount), std::to_string(call), open, go});
    for (int i = 0; !Exists(open) && i < 60'000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Up to date once the other copy is open (what its open did is seen), and every page cached:
    // only the save can move the mark now.
    cursor->Refresh();
    cursor_testing::Amounts(*cursor);
    std::ofstream(go) << "go";
    const int code = saver.Wait();
    ASSERT_TRUE(code == 0 || code == 128 + SIGKILL) << "the saving copy ended with " << code << " at call " << call;
    WaitUntilNobodyHoldsTheJournal(dir.path(), "Keys");
    const bool found = cursor->FindKey({.record = RecordOf(*cursor, {std::nullopt, amount, std::nullopt})});
    const bool there = testing_support::RunChild("CursorAmountFinder", {dir.path(), std::to_string(amount)}) == 0;
    ASSERT_EQ(found, there) << "at call " << call;
    ASSERT_TRUE(cursor->Table().LockSlot()->ChangeMark().has_value())
        << "the data header moved while the mark stood still, at call " << call;
    if (code == 0) {
      EXPECT_TRUE(found);
      break;
    }
    (there ? killed_with_the_row : killed_without_it)++;
  }
  EXPECT_GT(killed_with_the_row, 0);
  EXPECT_GT(killed_without_it, 0);
}

// A copy of an earlier version saves without moving the change mark. Once this copy has met such a
// save at a look at the files, every copy of the folder reads the data header's change count at each
// look, and so sees the next such save at once.
TEST_F(CursorProcessesTest, AfterASaveThatMovedNoMarkEachSearchReadsTheChangeCount) {
  constexpr int32_t kRows = 40;
  Fixture fixture(dir.path());
  auto cursor = OpenKeyedRows(fixture, kRows);
  auto finds = [&](int32_t amount) {
    return cursor->FindKey({.record = RecordOf(*cursor, {std::nullopt, amount, std::nullopt})});
  };
  cursor->Refresh();
  cursor_testing::Amounts(*cursor);
  ASSERT_EQ(testing_support::RunChild("CursorAppender", {dir.path(), "100", "unmarked"}), 0);
  cursor->Refresh();  // reads the data header under the read lock: the mark stood still
  EXPECT_TRUE(finds(100));
  EXPECT_FALSE(cursor->Table().LockSlot()->ChangeMark().has_value());
  cursor_testing::Amounts(*cursor);
  ASSERT_EQ(testing_support::RunChild("CursorAppender", {dir.path(), "101", "unmarked"}), 0);
  EXPECT_TRUE(finds(101));
}

}  // namespace
}  // namespace cairn
