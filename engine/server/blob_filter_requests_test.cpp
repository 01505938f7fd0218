// The BLOB and filter requests through the engine's own link: a BLOB opened in the client's copy of
// its record, written, read in parts and stored with the record; its offsets, lengths and sizes
// checked against the BLOB; expression and callback filters made by handle, activated and dropped,
// capped per session and refused on another cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/expr/expression_serial.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::LinkClient;
using server_testing::ServerFixture;

constexpr int32_t kNotes = 6;
constexpr int16_t kBlobField = 3;

class BlobFilterRequestsTest : public ::testing::Test {
 protected:
  BlobFilterRequestsTest() : fixture([](ServerSettings& s) { s.Limits.MaxSessionFilters = 3; }) {
    RegisterLocalKinds();
    fixture.Start();
    folder = fixture.dir.File("Company");
    std::filesystem::create_directories(folder);
    fixture.Configuration().AddDatabase("Company", "", folder);
    fixture.AddUser("ann", "secret");
    fixture.Configuration().AddDatabaseUser("Company", "ann", kAllRights);
    table_testing::Fixture local(folder);
    local.database->CreateTable("Notes", table_testing::CounterTable(true)).Release();
    CursorHandle notes = local.database->OpenCursor({.table_name = "Notes"});
    record_size = static_cast<size_t>(notes->GetRecordSize());
    for (int32_t counter = 0; counter < kNotes; ++counter) {
      Bytes record(record_size, 0);
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
      notes->AppendRecord(record);
    }
    key_size = static_cast<size_t>(notes->GetKeySize());
    link = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "ann", "secret");
    link->Open();
    company = link->session->OpenRemoteDatabase("Company");
  }

  RemoteConnection& Link() { return *link->link; }
  int32_t OpenNotes() {
    RemoteCall make(Link(), REQUEST_CREATECURSOR);
    make.WriteInt32(company->ServerHandle());
    make.Send();
    const int32_t cursor = make.ReadInt32();
    RemoteCall open(Link(), REQUEST_OPENCURSOR);
    open.WriteInt32(cursor);
    open.WriteText("Notes");
    open.WriteBool(false);
    open.WriteBool(false);
    open.Send();
    return cursor;
  }
  // The first record as the server's cursor reads it.
  Bytes FirstRecord(int32_t cursor) {
    RemoteCall call(Link(), REQUEST_READFIRSTRECORDBLOCK);
    call.WriteInt32(cursor);
    call.WriteInt32(1);
    call.Send();
    call.ReadInt16();
    SkipState(call);
    EXPECT_EQ(call.ReadInt32(), 1);
    Bytes record(record_size);
    call.ReadBytes(record);
    return record;
  }
  // A state block; its record count.
  int32_t SkipState(RemoteCall& call) const { return server_testing::ReadCursorState(call, key_size); }
  void WriteBlobCall(RemoteCall& call, int32_t cursor, const Bytes& record) {
    call.WriteInt32(cursor);
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) {
      w.WriteNumber<uint16_t>(kBlobField);
      w.Write(record);
    }));
  }
  // Opens the record's BLOB to read and write (640); the record then holds its handle. Its size.
  int32_t OpenForWriting(int32_t cursor, Bytes& record) {
    RemoteCall open(Link(), REQUEST_OPENBLOB);
    WriteBlobCall(open, cursor, record);
    open.WriteByte(2);
    open.WriteBool(false);
    open.WriteByte(0);
    open.Send();
    open.ReadBytes(record);
    return open.ReadInt32();
  }
  static Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }
  static uint16_t CodeOf(const std::function<void()>& request) { return table_testing::CodeOf(request); }
  void WriteNoPosition(RemoteCall& call) {
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes(key_size, 0)); }));
    call.WriteBool(true);
    call.WriteBool(false);
  }

  ServerFixture fixture;
  std::string folder;
  size_t record_size = 0;
  size_t key_size = 0;
  std::unique_ptr<LinkClient> link;
  RemoteDatabaseHandle company;
};

