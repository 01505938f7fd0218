// Moving through records: index and physical order, the edges, ranges, record numbers, bookmarks
// after deletes, positioning on another cursor, and the change check between two cursors of one
// table.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/deadline.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::Append;
using cursor_testing::Definition;
using cursor_testing::EveryIndexVerifies;
using cursor_testing::Fixture;
using cursor_testing::GoToAmount;
using cursor_testing::kAmount;
using cursor_testing::MakeTable;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using table_testing::CodeOf;

// Each test gets a fresh object of this class from gtest, so it starts with its own directory and
// no table. Within one test the table is "Items" for every cursor, and a second Filled needs the
// first table deleted beforehand.
class CursorReadingTest : public ::testing::Test {
 protected:
  CursorReadingTest() : fixture(dir.path()) {}

  // Items with amounts 1..count (appended in a shuffled order) and an index on Amount.
  std::unique_ptr<LocalCursor> Filled(int32_t count) {
    // The table is created here, not reused, and it outlives the cursor returned: other cursors
    // can open the same rows through NewCursor.
    MakeTable(*fixture.database, "Items", Definition({{.name = "ByAmount", .fields = {kAmount}}}), {});
    auto cursor = NewCursor();
    // The step of 7 reaches each amount once only while count is not a multiple of 7. With 12 rows
    // the order of appending is 1, 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6; with 7 rows each amount
    // would be 1. A count of 0 never gets to the modulus.
    for (int32_t i = 0; i < count; ++i) Append(*cursor, {"r", (i * 7) % count + 1, 0.0});
    cursor->SetIndexName("ByAmount");
    return cursor;
  }

  // Opens without choosing an index, so a test that wants ByAmount or physical order has to select
  // it on the result.
  std::unique_ptr<LocalCursor> NewCursor() {
    auto cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName("Items");
    cursor->Open();
    return cursor;
  }

  // GetPriorRecord from Last, down to the first.
  std::vector<int32_t> Backwards(LocalCursor& cursor) {
    std::vector<int32_t> amounts;
    std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
    // Last leaves the cursor at Eof, and from there the first prior read returns the end record
    // itself, so the last row is not skipped. The loop stops at any nonzero result, and each
    // record must have an Amount, since the optional is dereferenced.
    cursor.Last();
    while (cursor.GetPriorRecord(record) == 0) amounts.push_back(*AmountOf(cursor.Table().DataFile(), record));
    return amounts;
  }

  // Reads the cursor's own record buffer and so does not move it. A null Amount comes back as 0,
  // which cannot be mistaken for a row of Filled, whose amounts start at 1.
  int32_t Amount(LocalCursor& cursor) {
    return AmountOf(cursor.Table().DataFile(), cursor.GetCurrentRecordBuffer()).value_or(0);
  }

  // Must stay declared before fixture: members are built in this order, and the constructor hands
  // dir.path() to fixture. Destruction runs the other way, so the directory object outlives the
  // database.
  testing_support::TempDir dir;
  Fixture fixture;
};

TEST_F(CursorReadingTest, AnEmptyTableHasNoRecordToRead) {
  auto cursor = Filled(0);
  // Filled with a nonzero byte so that the check for zeros below proves the failed read cleared
  // the buffer.
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()), 0xAB);
  cursor->First();
  // With no records both edges hold at once, so each direction reports its own edge, while asking
  // for the current record gives a third code.
  EXPECT_TRUE(cursor->Bof() && cursor->Eof());
  EXPECT_EQ(cursor->GetNextRecord(record), CAIRN_EOF);
  EXPECT_EQ(record, std::vector<uint8_t>(record.size(), 0));
  EXPECT_EQ(cursor->GetPriorRecord(record), CAIRN_BOF);
  EXPECT_EQ(cursor->GetCurrentRecord(record), CAIRN_NOCURRREC);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(CursorReadingTest, BothDirectionsInIndexAndPhysicalOrder) {
  auto cursor = Filled(12);
  std::vector<int32_t> ascending;
  for (int32_t i = 1; i <= 12; ++i) ascending.push_back(i);
  EXPECT_EQ(Amounts(*cursor), ascending);
  EXPECT_EQ(Backwards(*cursor), std::vector<int32_t>(ascending.rbegin(), ascending.rend()));
  // Physical order is the order of appending.
  cursor->SetIndexName("");
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6}));
  auto physical = NewCursor();
  physical->SetIndexByNumber(kPhysicalOrder);
  EXPECT_EQ(Amounts(*physical), (std::vector<int32_t>{1, 8, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6}));
  // The last row appended is i = 11, and 77 % 12 + 1 = 6.
  EXPECT_EQ(Backwards(*physical).front(), 6);
  // A record appended or deleted in physical order is seen at once.
  Append(*physical, {"late", 13, 0.0});
  std::vector<uint8_t> record = GoToAmount(*physical, 8);
  physical->DeleteRecord(record);
  // Row 13 was appended before 8 was deleted, so it stands at the end and not in the place 8 left.
  // The count is 12 + 1 - 1.
  EXPECT_EQ(Amounts(*physical), (std::vector<int32_t>{1, 3, 10, 5, 12, 7, 2, 9, 4, 11, 6, 13}));
  EXPECT_EQ(physical->GetRecordCount(), 12);
}

