// Cursors as the components and the SQL engine see them: opened through the database, used through
// the cursor interface alone (records and field data in both numberings, field descriptors,
// filters, indexes, searches, ranges, bookmarks, BLOBs, the table's settings and locks), and the
// handle that keeps the database while the cursor lives.
//
// The same tests run on a local database and on a remote one through a database server started
// here on 127.0.0.1, whose twin cursors are local: both kinds give the same rows, errors and codes.
// Each runs with the engine's default caches and with the smallest ones. The whole-table
// operations run through both kinds too, with the hooks they fire.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/text_index_words.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/remote/cursor_kinds_test_support.h"
#include "testing/message_of.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::Definition;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kNotes;
using cursor_testing::kPrice;
using table_testing::CodeOf;
using testing_support::MessageOf;

using cursor_kinds_testing::Caches;
using cursor_kinds_testing::DatabaseUnderTest;
using cursor_kinds_testing::Kind;
using cursor_kinds_testing::LocalDatabaseUnderTest;
using cursor_kinds_testing::RemoteDatabaseUnderTest;

struct Variant {
  Kind kind;
  Caches caches;
};

std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
  return std::string(info.param.kind == Kind::kLocal ? "Local" : "Remote") +
         (info.param.caches == Caches::kDefault ? "" : "SmallestCaches");
}

class CursorInterfaceTest : public ::testing::TestWithParam<Variant> {
 protected:
  CursorInterfaceTest() : CursorInterfaceTest(GetParam()) {}
  explicit CursorInterfaceTest(Variant setup) : remote(setup.kind == Kind::kRemote) {
    if (remote) {
      under_test = std::make_unique<RemoteDatabaseUnderTest>(setup.caches);
    } else {
      under_test = std::make_unique<LocalDatabaseUnderTest>(setup.caches);
    }
  }

  TDataDirectory& Database() { return under_test->Database(); }

  // A new record of the cursor's layout with its defaults, the name and the amount.
  static std::vector<uint8_t> NewRecord(TDataCursor& cursor, const std::string& name, int32_t amount) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    cursor.InitRecord(record);
    cursor.SetFieldData(kName, record, reinterpret_cast<const uint8_t*>(name.c_str()));
    cursor.SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&amount));
    return record;
  }

  static int32_t AmountOf(const TDataCursor& cursor, std::span<const uint8_t> record) {
    int32_t amount = -1;
    cursor.GetFieldData(kAmount, record, {reinterpret_cast<uint8_t*>(&amount), sizeof amount});
    return amount;
  }

  static int32_t CurrentAmount(TDataCursor& cursor) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    EXPECT_EQ(cursor.GetCurrentRecord(record), 0);
    return AmountOf(cursor, record);
  }

  const bool remote;
  std::unique_ptr<DatabaseUnderTest> under_test;
};

INSTANTIATE_TEST_SUITE_P(Kinds, CursorInterfaceTest,
                         ::testing::Values(Variant{Kind::kLocal, Caches::kDefault},
                                           Variant{Kind::kLocal, Caches::kSmallest},
                                           Variant{Kind::kRemote, Caches::kDefault},
                                           Variant{Kind::kRemote, Caches::kSmallest}),
                         VariantName);

TEST_P(CursorInterfaceTest, TheHandleKeepsTheDatabaseUntilTheCursorGoes) {
  CursorHandle cursor = Database().OpenCursor({.table_name = "Items"});
  EXPECT_TRUE(cursor->Active());
  EXPECT_EQ(cursor->IndexNumber(), 0);
  EXPECT_EQ(&cursor.Database(), &Database());
  // The caller gives its own use of the database back: the cursor's use keeps it open.
  under_test->DropDatabase();
  EXPECT_EQ(under_test->Session().DatabaseCount(), 1u);
  std::vector<uint8_t> record = NewRecord(*cursor, "a", 1);
  cursor->AppendRecord(record);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  cursor.Reset();
  EXPECT_EQ(under_test->Session().DatabaseCount(), 0u);
}

TEST_P(CursorInterfaceTest, AFailedOpenLeavesNoCursorAndNoUseOfTheDatabase) {
  EXPECT_EQ(CodeOf([&] { Database().OpenCursor({.table_name = "Missing"}); }), CAIRN_OSENOENT);
  CursorHandle exclusive = Database().OpenCursor({.table_name = "Items", .open = {.exclusive = true}});
  EXPECT_EQ(CodeOf([&] { Database().OpenCursor({.table_name = "Items"}); }), CAIRN_OSEACCES);
  exclusive.Reset();
  under_test->DropDatabase();
  EXPECT_EQ(under_test->Session().DatabaseCount(), 0u);
}

