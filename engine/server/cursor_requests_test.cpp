// The cursor requests through the engine's own link: a cursor made in a database by its handle,
// moved and read by the state it replies, the read-ahead and the return to the client's position
// after it, the writes with their rights, and the refusals of handles and counts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/formats/data_file_header.h"
#include "engine/core/formats/index_file_header.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::LinkClient;
using server_testing::ServerFixture;

// The cursor state as a client keeps it. ReadState fills it from a reply, and WritePosition sends
// its bookmark, bof and eof back with the next request to say where the client stands.
struct CursorState {
  int32_t record_number = 0;
  int32_t record_count = 0;
  int32_t physical_count = 0;
  int32_t total_count = 0;
  Bytes bookmark;
  bool bof = false;
  bool eof = false;
};

class CursorRequestsTest : public ::testing::Test {
 protected:
  // The server runs first, then gets the database and its two users, and the ledger is written
  // last by a local engine working directly on the folder. That engine ends with the constructor,
  // before a test connects a client.
  CursorRequestsTest() {
    RegisterLocalKinds();
    fixture.Start();
    const std::string folder = fixture.dir.File("Company");
    std::filesystem::create_directories(folder);
    fixture.Configuration().AddDatabase("Company", "", folder);
    // ann holds all rights. bob holds the mask 1, which lets him read and nothing else; the
    // refusal tests depend on that.
    for (const auto& [user, rights] : {std::pair{"ann", kAllRights}, std::pair{"bob", 1}}) {
      fixture.AddUser(user, "secret");
      fixture.Configuration().AddDatabaseUser("Company", user, rights);
    }
    table_testing::Fixture local(folder);
    local.database->CreateTable("Ledger", table_testing::CounterTable()).Release();
    CursorHandle ledger = local.database->OpenCursor({.table_name = "Ledger"});
    // The counters run from 0 to 4, so the record with number n holds the counter n - 1. Many
    // expected values below rest on this.
    for (int32_t counter = 0; counter < 5; ++counter) {
      Bytes record(static_cast<size_t>(ledger->GetRecordSize()), 0);
      // A field is a null byte followed by its value. The 1 says that there is a value, and the
      // four bytes of the counter come right after it.
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
      ledger->AppendRecord(record);
    }
  }

