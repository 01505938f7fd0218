// Table streams: round trips in the three modes, memos included; changes applied in mode 2 with
// the record-error hook; older stream versions; field conversions; damaged and cut streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/md5.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/table_stream.h"
#include "platform/os/abort.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::AppendRows;
using cursor_testing::Bytes;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::CodeOf;

// Holds the temporary directory and engine fixture the tests run in, and the helpers that build
// tables, memos and stream headers. A test either saves a source cursor and loads the bytes into
// another table, or writes a stream by hand on top of Header() and loads that. Afterwards it reads
// records back from the table itself instead of relying on the load's return.
class TableStreamsTest : public ::testing::Test {
 protected:
  TableStreamsTest() : fixture(dir.path()) {}

  std::unique_ptr<LocalCursor> OpenTable(const std::string& name, const TableDefinition& definition,
                                         const std::vector<Row>& rows = {}) {
    // The table is created on disk with its rows first and then opened by name, so the returned
    // cursor starts with the rows already in place.
    MakeTable(*fixture.database, name, definition, rows);
    return cursor_testing::OpenCursor(*fixture.database, name);
  }

  // The memo is put through the blob opened on this same record buffer, so the blob must stay open
  // until AppendRecord has written the record; Free comes after it. With nullopt no blob is opened
  // and the memo stays NULL, which differs from an empty string.
  void AppendWithNotes(LocalCursor& cursor, const Row& row, const std::optional<std::string>& notes) {
    std::vector<uint8_t> record = RecordOf(cursor, row);
    if (notes) {
      cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
      cursor.Blobs().Put(kNotes, record, 0, Bytes(*notes));
    }
    cursor.AppendRecord(record);
    if (notes) cursor.Blobs().Free(kNotes, record);
  }

  // The memo of the record with that amount; nullopt when NULL.
  std::optional<std::string> NotesOf(LocalCursor& cursor, int32_t amount) {
    std::vector<uint8_t> record = GoToAmount(cursor, amount);
    const FieldDescriptor& notes = cursor.Fields().Get(kNotes);
    // A field starts with its NULL byte, 0 meaning NULL, and its value follows one byte later.
    // Testing that byte first keeps a NULL memo apart from an empty one, which would come back as
    // "".
    if (record[notes.Offset()] == 0) return std::nullopt;
    // Open returns the memo's length, which sizes the string before Get fills it from offset 0.
    const int32_t size = cursor.Blobs().Open(kNotes, record, {});
    std::string value(static_cast<size_t>(size), '\0');
    cursor.Blobs().Get(kNotes, record, 0, {reinterpret_cast<uint8_t*>(value.data()), value.size()});
    cursor.Blobs().Free(kNotes, record);
    return value;
  }

  // The load's error code and message ("" without an error).
  std::pair<uint16_t, std::string> LoadError(LocalCursor& cursor, std::span<const uint8_t> stream,
                                             TableStreamMode mode) {
    // Only engine errors become a code and message; an exception of another type goes on to the
    // test. Code 0 therefore means the load ran to its end.
    try {
      cursor.LoadFromStream(stream, {.mode = mode});
    } catch (const ECairnEngineError& e) {
      return {e.Code(), e.Context().Message};
    }
    return {0, ""};
  }

  // A stream header of the given version over the fields.
  std::vector<uint8_t> Header(int64_t version, const std::vector<StreamField>& fields) {
    std::vector<uint8_t> out;
    StreamWriter writer(out);
    // The signature comes from this engine's own settings, so the load accepts the header and a
    // test can vary just the version and the fields. Callers append record bytes through a second
    // writer over the returned vector.
    WriteStreamHeader(writer, fixture.engine.Settings().SignatureDigest(), {.version = version, .fields = fields});
    // Flushed before the vector is returned, since the writer may still hold bytes that have not
    // reached it.
    writer.Flush();
    return out;
  }

  // Declared before fixture because the constructor passes its path on, and members are built in
  // declaration order. It is also destroyed after the fixture, so the directory outlives the
  // database in it.
  testing_support::TempDir dir;
  Fixture fixture;
};

// The amounts differ in each order, so a wrong order shows up at once: 3, 1, 2 as stored, 1, 2, 3
// by amount, and 2, 1, 3 by name, where the NULL name comes first. One name and one price are
// NULL, to carry NULLs through the round trips.
const std::vector<Row> kStreamRows = {{"pear", 3, 1.5}, {"apple", 1, std::nullopt}, {std::nullopt, 2, 2.25}};