TEST_P(CursorInterfaceTest, RecordsFieldsFiltersIndexesSearchesRangesAndBookmarks) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  for (int32_t amount = 9; amount >= 0; --amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }

  // Field descriptors and both numberings of a local table agree.
  EXPECT_EQ(cursor.Fields().Count(), 4);
  EXPECT_EQ(cursor.Fields().BlobCount(), 1);
  EXPECT_EQ(cursor.Fields().ByName("amount").Number(), kAmount);
  EXPECT_EQ(cursor.TableFields().ByName("AMOUNT").Number(), kAmount);
  ASSERT_NE(cursor.Fields().BaseOf("Amount"), nullptr);
  EXPECT_EQ(cursor.Fields().BaseOf("Amount")->Name(), "Amount");
  EXPECT_EQ(cursor.Fields().BaseOf("Nothing"), nullptr);
  EXPECT_EQ(cursor.TableFields().NumberByName("RecordID"), -1);
  EXPECT_TRUE(cursor.Fields().Exists("Name"));
  EXPECT_EQ(CodeOf([&] { cursor.Fields().Get(9); }), CAIRN_OUTOFRANGE);
  std::vector<uint8_t> record = NewRecord(cursor, "x", 42);
  int32_t table_amount = 0;
  EXPECT_FALSE(
      cursor.GetFieldData(kAmount, record, {reinterpret_cast<uint8_t*>(&table_amount), 4}, FieldNumbering::kTable));
  EXPECT_EQ(table_amount, 42);
  cursor.SetFieldData(kAmount, record, nullptr, FieldNumbering::kTable);
  EXPECT_TRUE(cursor.GetFieldData(kAmount, record));

  // Filters.
  FilterHandle filter = cursor.AddFilter("Amount >= 5");
  EXPECT_FALSE(cursor.Filtered());
  cursor.ActivateFilter(filter);
  EXPECT_TRUE(cursor.Filtered());
  EXPECT_EQ(cursor.GetRecordCount(), 5);
  cursor.DropFilter(filter);
  EXPECT_FALSE(cursor.Filtered());
  EXPECT_EQ(cursor.GetRecordCount(), 10);
  // A text's compare options hold on either kind (every name is "n").
  const struct {
    const char* text;
    FilterOptions options;
    int32_t count;
  } texts[] = {
      {"Name = 'N'", {}, 0},
      {"Name = 'N'", {.case_insensitive = true}, 10},
      {"Name <> 'N'", {.case_insensitive = true}, 0},
      {"Name = 'n*'", {}, 10},
      {"Name = 'n*'", {.no_partial_compare = true}, 0},
      {"Name = 'N*'", {.case_insensitive = true}, 10},
  };
  for (const auto& text : texts) {
    const FilterHandle made = cursor.AddFilter(text.text, text.options);
    cursor.ActivateFilter(made);
    EXPECT_EQ(cursor.GetRecordCount(), text.count) << text.text;
    cursor.UpdateFilter(made);
    EXPECT_EQ(cursor.GetRecordCount(), text.count) << text.text << " made again";
    cursor.DropFilter(made);
  }

  // Indexes and key searches.
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_TRUE(cursor.IsDefaultPrimaryIndex());
  EXPECT_TRUE(cursor.IndexExists("byamount"));
  EXPECT_EQ(cursor.GetIndexDescriptor(1).Name(), "ByAmount");
  const std::vector<int16_t> amount_field{kAmount};
  EXPECT_EQ(cursor.FindIndexForFields(amount_field, TextCase::kSensitive), 1);
  cursor.SetIndexName("ByAmount");
  EXPECT_EQ(cursor.IndexName(), "ByAmount");
  const std::vector<uint8_t> seven = NewRecord(cursor, "n", 7);
  ASSERT_TRUE(cursor.FindKey({.record = seven}));
  EXPECT_EQ(CurrentAmount(cursor), 7);

  // Bookmarks.
  const std::vector<uint8_t> bookmark = cursor.GetBookmark();
  cursor.First();
  ASSERT_TRUE(cursor.SetToBookmark(bookmark));
  EXPECT_EQ(CurrentAmount(cursor), 7);

  // Ranges.
  const std::vector<uint8_t> three = NewRecord(cursor, "n", 3);
  const std::vector<uint8_t> six = NewRecord(cursor, "n", 6);
  cursor.SetRange({.record = three, .field_count = 1}, {.record = six, .field_count = 1});
  EXPECT_TRUE(cursor.RangeActive());
  EXPECT_EQ(cursor.GetRecordCount(), 4);
  cursor.ResetRange();
  EXPECT_FALSE(cursor.RangeActive());
  EXPECT_EQ(cursor.GetTotalRecordCount(), 10);

  // The table's settings, locks and flushing.
  EXPECT_EQ(cursor.GetTableSettings().header.index_page_size, 1'024);
  EXPECT_EQ(cursor.GetLocaleID(), 0);
  EXPECT_FALSE(cursor.InTransaction());
  cursor.LockTable();
  cursor.UnlockTable();
  cursor.FlushBuffers();
  EXPECT_EQ(CodeOf([&] { cursor.CheckError(CAIRN_OUTOFRANGE, "checked"); }), CAIRN_OUTOFRANGE);
}

