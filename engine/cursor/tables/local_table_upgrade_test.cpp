// Upgrade of older table formats: tables of versions 0 ("1.00") and 5 ("3.00") built byte by byte
// from the old layouts are upgraded, then verify and read every record with its memos; BLOB ids of
// version 0, a reserved field name, the old files under the upgrade extensions; a current table
// is only logged; an encrypted old table and a damaged one are refused and left whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/tables/table_upgrade_layout.h"
#include "platform/os/directory.h"
#include "platform/os/file.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using namespace old_format;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::MakeTable;
using table_testing::CodeOf;
using table_testing::FileBytes;

constexpr int32_t kOldBlockSize = 64;

// One old record's values.
struct OldRow {
  uint8_t status = 0;
  int32_t record_id = 0;
  std::optional<std::string> name{};
  std::optional<int32_t> amount{};
  int32_t counter = 0;
  std::optional<std::string> notes{};
  std::optional<std::string> notes2{};
  int32_t reserved = 0;
  // Notes names this block (1-based, blocks laid in record order) instead of a chain of its own:
  // a deleted record's field still naming a block its chain gave back and another chain took.
  int32_t notes_block = 0;
};

// Writes Items.dat, Items.idx and Items.blb of an old version: Name (string 20), Amount
// (integer), Counter (auto-increment), Notes and Notes2 (memos), RecordID (integer); the primary
// index on Amount (version 0) or none (version 5), and a secondary ByName.
class OldTableBuilder {
 public:
  OldTableBuilder(uint8_t version, std::string folder) : version_(version), folder_(std::move(folder)) {}

  // What the blocks hold at bytes 10 to 13 where no BLOB id is kept: in every block but a chain's
  // first, and in every block of versions 0 to 3, whose records keep no BLOB ids (else 0).
  OldTableBuilder& WithWordWhereNoBlobID(int32_t word) {
    word_where_no_id_ = word;
    return *this;
  }