TEST_F(TableStreamsTest, RecordsModeCarriesValuesAndMemosIntoAnotherTableInTheCursorsOrder) {
  auto source = OpenTable("Source", Definition({{.name = "ByName", .fields = {kName}}}, std::nullopt, 20, true));
  AppendWithNotes(*source, kStreamRows[0], std::string(70'000, 'm'));  // larger than the staging buffer
  AppendWithNotes(*source, kStreamRows[1], "short");
  AppendWithNotes(*source, kStreamRows[2], std::nullopt);
  // Has to be set before the save, which writes the records in the order the cursor is in at that
  // moment.
  source->SetIndexName("ByName");
  const std::vector<uint8_t> stream = source->SaveToStream({.mode = TableStreamMode::kRecords});

  auto target = OpenTable("Target", Definition({}, std::nullopt, 20, true));
  std::vector<int32_t> progress;
  target->Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t p) { static_cast<std::vector<int32_t>*>(data)->push_back(p); }});
  target->LoadFromStream(stream, {.mode = TableStreamMode::kRecords});
  // An assertion that ends the test, because back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Physical order of the target is the name order of the source (NULL first).
  EXPECT_EQ(Amounts(*target), (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(NotesOf(*target, 3), std::string(70'000, 'm'));
  EXPECT_EQ(NotesOf(*target, 1), "short");
  EXPECT_EQ(NotesOf(*target, 2), std::nullopt);
  TDataFile& data = target->Table().DataFile();
  EXPECT_EQ(NameOf(data, GoToAmount(*target, 1)), "apple");
  EXPECT_EQ(NameOf(data, GoToAmount(*target, 2)), std::nullopt);
  EXPECT_TRUE(EveryIndexVerifies(target->Table()));
  // New RecordIDs, and the hash of each record is its own.
  const auto records = Records(*target);
  // The IDs must count from 1 in load order. Amounts 2, 1 and 3 get IDs 1, 2 and 3 here, while in
  // the source they were appended third, second and first, so IDs carried over would read 3, 2, 1.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(bytes::GetI32(records[i], record_layout::kRecordID), static_cast<int32_t>(i + 1));
  }
}

TEST_F(TableStreamsTest, ExactModeReproducesRecordIDsAndHashesInAnEmptyTable) {
  auto source =
      OpenTable("Source", Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}), kStreamRows);
  // Amount 1 was the second row appended, so deleting it leaves a gap: the stream holds RecordIDs
  // 1 and 3. Without the gap, freshly numbered records would look the same as reproduced ones.
  std::vector<uint8_t> doomed = GoToAmount(*source, 1);
  source->DeleteRecord(doomed);
  const std::vector<uint8_t> stream = source->SaveToStream({.mode = TableStreamMode::kExact});

  auto target = OpenTable("Target", Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}));
  target->LoadFromStream(stream, {.mode = TableStreamMode::kExact});
  const auto expected = Records(*source);
  const auto loaded = Records(*target);
  ASSERT_EQ(loaded.size(), 2u);
  for (size_t i = 0; i < loaded.size(); ++i) {
    // Compared from the RecordID to the end of the record; the bytes stored ahead of it are left
    // out.
    EXPECT_TRUE(std::equal(expected[i].begin() + record_layout::kRecordID, expected[i].end(),
                           loaded[i].begin() + record_layout::kRecordID));
  }
  // The load must not leave the flag on: it belongs to the cursor and would outlast the call.
  EXPECT_FALSE(target->Flags().KeepRecordIDs);
  // The last RecordID follows the highest ID loaded, 3, and not the number of records, 2.
  EXPECT_EQ(target->Table().LastRecordID(), 3);
  EXPECT_TRUE(EveryIndexVerifies(target->Table()));

  // Read in mode 0, the record headers are taken for field values: a misread, never a crash.
  auto other = OpenTable("Other", Definition());
  const auto [code, message] = LoadError(*other, stream, TableStreamMode::kRecords);
  EXPECT_TRUE(code == 0 || code == CAIRN_LOADSTREAMERROR) << code;
}