// Reading ahead (what a remote cursor fetches per request) changes no row a caller sees: onwards,
// backwards, turning in the middle of a block, and after a write between two reads.
TEST_P(CursorInterfaceTest, ReadAheadGivesTheRowsOfSingleReads) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  for (int32_t amount = 1; amount <= 10; ++amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }
  cursor.SetIndexName("ByAmount");
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  const auto walk = [&](int steps, bool forward) {
    std::vector<int32_t> amounts;
    for (int i = 0; i < steps; ++i) {
      const int32_t status = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
      amounts.push_back(status == 0 ? AmountOf(cursor, record) : -status);
    }
    return amounts;
  };
  for (const int32_t block : {1, 3, 4, 20}) {
    SCOPED_TRACE(block);
    cursor.SetBlockReadSize(block);
    cursor.First();
    EXPECT_EQ(walk(5, true), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(cursor.GetRecordNumber(), 5);
    EXPECT_EQ(CurrentAmount(cursor), 5);
    EXPECT_EQ(walk(3, false), (std::vector<int32_t>{4, 3, 2}));
    EXPECT_EQ(walk(10, true), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, -CAIRN_EOF, -CAIRN_EOF}));
    EXPECT_TRUE(cursor.Eof());
    cursor.Last();
    EXPECT_EQ(walk(2, false), (std::vector<int32_t>{10, 9}));
  }
  // A write between two reads: the next read sees the table as it is now.
  cursor.SetBlockReadSize(4);
  cursor.First();
  EXPECT_EQ(walk(1, true), (std::vector<int32_t>{1}));
  std::vector<uint8_t> extra = NewRecord(cursor, "n", 2);
  cursor.AppendRecord(extra);
  EXPECT_EQ(CurrentAmount(cursor), 2);
  // The new record follows the old one of its amount: the cursor stands on it.
  EXPECT_EQ(walk(3, true), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(cursor.GetTotalRecordCount(), 11);
}

