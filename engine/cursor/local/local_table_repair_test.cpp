// Verification and repair on real tables damaged by the tests: duplicate RecordIDs and the id
// 2147483647, status bytes that are neither live nor deleted, wrong hashes, broken BLOB chains and
// references, compressed BLOBs that do not inflate, an emptied index file, a leaf left out of its
// chain, a lowered index count, index and BLOB header items their own open refuses, descriptor
// items the index open checks, free-block and free-page lists into blocks and pages in use (which
// the open and allocation refuse), wrong counters and a cut-off last record give their exact log
// lines; the repaired table verifies and keeps every record that was whole. Undelete, the forced rebuild and records
// lost to a taken unique key. BLOB sizes past their chain, appends that meet a damaged counter or deleted-record head,
// and every header byte of the three files damaged a few ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/md5.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::kPrice;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using cursor_testing::SortedAmounts;
using table_testing::CodeOf;

// One verification or repair: its result and its log without the start and completion lines.
struct CheckRun {
  bool result = false;
  std::vector<std::string> lines;
};

class TableRepairTest : public ::testing::Test {
 protected:
  TableRepairTest() : fixture(dir.path()) {}
  // Every file's cache at cache_bytes (0: the engine's smallest).
  explicit TableRepairTest(int32_t cache_bytes)
      : fixture(dir.path(), [cache_bytes](EngineSettings& settings) {
          settings.SetMaxTableDataBufferSize(cache_bytes);
          settings.SetMaxTableIndexBufferSize(cache_bytes);
          settings.SetMaxTableBlobBufferSize(cache_bytes);
        }) {}

