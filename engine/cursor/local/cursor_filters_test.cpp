// Filters on a cursor: rating index use and reordering AND chains, the NULL rules of key ranges,
// the filtered-key list and its threshold, navigation through that list against navigation through
// the bitmaps on the same view, a filter kept current by the cursor's own writes, the
// filter list's limits and errors, callback filters after the others, and a failed build that
// leaves no filter active.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/buffer_bytes.h"
#include "engine/core/values/custom_function.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "engine/cursor/view/filter_planner.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Amounts;
using cursor_testing::Append;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::Records;
using cursor_testing::Row;
using table_testing::CodeOf;

// Checks filters by comparing what a cursor shows with a count made over the same rows held in
// memory, so the expected numbers do not come from the filter code. The fixture writes 400 rows
// with a regular pattern of names, amounts and NULLs, and most tests add a filter, look at its
// planning, activate it and compare. ThresholdCursor, Place and Move serve the test that drives
// two cursors through the same moves, one with a filtered-key list and one without. The row count
// also fixes the list's limit in the threshold test.
constexpr int32_t kRows = 400;

class CursorFiltersTest : public ::testing::Test {
 protected:
  CursorFiltersTest() : fixture(dir.path()) {
    static const char* const kNames[] = {"oak", "Oak", "pine", "birch", "yew", "maple", ""};
    for (int32_t i = 0; i < kRows; ++i) {
      Row row{std::string(kNames[i % 7]), i % 50, i * 0.25};
      // Rows with i % 7 == 6 get a NULL name, 57 of the 400, whatever kNames holds there.
      if (i % 7 == 6) row.name.reset();
      // 37 rows get a NULL amount. 11 shares no factor with 7 or 50, so these NULLs are spread
      // over the names and amounts.
      if (i % 11 == 0) row.amount.reset();
      rows.push_back(row);
    }
    // Name has two indexes that differ only in case, so a test can tell which comparisons each one
    // serves. Price has none, and conditions on it must be evaluated record by record.
    MakeTable(*fixture.database, "Trees",
              Definition({{.name = "ByAmount", .fields = {kAmount}},
                          {.name = "ByNameCase", .fields = {kName}, .case_insensitive = true},
                          {.name = "ByName", .fields = {kName}}}),
              rows);
    cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName("Trees");
    cursor->Open();
  }

  // The rows (by index) a predicate keeps.
  template <class Keep>
  int32_t CountRows(Keep keep) const {
    return static_cast<int32_t>(std::count_if(rows.begin(), rows.end(), keep));
  }
  // Counts by reading the records through the cursor, which checks navigation independently of
  // GetRecordCount.
  int32_t Shown() { return static_cast<int32_t>(Records(*cursor).size()); }
  // Activates a new filter, returns what it shows (and its count agrees), then drops it.
  int32_t ShownBy(const std::string& text, uint8_t* level = nullptr) {
    FilterHandle filter = cursor->AddFilter(text);
    // The level is already set before activation, because planning happens when the filter is
    // added.
    if (level != nullptr) *level = cursor->GetFilterState(filter).optimisation_level;
    cursor->ActivateFilter(filter);
    const int32_t count = cursor->GetRecordCount();
    const int32_t shown = Shown();
    EXPECT_EQ(count, shown) << text;
    // Dropped so that the next call starts from an unfiltered cursor; active filters would
    // otherwise combine.
    cursor->DropFilter(filter);
    return shown;
  }

  testing_support::TempDir dir;
  Fixture fixture;
  std::vector<Row> rows;
  std::unique_ptr<LocalCursor> cursor;
};