  // freed_blocks: a chain of that many blocks after the records' ones, left on the free-block list
  // as it was when its BLOB was freed (its BLOB id, size and prior links still there).
  void Write(const std::vector<OldRow>& rows, int32_t first_free, bool encrypted = false, int32_t freed_blocks = 0) {
    const bool large = version_ >= 3;
    const OldDescriptor& layout = large ? kLargeDescriptor : kSmallDescriptor;
    const size_t descriptor_size = large ? old_descriptor::kLargeSize : old_descriptor::kSmallSize;
    const uint32_t blob_size = version_ <= 3 ? 5 : 9;
    struct Spec {
      const char* name;
      uint8_t type, subtype, length;
      uint32_t stored;  // bytes in the old record
    };
    const Spec specs[] = {{"Name", 1, 0, 20, 22},         {"Amount", 6, 0, 0, 5},          {"Counter", 6, 29, 0, 4},
                          {"Notes", 3, 22, 0, blob_size}, {"Notes2", 3, 22, 0, blob_size}, {"RecordID", 6, 0, 0, 5}};
    std::vector<uint32_t> offsets;
    uint32_t offset = 9;
    std::vector<uint8_t> descriptors;
    for (size_t i = 0; i < std::size(specs); ++i) {
      std::vector<uint8_t> d(descriptor_size, 0);
      bytes::PutI16(d, 0, static_cast<int16_t>(i + 1));
      bytes::PutShortText(d, layout.name, old_descriptor::kNameLength, specs[i].name);
      d[layout.type] = specs[i].type;
      d[layout.subtype] = specs[i].subtype;
      d[layout.length] = specs[i].length;
      if (layout.size != 0) d[layout.size] = static_cast<uint8_t>(specs[i].type == 1 ? 21 : specs[i].type == 3 ? 8 : 4);
      bytes::PutU16(d, layout.offset, static_cast<uint16_t>(offset));
      offsets.push_back(offset);
      offset += specs[i].stored;
      descriptors.insert(descriptors.end(), d.begin(), d.end());
    }
    const uint32_t record_size = offset;

    // BLOB blocks: each memo value in a chain of its own, blocks in record order.
    std::vector<std::vector<uint8_t>> blocks;
    const auto block_link = [&](int32_t number) {
      if (number == 0) return 0;
      return version_ == 5 ? number : 512 + (number - 1) * kOldBlockSize;
    };
    int32_t next_blob_id = 100;
    const auto put_blob = [&](const std::string& value, int32_t& reference, int32_t& id) {
      const int32_t usable = kOldBlockSize - 18;
      const int32_t count = std::max<int32_t>(1, (static_cast<int32_t>(value.size()) + usable - 1) / usable);
      const int32_t first = static_cast<int32_t>(blocks.size()) + 1;
      id = ++next_blob_id;
      for (int32_t k = 0; k < count; ++k) {
        std::vector<uint8_t> block(kOldBlockSize, 0);
        const int32_t number = first + k;
        bytes::PutI32(block, 0, k == 0 ? 0 : block_link(number - 1));
        bytes::PutI32(block, 4, k + 1 < count ? block_link(number + 1) : 0);
        const int32_t used = std::min<int32_t>(usable, static_cast<int32_t>(value.size()) - k * usable);
        bytes::PutU16(block, 8, static_cast<uint16_t>(used));
        bytes::PutI32(block, 10, k == 0 && version_ >= 4 ? id : word_where_no_id_);
        if (k == 0) bytes::PutI32(block, 14, static_cast<int32_t>(value.size()));
        std::memcpy(block.data() + 18, value.data() + k * usable, static_cast<size_t>(used));
        blocks.push_back(block);
      }
      reference = block_link(first);
    };

    std::vector<uint8_t> records;
    for (const OldRow& row : rows) {
      std::vector<uint8_t> r(record_size, 0);
      r[0] = row.status;
      bytes::PutI32(r, 5, row.record_id);
      if (row.name) {
        r[offsets[0]] = 1;
        std::memcpy(r.data() + offsets[0] + 1, row.name->data(), row.name->size());
      }
      if (row.amount) {
        r[offsets[1]] = 1;
        bytes::PutI32(r, offsets[1] + 1, *row.amount);
      }
      bytes::PutI32(r, offsets[2], row.counter);
      if (row.notes_block > 0) {
        r[offsets[3]] = 1;
        bytes::PutI32(r, offsets[3] + 1, block_link(row.notes_block));
        if (version_ >= 4) bytes::PutI32(r, offsets[3] + 5, ++next_blob_id);
      }
      const std::optional<std::string>* memos[] = {&row.notes, &row.notes2};
      for (int m = 0; m < 2; ++m) {
        if (!*memos[m]) continue;
        int32_t reference = 0;
        int32_t id = 0;
        put_blob(**memos[m], reference, id);
        r[offsets[3 + m]] = 1;
        bytes::PutI32(r, offsets[3 + m] + 1, reference);
        if (version_ >= 4) bytes::PutI32(r, offsets[3 + m] + 5, id);
      }
      r[offsets[5]] = 1;
      bytes::PutI32(r, offsets[5] + 1, row.reserved);
      records.insert(records.end(), r.begin(), r.end());
    }

    int32_t first_freed = 0;
    if (freed_blocks > 0) {
      int32_t reference = 0;
      int32_t id = 0;
      put_blob(std::string(static_cast<size_t>(freed_blocks * (kOldBlockSize - 18)), 'f'), reference, id);
      first_freed = reference;
    }

    std::vector<uint8_t> header(old_data::kSize, 0);
    bytes::PutU32(header, old_data::kChangeCount, 41);
    bytes::PutI32(header, old_data::kBlobBlockSize, kOldBlockSize);
    header[old_data::kVersion] = version_;
    bytes::PutI32(header, old_data::kFirstFree, first_free);
    bytes::PutI32(header, old_data::kNextRecord, static_cast<int32_t>(rows.size()) + 1);
    int32_t last_id = 0;
    for (const OldRow& row : rows) last_id = std::max(last_id, row.record_id);
    bytes::PutI32(header, old_data::kLastRecordID, last_id);
    bytes::PutU16(header, old_data::kRecordSize, static_cast<uint16_t>(record_size));
    bytes::PutU16(header, old_data::kFieldCount, static_cast<uint16_t>(std::size(specs)));
    bytes::PutU16(header, old_data::kBlobFieldCount, 2);
    bytes::PutShortText(header, old_data::kDescription, old_data::kDescriptionLength, "old items");
    header[old_data::kEncrypted] = encrypted ? 1 : 0;
    bytes::PutI32(header, old_data::kLastBlobID, next_blob_id);
    WriteFile("Items.dat", {header, descriptors, records});

    std::vector<uint8_t> blob_header(old_blob::kSize, 0);
    bytes::PutU32(blob_header, old_blob::kChangeCount, 7);
    bytes::PutI32(blob_header, old_blob::kFirstFree, first_freed);
    bytes::PutI32(blob_header, old_blob::kNextBlock,
                  version_ == 5 ? static_cast<int32_t>(blocks.size()) + 1
                                : 512 + static_cast<int32_t>(blocks.size()) * kOldBlockSize);
    std::vector<std::vector<uint8_t>> blob_parts = {blob_header};
    blob_parts.insert(blob_parts.end(), blocks.begin(), blocks.end());
    WriteFile("Items.blb", blob_parts);

    const OldIndex& index = large ? kLargeIndex : kSmallIndex;
    std::vector<uint8_t> index_header(large ? old_index::kLargeHeaderSize : old_index::kSmallHeaderSize, 0);
    index_header[old_index::kSecondaryCount] = 1;
    const auto definition = [&](int n, const char* name, int16_t field, bool unique) {
      const size_t at = old_index::kDefinitions + static_cast<size_t>(n) * index.size;
      std::span<uint8_t> d(index_header.data() + at, index.size);
      bytes::PutShortText(d, 0, old_index::kNameLength, name);
      d[index.unique] = unique ? 1 : 0;
      d[index.field_count] = 1;
      bytes::PutI16(d, index.fields, field);
    };
    if (large) {
      index_header[old_index::kNoUserPrimary] = 1;
      if (version_ == 5) {
        // Full-text words of Name and Notes.
        index_header[old_index::kTextFieldCount] = 2;
        bytes::PutI16(index_header, old_index::kTextFields, 1);
        bytes::PutI16(index_header, old_index::kTextFields + 2, 4);
      }
    } else {
      definition(0, "", 2, true);
    }
    definition(1, "ByName", 1, false);
    WriteFile("Items.idx", {index_header});
  }

