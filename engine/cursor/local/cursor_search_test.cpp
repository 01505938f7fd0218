// Key searches, ranges and Locate against a model of the rows: exact, partial and nearest searches
// on unique and non-unique indexes, ranges on whole and partial keys, and Locate through an index
// or through its expression filter, with ranges, case and partial lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/values/engine_error_codes.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_cursor.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using cursor_testing::AmountOf;
using cursor_testing::Definition;
using cursor_testing::Fixture;
using cursor_testing::kAmount;
using cursor_testing::kName;
using cursor_testing::kPrice;
using cursor_testing::MakeTable;
using cursor_testing::NameOf;
using cursor_testing::RecordOf;
using cursor_testing::Row;
using table_testing::CodeOf;

constexpr int32_t kSearchRows = 200;

using cursor_testing::Upper;

class CursorSearchTest : public ::testing::Test {
 protected:
  CursorSearchTest() : fixture(dir.path()) {
    static const char* const kWords[] = {"alpha", "Beta", "gamma", "Delta", "epsilon"};
    for (int32_t i = 0; i < kSearchRows; ++i) {
      Row row{std::string(kWords[i % 5]) + std::to_string(i % 13), (i * 7) % 60, i * 0.5};
      if (i % 17 == 0) row.amount.reset();
      rows.push_back(row);
    }
    MakeTable(*fixture.database, "Items",
              Definition({{.name = "ByAmount", .fields = {kAmount}},
                          {.name = "ByName", .fields = {kName}, .case_insensitive = true},
                          {.name = "ByNameAmount", .fields = {kName, kAmount}, .unique = true}}),
              rows);
    cursor = std::make_unique<LocalCursor>(*fixture.database);
    cursor->SetTableName("Items");
    cursor->Open();
  }

  TDataFile& Data() { return cursor->Table().DataFile(); }
  std::optional<int32_t> Amount() { return AmountOf(Data(), cursor->GetCurrentRecordBuffer()); }
  std::optional<std::string> Name() { return NameOf(Data(), cursor->GetCurrentRecordBuffer()); }
  // The record number (1-based, in order of appending) of the first row that matches.
  template <class Match>
  int32_t FirstRow(Match match) const {
    for (int32_t i = 0; i < kSearchRows; ++i) {
      if (match(rows[static_cast<size_t>(i)])) return i + 1;
    }
    return 0;
  }
  std::vector<uint8_t> Values(const Row& row) { return RecordOf(*cursor, row); }

  testing_support::TempDir dir;
  Fixture fixture;
  std::vector<Row> rows;
  std::unique_ptr<LocalCursor> cursor;
};

TEST_F(CursorSearchTest, FindKeyExactAndNearestOnANonUniqueIndex) {
  cursor->SetIndexName("ByAmount");
  for (int32_t amount = -3; amount <= 62; ++amount) {
    const std::vector<uint8_t> values = Values({std::nullopt, amount, std::nullopt});
    const int32_t first = FirstRow([&](const Row& r) { return r.amount == amount; });
    const bool found = cursor->FindKey({.record = values});
    ASSERT_EQ(found, first != 0) << amount;
    if (found) {
      // The record with the lowest RecordID among the equal keys.
      EXPECT_EQ(cursor->GetPhysicalRecordNumber(), first) << amount;
    }
    const bool nearest = cursor->FindKey({.record = values, .nearest = true});
    EXPECT_EQ(nearest, first != 0);
    std::optional<int32_t> above;
    for (const Row& r : rows) {
      if (r.amount && *r.amount >= amount && (!above || *r.amount < *above)) above = r.amount;
    }
    if (above) {
      EXPECT_EQ(Amount(), above) << amount;
      EXPECT_EQ(cursor->GetPhysicalRecordNumber(), FirstRow([&](const Row& r) { return r.amount == above; }));
    } else {
      // Past every key: the last record.
      EXPECT_FALSE(cursor->Eof());
      EXPECT_EQ(Amount(), 59);
    }
  }
  // NULL sorts first: a search for NULL finds the first record without an amount.
  EXPECT_TRUE(cursor->FindKey({.record = Values({})}));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 1);
  EXPECT_FALSE(cursor->FindKey({}));
}