  using Client = server_testing::CompanyClient;
  Client Connect(const std::string& user) { return server_testing::ConnectCompany(fixture, user); }
  // Returns the handle of a cursor that has no table yet; Open gives it one. As in the other
  // helpers, the arguments are written, the request is sent, and the reply is read back in the
  // server's order.
  int32_t MakeCursor(Client& client, int32_t database) {
    RemoteCall call(*client.link->link, REQUEST_CREATECURSOR);
    call.WriteInt32(database);
    call.Send();
    return call.ReadInt32();
  }
  // What an open replies before the state: the table's structure when the session had the table
  // open nowhere else.
  struct Structure {
    bool present = false;
    bool read_only = false;
    Bytes data_header;
    std::string password;
    std::vector<std::string> fields;
  };
  // Opens a table and reads the reply to its end. The caller must know whether a structure comes,
  // because nothing here can tell: with the wrong flag, the bytes of the structure would be read
  // as the state, or the state as the structure.
  Structure Open(Client& client, int32_t cursor, const std::string& table, bool expect_structure) {
    RemoteCall call(*client.link->link, REQUEST_OPENCURSOR);
    call.WriteInt32(cursor);
    call.WriteText(table);
    call.WriteBool(false);
    call.WriteBool(false);
    call.Send();
    // The reply does not say how long a record or a key is, so both are taken from the server's
    // own cursor. This has to follow Send, when the table is open, and precede ReadState, which
    // needs the key size.
    TDataCursor& served = ServedCursorOf(client, cursor);
    record_size = static_cast<size_t>(served.GetRecordSize());
    key_size = static_cast<size_t>(served.GetKeySize());
    Structure structure;
    if (expect_structure) {
      structure.present = true;
      structure.read_only = call.ReadBool();
      EXPECT_FALSE(call.ReadBool());
      structure.data_header.resize(512);
      call.ReadBytes(structure.data_header);
      structure.password = call.ReadText();
      // Two descriptors are read because the ledger has two fields. A table with another number of
      // fields cannot go through this helper with its structure.
      for (int i = 0; i < 2; ++i) {
        FieldDescriptor field;
        call.ReadBytes(field.Bytes());
        structure.fields.push_back(field.Name());
      }
      Bytes image(512);
      call.ReadBytes(image);
      IndexDescriptor index;
      call.ReadBytes(index.Bytes());  // the primary; the ledger has no secondary index
      call.ReadBytes(index.Bytes());  // the full-text slot
      call.ReadBytes(image);
    }
    ReadState(call);
    EXPECT_EQ(call.ReadByte(), served.IndexNumber());
    return structure;
  }
  // Reaches past the link to the cursor object that the server holds for this handle. The session
  // is kept in a member so that the returned reference stays valid after the call; the next call
  // may replace it.
  TDataCursor& ServedCursorOf(Client& client, int32_t cursor) {
    session = fixture.server->Sessions().Find(client.link->link->SessionId());
    return static_cast<TServerSession&>(*session).Handles().Get<ServedCursor>(cursor).Cursor();
  }
  // For the first ledger cursor of a session only, since it expects the structure. A further one
  // has to call Open with false.
  int32_t LedgerCursor(Client& client) {
    const int32_t id = MakeCursor(client, client.company->ServerHandle());
    Open(client, id, "Ledger", true);
    return id;
  }
  // The order of the reads is the order of the reply. The values no test needs are still read,
  // because skipping one would shift all that follow. key_size must already be set, so a table has
  // to have been opened before.
  CursorState ReadState(RemoteCall& call) const {
    CursorState state;
    state.record_number = call.ReadInt32();
    call.ReadInt32();
    state.record_count = call.ReadInt32();
    state.physical_count = call.ReadInt32();
    call.ReadInt32();
    call.ReadDouble();
    state.total_count = call.ReadInt32();
    state.bookmark.resize(key_size);
    call.ReadBytes(state.bookmark);
    state.bof = call.ReadBool();
    state.eof = call.ReadBool();
    return state;
  }
  // Skips the null byte without looking at it, so a record of zeros gives 0. The copy avoids
  // reading an int32 from an address that may not be aligned for one.
  static int32_t CounterOf(const Bytes& record) {
    int32_t value = 0;
    std::memcpy(&value, record.data() + table_testing::kCounter + 1, 4);
    return value;
  }
  // The bookmark is brought to the key size first, so a state that was never filled is sent as
  // zeros of the right length.
  void WritePosition(RemoteCall& call, const CursorState& at) const {
    Bytes bookmark = at.bookmark;
    bookmark.resize(key_size);
    call.WriteItems(Items([&](ItemWriter& w) { w.Write(bookmark); }));
    call.WriteBool(at.bof);
    call.WriteBool(at.eof);
  }
  static Bytes Items(const std::function<void(ItemWriter&)>& write) { return server_testing::Payload(write); }
  // Serves the requests that take nothing but the cursor handle and answer with nothing but the
  // state.
  CursorState Move(Client& client, uint16_t code, int32_t cursor) {
    RemoteCall call(*client.link->link, code);
    call.WriteInt32(cursor);
    call.Send();
    return ReadState(call);
  }
  // Reads up to n records forward from the client's position: per record its status, state and
  // counter.
  struct ReadGroup {
    int16_t status;
    CursorState state;
    int32_t counter;
  };
  // The reply holds one group per record and ends early with the first status that is not 0. That
  // last group still carries a record's bytes, so they are read before the loop stops. With n of 0
  // nothing is read and the result is empty.
  std::vector<ReadGroup> Next(Client& client, int32_t cursor, const CursorState& at, int32_t n) {
    RemoteCall call(*client.link->link, REQUEST_GETNEXTRECORD);
    call.WriteInt32(cursor);
    WritePosition(call, at);
    call.WriteInt32(n);
    call.Send();
    std::vector<ReadGroup> reads;
    for (int32_t i = 0; i < n; ++i) {
      // Braces evaluate their parts from left to right, so the status is read before the state.
      // With function arguments that order would not be certain.
      ReadGroup read{call.ReadInt16(), ReadState(call), 0};
      Bytes record(record_size);
      call.ReadBytes(record);
      read.counter = CounterOf(record);
      reads.push_back(read);
      if (read.status != 0) break;
    }
    return reads;
  }
  // The current record as the server reads it at the client's position.
  int32_t Current(Client& client, int32_t cursor, const CursorState& at) {
    // The position goes along so that the server can first return to the client's record if a
    // read-ahead has moved its cursor on.
    RemoteCall call(*client.link->link, REQUEST_GETCURRECORD);
    call.WriteInt32(cursor);
    WritePosition(call, at);
    call.WriteItems(Items([&](ItemWriter& w) { w.Write(Bytes(record_size, 0)); }));
    call.WriteBool(false);
    call.Send();
    EXPECT_EQ(call.ReadInt16(), 0);
    ReadState(call);
    Bytes record(record_size);
    call.ReadBytes(record);
    return CounterOf(record);
  }
  // Returns the error code of the request, 0 when it went through. A size of 0 stands for the
  // right record size; another one is for sending a record the server has to refuse.
  uint16_t Append(Client& client, int32_t cursor, const CursorState& at, int32_t counter, size_t size = 0) {
    return table_testing::CodeOf([&] {
      Bytes record(size == 0 ? record_size : size, 0);
      record[table_testing::kCounter] = 1;
      std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
      RemoteCall call(*client.link->link, REQUEST_APPENDRECORD);
      call.WriteInt32(cursor);
      WritePosition(call, at);
      call.WriteItems(Items([&](ItemWriter& w) { w.Write(record); }));
      call.WriteBool(true);
      call.WriteInt32(0);
      call.Send();
    });
  }