 private:
  void WriteFile(const std::string& name, const std::vector<std::vector<uint8_t>>& parts) {
    std::ofstream out(folder_ + "/" + name, std::ios::binary | std::ios::trunc);
    for (const auto& part : parts)
      out.write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
  }

  uint8_t version_;
  std::string folder_;
  int32_t word_where_no_id_ = 0;
};

class TableUpgradeTest : public ::testing::Test {
 protected:
  TableUpgradeTest() : fixture(dir.path()) {}

  std::vector<std::string> Upgrade() {
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    std::vector<std::string> lines;
    cursor.Hooks().SetLogHook({&lines, [](void* data, std::string_view text) {
                                 static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                               }});
    cursor.UpgradeTable();
    return lines;
  }

  // Verification (or a repair): true when it found the table sound.
  bool Verifies(bool verify_only = true) {
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    return cursor.VerifyOrRepairTable({.verify_only = verify_only});
  }

  void RemoveFiles() {
    std::vector<std::string> names;
    platform::ListFiles(dir.path(), names);
    for (const std::string& name : names) std::filesystem::remove(dir.File(name));
  }

  // Each live record: name, amount, counter, notes, notes2, _RecordID, and the BLOB ids.
  struct Read {
    std::string name;
    int32_t amount = 0;
    int32_t counter = 0;
    std::optional<std::string> notes, notes2;
    int32_t reserved = 0;
    int32_t notes_id = 0, notes2_id = 0;
  };
  std::vector<Read> ReadAll() {
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.Open();
    cursor.SetIndexName("ByName");
    std::vector<Read> result;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    cursor.First();
    const auto int_of = [&](int16_t field) {
      int32_t value = 0;
      cursor.GetFieldData(field, record, {reinterpret_cast<uint8_t*>(&value), 4});
      return value;
    };
    const auto memo = [&](int16_t field) -> std::optional<std::string> {
      if (cursor.GetFieldData(field, record)) return std::nullopt;
      const int32_t size = cursor.Blobs().Open(field, record, {});
      std::string value(static_cast<size_t>(size), '\0');
      cursor.Blobs().Get(field, record, 0, {reinterpret_cast<uint8_t*>(value.data()), value.size()});
      cursor.Blobs().Free(field, record);
      return value;
    };
    while (cursor.GetNextRecord(record) == 0) {
      Read r;
      char name[21] = {};
      cursor.GetFieldData(1, record, {reinterpret_cast<uint8_t*>(name), 21});
      r.name = name;
      r.amount = int_of(2);
      r.counter = int_of(3);
      r.notes_id = bytes::GetI32(record, cursor.Fields().Get(4).Offset() + 5u);
      r.notes2_id = bytes::GetI32(record, cursor.Fields().Get(5).Offset() + 5u);
      r.notes = memo(4);
      r.notes2 = memo(5);
      r.reserved = int_of(6);
      EXPECT_EQ(cursor.Fields().Get(6).Name(), "_RecordID");
      result.push_back(r);
    }
    return result;
  }