  // Items: Name (indexed), Amount, Price, Notes (memo); pear 3 with a short memo, apple 1 with a
  // memo of three blocks, fig 2 without one.
  // Encrypted: under the password "open sesame", which the session then holds.
  void MakeItems(const std::vector<IndexSpec>& secondaries = {{.name = "ByName", .fields = {kName}}},
                 bool encrypted = false) {
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    TableDefinition definition = Definition(secondaries, std::nullopt, 20, true);
    if (encrypted) {
      fixture.session->AddPassword("open sesame");
      definition.Encrypted = true;
      definition.Password = "open sesame";
    }
    cursor.CreateTable({.definition = definition, .open_after = true});
    Append(cursor, {"pear", 3, 1.5}, "short");
    Append(cursor, {"apple", 1, 2.5}, std::string(1'200, 'a'));
    Append(cursor, {"fig", 2, std::nullopt}, std::nullopt);
  }

  // Deletes the items table when it is there, so that a case can make it afresh.
  void RemoveItems() {
    if (!std::filesystem::exists(dir.File("Items.dat"))) return;
    LocalCursor remover(*fixture.database);
    remover.SetTableName("Items");
    remover.SetOpenOptions({.exclusive = true});
    remover.DeleteTable();
  }

  void Append(LocalCursor& cursor, const Row& row, const std::optional<std::string>& notes) {
    std::vector<uint8_t> record = RecordOf(cursor, row);
    if (notes) {
      cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
      cursor.Blobs().Put(kNotes, record, 0, {reinterpret_cast<const uint8_t*>(notes->data()), notes->size()});
    }
    cursor.AppendRecord(record);
    if (notes) cursor.Blobs().Free(kNotes, record);
  }

  // Changes the table through its files' buffers (nothing else notices), then flushes.
  void Damage(const std::function<void(LocalTable&)>& change) {
    LocalTableHandle table = fixture.Open("Items", true);
    change(*table);
    table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
  }

  // Changes slot n's bytes; with rehash its hash follows them (a record written wrongly).
  void DamageRecord(int32_t n, const std::function<void(std::span<uint8_t>, TDataFile&)>& change, bool rehash) {
    Damage([&](LocalTable& table) {
      TDataFile& data = table.DataFile();
      Pinned<TRecord> record = data.GetRecord(n);
      std::span<uint8_t> bytes(record->Data(), static_cast<size_t>(data.GetRecordSize()));
      change(bytes, data);
      if (rehash) {
        // The hash of the record writer: the fields but BLOBs, then each BLOB id.
        const std::vector<uint8_t> input = data.RecordHashInput(bytes, false);
        MD5Context context;
        context.Update(input.data(), input.size());
        context.Update(bytes.data() + data.GetFieldDescriptor(kNotes)->Offset() + 5, 4);
        const MD5Digest hash = context.Final();
        std::copy(hash.begin(), hash.end(), bytes.begin() + record_layout::kRecordHash);
      }
      record->SetDirty(true);
    });
  }

  CheckRun Check(VerifyOptions options) {
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    CheckRun run;
    cursor.Hooks().SetLogHook({&run.lines, [](void* data, std::string_view text) {
                                 static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                               }});
    run.result = cursor.VerifyOrRepairTable(options);
    const std::string what = options.verify_only ? "Verification" : "Repair";
    EXPECT_GE(run.lines.size(), 2u);
    if (run.lines.size() < 2) return run;
    EXPECT_EQ(run.lines.front().rfind(what + " of table Items started at ", 0), 0u) << run.lines.front();
    EXPECT_EQ(run.lines.back().rfind(what + " of table Items completed at ", 0), 0u) << run.lines.back();
    run.lines = std::vector<std::string>(run.lines.begin() + 1, run.lines.end() - 1);
    return run;
  }

  std::unique_ptr<LocalCursor> OpenItems() { return cursor_testing::OpenCursor(*fixture.database, "Items"); }

  // Damages each byte at the offsets of a file of the items table (plain, then encrypted) a few
  // ways, one at a time, each time with the files as they were before: see the tests that call it.
  static constexpr size_t kDataFile = 0;
  static constexpr size_t kIndexFile = 1;
  static constexpr size_t kBlobFile = 2;
  void DamageEachHeaderByte(size_t file, std::span<const size_t> offsets);
  void DamageEachByte(size_t file, std::span<const size_t> offsets);

  std::optional<std::string> NotesOf(LocalCursor& cursor, int32_t amount) {
    std::vector<uint8_t> record = GoToAmount(cursor, amount);
    if (record[cursor.Fields().Get(kNotes).Offset()] == 0) return std::nullopt;
    const int32_t size = cursor.Blobs().Open(kNotes, record, {});
    std::string value(static_cast<size_t>(size), '\0');
    cursor.Blobs().Get(kNotes, record, 0, {reinterpret_cast<uint8_t*>(value.data()), value.size()});
    cursor.Blobs().Free(kNotes, record);
    return value;
  }

  // The memo's first block of slot n.
  int32_t FirstBlock(LocalTable& table, int32_t n) {
    const FieldDescriptor* notes = table.FieldDescriptorAt(kNotes);
    Pinned<TRecord> record = table.DataFile().GetRecord(n);
    return bytes::GetI32(std::span<const uint8_t>(record->Data(), 64), notes->Offset() + 1u);
  }

  // Adds rows named item1000, item1001, ... with amounts from 10 on, enough for many leaves.
  void AddRows(int32_t count) {
    auto cursor = OpenItems();
    for (int32_t i = 0; i < count; ++i) Append(*cursor, {"item" + std::to_string(1000 + i), 10 + i, 1.0}, std::nullopt);
  }

  // The leaves of the index, in the order of its leaf chain.
  static std::vector<int32_t> LeafChain(LocalTable& table, int32_t index) {
    TIndexFile& file = table.IndexFile();
    const auto kind = static_cast<uint8_t>(index);
    int32_t page = file.GetRootPage(index);
    while (file.GetPage(page, kind)->IsBranch()) page = file.GetPage(page, kind)->GetEntryRef(1);
    std::vector<int32_t> leaves;
    for (; page != 0; page = file.GetPage(page, kind)->GetNextPage()) leaves.push_back(page);
    return leaves;
  }

  // The amounts the cursor shows in ByName order, walking from the end given.
  std::vector<int32_t> WalkAmounts(bool forward) {
    auto cursor = OpenItems();
    cursor->SetIndexName("ByName");
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    std::vector<int32_t> amounts;
    if (forward) {
      cursor->First();
    } else {
      cursor->Last();
    }
    while ((forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record)) == 0) {
      amounts.push_back(AmountOf(cursor->Table().DataFile(), record).value_or(-1));
    }
    return amounts;
  }

  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(TableRepairTest, ASoundTableVerifiesAndARepairOrForcedRebuildFindsNothing) {
  MakeItems();
  const CheckRun verify = Check({.verify_only = true});
  EXPECT_TRUE(verify.result);
  EXPECT_EQ(verify.lines, std::vector<std::string>{});
  const CheckRun repair = Check({.verify_only = false});
  EXPECT_TRUE(repair.result);
  EXPECT_EQ(repair.lines, std::vector<std::string>{});
  // The forced rebuild rebuilds silently and the table stays sound.
  const CheckRun rebuild = Check({.verify_only = false, .force_index_rebuild = true});
  EXPECT_TRUE(rebuild.result);
  EXPECT_EQ(rebuild.lines, std::vector<std::string>{});
  auto cursor = OpenItems();
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  cursor->SetIndexName("ByName");
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
}

TEST_F(TableRepairTest, ARepairThatFindsTheTableSoundWritesNothing) {
  MakeItems();
  {
    // Two deleted slots make a chain of their own order, which a sound table keeps.
    auto cursor = OpenItems();
    for (int32_t amount : {1, 3}) {
      std::vector<uint8_t> record = GoToAmount(*cursor, amount);
      cursor->DeleteRecord(record);
    }
  }
  const auto files = [&] {
    std::string bytes;
    for (const char* name : {"Items.dat", "Items.idx", "Items.blb"}) bytes += table_testing::FileBytes(dir.File(name));
    return bytes;
  };
  const std::string before = files();
  const CheckRun repair = Check({.verify_only = false});
  EXPECT_TRUE(repair.result);
  EXPECT_EQ(repair.lines, std::vector<std::string>{});
  EXPECT_TRUE(files() == before) << "the repair of a sound table wrote to it";
}

class TableDamageTest;

struct DamageCase {
  const char* what;
  std::function<void(TableDamageTest&)> damage;
  std::vector<std::string> verify_lines;
  std::vector<std::string> repair_lines;
  std::vector<int32_t> amounts_after;  // in ByName order
};

class TableDamageTest : public TableRepairTest {
 public:
  using TableRepairTest::Damage;
  using TableRepairTest::DamageRecord;
  using TableRepairTest::dir;
  using TableRepairTest::FirstBlock;
  using TableRepairTest::OpenItems;
  using TableRepairTest::TableRepairTest;

  // Slot n's memo field names block `position` of apple's chain (slot 2); it keeps its BLOB id (the
  // record's hash covers it), or gets one where it had none.
  // Deletes fig, the record of amount 2.
  void DeleteFig() {
    auto cursor = OpenItems();
    std::vector<uint8_t> fig = GoToAmount(*cursor, 2);
    cursor->DeleteRecord(fig);
  }
  void NameAppleBlock(int32_t n, size_t position) {
    Damage([&](LocalTable& table) {
      int32_t block = FirstBlock(table, 2);
      for (size_t i = 0; i < position; ++i) block = table.BlobFile().GetBlock(block)->GetNextBlock();
      const size_t at = table.FieldDescriptorAt(kNotes)->Offset();
      Pinned<TRecord> record = table.DataFile().GetRecord(n);
      std::span<uint8_t> bytes(record->Data(), at + 9);
      bytes[at] = 1;
      bytes::PutI32(bytes, at + 1, block);
      if (bytes::GetI32(bytes, at + 5) == 0) bytes::PutI32(bytes, at + 5, 77);
      record->SetDirty(true);
    });
  }

  // Changes the bytes of one of the table's files from offset on, past the engine.
  void Patch(const std::string& name, size_t offset, const std::function<void(std::span<uint8_t>)>& change) {
    std::string image = table_testing::FileBytes(dir.File(name));
    ASSERT_LT(offset, image.size());
    change({reinterpret_cast<uint8_t*>(image.data()) + offset, image.size() - offset});
    std::ofstream(dir.File(name), std::ios::binary | std::ios::trunc) << image;
  }
};

// Where the index file keeps item `offset` of descriptor slot (ByName is slot 1).
constexpr size_t DescriptorByte(size_t slot, size_t offset) {
  return index_header::kSize + slot * index_descriptor::kSize + offset;
}

// The lines of index damage that the rebuild mends: verification's, then the repair's.
std::vector<std::string> IndexLines(std::vector<std::string> finding) {
  finding.push_back("Indexes do not match record data and are invalid");
  return finding;
}
std::vector<std::string> RebuiltIndexLines(std::vector<std::string> finding) {
  finding.push_back("Indexes do not match record data and are invalid, starting to fix indexes");
  finding.push_back("Invalid indexes fixed");
  return finding;
}

TEST_F(TableDamageTest, EachDamageGivesItsLinesAndTheRepairedTableVerifiesWithEveryWholeRecord) {
  const std::vector<DamageCase> cases = {
      {"duplicate RecordID",
       [](TableDamageTest& t) {
         t.DamageRecord(
             2, [](std::span<uint8_t> r, TDataFile&) { bytes::PutI32(r, record_layout::kRecordID, 1); }, false);
       },
       {"Record ID 1 for physical record # 2 is invalid", "Indexes do not match record data and are invalid"},
       {"Record ID 1 for physical record # 2 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       {1, 2, 3}},
      {"negative RecordID",
       [](TableDamageTest& t) {
         t.DamageRecord(
             2, [](std::span<uint8_t> r, TDataFile&) { bytes::PutI32(r, record_layout::kRecordID, -5); }, false);
       },
       {"Record ID -5 for physical record # 2 is invalid", "Indexes do not match record data and are invalid"},
       {"Record ID -5 for physical record # 2 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       {1, 2, 3}},
      {"deleted-record chain starting at a live record",
       [](TableDamageTest& t) { t.Damage([](LocalTable& table) { table.DataFile().SetFreeRecordHead(2); }); },
       {"Invalid deleted record chain"},
       {"Invalid deleted record chain, error fixed"},
       {1, 2, 3}},
      {"wrong hash",
       [](TableDamageTest& t) {
         t.DamageRecord(
             1,
             [](std::span<uint8_t> r, TDataFile& data) { r[data.GetFieldDescriptor(kPrice)->Offset() + 2u] ^= 0x40; },
             false);
       },
       {"Checksum for physical record # 1 (logical record ID of 1) is invalid and the data is most likely corrupted"},
       {"Checksum for physical record # 1 (logical record ID of 1) is invalid and the data is most likely "
        "corrupted, error fixed"},
       {1, 2, 3}},
      {"BLOB chain pointing back",
       [](TableDamageTest& t) {
         t.Damage([&](LocalTable& table) {
           const int32_t first = t.FirstBlock(table, 2);
           Pinned<TBlock> head = table.BlobFile().GetBlock(first);
           Pinned<TBlock> second = table.BlobFile().GetBlock(head->GetNextBlock());
           second->SetNextBlock(first);
           second->SetDirty(true);
         });
       },
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2)",
        "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2)"},
       {"Recursive intra-block pointer in BLOB file for physical record # 2 (logical record ID of 2), error fixed",
        "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
       {1, 2, 3}},
      {"BLOB of another record",
       [](TableDamageTest& t) {
         // Pear's field names apple's first block, which apple's field names too.
         t.Damage([&](LocalTable& table) {
           const int32_t apple = t.FirstBlock(table, 2);
           const size_t at = table.FieldDescriptorAt(kNotes)->Offset() + 1u;
           Pinned<TRecord> pear = table.DataFile().GetRecord(1);
           bytes::PutI32(std::span<uint8_t>(pear->Data(), at + 4), at, apple);
           pear->SetDirty(true);
         });
       },
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1)"},
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1), error fixed"},
       {1, 2, 3}},
      // A field that names a later block of another record's chain is the damaged one: that chain
      // keeps the block and its memo whole, live or deleted the record of the field.
      {"BLOB of another record's middle block",
       [](TableDamageTest& t) { t.NameAppleBlock(1, 1); },
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1)"},
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1), error fixed"},
       {1, 2, 3}},
      {"BLOB of another record's last block",
       [](TableDamageTest& t) { t.NameAppleBlock(1, 2); },
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1)"},
       {"Invalid BLOB offset in BLOB file for physical record # 1 (logical record ID of 1), error fixed"},
       {1, 2, 3}},
      {"deleted record's BLOB naming another record's middle block",
       [](TableDamageTest& t) {
         t.DeleteFig();
         t.NameAppleBlock(3, 1);
       },
       {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3)"},
       {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3), error fixed"},
       {1, 3}},
      {"BLOB reference past the file",
       [](TableDamageTest& t) {
         t.DamageRecord(
             3,
             [](std::span<uint8_t> r, TDataFile& data) {
               const size_t at = data.GetFieldDescriptor(kNotes)->Offset();
               r[at] = 1;
               bytes::PutI32(r, at + 1, 999);
             },
             true);
       },
       {"Invalid BLOB offset into BLOB file for physical record # 3 (logical record ID of 3)"},
       {"Invalid BLOB offset into BLOB file for physical record # 3(logical record ID of 3), error fixed"},
       {1, 2, 3}},
      {"emptied index file",
       [](TableDamageTest& t) { t.Damage([](LocalTable& table) { table.EmptyIndexFile(); }); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       {1, 2, 3}},
      {"status byte neither live nor deleted",
       [](TableDamageTest& t) {
         t.DamageRecord(
             2, [](std::span<uint8_t> r, TDataFile&) { r[record_layout::kStatus] = 2; }, false);
       },
       {"Record status 2 for physical record # 2 (logical record ID of 2) is invalid"},
       {"Record status 2 for physical record # 2 (logical record ID of 2) is invalid, error fixed"},
       {1, 2, 3}},
      {"status byte of a deleted record damaged",
       [](TableDamageTest& t) {
         t.DeleteFig();
         t.DamageRecord(
             3, [](std::span<uint8_t> r, TDataFile&) { r[record_layout::kStatus] = 0x41; }, false);
       },
       // Deleting changed the record under its hash: the slot comes back live with a new one, and
       // the deleted-record chain that started there no longer does.
       {"Record status 65 for physical record # 3 (logical record ID of 3) is invalid",
        "Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely corrupted",
        "Invalid deleted record chain", "Indexes do not match record data and are invalid",
        "Invalid total record count of 2"},
       {"Record status 65 for physical record # 3 (logical record ID of 3) is invalid, error fixed",
        "Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely "
        "corrupted, error fixed",
        "Invalid deleted record chain, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed",
        "Invalid total record count of 2, error fixed"},
       {1, 2, 3}},
      {"RecordID 2147483647",
       [](TableDamageTest& t) {
         t.DamageRecord(
             2, [](std::span<uint8_t> r, TDataFile&) { bytes::PutI32(r, record_layout::kRecordID, INT32_MAX); }, false);
       },
       {"Record ID 2147483647 for physical record # 2 is invalid", "Indexes do not match record data and are invalid"},
       {"Record ID 2147483647 for physical record # 2 is invalid, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       {1, 2, 3}},
      {"secondary index count below the descriptors",
       [](TableDamageTest& t) {
         std::fstream file(t.dir.path() + "/Items.idx", std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(static_cast<std::streamoff>(index_header::kIndexCount));
         file.put(0);
       },
       {"Invalid secondary index count of 0", "Indexes do not match record data and are invalid"},
       {"Invalid secondary index count of 0, error fixed",
        "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
       {1, 2, 3}},
      // Index and BLOB header items that the files' own open refuses: the repair mends them before
      // those checks run.
      {"index free page past the last page",
       [](TableDamageTest& t) {
         t.Patch("Items.idx", index_header::kFirstFreePage, [](std::span<uint8_t> b) { bytes::PutI32(b, 0, 1'000); });
       },
       IndexLines({"Invalid free index page pointer"}),
       RebuiltIndexLines({"Invalid free index page pointer, error fixed"}),
       {1, 2, 3}},
      {"index next page number below 1",
       [](TableDamageTest& t) {
         t.Patch("Items.idx", index_header::kNextPage + 3, [](std::span<uint8_t> b) { b[0] ^= 0x80; });
       },
       IndexLines({"Physical index page count not correct"}),
       RebuiltIndexLines({"Physical index page count not correct, error fixed"}),
       {1, 2, 3}},
      // The open takes it; the next page the table needs would find it full.
      {"index next page number far past the file",
       [](TableDamageTest& t) {
         t.Patch("Items.idx", index_header::kNextPage + 3, [](std::span<uint8_t> b) { b[0] ^= 0x01; });
       },
       IndexLines({"Physical index page count not correct"}),
       RebuiltIndexLines({"Physical index page count not correct, error fixed"}),
       {1, 2, 3}},
      {"secondary index count above 30",
       [](TableDamageTest& t) {
         t.Patch("Items.idx", index_header::kIndexCount, [](std::span<uint8_t> b) { b[0] = 200; });
       },
       IndexLines({"Invalid secondary index count of 200"}),
       RebuiltIndexLines({"Invalid secondary index count of 200, error fixed"}),
       {1, 2, 3}},
      {"BLOB free block past the last block",
       [](TableDamageTest& t) {
         t.Patch("Items.blb", blob_header::kFirstFreeBlock, [](std::span<uint8_t> b) { bytes::PutI32(b, 0, 1'000); });
       },
       {"Invalid free BLOB block pointer in header"},
       {"Invalid free BLOB block pointer in header, error fixed"},
       {1, 2, 3}},
      {"BLOB next block number below 1",
       [](TableDamageTest& t) {
         t.Patch("Items.blb", blob_header::kNextBlock + 3, [](std::span<uint8_t> b) { b[0] ^= 0x80; });
       },
       {"Physical BLOB block count not correct"},
       {"Physical BLOB block count not correct, error fixed"},
       {1, 2, 3}},
      // Descriptor items the index open checks.
      {"key compression above 3",
       [](TableDamageTest& t) {
         t.Patch("Items.idx", DescriptorByte(1, index_descriptor::kCompression),
                 [](std::span<uint8_t> b) { b[0] = 4; });
       },
       IndexLines({"Invalid key compression of 4 for index ByName"}),
       RebuiltIndexLines({"Invalid key compression of 4 for index ByName, error fixed"}),
       {1, 2, 3}},
      {"field number after the end of the list",
       [](TableDamageTest& t) {
         t.Patch("Items.idx", DescriptorByte(1, index_descriptor::kFieldNumbers + 4),
                 [](std::span<uint8_t> b) { bytes::PutI16(b, 0, kAmount); });
       },
       IndexLines({"Invalid field number 2 in index ByName"}),
       RebuiltIndexLines({"Invalid field number 2 in index ByName, error fixed and field removed from index"}),
       {1, 2, 3}},
      // Blocks never go back to the free list: a head in a live chain would hand that chain's
      // block to the next BLOB written.
      {"BLOB free block in a live chain",
       [](TableDamageTest& t) {
         t.Damage([&](LocalTable& table) { table.BlobFile().SetFreeBlockHead(t.FirstBlock(table, 2)); });
       },
       {"Invalid free BLOB block pointer in header"},
       {"Invalid free BLOB block pointer in header, error fixed"},
       {1, 2, 3}},
      {"last BLOB id below 0",
       [](TableDamageTest& t) {
         t.Damage(
             [](LocalTable& table) { table.DataFile().SetLastBlobID(table.DataFile().GetLastBlobID() | INT32_MIN); });
       },
       {"Invalid next available BLOB ID of -2147483646"},
       {"Invalid next available BLOB ID of -2147483646, error fixed"},
       {1, 2, 3}},
      {"wrong counters",
       [](TableDamageTest& t) {
         t.Damage([](LocalTable& table) {
           table.DataFile().SetLastRecordID(1);
           table.DataFile().SetRecordCount(7);
         });
       },
       {"Invalid next available record ID of 1", "Invalid total record count of 7"},
       {"Invalid next available record ID of 1, error fixed", "Invalid total record count of 7, error fixed"},
       {1, 2, 3}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    MakeItems();
    c.damage(*this);
    const CheckRun verify = Check({.verify_only = true});
    EXPECT_FALSE(verify.result);
    EXPECT_EQ(verify.lines, c.verify_lines);
    // Verification wrote nothing: it finds the same again.
    EXPECT_EQ(Check({.verify_only = true}).lines, c.verify_lines);
    const CheckRun repair = Check({.verify_only = false});
    EXPECT_FALSE(repair.result);
    EXPECT_EQ(repair.lines, c.repair_lines);
    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
    auto cursor = OpenItems();
    EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    cursor->SetIndexName("ByName");
    EXPECT_EQ(Amounts(*cursor), c.amounts_after);
    EXPECT_EQ(NotesOf(*cursor, 3), std::string(c.what).starts_with("BLOB of another record")
                                       ? std::nullopt
                                       : std::optional<std::string>("short"));
    if (std::string(c.what) == "BLOB chain pointing back") {
      EXPECT_EQ(NotesOf(*cursor, 1), std::string(988, 'a'));  // the chain up to the cut
    } else {
      EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
    }
  }
}

TEST_F(TableRepairTest, FullTextWordsOfNamesAndMemosAreCheckedAndRebuilt) {
  {
    TableDefinition definition = Definition({}, std::nullopt, 20, true);
    const int16_t text_fields[] = {kName, kNotes};
    definition.TextIndexParams = MakeFullTextDescriptor(text_fields);
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    cursor.CreateTable({.definition = definition, .open_after = true});
    Append(cursor, {"pear", 3, 1.5}, "green fruit");
    Append(cursor, {"apple", 1, 2.5}, "red fruit");
  }
  const auto words = [&] {
    auto cursor = OpenItems();
    const IndexKey key = cursor_testing::KeyOf(cursor->Table(), kFullTextIndex);
    TreeCursor tree(cursor->Table().IndexFile(), cursor->Table().DataFile());
    tree.SetIndex(key);
    return tree.CountLeafEntries();
  };
  EXPECT_EQ(words(), 6);  // PEAR GREEN FRUIT, APPLE RED FRUIT
  EXPECT_TRUE(Check({.verify_only = true}).result);
  Damage([](LocalTable& table) { table.EmptyIndexFile(); });
  EXPECT_EQ(Check({.verify_only = false}).lines,
            (std::vector<std::string>{"Indexes do not match record data and are invalid, starting to fix indexes",
                                      "Invalid indexes fixed"}));
  const CheckRun after = Check({.verify_only = true});
  EXPECT_TRUE(after.result);
  EXPECT_EQ(after.lines, std::vector<std::string>{});
  EXPECT_EQ(words(), 6);
}

TEST_F(TableRepairTest, ACutOffLastRecordIsDroppedAndTheWholeRecordsStay) {
  MakeItems();
  const std::string path = dir.path() + "/Items.dat";
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
  const CheckRun verify = Check({.verify_only = true});
  EXPECT_FALSE(verify.result);
  ASSERT_GE(verify.lines.size(), 2u);
  EXPECT_EQ(verify.lines[0], "Physical records not aligned on even record size boundaries");
  const CheckRun repair = Check({.verify_only = false});
  EXPECT_FALSE(repair.result);
  EXPECT_EQ(repair.lines,
            (std::vector<std::string>{"Physical records not aligned on even record size boundaries, error fixed",
                                      "Physical record count not correct, error fixed",
                                      "Indexes do not match record data and are invalid, starting to fix indexes",
                                      "Invalid indexes fixed", "Invalid total record count of 3, error fixed"}));
  EXPECT_TRUE(Check({.verify_only = true}).result);
  auto cursor = OpenItems();
  cursor->SetIndexName("ByName");
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
}

TEST_F(TableRepairTest, UndeleteMakesDeletedRecordsLiveAgainWithTheirKeys) {
  MakeItems();
  {
    auto cursor = OpenItems();
    std::vector<uint8_t> record = GoToAmount(*cursor, 1);
    cursor->DeleteRecord(record);
    record = GoToAmount(*cursor, 2);
    cursor->DeleteRecord(record);
  }
  EXPECT_TRUE(Check({.verify_only = true}).result);
  const CheckRun repair = Check({.verify_only = false, .undelete = true});
  EXPECT_FALSE(repair.result);
  EXPECT_EQ(repair.lines, std::vector<std::string>{"Record count adjusted to reflect undeleted records"});
  EXPECT_TRUE(Check({.verify_only = true}).result);
  auto cursor = OpenItems();
  cursor->SetIndexName("ByName");
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 2, 3}));
  // Deleting emptied the memo; the undeleted record reads and can be written.
  EXPECT_EQ(NotesOf(*cursor, 1), std::nullopt);
  EXPECT_EQ(NotesOf(*cursor, 3), "short");
  EXPECT_EQ(cursor->Table().RecordCount(), 3);
  std::vector<uint8_t> apple = GoToAmount(*cursor, 1);
  ASSERT_EQ(cursor->GetCurrentRecord(apple, RecordLock::kForEdit), 0);
  cursor->ModifyRecord(apple);
}

TEST_F(TableRepairTest, ARecordWhoseUniqueKeyIsTakenIsDeletedByTheRebuildAndLogged) {
  MakeItems({{.name = "ByAmount", .fields = {kAmount}, .unique = true}});
  DamageRecord(
      3,
      [](std::span<uint8_t> r, TDataFile& data) {
        bytes::PutI32(r, data.GetFieldDescriptor(kAmount)->Offset() + 1u, 3);
      },
      true);
  const CheckRun verify = Check({.verify_only = true});
  EXPECT_EQ(verify.lines, std::vector<std::string>{"Indexes do not match record data and are invalid"});
  const CheckRun repair = Check({.verify_only = false});
  EXPECT_EQ(repair.lines, (std::vector<std::string>{
                              "Indexes do not match record data and are invalid, starting to fix indexes",
                              "Error rebuilding index keys for physical record # 3 (logical record ID of 3), error "
                              "fixed but physical record deleted",
                              "Invalid indexes fixed", "Invalid total record count of 3, error fixed"}));
  EXPECT_TRUE(Check({.verify_only = true}).result);
  auto cursor = OpenItems();
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{3, 1}));
  // The slot is reused by the next append.
  std::vector<uint8_t> kiwi = RecordOf(*cursor, {"kiwi", 4, 1.0});
  cursor->AppendRecord(kiwi);
  EXPECT_EQ(cursor->Table().RecordSlots(), 3);
}

TEST_F(TableRepairTest, TheChecksRefuseAnOpenSharedOrReadOnlyCursor) {
  MakeItems();
  LocalCursor cursor(*fixture.database);
  cursor.SetTableName("Items");
  EXPECT_EQ(CodeOf([&] { cursor.VerifyOrRepairTable({}); }), CAIRN_NEEDEXCLACCESS);
  cursor.SetOpenOptions({.exclusive = true, .read_only = true});
  EXPECT_EQ(CodeOf([&] { cursor.VerifyOrRepairTable({.verify_only = false}); }), CAIRN_OSEACCES);
  EXPECT_TRUE(cursor.VerifyOrRepairTable({.verify_only = true}));
  cursor.SetOpenOptions({.exclusive = true});
  cursor.Open();
  EXPECT_EQ(CodeOf([&] { cursor.VerifyOrRepairTable({}); }), CAIRN_TABLEOPEN);
  EXPECT_FALSE(cursor.OpenOptions().repair_mode);
}

// A leaf left out of the chain of ByName (its neighbours linked past it both ways, while the
// subtrees still hold it) passes every subtree check; walks forward and back would miss its
// records. Verification finds it, the repair rebuilds the chain, and walks both ways meet every
// record once.
TEST_F(TableRepairTest, ALeafLeftOutOfTheChainIsFoundAndTheRebuildWalksEveryRecordOnce) {
  MakeItems();
  AddRows(120);
  Damage([](LocalTable& table) {
    const std::vector<int32_t> leaves = LeafChain(table, 1);
    ASSERT_GE(leaves.size(), 4u);
    Pinned<TPage> before = table.IndexFile().GetPage(leaves[1], 1);
    Pinned<TPage> after = table.IndexFile().GetPage(leaves[3], 1);
    before->SetNextPage(leaves[3]);
    after->SetPriorPage(leaves[1]);
    before->SetDirty(true);
    after->SetDirty(true);
  });
  EXPECT_EQ(Check({.verify_only = true}).lines,
            std::vector<std::string>{"Indexes do not match record data and are invalid"});
  EXPECT_EQ(Check({.verify_only = false}).lines,
            (std::vector<std::string>{"Indexes do not match record data and are invalid, starting to fix indexes",
                                      "Invalid indexes fixed"}));
  const CheckRun after = Check({.verify_only = true});
  EXPECT_TRUE(after.result);
  EXPECT_EQ(after.lines, std::vector<std::string>{});
  std::vector<int32_t> forward = WalkAmounts(true);
  std::vector<int32_t> backward = WalkAmounts(false);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  std::sort(forward.begin(), forward.end());
  std::vector<int32_t> every = {1, 2, 3};
  for (int32_t amount = 10; amount < 130; ++amount) every.push_back(amount);
  EXPECT_EQ(forward, every);
}

// An auto-increment value of 2147483647 given by hand leaves the counter at the top, where it is
// right; a counter standing there above every value is damage, and its repair holds.
TEST_F(TableRepairTest, AnAutoIncrementCounterAtTheTopIsRightOnlyWhenARecordHoldsTheTop) {
  {
    TableDefinition definition;
    definition.Fields = {cursor_testing::Field(1, "Number", kFieldTypeInteger, 0, kSubtypeAutoInc),
                         cursor_testing::Field(2, "Amount", kFieldTypeInteger)};
    definition.Header.index_page_size = 1'024;
    definition.Header.blob_block_size = 512;
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    cursor.CreateTable({.definition = definition, .open_after = true});
    for (const std::optional<int32_t> number : {std::optional<int32_t>{}, std::optional<int32_t>{INT32_MAX}}) {
      std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()), 0);
      if (number) cursor.SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&*number));
      cursor.AppendRecord(record);
    }
  }
  const CheckRun top = Check({.verify_only = true});
  EXPECT_TRUE(top.result);
  EXPECT_EQ(top.lines, std::vector<std::string>{});
  {
    auto cursor = OpenItems();
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    cursor->Last();
    ASSERT_EQ(cursor->GetPriorRecord(record), 0);
    cursor->DeleteRecord(record);
  }
  const CheckRun above = Check({.verify_only = true});
  EXPECT_EQ(above.lines, std::vector<std::string>{"Invalid next available auto-increment value of 2147483647"});
  EXPECT_EQ(Check({.verify_only = false}).lines,
            std::vector<std::string>{"Invalid next available auto-increment value of 2147483647, error fixed"});
  EXPECT_TRUE(Check({.verify_only = true}).result);
}

// Compressed memos whose bytes do not inflate fail every read, though their chains are sound:
// damaged compressed bytes, or a chain the repair had to cut short. Verification inflates every
// BLOB; the repair sets such a memo NULL in the same run and logs it, and the table then verifies
// and reads.
TEST_F(TableRepairTest, CompressedBlobsThatDoNotInflateAreFoundAndBecomeNull) {
  std::mt19937 random(7);
  std::string noise(1'500, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  {
    TableDefinition definition = Definition({{.name = "ByName", .fields = {kName}}}, std::nullopt, 20, true);
    definition.Fields[kNotes - 1].SetBlobCompression(6);
    LocalCursor cursor(*fixture.database);
    cursor.SetTableName("Items");
    cursor.SetOpenOptions({.exclusive = true});
    cursor.CreateTable({.definition = definition, .open_after = true});
    Append(cursor, {"pear", 3, 1.5}, "a short pear memo");
    Append(cursor, {"apple", 1, 2.5}, noise);  // does not compress: a chain of several blocks
    Append(cursor, {"fig", 2, std::nullopt}, "a fig");
  }
  EXPECT_TRUE(Check({.verify_only = true}).result);
  Damage([&](LocalTable& table) {
    Pinned<TBlock> pear = table.BlobFile().GetBlock(FirstBlock(table, 1));
    pear->Data()[pear->GetDataSize() / 2] ^= 0x5A;
    pear->SetDirty(true);
    // Apple's second block links back to its first.
    const int32_t first = FirstBlock(table, 2);
    Pinned<TBlock> second = table.BlobFile().GetBlock(table.BlobFile().GetBlock(first)->GetNextBlock());
    ASSERT_NE(second->GetNextBlock(), 0);
    second->SetNextBlock(first);
    second->SetDirty(true);
  });
  const std::string pear = "physical record # 1 (logical record ID of 1)";
  const std::string apple = "physical record # 2 (logical record ID of 2)";
  EXPECT_EQ(Check({.verify_only = true}).lines,
            (std::vector<std::string>{"Invalid BLOB data in BLOB file for " + pear,
                                      "Recursive intra-block pointer in BLOB file for " + apple,
                                      "BLOB size mismatch in BLOB file for " + apple}));
  EXPECT_EQ(Check({.verify_only = false}).lines,
            (std::vector<std::string>{"Invalid BLOB data in BLOB file for " + pear + ", error fixed",
                                      "Recursive intra-block pointer in BLOB file for " + apple + ", error fixed",
                                      "BLOB size mismatch in BLOB file for " + apple + ", error fixed",
                                      "Invalid BLOB data in BLOB file for " + apple + ", error fixed"}));
  const CheckRun after = Check({.verify_only = true});
  EXPECT_TRUE(after.result);
  EXPECT_EQ(after.lines, std::vector<std::string>{});
  auto cursor = OpenItems();
  EXPECT_EQ(NotesOf(*cursor, 3), std::nullopt);
  EXPECT_EQ(NotesOf(*cursor, 1), std::nullopt);
  EXPECT_EQ(NotesOf(*cursor, 2), "a fig");
}

// A unique flag damaged either way disagrees with the stored key length, which still says what it
// was: the repair sets the flag back. Taking the flag for the truth would make ByName unique, and
// the rebuild would delete the second pear.
TEST_F(TableRepairTest, ADamagedUniqueFlagIsSetBackFromTheKeyLengthAndNoRecordIsLost) {
  MakeItems({{.name = "ByName", .fields = {kName}}, {.name = "ByAmount", .fields = {kAmount}, .unique = true}});
  {
    auto cursor = OpenItems();
    Append(*cursor, {"pear", 4, 1.0}, std::nullopt);
  }
  const std::string index = table_testing::FileBytes(dir.File("Items.idx"));
  for (const size_t slot : {size_t{1}, size_t{2}}) {
    const std::string name = slot == 1 ? "ByName" : "ByAmount";
    SCOPED_TRACE(name);
    std::string damaged = index;
    const size_t at = index_header::kSize + slot * index_descriptor::kSize + index_descriptor::kUnique;
    damaged[at] = static_cast<char>(damaged[at] == 0 ? 1 : 0);
    std::ofstream(dir.File("Items.idx"), std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_EQ(Check({.verify_only = true}).lines,
              (std::vector<std::string>{"Invalid unique flag for index " + name,
                                        "Indexes do not match record data and are invalid"}));
    EXPECT_EQ(Check({.verify_only = false}).lines,
              (std::vector<std::string>{"Invalid unique flag for index " + name + ", error fixed",
                                        "Indexes do not match record data and are invalid, starting to fix indexes",
                                        "Invalid indexes fixed"}));
    EXPECT_TRUE(Check({.verify_only = true}).result);
    auto cursor = OpenItems();
    EXPECT_EQ(cursor->Table().RecordCount(), 4);
    EXPECT_FALSE(cursor->Table().IndexDescriptorAt(1).Unique());
    EXPECT_TRUE(cursor->Table().IndexDescriptorAt(2).Unique());
  }
}

// A free-block list (an upgraded table brings one along) is kept while it holds only blocks of no
// chain; one that runs into a live chain is cut off, and the next BLOB written takes a new block
// instead of another record's.
TEST_F(TableRepairTest, AFreeBlockListIsKeptUntilItRunsIntoALiveChain) {
  MakeItems();
  int32_t spare = 0;
  Damage([&](LocalTable& table) {
    Pinned<TBlock> block = table.BlobFile().AllocateBlock();
    spare = block->BufferNumber();
    block.Release();
    table.BlobFile().SetFreeBlockHead(spare);
  });
  const CheckRun kept = Check({.verify_only = true});
  EXPECT_TRUE(kept.result);
  EXPECT_EQ(kept.lines, std::vector<std::string>{});
  Damage([&](LocalTable& table) {
    Pinned<TBlock> block = table.BlobFile().GetBlock(spare);
    block->SetNextBlock(FirstBlock(table, 2));
    block->SetDirty(true);
  });
  EXPECT_EQ(Check({.verify_only = true}).lines, std::vector<std::string>{"Invalid free BLOB block pointer in header"});
  EXPECT_EQ(Check({.verify_only = false}).lines,
            std::vector<std::string>{"Invalid free BLOB block pointer in header, error fixed"});
  EXPECT_TRUE(Check({.verify_only = true}).result);
  {
    auto cursor = OpenItems();
    Append(*cursor, {"kiwi", 4, 1.0}, std::string(1'500, 'k'));
    EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
    EXPECT_EQ(NotesOf(*cursor, 4), std::string(1'500, 'k'));
  }
  EXPECT_TRUE(Check({.verify_only = true}).result);
}

// Allocation takes a block of the free-block list in the free form without walking the records'
// chains, whatever another copy wrote meanwhile: records alone (the data file), or memos too (which
// take blocks from the list themselves). A chain's last block further down the list that lost its
// prior link looks free but holds bytes: the chains are walked for it, it is refused, and nothing
// is written.
TEST_F(TableRepairTest, AnotherCopysWritesLeaveTheWalkThatGuardsTheFreeBlockListStanding) {
  MakeItems();
  // Three free blocks on the list, then apple's last block, which lost its prior link.
  Damage([&](LocalTable& table) {
    TBlobFile& blobs = table.BlobFile();
    int32_t last = FirstBlock(table, 2);
    while (blobs.GetBlock(last)->GetNextBlock() != 0) last = blobs.GetBlock(last)->GetNextBlock();
    blobs.GetBlock(last)->SetPriorBlock(0);
    int32_t head = last;
    for (int32_t i = 0; i < 3; ++i) {
      Pinned<TBlock> spare = blobs.AllocateBlock();
      spare->SetNextBlock(head);
      head = spare->BufferNumber();
    }
    blobs.SetFreeBlockHead(head);
  });
  auto mine = OpenItems();
  Fixture other_copy(dir.path());
  auto theirs = cursor_testing::OpenCursor(*other_copy.database, "Items");
  const TBlobFile& blobs = mine->Table().BlobFile();
  Append(*mine, {"kiwi", 4, 1.0}, "kiwi");
  EXPECT_EQ(blobs.ChainWalkCount(), 0);
  Append(*theirs, {"lime", 5, 1.0}, std::nullopt);
  Append(*mine, {"plum", 6, 1.0}, "plum");
  EXPECT_EQ(blobs.ChainWalkCount(), 0) << "walked after a write of the data file alone";
  Append(*theirs, {"date", 7, 1.0}, "date");
  const std::string before = table_testing::FileBytes(dir.File("Items.blb"));
  EXPECT_EQ(CodeOf([&] { Append(*mine, {"sloe", 8, 1.0}, "sloe"); }), CAIRN_MEMOCORRUPT);
  EXPECT_EQ(blobs.ChainWalkCount(), 1);
  EXPECT_TRUE(table_testing::FileBytes(dir.File("Items.blb")) == before) << "the refused write wrote";
  EXPECT_EQ(SortedAmounts(*mine), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  // Apple's memo, whose last block lost its prior link, is refused by a read too.
  EXPECT_EQ(CodeOf([&] { NotesOf(*mine, 1); }), CAIRN_MEMOCORRUPT);
  for (const auto& [amount, memo] :
       std::map<int32_t, std::string>{{3, "short"}, {4, "kiwi"}, {6, "plum"}, {7, "date"}}) {
    EXPECT_EQ(NotesOf(*mine, amount), memo) << amount;
  }
}

// A write in a transaction that took blocks from the free-block list and was rolled back gives
// them back to the list: the next write takes them again, none refused as a chain's, and the file
// does not grow.
TEST_F(TableRepairTest, BlocksARolledBackWriteTookFromTheFreeBlockListAreTakenAgain) {
  MakeItems();
  Damage([&](LocalTable& table) {
    TBlobFile& blobs = table.BlobFile();
    int32_t head = 0;
    for (int32_t i = 0; i < 4; ++i) {
      Pinned<TBlock> spare = blobs.AllocateBlock();
      spare->SetNextBlock(head);
      head = spare->BufferNumber();
    }
    blobs.SetFreeBlockHead(head);
  });
  const size_t size = table_testing::FileBytes(dir.File("Items.blb")).size();
  auto cursor = OpenItems();
  fixture.database->StartTransaction();
  Append(*cursor, {"kiwi", 4, 1.0}, std::string(900, 'k'));
  fixture.database->Rollback();
  Append(*cursor, {"plum", 5, 1.0}, std::string(900, 'p'));
  Append(*cursor, {"lime", 6, 1.0}, std::string(900, 'l'));
  EXPECT_EQ(cursor->Table().BlobFile().ChainWalkCount(), 0);
  EXPECT_EQ(table_testing::FileBytes(dir.File("Items.blb")).size(), size) << "a block past the list was taken";
  EXPECT_EQ(SortedAmounts(*cursor), (std::vector<int32_t>{1, 2, 3, 5, 6}));
  EXPECT_EQ(NotesOf(*cursor, 5), std::string(900, 'p'));
  EXPECT_EQ(NotesOf(*cursor, 6), std::string(900, 'l'));
  cursor.reset();
  EXPECT_TRUE(Check({.verify_only = true}).result);
}

// Every block of a chain is in use: a free-block head in a chain is refused by the open, a block
// of a chain further down the list by allocation (the append fails whole), and no memo changes;
// verification finds the list and the repair cuts it off, after which BLOBs are written anew.
TEST_F(TableRepairTest, AFreeBlockListIntoALiveChainNeverHandsOutItsBlocks) {
  const struct {
    const char* what;
    bool first;    // the chain's first block, else its second
    bool at_head;  // else a free block leads to it
  } cases[] = {{"head on a chain's first block", true, true},
               {"head inside a chain", false, true},
               {"a free block leading inside a chain", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    MakeItems();
    Damage([&](LocalTable& table) {
      // Apple's memo: a chain of three blocks.
      int32_t target = FirstBlock(table, 2);
      if (!c.first) target = table.BlobFile().GetBlock(target)->GetNextBlock();
      if (c.at_head) {
        table.BlobFile().SetFreeBlockHead(target);
        return;
      }
      Pinned<TBlock> spare = table.BlobFile().AllocateBlock();
      spare->SetNextBlock(target);
      table.BlobFile().SetFreeBlockHead(spare->BufferNumber());
    });
    if (c.at_head) {
      EXPECT_EQ(CodeOf([&] { OpenItems(); }), CAIRN_HEADERCORRUPT);
    } else {
      auto cursor = OpenItems();
      EXPECT_EQ(CodeOf([&] { Append(*cursor, {"kiwi", 4, 1.0}, std::string(1'500, 'k')); }), CAIRN_MEMOCORRUPT);
      EXPECT_EQ(SortedAmounts(*cursor), (std::vector<int32_t>{1, 2, 3}));
      EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
      EXPECT_EQ(NotesOf(*cursor, 3), "short");
    }
    EXPECT_EQ(Check({.verify_only = true}).lines,
              std::vector<std::string>{"Invalid free BLOB block pointer in header"});
    EXPECT_EQ(Check({.verify_only = false}).lines,
              std::vector<std::string>{"Invalid free BLOB block pointer in header, error fixed"});
    {
      auto cursor = OpenItems();
      Append(*cursor, {"kiwi", 4, 1.0}, std::string(1'500, 'k'));
      EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
      EXPECT_EQ(NotesOf(*cursor, 3), "short");
      EXPECT_EQ(NotesOf(*cursor, 4), std::string(1'500, 'k'));
    }
    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
  }
}

// A chain's block that lost its prior link (a first block: its BLOB id) looks free by itself; yet
// the block after it in its chain still points back at it, and its record's chain reaches it (all
// a chain's last block has). Verification reports the chain, and the
// free-block list when the head or a free block leads to such a block; the next BLOB written then
// raises the corruption error and writes nothing; the repair mends the chain and cuts the list off,
// after which BLOBs are written anew and every memo reads as it was. The damage goes into the
// file's bytes at the format's offsets; with the smallest caches and large ones.
class BlobChainLinkDamageTest : public TableDamageTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  BlobChainLinkDamageTest() : TableDamageTest(GetParam()) {}

  // The blocks of slot n's memo, first to last, and the file's block size.
  std::pair<std::vector<int32_t>, int32_t> ChainOf(int32_t n) {
    LocalTableHandle table = fixture.Open("Items");
    std::vector<int32_t> chain;
    for (int32_t block = FirstBlock(*table, n); block != 0; block = table->BlobFile().GetBlock(block)->GetNextBlock()) {
      chain.push_back(block);
    }
    return {chain, table->BlobFile().GetDiskBufferSize()};
  }

  // Where the BLOB file keeps header item `item` of block `block`.
  static size_t BlockItem(int32_t block, size_t item, int32_t block_size) {
    return blob_header::kSize + static_cast<size_t>(block - 1) * static_cast<size_t>(block_size) + item;
  }

  // Puts value at header item `item` of block `block` (0: the file's header) in the BLOB file's
  // bytes; in an encrypted table the block is deciphered for it and enciphered again, with the
  // table's own cipher.
  void PatchBlockItem(int32_t block, size_t item, int32_t value) {
    LocalTableHandle table = fixture.Open("Items");
    const BufferCipher* cipher = table->BlobFile().TableCipher();
    const auto block_size = static_cast<size_t>(table->BlobFile().GetDiskBufferSize());
    const size_t size = block == 0 ? blob_header::kSize : block_size;
    const size_t at = block == 0 ? 0 : BlockItem(block, 0, static_cast<int32_t>(block_size));
    Patch("Items.blb", at, [&](std::span<uint8_t> bytes) {
      if (cipher != nullptr) cipher->Decipher(bytes.data(), size);
      bytes::PutI32(bytes, item, value);
      if (cipher != nullptr) cipher->Encipher(bytes.data(), size);
    });
  }
};

// A memo whose every block's bytes differ from the others', so that a block read in another's
// place, or one left out, shows.
std::string DistinctMemo(char letter, size_t size) {
  std::string text(size, letter);
  for (size_t i = 0; i < size; i += 7) text[i] = static_cast<char>('0' + i / 7 % 10);
  return text;
}

TEST_P(BlobChainLinkDamageTest, VerificationFindsItAndNoWriteTakesTheBlock) {
  enum class Lead { kFreeHead, kFreeBlock, kNothing };
  const struct {
    const char* what;
    int32_t slot;     // whose memo: 2 apple (3 blocks), 4 kiwi (6 blocks), 5 plum (3 blocks)
    size_t position;  // of the block in the chain; 0 loses the BLOB id, any other the prior link
    Lead lead;
  } cases[] = {
      {"a middle block, the free head on it", 4, 2, Lead::kFreeHead},
      {"a chain's second block, the free head on it", 2, 1, Lead::kFreeHead},
      {"the block before a chain's last, the free head on it", 4, 4, Lead::kFreeHead},
      {"a first block, the free head on it", 5, 0, Lead::kFreeHead},
      // A chain's last block has no next link for the check of its successor to look at.
      {"a chain's last block, the free head on it", 4, 5, Lead::kFreeHead},
      {"the last of three blocks, the free head on it", 2, 2, Lead::kFreeHead},
      {"a chain's last block, a free block leading to it", 5, 2, Lead::kFreeBlock},
      {"a middle block, a free block leading to it", 5, 1, Lead::kFreeBlock},
      {"a middle block, no free list", 4, 3, Lead::kNothing},
  };
  // By amount; kiwi's and plum's amounts are their slots.
  const std::map<int32_t, std::string> memos = {
      {1, std::string(1'200, 'a')}, {3, "short"}, {4, std::string(2'700, 'k')}, {5, std::string(1'100, 'p')}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    MakeItems();
    {
      auto cursor = OpenItems();
      Append(*cursor, {"kiwi", 4, 1.0}, memos.at(4));
      Append(*cursor, {"plum", 5, 1.0}, memos.at(5));
    }
    const auto [chain, block_size] = ChainOf(c.slot);
    const int32_t target = chain.at(c.position);
    const auto block_item = [&](int32_t block, size_t item) { return BlockItem(block, item, block_size); };
    const auto put = [](int32_t value) { return [value](std::span<uint8_t> b) { bytes::PutI32(b, 0, value); }; };
    Patch("Items.blb", block_item(target, c.position == 0 ? block_header::kBlobID : block_header::kPriorBlock), put(0));
    if (c.lead == Lead::kFreeHead) Patch("Items.blb", blob_header::kFirstFreeBlock, put(target));
    if (c.lead == Lead::kFreeBlock) {
      // A free block at the end of the file, its next link on the damaged block.
      std::string image = table_testing::FileBytes(dir.File("Items.blb"));
      const int32_t spare = bytes::GetI32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), 64),
                                          blob_header::kNextBlock);
      image.resize(image.size() + static_cast<size_t>(block_size), '\0');
      std::ofstream(dir.File("Items.blb"), std::ios::binary | std::ios::trunc) << image;
      Patch("Items.blb", block_item(spare, block_header::kNextBlock), put(target));
      Patch("Items.blb", blob_header::kNextBlock, put(spare + 1));
      Patch("Items.blb", blob_header::kFirstFreeBlock, put(spare));
    }
    const std::string record = std::to_string(c.slot) + " (logical record ID of " + std::to_string(c.slot) + ")";
    const std::string chain_text = c.position == 0 ? "Invalid BLOB offset in BLOB file for physical record # "
                                                   : "Invalid intra-block pointer in BLOB file for physical record # ";
    std::vector<std::string> verify_lines = {chain_text + record};
    std::vector<std::string> repair_lines = {chain_text + std::to_string(c.slot) + " (logical record ID of " +
                                             std::to_string(c.slot) + "), error fixed"};
    if (c.lead != Lead::kNothing) {
      verify_lines.push_back("Invalid free BLOB block pointer in header");
      repair_lines.push_back("Invalid free BLOB block pointer in header, error fixed");
    }
    const CheckRun verify = Check({.verify_only = true});
    EXPECT_FALSE(verify.result);
    EXPECT_EQ(verify.lines, verify_lines);

    // Every memo reads, but before the repair the damaged one: a read refuses a first block without
    // its record's BLOB id, and a later block whose prior link does not name the block before it.
    const auto expect_memos = [&](LocalCursor& cursor, bool repaired) {
      for (const auto& [amount, memo] : memos) {
        if (!repaired && amount == (c.slot == 2 ? 1 : c.slot)) {  // apple's amount is 1
          EXPECT_EQ(CodeOf([&] { NotesOf(cursor, amount); }), CAIRN_MEMOCORRUPT) << "memo of " << amount;
          continue;
        }
        EXPECT_NO_THROW(EXPECT_EQ(NotesOf(cursor, amount), memo) << "memo of " << amount);
      }
    };
    const std::string blobs_before = table_testing::FileBytes(dir.File("Items.blb"));
    {
      // A memo that ends in the damaged block: one block, or two with a free block before it.
      const std::string lime(c.lead == Lead::kFreeBlock ? 600 : 100, 'l');
      auto cursor = OpenItems();
      const int32_t code = CodeOf([&] { Append(*cursor, {"lime", 6, 1.0}, lime); });
      if (c.lead == Lead::kNothing) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(NotesOf(*cursor, 6), lime);
      } else {
        EXPECT_EQ(code, CAIRN_MEMOCORRUPT);
        EXPECT_EQ(SortedAmounts(*cursor), (std::vector<int32_t>{1, 2, 3, 4, 5}));
      }
      expect_memos(*cursor, false);
    }
    if (c.lead != Lead::kNothing) {
      EXPECT_TRUE(table_testing::FileBytes(dir.File("Items.blb")) == blobs_before) << "the refused write wrote";
    }

    const CheckRun repair = Check({.verify_only = false});
    EXPECT_FALSE(repair.result);
    EXPECT_EQ(repair.lines, repair_lines);
    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
    {
      auto cursor = OpenItems();
      Append(*cursor, {"date", 7, 1.0}, std::string(1'500, 'd'));
      expect_memos(*cursor, true);
      EXPECT_EQ(NotesOf(*cursor, 7), std::string(1'500, 'd'));
    }
    EXPECT_TRUE(Check({.verify_only = true}).result);
  }
}

// A chain whose next link runs into a block of another chain (as a write left it that took a
// damaged chain's block from the free-block list): the repair ends the chain that ran in before
// that block and gives its memo the size of what it still holds, and the other chain stays whole
// whichever of the two comes first in the file. The repaired table verifies, every other memo
// reads byte for byte as before, and a second repair finds nothing.
TEST_P(BlobChainLinkDamageTest, AChainRunningIntoAnotherEndsThereAndOneRepairMendsIt) {
  const struct {
    const char* what;
    int32_t slot;   // whose chain runs in: 4 kiwi (6 blocks), 5 plum (3 blocks)
    size_t kept;    // blocks of it before the link
    int32_t other;  // whose chain it runs into: 2 apple (3 blocks, before it), 6 lime (2 blocks, after it)
    size_t into;    // the position in that chain of the block it runs into
  } cases[] = {
      {"the block before the last into a later memo's first block", 4, 5, 6, 0},
      {"a middle block into a later memo's first block", 4, 2, 6, 0},
      {"the block before the last into an earlier memo's first block", 5, 2, 2, 0},
      {"a first block into a later memo's last block", 5, 1, 6, 1},
      {"a middle block into an earlier memo's middle block", 4, 3, 2, 1},
      {"a first block into a later memo's first block", 5, 1, 6, 0},
  };
  // By amount; kiwi's, plum's and lime's amounts are their slots.
  const std::map<int32_t, std::string> memos = {{1, std::string(1'200, 'a')},
                                                {3, "short"},
                                                {4, DistinctMemo('k', 2'700)},
                                                {5, DistinctMemo('p', 1'100)},
                                                {6, DistinctMemo('l', 610)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    MakeItems();
    {
      auto cursor = OpenItems();
      for (const int32_t amount : {4, 5, 6}) {
        Append(*cursor, {"item" + std::to_string(amount), amount, 1.0}, memos.at(amount));
      }
    }
    const auto [chain, block_size] = ChainOf(c.slot);
    const int32_t into = ChainOf(c.other).first.at(c.into);
    Patch("Items.blb", BlockItem(chain.at(c.kept - 1), block_header::kNextBlock, block_size),
          [into](std::span<uint8_t> b) { bytes::PutI32(b, 0, into); });

    const std::string record = std::to_string(c.slot) + " (logical record ID of " + std::to_string(c.slot) + ")";
    const std::vector<std::string> findings = {"Invalid intra-block pointer in BLOB file for physical record # ",
                                               "BLOB size mismatch in BLOB file for physical record # "};
    std::vector<std::string> verify_lines;
    std::vector<std::string> repair_lines;
    for (const std::string& text : findings) {
      verify_lines.push_back(text + record);
      repair_lines.push_back(text + std::to_string(c.slot) + " (logical record ID of " + std::to_string(c.slot) +
                             "), error fixed");
    }
    {
      // Before the repair the memo that runs in is refused, never read with another's bytes.
      auto cursor = OpenItems();
      for (const auto& [amount, text] : memos) {
        if (amount == c.slot) {
          EXPECT_EQ(CodeOf([&] { NotesOf(*cursor, amount); }), CAIRN_MEMOCORRUPT) << "memo of " << amount;
        } else {
          EXPECT_NO_THROW(EXPECT_TRUE(NotesOf(*cursor, amount) == text) << "memo of " << amount);
        }
      }
    }
    const CheckRun verify = Check({.verify_only = true});
    EXPECT_FALSE(verify.result);
    EXPECT_EQ(verify.lines, verify_lines);
    const CheckRun repair = Check({.verify_only = false});
    EXPECT_FALSE(repair.result);
    EXPECT_EQ(repair.lines, repair_lines);

    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
    {
      auto cursor = OpenItems();
      const size_t per_block = static_cast<size_t>(block_size) - block_header::kSize;
      for (const auto& [amount, text] : memos) {
        const std::string expected = amount == c.slot ? text.substr(0, c.kept * per_block) : text;
        EXPECT_NO_THROW(EXPECT_TRUE(NotesOf(*cursor, amount) == expected) << "memo of " << amount);
      }
    }
    const CheckRun again = Check({.verify_only = false});
    EXPECT_TRUE(again.result);
    EXPECT_EQ(again.lines, std::vector<std::string>{});
  }
}

// A deleted record's chain stays with its slot for the record that reuses it, and a write follows
// that chain without reading it first: one whose next link was damaged to run into another memo's
// first block is refused there (8963), as a read refuses it; nothing is written and the other memo
// keeps its bytes.
TEST_P(BlobChainLinkDamageTest, AWriteRefusesALinkIntoAnotherChainAsAReadDoes) {
  MakeItems();
  {
    auto cursor = OpenItems();
    Append(*cursor, {"kiwi", 4, 1.0}, DistinctMemo('k', 1'100));
    Append(*cursor, {"lime", 5, 1.0}, DistinctMemo('l', 600));
    std::vector<uint8_t> kiwi = GoToAmount(*cursor, 4);
    cursor->DeleteRecord(kiwi);
  }
  const auto [chain, block_size] = ChainOf(4);
  const int32_t lime = ChainOf(5).first.front();
  Patch("Items.blb", BlockItem(chain.front(), block_header::kNextBlock, block_size),
        [lime](std::span<uint8_t> b) { bytes::PutI32(b, 0, lime); });
  const std::string before = table_testing::FileBytes(dir.File("Items.blb"));
  {
    auto cursor = OpenItems();
    EXPECT_EQ(CodeOf([&] { Append(*cursor, {"sloe", 6, 1.0}, DistinctMemo('s', 900)); }), CAIRN_MEMOCORRUPT);
    EXPECT_EQ(SortedAmounts(*cursor), (std::vector<int32_t>{1, 2, 3, 5}));
    EXPECT_TRUE(NotesOf(*cursor, 5) == DistinctMemo('l', 600));
  }
  EXPECT_TRUE(table_testing::FileBytes(dir.File("Items.blb")) == before) << "the refused write wrote";
}

// One item of one block damaged, the rest of the chain whole: a later block that carries a BLOB id
// (its prior link still names the block that links to it, and no record's field starts at it), or
// a first block that lost its BLOB id or carries another (its record names it, and no other
// record does). The block still belongs to the chain that reaches it: verification reports the
// chain, one repair gives the block its chain's id (none for a later block, the record's for the
// first), after which the table verifies and every memo reads byte for byte as it was written; a
// second repair finds nothing. Plain and encrypted tables.
TEST_P(BlobChainLinkDamageTest, ABlockWithAStrayOrLostBlobIdStaysInItsChainAndOneRepairKeepsEveryMemo) {
  const struct {
    const char* what;
    int32_t slot;     // whose memo: 2 apple (3 blocks), 4 kiwi (6 blocks), 5 plum (3 blocks)
    size_t position;  // of the block in the chain
    int32_t id;       // put at the block's BLOB id
    bool encrypted;
  } cases[] = {
      {"a middle block with a stray id", 5, 1, 999, false},
      {"a chain's last block with a stray id", 5, 2, 999, false},
      {"a middle block with another memo's id", 4, 3, 1, false},
      {"the last of six blocks with a negative id", 4, 5, -1, false},
      {"the second of three blocks with a stray id", 2, 1, 999, false},
      {"a first block that lost its id", 2, 0, 0, false},
      {"a first block with a stray id", 4, 0, 999, false},
      {"a middle block with a stray id, encrypted", 2, 1, 999, true},
      {"a chain's last block with a stray id, encrypted", 4, 5, 999, true},
      {"a first block that lost its id, encrypted", 5, 0, 0, true},
  };
  // By amount; kiwi's and plum's amounts are their slots.
  const std::map<int32_t, std::string> memos = {
      {1, std::string(1'200, 'a')}, {3, "short"}, {4, DistinctMemo('k', 2'700)}, {5, DistinctMemo('p', 1'100)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    MakeItems({{.name = "ByName", .fields = {kName}}}, c.encrypted);
    {
      auto cursor = OpenItems();
      Append(*cursor, {"kiwi", 4, 1.0}, memos.at(4));
      Append(*cursor, {"plum", 5, 1.0}, memos.at(5));
    }
    const int32_t target = ChainOf(c.slot).first.at(c.position);
    PatchBlockItem(target, block_header::kBlobID, c.id);

    const std::string chain_text = c.position == 0 ? "Invalid BLOB offset in BLOB file for physical record # "
                                                   : "Invalid intra-block pointer in BLOB file for physical record # ";
    const std::string record = std::to_string(c.slot) + " (logical record ID of " + std::to_string(c.slot) + ")";
    const CheckRun verify = Check({.verify_only = true});
    EXPECT_FALSE(verify.result);
    EXPECT_EQ(verify.lines, std::vector<std::string>{chain_text + record});
    const CheckRun repair = Check({.verify_only = false});
    EXPECT_FALSE(repair.result);
    EXPECT_EQ(repair.lines, std::vector<std::string>{chain_text + std::to_string(c.slot) + " (logical record ID of " +
                                                     std::to_string(c.slot) + "), error fixed"});

    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
    {
      auto cursor = OpenItems();
      for (const auto& [amount, text] : memos) {
        EXPECT_NO_THROW(EXPECT_TRUE(NotesOf(*cursor, amount) == text) << "memo of " << amount);
      }
    }
    // The chain keeps every block it had.
    const auto [chain, block_size] = ChainOf(c.slot);
    const size_t per_block = static_cast<size_t>(block_size) - block_header::kSize;
    const size_t size = memos.at(c.slot == 2 ? 1 : c.slot).size();  // apple's amount is 1
    EXPECT_EQ(chain.size(), (size + per_block - 1) / per_block);
    const CheckRun again = Check({.verify_only = false});
    EXPECT_TRUE(again.result);
    EXPECT_EQ(again.lines, std::vector<std::string>{});
  }
}

// Allocation finds the blocks the records' chains hold by reading both files past the cache, so
// in an encrypted table it deciphers what it reads: a free-block head on a chain's last block is
// refused there too, and nothing is written.
TEST_P(BlobChainLinkDamageTest, AnEncryptedTableRefusesAFreeHeadOnAChainsLastBlockToo) {
  MakeItems({{.name = "ByName", .fields = {kName}}}, true);
  Damage([&](LocalTable& table) {
    // Apple's memo: a chain of three blocks.
    int32_t last = FirstBlock(table, 2);
    for (int32_t next = 0; (next = table.BlobFile().GetBlock(last)->GetNextBlock()) != 0;) last = next;
    Pinned<TBlock> block = table.BlobFile().GetBlock(last);
    block->SetPriorBlock(0);
    block->SetDirty(true);
    block.Release();
    table.BlobFile().SetFreeBlockHead(last);
  });
  const std::string before = table_testing::FileBytes(dir.File("Items.blb"));
  {
    auto cursor = OpenItems();
    EXPECT_EQ(CodeOf([&] { Append(*cursor, {"kiwi", 4, 1.0}, std::string(100, 'k')); }), CAIRN_MEMOCORRUPT);
    EXPECT_EQ(SortedAmounts(*cursor), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(NotesOf(*cursor, 3), "short");
  }
  EXPECT_TRUE(table_testing::FileBytes(dir.File("Items.blb")) == before) << "the refused write wrote";
}

// A block the free-block list handed out (to this copy or to another) that damage from outside
// then makes look free again, the list's head on it: a memo's last block that lost its prior link,
// or a one-block memo that lost its BLOB id. A copy that had the table open all along refuses the
// block at its next save (8963) and writes nothing; one repair mends the chain and cuts the list
// off, after which every memo reads byte for byte as it was written. Plain and encrypted tables.
TEST_P(BlobChainLinkDamageTest, ABlockTheFreeListHandedOutIsNeverTakenAgainWhenItLooksFreeOnceMore) {
  const struct {
    const char* what;
    bool theirs;      // the other copy's memo, else this copy's
    bool only_block;  // a one-block memo that lost its id, else a two-block memo's last block its prior link
    bool encrypted;
  } cases[] = {
      {"this copy's memo's last block", false, false, false},
      {"the other copy's memo's last block", true, false, false},
      {"the other copy's one-block memo", true, true, false},
      {"this copy's memo's last block, encrypted", false, false, true},
      {"the other copy's memo's last block, encrypted", true, false, true},
      {"the other copy's one-block memo, encrypted", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    MakeItems({{.name = "ByName", .fields = {kName}}}, c.encrypted);
    Damage([&](LocalTable& table) {
      int32_t head = 0;
      for (int32_t i = 0; i < 6; ++i) {
        Pinned<TBlock> spare = table.BlobFile().AllocateBlock();
        spare->SetNextBlock(head);
        head = spare->BufferNumber();
      }
      table.BlobFile().SetFreeBlockHead(head);
    });
    // By amount; kiwi's and lime's amounts are their slots.
    const std::map<int32_t, std::string> memos = {{1, std::string(1'200, 'a')},
                                                  {3, "short"},
                                                  {4, DistinctMemo('k', 700)},
                                                  {5, DistinctMemo('l', c.only_block ? 300 : 700)}};
    {
      auto mine = OpenItems();
      Fixture other_copy(dir.path());
      if (c.encrypted) other_copy.session->AddPassword("open sesame");
      auto theirs = cursor_testing::OpenCursor(*other_copy.database, "Items");
      Append(*mine, {"kiwi", 4, 1.0}, memos.at(4));
      Append(*theirs, {"lime", 5, 1.0}, memos.at(5));
      std::vector<int32_t> chain;
      {
        Fixture probe(dir.path());
        if (c.encrypted) probe.session->AddPassword("open sesame");
        LocalTableHandle table = probe.Open("Items");
        for (int32_t block = FirstBlock(*table, c.theirs ? 5 : 4); block != 0;
             block = table->BlobFile().GetBlock(block)->GetNextBlock()) {
          chain.push_back(block);
        }
      }
      ASSERT_EQ(chain.size(), c.only_block ? 1u : 2u);
      const int32_t target = chain.back();
      PatchBlockItem(target, c.only_block ? block_header::kBlobID : block_header::kPriorBlock, 0);
      PatchBlockItem(0, blob_header::kFirstFreeBlock, target);
      // The other copy's write tells this one that the table changed.
      Append(*theirs, {"date", 6, 1.0}, std::nullopt);
      const std::string before = table_testing::FileBytes(dir.File("Items.blb"));
      EXPECT_EQ(CodeOf([&] { Append(*mine, {"sloe", 7, 1.0}, std::string(100, 's')); }), CAIRN_MEMOCORRUPT);
      EXPECT_TRUE(table_testing::FileBytes(dir.File("Items.blb")) == before) << "the refused write wrote";
      EXPECT_EQ(SortedAmounts(*mine), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    }
    EXPECT_FALSE(Check({.verify_only = false}).result);
    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
    auto cursor = OpenItems();
    for (const auto& [amount, text] : memos) {
      EXPECT_NO_THROW(EXPECT_TRUE(NotesOf(*cursor, amount) == text) << "memo of " << amount);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, BlobChainLinkDamageTest, ::testing::Values(0, 64 << 20),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 0 ? std::string("Smallest") : std::string("Large");
                         });

// A free-page list that runs into a page in use: the open refuses a head in use, allocation a page
// in use further down (the append fails whole), verification finds it and the repair lays the
// list anew from the pages nothing uses, those the deletes freed among them; the table then takes
// 400 appends with every key in every index and verifies.
TEST_F(TableRepairTest, AFreePageListIntoPagesInUseIsFoundAndLaidAnewFromThePagesNothingUses) {
  MakeItems();
  AddRows(300);
  std::vector<int32_t> kept;
  {
    // Whole leaves of both indexes empty out and go on the free list.
    auto cursor = OpenItems();
    for (int32_t amount = 60; amount < 210; ++amount) {
      std::vector<uint8_t> record = GoToAmount(*cursor, amount);
      cursor->DeleteRecord(record);
    }
    ASSERT_NE(cursor->Table().IndexFile().Header().FirstFree(), 0);
    ASSERT_GE(LeafChain(cursor->Table(), 0).size(), 2u);
    kept = SortedAmounts(*cursor);
  }
  const std::vector<std::string> names = {"Items.dat", "Items.idx", "Items.blb"};
  std::vector<std::string> pristine;
  for (const std::string& name : names) pristine.push_back(table_testing::FileBytes(dir.File(name)));
  const auto in_use = [](LocalTable& table, const std::string& which) {
    if (which == "parameters") return table.IndexFile().GetDataRootPage(kFullTextIndex);
    if (which == "root") return table.IndexFile().GetRootPage(1);
    if (which == "leaf") return LeafChain(table, 0)[1];
    return table.IndexFile().Header().FirstFree();  // the free page itself
  };
  const struct {
    const char* what;
    const char* page;
    bool at_head;  // else the first free page leads to it
  } cases[] = {{"head on the parameter page", "parameters", true},
               {"head on a root", "root", true},
               {"head on a leaf", "leaf", true},
               {"a free page leading to the parameter page", "parameters", false},
               {"a free page leading to a leaf", "leaf", false},
               {"a free page leading to itself", "free", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < names.size(); ++i) {
      std::ofstream(dir.File(names[i]), std::ios::binary | std::ios::trunc) << pristine[i];
    }
    Damage([&](LocalTable& table) {
      TIndexFile& index = table.IndexFile();
      const int32_t target = in_use(table, c.page);
      if (c.at_head) {
        index.SetFreePageHead(target);
        return;
      }
      Pinned<TPage> free = index.GetPage(index.Header().FirstFree(), kNoIndex);
      ASSERT_TRUE(free->IsFree());
      free->SetNextPage(target);
    });
    std::vector<int32_t> amounts = kept;
    if (c.at_head) {
      EXPECT_EQ(CodeOf([&] { OpenItems(); }), CAIRN_HEADERCORRUPT);
    } else {
      auto cursor = OpenItems();
      uint16_t refused = 0;
      for (int32_t i = 0; i < 400 && refused == 0; ++i) {
        refused = CodeOf([&] { Append(*cursor, {"next" + std::to_string(1000 + i), 2'000 + i, 1.0}, std::nullopt); });
        if (refused == 0) amounts.push_back(2'000 + i);
      }
      EXPECT_EQ(refused, CAIRN_INDEXCORRUPT);
      EXPECT_EQ(SortedAmounts(*cursor), amounts);
      EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    }
    EXPECT_EQ(Check({.verify_only = true}).lines, std::vector<std::string>{"Invalid free index page pointer"});
    EXPECT_EQ(Check({.verify_only = false}).lines,
              std::vector<std::string>{"Invalid free index page pointer, error fixed"});
    {
      auto cursor = OpenItems();
      TIndexFile& index = cursor->Table().IndexFile();
      EXPECT_LE(index.GetNextFreePage(), index.GetBufferCount()) << "no page nothing uses went on the list";
      for (int32_t i = 0; i < 400; ++i) {
        Append(*cursor, {"last" + std::to_string(1000 + i), 5'000 + i, 1.0}, std::nullopt);
        amounts.push_back(5'000 + i);
      }
      EXPECT_EQ(SortedAmounts(*cursor), amounts);
      cursor->SetIndexName("ByName");
      EXPECT_EQ(Amounts(*cursor).size(), amounts.size());
      EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    }
    const CheckRun after = Check({.verify_only = true});
    EXPECT_TRUE(after.result);
    EXPECT_EQ(after.lines, std::vector<std::string>{});
  }
}

// A stored BLOB size that its chain cannot hold is refused with the BLOB corruption error before
// anything is allocated for it, however large it claims to be; the repair sets it to the chain's.
TEST_F(TableRepairTest, ABlobSizeItsChainCannotHoldIsRefusedBeforeItIsAllocated) {
  for (const int32_t size : {1'300, INT32_MAX}) {
    SCOPED_TRACE(size);
    RemoveItems();
    MakeItems();
    Damage([&](LocalTable& table) {
      Pinned<TBlock> head = table.BlobFile().GetBlock(FirstBlock(table, 2));
      head->SetBlobSize(size);
      head->SetDirty(true);
    });
    {
      auto cursor = OpenItems();
      EXPECT_EQ(CodeOf([&] { NotesOf(*cursor, 1); }), CAIRN_MEMOCORRUPT);
      EXPECT_EQ(NotesOf(*cursor, 3), "short");
    }
    const std::string apple = "physical record # 2 (logical record ID of 2)";
    EXPECT_EQ(Check({.verify_only = true}).lines,
              std::vector<std::string>{"BLOB size mismatch in BLOB file for " + apple});
    EXPECT_EQ(Check({.verify_only = false}).lines,
              std::vector<std::string>{"BLOB size mismatch in BLOB file for " + apple + ", error fixed"});
    auto cursor = OpenItems();
    EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
  }
}

// A damaged counter or deleted-record head hands an append a RecordID, an auto-increment value or
// a slot that a record holds. The append raises 8961, the error on which the program repairs a
// table, and leaves the table as it was; after the repair the append goes in.
TEST_F(TableRepairTest, AnAppendMeetingAHeldRecordIDAutoIncValueOrSlotRaisesTheHeaderError) {
  constexpr int16_t kNumber = 4;
  TableDefinition counted =
      Definition({{.name = "ByName", .fields = {kName}}}, IndexSpec{.name = "", .fields = {kNumber}});
  counted.Fields.push_back(cursor_testing::Field(kNumber, "Number", kFieldTypeInteger, 0, kSubtypeAutoInc));
  const auto delete_amount = [&](int32_t amount) {
    auto cursor = OpenItems();
    std::vector<uint8_t> record = GoToAmount(*cursor, amount);
    cursor->DeleteRecord(record);
  };
  const auto append = [&](int32_t amount) {
    auto cursor = OpenItems();
    cursor_testing::Append(*cursor, {"row" + std::to_string(amount), amount, 1.0});
  };
  struct Case {
    const char* what;
    TableDefinition definition;
    std::function<void()> before;  // writes before the damage
    std::function<void(TDataFile&)> damage;
    std::vector<std::string> repair_lines;
  };
  const std::vector<Case> cases = {
      {"RecordID counter below the records, RecordIDs indexed",
       Definition({{.name = "ByName", .fields = {kName}}}),
       [] {},
       [](TDataFile& data) { data.SetLastRecordID(2); },
       {"Invalid next available record ID of 2, error fixed"}},
      {"RecordID counter below the records, a primary key of names",
       Definition({}, IndexSpec{.name = "", .fields = {kName}}),
       [] {},
       [](TDataFile& data) { data.SetLastRecordID(2); },
       {"Invalid next available record ID of 2, error fixed"}},
      // Slot 1 was reused by RecordID 4 and slot 4 holds 5: a counter at 4 still covers the slots.
      {"RecordID counter below the last slot's",
       Definition({}, IndexSpec{.name = "", .fields = {kName}}),
       [&] {
         delete_amount(3);
         append(4);
         append(5);
       },
       [](TDataFile& data) { data.SetLastRecordID(4); },
       {"Invalid next available record ID of 4, error fixed"}},
      {"auto-increment counter below the values",
       counted,
       [] {},
       [](TDataFile& data) { data.SetLastAutoInc(2); },
       {"Invalid next available auto-increment value of 2, error fixed"}},
      {"deleted-record chain starting at a live record",
       Definition({{.name = "ByName", .fields = {kName}}}),
       [] {},
       [](TDataFile& data) { data.SetFreeRecordHead(2); },
       {"Invalid deleted record chain, error fixed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    cursor_testing::MakeTable(*fixture.database, "Items", c.definition, {});
    for (const int32_t amount : {3, 1, 2}) append(amount);
    c.before();
    Damage([&](LocalTable& table) { c.damage(table.DataFile()); });
    const std::string damaged =
        table_testing::FileBytes(dir.File("Items.dat")) + table_testing::FileBytes(dir.File("Items.idx"));
    EXPECT_EQ(CodeOf([&] { append(9); }), CAIRN_HEADERCORRUPT);
    EXPECT_TRUE(table_testing::FileBytes(dir.File("Items.dat")) + table_testing::FileBytes(dir.File("Items.idx")) ==
                damaged)
        << "the refused append wrote";
    EXPECT_EQ(Check({.verify_only = false}).lines, c.repair_lines);
    EXPECT_EQ(CodeOf([&] { append(9); }), 0);
    EXPECT_TRUE(Check({.verify_only = true}).result);
    auto cursor = OpenItems();
    EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    std::vector<int32_t> amounts = Amounts(*cursor);
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amounts.back(), 9);
  }
}

// A cursor whose own append put the last record in does not read it back at its next append while
// the header is as that append left it; damage another writer (a session of its own) brought in
// meanwhile, to the counter or to that record, is still met at the next append of the same cursor.
TEST_F(TableRepairTest, AnAppendAfterAnotherWriterDamagedTheCounterOrTheLastRecordRaisesTheHeaderError) {
  struct Case {
    const char* what;
    std::function<void(TDataFile&)> damage;
  };
  const std::vector<Case> cases = {
      {"RecordID counter below the last slot's", [](TDataFile& data) { data.SetLastRecordID(4); }},
      {"the last slot's RecordID past the counter",
       [](TDataFile& data) {
         Pinned<TRecord> record = data.GetRecord(4);
         bytes::PutI32(std::span<uint8_t>(record->Data(), static_cast<size_t>(data.GetRecordSize())),
                       record_layout::kRecordID, 9);
         record->SetDirty(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveItems();
    cursor_testing::MakeTable(*fixture.database, "Items", Definition({}, IndexSpec{.name = "", .fields = {kName}}), {});
    auto cursor = OpenItems();
    for (const int32_t amount : {3, 1, 2})
      cursor_testing::Append(*cursor, {"row" + std::to_string(amount), amount, 1.0});
    // Slot 1 is reused by RecordID 4, so the RecordIDs run past the slots; slot 4 takes RecordID 5.
    std::vector<uint8_t> record = GoToAmount(*cursor, 3);
    cursor->DeleteRecord(record);
    for (const int32_t amount : {4, 5}) cursor_testing::Append(*cursor, {"row" + std::to_string(amount), amount, 1.0});
    {
      Fixture other(dir.path());
      LocalTableHandle table = other.Open("Items");
      c.damage(table->DataFile());
      table->FlushBuffers({.headers = {.data = true, .index = true, .blob = true}});
    }
    EXPECT_EQ(CodeOf([&] { cursor_testing::Append(*cursor, {"row9", 9, 1.0}); }), CAIRN_HEADERCORRUPT);
  }
}

// Each header byte the table's files use, damaged a few ways, in a plain and an encrypted table:
// verification ends and writes nothing; the repair either ends with a sound table holding every
// record or raises an engine error, and the next open then works, or raises that error. The data
// file refuses only what nothing witnesses (logged as such), the index and BLOB files only a
// foreign version or signature.
TEST_F(TableRepairTest, EveryDamagedDataHeaderByteEndsInASoundTableOrTheErrorTheNextOpenGives) {
  std::vector<size_t> offsets(200);
  std::iota(offsets.begin(), offsets.end(), size_t{0});
  DamageEachHeaderByte(kDataFile, offsets);
}

TEST_F(TableRepairTest, EveryDamagedIndexHeaderByteEndsInASoundTableOrTheErrorTheNextOpenGives) {
  // The header's items up to the roots, then those of the slots in use (the primary, ByName and
  // the full-text slot): their root and data root pages and the items of their descriptors (name,
  // key length, flags, the first field numbers, the statistics byte, the work marks).
  std::vector<size_t> offsets(index_header::kRootPages);
  std::iota(offsets.begin(), offsets.end(), size_t{0});
  offsets.push_back(index_header::kHeaderDirty);
  for (const size_t slot : {size_t{0}, size_t{1}, size_t{kFullTextIndex}}) {
    for (size_t i = 0; i < 4; ++i) {
      offsets.push_back(index_header::kRootPages + 4 * slot + i);
      offsets.push_back(index_header::kDataRootPages + 4 * slot + i);
    }
    for (const size_t item :
         {index_descriptor::kName, index_descriptor::kName + 1, index_descriptor::kKeyLength,
          index_descriptor::kKeyLength + 1, index_descriptor::kDescending, index_descriptor::kCaseInsensitive,
          index_descriptor::kUnique, index_descriptor::kCompression, index_descriptor::kFieldCount,
          index_descriptor::kFieldDescending, index_descriptor::kFieldNumbers, index_descriptor::kFieldNumbers + 1,
          index_descriptor::kFieldNumbers + 2, index_descriptor::kFieldNumbers + 4, index_descriptor::kNoKeyStatistics,
          index_descriptor::kWorkMarks}) {
      offsets.push_back(index_header::kSize + slot * index_descriptor::kSize + item);
    }
  }
  DamageEachHeaderByte(kIndexFile, offsets);
}

TEST_F(TableRepairTest, EveryDamagedBlobHeaderByteEndsInASoundTableOrTheErrorTheNextOpenGives) {
  std::vector<size_t> offsets(blob_header::kHeaderDirty + 1);
  std::iota(offsets.begin(), offsets.end(), size_t{0});
  DamageEachHeaderByte(kBlobFile, offsets);
}

void TableRepairTest::DamageEachHeaderByte(size_t file, std::span<const size_t> offsets) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    if (encrypted) RemoveItems();
    MakeItems({{.name = "ByName", .fields = {kName}}}, encrypted);
    DamageEachByte(file, offsets);
  }
}

void TableRepairTest::DamageEachByte(size_t file, std::span<const size_t> offsets) {
  const std::vector<std::string> names = {"Items.dat", "Items.idx", "Items.blb"};
  std::vector<std::string> pristine;
  for (const std::string& name : names) pristine.push_back(table_testing::FileBytes(dir.File(name)));
  const auto restore = [&] {
    for (size_t i = 0; i < names.size(); ++i) {
      std::ofstream(dir.File(names[i]), std::ios::binary | std::ios::trunc) << pristine[i];
    }
  };
  const auto files = [&] {
    std::string bytes;
    for (const std::string& name : names) bytes += table_testing::FileBytes(dir.File(name));
    return bytes;
  };
  // A damaged password check value of an encrypted table follows from the session's password
  // under which the descriptors read: no refusal of its own. In an enciphered index or BLOB header
  // a damaged byte garbles its cipher block and the same byte of the next one, so the first four
  // blocks reach the version or the signature.
  const std::vector<uint16_t> refusals = {CAIRN_HEADERCORRUPT, CAIRN_BADSIGNATURE, CAIRN_OLDVERSION};
  const bool enciphered = file != kDataFile && pristine[file][table_header::kVersion] != kTableFormatVersion;
  const auto may_refuse = [&](size_t offset) {
    if (file == kDataFile) return true;
    if (enciphered) return offset < 32;
    return offset >= table_header::kVersion && offset < table_header::kFirstFree;
  };
  for (const size_t offset : offsets) {
    const auto original = static_cast<uint8_t>(pristine[file][offset]);
    for (const uint8_t value : {static_cast<uint8_t>(original ^ 0x01), static_cast<uint8_t>(original ^ 0x80),
                                static_cast<uint8_t>(original ^ 0xFF)}) {
      SCOPED_TRACE(names[file] + " byte " + std::to_string(offset) + " = " + std::to_string(value));
      restore();
      std::string damaged = pristine[file];
      damaged[offset] = static_cast<char>(value);
      std::ofstream(dir.File(names[file]), std::ios::binary | std::ios::trunc) << damaged;
      // Verification reads only the records the file holds, whatever the header counts, and
      // writes nothing.
      const std::string before = files();
      CodeOf([&] { Check({.verify_only = true}); });
      EXPECT_TRUE(files() == before) << "verification wrote";
      std::vector<std::string> log;
      uint16_t refused = 0;
      try {
        LocalCursor cursor(*fixture.database);
        cursor.SetTableName("Items");
        cursor.SetOpenOptions({.exclusive = true});
        cursor.Hooks().SetLogHook({&log, [](void* data, std::string_view text) {
                                     static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                                   }});
        cursor.VerifyOrRepairTable({.verify_only = false});
      } catch (const ECairnEngineError& e) {
        refused = e.Code();
      }
      if (refused != 0) {
        EXPECT_TRUE(may_refuse(offset)) << "refused with " << refused;
        EXPECT_NE(std::find(refusals.begin(), refusals.end(), refused), refusals.end()) << refused;
        if (refused == CAIRN_HEADERCORRUPT) {
          EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                  [](const std::string& line) { return line.ends_with("error cannot be fixed"); }));
        }
        EXPECT_EQ(CodeOf([&] { OpenItems(); }), refused);
        continue;
      }
      const uint16_t failed = CodeOf([&] {
        EXPECT_TRUE(Check({.verify_only = true}).result);
        std::unique_ptr<LocalCursor> cursor = OpenItems();
        EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
        // A name or a flag damaged into another valid one is a definition of its own, and an
        // index left without fields is removed: the records count, not their order.
        std::vector<int32_t> amounts = Amounts(*cursor);
        std::sort(amounts.begin(), amounts.end());
        EXPECT_EQ(amounts, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
        EXPECT_EQ(NotesOf(*cursor, 3), "short");
        // The repaired table takes new records, BLOBs and index pages.
        Append(*cursor, {"kiwi", 4, 1.0}, std::string(700, 'k'));
        EXPECT_EQ(NotesOf(*cursor, 1), std::string(1'200, 'a'));
      });
      EXPECT_EQ(failed, 0) << "the repaired table";
    }
  }
  restore();
}

}  // namespace
}  // namespace cairn