// GetNextRecords reads what as many GetNextRecord calls would, in every order and view, whatever
// the batch, and leaves the cursor where they would: buffers of one record, of several and of a
// few records plus a piece (the piece is left alone), begun at the first record and after a
// record read alone.
TEST_F(CursorReadingTest, ReadingSeveralAtOnceReadsWhatOneAtATimeWould) {
  // Each set_up receives a new cursor already ordered by ByAmount, and changes only what its case
  // needs.
  struct Case {
    const char* name;
    std::function<void(LocalCursor&)> set_up;
  };
  // In this order: the deletes stay for the cases after them.
  const std::vector<Case> cases = {
      {"index order", [](LocalCursor&) {}},
      {"physical order", [](LocalCursor& cursor) { cursor.SetIndexByNumber(kPhysicalOrder); }},
      {"physical order after deletes",
       [](LocalCursor& cursor) {
         // In order of appending these amounts stand at places 1, 8, 18, 25 and 31, so the
         // physical walk meets a gap at its very start and single gaps later. In the index 9, 10
         // and 11 are neighbours, and 1 and 40 are the two ends.
         for (const int32_t amount : {1, 9, 10, 11, 40}) {
           std::vector<uint8_t> record = GoToAmount(cursor, amount);
           cursor.DeleteRecord(record);
         }
         cursor.SetIndexByNumber(kPhysicalOrder);
       }},
      {"range and filter",
       [](LocalCursor& cursor) {
         TDataFile& data = cursor.Table().DataFile();
         // Only the first key field bounds the range, so the other fields can stay null. Of 4..30
         // the earlier deletes took 9, 10 and 11 and the filter hides 7 and 8, which leaves 22
         // records with one gap from 7 to 11.
         cursor.SetRange({.record = RecordOf(data, {std::nullopt, 4, std::nullopt}), .field_count = 1},
                         {.record = RecordOf(data, {std::nullopt, 30, std::nullopt}), .field_count = 1});
         cursor.ActivateFilter(cursor.AddFilter("Amount <> 7 and Amount <> 8"));
       }},
  };
  // The temporary cursor is gone after this statement; the 40 rows stay for the cases below.
  const auto size = static_cast<size_t>(Filled(40)->GetRecordSize());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cursor for each case keeps the order, range and filter of one case out of the next.
    auto cursor = NewCursor();
    cursor->SetIndexName("ByAmount");
    c.set_up(*cursor);
    std::vector<uint8_t> record(size);
    std::vector<std::vector<uint8_t>> one_at_a_time;
    std::vector<std::vector<uint8_t>> bookmarks;  // where each of those reads left the cursor
    cursor->First();
    while (cursor->GetNextRecord(record) == 0) {
      one_at_a_time.push_back(record);
      bookmarks.push_back(cursor->GetBookmark());
    }
    // Ensures that a batch of three records cannot read everything in one call.
    ASSERT_GT(one_at_a_time.size(), 3u);
    // The last size holds seven records and half of another. GetNextRecords stops when less than a
    // whole record fits, so 40 rows come as five batches of 7 and one of 5.
    for (const size_t batch : {size, 3 * size, 7 * size + size / 2}) {
      for (const bool one_first : {false, true}) {
        SCOPED_TRACE(testing::Message() << batch << " bytes, one first " << one_first);
        std::vector<std::vector<uint8_t>> read;
        cursor->First();
        if (one_first && cursor->GetNextRecord(record) == 0) read.push_back(record);
        std::vector<uint8_t> buffer(batch, 0xAB);
        // A batch that meets the end returns the smaller number it read, and the call after it
        // returns 0. Only the first got records are copied out, because the step that found the
        // end has zeroed the next record's place in the buffer.
        for (int32_t got; (got = cursor->GetNextRecords(buffer)) > 0;) {
          for (int32_t i = 0; i < got; ++i) {
            const auto at = buffer.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(i) * size);
            read.emplace_back(at, at + static_cast<std::ptrdiff_t>(size));
          }
          // The last byte belongs to the half record only for the uneven size; in the other sizes
          // it is record data and may change.
          if (batch % size != 0) {
            ASSERT_EQ(buffer.back(), 0xAB);
          }
          // Between two batches the cursor stands on the last record read, as after its own read.
          ASSERT_LE(read.size(), bookmarks.size());
          // This holds for a batch cut short as well: the step past the end leaves the cursor on
          // the last record, with Eof set.
          EXPECT_EQ(cursor->GetBookmark(), bookmarks[read.size() - 1]);
          EXPECT_TRUE(std::equal(read.back().begin(), read.back().end(), cursor->GetCurrentRecordBuffer().begin()));
        }
        EXPECT_EQ(read, one_at_a_time);
        EXPECT_TRUE(cursor->Eof());
        // Checked because std::equal below compares only as many bytes as the expected record has,
        // and would not notice a buffer of another length.
        EXPECT_EQ(cursor->GetCurrentRecordBuffer().size(), size);
        EXPECT_TRUE(std::equal(one_at_a_time.back().begin(), one_at_a_time.back().end(),
                               cursor->GetCurrentRecordBuffer().begin()));
        // From Eof a prior read returns the last record, not the one before it, however the cursor
        // got to the end.
        ASSERT_EQ(cursor->GetPriorRecord(record), 0);
        EXPECT_EQ(record, one_at_a_time.back());
      }
    }
  }
}

