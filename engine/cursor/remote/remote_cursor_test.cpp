// What only a remote cursor has: a twin on the server that lives as long as the cursor, a kept
// block of records read ahead that serves the next reads without a request while the twin stands
// further on, filters held by the server's session, BLOB values carried with a write, and the calls
// it refuses (11308) for want of a request.
#include "engine/cursor/remote/remote_cursor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/remote/remote_link_settings.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/remote/cursor_kinds_test_support.h"
#include "engine/server/sessions/session_handles.h"

namespace cairn {
namespace {

using cursor_kinds_testing::Caches;
using cursor_kinds_testing::RemoteDatabaseUnderTest;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using table_testing::CodeOf;

class RemoteCursorTest : public ::testing::Test {
 protected:
  RemoteCursorTest()
      : remote(Caches::kDefault, {}, [this](RemoteLinkSettings& settings, RemoteLinkHooks& hooks) {
          // Counts the requests the link sends.
          settings.RemoteTrace = true;
          hooks.OnRemoteTrace = [this](const RemoteTraceRecord& record) {
            if (record.Event == RemoteTraceEvent::kRequestSent && record.RequestCode != REQUEST_PING) ++requests_sent;
          };
        }) {}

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

  std::atomic<int64_t> requests_sent{0};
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

// A search's reply carries the record it stands on: reading that record takes no request of its
// own. Once another request has gone out on the session's link, of this cursor or another, or the
// cursor has moved, the read asks the server again and sees the record as it is.
TEST_F(RemoteCursorTest, AReadAfterASearchTakesTheRecordItsReplyCarried) {
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  Fill(cursor, 5);
  cursor.SetIndexName("ByAmount");
  CursorHandle other = remote.Database().OpenCursor({.table_name = "Items"});
  other->SetIndexName("ByAmount");
  // Another client of the same user.
  server_testing::LinkClient second(remote.Server().engine, remote.Server().MainPort(), "ann", "secret");
  second.Open();
  RemoteDatabaseHandle second_database = second.session->OpenRemoteDatabase("Company");
  CursorHandle elsewhere = second_database->OpenCursor({.table_name = "Items"});
  elsewhere->SetIndexName("ByAmount");

  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  const auto find = [&](TDataCursor& on, int32_t amount) {
    std::vector<uint8_t> wanted(record.size());
    on.InitRecord(wanted);
    on.SetFieldData(kAmount, wanted, reinterpret_cast<const uint8_t*>(&amount));
    return on.FindKey({.record = wanted});
  };
  const auto rename = [&](TDataCursor& on, int32_t amount, const std::string& name) {
    ASSERT_TRUE(find(on, amount));
    std::vector<uint8_t> changed(record.size());
    ASSERT_EQ(on.GetCurrentRecord(changed), 0);
    ASSERT_EQ(on.GetCurrentRecord(changed, RecordLock::kForEdit), 0);
    on.SetFieldData(kName, changed, reinterpret_cast<const uint8_t*>(name.c_str()));
    on.ModifyRecord(changed);
  };
  const auto read = [&] {
    int32_t amount = 0;
    char name[64] = {};
    cursor.GetFieldData(kAmount, record, {reinterpret_cast<uint8_t*>(&amount), sizeof amount});
    cursor.GetFieldData(kName, record, {reinterpret_cast<uint8_t*>(name), sizeof name});
    return std::make_pair(amount, std::string(name));
  };

  int64_t before = requests_sent;
  ASSERT_TRUE(find(cursor, 3));
  ASSERT_EQ(cursor.GetCurrentRecord(record), 0);
  EXPECT_EQ(requests_sent - before, 1);
  EXPECT_EQ(read(), std::make_pair(3, std::string()));
  // A read for an edit takes the record's lock on the server.
  before = requests_sent;
  ASSERT_EQ(cursor.GetCurrentRecord(record, RecordLock::kForEdit), 0);
  EXPECT_EQ(requests_sent - before, 1);
  cursor.CancelRecord();

  struct Case {
    const char* what;
    std::function<void()> between;  // after the search, before the read
    std::pair<int32_t, std::string> read;
  };
  const Case cases[] = {
      {"a change through another cursor of the session",
       [&] { rename(*other, 3, "other cursor"); },
       {3, "other cursor"}},
      {"a change through this cursor", [&] { rename(cursor, 3, "this cursor"); }, {3, "this cursor"}},
      {"a change by another client, then a refresh",
       [&] {
         rename(*elsewhere, 3, "elsewhere");
         cursor.Refresh();
       },
       {3, "elsewhere"}},
      {"a move", [&] { ASSERT_TRUE(cursor.SetRecordNumber(5)); }, {5, ""}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(find(cursor, 3)) << c.what;
    c.between();
    ASSERT_EQ(cursor.GetCurrentRecord(record), 0) << c.what;
    EXPECT_EQ(read(), c.read) << c.what;
  }
}

// A request that moves no record and changes nothing leaves the kept block: the next read is
// served from it, the twin still further on.
TEST_F(RemoteCursorTest, RequestsThatChangeNothingKeepTheBlock) {
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  Fill(cursor, 10);
  cursor.SetIndexName("ByAmount");
  cursor.SetBlockReadSize(4);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"the table's size", [&] { EXPECT_GT(cursor.GetTableSize(), 0); }},
      {"a flush of the buffers", [&] { cursor.FlushBuffers(); }},
  };
  for (const Case& c : cases) {
    cursor.First();
    for (int n = 0; n < 5; ++n) ASSERT_EQ(cursor.GetNextRecord(record), 0);
    ASSERT_EQ(Twin(cursor).GetRecordNumber(), 8);
    c.call();
    ASSERT_EQ(cursor.GetNextRecord(record), 0);
    EXPECT_EQ(cursor.GetRecordNumber(), 6) << c.what;
    EXPECT_EQ(Twin(cursor).GetRecordNumber(), 8) << c.what;
  }
}

// What has no request is refused (11308); the cursor stays usable after it.
TEST_F(RemoteCursorTest, CallsWithoutARequestAreRefused) {
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  Fill(cursor, 2);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.First();
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  std::unique_ptr<TExpToken> tree;
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"physical order", [&] { cursor.SetIndexByNumber(kPhysicalOrder); }},
      {"writing the full-text parameters", [&] { cursor.SetTextIndexParams({}); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf(c.call), CAIRN_REMOTEINVREQUEST) << c.what;
  }
  EXPECT_EQ(cursor.GetRecordCount(), 2);
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  EXPECT_EQ(cursor.GetRecordNumber(), 2);
}

// Filters are the server's by handles of the session: they go with the cursor's close, the session's
// cap refuses one more with the server's code, and a callback filter that raises is answered "no"
// and its error reaches the caller once the reply is in.
TEST(RemoteCursorFilters, FiltersAreTheSessionsAndTheirErrorsReachTheCaller) {
  RemoteDatabaseUnderTest remote(Caches::kDefault,
                                 [](ServerSettings& settings) { settings.Limits.MaxSessionFilters = 2; });
  std::shared_ptr<TBaseSession> session = remote.ServerSession();
  SessionHandles& handles = static_cast<TServerSession&>(*session).Handles();
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  for (int32_t amount = 1; amount <= 4; ++amount) {
    cursor.InitRecord(record);
    cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
    cursor.AppendRecord(record);
  }
  const size_t before = handles.Count();
  const FilterHandle first = cursor.AddFilter("Amount > 1");
  cursor.AddCallbackFilter([](std::span<const uint8_t>, int32_t) -> bool { throw std::runtime_error("judge"); });
  EXPECT_EQ(handles.Count(), before + 2);
  EXPECT_EQ(CodeOf([&] { cursor.AddFilter("Amount > 2"); }), CAIRN_INTERNALLIMIT);
  EXPECT_EQ(handles.Count(), before + 2);
  EXPECT_THROW(cursor.ActivateFilter(FilterHandle::kAllFilters), std::runtime_error);
  // The first filter is active, the callback filter's activation refused nothing on the server.
  EXPECT_TRUE(cursor.GetFilterState(first).active);
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  cursor.Close();
  EXPECT_EQ(handles.Count(), before);
}

// A write carries the values of the BLOBs its record holds open, which the twin stores.
TEST_F(RemoteCursorTest, AWriteCarriesTheOpenBlobsOfItsRecord) {
  CursorHandle handle = remote.Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(record);
  const std::string memo = "a memo of the record";
  cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
  cursor.Blobs().Put(kNotes, record, 0, {reinterpret_cast<const uint8_t*>(memo.data()), memo.size()});
  cursor.AppendRecord(record);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 1);
  std::vector<uint8_t> stored(record.size());
  TDataCursor& twin = Twin(cursor);
  twin.First();
  ASSERT_EQ(twin.GetNextRecord(stored), 0);
  ASSERT_EQ(twin.Blobs().Open(kNotes, stored, {}), static_cast<int32_t>(memo.size()));
  std::string read(memo.size(), '\0');
  twin.Blobs().Get(kNotes, stored, 0, {reinterpret_cast<uint8_t*>(read.data()), read.size()});
  EXPECT_EQ(read, memo);
  twin.Blobs().FreeRecord(stored);