TEST_F(TableStreamsTest, AStreamWithoutHashesLoadsInExactModeWithTheHashesComputed) {
  auto target = OpenTable("Target", Definition());
  // At this version a record in exact mode has link, RecordID and status ahead of its fields but
  // no hash. The record below is therefore 9 bytes of header, then a NULL byte and a four-byte
  // Amount.
  std::vector<uint8_t> stream = Header(41'700, {{.type = kFieldTypeInteger, .size = 4, .name = "Amount"}});
  StreamWriter out(stream);
  out.I32(7);   // link
  out.I32(42);  // RecordID
  out.U8(0);    // status
  out.U8(1);
  out.I32(5);
  out.Flush();
  target->LoadFromStream(stream, {.mode = TableStreamMode::kExact});
  const auto records = Records(*target);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(bytes::GetI32(records[0], record_layout::kRecordID), 42);
  EXPECT_EQ(AmountOf(target->Table().DataFile(), records[0]), 5);
  // The hash covers everything from kRecordFieldsOffset on, including the fields the stream does
  // not name. The load can therefore compute it only once the whole record is in its final state.
  const MD5Digest hash =
      MD5DigestOfBuffer(records[0].data() + kRecordFieldsOffset, records[0].size() - kRecordFieldsOffset);
  EXPECT_TRUE(std::equal(hash.begin(), hash.end(), records[0].begin() + record_layout::kRecordHash));
}

TEST_F(TableStreamsTest, AStreamWithoutHashesLoadsRecordsWithMemosThatVerify) {
  auto target = OpenTable("Target", Definition({}, std::nullopt, 20, true));
  // Taken from the open table so that the stream's Notes definition has the same size as the
  // target's and no conversion comes into play.
  const uint16_t notes_size = target->Fields().Get(kNotes).FieldSize();
  std::vector<uint8_t> stream = Header(41'700, {{.type = kFieldTypeInteger, .size = 4, .name = "Amount"},
                                                {.type = kFieldTypeBlob, .size = notes_size, .name = "Notes"}});
  StreamWriter out(stream);
  for (int32_t i = 1; i <= 2; ++i) {
    out.I32(i);       // link
    out.I32(40 + i);  // RecordID
    out.U8(0);        // status
    out.U8(1);
    out.I32(i);
    const std::string notes(i * 700, 'n');
    // A memo that is not NULL is written as the byte 1, its length in four bytes and then its
    // contents: 700 bytes for the first record and 1400 for the second.
    out.U8(1);
    out.I32(static_cast<int32_t>(notes.size()));
    out.Bytes(Bytes(notes));
  }
  out.Flush();
  target->LoadFromStream(stream, {.mode = TableStreamMode::kExact});
  EXPECT_EQ(NotesOf(*target, 2), std::string(1'400, 'n'));
  // Closed first, because the verifier below opens the same table exclusively.
  target->Close();

  LocalCursor verifier(*fixture.database);
  verifier.SetTableName("Target");
  verifier.SetOpenOptions({.exclusive = true});
  std::vector<std::string> lines;
  verifier.Hooks().SetLogHook({&lines, [](void* data, std::string_view text) {
                                 static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                               }});
  EXPECT_TRUE(verifier.VerifyOrRepairTable({.verify_only = true}));
  // The log is searched as well as the result, so a checksum complaint fails the test even when
  // the verification returns true.
  for (const std::string& line : lines) EXPECT_EQ(line.find("Checksum"), std::string::npos) << line;
}

TEST_F(TableStreamsTest, FieldsAreMatchedByNameAndConvertedWhenTypeOrSizeDiffer) {
  auto target = OpenTable("Target", Definition());
  // Version 40100: one-byte sizes. Amount comes as a smallint, Name as a longer string, Price is
  // absent and keeps its default, and a NULL is followed by its size in zeros.
  std::vector<uint8_t> stream = Header(40'100, {{.type = kFieldTypeSmallInt, .size = 2, .name = "amount"},
                                                {.type = kFieldTypeString, .size = 40, .name = "Name"}});
  StreamWriter out(stream);
  out.U8(1);
  out.Bytes(std::vector<uint8_t>{0x2c, 0x01});  // 300
  out.U8(1);
  std::vector<uint8_t> name(40, 0);
  std::memcpy(name.data(), "plum", 4);
  out.Bytes(name);
  out.U8(1);
  out.Bytes(std::vector<uint8_t>{0x05, 0x00});
  out.U8(0);
  // A NULL string still takes its full 40 bytes. If the load did not read past them, the zeros
  // would be taken for further records and the count of two checked below would be wrong.
  out.Zeros(40);
  out.Flush();
  target->LoadFromStream(stream, {.mode = TableStreamMode::kRecords});
  TDataFile& data = target->Table().DataFile();
  EXPECT_EQ(Amounts(*target), (std::vector<int32_t>{300, 5}));
  EXPECT_EQ(NameOf(data, GoToAmount(*target, 300)), "plum");
  EXPECT_EQ(NameOf(data, GoToAmount(*target, 5)), std::nullopt);

  // A field the table lacks: 9985, nothing loaded.
  const std::vector<uint8_t> foreign = Header(kStreamVersion, {{.type = kFieldTypeInteger, .size = 4, .name = "Q"}});
  EXPECT_EQ(LoadError(*target, foreign, TableStreamMode::kRecords).first, CAIRN_OUTOFRANGE);
  // A stream with no fields and no records loads nothing.
  EXPECT_EQ(LoadError(*target, Header(kStreamVersion, {}), TableStreamMode::kRecords).first, 0);
  // Still the two records of the first load: neither the refused stream nor the empty one added
  // any.
  EXPECT_EQ(data.GetRecordCount(), 2);
}

TEST_F(TableStreamsTest, DamagedStreamsRaiseTheLoadErrorWithTheirMessage) {
  auto target = OpenTable("Target", Definition({}, std::nullopt, 20, true));
  const std::vector<StreamField> fields = {{.type = kFieldTypeInteger, .size = 4, .name = "Amount"},
                                           {.type = kFieldTypeBlob, .size = 4, .name = "Notes"}};
  const std::vector<uint8_t> header = Header(kStreamVersion, fields);
  // The base is taken by value, so each case extends its own copy and the shared header stays as
  // it was.
  const auto with = [&](std::vector<uint8_t> base, const std::vector<uint8_t>& tail) {
    base.insert(base.end(), tail.begin(), tail.end());
    return base;
  };
  std::vector<uint8_t> wrong_signature = header;
  wrong_signature[0] ^= 1;
  std::vector<uint8_t> many_fields = Header(kStreamVersion, {});
  // The header begins with 16 bytes of signature and 8 of version, which puts the field count at
  // bytes 24 and 25, low byte first: 0x0401 is 1025. The cuts at 15, 20 and 25 bytes in the cases
  // below fall inside those three parts in turn.
  many_fields[24] = 0x01;
  many_fields[25] = 0x04;  // 1025
  // The tails follow one record of the two fields and stop a little later each time. In {1, 5, 0,
  // 0, 0, 1, 3, 0, 0, 0, 'a'} the first 1 says Amount is not NULL, 5 is its value, the next 1 says
  // the memo is not NULL, 3 is its length, and one of its three bytes is there. A NULL memo is
  // followed by zeros for its field size, 4, of which the last case has two.
  const struct {
    const char* what;
    std::vector<uint8_t> stream;
    std::string_view message;
  } cases[] = {
      {"15 bytes", std::vector<uint8_t>(header.begin(), header.begin() + 15), stream_message::kSignature},
      {"foreign signature", wrong_signature, stream_message::kSignature},
      {"cut version", std::vector<uint8_t>(header.begin(), header.begin() + 20), stream_message::kVersion},
      {"no field count", std::vector<uint8_t>(header.begin(), header.begin() + 25), stream_message::kFieldCount},
      {"1025 fields", many_fields, stream_message::kFieldCount},
      {"cut definitions", std::vector<uint8_t>(header.begin(), header.end() - 2), stream_message::kFieldDefinitions},
      {"cut integer", with(header, {1, 5, 0}), stream_message::kDataValue},
      {"no NULL byte", with(header, {1, 5, 0, 0, 0}), stream_message::kNullByte},
      {"cut BLOB size", with(header, {1, 5, 0, 0, 0, 1, 3, 0}), stream_message::kBlobSize},
      {"negative BLOB size", with(header, {1, 5, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff}), stream_message::kBlobSize},
      {"cut BLOB", with(header, {1, 5, 0, 0, 0, 1, 3, 0, 0, 0, 'a'}), stream_message::kBlobValue},
      {"cut NULL BLOB", with(header, {1, 5, 0, 0, 0, 0, 0, 0}), stream_message::kBlobValue},
  };
  for (const auto& c : cases) {
    const auto [code, message] = LoadError(*target, c.stream, TableStreamMode::kRecords);
    EXPECT_EQ(code, CAIRN_LOADSTREAMERROR) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
  }
  // The cases share one target, and several of them fail after Amount was read. A count of 0 shows
  // that a record is appended only once it has been read whole.
  EXPECT_EQ(target->Table().RecordCount(), 0);

  // A whole record, then a cut one: the first stays (no rollback), the second raises.
  const std::vector<uint8_t> cut = with(header, {1, 9, 0, 0, 0, 1, 2, 0, 0, 0, 'o', 'k', 1, 8});
  EXPECT_EQ(LoadError(*target, cut, TableStreamMode::kRecords).first, CAIRN_LOADSTREAMERROR);
  EXPECT_EQ(Amounts(*target), (std::vector<int32_t>{9}));
  EXPECT_EQ(NotesOf(*target, 9), "ok");
}

TEST_F(TableStreamsTest, EveryCutOfAValidStreamLoadsWholeRecordsOrRaisesTheLoadError) {
  auto source = OpenTable("Source", Definition({}, std::nullopt, 20, true));
  AppendWithNotes(*source, {"a", 1, 1.0}, "first");
  AppendWithNotes(*source, {std::nullopt, 2, std::nullopt}, std::nullopt);
  for (const TableStreamMode mode : {TableStreamMode::kRecords, TableStreamMode::kExact}) {
    const std::vector<uint8_t> stream = source->SaveToStream({.mode = mode});
    // Starts at 1 and stops short of the full size, so neither the empty stream nor the whole one
    // is tried.
    for (size_t size = 1; size < stream.size(); ++size) {
      auto target = OpenTable("Cut", Definition({}, std::nullopt, 20, true));
      const auto [code, message] = LoadError(*target, std::span(stream).first(size), mode);
      // A cut that falls exactly between two records looks like a shorter valid stream and gives
      // 0; one inside a record or the header gives the load error.
      EXPECT_TRUE(code == 0 || code == CAIRN_LOADSTREAMERROR) << size << " " << code;
      EXPECT_TRUE(EveryIndexVerifies(target->Table()));
      target->Close();
      // Each round creates "Cut" afresh, so the table must be gone before the next. It is closed
      // first and then set to exclusive for the deletion.
      target->SetOpenOptions({.exclusive = true});
      target->DeleteTable();
    }
  }
}

// Adds two tables that start out equal, so that a slot number means the same record in both. The
// changes table is then edited below the cursor, leaving slots marked as changed for the changes
// mode to find.
class ChangeStreamTest : public TableStreamsTest {
 protected:
  // Target and the table of changes hold the same three records in the same slots; the changes
  // get raw slot images: an insert (link 0), an update of slot 2 and a delete of slot 3.
  void SetUp() override {
    const TableDefinition definition = Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}});
    target = OpenTable("Target", definition, kStreamRows);
    changes = OpenTable("Changes", definition, kStreamRows);
    AppendRows(changes->Table(), {{"plum", 9, 9.5}});  // slot 4
    TDataFile& data = changes->Table().DataFile();
    const auto slot = [&](int32_t n, uint8_t status, int32_t link) {
      Pinned<TRecord> record = data.GetRecord(n);
      // Status and link are set straight in the slot, since an ordinary write would not leave
      // these marks. The link names the slot to change in the target, and SetDirty makes the edit
      // count as a change to the stored record.
      record->Data()[record_layout::kStatus] = status;
      bytes::PutI32({record->Data(), 5}, record_layout::kLink, link);
      record->SetDirty(true);
    };
    slot(1, record_layout::kLive, 0);     // unchanged: not in the stream
    slot(2, 2, 2);                        // update slot 2 with its values...
    slot(3, record_layout::kDeleted, 3);  // delete slot 3
    slot(4, 2, 0);                        // insert
    std::vector<uint8_t> image = RecordOf(*changes, {"apple", 100, 7.0});
    Pinned<TRecord> second = data.GetRecord(2);
    // Only the fields are replaced. The header keeps the hash of the old values, apple with amount
    // 1, which is what slot 2 of the target still holds; that is how the update recognises the
    // record it was made for.
    std::memcpy(second->Data() + kRecordFieldsOffset, image.data() + kRecordFieldsOffset,
                image.size() - kRecordFieldsOffset);  // ...which are new
    second->SetDirty(true);
  }

  std::unique_ptr<LocalCursor> target;
  std::unique_ptr<LocalCursor> changes;
};