TEST_F(BlobFilterRequestsTest, ABlobIsOpenedInItsRecordWrittenReadInPartsAndStoredWithTheRecord) {
  const int32_t cursor = OpenNotes();
  Bytes record = FirstRecord(cursor);
  EXPECT_EQ(OpenForWriting(cursor, record), 0);
  const Bytes text = Text("hello world");
  {
    RemoteCall put(Link(), REQUEST_PUTBLOB);
    WriteBlobCall(put, cursor, record);
    put.WriteInt32(0);
    put.WriteInt32(static_cast<int32_t>(text.size()));
    put.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(text); }));
    put.WriteByte(0);
    put.Send();
    put.ReadBytes(record);
  }
  auto size = [&] {
    RemoteCall call(Link(), REQUEST_GETBLOBSIZE);
    WriteBlobCall(call, cursor, record);
    call.WriteByte(0);
    call.Send();
    return call.ReadInt32();
  };
  EXPECT_EQ(size(), 11);
  auto get = [&](int32_t offset, int32_t length) {
    RemoteCall call(Link(), REQUEST_GETBLOB);
    WriteBlobCall(call, cursor, record);
    call.WriteInt32(offset);
    call.WriteInt32(length);
    call.WriteByte(0);
    call.Send();
    Bytes bytes(static_cast<size_t>(call.ReadInt32()));
    call.ReadBytes(bytes);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(get(6, 5), "world");
  EXPECT_EQ(get(11, 0), "");

  // Offsets, lengths and sizes beyond the BLOB are refused before anything is allocated.
  struct Refusal {
    const char* why;
    std::function<void()> request;
  };
  const std::vector<Refusal> refusals = {
      {"a read past the end", [&] { get(6, 6); }},
      {"a read from a negative offset", [&] { get(-1, 2); }},
      {"a read of a huge length", [&] { get(0, INT32_MAX); }},
      {"a write that leaves a gap",
       [&] {
         RemoteCall call(Link(), REQUEST_PUTBLOB);
         WriteBlobCall(call, cursor, record);
         call.WriteInt32(12);
         call.WriteInt32(1);
         call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes{'x'}); }));
         call.WriteByte(0);
         call.Send();
       }},
      {"a write whose length is not its bytes'",
       [&] {
         RemoteCall call(Link(), REQUEST_PUTBLOB);
         WriteBlobCall(call, cursor, record);
         call.WriteInt32(0);
         call.WriteInt32(1'000'000);
         call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes{'x'}); }));
         call.WriteByte(0);
         call.Send();
       }},
      {"a truncation that grows",
       [&] {
         RemoteCall call(Link(), REQUEST_TRUNCATEBLOB);
         WriteBlobCall(call, cursor, record);
         call.WriteInt32(100);
         call.WriteByte(0);
         call.Send();
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    EXPECT_EQ(CodeOf(refusal.request), CAIRN_UNCOMPRESS);
  }
  EXPECT_EQ(size(), 11);
  // A record that names no open BLOB of the cursor is the engine's refusal, not a read anywhere.
  Bytes forged = record;
  std::memset(forged.data() + 35, 0x7F, 4);
  EXPECT_NE(CodeOf([&] {
              RemoteCall call(Link(), REQUEST_GETBLOBSIZE);
              WriteBlobCall(call, cursor, forged);
              call.WriteByte(0);
              call.Send();
            }),
            0);

  {
    RemoteCall truncate(Link(), REQUEST_TRUNCATEBLOB);
    WriteBlobCall(truncate, cursor, record);
    truncate.WriteInt32(5);
    truncate.WriteByte(0);
    truncate.Send();
    truncate.ReadBytes(record);
  }
  {
    // The record write stores the BLOB with it.
    RemoteCall modify(Link(), REQUEST_MODIFYRECORD);
    modify.WriteInt32(cursor);
    WriteNoPosition(modify);
    modify.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(record); }));
    modify.WriteBool(true);
    modify.WriteBool(false);
    modify.WriteInt32(0);
    modify.Send();
  }
  {
    RemoteCall free(Link(), REQUEST_FREEALLBLOBS);
    free.WriteInt32(cursor);
    free.WriteByte(0);
    free.Send();
  }
  table_testing::Fixture check(folder);
  CursorHandle notes = check.database->OpenCursor({.table_name = "Notes"});
  Bytes stored(record_size);
  ASSERT_EQ(notes->GetNextRecord(stored), 0);
  ASSERT_EQ(notes->Blobs().Open(kBlobField, stored, {}), 5);
  Bytes value(5);
  notes->Blobs().Get(kBlobField, stored, 0, value);
  EXPECT_EQ(value, Text("hello"));
}

