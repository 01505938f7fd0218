// Record writes through the cursor: append, modify and delete with their keys, defaults,
// constraints, auto-increment values, RecordIDs and RecordHashes; refused writes that leave the
// table as it was; reuse of deleted slots; triggers and the record-error hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/md5.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "platform/os/abort.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::Append;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Field;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::IndexSpec;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::CodeOf;
using table_testing::FileBytes;

// A named object, because memcpy needs an address to copy from. It replaces a stored price of 1.5,
// so the bytes of the record really differ.
constexpr double kTwoAndAHalf = 2.5;

// Holds one temporary directory and one engine on it for a test body. Tests read the table through
// cursors and also compare the raw files, so a change that reaches the disk but not the cursor's
// view is noticed too.
class CursorWritesTest : public ::testing::Test {
 protected:
  CursorWritesTest() : fixture(dir.path()) {}

  // A cursor open on a new table of that definition.
  std::unique_ptr<LocalCursor> Open(const TableDefinition& definition, const std::string& name = "Items") {
    MakeTable(*fixture.database, name, definition, {});
    return cursor_testing::OpenCursor(*fixture.database, name);
  }

  // Joins the data, index and BLOB files into one string, so a single comparison covers records,
  // keys and BLOBs. Take it once before a write and once after; both strings must name the same
  // table.
  std::string Files(const std::string& name = "Items") {
    return FileBytes(dir.path() + "/" + name + ".dat") + FileBytes(dir.path() + "/" + name + ".idx") +
           FileBytes(dir.path() + "/" + name + ".blb");
  }

  // Declared before the fixture, which is constructed from its path. Members are destroyed in
  // reverse order, so the engine is gone before its directory is.
  testing_support::TempDir dir;
  Fixture fixture;
};

// Checks the three appends twice: through the cursor that wrote them, and through a second engine
// that has to rely on what reached the files.
TEST_F(CursorWritesTest, AppendGivesRecordIDsHashesAndKeysThatAFreshEngineReads) {
  auto cursor = Open(Definition({{.name = "ByName", .fields = {kName}}}));
  Append(*cursor, {"pear", 3, 1.5});
  Append(*cursor, {"apple", 1, 2.5});
  Append(*cursor, {"fig", 2, std::nullopt});
  TDataFile& data = cursor->Table().DataFile();
  EXPECT_EQ(data.GetRecordCount(), 3);
  EXPECT_EQ(data.GetLastRecordID(), 3);
  const auto records = Records(*cursor);
  ASSERT_EQ(records.size(), 3u);
  // The records come back in append order (amounts 3, 1, 2), so the record at index i must carry
  // RecordID i + 1.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(bytes::GetI32(records[i], record_layout::kRecordID), static_cast<int32_t>(i + 1));
    // The digest runs from the first field to the end of the record. The header in front holds the
    // hash itself and therefore cannot take part in it.
    const MD5Digest expected =
        MD5DigestOfBuffer(records[i].data() + kRecordFieldsOffset, records[i].size() - kRecordFieldsOffset);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), records[i].begin() + record_layout::kRecordHash));
  }
  // By name the order is apple, fig, pear, so the amounts read 1, 2, 3 although they were appended
  // as 3, 1, 2.
  cursor->SetIndexName("ByName");
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  cursor->Close();

  // An engine of its own on the same directory: it shares no buffers with the one that wrote, so a
  // key or record that never left the writer's caches would be missing here.
  Fixture fresh(dir.path());
  LocalCursor reader(*fresh.database);
  reader.SetTableName("Items");
  reader.Open();
  reader.SetIndexName("ByName");
  EXPECT_EQ(Amounts(reader), (std::vector<int32_t>{1, 2, 3}));
}

// Before the first append the cursor stands at both ends. FinishWrite has to drop these bounds and
// resync to the live record just written; otherwise GetCurrentRecord would still answer that there
// is no record.
TEST_F(CursorWritesTest, TheFirstAppendOnAnEmptyTableStandsOnTheNewRecord) {
  // The text also ends the table name, which gives each round a fresh, empty table: Items,
  // ItemsByName and Itemsphysical.
  for (const char* index : {"", "ByName", "physical"}) {
    auto cursor = Open(Definition({{.name = "ByName", .fields = {kName}}}), std::string("Items") + index);
    // "physical" names no index here. It is a marker that selects the order without an index, by
    // its number.
    if (std::string(index) == "physical") {
      cursor->SetIndexByNumber(kPhysicalOrder);
    } else {
      cursor->SetIndexName(index);
    }
    Append(*cursor, {"pear", 3, 1.5});
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    EXPECT_EQ(cursor->GetCurrentRecord(record), 0) << index;
    EXPECT_EQ(AmountOf(cursor->Table().DataFile(), record), 3) << index;
    // Both flags must be down: with either one still set, GetCurrentRecord returns a code and a
    // zeroed record instead of the data.
    EXPECT_FALSE(cursor->Bof() || cursor->Eof()) << index;
    // The second append moves on to its own record.
    Append(*cursor, {"apple", 1, 2.5});
    EXPECT_EQ(cursor->GetCurrentRecord(record), 0) << index;
    EXPECT_EQ(AmountOf(cursor->Table().DataFile(), record), 1) << index;
  }
}