TEST_F(CursorReadingTest, TheEdgesTurnBackOntoTheEndRecords) {
  auto cursor = Filled(5);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  cursor->First();
  // Bof is set although record 1 exists. Step looks at it to go to the first record instead of
  // moving one on, which would give 2.
  EXPECT_TRUE(cursor->Bof());
  ASSERT_EQ(cursor->GetNextRecord(record), 0);
  EXPECT_EQ(AmountOf(cursor->Table().DataFile(), record), 1);
  cursor->Last();
  EXPECT_TRUE(cursor->Eof());
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(AmountOf(cursor->Table().DataFile(), record), 5);
  // Past the last record the cursor stays on it with EOF; the next prior read returns it.
  ASSERT_EQ(cursor->GetNextRecord(record), CAIRN_EOF);
  EXPECT_TRUE(cursor->Eof());
  EXPECT_EQ(Amount(*cursor), 5);
  ASSERT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(AmountOf(cursor->Table().DataFile(), record), 5);
  EXPECT_EQ(cursor->GetCurrentRecord(record), 0);
}

// Under a filter, range or not, a record's number is its position in the whole index (amount n
// stands at n), and setting that number finds it again.
TEST_F(CursorReadingTest, UnderARangeAndAFilterRecordNumbersArePositionsInTheWholeIndex) {
  auto cursor = Filled(20);
  TDataFile& data = cursor->Table().DataFile();
  const std::vector<uint8_t> low = RecordOf(data, {std::nullopt, 5, std::nullopt});
  const std::vector<uint8_t> high = RecordOf(data, {std::nullopt, 9, std::nullopt});
  cursor->SetRange({.record = low, .field_count = 1}, {.record = high, .field_count = 1});
  cursor->ActivateFilter(cursor->AddFilter("Amount <> 6"));
  // The range 5..9 holds five records and the filter hides 6.
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{5, 7, 8, 9}));
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  cursor->First();
  for (const int32_t amount : {5, 7, 8, 9}) {
    ASSERT_EQ(cursor->GetNextRecord(record), 0);
    // Hidden records still count: 7 is the second visible record here but its number is 7.
    EXPECT_EQ(cursor->GetRecordNumber(), amount);
  }
  // The numbers jump both ways, so each one has to be sought and cannot be reached by a step
  // forward. 6 is left out because the filter hides it.
  for (const int32_t amount : {9, 5, 8, 7}) {
    EXPECT_TRUE(cursor->SetRecordNumber(amount));
    EXPECT_EQ(cursor->GetRecordNumber(), amount);
    EXPECT_EQ(Amount(*cursor), amount);
  }
}