TEST_F(CursorSearchTest, FindKeyOnPartOfAUniqueKeyAndOnLeadingCharacters) {
  cursor->SetIndexName("ByNameAmount");
  // The whole key: exactly that record.
  const Row& some = rows[41];
  ASSERT_TRUE(cursor->FindKey({.record = Values(some)}));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 42);
  // The first field only: the first record of that name in key order (the lowest amount).
  ASSERT_TRUE(cursor->FindKey({.record = Values({some.name, std::nullopt, std::nullopt}), .field_count = 1}));
  EXPECT_EQ(Name(), some.name);
  std::optional<int32_t> lowest;
  bool null_amount = false;
  for (const Row& r : rows) {
    if (r.name != some.name) continue;
    if (!r.amount) null_amount = true;
    if (r.amount && (!lowest || *r.amount < *lowest)) lowest = r.amount;
  }
  EXPECT_EQ(Amount(), null_amount ? std::nullopt : lowest);
  // Two leading characters of the name: the first name that starts so, in byte order.
  ASSERT_TRUE(cursor->FindKey({.record = Values({"Be", std::nullopt, std::nullopt}), .partial_length = 2}));
  EXPECT_EQ(Name(), "Beta0");
  EXPECT_FALSE(cursor->FindKey({.record = Values({"Bz", std::nullopt, std::nullopt}), .partial_length = 2}));
  EXPECT_FALSE(cursor->FindKey({.record = Values({"zeta", 1, std::nullopt})}));
}

TEST_F(CursorSearchTest, RangesCountAndBoundTheRecordsOfTheModel) {
  cursor->SetIndexName("ByAmount");
  for (const auto& [low, high] : std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {0, 0}, {55, 99}, {30, 20}}) {
    cursor->SetRange({.record = Values({std::nullopt, low, std::nullopt})},
                     {.record = Values({std::nullopt, high, std::nullopt})});
    const auto inside = [&](const Row& r) { return r.amount && *r.amount >= low && *r.amount <= high; };
    const auto expected = std::count_if(rows.begin(), rows.end(), inside);
    ASSERT_EQ(cursor->GetRecordCount(), expected) << low << ".." << high;
    cursor->First();
    if (expected == 0) {
      EXPECT_TRUE(cursor->Bof() && cursor->Eof());
      continue;
    }
    EXPECT_TRUE(inside(rows[static_cast<size_t>(cursor->GetPhysicalRecordNumber() - 1)]));
    EXPECT_EQ(cursor->GetRecordNumber(), 1);
    cursor->Last();
    EXPECT_TRUE(inside(rows[static_cast<size_t>(cursor->GetPhysicalRecordNumber() - 1)]));
    EXPECT_EQ(cursor->GetRecordNumber(), expected);
    // A search outside the range stays inside it.
    cursor->FindKey({.record = Values({std::nullopt, 59, std::nullopt}), .nearest = true});
    EXPECT_TRUE(inside(rows[static_cast<size_t>(cursor->GetPhysicalRecordNumber() - 1)]));
  }
  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), kSearchRows);

  // A range on the first field of a two-field key: every amount of the names from "B" to "Beta9".
  cursor->SetIndexName("ByNameAmount");
  cursor->SetRange({.record = Values({"B", std::nullopt, std::nullopt}), .field_count = 1},
                   {.record = Values({"Beta9", std::nullopt, std::nullopt}), .field_count = 1});
  const auto expected = std::count_if(rows.begin(), rows.end(), [](const Row& r) {
    return *r.name >= std::string("B") && *r.name <= std::string("Beta9");
  });
  EXPECT_EQ(cursor->GetRecordCount(), expected);
  // No bounds at all: every record.
  cursor->SetRange({}, {});
  EXPECT_EQ(cursor->GetRecordCount(), kSearchRows);
}