TEST_F(CursorWritesTest, AModifyOfNoKeyLeavesTheIndexFileAsItWas) {
  auto cursor = Open(Definition({{.name = "ByName", .fields = {kName}}}));
  Append(*cursor, {"pear", 3, 1.5});
  Append(*cursor, {"apple", 1, 2.5});
  // Read after both appends, so the only write between this snapshot and the comparison below is
  // the modify.
  const std::string index_before = FileBytes(dir.path() + "/Items.idx");
  const std::string data_before = FileBytes(dir.path() + "/Items.dat");
  std::vector<uint8_t> record = GoToAmount(*cursor, 3);
  // A field starts with a flag byte that is 0 for null, and its value follows. The added 1 steps
  // over that flag, which is already set because the price was given.
  const size_t price = static_cast<size_t>(cursor->Fields().Get(kPrice).Offset()) + 1;
  std::memcpy(record.data() + price, &kTwoAndAHalf, sizeof kTwoAndAHalf);
  cursor->ModifyRecord(record);
  EXPECT_NE(FileBytes(dir.path() + "/Items.dat"), data_before);
  // ReplaceKeys reports whether a key changed, and FlushWrite receives that answer. The whole
  // index file is compared, its header included.
  EXPECT_EQ(FileBytes(dir.path() + "/Items.idx"), index_before);
  // A changed key changes it.
  record = GoToAmount(*cursor, 3);
  // Five bytes: the four letters and the terminating zero. The name pear has the same length, so
  // nothing of the old value is left behind.
  std::memcpy(record.data() + static_cast<size_t>(cursor->Fields().Get(kName).Offset()) + 1, "plum", 5);
  cursor->ModifyRecord(record);
  EXPECT_NE(FileBytes(dir.path() + "/Items.idx"), index_before);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
}

// Unique keys are checked before the first buffer changes, so a violation needs no undo. One
// append and one modify are refused, and counters, keys and file bytes must all be as before.
TEST_F(CursorWritesTest, ARefusedWriteLeavesTheTableAsItWas) {
  auto cursor = Open(Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}));
  Append(*cursor, {"a", 1, 1.0});
  Append(*cursor, {"b", 2, 2.0});
  const std::string before = Files();
  TDataFile& data = cursor->Table().DataFile();
  // The slot count is compared apart from the record count: a refused append that had already
  // taken a slot would raise this one even if no record became visible.
  const int32_t slots = data.GetBufferCount();
  EXPECT_EQ(CodeOf([&] { Append(*cursor, {"c", 1, 3.0}); }), CAIRN_KEYVIOL);
  std::vector<uint8_t> second = GoToAmount(*cursor, 2);
  // Turns the second record's amount from 2 into 1, which the first record holds, so the modify
  // runs into the same unique index as the append above.
  bytes::PutI32(second, static_cast<size_t>(data.GetFieldDescriptor(kAmount)->Offset()) + 1, 1);
  EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(second); }), CAIRN_KEYVIOL);
  EXPECT_EQ(data.GetBufferCount(), slots);
  EXPECT_EQ(data.GetRecordCount(), 2);
  EXPECT_EQ(data.GetLastRecordID(), 2);
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  EXPECT_EQ(Files(), before);
}

// An append walks each unique index once, for its check and its insertion. A walk kept by a write
// that was refused later (here by the second unique key) must not serve a write after the tree
// changed, even one whose caller skips the checks.
TEST_F(CursorWritesTest, AKeyWalkOfARefusedWriteServesNoLaterWrite) {
  auto cursor = Open(Definition({{.name = "ByName", .fields = {kName}, .unique = true}},
                                IndexSpec{.name = "", .fields = {kAmount}, .unique = true}));
  Append(*cursor, {"a", 10, 0.0});
  // Amount 20 is free and passes its index; the name "a" is taken and refuses the write. The walk
  // made for 20 is then left over from a write that never inserted it.
  EXPECT_EQ(CodeOf([&] { Append(*cursor, {"a", 20, 0.0}); }), CAIRN_KEYVIOL);
  LocalCursor other(*fixture.database);
  other.SetTableName("Items");
  other.Open();
  std::vector<int32_t> expected{10};
  // The other cursor adds 389 records, 11 to 400 without 20, which changes the tree that the walk
  // for 20 went through. The names differ from one another because ByName is unique as well.
  for (int32_t amount = 11; amount <= 400; ++amount) {
    if (amount == 20) continue;
    Append(other, {"n" + std::to_string(amount), amount, 0.0});
    expected.push_back(amount);
  }
  // With the key check skipped, CheckUniqueKeys is not called and makes no new walk. If the old
  // place for 20 were still kept, InsertKeys could put the key where it no longer belongs.
  Append(*cursor, {"z", 20, 0.0}, {.skip_key_check = true});
  // The values 10 to 19 fill positions 0 to 9, so 20 belongs at position 10, in front of 21.
  expected.insert(expected.begin() + 10, 20);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  EXPECT_EQ(Amounts(*cursor), expected);
}