// What one kind refuses, the other refuses with the same code: a record changed or deleted since it
// was read, a read with no record to stand on, an unknown index, a locate of no fields, and any use
// of a closed cursor.
TEST_P(CursorInterfaceTest, RefusalsCarryTheSameCodes) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  CursorHandle other = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  for (int32_t amount = 1; amount <= 3; ++amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }
  std::vector<uint8_t> mine(static_cast<size_t>(cursor.GetRecordSize()));
  std::vector<uint8_t> theirs(mine.size());
  cursor.First();
  ASSERT_EQ(cursor.GetNextRecord(mine), 0);
  other->First();
  ASSERT_EQ(other->GetNextRecord(theirs), 0);
  const int32_t changed = 7;
  other->SetFieldData(kAmount, theirs, reinterpret_cast<const uint8_t*>(&changed));
  other->ModifyRecord(theirs);
  EXPECT_EQ(CodeOf([&] { cursor.ModifyRecord(mine); }), CAIRN_KEYORRECDELETED);
  ASSERT_EQ(cursor.GetCurrentRecord(mine), 0);
  EXPECT_EQ(AmountOf(cursor, mine), 7);
  ASSERT_EQ(other->GetCurrentRecord(theirs), 0);
  other->DeleteRecord(theirs);
  EXPECT_EQ(CodeOf([&] { cursor.DeleteRecord(mine); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 2);

  cursor.First();
  EXPECT_EQ(cursor.GetCurrentRecord(mine), CAIRN_BOF);
  EXPECT_EQ(cursor.GetPriorRecord(mine), CAIRN_BOF);
  EXPECT_EQ(CodeOf([&] { cursor.SetIndexName("Nothing"); }), CAIRN_INVALIDINDEXNAME);
  EXPECT_EQ(CodeOf([&] { cursor.Locate({.fields = {}, .values = mine}); }), CAIRN_OUTOFRANGE);
  EXPECT_FALSE(cursor.Locate({.fields = {kAmount}}));

  cursor.Close();
  EXPECT_EQ(CodeOf([&] { cursor.First(); }), CAIRN_NOCURRREC);
  EXPECT_EQ(CodeOf([&] { cursor.GetNextRecord(mine); }), CAIRN_NOCURRREC);
  EXPECT_EQ(cursor.GetRecordSize(), 0);
  EXPECT_EQ(CodeOf([&] { cursor.SetTableName("Other"); }), 0);
  cursor.SetTableName("Items");
  cursor.Open();
  EXPECT_EQ(CodeOf([&] { cursor.SetTableName("Other"); }), CAIRN_TABLEOPEN);
  EXPECT_EQ(cursor.GetRecordCount(), 2);
}

// The field lists a cursor gives out: both numberings look fields up by number and by name with
// letter case ignored, and a refusal is 9985 naming what the caller asked for and the table: the
// name messages give it for the cursor's fields and for names, the table's own for its fields.
TEST_P(CursorInterfaceTest, FieldListsLookUpByNumberAndNameAndNameWhatTheyRefuse) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  cursor.SetDisplayName("Shown");
  struct Lookup {
    const char* name;
    int32_t number;  // NumberByName: -1 RecordID, -2 RecordHash, 0 none
  };
  const Lookup lookups[] = {{"Amount", kAmount},
                            {"aMOUNT", kAmount},
                            {"NOTES", kNotes},
                            {"recordid", -1},
                            {"RecordHash", -2},
                            {"Nothing", 0},
                            {"", 0}};
  const std::string shown_unknown =
      "Cairn Engine Error # 9985 Invalid field number or name 'Nothing' specified for the table 'Shown'";
  for (const FieldList& fields : {cursor.Fields(), cursor.TableFields()}) {
    EXPECT_EQ(fields.Count(), 4);
    EXPECT_EQ(fields.BlobCount(), 1);
    for (const int32_t out_of_range : {0, -1, -2, 5}) EXPECT_EQ(fields.At(out_of_range), nullptr) << out_of_range;
    EXPECT_EQ(&fields.Get(kPrice), fields.At(kPrice));
    for (const Lookup& lookup : lookups) {
      EXPECT_EQ(fields.NumberByName(lookup.name), lookup.number) << lookup.name;
      // The pseudo-fields are no fields of the list.
      EXPECT_EQ(fields.Exists(lookup.name), lookup.number > 0) << lookup.name;
      if (lookup.number > 0) {
        EXPECT_EQ(fields.ByName(lookup.name).Number(), lookup.number) << lookup.name;
      } else {
        EXPECT_EQ(CodeOf([&] { fields.ByName(lookup.name); }), CAIRN_OUTOFRANGE) << lookup.name;
      }
    }
    EXPECT_EQ(MessageOf([&] { fields.ByName("Nothing"); }), shown_unknown);
  }
  EXPECT_EQ(MessageOf([&] { cursor.Fields().Get(9); }),
            "Cairn Engine Error # 9985 Invalid field number or name '9' specified for the table 'Shown'");
  EXPECT_EQ(MessageOf([&] { cursor.TableFields().Get(9); }),
            "Cairn Engine Error # 9985 Invalid field number or name '' specified for the table 'Items'");
  // The cursor's fields are its own copies, each standing for the table's field of its base number.
  EXPECT_NE(cursor.Fields().At(kName), cursor.TableFields().At(kName));
  EXPECT_EQ(cursor.Fields().BaseOf("name"), cursor.TableFields().At(kName));
  EXPECT_EQ(cursor.Fields().BaseOf("Nothing"), nullptr);

  cursor.Close();
  EXPECT_EQ(cursor.Fields().Count(), 0);
  EXPECT_EQ(cursor.TableFields().Count(), 0);
  EXPECT_EQ(cursor.TableFields().At(kName), nullptr);
  EXPECT_EQ(CodeOf([&] { cursor.Fields().Get(kName); }), CAIRN_OUTOFRANGE);
}