  cursor.Blobs().FreeAll(BlobsToFree::kAll);
}

// A write of a record with two open BLOBs, the first freed on release: the twin stores both, and
// the second stays open on the client, no longer marked changed.
TEST_F(RemoteCursorTest, AWriteOfTwoBlobsFreesOnlyTheOneFreedOnRelease) {
  constexpr int16_t kMore = 5;
  CursorHandle handle =
      remote.Database().OpenCursor({.table_name = "Memos", .open = {.exclusive = true}, .leave_closed = true});
  TDataCursor& cursor = *handle;
  TableDefinition definition = cursor_testing::Definition({}, std::nullopt, 20, true);
  definition.Fields.push_back(cursor_testing::Field(kMore, "More", kFieldTypeBlob, 0, kSubtypeMemo));
  cursor.CreateTable({.definition = definition});
  cursor.Open();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(record);
  const std::string texts[] = {"freed with the write", "kept open after it"};
  const int16_t fields[] = {kNotes, kMore};
  for (int n = 0; n < 2; ++n) {
    cursor.Blobs().Open(fields[n], record, {.mode = BlobOpenMode::kReadWrite, .free_on_release = n == 0});
    cursor.Blobs().Put(fields[n], record, 0, {reinterpret_cast<const uint8_t*>(texts[n].data()), texts[n].size()});
  }
  cursor.AppendRecord(record);
  std::vector<uint8_t> stored(record.size());
  TDataCursor& twin = Twin(cursor);
  twin.First();
  ASSERT_EQ(twin.GetNextRecord(stored), 0);
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(twin.Blobs().Open(fields[n], stored, {}), static_cast<int32_t>(texts[n].size()));
    std::string read(texts[n].size(), '\0');
    twin.Blobs().Get(fields[n], stored, 0, {reinterpret_cast<uint8_t*>(read.data()), read.size()});
    EXPECT_EQ(read, texts[n]);
  }
  twin.Blobs().FreeRecord(stored);
  // The kept BLOB is still open on the client.
  std::string read(texts[1].size(), '\0');
  cursor.Blobs().Get(kMore, record, 0, {reinterpret_cast<uint8_t*>(read.data()), read.size()});
  EXPECT_EQ(read, texts[1]);
  cursor.Blobs().FreeAll(BlobsToFree::kAll);
}