// Ascending keys go behind the last key of the tree without a walk from the root; a key below
// them, a refused repeat of the last one, a deletion of the last one, another cursor's appends
// and a rolled-back transaction in between must each send the next append back to the walk, and
// every record and key must be found again by a fresh engine.
TEST_F(CursorWritesTest, AscendingAppendsMixedWithOtherWritesAreAllFoundAfterAReopen) {
  auto cursor = Open(
      Definition({{.name = "ByName", .fields = {kName}}}, IndexSpec{.name = "", .fields = {kAmount}, .unique = true}));
  LocalCursor other(*fixture.database);
  other.SetTableName("Items");
  other.Open();
  std::vector<int32_t> expected;
  // Runs over the multiples of 3 from 3 to 3,999. The conditions below pick some of them for the
  // other kinds of write, so these always fall between ascending appends.
  for (int32_t amount = 3; amount <= 4'000; amount += 3) {
    // In this range the condition holds once, at 2,703. The 300 keys from 10,001 to 10,300 become
    // the last ones of the tree and are rolled back; 2,703 must then go behind 2,700 again.
    if (amount % 901 == 0) {
      fixture.database->StartTransaction();
      for (int32_t i = 1; i <= 300; ++i) Append(*cursor, {"gone", 10'000 + i, 0.0});
      fixture.database->Rollback();
    }
    // Multiples of 21 go through the other cursor, so the last key that one cursor knows of is
    // regularly no longer the last in the table.
    Append(amount % 7 == 0 ? other : *cursor, {"n" + std::to_string(amount), amount, 0.0});
    expected.push_back(amount);
    // Holds at multiples of 300. The key 50 below, such as 250 for 300, is no multiple of 3, so it
    // collides with no key of the loop and lands beneath the last one.
    if (amount % 100 == 0) {
      Append(*cursor, {"below", amount - 50, 0.0});
      expected.push_back(amount - 50);
    }
    // Repeats the amount appended just above, the highest key at that moment, so the refusal has
    // to come from the very end of the tree.
    if (amount % 150 == 0) {
      EXPECT_EQ(CodeOf([&] { Append(*cursor, {"again", amount, 0.0}); }), CAIRN_KEYVIOL);
    }
    // Holds at multiples of 510, and the record deleted is the one with the highest key.
    if (amount % 170 == 0) {
      std::vector<uint8_t> record = GoToAmount(*cursor, amount);
      cursor->DeleteRecord(record);
      // Removes the right value only while the amount is the last one pushed. A key from the
      // branch for multiples of 100 would come after it, but the first number meeting both
      // conditions is 5,100, past the end of the loop.
      expected.pop_back();
    }
  }
  // The lower keys were pushed after higher ones (300, then 250), while the cursor returns the
  // amounts in key order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Amounts(*cursor), expected);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
  other.Close();
  cursor->Close();

  Fixture fresh(dir.path());
  LocalCursor reader(*fresh.database);
  reader.SetTableName("Items");
  reader.Open();
  EXPECT_EQ(Amounts(reader), expected);
  EXPECT_TRUE(EveryIndexVerifies(reader.Table()));
}

TEST_F(CursorWritesTest, DeletedSlotsAreReusedLastInFirstOut) {
  auto cursor = Open(Definition());
  for (int32_t i = 1; i <= 5; ++i) Append(*cursor, {"r", i, 0.0});
  // Deleting 2 and then 4 leaves slot 4 at the head of the chain, with its link leading on to slot
  // 2.
  for (const int32_t amount : {2, 4}) {
    std::vector<uint8_t> record = GoToAmount(*cursor, amount);
    cursor->DeleteRecord(record);
  }
  EXPECT_EQ(cursor->Table().RecordCount(), 3);
  // Append returns the slot number. The head of the chain goes first (4), then the slot it links
  // to (2); with the chain empty, the third record opens slot 6 behind the five existing ones.
  EXPECT_EQ(Append(*cursor, {"new", 6, 0.0}), 4);
  EXPECT_EQ(Append(*cursor, {"new", 7, 0.0}), 2);
  EXPECT_EQ(Append(*cursor, {"new", 8, 0.0}), 6);
  // Read slot by slot, the amounts would be 1, 7, 3, 6, 5, 8. The cursor returns append order, so
  // reusing a slot does not move a new record in between older ones.
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 3, 5, 6, 7, 8}));
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
}