// A filter is the cursor's; the caller holds only its handle, asks its state and its source tree
// by it, and a handle that names no filter of the cursor any more is refused, never taken for
// another filter.
TEST_P(CursorInterfaceTest, FilterHandlesNameOnlyTheFiltersTheCursorStillHolds) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  for (int32_t amount = 1; amount <= 10; ++amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }
  const FilterHandle at_least = cursor.AddFilter("Amount >= 5");
  EXPECT_FALSE(cursor.GetFilterState(at_least).active);
  cursor.ActivateFilter(at_least);
  EXPECT_TRUE(cursor.GetFilterState(at_least).active);
  // New values go into the source tree the cursor keeps, and the filter is folded again from it.
  TExpToken* source = cursor.FilterSource(at_least);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(source->Right, nullptr);
  source->Right->WriteValue<int32_t>(8);
  cursor.UpdateFilter(at_least);
  EXPECT_EQ(cursor.GetRecordCount(), 3);
  EXPECT_EQ(cursor.FilterSource(cursor.AddCallbackFilter([](std::span<const uint8_t>, int32_t) { return true; })),
            nullptr);

  const FilterHandle dropped = cursor.AddFilter("Amount < 3");
  cursor.DropFilter(dropped);
  cursor.Close();
  cursor.Open();
  const FilterHandle after_reopen = cursor.AddFilter("Amount = 1");
  struct Case {
    const char* what;
    FilterHandle filter;
  };
  for (const Case& c : {Case{"dropped", dropped}, Case{"made before the cursor closed", at_least}}) {
    EXPECT_EQ(CodeOf([&] { cursor.ActivateFilter(c.filter); }), CAIRN_NOSUCHFILTER) << c.what;
    EXPECT_EQ(CodeOf([&] { cursor.DeactivateFilter(c.filter); }), CAIRN_NOSUCHFILTER) << c.what;
    EXPECT_EQ(CodeOf([&] { cursor.DropFilter(c.filter); }), CAIRN_NOSUCHFILTER) << c.what;
    EXPECT_EQ(CodeOf([&] { cursor.UpdateFilter(c.filter); }), CAIRN_NOSUCHFILTER) << c.what;
    EXPECT_EQ(CodeOf([&] { cursor.GetFilterState(c.filter); }), CAIRN_NOSUCHFILTER) << c.what;
  }
  // Every filter at once only where a call allows it.
  EXPECT_EQ(CodeOf([&] { cursor.GetFilterState(FilterHandle::kAllFilters); }), CAIRN_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { cursor.UpdateFilter(FilterHandle::kAllFilters); }), CAIRN_NOSUCHFILTER);
  cursor.ActivateFilter(FilterHandle::kAllFilters);
  EXPECT_EQ(cursor.GetRecordCount(), 1);
  cursor.DropFilter(FilterHandle::kAllFilters);
  EXPECT_EQ(CodeOf([&] { cursor.ActivateFilter(after_reopen); }), CAIRN_NOSUCHFILTER);
  EXPECT_EQ(cursor.GetRecordCount(), 10);
}