TEST_F(CursorSearchTest, LocateThroughAnIndexOrItsFilterFindsTheFirstMatch) {
  struct Case {
    const char* what;
    std::vector<int16_t> fields;
    Row values;
    bool case_insensitive;
    int16_t partial_length;
  };
  const std::vector<Case> cases = {
      {"amount through its index", {kAmount}, {std::nullopt, 21, std::nullopt}, false, 0},
      {"amount NULL", {kAmount}, {}, false, 0},
      {"price without an index", {kPrice}, {std::nullopt, std::nullopt, 33.5}, false, 0},
      {"name ignoring case, case-insensitive index", {kName}, {"BETA6", std::nullopt, std::nullopt}, true, 0},
      {"name with case, no index for it", {kName}, {"beta6", std::nullopt, std::nullopt}, false, 0},
      {"name and amount, unique index", {kName, kAmount}, {"gamma2", 14, std::nullopt}, false, 0},
      {"amount and price, no index", {kAmount, kPrice}, {std::nullopt, 14, 1.0}, false, 0},
      {"leading characters ignoring case", {kName}, {"DEL", std::nullopt, std::nullopt}, true, 3},
      {"leading characters with case", {kName}, {"Del", std::nullopt, std::nullopt}, false, 3},
      {"no such amount", {kAmount}, {std::nullopt, 61, std::nullopt}, false, 0},
      {"no such price", {kPrice}, {std::nullopt, std::nullopt, 0.25}, false, 0},
      {"no such name", {kName}, {"omega", std::nullopt, std::nullopt}, true, 0},
  };
  // nullptr: physical order, whose position the search in an index comes back to.
  for (const char* index : {"", "ByAmount", "ByName", static_cast<const char*>(nullptr)}) {
    if (index != nullptr) {
      cursor->SetIndexName(index);
    } else {
      cursor->SetIndexByNumber(kPhysicalOrder);
      index = "physical order";
    }
    for (const Case& c : cases) {
      const auto matches = [&](const Row& r) {
        for (const int16_t field : c.fields) {
          if (field == kAmount && r.amount != c.values.amount) return false;
          if (field == kPrice && r.price != c.values.price) return false;
          if (field == kName) {
            std::string have = r.name.value_or("");
            std::string want = c.values.name.value_or("");
            if (c.partial_length) have = have.substr(0, static_cast<size_t>(c.partial_length));
            if (c.case_insensitive) {
              have = Upper(have);
              want = Upper(want);
            }
            if (have != want) return false;
          }
        }
        return true;
      };
      cursor->First();
      cursor->FindKey({.record = Values(rows[9]), .nearest = true});
      const int32_t before = cursor->GetPhysicalRecordNumber();
      const std::vector<uint8_t> values = Values(c.values);
      const bool found = cursor->Locate({.fields = c.fields,
                                         .values = values,
                                         .case_insensitive = c.case_insensitive,
                                         .partial_length = c.partial_length});
      const bool any = std::any_of(rows.begin(), rows.end(), matches);
      ASSERT_EQ(found, any) << c.what << " in index '" << index << "'";
      if (found) {
        EXPECT_TRUE(matches(rows[static_cast<size_t>(cursor->GetPhysicalRecordNumber() - 1)]))
            << c.what << " in index '" << index << "'";
      } else if (cursor->FindIndexForFields(c.fields,
                                            c.case_insensitive ? TextCase::kInsensitive : TextCase::kSensitive) < 0) {
        // Filtered: nothing found leaves the cursor where it stood.
        EXPECT_EQ(cursor->GetPhysicalRecordNumber(), before) << c.what << " in index '" << index << "'";
      }
    }
  }
}

// The SQL engine's exact search: any record of equal fields in a non-unique index, the one record
// of a unique key; the cursor does not move when nothing is found.
TEST_F(CursorSearchTest, FindRecordByKeyFindsTheWholeKey) {
  cursor->SetIndexName("ByAmount");
  ASSERT_TRUE(cursor->FindRecordByKey(Values({std::nullopt, 21, std::nullopt})));
  EXPECT_EQ(Amount(), 21);
  const int32_t at = cursor->GetPhysicalRecordNumber();
  EXPECT_FALSE(cursor->FindRecordByKey(Values({std::nullopt, 61, std::nullopt})));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), at);
  cursor->SetIndexName("ByNameAmount");
  ASSERT_TRUE(cursor->FindRecordByKey(Values(rows[77])));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 78);
  EXPECT_EQ(Name(), rows[77].name);
}

// With a range on another index, Locate does not use its own index: it filters within the range,
// and a match outside the range is not found.
TEST_F(CursorSearchTest, LocateKeepsToTheRange) {
  cursor->SetIndexName("ByAmount");
  cursor->SetRange({.record = Values({std::nullopt, 10, std::nullopt})},
                   {.record = Values({std::nullopt, 20, std::nullopt})});
  const std::vector<uint8_t> inside = Values(rows[2]);  // amount 14
  ASSERT_TRUE(cursor->Locate({.fields = {kName, kAmount}, .values = inside}));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 3);
  const std::vector<uint8_t> outside = Values(rows[1]);  // amount 7
  EXPECT_FALSE(cursor->Locate({.fields = {kName, kAmount}, .values = outside}));
  EXPECT_EQ(cursor->GetPhysicalRecordNumber(), 3);
  EXPECT_EQ(cursor->GetRecordCount(), std::count_if(rows.begin(), rows.end(), [](const Row& r) {
              return r.amount && *r.amount >= 10 && *r.amount <= 20;
            }));
  EXPECT_FALSE(cursor->View().HasFilters());
}

TEST_F(CursorSearchTest, BadSearchesAreRefused) {
  const std::vector<uint8_t> values = Values(rows[0]);
  EXPECT_EQ(CodeOf([&] { cursor->Locate({.fields = {9}, .values = values}); }), CAIRN_OUTOFRANGE);
  EXPECT_EQ(CodeOf([&] { cursor->Locate({.fields = {}, .values = values}); }), CAIRN_OUTOFRANGE);
  EXPECT_FALSE(cursor->Locate({.fields = {kAmount}}));
  EXPECT_EQ(CodeOf([&] { cursor->SetIndexName("NoSuchIndex"); }), CAIRN_INVALIDINDEXNAME);
  LocalCursor closed(*fixture.database);
  closed.SetTableName("Items");
  EXPECT_EQ(CodeOf([&] { closed.FindKey({.record = values}); }), CAIRN_NOCURRREC);
}

}  // namespace
}  // namespace cairn