TEST_F(CursorWritesTest, ModifyReplacesOnlyTheKeysThatChange) {
  auto cursor = Open(Definition({{.name = "ByName", .fields = {kName}}, {.name = "ByAmount", .fields = {kAmount}}}));
  // Gives the names n101 to n120, all of the same length, so name order and amount order agree
  // until a name is changed.
  for (int32_t i = 1; i <= 20; ++i) Append(*cursor, {"n" + std::to_string(100 + i), i, 0.0});
  TIndexFile& index = cursor->Table().IndexFile();
  TDataFile& data = cursor->Table().DataFile();
  // A change of a field no index holds touches no index page.
  std::vector<uint8_t> record = GoToAmount(*cursor, 7);
  std::vector<uint8_t> changed = RecordOf(*cursor, {"n107", 7, 99.0});
  std::copy_n(record.begin(), kRecordFieldsOffset, changed.begin());
  // Brings the file up to date before the snapshot; otherwise a page still waiting in a buffer
  // could be written later and look like a change made by the modify.
  cursor->Table().FlushBuffers();
  const std::string index_before = FileBytes(dir.path() + "/Items.idx");
  cursor->ModifyRecord(changed);
  EXPECT_EQ(FileBytes(dir.path() + "/Items.idx").substr(index.GetHeaderSize()),
            index_before.substr(index.GetHeaderSize()));
  // A new name moves the record in the name order only.
  record = GoToAmount(*cursor, 7);
  changed = RecordOf(*cursor, {"a-first", 7, 99.0});
  // The new image takes over the header of the record read. ModifySteps compares the caller's
  // record with the stored one when no edit image is held, and without this header it would report
  // the record as changed.
  std::copy_n(record.begin(), kRecordFieldsOffset, changed.begin());
  cursor->ModifyRecord(changed);
  EXPECT_EQ(NameOf(data, cursor->GetCurrentRecordBuffer()), "a-first");
  cursor->SetIndexName("ByName");
  // "a-first" sorts before every name that begins with n, so amount 7 moves from the seventh place
  // to the front.
  EXPECT_EQ(Amounts(*cursor).front(), 7);
  cursor->First();
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  // The RecordID stays 7 after two modifies: unless KeepRecordIDs is set, ModifySteps copies it
  // from the stored record over whatever the caller passed.
  EXPECT_EQ(bytes::GetI32(record, record_layout::kRecordID), 7);
  EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
}

TEST_F(CursorWritesTest, DefaultsFillANewRecord) {
  TableDefinition definition;
  // Takes the descriptor by value and returns the changed copy, so a field with its default can be
  // written in one expression in the list below.
  const auto with_default = [](FieldDescriptor field, const char* text) {
    field.SetDefault(text);
    return field;
  };
  definition.Fields = {with_default(Field(1, "Name", kFieldTypeString, 20), "abc  "),
                       with_default(Field(2, "Count", kFieldTypeInteger), "42"),
                       with_default(Field(3, "Day", kFieldTypeDate), "current_date"),
                       with_default(Field(4, "Stamp", kFieldTypeTimestamp), "CURRENT_TIME"),
                       with_default(Field(5, "Flag", kFieldTypeBoolean), "True"),
                       with_default(Field(6, "Id", kFieldTypeString, kGuidLength), "CURRENT_GUID"),
                       with_default(Field(7, "Price", kFieldTypeFloat), "2.5"),
                       Field(8, "Plain", kFieldTypeInteger)};
  definition.Header.index_page_size = 1'024;
  definition.Header.blob_block_size = 512;
  auto cursor = Open(definition);
  // Filled with 0xEE instead of zeros, so a byte that InitRecord fails to set shows up. The field
  // without a default has to come out null from this filling.
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()), 0xEE);
  const double before = LocalDateTimeNow();
  cursor->InitRecord(record);
  // GetFieldData returns true for a null field, so the check inside makes sure that a default was
  // stored. The 16 bytes are enough for the fields read through it; the GUID needs a larger buffer
  // and is read separately.
  const auto value = [&](int16_t field) {
    std::vector<uint8_t> bytes(16, 0);
    EXPECT_FALSE(cursor->GetFieldData(field, record, bytes)) << field;
    return bytes;
  };
  // The default was given as "abc" with two trailing blanks, which are not part of the stored
  // value.
  EXPECT_STREQ(reinterpret_cast<const char*>(value(1).data()), "abc");
  EXPECT_EQ(bytes::GetI32(value(2), 0), 42);
  // The clock counts days from 1899-12-30, and the field stores a day number in which that date is
  // 693594. Dropping the fraction and adding the offset converts one into the other.
  EXPECT_EQ(bytes::GetI32(value(3), 0), static_cast<int32_t>(std::floor(before)) + kDateDelta);
  double stamp = 0;
  std::memcpy(&stamp, value(4).data(), 8);
  // The time of day on 1899-12-30 (day 693594).
  EXPECT_GE(stamp, static_cast<double>(kDateDelta) * kMSecsPerDay);
  EXPECT_LT(stamp, static_cast<double>(kDateDelta + 1) * kMSecsPerDay);
  EXPECT_EQ(value(5)[0], 1);
  // One byte more than the text, for the terminating zero.
  std::vector<uint8_t> guid(kGuidLength + 1, 0);
  EXPECT_FALSE(cursor->GetFieldData(6, record, guid));
  EXPECT_EQ(guid[0], '{');
  EXPECT_EQ(guid[kGuidLength - 1], '}');
  double price = 0;
  std::memcpy(&price, value(7).data(), 8);
  EXPECT_EQ(price, 2.5);
  EXPECT_TRUE(cursor->GetFieldData(8, record));
}