TEST_P(CursorInterfaceTest, BlobsAreWrittenAndReadThroughTheInterface) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  std::vector<uint8_t> record = NewRecord(cursor, "memo", 1);
  cursor.AppendRecord(record);
  cursor.First();
  ASSERT_EQ(cursor.GetNextRecord(record), 0);
  ASSERT_EQ(cursor.GetCurrentRecord(record, RecordLock::kForEdit), 0);
  const std::string text(3'000, 'm');
  cursor.Blobs().Open(kNotes, record, {.mode = BlobOpenMode::kReadWrite});
  cursor.Blobs().Put(kNotes, record, 0, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  cursor.ModifyRecord(record);

  ASSERT_EQ(cursor.GetCurrentRecord(record), 0);
  ASSERT_EQ(cursor.Blobs().Open(kNotes, record, {}), static_cast<int32_t>(text.size()));
  std::string read(text.size(), '\0');
  EXPECT_EQ(cursor.Blobs().Get(kNotes, record, 0, {reinterpret_cast<uint8_t*>(read.data()), read.size()}),
            static_cast<int32_t>(text.size()));
  EXPECT_EQ(read, text);
  cursor.Blobs().FreeRecord(record);
  cursor.Blobs().FreeAll(BlobsToFree::kAll);
}

// The whole-table operations through the cursor: making a table (and refusing one that exists),
// adding indexes (asking the data-lost hook, or dropping duplicates when told), streams, delimited
// text, verifying, optimising, altering, renaming and deleting, and the codes of their refusals.
TEST_P(CursorInterfaceTest, TableOperationsGiveTheSameTablesAndCodes) {
  testing_support::TempDir files;
  // A remote transfer names a file in the database's transfer folder; a local one a path.
  const auto transfer = [&](const std::string& name) { return remote ? name : files.File(name); };
  CursorHandle handle = Database().OpenCursor({.table_name = "Ops", .open = {.exclusive = true}, .leave_closed = true});
  TDataCursor& cursor = *handle;
  cursor.CreateTable({.definition = Definition({}, std::nullopt, 20, true)});
  EXPECT_EQ(CodeOf([&] { cursor.CreateTable({.definition = Definition()}); }), CAIRN_TABLEEXISTS);
  EXPECT_TRUE(Database().TableExists("Ops"));
  cursor.Open();
  EXPECT_EQ(CodeOf([&] { cursor.CreateTable({.definition = Definition()}); }), CAIRN_TABLEOPEN);
  EXPECT_EQ(CodeOf([&] { cursor.VerifyOrRepairTable({}); }), CAIRN_TABLEOPEN);
  for (int32_t amount = 1; amount <= 6; ++amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }

  // Indexes: the structure the cursor gives out follows them.
  int32_t progress_calls = 0;
  cursor.Hooks().SetProgressHook({&progress_calls, [](void* calls, int32_t) { ++*static_cast<int32_t*>(calls); }});
  // A filter active before the table's structure changes is active after it.
  const FilterHandle kept = cursor.AddFilter("Amount >= 5");
  cursor.ActivateFilter(kept);
  cursor.AddSecondaryIndex(cursor_testing::Index({.name = "ByAmount", .fields = {kAmount}}));
  EXPECT_TRUE(cursor.GetFilterState(kept).active);
  cursor.DropFilter(kept);
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_TRUE(cursor.IndexExists("ByAmount"));
  cursor.SetIndexName("ByAmount");
  cursor.Last();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  ASSERT_EQ(cursor.GetPriorRecord(record), 0);
  EXPECT_EQ(AmountOf(cursor, record), 6);
  // A unique index the records break: refused without a data-lost hook, and when it says stop;
  // continuing (or dropping duplicates) keeps one record of each key.
  const IndexDescriptor unique_name = cursor_testing::Index({.name = "ByName", .fields = {kName}, .unique = true});
  EXPECT_EQ(CodeOf([&] { cursor.AddSecondaryIndex(unique_name); }), CAIRN_KEYVIOL);
  struct Answer {
    bool go_on = false;
    int32_t asked = 0;
  } answer;
  cursor.Hooks().SetDataLostHook({&answer, [](void* data, TDataLossCause, std::string_view, bool&, bool& go_on) {
                                    auto& given = *static_cast<Answer*>(data);
                                    ++given.asked;
                                    go_on = given.go_on;
                                  }});
  EXPECT_EQ(CodeOf([&] { cursor.AddSecondaryIndex(unique_name); }), CAIRN_KEYVIOL);
  EXPECT_GT(answer.asked, 0);
  EXPECT_EQ(cursor.GetIndexCount(), 1);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 6);

  // The table's files: the data file holds at least a header and the six records.
  EXPECT_GT(cursor.GetTableSize(), 6 * cursor.GetRecordSize());

  // Streams and delimited text round trip the records.
  const std::vector<uint8_t> stream = cursor.SaveToStream({});
  cursor.EmptyTable();
  EXPECT_EQ(cursor.GetTotalRecordCount(), 0);
  cursor.LoadFromStream(stream, {});
  EXPECT_EQ(cursor.GetTotalRecordCount(), 6);
  DelimitedTextOptions text{.file_name = transfer("ops.csv"), .headers = true};
  for (int16_t field = kName; field <= kPrice; ++field) text.fields.push_back(cursor.TableFields().Get(field));
  EXPECT_EQ(cursor.ExportTable(text), 6);
  cursor.EmptyTable();
  DelimitedTextOptions back = text;
  EXPECT_EQ(cursor.ImportTable(back), 6);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 6);
  EXPECT_EQ(CodeOf([&] { cursor.DeleteIndex("Nothing"); }), CAIRN_INVALIDINDEXNAME);
  cursor.DeleteIndex("ByAmount");
  EXPECT_EQ(cursor.GetIndexCount(), 0);
  answer.go_on = true;
  cursor.AddSecondaryIndex(unique_name);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 1);
  cursor.DeleteAllIndexes();
  EXPECT_EQ(cursor.GetIndexCount(), 0);

  // On the closed table.
  cursor.Close();
  EXPECT_TRUE(cursor.VerifyOrRepairTable({.verify_only = true}));
  EXPECT_EQ(cursor.OptimizeTable({.no_backup = true}), 1);
  TableDefinition wider = Definition({}, std::nullopt, 20, true);
  wider.Fields.push_back(cursor_testing::Field(5, "Extra", kFieldTypeInteger));
  EXPECT_TRUE(cursor.AlterTable({.definition = wider, .no_backup = true}));
  cursor.Open();
  EXPECT_EQ(cursor.Fields().Count(), 5);
  EXPECT_EQ(cursor.GetTotalRecordCount(), 1);
  cursor.Close();
  cursor.RenameTable("Renamed");
  EXPECT_FALSE(Database().TableExists("Ops"));
  cursor.SetTableName("Renamed");
  cursor.DeleteTable();
  EXPECT_FALSE(Database().TableExists("Renamed"));
  EXPECT_GE(progress_calls, 0);

  // The full-text parameters of a table without a full-text index: the default ones.
  CursorHandle items = Database().OpenCursor({.table_name = "Items"});
  const TextIndexParams& params = items->GetTextIndexParams();
  EXPECT_EQ(params.stop_words.Count(), static_cast<int32_t>(DefaultTextIndexStopWords().size()));
  EXPECT_EQ(params.space_chars, DefaultTextIndexSpaceSet());
}