TEST_F(CursorFiltersTest, RatingFollowsTheIndexesAndTheAnswerFollowsTheNullRules) {
  // Comparing optionals lets std::nullopt match exactly the rows whose amount is NULL.
  const auto amount_is = [](std::optional<int32_t> value) {
    return [value](const Row& r) { return r.amount == value; };
  };
  // In level, 2 stands for a condition answered wholly from indexes, 1 for one answered partly
  // that way, and 0 for one evaluated on the records.
  struct Case {
    const char* text;
    uint8_t level;
    int32_t expected;
  };
  // An empty std::optional compares below every number, so r.amount >= 1 turns NULL rows away
  // without a separate test, while r.amount != 7 is true for them, just as NOT keeps the NULLs.
  const Case cases[] = {
      {"Amount > 40", 2, CountRows([](const Row& r) { return r.amount && *r.amount > 40; })},
      // Against NULL: ">" keeps nothing, ">=" exactly the NULLs.
      {"Amount > NULL", 2, 0},
      {"Amount >= NULL", 2, CountRows(amount_is(std::nullopt))},
      // Texts against NULL: "<" and ">" keep nothing, ">=" every record, as evaluation answers.
      {"Name < NULL", 2, 0},
      {"Name > NULL", 2, 0},
      {"Name >= NULL", 2, kRows},
      // NOT is built as a complement and keeps the NULLs.
      {"NOT (Amount = 7)", 1, CountRows([](const Row& r) { return r.amount != 7; })},
      {"Amount = 7 AND Name LIKE '%a%'", 1,
       CountRows([](const Row& r) { return r.amount == 7 && r.name && r.name->find('a') != std::string::npos; })},
      {"Amount IN (1, 2, 3)", 2, CountRows([](const Row& r) { return r.amount >= 1 && r.amount <= 3; })},
      {"Amount BETWEEN 10 AND 12", 2, CountRows([](const Row& r) { return r.amount >= 10 && r.amount <= 12; })},
      // A NULL bound is answered record by record.
      {"Amount NOT BETWEEN 10 AND NULL", 0, CountRows([](const Row&) { return true; })},
      // A case-insensitive index serves UPPER on both sides; UPPER on one side only is evaluated.
      {"UPPER(Name) = UPPER('oak')", 2, CountRows([](const Row& r) { return r.name == "oak" || r.name == "Oak"; })},
      {"UPPER(Name) = 'OAK'", 0, CountRows([](const Row& r) { return r.name == "oak" || r.name == "Oak"; })},
      {"Name = 'oak'", 2, CountRows([](const Row& r) { return r.name == "oak"; })},
      {"Price > 10", 0, CountRows([](const Row& r) { return r.price > 10; })},
      {"Amount = 7 OR Price > 10", 0, CountRows([](const Row& r) { return r.amount == 7 || r.price > 10; })},
      // A value the column cannot hold keeps the comparison off the index.
      {"Amount > 40.5", 0, CountRows([](const Row& r) { return r.amount && *r.amount > 40; })},
  };
  for (const Case& c : cases) {
    // 9 lies outside the expected levels of 0 to 2, so a level that was not written would fail the
    // comparison.
    uint8_t level = 9;
    EXPECT_EQ(ShownBy(c.text, &level), c.expected) << c.text;
    EXPECT_EQ(level, c.level) << c.text;
  }
}

TEST_F(CursorFiltersTest, TheBestRatedConditionOfAnAndChainComesFirst) {
  // The indexed comparison already stands first, so there is nothing to move.
  FilterHandle written_first = cursor->AddFilter("Amount = 7 AND Name LIKE '%a%'");
  EXPECT_FALSE(cursor->GetFilterState(written_first).reordered);
  FilterHandle written_last = cursor->AddFilter("Name LIKE '%a%' AND Price < 80 AND Amount = 7");
  EXPECT_TRUE(cursor->GetFilterState(written_last).reordered);
  // Only the Amount comparison uses an index; the LIKE and the Price condition still need the
  // records, which keeps the whole at 1.
  EXPECT_EQ(cursor->GetFilterState(written_last).optimisation_level, 1);
  // The Amount comparison is now the first, shallowest operand; the meaning stays.
  const TExpToken* first = cursor->FilterObject(written_last).expression->Left.get();
  while (IsAndNode(*first)) first = first->Left.get();
  EXPECT_EQ(first->Left->Name, "Amount");
  // Rows 7, 57 and 257 remain: row 357 also has amount 7 and an "a" in its name, but its price is
  // 357 * 0.25 = 89.25.
  cursor->ActivateFilter(written_last);
  EXPECT_EQ(cursor->GetRecordCount(), CountRows([](const Row& r) {
              return r.amount == 7 && r.price < 80 && r.name && r.name->find('a') != std::string::npos;
            }));
}