  // A record block reply taken apart: records, counters and bookmarks at the same index belong to
  // the same record.
  struct Block {
    int16_t status = 0;
    CursorState state;
    std::vector<int32_t> counters;
    std::vector<Bytes> records;
    std::vector<Bytes> bookmarks;
  };
  // Reads a record block reply: int16 status; state; count; the records; their bookmarks.
  Block ReadBlock(RemoteCall& call) {
    // All records come first and all bookmarks after them, so both are read whole and then cut up.
    // With three records, the record at index 2 runs from 2 * record_size to 3 * record_size, and
    // its bookmark from 2 * key_size to 3 * key_size.
    Block read;
    read.status = call.ReadInt16();
    read.state = ReadState(call);
    const int32_t got = call.ReadInt32();
    Bytes records(static_cast<size_t>(got) * record_size);
    call.ReadBytes(records);
    Bytes bookmarks(static_cast<size_t>(got) * key_size);
    call.ReadBytes(bookmarks);
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
      read.records.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(i * record_size),
                                records.begin() + static_cast<std::ptrdiff_t>((i + 1) * record_size));
      read.counters.push_back(CounterOf(read.records.back()));
      read.bookmarks.emplace_back(bookmarks.begin() + static_cast<std::ptrdiff_t>(i * key_size),
                                  bookmarks.begin() + static_cast<std::ptrdiff_t>((i + 1) * key_size));
    }
    return read;
  }
  Block FirstBlock(Client& client, int32_t cursor, int32_t count) {
    RemoteCall call(*client.link->link, REQUEST_READFIRSTRECORDBLOCK);
    call.WriteInt32(cursor);
    call.WriteInt32(count);
    call.Send();
    return ReadBlock(call);
  }
  // A record with just its counter set; the remaining fields stay zero, null bytes included.
  static Bytes CounterRecord(size_t size, int32_t counter) {
    Bytes record(size, 0);
    record[table_testing::kCounter] = 1;
    std::memcpy(record.data() + table_testing::kCounter + 1, &counter, 4);
    return record;
  }

  // A clone of the current record at the client's position, with the bytes of its n BLOB fields.
  struct Cloned {
    Bytes record;
    std::vector<Bytes> blobs;
  };
  // The caller says how many BLOB fields the table has, since the reply does not. Each one comes
  // as its length and then its bytes; an empty one is a length of 0 with nothing behind it.
  Cloned Clone(Client& client, int32_t cursor, const CursorState& at, int blob_fields) {
    RemoteCall call(*client.link->link, REQUEST_CLONECURRECORD);
    call.WriteInt32(cursor);
    WritePosition(call, at);
    call.Send();
    EXPECT_EQ(call.ReadInt16(), 0);
    ReadState(call);
    Cloned cloned{Bytes(record_size), {}};
    call.ReadBytes(cloned.record);
    for (int i = 0; i < blob_fields; ++i) {
      cloned.blobs.emplace_back(static_cast<size_t>(call.ReadInt32()));
      if (!cloned.blobs.back().empty()) call.ReadBytes(cloned.blobs.back());
    }
    return cloned;
  }

  ServerFixture fixture;
  std::shared_ptr<TBaseSession> session;
  // Both sizes belong to the table opened last, and the helpers cut each reply by them. A test
  // that switched between tables of different shapes would have to set them again.
  size_t record_size = 0;
  size_t key_size = 0;
};

TEST_F(CursorRequestsTest, AReadAheadRunsPastTheClientAndTheNextPositionPutsTheCursorBack) {
  Client ann = Connect("ann");
  const int32_t cursor = LedgerCursor(ann);
  const CursorState first = Move(ann, REQUEST_SETTOBEGIN, cursor);
  EXPECT_TRUE(first.bof);
  EXPECT_EQ(first.record_count, 5);
  EXPECT_EQ(first.total_count, 5);
  EXPECT_EQ(first.physical_count, 5);

  // One record: the cursor stays where the client is, so a position block moves nothing.
  const std::vector<ReadGroup> one = Next(ann, cursor, first, 1);
  // After a read of one record, client and server stand on the same one, so the server has no
  // reason to use the bookmark sent with the next request.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].status, 0);
  EXPECT_EQ(one[0].counter, 0);
  EXPECT_EQ(one[0].state.record_number, 1);
  CursorState elsewhere = one[0].state;
  // Filled with junk on purpose: if the server did go by this bookmark, it could not answer with
  // the record of counter 0.
  elsewhere.bookmark.assign(key_size, 0xEE);
  EXPECT_EQ(Current(ann, cursor, elsewhere), 0);

  // Five asked with four left: four records, then the end with its status.
  const std::vector<ReadGroup> ahead = Next(ann, cursor, one[0].state, 5);
  // The client stands on record 1 of 5, so the records with counters 1 to 4 follow and the fifth
  // group reports the end. The server's cursor is now well past the record the client shows.
  ASSERT_EQ(ahead.size(), 5u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ahead[i].status, 0);
    EXPECT_EQ(ahead[i].counter, i + 1);
  }
  EXPECT_NE(ahead[4].status, 0);
  EXPECT_TRUE(ahead[4].state.eof);
  // The client shows the second record: the next request puts the server's cursor back there.
  EXPECT_EQ(Current(ann, cursor, ahead[0].state), 1);
  // Nothing asked, nothing read.
  EXPECT_TRUE(Next(ann, cursor, ahead[0].state, 0).empty());

  const CursorState last = Move(ann, REQUEST_SETTOEND, cursor);
  EXPECT_TRUE(last.eof);
}

