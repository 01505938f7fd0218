// A transaction of deletes through a cursor, its process killed at each call that changes a file
// (the journal, the record slots and the free chain, the index leaves, the branches' counts, the
// pages that leave a tree, the headers): a fresh engine finds the table as before the transaction
// or as after it, never between, and every index a sound tree with one entry per record. With the
// engine's default flush and with the forced flush; CAIRN_TEST_CACHES sizes the caches.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "engine/core/formats/index_file.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/file.h"
#include "testing/child_process.h"
#include "testing/folder_snapshot.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::OpenCursor;
using cursor_testing::Row;
using cursor_testing::SortedAmounts;

constexpr int32_t kStockRows = 120;

// Deleted: a run of amounts whose long names empty whole leaves of ByName (pages leave the tree),
// and records scattered over the rest (one key out of a leaf, a count down in its branches).
bool DeletedByTheTransaction(int32_t amount) { return (amount >= 40 && amount < 76) || amount % 9 == 0; }

std::vector<int32_t> StockAmountsWhere(bool deleted) {
  std::vector<int32_t> amounts;
  for (int32_t amount = 1; amount <= kStockRows; ++amount) {
    if (DeletedByTheTransaction(amount) == deleted) amounts.push_back(amount);
  }
  return amounts;
}

// args: folder, call, forced flush ("1"). Deletes in one transaction and dies at the call
// (counting the calls that change files); exits 0 when the transaction never reaches it.
KESTAL_CHILD(CursorDeleteTransaction) {
  platform::FaultInjector injector;
  platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
  Fixture fixture(args.at(0), 32'768, 1, &faulty, args.at(2) == "1");
  auto cursor = OpenCursor(*fixture.database, "Stock");
  injector.Arm(platform::FaultKind::kKill, std::stoll(args.at(1)), platform::FaultCalls::kChanges);
  try {
    fixture.database->StartTransaction({"Stock"});
    for (const int32_t amount : StockAmountsWhere(true)) {
      std::vector<uint8_t> record = GoToAmount(*cursor, amount);
      cursor->DeleteRecord(record);
    }
    fixture.database->Commit();
  } catch (const ECairnEngineError&) {
    return 3;  // nothing fails before the kill
  }
  return 0;
}

class CursorDeleteKillTest : public ::testing::TestWithParam<bool> {};

TEST_P(CursorDeleteKillTest, ADeleteTransactionKilledAtEachWriteIsWholeOrAbsent) {
  const bool forced = GetParam();
  testing_support::TempDir dir;
  const std::string folder = dir.path() + "/";
  {
    Fixture fixture(folder);
    std::vector<Row> rows;
    // Stored out of amount order, so that the deleted run lies scattered over the record slots.
    for (int32_t i = 0; i < kStockRows; ++i) {
      const int32_t amount = (i * 173) % kStockRows + 1;
      rows.push_back({"name " + std::to_string(1'000 + amount) + std::string(30, 'x'), amount, amount * 0.25});
    }
    cursor_testing::MakeTable(
        *fixture.database, "Stock",
        Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}, {.name = "ByName", .fields = {kName}}},
                   std::nullopt, 40),
        rows);
  }
  const testing_support::FolderSnapshot before = testing_support::ReadFolder(dir.path());
  const std::vector<int32_t> all = StockAmountsWhere(false);
  std::vector<int32_t> every(static_cast<size_t>(kStockRows));
  for (int32_t amount = 1; amount <= kStockRows; ++amount) every[static_cast<size_t>(amount - 1)] = amount;

  int as_before = 0;
  int as_after = 0;
  for (int64_t call = 1;; ++call) {
    testing_support::WriteFolder(dir.path(), before);
    const int code =
        testing_support::RunChild("CursorDeleteTransaction", {folder, std::to_string(call), forced ? "1" : "0"});
    ASSERT_TRUE(code == 0 || code == 128 + SIGKILL)
        << "the transaction's process ended with " << code << " at call " << call;
    Fixture next(folder);  // plays back what the dead process left
    auto cursor = OpenCursor(*next.database, "Stock");
    const std::vector<int32_t> amounts = SortedAmounts(*cursor);
    ASSERT_TRUE(amounts == every || amounts == all) << "a torn table at call " << call;
    ASSERT_TRUE(EveryIndexVerifies(cursor->Table())) << "at call " << call;
    // Whole after: the leaves the run emptied are on the index file's free list.
    const TIndexFile& index = cursor->Table().IndexFile();
    ASSERT_EQ(index.GetNextFreePage() <= index.GetBufferCount(), amounts == all) << "at call " << call;
    cursor->SetIndexName("ByName");
    ASSERT_EQ(SortedAmounts(*cursor), amounts) << "at call " << call;
    (amounts == all ? as_after : as_before)++;
    if (code == 0) {
      EXPECT_EQ(amounts, all) << "the transaction ran without a kill and did not stay";
      break;
    }
  }
  EXPECT_GT(as_before, 0);
  EXPECT_GT(as_after, 0);
}

INSTANTIATE_TEST_SUITE_P(Flushes, CursorDeleteKillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Forced" : "Default"; });

}  // namespace
}  // namespace cairn