TEST_F(CursorFiltersTest, EstimatesPutTheNarrowerIndexedConditionFirst) {
  const char* text = "Amount > 5 AND Name = 'oak'";
  const int32_t expected = CountRows([](const Row& r) { return r.amount > 5 && r.name == "oak"; });
  // Both are answered from an index; by level alone the order stays as written.
  FilterHandle by_level = cursor->AddFilter(text, {.estimate = false});
  // Without estimates both sides rate the same, and equal levels give no reason to swap.
  EXPECT_FALSE(cursor->GetFilterState(by_level).reordered);
  EXPECT_EQ(cursor->GetFilterState(by_level).optimisation_level, 2);
  // The Name condition keeps a seventh of the records, the Amount one nine tenths: it goes first,
  // and the Amount condition, reading more keys than the Name records weigh, is evaluated on them.
  FilterHandle estimated = cursor->AddFilter(text);
  EXPECT_TRUE(cursor->GetFilterState(estimated).reordered);
  EXPECT_EQ(cursor->FilterObject(estimated).expression->Left->Left->Name, "Name");
  EXPECT_EQ(cursor->FilterObject(estimated).expression->Right->OptimizeLevel, 0);
  // The same condition rated 2 as written; with its right side now evaluated on records it is only
  // partly indexed.
  EXPECT_EQ(cursor->GetFilterState(estimated).optimisation_level, 1);
  // The level tells how the answer is reached, not what it is, so both filters must keep the same
  // rows. Deactivating in between makes the second count depend on the second filter alone.
  for (FilterHandle filter : {by_level, estimated}) {
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), expected);
    cursor->DeactivateFilter(filter);
  }
}

TEST_F(CursorFiltersTest, APartlyRatedAndEvaluatesItsOtherSideOnlyOnTheRecordsTheIndexKept) {
  std::vector<std::optional<int32_t>> seen;
  cursor->SetIndexName("ByAmount");
  FilterHandle amount = cursor->AddFilter("Amount = 7");
  // Active before the callback filter is, so the callback is offered what this one keeps: the
  // eight rows with amount 7.
  cursor->ActivateFilter(amount);
  // The callback keeps every record it is given and only notes the amounts, so it does not change
  // the result.
  FilterHandle counting = cursor->AddCallbackFilter([&](std::span<const uint8_t> record, int32_t) {
    seen.push_back(AmountOf(cursor->Table().DataFile(), record));
    return true;
  });
  cursor->ActivateFilter(counting);
  // The callback filter comes after the others and sees only what they keep.
  EXPECT_GE(static_cast<int32_t>(seen.size()), CountRows([](const Row& r) { return r.amount == 7; }));
  // A NULL amount would be an empty optional and fail here too.
  for (const auto& value : seen) EXPECT_EQ(value, 7);
  EXPECT_TRUE(cursor->HasActiveCallbackFilter());
}