TEST_F(CursorReadingTest, RangesBoundTheMovesAndTheRecordNumbers) {
  auto cursor = Filled(20);
  TDataFile& data = cursor->Table().DataFile();
  const std::vector<uint8_t> low = RecordOf(data, {std::nullopt, 5, std::nullopt});
  const std::vector<uint8_t> high = RecordOf(data, {std::nullopt, 9, std::nullopt});
  cursor->SetRange({.record = low, .field_count = 1}, {.record = high, .field_count = 1});
  EXPECT_EQ(cursor->GetRecordCount(), 5);
  EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{5, 6, 7, 8, 9}));
  EXPECT_EQ(Backwards(*cursor), (std::vector<int32_t>{9, 8, 7, 6, 5}));
  for (int32_t n = 1; n <= 5; ++n) {
    EXPECT_TRUE(cursor->SetRecordNumber(n));
    EXPECT_EQ(cursor->GetRecordNumber(), n);
    // With a range and no filter the numbers start at the range's first record: number 1 is amount
    // 5, number 5 is amount 9.
    EXPECT_EQ(Amount(*cursor), n + 4);
  }
  // One past the five records in range. The seek fails and leaves the cursor on the last record
  // with Eof, so the next read forward reports the end and the prior read returns 9 itself.
  EXPECT_FALSE(cursor->SetRecordNumber(6));
  EXPECT_TRUE(cursor->Eof());
  EXPECT_EQ(Amount(*cursor), 9);
  std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
  EXPECT_EQ(cursor->GetNextRecord(record), CAIRN_EOF);
  EXPECT_EQ(cursor->GetPriorRecord(record), 0);
  EXPECT_EQ(AmountOf(data, record), 9);
  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), 20);
  // Without the range the numbers count the whole index again, so 17 is amount 17.
  EXPECT_TRUE(cursor->SetRecordNumber(17));
  EXPECT_EQ(Amount(*cursor), 17);
}

TEST_F(CursorReadingTest, BookmarksFindTheirRecordOrTheNearestAfterDeletes) {
  // The 2 serves only as a label here: Filled has already selected ByAmount, and just the other
  // pass switches the order.
  for (const uint8_t order : {uint8_t{2}, kPhysicalOrder}) {
    SCOPED_TRACE(order);
    auto cursor = Filled(10);
    if (order == kPhysicalOrder) cursor->SetIndexByNumber(kPhysicalOrder);
    // With ten rows, 3 was appended seventh and 10 eighth, so the first bookmark sorts before the
    // second in physical order as well as by amount.
    GoToAmount(*cursor, 3);
    const std::vector<uint8_t> third = cursor->GetBookmark();
    GoToAmount(*cursor, 10);
    const std::vector<uint8_t> tenth = cursor->GetBookmark();
    EXPECT_EQ(cursor->CompareBookmarks(third, tenth), order == kPhysicalOrder ? -1 : -1);
    EXPECT_EQ(cursor->CompareBookmarks(tenth, tenth), 0);
    ASSERT_TRUE(cursor->SetToBookmark(third));
    EXPECT_EQ(Amount(*cursor), 3);
    // Another cursor deletes the bookmark's record.
    auto other = NewCursor();
    std::vector<uint8_t> record = GoToAmount(*other, 3);
    other->DeleteRecord(record);
    // The exact match compares the bookmark of the record reached with the one asked for, and with
    // the record gone they differ.
    EXPECT_FALSE(cursor->SetToBookmark(third));
    // The nearest match returns true without that comparison, so the caller learns nothing about
    // which record it got. The test pins only that it is not 3.
    EXPECT_TRUE(cursor->SetToBookmark(third, SeekMatch::kNearest));
    EXPECT_NE(Amount(*cursor), 3);
    EXPECT_TRUE(cursor->SetToBookmark(tenth));
    EXPECT_EQ(Amount(*cursor), 10);
    // Both cursors are released before the table is deleted, and the next pass creates "Items"
    // anew in Filled.
    cursor.reset();
    other.reset();
    fixture.database->DeleteTable("Items");
  }
}