  std::string OldFiles() {
    return FileBytes(dir.File("Items.dat")) + "|" + FileBytes(dir.File("Items.idx")) + "|" +
           FileBytes(dir.File("Items.blb"));
  }
  std::string UpgradeFiles() {
    return FileBytes(dir.File("Items.dup")) + "|" + FileBytes(dir.File("Items.iup")) + "|" +
           FileBytes(dir.File("Items.bup"));
  }

  testing_support::TempDir dir;
  Fixture fixture;
};

const std::vector<OldRow> kOldRows = {
    {.record_id = 1,
     .name = "pear",
     .amount = 3,
     .counter = 1,
     .notes = std::string(60, 'p'),
     .notes2 = "x",
     .reserved = 11},
    {.record_id = 2, .name = "apple", .amount = 1, .counter = 2, .notes2 = "yy", .reserved = 12},
    {.status = 1, .record_id = 3, .name = "gone", .amount = 9, .counter = 3},
};

TEST_F(TableUpgradeTest, AVersionZeroTableIsUpgradedAndEveryRecordReadsWithItsMemosAndBlobIds) {
  OldTableBuilder(0, dir.path()).Write(kOldRows, 3);
  const std::string old_files = OldFiles();
  const std::vector<std::string> lines = Upgrade();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front().rfind("Upgrade of table Items to version 4.00 started at ", 0), 0u);
  EXPECT_EQ(lines.back().rfind("Upgrade of table Items to version 4.00 completed at ", 0), 0u);
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("Field name 'RecordID' is a reserved field name and has been changed to '_RecordID'"));
  EXPECT_TRUE(has("Field definitions of Items upgraded to latest table version 4.00"));
  EXPECT_TRUE(has("3 records of Items upgraded to latest table version 4.00"));
  EXPECT_TRUE(has("Index definitions of Items upgraded to latest table version 4.00"));
  EXPECT_TRUE(has("BLOB header of Items upgraded to latest table version 4.00"));
  EXPECT_TRUE(has("4 BLOB blocks of Items upgraded to latest table version 4.00"));
  EXPECT_TRUE(has("Invalid total record count of 0, error fixed"));
  EXPECT_EQ(UpgradeFiles(), old_files);
  EXPECT_TRUE(Verifies());

  const std::vector<Read> rows = ReadAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "apple");
  EXPECT_EQ(rows[0].amount, 1);
  EXPECT_EQ(rows[0].counter, 2);
  EXPECT_EQ(rows[0].notes, std::nullopt);
  EXPECT_EQ(rows[0].notes2, "yy");
  EXPECT_EQ(rows[0].reserved, 12);
  EXPECT_EQ(rows[1].name, "pear");
  EXPECT_EQ(rows[1].notes, std::string(60, 'p'));
  EXPECT_EQ(rows[1].notes2, "x");
  // Record n's two BLOBs get the ids 2n - 1 and 2n.
  EXPECT_EQ(rows[1].notes_id, 1);
  EXPECT_EQ(rows[1].notes2_id, 2);
  EXPECT_EQ(rows[0].notes2_id, 4);

  // The primary index on Amount came over: a second apple amount is refused.
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.Open();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  cursor.InitRecord(record);
  const int32_t one = 1;
  cursor.SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&one));
  EXPECT_EQ(CodeOf([&] { cursor.AppendRecord(record); }), CAIRN_KEYVIOL);
  // The deleted slot is reused.
  const int32_t five = 5;
  cursor.SetFieldData(2, record, reinterpret_cast<const uint8_t*>(&five));
  cursor.AppendRecord(record);
  EXPECT_EQ(cursor.Table().RecordSlots(), 3);
}

