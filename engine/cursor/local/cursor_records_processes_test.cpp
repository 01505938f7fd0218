// Record edits across processes: a record another process changed (its fields or only its memo)
// is refused with 8708 and then read as it now is, a record lock held by a process that was killed
// goes with it, and a cursor that deleted a record finds its place as it did with the record that
// followed read at once, when another process deletes that record before the cursor uses it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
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

// Takes the record of amount 4 out ("delete"), and may add one of amount 3 ("delete, add 3"),
// whose key lies after the key of a record of amount 3 deleted before. Arguments: folder, table,
// what.
KESTAL_CHILD(CursorFollowerChanger) {
  Fixture fixture(args[0]);
  auto cursor = cursor_testing::OpenCursor(*fixture.database, args[1]);
  std::vector<uint8_t> record = GoToAmount(*cursor, 4);
  if (record.empty()) return 2;
  cursor->DeleteRecord(record);
  if (args[2] == "delete, add 3") {
    std::vector<uint8_t> added = RecordOf(*cursor, {"added", 3, 0.0});
    cursor->AppendRecord(added);
  }
  return 0;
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

TEST(CursorFollowerProcessesTest, AFollowerAnotherProcessDeletesBeforeItIsUsedShowsAsIfReadAtOnce) {
  // This cursor deletes amount 3 in the order of ByAmount (in a transaction or not) and stands on
  // amount 4, which it reads at once or leaves unread until its first use. Then another process
  // deletes amount 4, and may add a new amount 3 between the two deleted ones. Either way the
  // cursor shows what it showed with amount 4 read at once. Under strict change detection it finds
  // the change as it uses the record: its place again where amount 4 stood, so the current record
  // is 5 and the prior one 2 (or the new 3), never the new 3 as the current one. Under loose
  // detection it still shows the table as it last read it: amount 4, and before it 2.
  struct Case {
    const char* change;
    const char* use;
    int32_t strict;
    int32_t loose;
  };
  const Case cases[] = {
      {"delete", "current", 5, 4},
      {"delete", "prior", 2, 2},
      {"delete, add 3", "current", 5, 4},
      {"delete, add 3", "prior", 3, 2},
  };
  testing_support::TempDir dir;
  int32_t tables = 0;
  for (const bool strict : {true, false}) {
    for (const bool transaction : {false, true}) {
      for (const Case& c : cases) {
        std::vector<std::optional<int32_t>> seen;
        for (const bool read_at_once : {true, false}) {
          SCOPED_TRACE(::testing::Message() << c.change << ", " << c.use << (strict ? ", strict" : ", loose")
                                            << (transaction ? ", in a transaction" : "")
                                            << (read_at_once ? ", read at once" : ", left unread"));
          const std::string table = "Items" + std::to_string(++tables);
          {
            // Made by an engine of its own, so that this test's engine caches only what it reads.
            Fixture maker(dir.path());
            std::vector<cursor_testing::Row> rows;
            for (int32_t amount = 1; amount <= 6; ++amount)
              rows.push_back({"n" + std::to_string(10 - amount), amount, 0.0});
            MakeTable(*maker.database, table, Definition({{.name = "ByAmount", .fields = {cursor_testing::kAmount}}}),
                      rows);
          }
          Fixture fixture(dir.path());
          fixture.session->StrictChangeDetection = strict;
          auto cursor = cursor_testing::OpenCursor(*fixture.database, table);
          cursor->SetIndexName("ByAmount");
          std::vector<uint8_t> record = RecordOf(*cursor, {std::nullopt, 3, std::nullopt});
          ASSERT_TRUE(cursor->FindKey({.record = record}));
          ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
          if (transaction) fixture.database->StartTransaction();
          cursor->DeleteRecord(record);
          if (read_at_once) {
            ASSERT_EQ(AmountOf(cursor->Table().DataFile(), cursor->GetCurrentRecordBuffer()), 4);
          }
          if (transaction) fixture.database->Commit();
          ASSERT_EQ(testing_support::RunChild("CursorFollowerChanger", {dir.path(), table, c.change}), 0);
          const int32_t code =
              std::string_view(c.use) == "current" ? cursor->GetCurrentRecord(record) : cursor->GetPriorRecord(record);
          seen.push_back(code == 0 ? AmountOf(cursor->Table().DataFile(), record) : std::nullopt);
          EXPECT_EQ(seen.back(), strict ? c.strict : c.loose);
          EXPECT_EQ(record[record_layout::kStatus], record_layout::kLive);
        }
        EXPECT_EQ(seen[0], seen[1]) << c.change << ", " << c.use;
      }
    }
  }
}

}  // namespace
}  // namespace cairn