TEST_F(ChangeStreamTest, ChangesModeSavesTheChangedSlotsAndAppliesThemToAnotherCopy) {
  changes->SetIndexName("ByAmount");
  const std::vector<uint8_t> stream = changes->SaveToStream({.mode = TableStreamMode::kChanges});
  EXPECT_EQ(changes->IndexName(), "ByAmount");  // the index comes back after the save
  target->SetIndexName("ByAmount");
  target->LoadFromStream(stream, {.mode = TableStreamMode::kChanges});
  EXPECT_EQ(target->IndexName(), "ByAmount");
  // The rows were 3, 1 and 2. Slot 2 goes from 1 to 100, slot 3 with amount 2 is deleted and 9 is
  // inserted; the list is by amount because the index is active again.
  EXPECT_EQ(Amounts(*target), (std::vector<int32_t>{3, 9, 100}));
  EXPECT_EQ(NameOf(target->Table().DataFile(), GoToAmount(*target, 100)), "apple");
  EXPECT_TRUE(EveryIndexVerifies(target->Table()));
}

struct HookCall {
  int32_t record_number;
  CursorRecordErrorKind kind;
  bool retry;
  uint16_t code;
  int32_t second_amount;
};

// Reached by the hook through its void pointer, so it must live as long as loads can call the
// hook.
struct HookState {
  std::vector<HookCall> calls;
  std::vector<RecordErrorAction> actions;  // one per call, then kFail
  size_t amount_at = 0;
};

