/*
 * Checks the record bitmap by applying the same operations to it and to a plain vector of bools,
 * then comparing the two through one shared helper. The helper also reads the raw last word, so
 * stray bits that GetBit hides still show. Many of the sizes lie on or beside a multiple of 32,
 * where masks and word counts change. The bulk search is checked against repeated single steps,
 * and random inputs use fixed seeds so that a failure repeats.
 */
#include "engine/core/values/records_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace cairn {
namespace {

// Checks the bitmap against a plain model, including the invariant that nothing above Size
// is set (in the last word, and when the size grows again).
void ExpectMatches(const TRecordsBitmap& bitmap, const std::vector<bool>& model) {
  const auto size = static_cast<int32_t>(model.size()) - 1;  // model[0] is unused
  ASSERT_EQ(bitmap.GetSize(), size);
  // Rounds up to whole words: 0 gives 0, 32 gives 1 and 33 gives 2.
  ASSERT_EQ(bitmap.GetWordCount(), (size + 31) / 32);
  int32_t count = 0;
  for (int32_t n = 1; n <= size; ++n) {
    ASSERT_EQ(bitmap.GetBit(n), model[n]) << n;
    count += model[n] ? 1 : 0;
  }
  EXPECT_EQ(bitmap.Count(), count);
  EXPECT_FALSE(bitmap.GetBit(0));
  EXPECT_FALSE(bitmap.GetBit(size + 1));
  // Skipped for multiples of 32, where the last word has no spare bits; for size 0 there is no
  // last word and the index would be -1.
  if (size % 32 != 0) {
    // For size 33 the remainder is 1, so the mask is ~1 and covers the 31 bits after record 33.
    const uint32_t above = ~((1u << (size % 32)) - 1u);
    EXPECT_EQ(bitmap.Words()[bitmap.GetWordCount() - 1] & above, 0u) << "bits above Size";
  }
}

std::vector<bool> ModelOf(int32_t size) { return std::vector<bool>(static_cast<size_t>(size) + 1, false); }

TEST(RecordsBitmap, SizesAroundAWordBoundary) {
  for (int32_t size : {0, 1, 31, 32, 33, 63, 64, 65}) {
    TRecordsBitmap bitmap;
    bitmap.SetSize(size);
    auto model = ModelOf(size);
    ExpectMatches(bitmap, model);
    bitmap.SetAll();
    model.assign(model.size(), true);
    model[0] = false;
    ExpectMatches(bitmap, model);
    EXPECT_EQ(bitmap.Count(), size);
    bitmap.NotBits();
    model.assign(model.size(), false);
    ExpectMatches(bitmap, model);
    // With size 31, record 32 falls in the spare bit of the word in use, so only a range test
    // keeps it out; with size 32, record 33 would need a second word.
    for (int32_t n : {31, 32, 33}) {
      bitmap.SetBit(n);
      if (n <= size) model[n] = true;
    }
    ExpectMatches(bitmap, model);
    bitmap.SetBit(0);  // never set
    ExpectMatches(bitmap, model);
  }
}

TEST(RecordsBitmap, NotOfSize33LeavesTheRestOfTheWordZero) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(33);
  bitmap.NotBits();
  EXPECT_TRUE(bitmap.GetBit(33));
  EXPECT_EQ(bitmap.Words()[1], 1u);
  // Sizes 33 and 64 both use two words, so bits wrongly left set by NotBits would now show up as
  // records 34 to 64.
  bitmap.SetSize(64);
  for (int32_t n = 34; n <= 64; ++n) EXPECT_FALSE(bitmap.GetBit(n)) << n;
}

TEST(RecordsBitmap, ShrinkClearsAboveAndGrowthFindsZeros) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(40);
  // Shrinking to 10 must mask 11 and 32 out of the first word and clear 33 and 40 in the second;
  // 1, 5 and 10 remain, hence the count of 3.
  for (int32_t n : {1, 5, 10, 11, 32, 33, 40}) bitmap.SetBit(n);
  bitmap.SetSize(10);
  EXPECT_EQ(bitmap.Count(), 3);
  bitmap.SetSize(40);
  auto model = ModelOf(40);
  model[1] = model[5] = model[10] = true;
  ExpectMatches(bitmap, model);
  const int32_t allocated = bitmap.GetAllocatedBytes();
  bitmap.SetSize(1);
  EXPECT_EQ(bitmap.GetAllocatedBytes(), allocated);  // words are kept
  // Size 0 is the exception to keeping the words: the array becomes empty, and the byte count,
  // taken from its length, falls to 0.
  bitmap.SetSize(0);
  EXPECT_EQ(bitmap.GetAllocatedBytes(), 0);
  EXPECT_EQ(bitmap.GetWordCount(), 0);
}

