// Optimising and copying tables: the records, their RecordIDs and hashes, BLOBs and the table's
// options survive; optimise drops the deleted slots, orders the records by the chosen index and
// keeps or drops the backups; copy takes the records the cursor shows, with or without indexes,
// into this database or another folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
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
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::CodeOf;

// The count must be a multiple of 3 for the expected results: deleting 90, 87 and so on down to 3
// removes 30 records, which is kCopyRows / 3, and leaves 60.
constexpr int32_t kCopyRows = 90;

// A record's RecordID and stored fields, as the table holds it. (Its RecordHash covers the BLOB
// ids, which copied BLOBs get anew.)
std::vector<uint8_t> Identity(std::span<const uint8_t> record) {
  // The bytes before the RecordID are left out, so an offset in the result is the record's offset
  // less kRecordID.
  std::vector<uint8_t> identity(record.begin() + record_layout::kRecordID, record.end());
  std::fill_n(identity.begin() + (record_layout::kRecordHash - record_layout::kRecordID),
              record_layout::kRecordHashSize, 0);
  return identity;
}

// Gives each test its own folder with an Orders table of 60 live records, 30 deleted slots, one
// secondary index and a note per record. The table is closed again before a test starts, so a test
// can open it exclusively; before holds the contents the tests compare against.
class TableCopyTargetTest : public ::testing::Test {
 protected:
  TableCopyTargetTest() : fixture(dir.path()) {
    LocalCursor maker(*fixture.database);
    maker.SetTableName("Orders");
    maker.SetOpenOptions({.exclusive = true});
    TableDefinition definition =
        Definition({{.name = "ByAmount", .fields = {kAmount}}}, std::nullopt, 20, /*notes=*/true);
    definition.Header.description = "orders of the year";
    maker.CreateTable({.definition = definition, .open_after = true});
    std::vector<uint8_t> record(static_cast<size_t>(maker.GetRecordSize()));
    for (int32_t i = 0; i < kCopyRows; ++i) {
      // The amounts are a shuffled 0 to 89 without repeats, since 37 and 90 share no factor: rows
      // 0, 1, 2 and 3 get 0, 37, 74 and 21. The order of ByAmount therefore differs from the order
      // of appending.
      record = cursor_testing::RecordOf(maker, {"o" + std::to_string(i), (i * 37) % kCopyRows, i * 1.5});
      const std::string notes = "note of order " + std::to_string(i);
      // The note is written before the append, so that the record goes in already carrying its
      // BLOB.
      maker.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
      maker.Blobs().Put(kNotes, record, 0, std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size()));
      maker.AppendRecord(record);
    }
    // Every third record goes: the data file keeps their slots.
    maker.SetIndexName("");
    // Counting down keeps a deletion from shifting the numbers still to be visited. The record
    // with the highest RecordID, 90, is among those deleted, so the highest one left is 89.
    for (int32_t n = kCopyRows; n >= 1; n -= 3) {
      EXPECT_TRUE(maker.SetRecordNumber(n));
      maker.GetCurrentRecord(record);
      maker.DeleteRecord(record);
    }
    before = Snapshot(maker);
    maker.Close();
  }

  // Every record's identity, in RecordID order, and the notes by RecordID.
  struct Contents {
    std::vector<std::vector<uint8_t>> identities;
    std::vector<std::string> notes;
    // Compares both lists element by element, so a difference in order counts as well as one in
    // content.
    bool operator==(const Contents&) const = default;
  };
  // Leaves the cursor on the index named "", so a caller that needs another order has to select it
  // again afterwards.
  static Contents Snapshot(LocalCursor& cursor) {
    Contents contents;
    cursor.SetIndexName("");
    for (auto& record : Records(cursor)) {
      std::vector<uint8_t> identity = Identity(record);
      // The memo's first block differs between tables; its text is compared instead.
      const FieldDescriptor& notes = cursor.Fields().Get(kNotes);
      // Clearing starts one byte after the field's offset: the leading byte stays in the
      // comparison, and the FieldSize bytes behind it are zeroed.
      std::fill_n(identity.begin() + static_cast<std::ptrdiff_t>(notes.Offset() - record_layout::kRecordID + 1),
                  notes.FieldSize(), 0);
      contents.identities.push_back(identity);
      // Open gives the note's length, which sizes the text before Get fills it; Free then closes
      // the BLOB before the next record is handled.
      const int32_t size = cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kRead});
      std::string text(static_cast<size_t>(size), '\0');
      cursor.Blobs().Get(kNotes, record, 0, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()));
      cursor.Blobs().Free(kNotes, record);
      contents.notes.push_back(text);
    }
    return contents;
  }

  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::unique_ptr<LocalCursor> OpenOrders(bool exclusive = false) {
    return cursor_testing::OpenCursor(*fixture.database, "Orders", exclusive);
  }

  testing_support::TempDir dir;
  Fixture fixture;
  Contents before;
};