TEST_F(CursorReadingTest, SetToCursorFindsTheOtherCursorsRecordWithinItsRange) {
  auto cursor = Filled(10);
  auto other = NewCursor();
  GoToAmount(*other, 6);
  // The two cursors may be in different orders: SetToCursor takes the other's record and physical
  // number and builds a bookmark in its own order from them. The pairs below mix index and
  // physical order both ways.
  cursor->SetToCursor(*other);
  EXPECT_EQ(Amount(*cursor), 6);
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), other->GetPhysicalRecordNumber());
  other->SetIndexName("ByAmount");
  GoToAmount(*other, 8);
  auto primary = NewCursor();
  primary->SetToCursor(*other);
  EXPECT_EQ(primary->GetPhysicalRecordNumber(), other->GetPhysicalRecordNumber());
  auto physical = NewCursor();
  physical->SetIndexByNumber(kPhysicalOrder);
  physical->SetToCursor(*other);
  EXPECT_EQ(physical->GetPhysicalRecordNumber(), other->GetPhysicalRecordNumber());
  other->SetToCursor(*physical);
  EXPECT_EQ(Amount(*other), 8);
  TDataFile& data = cursor->Table().DataFile();
  const std::vector<uint8_t> low = RecordOf(data, {std::nullopt, 1, std::nullopt});
  const std::vector<uint8_t> high = RecordOf(data, {std::nullopt, 4, std::nullopt});
  cursor->SetRange({.record = low, .field_count = 1}, {.record = high, .field_count = 1});
  // The other cursor still stands on 8, outside 1..4, so the seek ends on something else than the
  // wanted bookmark and the error is raised.
  EXPECT_EQ(CodeOf([&] { cursor->SetToCursor(*other); }), CAIRN_RECNOTFOUND);
}

TEST_F(CursorReadingTest, AnEditSeesAChangeByAnotherCursorInBothProtocols) {
  for (const uint8_t protocol : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(protocol);
    fixture.session->LockProtocol = protocol;
    auto cursor = Filled(3);
    auto other = NewCursor();
    // Each cursor's caller now holds its own image of the same record, both with amount 2.
    std::vector<uint8_t> mine = GoToAmount(*cursor, 2);
    std::vector<uint8_t> theirs = GoToAmount(*other, 2);
    // Their edit of the same record, then mine from the image read before it.
    ASSERT_EQ(other->GetCurrentRecord(theirs, RecordLock::kForEdit), 0);
    // The value starts one byte after the field's offset, hence the + 1.
    bytes::PutI32(theirs, static_cast<size_t>(cursor->Table().FieldDescriptorAt(kAmount)->Offset()) + 1, 20);
    other->ModifyRecord(theirs);
    EXPECT_EQ(CodeOf([&] { cursor->GetCurrentRecord(mine, RecordLock::kForEdit); }), CAIRN_KEYORRECDELETED);
    // The refused read for edit must not leave its record locked.
    EXPECT_FALSE(cursor->Table().IsRecordLocked(cursor->GetPhysicalRecordNumber()));
    // Modify and delete check the stale image themselves, so they refuse it without relying on the
    // read for edit before them.
    EXPECT_EQ(CodeOf([&] { cursor->ModifyRecord(mine); }), CAIRN_KEYORRECDELETED);
    EXPECT_EQ(CodeOf([&] { cursor->DeleteRecord(mine); }), CAIRN_KEYORRECDELETED);
    EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 3, 20}));
    // A fresh read edits without a complaint.
    mine = GoToAmount(*cursor, 20);
    ASSERT_EQ(cursor->GetCurrentRecord(mine, RecordLock::kForEdit), 0);
    // Under protocol 0 the read for edit holds the record lock until the edit ends; under 1 the
    // record is not locked at this point. After CancelRecord neither holds one.
    EXPECT_EQ(cursor->Table().IsRecordLocked(cursor->GetPhysicalRecordNumber()), protocol == 0);
    cursor->CancelRecord();
    EXPECT_FALSE(cursor->Table().IsRecordLocked(cursor->GetPhysicalRecordNumber()));
    cursor->DeleteRecord(mine);
    EXPECT_EQ(Amounts(*cursor), (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(EveryIndexVerifies(cursor->Table()));
    cursor.reset();
    other.reset();
    fixture.database->DeleteTable("Items");
  }
}

