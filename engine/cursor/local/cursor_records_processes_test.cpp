// Record edits across processes: a record another process changed (its fields or only its memo)
// is refused with 8708 and then read as it now is, and a record lock held by a process that was
// killed goes with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using table_testing::CodeOf;
using table_testing::WaitForFile;

std::unique_ptr<LocalCursor> OpenItems(Fixture& fixture) {
  return cursor_testing::OpenCursor(*fixture.database, "Items");
}

// Edits the record with amount 1: a new name ("name") or a new memo ("memo"). Arguments: folder,
// what, the new text.
KESTAL_CHILD(CursorRecordEditor) {
  Fixture fixture(args[0]);
  auto cursor = OpenItems(fixture);
  std::vector<uint8_t> record = GoToAmount(*cursor, 1);
  if (cursor->GetCurrentRecord(record, RecordLock::kForEdit) != 0) return 2;
  const std::string& text = args[2];
  if (args[1] == "name") {
    cursor->SetFieldData(kName, record, reinterpret_cast<const uint8_t*>(text.c_str()));
  } else {
    cursor->Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
    cursor->Blobs().Truncate(kNotes, record, 0);
    cursor->Blobs().Put(kNotes, record, 0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }
  cursor->ModifyRecord(record);
  return 0;
}

// Begins a pessimistic edit of the record with amount 1 (its lock held), says so in a file, and
// waits to be killed. Arguments: folder.
KESTAL_CHILD(CursorRecordLocker) {
  Fixture fixture(args[0]);
  fixture.session->LockProtocol = 0;
  auto cursor = OpenItems(fixture);
  std::vector<uint8_t> record = GoToAmount(*cursor, 1);
  if (cursor->GetCurrentRecord(record, RecordLock::kForEdit) != 0) return 2;
  std::ofstream(args[0] + "/locked") << "locked";
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class CursorRecordsProcessesTest : public ::testing::Test {
 protected:
  CursorRecordsProcessesTest() : fixture(dir.path()) {
    MakeTable(*fixture.database, "Items", Definition({}, std::nullopt, 20, true), {});
    auto cursor = OpenItems(fixture);
    for (int32_t amount = 1; amount <= 3; ++amount) {
      std::vector<uint8_t> record = RecordOf(*cursor, {"item", amount, 0.0});
      cursor->Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
      const std::string text = "first memo";
      cursor->Blobs().Put(kNotes, record, 0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      cursor->AppendRecord(record);
      cursor->Blobs().FreeAll(BlobsToFree::kAll);
    }
  }

  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(CursorRecordsProcessesTest, AChangeByAnotherProcessIsRefusedThenRead) {
  int32_t run = 0;
  for (const std::string what : {"name", "memo"}) {
    for (const uint8_t protocol : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(what + " protocol " + std::to_string(protocol));
      fixture.session->LockProtocol = protocol;
      auto cursor = OpenItems(fixture);
      std::vector<uint8_t> record = GoToAmount(*cursor, 1);
      const std::string text = "their " + std::to_string(++run);
      ASSERT_EQ(testing_support::RunChild("CursorRecordEditor", {dir.path(), what, text}), 0);
      if (protocol == 0) {
        // The lock of a pessimistic edit finds the change at once and is given back.
        EXPECT_EQ(CodeOf([&] { cursor->GetCurrentRecord(record, RecordLock::kForEdit); }), CAIRN_KEYORRECDELETED);
        EXPECT_FALSE(cursor->Table().IsRecordLocked(cursor->GetPhysicalRecordNumber()));
      } else {
        // An optimistic edit takes no lock; its post finds the change.
        ASSERT_EQ(cursor->GetCurrentRecord(record, RecordLock::kForEdit), 0);
      }
      EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(record); }), CAIRN_KEYORRECDELETED);
      cursor->CancelRecord();
      // Read again, the record shows the other process's change and edits without a complaint.
      record = GoToAmount(*cursor, 1);
      if (what == "name") {
        EXPECT_EQ(NameOf(cursor->Table().DataFile(), record), text);
      } else {
        std::vector<uint8_t> memo(text.size());
        cursor->Blobs().Open(kNotes, record, {});
        cursor->Blobs().Get(kNotes, record, 0, memo);
        cursor->Blobs().Free(kNotes, record);
        EXPECT_EQ(std::string(memo.begin(), memo.end()), text);
      }
      ASSERT_EQ(cursor->GetCurrentRecord(record, RecordLock::kForEdit), 0);
      cursor->ModifyRecord(record);
    }
  }
}

TEST_F(CursorRecordsProcessesTest, ARecordLockOfAKilledProcessIsReleased) {
  fixture.session->LockProtocol = 0;
  fixture.session->LockRetryCount = 2;
  fixture.session->LockWaitTime = 5;
  testing_support::ChildProcess locker("CursorRecordLocker", {dir.path()});
  ASSERT_TRUE(WaitForFile(dir.path() + "/locked"));
  auto cursor = OpenItems(fixture);
  std::vector<uint8_t> record = GoToAmount(*cursor, 1);
  EXPECT_EQ(CodeOf([&] { cursor->GetCurrentRecord(record, RecordLock::kForEdit); }), CAIRN_RECLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(record); }), CAIRN_RECLOCKFAILED);
  // Other records are free.
  std::vector<uint8_t> other = GoToAmount(*cursor, 2);
  ASSERT_EQ(cursor->GetCurrentRecord(other, RecordLock::kForEdit), 0);
  cursor->CancelRecord();
  kill(locker.pid(), SIGKILL);
  locker.Wait();
  record = GoToAmount(*cursor, 1);
  ASSERT_EQ(cursor->GetCurrentRecord(record, RecordLock::kForEdit), 0);
  cursor->DeleteRecord(record);
  EXPECT_EQ(cursor->Table().RecordCount(), 2);
}

}  // namespace
}  // namespace cairn