// Writing into an open BLOB needs the update right, as the record write that stores it does: a user
// who may only read is refused before the BLOB changes.
TEST_F(BlobFilterRequestsTest, AReaderPutsNothingIntoABlob) {
  fixture.AddUser("bob", "secret");
  fixture.Configuration().AddDatabaseUser("Company", "bob", 1);
  company.Reset();
  link = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), "bob", "secret");
  link->Open();
  company = link->session->OpenRemoteDatabase("Company");
  const int32_t cursor = OpenNotes();
  Bytes record = FirstRecord(cursor);
  EXPECT_EQ(OpenForWriting(cursor, record), 0);
  struct Refusal {
    const char* why;
    std::function<void()> request;
  };
  const std::vector<Refusal> refusals = {
      {"a write",
       [&] {
         RemoteCall call(Link(), REQUEST_PUTBLOB);
         WriteBlobCall(call, cursor, record);
         call.WriteInt32(0);
         call.WriteInt32(1);
         call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes{'x'}); }));
         call.WriteByte(0);
         call.Send();
       }},
      {"a truncation",
       [&] {
         RemoteCall call(Link(), REQUEST_TRUNCATEBLOB);
         WriteBlobCall(call, cursor, record);
         call.WriteInt32(0);
         call.WriteByte(0);
         call.Send();
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    EXPECT_EQ(CodeOf(refusal.request), CAIRN_REMOTENOTAUTH);
  }
  RemoteCall size(Link(), REQUEST_GETBLOBSIZE);
  WriteBlobCall(size, cursor, record);
  size.WriteByte(0);
  size.Send();
  EXPECT_EQ(size.ReadInt32(), 0);
}