// An index file damaged on disk (a lost page reads as zeros; a link sends the last leaf back to the
// first): every walk through the cursor ends, with the index corruption error where it meets the
// damage, never in a loop.
TEST_F(CursorReadingTest, EveryWalkOverADamagedIndexEndsWithTheCorruptionError) {
  constexpr int32_t kCount = 400;
  const struct {
    const char* what;
    std::function<void(std::fstream& file, const std::vector<int32_t>& leaves)> damage;
  } cases[] = {
      {"a lost page",
       [](std::fstream& file, const std::vector<int32_t>& leaves) {
         // Page numbers start at 1, so page 5 begins 4 * 1,024 bytes after the file header. The
         // third leaf is blanked, in the middle of the chain.
         file.seekp(kIndexFileHeaderSize + (leaves[2] - 1) * 1'024);
         const std::vector<char> zeros(1'024, 0);
         file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
       }},
      {"the last leaf linked on to the first",
       [](std::fstream& file, const std::vector<int32_t>& leaves) {
         // Just the four bytes of the next-page link are overwritten. The leaf's entries stay
         // readable, so a walk gets through every record before it meets the wrong link.
         file.seekp(kIndexFileHeaderSize + (leaves.back() - 1) * 1'024 + static_cast<int64_t>(page_header::kNextPage));
         std::vector<char> link(4);
         bytes::PutI32(std::span(reinterpret_cast<uint8_t*>(link.data()), 4), 0, leaves.front());
         file.write(link.data(), 4);
       }},
  };
  int32_t table = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first pass has no table yet. Later ones must remove the damaged one before Filled
    // creates it again; the previous pass's cursor is already gone, as it lived in the loop body.
    if (table++ > 0) {
      LocalCursor remover(*fixture.database);
      remover.SetTableName("Items");
      remover.SetOpenOptions({.exclusive = true});
      remover.DeleteTable();
    }
    std::vector<int32_t> leaves;
    {
      // The scope ends this cursor before the file is changed underneath it, and a new cursor then
      // opens the damaged index.
      auto cursor = Filled(kCount);
      TIndexFile& index = cursor->Table().IndexFile();
      int32_t page = index.GetRootPage(1);
      while (index.GetPage(page, 1)->IsBranch()) page = index.GetPage(page, 1)->GetEntryRef(1);
      // Starts from the leftmost leaf, reached through the first entry of each branch, and follows
      // the links until 0. The leaves are therefore listed in chain order, which the damages rely
      // on for "third", "first" and "last".
      for (; page != 0; page = index.GetPage(page, 1)->GetNextPage()) leaves.push_back(page);
    }
    // With four or more leaves, the third is neither the first nor the last.
    ASSERT_GE(leaves.size(), 4u);
    {
      // Opening for reading as well as writing keeps the file's contents; opening for writing
      // alone would empty it.
      std::fstream file(dir.path() + "/Items.idx", std::ios::in | std::ios::out | std::ios::binary);
      c.damage(file, leaves);
    }
    auto cursor = NewCursor();
    cursor->SetIndexName("ByAmount");
    int32_t noticed = 0;
    // Each walk reads at most the table's records, or meets the damage.
    const auto walk = [&](const char* name, const std::function<int32_t()>& reads) {
      int32_t count = 0;
      // An error raised inside reads leaves count at 0 and comes back as the code. Any code but
      // the corruption error fails the test.
      const uint16_t code = CodeOf([&] { count = reads(); });
      if (code == CAIRN_INDEXCORRUPT) {
        ++noticed;
      } else {
        EXPECT_EQ(code, 0) << name;
        EXPECT_LE(count, kCount) << name;
      }
    };
    // A walk that does loop inside a single call never gets back to the counter in each, so a time
    // limit is needed too.
    testing_support::RunWithin(std::chrono::seconds(120), [&] {
      std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
      const auto each = [&](bool forward) {
        int32_t count = 0;
        for (;;) {
          const int32_t result = forward ? cursor->GetNextRecord(record) : cursor->GetPriorRecord(record);
          // The reads return the corruption code instead of raising it, so it is raised here for
          // CodeOf to see. Other nonzero results, such as the end of the records, finish the walk
          // normally.
          if (result == CAIRN_INDEXCORRUPT) RaiseEngineError(CAIRN_INDEXCORRUPT, {});
          // A walk going round in circles stops at 401 records, one more than the table has, and
          // fails the count check.
          if (result != 0 || ++count > kCount) return count;
        }
      };
      walk("forward", [&] {
        cursor->First();
        return each(true);
      });
      walk("backward", [&] {
        cursor->Last();
        return each(false);
      });
      walk("by record number", [&] {
        cursor->SetRecordNumber(kCount / 2);
        return 0;
      });
      walk("filtered from the index", [&] {
        // Every row passes this filter, so the limit of 400 records still applies while the reads
        // go through the filter.
        FilterHandle filter = cursor->AddFilter("Amount > 0");
        cursor->ActivateFilter(filter);
        cursor->First();
        const int32_t count = each(true);
        cursor->DropFilter(filter);
        return count;
      });
    });
    // Without this the test would also pass if the damage had missed the pages the walks read.
    EXPECT_GE(noticed, 1);
  }
}

}  // namespace
}  // namespace cairn