TEST_F(ChangeStreamTest, AFailedChangeGoesToTheRecordErrorHookWhichMayRetryOrAbort) {
  const std::vector<uint8_t> stream = changes->SaveToStream({.mode = TableStreamMode::kChanges});
  // The target already holds amount 9: the insert violates the unique index.
  AppendRows(target->Table(), {{"fig", 9, 0.0}});
  // The row was appended through the table and not through this cursor, which has to catch up
  // before the load.
  target->SyncWithTable();
  HookState state;
  state.actions = {RecordErrorAction::kRetry, RecordErrorAction::kFail};
  // One past the field's offset, to skip the NULL byte in front of the value.
  state.amount_at = target->Fields().Get(kAmount).Offset() + 1u;
  target->Hooks().SetRecordErrorHook(
      {&state, [](void* data, int32_t number, int32_t, RecordErrorAction& action, bool retry,
                  CursorRecordErrorKind kind, const std::exception_ptr& error, const uint8_t* second, const uint8_t*) {
         auto& s = *static_cast<HookState*>(data);
         int32_t amount = 0;
         // Copied bytewise because the value may sit at an unaligned address in the record.
         std::memcpy(&amount, second + s.amount_at, 4);
         s.calls.push_back({number, kind, retry, EngineErrors::ErrorCodeOf(error), amount});
         // The nth call gets the nth action. Once the list is used up, the action keeps the value
         // it was passed in with.
         if (s.calls.size() <= s.actions.size()) action = s.actions[s.calls.size() - 1];
       }});
  // After one retry that fails the same way, kFail lets the key violation itself reach the caller
  // of the load.
  EXPECT_EQ(CodeOf([&] { target->LoadFromStream(stream, {.mode = TableStreamMode::kChanges}); }), CAIRN_KEYVIOL);
  ASSERT_EQ(state.calls.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // An insert has no slot in the target yet, so its number is 0.
    EXPECT_EQ(state.calls[i].record_number, 0);
    EXPECT_EQ(state.calls[i].kind, CursorRecordErrorKind::kInsert);
    EXPECT_EQ(state.calls[i].retry, i == 1);
    EXPECT_EQ(state.calls[i].code, CAIRN_KEYVIOL);
    EXPECT_EQ(state.calls[i].second_amount, 9);  // a copy of the record to write
  }
  // The changes before the insert were applied and stay.
  EXPECT_EQ(Amounts(*target), (std::vector<int32_t>{3, 100, 9}));

  // Again: the record of slot 2 changed since the stream was made, so its update is refused with
  // 8708; the hook aborts silently.
  state.calls.clear();
  state.actions = {RecordErrorAction::kAbort};
  EXPECT_THROW(target->LoadFromStream(stream, {.mode = TableStreamMode::kChanges}), platform::EAbort);
  ASSERT_FALSE(state.calls.empty());
  EXPECT_EQ(state.calls.back().kind, CursorRecordErrorKind::kUpdate);
  EXPECT_EQ(state.calls.back().record_number, 2);
  // For an update the hook is shown the record as it stands in the table: amount 100, written by
  // the first load. Its hash no longer matches the one in the stream.
  EXPECT_EQ(state.calls.back().second_amount, 100);  // the table's current record
  EXPECT_EQ(state.calls.back().code, CAIRN_KEYORRECDELETED);
}

}  // namespace
}  // namespace cairn