TEST_F(CursorFiltersTest, TheFilteredKeyListIsKeptOnlyUnderTheThresholdAndWithoutARange) {
  // The key list belongs to an index order; without an index BuildFilterKeyList returns at once.
  cursor->SetIndexName("ByName");
  // 1% of 400 slots: 4 records.
  FilterHandle few = cursor->AddFilter("Amount = 7 AND Name = 'oak'");
  cursor->ActivateFilter(few);
  const int32_t kept = cursor->GetRecordCount();
  // Two rows match, 7 and 357. The two assertions make sure the case really lies under the limit
  // and is not empty, since an empty result has no list either.
  ASSERT_GT(kept, 0);
  ASSERT_LE(kept, 4);
  EXPECT_EQ(static_cast<int32_t>(cursor->FilteredKeys().size()), kept);
  EXPECT_EQ(cursor->FilteredKeyIndex(), cursor->IndexNumber());
  cursor->DropFilter(few);
  // Dropping the last active filter must put back a plain index order without the list.
  EXPECT_TRUE(cursor->FilteredKeys().empty());
  FilterHandle many = cursor->AddFilter("Amount = 7");
  cursor->ActivateFilter(many);
  // Eight records have amount 7, and 8 * 100 is more than 1 * 400.
  EXPECT_GT(cursor->GetRecordCount(), 4);
  EXPECT_TRUE(cursor->FilteredKeys().empty());
  cursor->DropFilter(many);
  // With a range, never.
  std::vector<uint8_t> low = cursor_testing::RecordOf(*cursor, {std::string("a"), 0, 0.0});
  std::vector<uint8_t> high = cursor_testing::RecordOf(*cursor, {std::string("z"), 0, 0.0});
  cursor->SetRange({.record = low, .field_count = 1}, {.record = high, .field_count = 1});
  // The same condition got a list above, so its small result cannot be why there is none now; only
  // the range differs.
  FilterHandle ranged = cursor->AddFilter("Amount = 7 AND Name = 'oak'");
  cursor->ActivateFilter(ranged);
  EXPECT_GT(cursor->GetRecordCount(), 0);
  EXPECT_TRUE(cursor->FilteredKeys().empty());
}

// The engine's custom functions: Twice(integer) gives its argument doubled.
void RegisterTwice(void*, uint16_t& count, std::vector<std::unique_ptr<CustomFunctionDescriptor>>& list, int32_t) {
  // The function names are registered in mixed case but arrive in calls in capitals, which is what
  // AnswerTwice compares with.
  auto twice = std::make_unique<CustomFunctionDescriptor>();
  twice->name = "Twice";
  twice->result_type = kFieldTypeInteger;
  twice->parameters = {{kFieldTypeInteger, 0}};
  list.push_back(std::move(twice));
  auto tag = std::make_unique<CustomFunctionDescriptor>();
  tag->name = "Tag";
  tag->result_type = kFieldTypeString;
  tag->parameters = {{kFieldTypeString, 0}};
  list.push_back(std::move(tag));
  // The count has to agree with the two descriptors pushed to the list.
  count = 2;
}

// Answers both functions. The first argument byte is a flag and the value starts at offset 1; with
// a flag of 0, result stays unset and the function gives no value.
void AnswerTwice(void* data, const CustomFunctionCall& call, int32_t, std::optional<std::vector<uint8_t>>& result) {
  // data is the test's call counter, raised even for calls that get no answer.
  ++*static_cast<int32_t*>(data);
  if (call.Arguments.empty() || call.Arguments[0] == 0) return;
  if (call.Name == "TAG") {
    // Tag(text) gives the text with "!" after it.
    std::vector<uint8_t> text(call.Arguments.begin() + 1, call.Arguments.end());
    // The text ends at its first zero byte, and what follows must go before "!" is added: "oak"
    // becomes "oak!" and a closing zero.
    text.erase(std::find(text.begin(), text.end(), 0), text.end());
    text.push_back('!');
    text.push_back(0);
    result = std::move(text);
    return;
  }
  // Five bytes are needed: the flag and a four-byte integer.
  if (call.Name != "TWICE" || call.Arguments.size() < 5) return;
  const int32_t doubled = 2 * bytes::GetI32(call.Arguments, 1);
  result = std::vector<uint8_t>(4);
  bytes::PutI32(*result, 0, doubled);
}