TEST_F(CursorWritesTest, ConstraintsRefuseValuesOutsideTheirBounds) {
  struct Case {
    const char* name;
    uint8_t type;
    bool required;
    const char* minimum;
    const char* maximum;
    std::vector<uint8_t> value;  // empty: null
    uint16_t expected;
  };
  const auto i32 = [](int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); };
  // Null is not treated alike: a null number passes a minimum of 10, while a null text is compared
  // as empty text and falls below "b". In the last row 2020-01-01 lies 43,831 days after
  // 1899-12-30, and 693,594 + 43,831 = 737,425, so the value is one day too early.
  const std::vector<Case> cases = {
      {"RequiredNull", kFieldTypeInteger, true, "", "", {}, CAIRN_REQDERR},
      {"RequiredGiven", kFieldTypeInteger, true, "", "", i32(1), 0},
      {"BelowMinimum", kFieldTypeInteger, false, "10", "", i32(5), CAIRN_MINVALERR},
      {"AboveMaximum", kFieldTypeInteger, false, "", "10", i32(11), CAIRN_MAXVALERR},
      {"Inside", kFieldTypeInteger, false, "10", "20", i32(15), 0},
      {"NullNumberPasses", kFieldTypeInteger, false, "10", "", {}, 0},
      {"EmptyTextIsCompared", kFieldTypeString, false, "b", "", {}, CAIRN_MINVALERR},
      {"TextInside", kFieldTypeString, false, "b", "d", text("c"), 0},
      {"TextAbove", kFieldTypeString, false, "b", "d", text("e"), CAIRN_MAXVALERR},
      // TRUE counts as lower than FALSE: a minimum of FALSE refuses TRUE, a maximum of TRUE
      // refuses FALSE.
      {"TrueBelowMinimumFalse", kFieldTypeBoolean, false, "FALSE", "", {1}, CAIRN_MINVALERR},
      {"FalseAtMinimumFalse", kFieldTypeBoolean, false, "FALSE", "", {0}, 0},
      {"FalseAboveMaximumTrue", kFieldTypeBoolean, false, "", "TRUE", {0}, CAIRN_MAXVALERR},
      {"DateBelow", kFieldTypeDate, false, "2020-01-01", "", i32(737425 - 1), CAIRN_MINVALERR},
  };
  int32_t table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableDefinition definition;
    FieldDescriptor field = Field(1, "Value", c.type, c.type == kFieldTypeString ? 10 : 0);
    field.SetRequired(c.required);
    field.SetMinimum(c.minimum);
    // An empty text sets no bound: the required value 1 is accepted with both texts empty.
    field.SetMaximum(c.maximum);
    definition.Fields = {field};
    definition.Header.index_page_size = 1'024;
    definition.Header.blob_block_size = 512;
    definition.Header.blob_block_size = 512;
    // Constraints belong to the table definition, so each case gets a new table, T1 to T13. The
    // record count checked below then starts from zero.
    auto cursor = Open(definition, "T" + std::to_string(++table));
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()), 0);
    // A null pointer stores null, which is how the cases with an empty value reach the constraint
    // check.
    cursor->SetFieldData(1, record, c.value.empty() ? nullptr : c.value.data());
    // The expected code 0 stands for an append that raised nothing, so accepted and refused cases
    // share this line.
    EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(record); }), c.expected);
    EXPECT_EQ(cursor->Table().RecordCount(), c.expected == 0 ? 1 : 0);
  }
}