// A callback filter is judged by the caller's function, record by record, wherever the records are.
TEST_P(CursorInterfaceTest, CallbackFiltersAreJudgedByTheCaller) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  for (int32_t amount = 1; amount <= 10; ++amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }
  int32_t judged = 0;
  const FilterHandle even = cursor.AddCallbackFilter([&](std::span<const uint8_t> record, int32_t) {
    ++judged;
    return AmountOf(cursor, record) % 2 == 0;
  });
  cursor.ActivateFilter(even);
  EXPECT_EQ(cursor.GetRecordCount(), 5);
  EXPECT_GE(judged, 10);
  cursor.SetIndexName("ByAmount");
  cursor.First();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  std::vector<int32_t> seen;
  while (cursor.GetNextRecord(record) == 0) seen.push_back(AmountOf(cursor, record));
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 4, 6, 8, 10}));
  cursor.DropFilter(even);
  EXPECT_EQ(cursor.GetRecordCount(), 10);
}

// Of two callback filters only the active one judges the records, whichever of them was made first.
TEST_P(CursorInterfaceTest, OnlyTheActiveCallbackFilterJudges) {
  CursorHandle handle = Database().OpenCursor({.table_name = "Items"});
  TDataCursor& cursor = *handle;
  for (int32_t amount = 1; amount <= 6; ++amount) {
    std::vector<uint8_t> record = NewRecord(cursor, "n", amount);
    cursor.AppendRecord(record);
  }
  const FilterHandle odd = cursor.AddCallbackFilter(
      [&](std::span<const uint8_t> record, int32_t) { return AmountOf(cursor, record) % 2 == 1; });
  const FilterHandle even = cursor.AddCallbackFilter(
      [&](std::span<const uint8_t> record, int32_t) { return AmountOf(cursor, record) % 2 == 0; });
  cursor.SetIndexName("ByAmount");
  const auto visible = [&] {
    std::vector<int32_t> seen;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    cursor.First();
    while (cursor.GetNextRecord(record) == 0) seen.push_back(AmountOf(cursor, record));
    return seen;
  };
  cursor.ActivateFilter(even);
  EXPECT_EQ(visible(), (std::vector<int32_t>{2, 4, 6}));
  cursor.DeactivateFilter(even);
  cursor.ActivateFilter(odd);
  EXPECT_EQ(visible(), (std::vector<int32_t>{1, 3, 5}));
}

}  // namespace
}  // namespace cairn