TEST_F(CursorFiltersTest, AFilterCallsTheEnginesCustomFunctions) {
  TDataEngine& engine = fixture.engine;
  engine.Events().Hooks().Functions = {nullptr, &RegisterTwice};
  // Loading has to follow the registration hook and come before the filters, whose text can then
  // name the functions.
  engine.Services().LoadCustomFunctions();
  int32_t calls = 0;
  engine.Events().Hooks().OnCustomFunction = {&calls, &AnswerTwice};
  const int32_t sevens = CountRows([](const Row& row) { return row.amount == 7; });
  ASSERT_GT(sevens, 0);
  // Amount 7 gives 14. The next two do the same sum in other ways: (7 + 1) * 2 = 16 with the name
  // in small letters, and 14 / 2 = 7 with a constant argument.
  EXPECT_EQ(ShownBy("Twice(Amount) = 14"), sevens);
  EXPECT_EQ(ShownBy("twice(Amount + 1) = 16 OR Name = 'nothing'"), sevens);
  EXPECT_EQ(ShownBy("Amount = Twice(7) / 2"), sevens);
  // No index holds the values of Twice(Amount), so the function must be called for the records
  // themselves.
  EXPECT_GE(calls, kRows);
  // A text result, compared as written and without regard to case.
  const int32_t oaks = CountRows([](const Row& row) { return row.name == "oak"; });
  const int32_t any_oaks = CountRows([](const Row& row) { return row.name == "oak" || row.name == "Oak"; });
  // 58 rows are "oak" and 115 are "oak" or "Oak"; the check makes sure that folding case would
  // change the count.
  ASSERT_LT(oaks, any_oaks);
  EXPECT_EQ(ShownBy("Tag(Name) = 'oak!'"), oaks);
  FilterHandle folded = cursor->AddFilter("Tag(Name) = 'OAK!'", {.case_insensitive = true});
  cursor->ActivateFilter(folded);
  EXPECT_EQ(cursor->GetRecordCount(), any_oaks);
  EXPECT_EQ(Shown(), any_oaks);
  cursor->DropFilter(folded);
  // The hook holds the address of calls, a local of this test, while the engine belongs to the
  // fixture and lives on after the test body.
  engine.Events().Hooks().OnCustomFunction = {};
  engine.Events().Hooks().Functions = {};
  engine.Services().FreeCustomFunctions();
}

TEST_F(CursorFiltersTest, AFilterFollowsTheCursorsOwnWrites) {
  cursor->SetIndexName("ByName");
  // The fixture's amounts stop at 49, so 77 and 78 occur only in records this test writes.
  Append(*cursor, {std::string("cedar"), 77, 1.0});
  FilterHandle filter = cursor->AddFilter("Amount = 77");
  cursor->ActivateFilter(filter);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  ASSERT_EQ(cursor->FilteredKeys().size(), 1u);
  Append(*cursor, {std::string("alder"), 77, 1.0});
  // Does not pass the filter: the table grows, but the count and the key list must not.
  Append(*cursor, {std::string("elm"), 78, 1.0});
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // The key list takes the new record in at its place in index order.
  ASSERT_EQ(cursor->FilteredKeys().size(), 2u);
  EXPECT_LT(cursor->CurrentIndexKey()->CompareKeys(cursor->FilteredKeys()[0].key.data(),
                                                   cursor->FilteredKeys()[1].key.data()),
            0);
  std::vector<std::vector<uint8_t>> shown = Records(*cursor);
  ASSERT_EQ(shown.size(), 2u);
  // "alder" was written after "cedar" but comes first, because the list follows the index and not
  // the order of writing.
  EXPECT_EQ(NameOf(cursor->Table().DataFile(), shown[0]), "alder");
  cursor->First();
  ASSERT_EQ(cursor->GetNextRecord(shown[0]), 0);
  // Deletes "alder", the first visible record, which has to leave the bitmap and the key list
  // together.
  cursor->DeleteRecord(shown[0]);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  EXPECT_EQ(cursor->FilteredKeys().size(), 1u);
  EXPECT_EQ(Amounts(*cursor), std::vector<int32_t>{77});
  // 400 rows and three appended, less the one deleted.
  EXPECT_EQ(cursor->Table().RecordCount(), kRows + 2);
}