// A write that fails keeps the BLOBs its record holds open, freed on release or not, on both ends as
// a local cursor keeps them: the caller may mend the record and write it again with them.
TEST_F(RemoteCursorTest, AFailedWriteKeepsItsOpenBlobsForTheNextTry) {
  CursorHandle handle =
      remote.Database().OpenCursor({.table_name = "Memos", .open = {.exclusive = true}, .leave_closed = true});
  TDataCursor& cursor = *handle;
  cursor.CreateTable({.definition = cursor_testing::Definition(
                          {{.name = "ByAmount", .fields = {kAmount}, .unique = true}}, std::nullopt, 20, true)});
  cursor.Open();
  Fill(cursor, 1);
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(record);
  int32_t amount = 1;
  cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
  const std::string text = "written on the second try";
  cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite, .free_on_release = true});
  cursor.Blobs().Put(kNotes, record, 0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(CodeOf([&] { cursor.AppendRecord(record); }), CAIRN_KEYVIOL);
  amount = 2;
  cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
  cursor.AppendRecord(record);
  TDataCursor& twin = Twin(cursor);
  twin.Last();
  std::vector<uint8_t> stored(record.size());
  ASSERT_EQ(twin.GetPriorRecord(stored), 0);
  ASSERT_EQ(twin.Blobs().Open(kNotes, stored, {}), static_cast<int32_t>(text.size()));
  std::string read(text.size(), '\0');
  twin.Blobs().Get(kNotes, stored, 0, {reinterpret_cast<uint8_t*>(read.data()), read.size()});
  EXPECT_EQ(read, text);
  twin.Blobs().FreeRecord(stored);
}

// An encrypted table whose password the server's session does not hold: the server asks the client
// while the open waits (callback 0); the client's password hook may add the password then, on the
// same connection, and say retry. Without it the open fails as a local one does (10498).
TEST_F(RemoteCursorTest, APasswordAskedDuringAWaitMayBeAddedBeforeTheAnswer) {
  {
    CursorHandle maker =
        remote.Database().OpenCursor({.table_name = "Secret", .open = {.exclusive = true}, .leave_closed = true});
    TableDefinition definition = cursor_testing::Definition();
    definition.Encrypted = true;
    definition.Password = "pw";
    maker->CreateTable({.definition = definition});
  }
  TDataSession& session = remote.Session();
  session.RemoveAllPasswords();
  struct Asked {
    TDataSession* session;
    bool give;
    int32_t times = 0;
  } asked{&session, false};
  session.SetPasswordHook({&asked, [](void* data) {
                             auto& a = *static_cast<Asked*>(data);
                             ++a.times;
                             if (a.give) a.session->AddPassword("pw");
                             return a.give;
                           }});
  EXPECT_EQ(CodeOf([&] { remote.Database().OpenCursor({.table_name = "Secret"}); }), CAIRN_NOTSUFFTABLERIGHTS);
  EXPECT_GE(asked.times, 1);
  asked.give = true;
  CursorHandle opened = remote.Database().OpenCursor({.table_name = "Secret"});
  EXPECT_TRUE(opened->Active());
  EXPECT_EQ(opened->GetTotalRecordCount(), 0);
  session.SetPasswordHook({});
}

