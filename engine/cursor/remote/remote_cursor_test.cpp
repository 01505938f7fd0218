// What only a remote cursor has: a twin on the server that lives as long as the cursor, a kept
// block of records read ahead that serves the next reads without a request while the twin stands
// further on, and the calls it refuses (11308) until the server answers their requests.
#include "engine/cursor/remote/remote_cursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/remote/cursor_kinds_test_support.h"
#include "engine/server/sessions/session_handles.h"

namespace cairn {
namespace {

using cursor_kinds_testing::Caches;
using cursor_kinds_testing::RemoteDatabaseUnderTest;
using cursor_testing::kAmount;
using cursor_testing::kNotes;
using table_testing::CodeOf;

class RemoteCursorTest : public ::testing::Test {
 protected:
  RemoteCursorTest() : remote(Caches::kDefault) {}

  SessionHandles& Handles() {
    session = remote.ServerSession();
    return static_cast<TServerSession&>(*session).Handles();
  }
  TDataCursor& Twin(const TDataCursor& cursor) {
    return Handles().Get<ServedCursor>(static_cast<const RemoteCursor&>(cursor).RemoteHandle()).Cursor();
  }
  void Fill(TDataCursor& cursor, int32_t count) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    for (int32_t amount = 1; amount <= count; ++amount) {
      cursor.InitRecord(record);
      cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
      cursor.AppendRecord(record);
    }
  }

  RemoteDatabaseUnderTest remote;
  std::shared_ptr<TBaseSession> session;
};

TEST_F(RemoteCursorTest, TheTwinLivesAsLongAsTheCursor) {
  const size_t before = Handles().Count();
  CursorHandle cursor = remote.Database().OpenCursor({.table_name = "Items", .leave_closed = true});
  EXPECT_EQ(Handles().Count(), before + 1);
  EXPECT_FALSE(Twin(*cursor).Active());
  cursor->Open();
  EXPECT_TRUE(Twin(*cursor).Active());
  EXPECT_EQ(Twin(*cursor).RealTableName(), "Items");
  cursor->Close();
  EXPECT_FALSE(Twin(*cursor).Active());
  cursor.Reset();
  EXPECT_EQ(Handles().Count(), before);
}

// The twin runs a block ahead; the client reads from the kept block without a request, and the
// next request that carries its position puts the twin back where the client stands.
TEST_F(RemoteCursorTest, AKeptBlockServesReadsWhileTheTwinStandsFurtherOn) {
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  Fill(cursor, 10);
  cursor.SetIndexName("ByAmount");
  cursor.SetBlockReadSize(4);
  cursor.First();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  struct Step {
    int32_t client;  // the record number the client stands on after the read
    int32_t twin;    // the twin's
  };
  for (const Step step : {Step{1, 4}, Step{2, 4}, Step{3, 4}, Step{4, 4}, Step{5, 8}, Step{6, 8}}) {
    ASSERT_EQ(cursor.GetNextRecord(record), 0);
    EXPECT_EQ(cursor.GetRecordNumber(), step.client);
    EXPECT_EQ(Twin(cursor).GetRecordNumber(), step.twin) << step.client;
  }
  // An unlock leaves the block; a read of the current record brings the twin back to record 6.
  cursor.UnlockSemaphore(1);
  EXPECT_EQ(Twin(cursor).GetRecordNumber(), 8);
  std::vector<uint8_t> current(record.size());
  ASSERT_EQ(cursor.GetCurrentRecord(current), 0);
  EXPECT_EQ(Twin(cursor).GetRecordNumber(), 6);
  EXPECT_EQ(current, record);
  // The rest of the old block is gone: the next read asks again, from record 6.
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  EXPECT_EQ(cursor.GetRecordNumber(), 7);
  EXPECT_EQ(Twin(cursor).GetRecordNumber(), 10);
}

// Each refusal names the table; the cursor stays usable after it.
TEST_F(RemoteCursorTest, CallsTheServerDoesNotAnswerYetAreRefused) {
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  Fill(cursor, 2);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.First();
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"a filter", [&] { cursor.AddFilter("Amount > 1"); }},
      {"a callback filter", [&] { cursor.AddCallbackFilter([](std::span<const uint8_t>, int32_t) { return true; }); }},
      {"a BLOB", [&] { cursor.Blobs().Open(kNotes, record, {}); }},
      {"the full-text parameters", [&] { cursor.GetTextIndexParams(); }},
      {"physical order", [&] { cursor.SetIndexByNumber(kPhysicalOrder); }},
      {"emptying the table", [&] { cursor.EmptyTable(); }},
      {"adding an index", [&] { cursor.AddSecondaryIndex({}); }},
      {"a stream", [&] { cursor.SaveToStream({}); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf(c.call), CAIRN_REMOTEINVREQUEST) << c.what;
  }
  cursor.Blobs().FreeAll(BlobsToFree::kAll);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  EXPECT_EQ(cursor.GetRecordNumber(), 2);
}

}  // namespace
}  // namespace cairn