TEST_F(CursorFiltersTest, AWrittenRecordRefusedByOneFilterIsStillJudgedByTheOthers) {
  FilterHandle by_amount = cursor->AddFilter("Amount = 88");
  FilterHandle by_name = cursor->AddFilter("Name = 'cedar'");
  cursor->ActivateFilter(by_amount);
  cursor->ActivateFilter(by_name);
  Append(*cursor, {std::string("cedar"), 89, 1.0});  // refused by the first, kept by the second
  // Both filters must keep a record for it to show, and this one has the wrong amount.
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  cursor->DropFilter(by_amount);
  // With by_amount gone the record shows, which requires by_name to have given its own verdict on
  // it.
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  EXPECT_EQ(Amounts(*cursor), std::vector<int32_t>{89});
}

// A cursor on the test table in an engine of its own, with its own filtered-key threshold (to the
// table, another process).
struct ThresholdCursor {
  ThresholdCursor(const std::string& folder, int32_t threshold) {
    // The settings are made before Start, so the engine runs with them from the beginning.
    engine.Settings().SetTableFilterIndexThreshhold(threshold);
    engine.Settings().SetTableReadLockWaitTime(3);
    engine.Settings().SetTableWriteLockWaitTime(3);
    engine.Start("cairn.lck");
    session = std::make_unique<LocalSession>(engine);
    database = session->OpenLocalDatabase("Company", folder);
    cursor = std::make_unique<LocalCursor>(*database);
    cursor->SetTableName("Trees");
    cursor->Open();
  }
  // Members are destroyed only after this body has run, so the cursor, database and session are
  // let go by hand, in reverse order of making, before the engine stops.
  ~ThresholdCursor() {
    cursor.reset();
    database.Reset();
    session.reset();
    engine.Stop();
  }
  TDataEngine engine;
  std::unique_ptr<LocalSession> session;
  LocalDatabaseHandle database;
  std::unique_ptr<LocalCursor> cursor;
};

// Where a cursor stands after a move, and what the move answered.
struct Place {
  int32_t result = 0;
  bool bof = false;
  bool eof = false;
  int32_t number = 0;
  int32_t record_id = 0;
  bool operator==(const Place&) const = default;
};

// Lets a failed comparison print both places in readable form.
std::ostream& operator<<(std::ostream& out, const Place& p) {
  return out << "{result " << p.result << ", bof " << p.bof << ", eof " << p.eof << ", number " << p.number << ", id "
             << p.record_id << "}";
}

// The record id is read from the current record buffer, so a cursor with the right number but the
// wrong record loaded is caught too.
Place PlaceOf(LocalCursor& cursor, int32_t result) {
  return {result, cursor.Bof(), cursor.Eof(), cursor.GetRecordNumber(),
          bytes::GetI32(cursor.GetCurrentRecordBuffer(), record_layout::kRecordID)};
}

// One move, by its number (0..4), with its argument.
Place Move(LocalCursor& cursor, int32_t move, int32_t argument) {
  std::vector<uint8_t> record(static_cast<size_t>(cursor.GetRecordSize()));
  switch (move) {
    case 0:
      cursor.First();
      return PlaceOf(cursor, 0);
    case 1:
      cursor.Last();
      return PlaceOf(cursor, 0);
    case 2:
      return PlaceOf(cursor, cursor.GetNextRecord(record));
    case 3:
      return PlaceOf(cursor, cursor.GetPriorRecord(record));
    default:
      return PlaceOf(cursor, cursor.SetRecordNumber(argument) ? 1 : 0);
  }
}

