// BLOB fields through the cursor: chains at block boundaries, reuse of a chain, compressed and
// encrypted values, open counts and modes, a memo-only edit that another user's check sees, the
// full-text index kept with the records, TEXTSEARCH and TEXTOCCURS, a write that fails after its
// checks and leaves the table as it was, and a delete over an index that leaves the position for the
// next step.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/key_encoding.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::Bytes;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::KeyOf;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using table_testing::CodeOf;
using table_testing::FileBytes;

// Block size 512: each block holds 494 bytes of a value.
constexpr int32_t kPerBlock = 512 - 18;

std::vector<uint8_t> Text(size_t size, char seed = 'a') {
  std::vector<uint8_t> text(size);
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<uint8_t>(seed + (i * 7 + i / 13) % 26);
  return text;
}

class CursorBlobsTest : public ::testing::Test {
 protected:
  CursorBlobsTest() : fixture(dir.path()) {}

  std::unique_ptr<LocalCursor> Open(TableDefinition definition) {
    MakeTable(*fixture.database, "Items", definition, {});
    return NewCursor();
  }
  std::unique_ptr<LocalCursor> NewCursor() { return cursor_testing::OpenCursor(*fixture.database, "Items"); }
  static TableDefinition WithNotes(std::vector<IndexSpec> secondaries = {}) {
    return Definition(secondaries, std::nullopt, 20, true);
  }

  // Appends a record whose memo holds the value (nullopt: never opened).
  void AppendWithNotes(LocalCursor& cursor, const Row& row, const std::optional<std::vector<uint8_t>>& notes) {
    std::vector<uint8_t> record = RecordOf(cursor, row);
    if (notes) {
      cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
      cursor.Blobs().Put(kNotes, record, 0, *notes);
    }
    cursor.AppendRecord(record);
    if (notes) cursor.Blobs().Free(kNotes, record);
  }

  // The memo of the record with that amount, as stored.
  std::vector<uint8_t> NotesOf(LocalCursor& cursor, int32_t amount) {
    std::vector<uint8_t> record = GoToAmount(cursor, amount);
    const int32_t size = cursor.Blobs().Open(kNotes, record, {});
    std::vector<uint8_t> value(static_cast<size_t>(size));
    EXPECT_EQ(cursor.Blobs().Get(kNotes, record, 0, value), size);
    cursor.Blobs().Free(kNotes, record);
    return value;
  }

  // Replaces the memo of the record with that amount through an edit.
  void EditNotes(LocalCursor& cursor, int32_t amount, const std::vector<uint8_t>& notes) {
    std::vector<uint8_t> record = GoToAmount(cursor, amount);
    ASSERT_EQ(cursor.GetCurrentRecord(record, RecordLock::kForEdit), 0);
    cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
    cursor.Blobs().Truncate(kNotes, record, 0);
    cursor.Blobs().Put(kNotes, record, 0, notes);
    cursor.ModifyRecord(record);
    cursor.Blobs().Free(kNotes, record);
  }