TEST_F(CursorRequestsTest, RecordBlocksCarryTheirRecordsAndBookmarksAndPositionOtherRequests) {
  Client ann = Connect("ann");
  const int32_t cursor = LedgerCursor(ann);
  // Sends any of the block reads. The absolute one takes the number of its first record as well,
  // ahead of the count.
  auto block = [&](uint16_t code, int32_t count, int32_t number = 0) {
    RemoteCall call(*ann.link->link, code);
    call.WriteInt32(cursor);
    if (code == REQUEST_READABSOLUTERECORDBLOCK) call.WriteInt32(number);
    call.WriteInt32(count);
    call.Send();
    return ReadBlock(call);
  };
  const Block first = block(REQUEST_READFIRSTRECORDBLOCK, 3);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.counters, (std::vector<int32_t>{0, 1, 2}));
  // After a block the cursor stands on the last record read, so the next block goes on with the
  // record of counter 3.
  EXPECT_EQ(first.state.record_number, 3);
  const Block rest = block(REQUEST_READNEXTRECORDBLOCK, 5);
  // Five were asked for and two were left. The block brings those two together with the end
  // status, so a status other than 0 does not mean an empty block.
  EXPECT_EQ(rest.status, CAIRN_EOF);
  EXPECT_EQ(rest.counters, (std::vector<int32_t>{3, 4}));
  // A last block reads backwards from the end, so the records come in falling order.
  EXPECT_EQ(block(REQUEST_READLASTRECORDBLOCK, 2).counters, (std::vector<int32_t>{4, 3}));
  // Record numbers start at 1, so two records from number 2 are those with counters 1 and 2.
  EXPECT_EQ(block(REQUEST_READABSOLUTERECORDBLOCK, 2, 2).counters, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(block(REQUEST_READNEXTRECORDBLOCK, 0).counters.size(), 0u);
  // No message could hold this many records, so the count itself is refused.
  EXPECT_EQ(table_testing::CodeOf([&] { block(REQUEST_READFIRSTRECORDBLOCK, 1 << 30); }), CAIRN_UNCOMPRESS);

  // A bookmark of a block finds its record again.
  {
    RemoteCall call(*ann.link->link, REQUEST_SETTOBOOKMARK);
    call.WriteInt32(cursor);
    // The bookmark at index 1 belongs to the second record, hence record number 2 below.
    call.WriteItems(Items([&](ItemWriter& w) { w.Write(first.bookmarks[1]); }));
    call.WriteBool(false);
    call.WriteBool(false);
    call.Send();
    EXPECT_TRUE(call.ReadBool());
    EXPECT_EQ(ReadState(call).record_number, 2);
  }
  // A cursor stands where another of the session stands; one of another session is refused.
  const int32_t other = MakeCursor(ann, ann.company->ServerHandle());
  // The session has the ledger open through the first cursor, so no structure comes.
  Open(ann, other, "Ledger", false);
  const Block fourth = block(REQUEST_READABSOLUTERECORDBLOCK, 1, 4);
  // The request names the cursor to move and then the one to follow, each with the client's
  // position in it. The same state serves for both here.
  auto set_to = [&](int32_t target, int32_t source, const CursorState& at) {
    RemoteCall call(*ann.link->link, REQUEST_SETTOCURSOR);
    call.WriteInt32(target);
    WritePosition(call, at);
    call.WriteInt32(source);
    WritePosition(call, at);
    call.Send();
    return ReadState(call);
  };
  EXPECT_EQ(set_to(other, cursor, fourth.state).record_number, 4);
  Client bob = Connect("bob");
  // bob's session is a new one, so his first open brings the structure although ann has the table
  // open. His handle means nothing in ann's session.
  const int32_t bobs = LedgerCursor(bob);
  EXPECT_EQ(table_testing::CodeOf([&] { set_to(other, bobs, fourth.state); }), CAIRN_REMOTEINVREQUEST);
}

TEST_F(CursorRequestsTest, AnOpenSendsTheTableStructureOnceAndNeverItsPassword) {
  Client ann = Connect("ann");
  Client bob = Connect("bob");
  // The first open in the session, so the structure comes with it and can be checked against the
  // ledger.
  const Structure first = Open(ann, MakeCursor(ann, ann.company->ServerHandle()), "Ledger", true);
  EXPECT_FALSE(first.read_only);
  EXPECT_EQ(first.fields, (std::vector<std::string>{"Counter", "Owner"}));
  EXPECT_EQ(first.password, "");
  // The session has the table open already: no structure again.
  Open(ann, MakeCursor(ann, ann.company->ServerHandle()), "Ledger", false);
  // A user who may only read gets a read-only table, however writable its files are.
  EXPECT_TRUE(Open(bob, MakeCursor(bob, bob.company->ServerHandle()), "Ledger", true).read_only);
  // A table name is one path component.
  const int32_t stray = MakeCursor(ann, ann.company->ServerHandle());
  // The name would leave the database's folder. The open throws before any reply is read, so the
  // flag for the structure plays no part.
  EXPECT_EQ(table_testing::CodeOf([&] { Open(ann, stray, "../Ledger", false); }), kErrorInvalidTableName);
  // The refused open leaves the cursor in place but without a table.
  EXPECT_FALSE(ServedCursorOf(ann, stray).Active());
}

TEST_F(CursorRequestsTest, WritesNeedTheirRightsAndHandlesAndCountsAreChecked) {
  Client ann = Connect("ann");
  Client bob = Connect("bob");
  const int32_t anns = LedgerCursor(ann);
  const CursorState at = Move(ann, REQUEST_SETTOBEGIN, anns);
  // Code 0 means that the append went through, so the table now holds six records.
  EXPECT_EQ(Append(ann, anns, at, 77), 0);
  const int32_t bobs = LedgerCursor(bob);
  const CursorState bob_at = Move(bob, REQUEST_SETTOBEGIN, bobs);
  // bob's session sees the record ann has just added.
  EXPECT_EQ(bob_at.record_count, 6);

  auto free_cursor = [&](Client& client, int32_t id) {
    return table_testing::CodeOf([&] {
      RemoteCall call(*client.link->link, REQUEST_FREECURSOR);
      call.WriteInt32(id);
      call.Send();
    });
  };
  // Each request here must fail with its own code: one for missing rights, one for a handle that
  // is not a cursor or database of this session, and one for sizes and counts that do not fit.
  const struct {
    const char* what;
    std::function<uint16_t()> request;
    uint16_t code;
  } refused[] = {
      {"an append without the insert right", [&] { return Append(bob, bobs, bob_at, 78); }, CAIRN_REMOTENOTAUTH},
      {"a record of another size", [&] { return Append(ann, anns, at, 79, record_size + 1); }, CAIRN_UNCOMPRESS},
      {"another session's cursor", [&] { return Append(ann, bobs, at, 80); }, CAIRN_REMOTEINVREQUEST},
      {"a database handle for a cursor", [&] { return Append(ann, ann.company->ServerHandle(), at, 81); },
       CAIRN_REMOTEINVREQUEST},
      {"more records than one message holds",
       [&] { return table_testing::CodeOf([&] { Next(ann, anns, at, 1 << 30); }); }, CAIRN_UNCOMPRESS},
      {"a cursor made in a cursor",
       [&] {
         return table_testing::CodeOf([&] {
           RemoteCall call(*ann.link->link, REQUEST_CREATECURSOR);
           call.WriteInt32(anns);
           call.Send();
         });
       },
       CAIRN_REMOTEINVREQUEST},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.request(), c.code);
  }
  // Still six: none of the refused requests above has added a record.
  EXPECT_EQ(Move(ann, REQUEST_SETTOBEGIN, anns).record_count, 6);

  // A freed cursor's handle names nothing; closing the database frees the cursors made in it.
  EXPECT_EQ(free_cursor(ann, anns), 0);
  EXPECT_EQ(table_testing::CodeOf([&] { Move(ann, REQUEST_SETTOBEGIN, anns); }), CAIRN_REMOTEINVREQUEST);
  // The structure comes again, because the cursor just freed was the only one the session had on
  // the ledger.
  const int32_t again = LedgerCursor(ann);
  // Closing the database is all that happens here; the cursor is never freed by a request of its
  // own, yet its handle must be gone.
  ann.company.Reset();
  EXPECT_EQ(table_testing::CodeOf([&] { Move(ann, REQUEST_SETTOEND, again); }), CAIRN_REMOTEINVREQUEST);
}

