// Optimising killed: a child process optimises a table over and over (by turns in two index
// orders, with and without backups) and is killed with SIGKILL at random moments, so the kills
// land in the copy, in the switch of the files and between. After every kill a fresh engine finds
// the table whole: every record with its values, every index sound.
//
// Rounds: a few by default; CAIRN_KILL_ROUNDS asks for more.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::NameOf;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::Touch;
using table_testing::WaitForFile;

constexpr int32_t kRows = 300;

int Rounds() {
  const char* asked = std::getenv("CAIRN_KILL_ROUNDS");
  const int rounds = asked != nullptr ? std::atoi(asked) : 0;
  return rounds > 0 ? rounds : 8;
}

// args: folder, ready file. Optimises Stock until killed.
KESTAL_CHILD(CursorOptimiser) {
  Fixture fixture(args[0]);
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Stock");
  cursor.SetOpenOptions({.exclusive = true});
  Touch(args[1]);
  for (int32_t round = 0;; ++round)
    cursor.OptimizeTable({.index_name = round % 2 == 0 ? "ByAmount" : "", .no_backup = round % 3 == 0});
}

// Opens the cursor's table right after the killed child was reaped. The system may let go of a
// dead process's hold on a file a moment after its exit is seen, so an open refused as in use
// (11013) is tried again for a while; any other failure is the test's.
void OpenAfterTheHolderDied(LocalCursor& cursor) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    try {
      cursor.Open();
      return;
    } catch (const ECairnEngineError& error) {
      if (error.Code() != CAIRN_OSEACCES || std::chrono::steady_clock::now() > until) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// (RecordID, amount, name) of every record, sorted by RecordID.
std::vector<std::tuple<int32_t, int32_t, std::string>> Contents(LocalCursor& cursor) {
  std::vector<std::tuple<int32_t, int32_t, std::string>> contents;
  cursor.SetIndexName("");
  for (const auto& record : Records(cursor)) {
    contents.emplace_back(bytes::GetI32(record, record_layout::kRecordID),
                          AmountOf(cursor.Table().DataFile(), record).value_or(-1),
                          NameOf(cursor.Table().DataFile(), record).value_or(""));
  }
  return contents;
}

TEST(TableRebuildKillTest, AKilledOptimiseLeavesTheTableWhole) {
  testing_support::TempDir dir;
  testing_support::TempDir control;
  const std::string folder = dir.path() + "/";
  std::vector<std::tuple<int32_t, int32_t, std::string>> expected;
  {
    Fixture fixture(folder);
    std::vector<Row> rows;
    for (int32_t i = 0; i < kRows; ++i) rows.push_back({"s" + std::to_string(i), (i * 7) % 101, i * 0.5});
    cursor_testing::MakeTable(*fixture.database, "Stock", Definition({{.name = "ByAmount", .fields = {kAmount}}}),
                              rows);
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Stock");
    cursor.Open();
    expected = Contents(cursor);
  }
  std::mt19937 random(2024);
  for (int round = 0; round < Rounds(); ++round) {
    const std::string ready = control.File("ready");
    std::remove(ready.c_str());
    {
      testing_support::ChildProcess process("CursorOptimiser", {folder, ready});
      ASSERT_TRUE(WaitForFile(ready));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 150'000));
      kill(process.pid(), SIGKILL);
      EXPECT_EQ(process.Wait(), 128 + SIGKILL);
    }
    Fixture next(folder);  // ends what the dead process left
    LocalCursor cursor(*next.database);
    cursor.SetTableName("Stock");
    OpenAfterTheHolderDied(cursor);
    EXPECT_EQ(Contents(cursor), expected) << "round " << round;
    EXPECT_TRUE(EveryIndexVerifies(cursor.Table())) << "round " << round;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace cairn