  int32_t Blocks(LocalCursor& cursor) { return cursor.Table().BlobFile().GetBufferCount(); }

  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(CursorBlobsTest, ChainsFillWholeBlocksAndAreReusedByLaterValues) {
  auto cursor = Open(WithNotes());
  AppendWithNotes(*cursor, {"a", 1, 0.0}, Text(kPerBlock));
  EXPECT_EQ(Blocks(*cursor), 1);
  AppendWithNotes(*cursor, {"b", 2, 0.0}, Text(kPerBlock + 1, 'b'));
  EXPECT_EQ(Blocks(*cursor), 3);
  AppendWithNotes(*cursor, {"c", 3, 0.0}, std::nullopt);
  EXPECT_EQ(NotesOf(*cursor, 1), Text(kPerBlock));
  EXPECT_EQ(NotesOf(*cursor, 2), Text(kPerBlock + 1, 'b'));
  EXPECT_TRUE(NotesOf(*cursor, 3).empty());
  // A shorter value keeps the chain; a longer one reuses it before growing the file.
  EditNotes(*cursor, 2, Text(10, 'c'));
  EXPECT_EQ(Blocks(*cursor), 3);
  EXPECT_EQ(NotesOf(*cursor, 2), Text(10, 'c'));
  EditNotes(*cursor, 2, Text(2 * kPerBlock, 'd'));
  EXPECT_EQ(Blocks(*cursor), 3);
  EditNotes(*cursor, 2, Text(3 * kPerBlock + 5, 'e'));
  EXPECT_EQ(Blocks(*cursor), 5);
  EXPECT_EQ(NotesOf(*cursor, 2), Text(3 * kPerBlock + 5, 'e'));
  // A deleted record's chain goes to the record that takes its slot.
  std::vector<uint8_t> record = GoToAmount(*cursor, 2);
  cursor->DeleteRecord(record);
  AppendWithNotes(*cursor, {"f", 4, 0.0}, Text(2 * kPerBlock, 'f'));
  EXPECT_EQ(Blocks(*cursor), 5);
  EXPECT_EQ(NotesOf(*cursor, 4), Text(2 * kPerBlock, 'f'));
  EXPECT_EQ(NotesOf(*cursor, 1), Text(kPerBlock));
  cursor->Close();
  Fixture fresh(dir.path());
  LocalCursor reader(*fresh.database);
  reader.SetTableName("Items");
  reader.Open();
  EXPECT_EQ(NotesOf(reader, 4), Text(2 * kPerBlock, 'f'));
}

TEST_F(CursorBlobsTest, CompressedAndEncryptedValuesComeBackAsWritten) {
  fixture.session->AddPassword("open sesame");
  TableDefinition definition = WithNotes();
  definition.Fields[3].SetBlobCompression(6);
  definition.Encrypted = true;
  definition.Password = "open sesame";
  auto cursor = Open(definition);
  std::string words;
  for (int i = 0; i < 400; ++i) words += "ledger entry " + std::to_string(i % 10) + "; ";
  AppendWithNotes(*cursor, {"a", 1, 0.0}, Bytes(words));
  // Compressed: far fewer blocks than the plain value would need.
  EXPECT_LT(Blocks(*cursor), static_cast<int32_t>(words.size()) / kPerBlock / 2);
  EXPECT_EQ(NotesOf(*cursor, 1), Bytes(words));
  EditNotes(*cursor, 1, Bytes(words + "closing line"));
  EXPECT_EQ(NotesOf(*cursor, 1), Bytes(words + "closing line"));
  cursor->Close();
  EXPECT_EQ(FileBytes(dir.path() + "/Items.blb").find("ledger"), std::string::npos);
  auto reader = NewCursor();
  EXPECT_EQ(NotesOf(*reader, 1), Bytes(words + "closing line"));
}

TEST_F(CursorBlobsTest, OpenCountsModesAndHandles) {
  auto cursor = Open(WithNotes());
  AppendWithNotes(*cursor, {"a", 1, 0.0}, Bytes("first"));
  std::vector<uint8_t> record = GoToAmount(*cursor, 1);
  EXPECT_EQ(cursor->Blobs().Open(kNotes, record, {}), 5);
  EXPECT_EQ(cursor->Blobs().Open(kNotes, record, {}), 5);
  cursor->Blobs().Free(kNotes, record);
  EXPECT_EQ(cursor->Blobs().Size(kNotes, record), 5);  // still open
  // A BLOB opened for reading ignores writes.
  cursor->Blobs().Put(kNotes, record, 0, Bytes("XX"));
  cursor->Blobs().Truncate(kNotes, record, 1);
  std::vector<uint8_t> value(5);
  EXPECT_EQ(cursor->Blobs().Get(kNotes, record, 0, value), 5);
  EXPECT_EQ(value, Bytes("first"));
  EXPECT_EQ(cursor->Blobs().Get(kNotes, record, 5, value), 0);
  cursor->Blobs().Free(kNotes, record);
  EXPECT_EQ(CodeOf([&] { cursor->Blobs().Size(kNotes, record); }), CAIRN_INVALIDBLOBHANDLE);
  // A stale handle in a buffer names nothing.
  std::vector<uint8_t> stale = record;
  cursor->Blobs().Open(kNotes, record, {});
  stale = record;
  cursor->Blobs().Free(kNotes, record);
  EXPECT_EQ(CodeOf([&] { cursor->Blobs().Open(kNotes, stale, {}); }), CAIRN_INVALIDBLOBOFFSET);
  EXPECT_EQ(CodeOf([&] { cursor->Blobs().Open(kName, record, {}); }), CAIRN_OUTOFRANGE);
}

TEST_F(CursorBlobsTest, AMemoOnlyEditIsAChangeForTheOtherUser) {
  fixture.session->LockProtocol = 1;
  auto mine = Open(WithNotes());
  AppendWithNotes(*mine, {"a", 1, 0.0}, Bytes("original"));
  auto theirs = NewCursor();
  std::vector<uint8_t> my_record = GoToAmount(*mine, 1);
  EditNotes(*theirs, 1, Bytes("their text"));
  // My edit began from the image read before theirs.
  EXPECT_EQ(CodeOf([&] { mine->GetCurrentRecord(my_record, RecordLock::kForEdit); }), CAIRN_KEYORRECDELETED);
  mine->Blobs().Open(kNotes, my_record, {.mode = BlobOpenMode::kReadWrite});
  mine->Blobs().Put(kNotes, my_record, 0, Bytes("my text"));
  EXPECT_EQ(CodeOf([&] { mine->ModifyRecord(my_record); }), CAIRN_KEYORRECDELETED);
  mine->Blobs().FreeAll(BlobsToFree::kAll);
  EXPECT_EQ(NotesOf(*mine, 1), Bytes("their text"));
}

// The full-text key of a word of a field for a RecordID.
std::vector<uint8_t> TextKey(int16_t field, const std::string& word, int32_t record_id) {
  std::vector<uint8_t> key(kFullTextKeyLength, 0);
  key[0] = 1;
  EncodeWordKey(static_cast<uint16_t>(field), key.data() + 1);
  std::memcpy(key.data() + 3, word.data(), word.size());
  EncodeIntegerKey(record_id, key.data() + 64);
  return key;
}

TEST_F(CursorBlobsTest, TheFullTextIndexFollowsEveryWrite) {
  TableDefinition definition = WithNotes();
  IndexDescriptor text;
  text.SetFieldNumber(0, kName);
  text.SetFieldNumber(1, kNotes);
  definition.TextIndexParams = text;
  auto cursor = Open(definition);
  LocalTable& table = cursor->Table();
  const IndexKey key = KeyOf(table, kFullTextIndex);
  TreeCursor tree(table.IndexFile(), table.DataFile());
  tree.SetIndex(key);
  const auto has = [&](int16_t field, const char* word, int32_t id) {
    return tree.KeyExists(TextKey(field, word, id).data());
  };
  // Stop words get no key; a word counts once per field.
  AppendWithNotes(*cursor, {"Quick brown", 1, 0.0}, Bytes("the fox and the FOX jumped"));
  EXPECT_TRUE(has(kName, "QUICK", 1));
  EXPECT_TRUE(has(kName, "BROWN", 1));
  EXPECT_TRUE(has(kNotes, "FOX", 1));
  EXPECT_TRUE(has(kNotes, "JUMPED", 1));
  EXPECT_FALSE(has(kNotes, "THE", 1));
  EXPECT_EQ(tree.CountLeafEntries(), 4);
  // One memo word replaced, one kept: one key goes, one comes.
  EditNotes(*cursor, 1, Bytes("fox slept"));
  EXPECT_TRUE(has(kNotes, "FOX", 1));
  EXPECT_TRUE(has(kNotes, "SLEPT", 1));
  EXPECT_FALSE(has(kNotes, "JUMPED", 1));
  EXPECT_EQ(tree.CountLeafEntries(), 4);
  // A change of the name alone leaves the memo's words.
  std::vector<uint8_t> record = GoToAmount(*cursor, 1);
  std::vector<uint8_t> renamed = RecordOf(*cursor, {"Slow brown", 1, 0.0});
  std::copy_n(record.begin(), kRecordFieldsOffset, renamed.begin());
  std::copy_n(record.begin() + table.FieldDescriptorAt(kNotes)->Offset(), 9,
              renamed.begin() + table.FieldDescriptorAt(kNotes)->Offset());
  cursor->ModifyRecord(renamed);
  EXPECT_FALSE(has(kName, "QUICK", 1));
  EXPECT_TRUE(has(kName, "SLOW", 1));
  EXPECT_TRUE(has(kNotes, "SLEPT", 1));
  AppendWithNotes(*cursor, {"brown", 2, 0.0}, std::nullopt);
  EXPECT_TRUE(has(kName, "BROWN", 2));
  record = GoToAmount(*cursor, 1);
  cursor->DeleteRecord(record);
  EXPECT_EQ(tree.CountLeafEntries(), 1);
  EXPECT_TRUE(tree.VerifyTree());
  EXPECT_TRUE(EveryIndexVerifies(table));
}

TEST_F(CursorBlobsTest, TextSearchAndTextOccursWithPrefixesAndStopWords) {
  auto cursor = Open(WithNotes());
  struct Case {
    const char* search;
    const char* text;
    bool found;
    int32_t occurs;
  };
  const std::vector<Case> cases = {
      {"ledger", "The ledger and the ledger book", true, 2},
      {"ledger book", "The ledger and the ledger book", true, 3},
      {"ledg*", "The ledger and the ledger book", true, 2},
      {"led* boo*", "The ledger and the ledger book", true, 3},
      {"journal", "The ledger and the ledger book", false, 0},
      {"ledger journal", "The ledger and the ledger book", false, 2},
      // Stop words pass a search and count nothing.
      {"the and", "anything at all", true, 0},
      {"the ledger", "ledger", true, 1},
      {"LEDGER", "ledger", true, 1},
      {"x*", "ledger", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(cursor->TextSearch(kName, "Name", c.text, c.search), c.found);
    EXPECT_EQ(cursor->TextOccurs(kName, "Name", c.text, c.search), c.occurs);
  }
}

// The data header's last BLOB id (int32 at offset 55): at the top, the next BLOB write finds the
// table full, after the record's keys are already in its indexes.
void SetLastBlobID(const std::string& path, int32_t id) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(55);
  file.write(reinterpret_cast<const char*>(&id), 4);
}

TEST_F(CursorBlobsTest, AWriteThatFailsAfterItsChecksLeavesTheTableAsItWas) {
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction);
    MakeTable(*fixture.database, "Items", WithNotes({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}), {});
    {
      auto cursor = NewCursor();
      AppendWithNotes(*cursor, {"a", 1, 0.0}, Bytes("kept"));
    }
    SetLastBlobID(dir.path() + "/Items.dat", 2'147'483'647);
    auto cursor = NewCursor();
    TDataFile& data = cursor->Table().DataFile();
    const auto files = [&] {
      return FileBytes(dir.path() + "/Items.dat") + FileBytes(dir.path() + "/Items.idx") +
             FileBytes(dir.path() + "/Items.blb");
    };
    if (transaction) fixture.database->StartTransaction();
    AppendWithNotes(*cursor, {"b", 2, 0.0}, std::nullopt);
    const int32_t slots = data.GetBufferCount();
    const std::string before = files();
    EXPECT_EQ(CodeOf([&] { AppendWithNotes(*cursor, {"c", 3, 0.0}, Bytes("lost")); }), CAIRN_TABLEFULL);
    cursor->Blobs().FreeAll(BlobsToFree::kAll);
    cursor->Table().FlushBuffers();
    EXPECT_EQ(files(), before);
    EXPECT_EQ(data.GetBufferCount(), slots);
    EXPECT_EQ(data.GetRecordCount(), 2);
    EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 2}));
    if (transaction) fixture.database->Commit();
    cursor.reset();
    Fixture fresh(dir.path());
    LocalCursor reader(*fresh.database);
    reader.SetTableName("Items");
    reader.Open();
    EXPECT_EQ(Amounts(reader), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(EveryIndexVerifies(reader.Table()));
    reader.Close();
    fixture.database->DeleteTable("Items");
  }
}