TEST_F(TableUpgradeTest, AVersionFiveTableKeepsItsBlockNumbersAndBlobIds) {
  OldTableBuilder(5, dir.path()).Write(kOldRows, 3);
  for (const std::string& line : Upgrade()) EXPECT_EQ(line.find("Unexpected"), std::string::npos) << line;
  EXPECT_TRUE(Verifies());
  const std::vector<Read> rows = ReadAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "pear");
  EXPECT_EQ(rows[1].notes, std::string(60, 'p'));
  EXPECT_EQ(rows[1].notes_id, 101);
  EXPECT_EQ(rows[1].notes2_id, 102);
  EXPECT_EQ(rows[0].notes2, "yy");
  // The full-text index of Name and Notes holds the words of both records.
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  cursor.Open();
  const IndexDescriptor text = cursor.Table().IndexDescriptorAt(kFullTextIndex);
  EXPECT_EQ(text.ListedFieldCount(), 2);
  EXPECT_EQ(cursor_testing::KeyOf(cursor.Table(), kFullTextIndex).KeyLength(), kFullTextKeyLength);
  TreeCursor tree(cursor.Table().IndexFile(), cursor.Table().DataFile());
  const IndexKey key = cursor_testing::KeyOf(cursor.Table(), kFullTextIndex);
  tree.SetIndex(key);
  EXPECT_EQ(tree.CountLeafEntries(), 3);  // PEAR, PPP...P, APPLE
}

// The blocks an old table lists as free may still look like the chain they were: the upgrade
// keeps the list, its blocks in the free form, and the next BLOB written takes them.
TEST_F(TableUpgradeTest, AnOldFreeBlockListIsKeptAndItsBlocksAreTakenByTheNextBlob) {
  for (const uint8_t version : {uint8_t{0}, uint8_t{5}}) {
    SCOPED_TRACE(static_cast<int>(version));
    RemoveFiles();
    OldTableBuilder(version, dir.path()).Write(kOldRows, 3, false, 3);
    for (const std::string& line : Upgrade()) EXPECT_EQ(line.find("free BLOB block"), std::string::npos) << line;
    EXPECT_TRUE(Verifies());
    const size_t blocks = FileBytes(dir.File("Items.blb")).size();
    {
      LocalCursor cursor(*fixture.database);
      cursor.SetTableName("Items");
      cursor.Open();
      std::vector<uint8_t> record = cursor_testing::RecordOf(cursor, {"aaa", 5, std::nullopt});
      cursor.Blobs().Open(4, record, {.mode = BlobOpenMode::kReadWrite});
      // Three blocks' worth, as many as the list holds.
      const std::vector<uint8_t> memo(120, 'n');
      cursor.Blobs().Put(4, record, 0, memo);
      cursor.AppendRecord(record);
      cursor.Blobs().FreeAll(BlobsToFree::kAll);
    }
    EXPECT_EQ(FileBytes(dir.File("Items.blb")).size(), blocks) << "the new BLOB took blocks past the file";
    EXPECT_TRUE(Verifies());
    EXPECT_EQ(ReadAll().front().notes, std::string(120, 'n'));
  }
}