// A record write names the BLOBs open on its copy by the handles the record holds and carries their
// values, which the server puts into its open BLOBs before it writes; a handle the record does not
// hold, a size that is not its bytes' and more changes than BLOB fields are refused, and the
// stored record stays as it was.
TEST_F(BlobFilterRequestsTest, ARecordWriteCarriesTheValuesOfItsOpenBlobs) {
  const int32_t cursor = OpenNotes();
  Bytes record = FirstRecord(cursor);
  OpenForWriting(cursor, record);
  // The field's null byte at 35, then its first-block slot, which holds the handle.
  int32_t handle = 0;
  std::memcpy(&handle, record.data() + 36, 4);
  ASSERT_LT(handle, 0);
  struct Change {
    int32_t handle;
    int32_t size;
    std::string bytes;
  };
  auto modify = [&](int32_t count, const std::vector<Change>& changes) {
    RemoteCall call(Link(), REQUEST_MODIFYRECORD);
    call.WriteInt32(cursor);
    WriteNoPosition(call);
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) {
      w.Write(record);
      w.WriteBool(false);
      w.WriteBool(false);
      w.WriteNumber<int32_t>(count);
      for (const Change& change : changes) {
        w.WriteNumber<int32_t>(change.handle);
        w.WriteBool(false);
        w.WriteNumber<int32_t>(change.size);
        if (change.size > 0) w.Write(Text(change.bytes));
      }
    }));
    call.Send();
  };
  const auto stored = [&] {
    table_testing::Fixture check(folder);
    CursorHandle notes = check.database->OpenCursor({.table_name = "Notes"});
    Bytes first(record_size);
    EXPECT_EQ(notes->GetNextRecord(first), 0);
    Bytes value(static_cast<size_t>(notes->Blobs().Open(kBlobField, first, {})));
    notes->Blobs().Get(kBlobField, first, 0, value);
    return std::string(value.begin(), value.end());
  };
  struct Refusal {
    const char* why;
    int32_t count;
    std::vector<Change> changes;
    uint16_t code;
  };
  const Refusal refusals[] = {
      {"a handle the record does not hold", 1, {{-999, 2, "no"}}, CAIRN_INVALIDBLOBHANDLE},
      {"a size that is not its bytes'", 1, {{handle, 1'000, "short"}}, CAIRN_UNCOMPRESS},
      {"more changes than BLOB fields", 2, {{handle, 2, "ab"}, {handle, 2, "cd"}}, CAIRN_UNCOMPRESS},
      {"a negative count", -1, {}, CAIRN_UNCOMPRESS},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.why);
    EXPECT_EQ(CodeOf([&] { modify(refusal.count, refusal.changes); }), refusal.code);
    EXPECT_EQ(stored(), "");
  }
  modify(1, {{handle, 5, "hello"}});
  EXPECT_EQ(stored(), "hello");
}

TEST_F(BlobFilterRequestsTest, FiltersAreMadeByHandleActivatedDroppedAndCappedPerSession) {
  // The tree a client sends: the one its own cursor makes from the text.
  table_testing::Fixture local(folder);
  CursorHandle twin = local.database->OpenCursor({.table_name = "Notes"});
  const FilterHandle made = twin->AddFilter("Counter >= 2");
  Bytes tree;
  WriteExpression(twin->FilterSource(made), tree);

  const int32_t cursor = OpenNotes();
  auto add = [&](int32_t on) {
    RemoteCall call(Link(), REQUEST_ADDEXPRFILTER);
    call.WriteInt32(on);
    call.WriteInt32(static_cast<int32_t>(tree.size()));
    call.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(tree); }));
    call.WriteBool(true);
    call.WriteBool(false);
    call.WriteBool(true);
    call.Send();
    const int32_t handle = call.ReadInt32();
    call.ReadByte();
    return handle;
  };
  auto filter_call = [&](uint16_t code, int32_t on, int32_t filter) {
    RemoteCall call(Link(), code);
    call.WriteInt32(on);
    WriteNoPosition(call);
    call.WriteInt32(filter);
    call.Send();
    if (code == REQUEST_ACTIVATEFILTER) call.ReadDouble();
    return SkipState(call);
  };
  const int32_t filter = add(cursor);
  EXPECT_EQ(filter_call(REQUEST_ACTIVATEFILTER, cursor, filter), kNotes - 2);
  EXPECT_EQ(filter_call(REQUEST_DEACTIVATEFILTER, cursor, filter), kNotes);

  // The callback filter asks the client about each record; it keeps the even counters.
  int32_t asked = 0;
  int32_t callback_filter = 0;
  {
    RemoteCall call(Link(), REQUEST_ADDCALLBACKFILTER);
    call.WriteInt32(cursor);
    call.WriteBool(false);
    call.WriteBool(false);
    call.Send();
    callback_filter = call.ReadInt32();
  }
  {
    RemoteCall call(Link(), REQUEST_ACTIVATEFILTER);
    call.WriteInt32(cursor);
    WriteNoPosition(call);
    call.WriteInt32(callback_filter);
    call.Send([&](int16_t kind) {
      ASSERT_EQ(kind, 1);
      Bytes record(record_size);
      call.ReadBytes(record);
      call.ReadInt32();
      int32_t counter = 0;
      std::memcpy(&counter, record.data() + table_testing::kCounter + 1, 4);
      ++asked;
      Link().AnswerCallback({{static_cast<uint8_t>(counter % 2 == 0 ? 1 : 0)}});
    });
    call.ReadDouble();
    SkipState(call);
  }
  EXPECT_GT(asked, 0);

  // Refused: a handle of another cursor, handle 0, one filter over the session's three.
  const int32_t other = OpenNotes();
  const int32_t others = add(other);
  EXPECT_EQ(CodeOf([&] { filter_call(REQUEST_ACTIVATEFILTER, cursor, others); }), CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(CodeOf([&] { filter_call(REQUEST_ACTIVATEFILTER, cursor, 0); }), CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(CodeOf([&] { add(cursor); }), CAIRN_INTERNALLIMIT);
  // A dropped filter frees its place and its handle.
  filter_call(REQUEST_DROPFILTER, cursor, filter);
  EXPECT_EQ(CodeOf([&] { filter_call(REQUEST_ACTIVATEFILTER, cursor, filter); }), CAIRN_REMOTEINVREQUEST);
  EXPECT_NE(add(cursor), 0);
  // A damaged tree is refused and makes no filter.
  tree.resize(tree.size() / 2);
  EXPECT_EQ(CodeOf([&] { add(other); }), CAIRN_REMOTEINVREQUEST);
}

}  // namespace
}  // namespace cairn