TEST_F(CursorRequestsTest, FindLocateRangeAndCloneStandOnTheRecordsAskedFor) {
  Client ann = Connect("ann");
  const int32_t cursor = LedgerCursor(ann);
  // Supplies the bookmarks that the searches below use as keys. The block leaves the cursor at the
  // end, so it is moved back to get a starting position.
  const Block all = FirstBlock(ann, cursor, 5);
  ASSERT_EQ(all.counters.size(), 5u);
  const CursorState start = Move(ann, REQUEST_SETTOBEGIN, cursor);

  struct Found {
    bool found;
    CursorState state;
    int32_t counter;
  };
  // Find and locate answer alike: whether it was found, the state, and a record. The record's
  // bytes are read even when nothing was found.
  auto found_reply = [&](RemoteCall& call) {
    call.Send();
    Found found{call.ReadBool(), ReadState(call), 0};
    Bytes record(record_size);
    call.ReadBytes(record);
    found.counter = CounterOf(record);
    return found;
  };
  // The key of the fourth record (the primary index's key is its bookmark).
  {
    RemoteCall call(*ann.link->link, REQUEST_FIND);
    call.WriteInt32(cursor);
    WritePosition(call, start);
    // Index 3 is the fourth record, so the search must stop on counter 3 at record number 4.
    call.WriteItems(Items([&](ItemWriter& w) { w.Write(all.bookmarks[3]); }));
    call.WriteInt32(0);
    call.WriteByte(0);
    call.WriteItems(Items([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
    call.WriteBool(true);
    const Found found = found_reply(call);
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.counter, 3);
    EXPECT_EQ(found.state.record_number, 4);
  }
  // The record whose Counter is 2, by field values; then a count the numbers cannot hold.
  auto locate = [&](int16_t count, int32_t counter) {
    RemoteCall call(*ann.link->link, REQUEST_LOCATE);
    call.WriteInt32(cursor);
    WritePosition(call, start);
    // The count goes out as an item of its own, ahead of the item with the field numbers, so it
    // can disagree with them.
    call.WriteItems(Items([&](ItemWriter& w) { w.WriteNumber<int16_t>(count); }));
    // The list has a fixed length of 256 bytes, which is room for 128 numbers of two bytes. The
    // lowest byte comes first, so a 1 at the start makes the first number 1.
    Bytes numbers(256, 0);
    numbers[0] = 1;  // Counter
    call.WriteItems(Items([&](ItemWriter& w) {
      w.Write(numbers);
      w.Write(CounterRecord(record_size, counter));
      w.WriteByte(0);
      w.WriteNumber<uint16_t>(0);
    }));
    call.WriteBool(true);
    return found_reply(call);
  };
  const Found located = locate(1, 2);
  EXPECT_TRUE(located.found);
  EXPECT_EQ(located.counter, 2);
  // A value that no record holds is an ordinary answer of false, not an error.
  EXPECT_FALSE(locate(1, 99).found);
  // None of these counts fits: 0 names no field, 3 is more than the ledger's two fields, and 129
  // is one more than the list has room for.
  for (const int16_t count : {0, 3, 129}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(table_testing::CodeOf([&] { locate(count, 2); }), CAIRN_UNCOMPRESS);
  }

  // A range from the second to the fourth record's key shows three records.
  {
    RemoteCall call(*ann.link->link, REQUEST_SETRANGE);
    call.WriteInt32(cursor);
    WritePosition(call, start);
    // Both ends are given as whole keys and both belong to the range, so the keys of records 2 and
    // 4 take in record 3 as well.
    call.WriteItems(Items([&](ItemWriter& w) {
      w.Write(all.bookmarks[1]);
      w.WriteNumber<int32_t>(0);
      w.Write(all.bookmarks[3]);
      w.WriteNumber<int32_t>(0);
    }));
    call.Send();
    EXPECT_EQ(ReadState(call).record_count, 3);
  }
  // The range stays on the cursor: a block of five from the start brings just the three records
  // inside it.
  EXPECT_EQ(FirstBlock(ann, cursor, 5).counters, (std::vector<int32_t>{1, 2, 3}));

  // A clone of the current record: its values as a new record, which has no BLOB to send.
  {
    // The range still holds, so the first record is the one with counter 1, and that is the value
    // the clone must carry.
    const CursorState second = FirstBlock(ann, cursor, 1).state;
    EXPECT_EQ(CounterOf(Clone(ann, cursor, second, 0).record), 1);
  }

  // Semaphores: taken once per table, given back by their holder only.
  auto semaphore = [&](uint16_t code, int32_t number) {
    RemoteCall call(*ann.link->link, code);
    call.WriteInt32(cursor);
    call.WriteInt32(number);
    call.Send();
    return call.ReadBool();
  };
  EXPECT_TRUE(semaphore(REQUEST_LOCKSEMAPHORE, 7));
  // The number 2000 is turned down with false, not with an error.
  EXPECT_FALSE(semaphore(REQUEST_LOCKSEMAPHORE, 2000));
  EXPECT_TRUE(semaphore(REQUEST_UNLOCKSEMAPHORE, 7));
  // The semaphore was given back a line before, so there is nothing left to give back.
  EXPECT_FALSE(semaphore(REQUEST_UNLOCKSEMAPHORE, 7));
}

// A keyed read (a search by key or by field values, with the counts and the last auto-increment
// value its reply carries) looks once for other copies' changes, from the client's position or
// from where the cursor stands.
TEST_F(CursorRequestsTest, AKeyedReadRequestLooksForOtherCopiesChangesOnce) {
  Client ann = Connect("ann");
  const int32_t cursor = LedgerCursor(ann);
  const Block all = FirstBlock(ann, cursor, 5);
  ASSERT_EQ(all.counters.size(), 5u);
  const CursorState start = Move(ann, REQUEST_SETTOBEGIN, cursor);
  // The server runs in this process, so the test can read the table's own counter of looks. The
  // cast holds because the cursor served for a local database is a LocalCursor.
  const LocalTable& table = static_cast<LocalCursor&>(ServedCursorOf(ann, cursor)).Table();
  // Ends either request with its last flag, sends it, and reads the whole reply, though the tests
  // need just the first value.
  auto found = [&](RemoteCall& call) {
    call.WriteBool(true);
    call.Send();
    const bool was_found = call.ReadBool();
    ReadState(call);
    Bytes record(record_size);
    call.ReadBytes(record);
    return was_found;
  };
  auto find = [&](const CursorState& at) {
    RemoteCall call(*ann.link->link, REQUEST_FIND);
    call.WriteInt32(cursor);
    WritePosition(call, at);
    call.WriteItems(Items([&](ItemWriter& w) { w.Write(all.bookmarks[3]); }));
    call.WriteInt32(0);
    call.WriteByte(0);
    call.WriteItems(Items([](ItemWriter& w) { w.WriteNumber<uint16_t>(0); }));
    return found(call);
  };
  auto locate = [&](const CursorState& at) {
    RemoteCall call(*ann.link->link, REQUEST_LOCATE);
    // The search values are the same for each call and only the position differs, so a difference
    // in the number of looks could come from nothing else.
    call.WriteInt32(cursor);
    WritePosition(call, at);
    call.WriteItems(Items([&](ItemWriter& w) { w.WriteNumber<int16_t>(1); }));
    Bytes numbers(256, 0);
    numbers[0] = 1;  // Counter
    call.WriteItems(Items([&](ItemWriter& w) {
      w.Write(numbers);
      w.Write(CounterRecord(record_size, 2));
      w.WriteByte(0);
      w.WriteNumber<uint16_t>(0);
    }));
    return found(call);
  };
  struct Case {
    const char* request;
    std::function<bool()> send;
  };
  const std::vector<Case> cases = {
      {"find from the start", [&] { return find(start); }},
      {"find where the cursor stands", [&] { return find(all.state); }},
      {"locate from the start", [&] { return locate(start); }},
      {"locate where the cursor stands", [&] { return locate(all.state); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // The opens and moves before have looked for changes as well, so it is the difference across
    // one request that counts.
    const uint64_t before = table.LooksForChanges();
    // The request has to succeed too; one that failed early might look less often.
    EXPECT_TRUE(c.send());
    EXPECT_EQ(table.LooksForChanges() - before, 1u);
  }
}

TEST_F(CursorRequestsTest, RecordBlocksWriteWithTheirRightsAndMarkEachRecord) {
  Client ann = Connect("ann");
  const int32_t cursor = LedgerCursor(ann);
  const Block all = FirstBlock(ann, cursor, 5);
  // The field value list of the ledger: Counter and Owner, each a null byte and four bytes.
  auto values = [](int32_t counter) {
    return Items([&](ItemWriter& w) {
      // The counter is written with its null byte set to 1, and the five zero bytes after it make
      // Owner null. For a counter of 40 the list starts 1, 40, 0, 0, 0.
      Bytes field(5, 0);
      field[0] = 1;
      std::memcpy(field.data() + 1, &counter, 4);
      w.Write(field);
      w.Write(Bytes(5, 0));
    });
  };
  // The answer for one written record. The count says how many records were written; status and
  // link say what happened to this one.
  struct Written {
    int32_t count;
    uint8_t status;
    int32_t link;
    int32_t counter;
    Bytes bookmark;
  };
  // The record item is the client's copy: an update refuses one changed since it was read.
  auto write = [&](Client& client, int32_t target, uint16_t code, const Bytes& bookmark, int32_t counter,
                   const Bytes& copy = {}) {
    RemoteCall call(*client.link->link, code);
    call.WriteInt32(target);
    call.WriteItems(Items([&](ItemWriter& w) {
      // Without a copy a record of zeros is sent. An add takes that, while an update compares it
      // with the stored record and finds it changed.
      w.Write(copy.empty() ? Bytes(record_size, 0) : copy);
      w.Write(bookmark);
    }));
    call.WriteItems(values(counter));
    call.Send();
    ReadState(call);
    Written written{call.ReadInt32(), 0, 0, 0, Bytes(key_size)};
    Bytes record(record_size);
    call.ReadBytes(record);
    call.ReadBytes(written.bookmark);
    // In a block reply the record's first byte is its mark, and the four bytes after it hold the
    // error code when the mark is not 0.
    written.status = record[0];
    std::memcpy(&written.link, record.data() + 1, 4);
    written.counter = CounterOf(record);
    return written;
  };
  // A new record has no bookmark yet, so zeros of the right length fill its place.
  const Written added = write(ann, cursor, REQUEST_ADDRECORDBLOCK, Bytes(key_size, 0), 40);
  EXPECT_EQ(added.count, 1);
  EXPECT_EQ(added.status, 0);
  // The record exists, but the copy sent with it is blank and does not match. The mark is 2 for a
  // changed record, and the count of 0 shows that nothing was written.
  const Written stale = write(ann, cursor, REQUEST_UPDATERECORDBLOCK, all.bookmarks[0], 50);
  EXPECT_EQ(stale.count, 0);
  EXPECT_EQ(stale.status, 2);
  EXPECT_EQ(stale.link, CAIRN_KEYORRECDELETED);
  // The same update with the record as it was read goes through.
  const Written updated = write(ann, cursor, REQUEST_UPDATERECORDBLOCK, all.bookmarks[0], 50, all.records[0]);
  EXPECT_EQ(updated.count, 1);
  EXPECT_EQ(updated.counter, 50);
  // No record has this bookmark. A lost record is marked 1, which tells it apart from a changed
  // one even though both carry the same error code.
  Bytes gone(key_size, 0x7F);
  const Written missing = write(ann, cursor, REQUEST_UPDATERECORDBLOCK, gone, 60);
  EXPECT_EQ(missing.count, 0);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.link, CAIRN_KEYORRECDELETED);
  // The update has replaced counter 0 in its place, the added record stands last, and the two
  // refused updates have left no trace.
  EXPECT_EQ(FirstBlock(ann, cursor, 10).counters, (std::vector<int32_t>{50, 1, 2, 3, 4, 40}));

  // The records from the second onwards, from a bookmark, and back to it; a lost bookmark reads
  // nothing.
  auto from_bookmark = [&](const Bytes& bookmark, int32_t offset) {
    RemoteCall call(*ann.link->link, REQUEST_READBOOKMARKRECORDBLOCK);
    call.WriteInt32(cursor);
    call.WriteInt32(offset);
    call.WriteItems(Items([&](ItemWriter& w) { w.Write(bookmark); }));
    call.WriteBool(true);
    call.WriteInt32(2);
    call.Send();
    return ReadBlock(call);
  };
  // The offset counts from the bookmark's record: with 1, reading starts one past the record of
  // counter 1 and brings 2 and 3. The state still carries the bookmark asked for, not that of the
  // last record read.
  const Block onwards = from_bookmark(all.bookmarks[1], 1);
  EXPECT_EQ(onwards.counters, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(onwards.state.bookmark, all.bookmarks[1]);
  // With an offset of 0 the bookmark's own record is the first one read.
  EXPECT_EQ(from_bookmark(all.bookmarks[1], 0).counters, (std::vector<int32_t>{1, 2}));
  const Block lost = from_bookmark(gone, 1);
  EXPECT_EQ(lost.status, CAIRN_EOF);
  EXPECT_TRUE(lost.counters.empty());

  // Refresh and delete blocks: each record found again by its bookmark, a lost one marked.
  auto send_block = [&](uint16_t code, const std::vector<Bytes>& bookmarks, const std::vector<Bytes>& copies) {
    RemoteCall call(*ann.link->link, code);
    call.WriteInt32(cursor);
    call.WriteInt32(static_cast<int32_t>(bookmarks.size()));
    // The records go out in one run and the bookmarks in another, in the same order, so that the
    // server can pair them by position.
    Bytes joined;
    for (const Bytes& bookmark : bookmarks) joined.insert(joined.end(), bookmark.begin(), bookmark.end());
    Bytes records;
    for (const Bytes& copy : copies) records.insert(records.end(), copy.begin(), copy.end());
    call.WriteItems(Items([&](ItemWriter& w) {
      w.Write(records);
      w.Write(joined);
    }));
    call.Send();
    ReadState(call);
    // The reply to a delete carries the number of deleted records and the reply to a refresh does
    // not; reading it there would shift the records after it. The -1 stands for no such number.
    const int32_t deleted = code == REQUEST_DELETERECORDBLOCK ? call.ReadInt32() : -1;
    // The buffer of the sent copies is used again for the reply, which holds one record for each
    // bookmark asked for, lost ones included.
    records.assign(bookmarks.size() * record_size, 0);
    call.ReadBytes(records);
    std::vector<std::pair<uint8_t, int32_t>> marks;
    for (size_t i = 0; i < bookmarks.size(); ++i) {
      // Each pair is a record's mark and its counter. The slice runs on to the end of the buffer,
      // but CounterOf reads just from its start.
      marks.emplace_back(
          records[i * record_size],
          CounterOf(Bytes(records.begin() + static_cast<std::ptrdiff_t>(i * record_size), records.end())));
    }
    return std::pair{deleted, marks};
  };
  const Bytes blank(record_size, 0);
  // Blank copies are enough, because a refresh compares nothing. The first record returns with its
  // new counter 50; the lost one is marked 1 and its counter stays 0.
  const auto refreshed = send_block(REQUEST_REFRESHRECORDBLOCK, {all.bookmarks[0], gone}, {blank, blank});
  EXPECT_EQ(refreshed.second, (std::vector<std::pair<uint8_t, int32_t>>{{0, 50}, {1, 0}}));
  // Each delete needs the copy as it was read. The lost record in the middle does not stop the
  // block: the records before and after it are deleted, so the count is 2.
  const auto deleted = send_block(REQUEST_DELETERECORDBLOCK, {all.bookmarks[2], gone, all.bookmarks[3]},
                                  {all.records[2], blank, all.records[3]});
  EXPECT_EQ(deleted.first, 2);
  EXPECT_EQ(deleted.second[1].first, 1);
  EXPECT_EQ(FirstBlock(ann, cursor, 10).counters, (std::vector<int32_t>{50, 1, 4, 40}));

  // A reader may not write by blocks; counts beyond a message are refused before anything is read;
  // a cursor whose table is not open answers nothing but its error.
  Client bob = Connect("bob");
  const int32_t bobs = LedgerCursor(bob);
  // This cursor has a handle but has never been given a table.
  const int32_t unopened = MakeCursor(ann, ann.company->ServerHandle());
  const struct {
    const char* what;
    std::function<void()> request;
    uint16_t code;
  } refused[] = {
      {"an added block", [&] { write(bob, bobs, REQUEST_ADDRECORDBLOCK, Bytes(key_size, 0), 1); }, CAIRN_REMOTENOTAUTH},
      {"an updated block", [&] { write(bob, bobs, REQUEST_UPDATERECORDBLOCK, all.bookmarks[0], 1); },
       CAIRN_REMOTENOTAUTH},
      {"a deleted block",
       [&] {
         RemoteCall call(*bob.link->link, REQUEST_DELETERECORDBLOCK);
         call.WriteInt32(bobs);
         // A block of no records, without the items that would follow, is enough: the missing
         // right is reported even though there is nothing to delete.
         call.WriteInt32(0);
         call.Send();
       },
       CAIRN_REMOTENOTAUTH},
      {"a block counted past a message",
       [&] {
         RemoteCall call(*ann.link->link, REQUEST_REFRESHRECORDBLOCK);
         call.WriteInt32(cursor);
         // The count is sent with no bookmarks behind it, so it has to be refused by its size
         // alone.
         call.WriteInt32(1 << 30);
         call.Send();
       },
       CAIRN_UNCOMPRESS},
      {"a table lock on a cursor with no table",
       [&] {
         RemoteCall call(*ann.link->link, REQUEST_LOCKTABLE);
         call.WriteInt32(unopened);
         call.Send();
       },
       CAIRN_NOCURRREC},
      {"a block on a cursor with no table", [&] { FirstBlock(ann, unopened, 0); }, CAIRN_NOCURRREC},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(table_testing::CodeOf(c.request), c.code);
  }
  // The four records left after the delete are all still there, so no refused write got through.
  EXPECT_EQ(FirstBlock(ann, cursor, 10).counters.size(), 4u);
}

TEST_F(CursorRequestsTest, ABlockedRecordBringsItsBlobAndACloneSendsItBack) {
  {
    // The table is made directly in the server's folder while the server runs. The block ends the
    // local engine before the server opens the table.
    table_testing::Fixture local(fixture.dir.File("Company"));
    local.database->CreateTable("Notes", table_testing::CounterTable(true)).Release();
  }
  Client ann = Connect("ann");
  const int32_t cursor = MakeCursor(ann, ann.company->ServerHandle());
  {
    // Not done through Open, which expects the ledger's two fields when it reads a structure. The
    // reply is left unread here; the sizes the later helpers need come from the served cursor.
    RemoteCall call(*ann.link->link, REQUEST_OPENCURSOR);
    call.WriteInt32(cursor);
    call.WriteText("Notes");
    call.WriteBool(false);
    call.WriteBool(false);
    call.Send();
    record_size = static_cast<size_t>(ServedCursorOf(ann, cursor).GetRecordSize());
    key_size = static_cast<size_t>(ServedCursorOf(ann, cursor).GetKeySize());
  }
  const std::string text = "paid in two parts";
  // Counter and Owner as null byte and value; the BLOB as its 9-byte entry and its bytes.
  auto add = [&](int32_t told_length) {
    RemoteCall call(*ann.link->link, REQUEST_ADDRECORDBLOCK);
    call.WriteInt32(cursor);
    call.WriteItems(Items([&](ItemWriter& w) {
      w.Write(Bytes(record_size, 0));
      w.Write(Bytes(key_size, 0));
      // The null byte 1 and the counter 9 with its lowest byte first. Owner follows as five zero
      // bytes, so it is null.
      w.Write(Bytes{1, 9, 0, 0, 0});
      w.Write(Bytes(5, 0));
      Bytes entry(9, 0);
      entry[0] = 1;
      // The entry states the BLOB's length right after its null byte. It is passed in rather than
      // taken from the text, so that a call can state a length that does not match the bytes sent.
      std::memcpy(entry.data() + 1, &told_length, 4);
      w.Write(entry);
      w.Write(Bytes(text.begin(), text.end()));
    }));
    call.Send();
    ReadState(call);
    return call.ReadInt32();
  };
  EXPECT_EQ(add(static_cast<int32_t>(text.size())), 1);
  // The text has 17 bytes but 18 are announced, so the list ends before the BLOB does and the
  // request is refused.
  EXPECT_EQ(table_testing::CodeOf([&] { add(static_cast<int32_t>(text.size()) + 1); }), CAIRN_UNCOMPRESS);

  const Block first = FirstBlock(ann, cursor, 5);
  // Just one record: the refused add has not left a half-written one behind.
  ASSERT_EQ(first.counters, (std::vector<int32_t>{9}));
  const Cloned clone = Clone(ann, cursor, first.state, 1);
  EXPECT_EQ(CounterOf(clone.record), 9);
  // The text has gone from the block into the table's BLOB and come back with the clone, byte for
  // byte.
  EXPECT_EQ(std::string(clone.blobs[0].begin(), clone.blobs[0].end()), text);
}

}  // namespace
}  // namespace cairn