// An old block keeps a BLOB id at bytes 10 to 13 only as the first block of a chain whose record
// keeps the id too (versions 4 and 5); what the other blocks hold there is no id. The upgrade gives
// every block its chain's id, the record's in its first block and none in the others, so the
// upgraded table verifies, a repair after it finds nothing, and every memo reads whole, the deleted
// record's chain and a free-block list along. A deleted record whose field still names a block that
// a live chain took after it (before or after that record in the file) gives way: the block stays
// the live chain's, and the field is cleared as the damaged one.
TEST_F(TableUpgradeTest, EveryUpgradedBlockHoldsItsChainsBlobIdWhateverTheOldBlockHeldThere) {
  // Memos of several blocks each, every block's bytes their own.
  const auto memo = [](char letter, size_t size) {
    std::string text(size, letter);
    for (size_t i = 0; i < size; i += 5) text[i] = static_cast<char>('0' + i / 5 % 10);
    return text;
  };
  const OldRow pear = {
      .record_id = 1, .name = "pear", .amount = 3, .counter = 1, .notes = memo('p', 200), .notes2 = "x"};
  const OldRow apple = {.record_id = 2, .name = "apple", .amount = 1, .counter = 2, .notes2 = memo('a', 150)};
  // Pear's memo is the first chain laid: blocks 1 to 5.
  const OldRow gone_reused = {.status = 1, .record_id = 3, .name = "gone", .amount = 9, .counter = 3, .notes_block = 2};
  const struct {
    const char* what;
    std::vector<OldRow> rows;
    int32_t deleted;                      // the deleted record's slot
    std::vector<std::string> blob_lines;  // the upgrade's lines about the BLOB file
  } cases[] = {
      {"a deleted record with a chain of its own",
       {pear, apple, {.status = 1, .record_id = 3, .name = "gone", .amount = 9, .counter = 3, .notes = memo('g', 100)}},
       3,
       {}},
      {"a deleted record after a live chain that took its block",
       {pear, apple, gone_reused},
       3,
       {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3), error fixed"}},
      {"a deleted record before a live chain that took its block",
       {gone_reused, pear, apple},
       1,
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 3), error fixed"}},
  };
  for (const auto& c : cases) {
    for (const uint8_t version : {uint8_t{0}, uint8_t{4}, uint8_t{5}}) {
      for (const int32_t word : {0x5A5A5A5A, 1, -1}) {
        SCOPED_TRACE(::testing::Message() << c.what << ", version " << static_cast<int>(version) << ", word " << word);
        RemoveFiles();
        OldTableBuilder(version, dir.path()).WithWordWhereNoBlobID(word).Write(c.rows, c.deleted, false, 3);
        std::vector<std::string> blob_lines;
        for (const std::string& line : Upgrade()) {
          if (line.find("BLOB file") != std::string::npos) blob_lines.push_back(line);
        }
        EXPECT_EQ(blob_lines, c.blob_lines);
        EXPECT_TRUE(Verifies());
        EXPECT_TRUE(Verifies(false)) << "the repair after the upgrade found something";
        const std::vector<Read> read = ReadAll();
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].notes2, memo('a', 150));
        EXPECT_EQ(read[1].notes, memo('p', 200));
        EXPECT_EQ(read[1].notes2, "x");
      }
    }
  }
}