TEST_F(TableCopyTargetTest, OptimiseRewritesTheTableInIndexOrderWithoutDeletedSlots) {
  LocalCursor optimiser(*fixture.database);
  optimiser.SetTableName("Orders");
  optimiser.SetOpenOptions({.exclusive = true});
  // Starts at a value that is no percentage, so the check for 100 also shows that the hook was
  // called.
  int32_t progress = -1;
  optimiser.Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t percent) { *static_cast<int32_t*>(data) = percent; }});
  // The result is the number of records written, 90 - 30 = 60.
  EXPECT_EQ(optimiser.OptimizeTable({.index_name = "ByAmount", .no_backup = false}), kCopyRows - kCopyRows / 3);
  EXPECT_EQ(progress, 100);
  EXPECT_FALSE(optimiser.Active());
  const std::set<std::string> files = Files();
  for (const char* name : {"Orders.dat", "Orders.idx", "Orders.blb", "Orders.dbk", "Orders.ibk", "Orders.bbk"}) {
    EXPECT_TRUE(files.count(name)) << name;
  }
  auto cursor = OpenOrders();
  TDataFile& data = cursor->Table().DataFile();
  // With the deleted slots carried over, this would be 90 instead of 60.
  EXPECT_EQ(data.GetBufferCount(), kCopyRows - kCopyRows / 3);
  EXPECT_EQ(data.GetDescription(), "orders of the year");
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  // Physical order is the order of ByAmount now.
  cursor->SetIndexByNumber(kPhysicalOrder);
  const std::vector<int32_t> amounts = Amounts(*cursor);
  EXPECT_TRUE(std::is_sorted(amounts.begin(), amounts.end()));
  EXPECT_EQ(Snapshot(*cursor), before);
  // A new record takes the next RecordID, not one of the old ones.
  cursor_testing::Append(*cursor, {std::string("new"), 1, 1.0});
  // The highest RecordID among the copied records is 89, so reaching 91 shows that the header's
  // counter was carried over and not worked out from the records.
  EXPECT_EQ(data.GetLastRecordID(), kCopyRows + 1);
  cursor->Close();
  // Optimising again replaces the backups with the table as it was; without backups it leaves
  // them as they are; no other file is left.
  const auto size = [&](const char* name) { return std::filesystem::file_size(dir.path() + "/" + name); };
  // Taken with 61 records in the file. The first backup was made from the file with 90 slots, so
  // an equal size below shows that the backup was replaced.
  const auto data_size = size("Orders.dat");
  optimiser.OptimizeTable({.index_name = "", .no_backup = false});
  EXPECT_EQ(size("Orders.dbk"), data_size);
  optimiser.OptimizeTable({.index_name = "ByAmount", .no_backup = true});
  // The run without backups must leave the earlier backup in place, neither removed nor rewritten
  // to another size.
  EXPECT_EQ(size("Orders.dbk"), data_size);
  const std::set<std::string> after = Files();
  for (const std::string& name : after) {
    // Besides the table's own files and their backups, lock files are the one kind allowed, so a
    // leftover working file under another name fails here.
    EXPECT_TRUE(name.rfind("Orders.", 0) == 0 || name.find(".lck") != std::string::npos) << name;
  }
  auto reopened = OpenOrders();
  // The 60 records that survived the deletions and the one appended above.
  EXPECT_EQ(reopened->GetRecordCount(), kCopyRows - kCopyRows / 3 + 1);
  EXPECT_TRUE(EveryIndexVerifies(reopened->Table()));
}

TEST_F(TableCopyTargetTest, OptimiseRefusesAnOpenSharedOrReadOnlyCursor) {
  auto open = OpenOrders(true);
  EXPECT_EQ(CodeOf([&] { open->OptimizeTable({.index_name = "", .no_backup = false}); }), CAIRN_TABLEOPEN);
  open->Close();
  LocalCursor shared(*fixture.database);
  shared.SetTableName("Orders");
  EXPECT_EQ(CodeOf([&] { shared.OptimizeTable({.index_name = "", .no_backup = false}); }), CAIRN_NEEDEXCLACCESS);
  LocalCursor reading(*fixture.database);
  reading.SetTableName("Orders");
  reading.SetOpenOptions({.exclusive = true, .read_only = true});
  EXPECT_EQ(CodeOf([&] { reading.OptimizeTable({.index_name = "", .no_backup = false}); }), CAIRN_OSEACCES);
  // An unknown index: the table stays as it was.
  LocalCursor optimiser(*fixture.database);
  optimiser.SetTableName("Orders");
  optimiser.SetOpenOptions({.exclusive = true});
  // The refusal has to come before anything is replaced: the contents must equal the first
  // snapshot and no backup may exist.
  EXPECT_EQ(CodeOf([&] { optimiser.OptimizeTable({.index_name = "ByNothing", .no_backup = false}); }),
            CAIRN_INVALIDINDEXNAME);
  auto cursor = OpenOrders();
  EXPECT_EQ(Snapshot(*cursor), before);
  EXPECT_EQ(Files().count("Orders.dbk"), 0u);
}