TEST_F(CursorFiltersTest, NavigationThroughTheFilteredKeyListMatchesNavigationThroughTheBitmaps) {
  // The fixture has written the table; from here on only the two cursors below work on it.
  cursor.reset();
  // With a threshold of 100, count * 100 cannot exceed 100 * slots, so any result that is not
  // empty gets a list. With 0, a single visible record already exceeds the limit, so none does.
  ThresholdCursor listed(dir.path(), 100);
  ThresholdCursor plain(dir.path(), 0);
  struct Case {
    const char* index;
    const char* filter;
  };
  // The last filter matches nothing, which tests both cursors on an empty view.
  const std::vector<Case> cases = {{"ByName", "Amount < 20"},
                                   {"ByAmount", "Name = 'pine' OR Amount > 40"},
                                   {"ByNameCase", "Amount = 7"},
                                   {"ByAmount", "Amount = 1000"}};
  // The fixed seed gives the same moves in each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + ": " + c.filter);
    std::vector<FilterHandle> filters;
    // The loop's order decides the handles' places: filters[0] belongs to the listed cursor and
    // filters[1] to the plain one.
    for (ThresholdCursor* side : {&listed, &plain}) {
      side->cursor->SetIndexName(c.index);
      filters.push_back(side->cursor->AddFilter(c.filter));
      side->cursor->ActivateFilter(filters.back());
    }
    // The count comes from the plain cursor and not from rows, because the writes of earlier cases
    // stay in the table.
    const int32_t count = plain.cursor->GetRecordCount();
    ASSERT_EQ(listed.cursor->GetRecordCount(), count);
    EXPECT_EQ(static_cast<int32_t>(listed.cursor->FilteredKeys().size()), count);
    EXPECT_TRUE(plain.cursor->FilteredKeys().empty());
    const auto compare = [&](int32_t move, int32_t argument) {
      const Place want = Move(*plain.cursor, move, argument);
      const Place got = Move(*listed.cursor, move, argument);
      EXPECT_EQ(got, want) << "move " << move << " argument " << argument;
    };
    // Stops at the first difference, since every later move would start from different places and
    // report noise.
    for (int32_t step = 0; step < 300 && !HasFailure(); ++step) {
      const auto move = static_cast<int32_t>(random() % 5);
      // Record numbers run from -2 to 403, so they also fall outside the table at both ends.
      const int32_t argument =
          move == 4 ? static_cast<int32_t>(random() % (kRows + 6)) - 2 : static_cast<int32_t>(random() % 13) - 6;
      compare(move, argument);
    }
    // The case with an empty view is left unchanged, as it has no first record to delete.
    if (count > 0) {
      // The listed cursor's own writes: a new record that passes and the first one deleted; the
      // other side finds them as another user's changes.
      Append(*listed.cursor, {std::string("aspen"), 7, 1.0});
      std::vector<uint8_t> record(static_cast<size_t>(listed.cursor->GetRecordSize()));
      listed.cursor->First();
      ASSERT_EQ(listed.cursor->GetNextRecord(record), 0);
      listed.cursor->DeleteRecord(record);
      // Makes the plain cursor take in the other one's writes before the two are compared again.
      plain.cursor->Refresh();
    }
    // After the random moves come full walks: forward from First, back from Last, then every
    // record number. Running i up to and including the count makes one step more than there are
    // records, so the move past the end is compared as well.
    compare(0, 0);
    for (int32_t i = 0; i <= plain.cursor->GetRecordCount() && !HasFailure(); ++i) compare(2, 0);
    compare(1, 0);
    for (int32_t i = 0; i <= plain.cursor->GetRecordCount() && !HasFailure(); ++i) compare(3, 0);
    for (int32_t n = -1; n <= kRows + 4 && !HasFailure(); ++n) compare(4, n);
    // A handle is valid only on the cursor that gave it out, so each filter is dropped on its own
    // side.
    listed.cursor->DropFilter(filters[0]);
    plain.cursor->DropFilter(filters[1]);
  }
}