TEST(RecordsBitmap, NextAndPriorSetBit) {
  TRecordsBitmap bitmap;
  bitmap.SetSize(100);
  for (int32_t n : {1, 31, 32, 33, 64, 65, 100}) bitmap.SetBit(n);
  struct Case {
    bool next;
    int32_t pos;
    int32_t count;
    bool found;
    int32_t result;
  };
  // From 0 the third set record is 32, after 1 and 31; an eighth does not exist among seven, so
  // pos stays 0. Starting at 101, one past the size, lets the downward search include record 100.
  const Case cases[] = {
      {true, 0, 1, true, 1},    {true, 1, 1, true, 31},      {true, 0, 3, true, 32},     {true, 31, 2, true, 33},
      {true, 33, 1, true, 64},  {true, 65, 1, true, 100},    {true, 100, 1, false, 100}, {true, 0, 7, true, 100},
      {true, 0, 8, false, 0},   {false, 101, 1, true, 100},  {false, 100, 1, true, 65},  {false, 101, 3, true, 64},
      {false, 33, 1, true, 32}, {false, 32, 2, true, 1},     {false, 1, 1, false, 1},    {false, 0, 1, false, 0},
      {false, 101, 7, true, 1}, {false, 101, 8, false, 101},
  };
  for (const Case& c : cases) {
    int32_t pos = c.pos;
    const bool found = c.next ? bitmap.NextSetBit(pos, c.count) : bitmap.PriorSetBit(pos, c.count);
    EXPECT_EQ(found, c.found) << c.next << " " << c.pos << " " << c.count;
    EXPECT_EQ(pos, c.result) << c.next << " " << c.pos << " " << c.count;
  }
  // Full words are counted whole.
  TRecordsBitmap full;
  full.SetSize(96);
  full.SetAll();
  int32_t pos = 0;
  // Two whole words account for 64 records and 6 more come from the third, giving 70.
  ASSERT_TRUE(full.NextSetBit(pos, 70));
  EXPECT_EQ(pos, 70);
  pos = 97;
  // Record 96 is the first one counted, so the fortieth is 96 - 39 = 57.
  ASSERT_TRUE(full.PriorSetBit(pos, 40));
  EXPECT_EQ(pos, 57);
}

// Several set bits at once are those NextSetBit gives one by one: from every start, into room for
// one, a few and more than are left, across word edges and up to the last bit of an odd size.
TEST(RecordsBitmap, NextSetBitsAreTheStepsOfNextSetBit) {
  std::mt19937 random(11);
  for (const int32_t size : {0, 1, 32, 33, 97}) {
    for (const int density : {1, 3, 100}) {
      TRecordsBitmap bitmap;
      bitmap.SetSize(size);
      for (int32_t n = 1; n <= size; ++n) {
        if (static_cast<int>(random() % 100) < 100 / density) bitmap.SetBit(n);
      }
      for (int32_t start = 0; start <= size + 1; ++start) {
        for (const size_t room : {size_t{1}, size_t{5}, static_cast<size_t>(size) + 2}) {
          SCOPED_TRACE(testing::Message()
                       << size << " bits, 1 in " << density << ", after " << start << ", room " << room);
          std::vector<int32_t> expected;
          for (int32_t pos = start; expected.size() < room && bitmap.NextSetBit(pos);) expected.push_back(pos);
          // Record numbers start at 1, so a remaining -1 reveals an entry that was counted but not
          // written.
          std::vector<int32_t> positions(room, -1);
          const int32_t found = bitmap.NextSetBits(start, positions);
          positions.resize(static_cast<size_t>(found));
          EXPECT_EQ(positions, expected);
        }
      }
    }
  }
}

TEST(RecordsBitmap, SetOperationsAgainstAModel) {
  std::mt19937 random(7);
  for (int32_t size : {31, 32, 33, 95}) {
    TRecordsBitmap a;
    TRecordsBitmap b;
    a.SetSize(size);
    b.SetSize(size);
    auto ma = ModelOf(size);
    auto mb = ModelOf(size);
    for (int32_t n = 1; n <= size; ++n) {
      // The comma ties both writes to the if, which keeps bitmap and model in step.
      if (random() % 3 == 0) a.SetBit(n), ma[n] = true;
      if (random() % 2 == 0) b.SetBit(n), mb[n] = true;
    }
    ExpectMatches(a, ma);

    TRecordsBitmap both;
    both.Assign(a);
    ExpectMatches(both, ma);
    both.AndBits(b);
    auto m_and = ma;
    for (int32_t n = 1; n <= size; ++n) m_and[n] = ma[n] && mb[n];
    ExpectMatches(both, m_and);

    TRecordsBitmap either;
    either.Assign(a);
    either.OrBits(b);
    auto m_or = ma;
    for (int32_t n = 1; n <= size; ++n) m_or[n] = ma[n] || mb[n];
    ExpectMatches(either, m_or);

    either.NotBits();
    for (int32_t n = 1; n <= size; ++n) m_or[n] = !m_or[n];
    ExpectMatches(either, m_or);

    either.ClearBit(size);
    m_or[size] = false;
    ExpectMatches(either, m_or);
    either.ClearAll();
    ExpectMatches(either, ModelOf(size));

    // Assigning a smaller bitmap shrinks and leaves nothing of the old bits above.
    TRecordsBitmap small;
    small.SetSize(5);
    small.SetBit(5);
    b.Assign(small);
    auto m_small = ModelOf(5);
    m_small[5] = true;
    ExpectMatches(b, m_small);
    b.SetSize(size);
    m_small.resize(static_cast<size_t>(size) + 1, false);
    ExpectMatches(b, m_small);
  }
}

}  // namespace
}  // namespace cairn