TEST_F(TableCopyTargetTest, CopyTakesTheRecordsTheCursorShows) {
  std::vector<int32_t> progress;
  auto cursor = OpenOrders();
  cursor->Hooks().SetProgressHook(
      {&progress, [](void* data, int32_t p) { static_cast<std::vector<int32_t>*>(data)->push_back(p); }});
  cursor->CopyTable({.target = "", .new_name = "AllOrders", .copy_indexes = true});
  // Progress only rises, and ends at 100.
  ASSERT_FALSE(progress.empty());
  // The predicate finds a neighbour that is equal or smaller, so reaching the end means strictly
  // rising: 40, 40 would fail just as 40, 39 would.
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<>()), progress.end());
  EXPECT_EQ(progress.back(), 100);
  cursor->Hooks().SetProgressHook({});
  FilterHandle filter = cursor->AddFilter("Amount < 30");
  cursor->ActivateFilter(filter);
  // This comes to 20: of the amounts 0 to 29, the deletions took the ten that leave 2 when divided
  // by 3. The filter stays active for both copies below.
  const int32_t shown = cursor->GetRecordCount();
  cursor->CopyTable({.target = "", .new_name = "SmallOrders", .copy_indexes = false});
  testing_support::TempDir elsewhere;
  cursor->CopyTable({.target = elsewhere.path(), .new_name = "Remote", .copy_indexes = true});
  cursor->DropFilter(filter);
  cursor->Close();

  LocalCursor all(*fixture.database);
  all.SetTableName("AllOrders");
  all.Open();
  EXPECT_EQ(Snapshot(all), before);
  // The count covers secondary indexes, here ByAmount; the primary one is asked about separately
  // below.
  EXPECT_EQ(all.Table().IndexCount(), 1);
  EXPECT_TRUE(EveryIndexVerifies(all.Table()));

  LocalCursor small(*fixture.database);
  small.SetTableName("SmallOrders");
  small.Open();
  EXPECT_EQ(small.GetRecordCount(), shown);
  EXPECT_EQ(small.Table().IndexCount(), 0);
  EXPECT_TRUE(small.Table().IsDefaultPrimaryIndex());
  // A missing amount reads as 99, which fails the comparison instead of slipping through.
  for (const auto& record : Records(small)) EXPECT_LT(AmountOf(small.Table().DataFile(), record).value_or(99), 30);

  // The second folder is opened as a database of its own, to show that the copy is usable there
  // and not just present.
  LocalDatabaseHandle other = fixture.session->OpenLocalDatabase("", elsewhere.path());
  LocalCursor remote(*other);
  remote.SetTableName("Remote");
  remote.Open();
  EXPECT_EQ(remote.GetRecordCount(), shown);
  EXPECT_TRUE(EveryIndexVerifies(remote.Table()));
}

TEST_F(TableCopyTargetTest, CopyIntoTheInMemoryDatabase) {
  auto cursor = OpenOrders();
  // The name, in any case and with path delimiters around it, is the in-memory database, not a folder.
  for (const char* target : {"Memory", "\\memory\\", "MEMORY/"}) {
    SCOPED_TRACE(target);
    ASSERT_NO_THROW(cursor->CopyTable({.target = target, .new_name = "InMemory", .copy_indexes = true}));
    LocalDatabaseHandle memory = fixture.session->OpenLocalDatabase("Memory", "");
    ASSERT_TRUE(memory->IsMemory());
    LocalCursor copy(*memory);
    copy.SetTableName("InMemory");
    ASSERT_NO_THROW(copy.Open());
    EXPECT_EQ(Snapshot(copy), before);
    EXPECT_TRUE(EveryIndexVerifies(copy.Table()));
    copy.Close();
    // Removing the table makes the next spelling start without it, so a copy that went elsewhere
    // could not pass on the previous round's table.
    ASSERT_NO_THROW(memory->DeleteTable("InMemory"));
  }
  // The copies must not have landed in the database on disk, nor have made a folder of that name
  // in the working directory; both spellings are checked because file names may be case-sensitive.
  EXPECT_FALSE(fixture.database->TableExists("InMemory"));
  EXPECT_FALSE(std::filesystem::exists("Memory"));
  EXPECT_FALSE(std::filesystem::exists("memory"));
}

}  // namespace
}  // namespace cairn
