// Keys of an index: NULL order in both directions, comparison ranges (a descending field mirrors
// an ascending one), stepped keys and the page size rule.
#include "engine/cursor/tree/index_key.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/database/table_definition.h"
#include "engine/cursor/tree/tree_test_support.h"

namespace cairn {
namespace {

using tree_testing::IndexSpec;
using tree_testing::kAmount;
using tree_testing::Row;
using tree_testing::TreeTable;

// The index is unique, so its keys carry no RecordID suffix. The tests below depend on that: keys
// built from different rows with the same amount are equal byte for byte.
IndexSpec AmountIndex(bool descending) {
  IndexSpec spec;
  spec.fields = {kAmount};
  spec.descending = {descending};
  spec.unique = true;
  return spec;
}

// Each call appends a new row to the table and takes the key from it; nullopt gives the key of a
// NULL amount.
std::vector<uint8_t> AmountKey(TreeTable& table, std::optional<int32_t> amount) {
  Row row;
  row.amount = amount;
  return table.KeyOf(table.Append(row));
}

TEST(IndexKey, NullSortsFirstAscendingAndLastDescending) {
  for (const bool descending : {false, true}) {
    TreeTable table(10, 1024, 0, AmountIndex(descending));
    const IndexKey& key = table.Key();
    const auto null = AmountKey(table, std::nullopt);
    const auto low = AmountKey(table, -5);
    const auto high = AmountKey(table, 7);
    // Each expected sign flips with the direction: NULL against -5 gives -1 in the ascending index
    // and 1 in the descending one.
    const int direction = descending ? -1 : 1;
    EXPECT_EQ(key.CompareKeys(null.data(), low.data()), -direction);
    EXPECT_EQ(key.CompareKeys(low.data(), high.data()), -direction);
    EXPECT_EQ(key.CompareKeys(high.data(), high.data()), 0);
  }
}

// The values of -3..3 (and NULL) that fall inside [start, end] under the index's order.
std::vector<int32_t> Inside(TreeTable& table, const std::vector<uint8_t>& start, const std::vector<uint8_t>& end) {
  std::vector<int32_t> inside;
  // Values are tried in numeric order whatever the index's direction, and NULL is added last, so
  // one expected list serves both directions.
  for (int32_t v = -3; v <= 3; ++v) {
    const auto key = AmountKey(table, v);
    if (table.Key().CompareKeys(key.data(), start.data()) >= 0 && table.Key().CompareKeys(key.data(), end.data()) <= 0)
      inside.push_back(v);
  }
  const auto null = AmountKey(table, std::nullopt);
  if (table.Key().CompareKeys(null.data(), start.data()) >= 0 && table.Key().CompareKeys(null.data(), end.data()) <= 0)
    inside.push_back(999);
  return inside;
}

TEST(IndexKey, ComparisonRangesHoldExactlyTheMatchingValues) {
  struct Case {
    uint8_t op;
    std::vector<int32_t> expected;  // of -3..3; 999 stands for NULL
  };
  const std::vector<Case> cases = {
      {5, {1, 2, 3}}, {6, {-3, -2, -1}}, {7, {0, 1, 2, 3}}, {8, {-3, -2, -1, 0}}, {3, {0}},
  };
  for (const bool descending : {false, true}) {
    TreeTable table(10, 1024, 0, AmountIndex(descending));
    for (const Case& c : cases) {
      // The start key is built anew for each case because BuildComparisonRange changes it in
      // place; end only needs its size, as these operators fill it in.
      auto start = AmountKey(table, 0);
      std::vector<uint8_t> end(start.size());
      IndexKey::ComparisonRange comparison;
      comparison.op = c.op;
      table.Key().BuildComparisonRange(comparison, start.data(), end.data());
      // For > 0 the ascending range runs from the key of 1 to the highest key, and the descending
      // one from the lowest key to the key of 1; both must hold 1, 2 and 3 without NULL.
      EXPECT_EQ(Inside(table, start, end), c.expected) << "op " << int(c.op) << " descending " << descending;
    }
    // = NULL gives the NULL keys only.
    auto start = AmountKey(table, std::nullopt);
    std::vector<uint8_t> end(start.size());
    IndexKey::ComparisonRange null_equal;
    null_equal.op = 3;
    null_equal.value_null = true;
    table.Key().BuildComparisonRange(null_equal, start.data(), end.data());
    // Only the flag byte of the NULL key is kept and the rest is opened from low to high, so a
    // value, whose flag is 1, falls outside.
    EXPECT_EQ(Inside(table, start, end), std::vector<int32_t>{999});
  }
}

TEST(IndexKey, SteppedKeysAndPageSizes) {
  TreeTable table(10, 1024, 0, AmountIndex(false));
  const IndexKey& key = table.Key();
  auto five = AmountKey(table, 5);
  auto stepped = five;
  // The key is one flag byte and four value bytes, so position 4 is its last byte and length 5 the
  // whole key.
  key.IncrementKeyAt(stepped.data(), 4, 5);
  EXPECT_EQ(stepped, AmountKey(table, 6));
  // Two steps down from 6 pass through 5 and must end on the key of 4.
  key.DecrementKeyAt(stepped.data(), 4, 5);
  key.DecrementKeyAt(stepped.data(), 4, 5);
  EXPECT_EQ(stepped, AmountKey(table, 4));
  // A carry: 255 in the last byte rolls into the byte before.
  auto carry = AmountKey(table, 255);
  // Byte 4 goes from 255 to 0 and byte 3 from 0 to 1, which is the key of 256.
  key.IncrementKeyAt(carry.data(), 4, 5);
  EXPECT_EQ(carry, AmountKey(table, 256));

  const std::vector<int32_t> small = {5, 256};
  // One length of 257 is enough to move to the larger page although 5 is listed as well, while 256
  // above still gets 4096.
  const std::vector<int32_t> middle = {5, 257};
  const std::vector<int32_t> large = {513};
  EXPECT_EQ(ChooseIndexPageSize(small), 4096);
  EXPECT_EQ(ChooseIndexPageSize(middle), 8192);
  EXPECT_EQ(ChooseIndexPageSize(large), 16384);
}

}  // namespace
}  // namespace cairn