// A delete over an index, then a step: without the resync the cursor stays where the deleted
// record stood, so the step reaches its neighbour either way; with the resync it stands on the
// record after it. A memo column (with a value or null) changes none of it: its BLOB step reads
// through a read bracket in the middle of the write. Each index kind, inside a transaction and
// out of one, with the smallest caches and large ones.
TEST_F(CursorBlobsTest, ADeleteOverAnIndexLeavesThePositionForTheNextStep) {
  struct Order {
    const char* name;
    std::vector<IndexSpec> secondaries;
    std::optional<IndexSpec> primary;
  };
  const std::vector<Order> orders = {
      {"ByAmount", {{.name = "ByAmount", .fields = {kAmount}}}, std::nullopt},
      {"", {}, IndexSpec{.name = "", .fields = {kAmount}, .unique = true}},
  };
  enum class Memo { kNone, kNull, kValue };
  for (const int32_t cache_bytes : {0, 64 << 20}) {  // 0: the engine's smallest
    Fixture engine(dir.path(), [&](EngineSettings& settings) {
      settings.SetMaxTableDataBufferSize(cache_bytes);
      settings.SetMaxTableIndexBufferSize(cache_bytes);
      settings.SetMaxTableBlobBufferSize(cache_bytes);
    });
    for (const Order& order : orders) {
      for (const Memo memo : {Memo::kNone, Memo::kNull, Memo::kValue}) {
        for (const bool transaction : {false, true}) {
          // The deleted record's neighbour: +1 the record after it (Next), -1 the one before
          // (Prior), 0 the one the resync stands on.
          for (const int32_t step : {1, -1, 0}) {
            SCOPED_TRACE(::testing::Message()
                         << "cache " << cache_bytes << " index '" << order.name << "' memo " << static_cast<int>(memo)
                         << " transaction " << transaction << " step " << step);
            MakeTable(*engine.database, "Items", Definition(order.secondaries, order.primary, 20, memo != Memo::kNone),
                      {});
            LocalCursor cursor(*engine.database);
            cursor.SetTableName("Items");
            cursor.Open();
            for (const int32_t amount : {1, 5, 6, 7}) {
              std::vector<uint8_t> record = RecordOf(cursor, {"r", amount, 0.0});
              if (memo == Memo::kValue) {
                cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
                cursor.Blobs().Put(kNotes, record, 0, Bytes("note " + std::to_string(amount)));
              }
              cursor.AppendRecord(record);
              if (memo == Memo::kValue) cursor.Blobs().Free(kNotes, record);
            }
            cursor.SetIndexName(order.name);
            if (transaction) engine.database->StartTransaction();
            std::vector<uint8_t> record = GoToAmount(cursor, 6);
            cursor.DeleteRecord(record, {.resync = step == 0});
            const int32_t code = step > 0   ? cursor.GetNextRecord(record)
                                 : step < 0 ? cursor.GetPriorRecord(record)
                                            : cursor.GetCurrentRecord(record);
            EXPECT_EQ(code, 0);
            EXPECT_EQ(AmountOf(cursor.Table().DataFile(), record), step < 0 ? 5 : 7);
            if (transaction) engine.database->Commit();
            EXPECT_EQ(Amounts(cursor), (std::vector<int32_t>{1, 5, 7}));
            cursor.Close();
            engine.database->DeleteTable("Items");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace cairn