// A change a loading stream cannot write goes to the caller's record-error hook through the server
// (callback 8): the record, the second image, the kind, whether it was a retry and the error's
// context; the hook's retry is tried again, its fail ends the load with the engine's code.
TEST_F(RemoteCursorTest, AChangeTheStreamCannotWriteAsksTheCallersHook) {
  const TableDefinition definition =
      cursor_testing::Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}, std::nullopt, 20, true);
  const int32_t nine = 9;
  // A change stream of one insert of amount 9, made from a local table of the same layout: its one
  // slot marked changed with no link.
  std::vector<uint8_t> stream;
  {
    testing_support::TempDir scratch;
    table_testing::Fixture local(scratch.path());
    CursorHandle changes =
        local.database->OpenCursor({.table_name = "Changes", .open = {.exclusive = true}, .leave_closed = true});
    changes->CreateTable({.definition = definition, .open_after = true});
    std::vector<uint8_t> record(static_cast<size_t>(changes->GetRecordSize()));
    changes->InitRecord(record);
    changes->SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&nine));
    changes->AppendRecord(record);
    TDataFile& data = dynamic_cast<LocalCursor&>(*changes).Table().DataFile();
    Pinned<TRecord> slot = data.GetRecord(1);
    slot->Data()[record_layout::kStatus] = 2;
    bytes::PutI32({slot->Data(), 5}, record_layout::kLink, 0);
    slot->SetDirty(true);
    slot.Release();
    stream = changes->SaveToStream({.mode = TableStreamMode::kChanges});
  }
  CursorHandle handle =
      remote.Database().OpenCursor({.table_name = "Target", .open = {.exclusive = true}, .leave_closed = true});
  TDataCursor& target = *handle;
  target.CreateTable({.definition = definition, .open_after = true});
  std::vector<uint8_t> record(static_cast<size_t>(target.GetRecordSize()));
  target.InitRecord(record);
  target.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&nine));
  target.AppendRecord(record);
  // The unique index came with the definition.
  EXPECT_TRUE(target.IndexExists("ByAmount"));

  struct Call {
    int32_t number;
    CursorRecordErrorKind kind;
    bool retry;
    int32_t second_amount;
    std::string table;  // of the error's context
  };
  struct State {
    std::vector<Call> calls;
    size_t amount_at = 0;
  } state;
  state.amount_at = static_cast<size_t>(target.Fields().Get(kAmount).Offset()) + 1;
  target.Hooks().SetRecordErrorHook(
      {&state, [](void* data, int32_t number, int32_t, RecordErrorAction& action, bool retry,
                  CursorRecordErrorKind kind, const std::exception_ptr& error, const uint8_t* second, const uint8_t*) {
         auto& s = *static_cast<State*>(data);
         int32_t amount = 0;
         std::memcpy(&amount, second + s.amount_at, 4);
         std::string table;
         try {
           std::rethrow_exception(error);
         } catch (const ECairnEngineError& failure) {
           table = failure.Context().Table;
         } catch (...) {
         }
         s.calls.push_back({number, kind, retry, amount, table});
         action = s.calls.size() == 1 ? RecordErrorAction::kRetry : RecordErrorAction::kFail;
       }});
  EXPECT_EQ(CodeOf([&] { target.LoadFromStream(stream, {.mode = TableStreamMode::kChanges}); }), CAIRN_KEYVIOL);
  ASSERT_EQ(state.calls.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(state.calls[i].number, 0);
    EXPECT_EQ(state.calls[i].kind, CursorRecordErrorKind::kInsert);
    EXPECT_EQ(state.calls[i].retry, i == 1);
    EXPECT_EQ(state.calls[i].second_amount, 9);
    EXPECT_NE(state.calls[i].table.find("Target"), std::string::npos) << state.calls[i].table;
  }
  EXPECT_EQ(target.GetTotalRecordCount(), 1);
  target.Hooks().SetRecordErrorHook({});
}

}  // namespace
}  // namespace cairn