TEST_F(TableUpgradeTest, ACurrentTableIsOnlyLoggedAndUnreadableOldTablesAreRefusedAndLeftWhole) {
  MakeTable(*fixture.database, "Items", Definition(), {});
  const std::string current = OldFiles();
  EXPECT_EQ(Upgrade(),
            std::vector<std::string>{"Items is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(OldFiles(), current);

  for (const bool encrypted : {true, false}) {
    OldTableBuilder(2, dir.path()).Write(kOldRows, 3, encrypted);
    if (!encrypted) {
      // A BLOB file cut short: its blocks cannot all be read.
      std::filesystem::resize_file(dir.File("Items.blb"), 600);
    }
    const std::string old_files = OldFiles();
    EXPECT_EQ(CodeOf([&] { Upgrade(); }), CAIRN_BADSIGNATURE);
    EXPECT_EQ(OldFiles(), old_files);
    EXPECT_FALSE(std::filesystem::exists(dir.File("Items.dup")));
    // Nothing but the table's own files is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.rfind("Items.", 0) == 0 || name.find(".lck") != std::string::npos) << name;
    }
  }
}

// A kill or a power loss at each file call of the upgrade: the next process finds the old table
// whole, or the new one with every record (after the repair the upgrade had not finished) and the
// old files under the upgrade extensions; never a mix of the two.
TEST_F(TableUpgradeTest, AKillOrPowerLossAtAnyStepLeavesTheOldTableWholeOrTheNewOne) {
  OldTableBuilder(0, dir.path()).Write(kOldRows, 3);
  const std::string old_files = OldFiles();
  const auto write_old = [&] {
    RemoveFiles();
    OldTableBuilder(0, dir.path()).Write(kOldRows, 3);
  };
  // A power loss keeps only what was synced: that case runs with ForceBufferFlush, as a table that
  // must survive one does.
  for (const platform::FaultKind kind : {platform::FaultKind::kStop, platform::FaultKind::kCrash}) {
    int32_t ended_old = 0;
    int32_t ended_new = 0;
    for (int64_t call = 1;; ++call) {
      write_old();
      bool fired = false;
      platform::FaultInjector injector;
      platform::FaultyFileSystem faulty(platform::RealFileSystem(), injector);
      {
        Fixture f(dir.path(), 0, 1, &faulty, kind == platform::FaultKind::kCrash);
        injector.Arm(kind, call, platform::FaultCalls::kChanges);
        try {
          LocalCursor cursor(*f.database);
          cursor.SetTableName("Items");
          cursor.SetOpenOptions({.exclusive = true});
          cursor.UpgradeTable();
        } catch (const std::exception&) {
        }
        fired = injector.Calls() >= call;
      }  // the process ends
      injector.Disarm();
      Fixture next(dir.path(), 0, 1);
      {
        // Opening the table finishes a swap the killed process had decided (an old table refuses
        // the open with 12035 after that).
        LocalCursor opener(*next.database);
        opener.SetTableName("Items");
        CodeOf([&] { opener.Open(); });
      }
      const std::string data = FileBytes(dir.File("Items.dat"));
      ASSERT_GT(data.size(), 8u) << call;
      if (static_cast<uint8_t>(data[8]) == kTableFormatVersion) {
        ASSERT_EQ(UpgradeFiles(), old_files) << call;
        LocalCursor repair(*next.database);
        repair.SetTableName("Items");
        repair.SetOpenOptions({.exclusive = true});
        repair.VerifyOrRepairTable({.verify_only = false, .force_index_rebuild = true});
        LocalCursor verify(*next.database);
        verify.SetTableName("Items");
        verify.SetOpenOptions({.exclusive = true});
        ASSERT_TRUE(verify.VerifyOrRepairTable({.verify_only = true})) << call;
        LocalCursor reader(*next.database);
        reader.SetTableName("Items");
        reader.Open();
        reader.SetIndexName("ByName");
        std::vector<uint8_t> record(static_cast<size_t>(reader.GetRecordSize()));
        int32_t count = 0;
        reader.First();
        while (reader.GetNextRecord(record) == 0) ++count;
        ASSERT_EQ(count, 2) << call;
        ++ended_new;
      } else {
        // (Copies of the old files under the upgrade names may be left; the next upgrade replaces them.)
        ASSERT_EQ(OldFiles(), old_files) << call;
        ++ended_old;
      }
      if (!fired) break;
    }
    EXPECT_GT(ended_old, 0);
    EXPECT_GT(ended_new, 0);
  }
}

}  // namespace
}  // namespace cairn