TEST_F(CursorFiltersTest, LimitsAndErrorsOfTheFilterList) {
  std::vector<FilterHandle> filters;
  // 64 filters fill the list. None is activated, which shows that the limit counts the filters
  // held and not the active ones.
  for (int32_t i = 0; i < 64; ++i) filters.push_back(cursor->AddFilter("Amount <> " + std::to_string(i)));
  EXPECT_EQ(CodeOf([&] { cursor->AddFilter("Amount = 1"); }), CAIRN_INTERNALLIMIT);
  cursor->DropFilter(FilterHandle::kAllFilters);
  // Dropping all filters erased the handles too, so the old ones are refused.
  EXPECT_EQ(CodeOf([&] { cursor->DropFilter(filters[0]); }), CAIRN_NOSUCHFILTER);
  EXPECT_EQ(CodeOf([&] { cursor->ActivateFilter(filters[1]); }), CAIRN_NOSUCHFILTER);
  // In turn: an unfinished comparison, a value that is no condition, an unknown column, and text
  // left over after a complete condition.
  const char* const invalid[] = {"Amount = ", "Amount + 1", "Nothing = 1", "Amount = 1 Amount"};
  for (const char* text : invalid) EXPECT_EQ(CodeOf([&] { cursor->AddFilter(text); }), CAIRN_INVALIDFILTER) << text;
  EXPECT_EQ(CodeOf([&] { cursor->AddCallbackFilter(nullptr); }), CAIRN_INVALIDFILTER);
}

TEST_F(CursorFiltersTest, AFilterThatIsNoConditionSaysSoInItsOwnWords) {
  for (const char* text : {"Amount + 1", "Price * 2"}) {
    try {
      cursor->AddFilter(text);
      // Reached only when AddFilter accepts the text; without it a missing error would pass
      // unnoticed.
      ADD_FAILURE() << text << ": no error";
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_INVALIDFILTER) << text;
      EXPECT_EQ(error.ErrorMessage(), "filter expression must be a boolean expression") << text;
      EXPECT_EQ(error.Table(), "Trees");
      // The complaint is about the whole expression, so it names no place in the text.
      EXPECT_EQ(error.Line(), 0);
      EXPECT_EQ(error.Column(), 0);
    }
  }
}

TEST_F(CursorFiltersTest, AFailedBuildLeavesNoFilterActive) {
  // Only even numbers pass until record 200 throws, so a half-built bitmap left in use would show
  // fewer than all 400 records.
  FilterHandle failing = cursor->AddCallbackFilter(
      [](std::span<const uint8_t>, int32_t number) -> bool {
        if (number == 200) throw std::runtime_error("callback failed");
        return number % 2 == 0;
      },
      {});
  // The callback's own exception must come through ActivateFilter unchanged.
  EXPECT_THROW(cursor->ActivateFilter(failing), std::runtime_error);
  // Counted and then read through, to show that neither the count nor navigation still follows the
  // failed filter.
  EXPECT_EQ(cursor->GetRecordCount(), kRows);
  EXPECT_EQ(Shown(), kRows);
}

TEST_F(CursorFiltersTest, DeactivatingShowsEverythingAndActivatingRebuilds) {
  FilterHandle filter = cursor->AddFilter("Amount < 5");
  cursor->ActivateFilter(filter);
  // The amount is tested for a value first because an empty optional would count as less than 5.
  // 36 rows remain: 40 have i % 50 below 5, and four of them are NULL.
  const int32_t kept = CountRows([](const Row& r) { return r.amount && *r.amount < 5; });
  EXPECT_EQ(cursor->GetRecordCount(), kept);
  cursor->DeactivateFilter(filter);
  EXPECT_EQ(cursor->GetRecordCount(), kRows);
  // Changed while inactive: the next activation builds the bitmap afresh.
  Append(*cursor, {std::string("ash"), 1, 1.0});
  cursor->ActivateFilter(filter);
  // "ash" with amount 1 was appended while the filter was inactive, so a bitmap kept from the
  // first activation would miss it.
  EXPECT_EQ(cursor->GetRecordCount(), kept + 1);
  // 99 stands in for a NULL amount, so a NULL record wrongly shown would fail.
  for (const auto& record : Records(*cursor)) EXPECT_LT(AmountOf(cursor->Table().DataFile(), record).value_or(99), 5);
}

}  // namespace
}  // namespace cairn