TEST_F(CursorWritesTest, AutoIncrementFillsNullsKeepsGivenValuesAndStopsAtTheTop) {
  TableDefinition definition;
  definition.Fields = {Field(1, "Number", kFieldTypeInteger, 0, kSubtypeAutoInc),
                       Field(2, "Amount", kFieldTypeInteger)};
  definition.Header.index_page_size = 1'024;
  definition.Header.blob_block_size = 512;
  auto cursor = Open(definition);
  TDataFile& data = cursor->Table().DataFile();
  // Appends a record with or without a given number and returns the number found in the record the
  // cursor stands on afterwards, so a value the engine filled in is seen as stored.
  const auto append = [&](std::optional<int32_t> number) {
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()), 0);
    if (number) cursor->SetFieldData(1, record, reinterpret_cast<const uint8_t*>(&*number));
    cursor->AppendRecord(record);
    std::vector<uint8_t> value(4);
    cursor->GetFieldData(1, cursor->GetCurrentRecordBuffer(), value);
    return bytes::GetI32(value, 0);
  };
  EXPECT_EQ(append(std::nullopt), 1);
  EXPECT_EQ(append(10), 10);
  EXPECT_EQ(data.GetLastAutoInc(), 10);
  EXPECT_EQ(append(std::nullopt), 11);
  EXPECT_EQ(append(5), 5);
  // A given value below the counter is kept in its record but does not pull the counter back:
  // after 5 the last value is still 11, and the next null would get 12.
  EXPECT_EQ(data.GetLastAutoInc(), 11);
  // The table's last value, not the one this cursor wrote last; another cursor sees it too.
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 11);
  {
    LocalCursor other(*fixture.database);
    other.SetTableName(cursor->RealTableName());
    EXPECT_EQ(other.GetLastAutoIncValue(), 0);  // closed
    other.Open();
    EXPECT_EQ(other.GetLastAutoIncValue(), 11);
    EXPECT_EQ(append(1'000), 1'000);
    // The other cursor was opened before 1,000 was appended, so it must read the table's counter
    // when asked and not a value remembered from its opening.
    EXPECT_EQ(other.GetLastAutoIncValue(), 1'000);
    EXPECT_EQ(append(std::nullopt), 1'001);
    EXPECT_EQ(other.GetLastAutoIncValue(), 1'001);
    EXPECT_EQ(cursor->GetLastAutoIncValue(), 1'001);
  }
  // Past the last value the table is full instead of handing out 1 again.
  EXPECT_EQ(append(2'147'483'647), 2'147'483'647);
  EXPECT_EQ(CodeOf([&] { append(std::nullopt); }), CAIRN_TABLEFULL);
  // Seven appends succeeded: 1, 10, 11, 5, 1,000, 1,001 and the largest 32-bit value. The refused
  // one used up neither a record nor a RecordID.
  EXPECT_EQ(data.GetRecordCount(), 7);
  EXPECT_EQ(data.GetLastRecordID(), 7);
}

// ---------------------------------------------------------------------------------------------
// Triggers and the record-error hook

struct HookLog {
  std::vector<TriggerKind> triggers;
  std::vector<RecordErrorKind> errors;
  std::vector<int32_t> error_numbers;
  std::vector<RecordErrorAction> answers;  // one per error, in order
};

void LogTrigger(void* data, TriggerKind kind, EngineSessionState*, const uint8_t*, const uint8_t*, int32_t,
                TDataCursor*, TDataDirectory*) {
  static_cast<HookLog*>(data)->triggers.push_back(kind);
}

void AnswerError(void* data, RecordErrorKind kind, EngineSessionState*, RecordErrorAction& action,
                 const std::exception_ptr&, const uint8_t*, int32_t number, TDataCursor*, TDataDirectory*) {
  auto& log = *static_cast<HookLog*>(data);
  // Taken before the push, so it is the index of the error being handled: the first error reads
  // answers[0].
  const size_t n = log.errors.size();
  log.errors.push_back(kind);
  log.error_numbers.push_back(number);
  // With the answers used up the hook says fail, and WriteFrame lets the original error go on to
  // the caller.
  action = n < log.answers.size() ? log.answers[n] : RecordErrorAction::kFail;
}

TEST_F(CursorWritesTest, TriggersFireAroundEachWriteAndTheErrorHookRetriesOrAborts) {
  auto cursor = Open(Definition({{.name = "ByAmount", .fields = {kAmount}, .unique = true}}));
  HookLog log;
  EngineEvents& events = fixture.engine.Events();
  events.SetTriggerHooks(&log, &LogTrigger);
  events.SetErrorHooks(&log, &AnswerError);
  Append(*cursor, {"a", 1, 0.0});
  std::vector<uint8_t> record = GoToAmount(*cursor, 1);
  cursor->ModifyRecord(record);
  record = GoToAmount(*cursor, 1);
  cursor->DeleteRecord(record);
  EXPECT_EQ(log.triggers, (std::vector<TriggerKind>{TriggerKind::kBeforeInsert, TriggerKind::kAfterInsert,
                                                    TriggerKind::kBeforeUpdate, TriggerKind::kAfterUpdate,
                                                    TriggerKind::kBeforeDelete, TriggerKind::kAfterDelete}));
  // Puts amount 1 back after the delete, so the appends that follow have a unique key to violate.
  // The log is cleared afterwards, because this append fires triggers too.
  Append(*cursor, {"a", 1, 0.0});
  log = {};
  log.answers = {RecordErrorAction::kRetry, RecordErrorAction::kAbort};
  // Retry runs the whole write again, the before-trigger included; abort ends it silently.
  EXPECT_THROW(Append(*cursor, {"b", 1, 0.0}), platform::EAbort);
  // The first attempt fails and is answered with retry, the second fails and is answered with
  // abort. Each began with its before-trigger; neither reached the after-trigger.
  EXPECT_EQ(log.triggers, (std::vector<TriggerKind>{TriggerKind::kBeforeInsert, TriggerKind::kBeforeInsert}));
  EXPECT_EQ(log.errors, (std::vector<RecordErrorKind>{RecordErrorKind::kInsert, RecordErrorKind::kInsert}));
  // An insert has no physical record number yet, so WriteFrame is given -1 for it.
  EXPECT_EQ(log.error_numbers, (std::vector<int32_t>{-1, -1}));
  log = {};
  EXPECT_EQ(CodeOf([&] { Append(*cursor, {"b", 1, 0.0}); }), CAIRN_KEYVIOL);
  EXPECT_EQ(log.errors.size(), 1u);
  // The delete kind keeps the engine hook's own number (3), apart from the stream's numbering.
  log = {};
  record = GoToAmount(*cursor, 1);
  // Overwrites the first four bytes of the hash in the caller's copy. DeleteSteps compares that
  // copy with the stored record and takes the difference for a change by somebody else.
  bytes::PutI32(record, record_layout::kRecordHash, 12345);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(record); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(log.errors, (std::vector<RecordErrorKind>{RecordErrorKind::kDelete}));
  EXPECT_EQ(static_cast<int32_t>(RecordErrorKind::kDelete), 3);
  EXPECT_EQ(static_cast<int32_t>(CursorRecordErrorKind::kDelete), 2);
  // Without triggers (the SQL engine's result tables) no hook is called.
  log = {};
  // With this flag WriteFrame rethrows before it asks the error hook, and DoTrigger returns at
  // once, so both logs must stay empty.
  cursor->SetFlags({.NoTriggers = true});
  EXPECT_EQ(CodeOf([&] { Append(*cursor, {"b", 1, 0.0}); }), CAIRN_KEYVIOL);
  EXPECT_TRUE(log.errors.empty());
  EXPECT_TRUE(log.triggers.empty());
  // The hooks point to the local log, while the engine in the fixture outlives the test body, so
  // they are taken out before the log goes away.
  events.SetTriggerHooks(nullptr, nullptr);
  events.SetErrorHooks(nullptr, nullptr);
}

TEST_F(CursorWritesTest, AfterADeleteEveryUseFindsTheRecordThatFollowedIt) {
  // Amounts 1..6 with names falling, so the two orders run opposite ways. Amount 3 goes; the
  // cursor then stands on 4 (in amount order) whatever it does first.
  struct Case {
    const char* use;
    std::function<std::optional<int32_t>(LocalCursor&, std::vector<uint8_t>&)> first_use;
    std::optional<int32_t> expected;
    size_t left = 5;  // records in the table afterwards
  };
  // The case with a second cursor captures this by reference and opens the table by that name, so
  // it must be set before the case's function runs.
  std::string table;
  const auto amount = [](LocalCursor& cursor, std::span<const uint8_t> record) {
    return AmountOf(cursor.Table().DataFile(), record);
  };
  const auto current = [&](LocalCursor& cursor, std::vector<uint8_t>& record) -> std::optional<int32_t> {
    if (cursor.GetCurrentRecord(record) != 0) return std::nullopt;
    return amount(cursor, record);
  };
  // After the delete the remaining order is 1, 2, 4, 5, 6 with the cursor on 4, so next gives 5
  // and prior gives 2. For the other index 4 is expected as well: the place is settled in amount
  // order before the switch. Looked up by name, the record after the deleted n7 would be n8,
  // amount 2.
  const Case cases[] = {
      {.use = "GetCurrentRecord", .first_use = current, .expected = 4},
      {.use = "GetCurrentRecordBuffer",
       .first_use = [&](LocalCursor& cursor,
                        std::vector<uint8_t>&) { return amount(cursor, cursor.GetCurrentRecordBuffer()); },
       .expected = 4},
      {.use = "GetNextRecord",
       .first_use = [&](LocalCursor& cursor, std::vector<uint8_t>& record) -> std::optional<int32_t> {
         if (cursor.GetNextRecord(record) != 0) return std::nullopt;
         return amount(cursor, record);
       },
       .expected = 5},
      {.use = "GetPriorRecord",
       .first_use = [&](LocalCursor& cursor, std::vector<uint8_t>& record) -> std::optional<int32_t> {
         if (cursor.GetPriorRecord(record) != 0) return std::nullopt;
         return amount(cursor, record);
       },
       .expected = 2},
      {.use = "another index",
       .first_use =
           [&](LocalCursor& cursor, std::vector<uint8_t>& record) {
             cursor.SetIndexName("ByName");
             return current(cursor, record);
           },
       .expected = 4},
      {.use = "a second delete",
       .first_use =
           [&](LocalCursor& cursor, std::vector<uint8_t>& record) {
             if (cursor.GetCurrentRecord(record) != 0) return std::optional<int32_t>();
             cursor.DeleteRecord(record);
             return current(cursor, record);
           },
       .expected = 5,
       .left = 4},
      {.use = "a modify",
       .first_use =
           [&](LocalCursor& cursor, std::vector<uint8_t>& record) {
             if (cursor.GetCurrentRecord(record) != 0) return std::optional<int32_t>();
             // Amount 40 moves the record from the middle of the amount order to its end, and the
             // cursor has to move along with it.
             std::vector<uint8_t> changed = RecordOf(cursor, {"renamed", 40, 0.0});
             std::copy_n(record.begin(), kRecordFieldsOffset, changed.begin());
             cursor.ModifyRecord(changed);
             return current(cursor, record);
           },
       .expected = 40},
      {.use = "another cursor deleting it first",
       .first_use =
           [&](LocalCursor& cursor, std::vector<uint8_t>& record) {
             auto other = cursor_testing::OpenCursor(*fixture.database, table);
             std::vector<uint8_t> theirs = GoToAmount(*other, 4);
             other->DeleteRecord(theirs);
             return current(cursor, record);
           },
       .expected = 5,
       .left = 4},
  };
  for (const Case& c : cases) {
    // Outside a transaction the record is read with the delete; inside one it waits for its use.
    for (const bool transaction : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.use << (transaction ? ", in a transaction" : ""));
      // The position in the array makes the name, with a T for the round in a transaction, so all
      // rounds work on separate tables: Items0, Items0T, Items1 and so on.
      table = std::string("Items") + std::to_string(&c - cases) + (transaction ? "T" : "");
      auto cursor =
          Open(Definition({{.name = "ByName", .fields = {kName}}, {.name = "ByAmount", .fields = {kAmount}}}), table);
      // Amounts 1 to 6 get the names n9 down to n4, which makes the name order the exact reverse
      // of the amount order.
      for (int32_t i = 1; i <= 6; ++i) Append(*cursor, {"n" + std::to_string(10 - i), i, 0.0});
      cursor->SetIndexName("ByAmount");
      std::vector<uint8_t> record = GoToAmount(*cursor, 3);
      if (transaction) fixture.database->StartTransaction();
      cursor->DeleteRecord(record);
      EXPECT_EQ(c.first_use(*cursor, record), c.expected);
      // Committed only after the first use, so that use still meets the position as the delete
      // left it inside the transaction.
      if (transaction) fixture.database->Commit();
      EXPECT_EQ(SortedAmounts(*cursor).size(), c.left);
      EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    }
  }
}

TEST_F(CursorWritesTest, WritesNeedAWritableCursorAndDeleteNeedsARecord) {
  auto cursor = Open(Definition());
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()), 0);
  // An empty table: no current record, no lock left behind.
  EXPECT_EQ(cursor->GetCurrentRecord(record, RecordLock::kForEdit), CAIRN_NOCURRREC);
  EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(record); }), CAIRN_NOCURRREC);
  // GetCurrentRecord refuses before it takes a lock, and DeleteSteps raises before BeginWrite, so
  // record 1 must be unlocked even though an edit was asked for.
  EXPECT_FALSE(cursor->Table().IsRecordLocked(1));
  cursor->Close();
  cursor->SetOpenOptions({.read_only = true});
  cursor->Open();
  // WriteFrame refuses a read-only cursor ahead of its retry loop, so neither a trigger nor the
  // error hook takes part in this error.
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(record); }), CAIRN_OSEACCES);
}

}  // namespace
}  // namespace cairn
