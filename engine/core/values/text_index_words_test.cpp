/*
 * Checks the splitter and the word list through their public functions. The splitting tests
 * collect the sink's calls as pairs of word and position, so one comparison covers the text, the
 * order, the repeats and the offsets. Further tests pin the default stop words and character sets
 * by size and by their edge values, and the last one checks that values follow their words when an
 * insertion shifts them.
 */
#include "engine/core/values/text_index_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace cairn {
namespace {

using Words = std::vector<std::pair<std::string, int32_t>>;

// Copies each word into the result, because the splitter clears and reuses its buffer after the
// sink returns.
Words Split(std::string_view text, bool allowWildcard = false) {
  Words words;
  SplitTextIntoWords(text, DefaultTextIndexSpaceSet(), DefaultTextIndexIncludeSet(), allowWildcard,
                     [&](const std::string& word, int32_t first) { words.emplace_back(word, first); });
  return words;
}

TEST(TextIndexWords, DefaultSetsSplitAsDocumented) {
  const struct {
    std::string_view text;
    Words expected;
  } cases[] = {
      {"ABC-DEF", {{"ABC", 0}, {"DEF", 4}}},
      {"ABC'DEF", {{"ABCDEF", 0}}},  // apostrophe: neither space nor include
      {"  two  words ", {{"two", 2}, {"words", 7}}},
      {"", {}},
      {"---", {}},
      {"'x", {{"x", 1}}},             // first position is the first kept byte
      {"a*b", {{"a", 0}, {"b", 2}}},  // "*" is a space character without wildcards
      {"C:\\dir`x", {{"C", 0}, {"dir", 3}, {"x", 7}}},
      {"caf\xE9 \xFFz", {{"caf\xE9", 0}, {"z", 6}}},  // 255 is a dropped word byte
      {"snake_case 42", {{"snake_case", 0}, {"42", 11}}},
      {"repeat repeat", {{"repeat", 0}, {"repeat", 7}}},  // duplicates are the caller's business
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.expected) << c.text;
}

TEST(TextIndexWords, WildcardKeptOnlyWhenAllowed) {
  EXPECT_EQ(Split("acc* pay", true), (Words{{"acc*", 0}, {"pay", 5}}));
  EXPECT_EQ(Split("*", true), (Words{{"*", 0}}));
  EXPECT_EQ(Split("acc* pay", false), (Words{{"acc", 0}, {"pay", 5}}));
}

TEST(TextIndexWords, LongWordIndexedByItsFirstSixtyCharacters) {
  const std::string seventy(70, 'Q');
  // The 70 letters take positions 0 to 69 and the space 70, so "tail" starts at 71: bytes cut from
  // a long word still count towards later positions.
  const Words words = Split(seventy + " tail");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].first, std::string(60, 'Q'));
  EXPECT_EQ(words[1], (std::pair<std::string, int32_t>{"tail", 71}));
}

TEST(TextIndexWords, CallerSetsReplaceTheDefaults) {
  Words words;
  // Only "," separates; only digits are kept.
  SplitTextIntoWords("12 a,3-4", TextIndexCharSetOf(","), TextIndexCharSetOf("0123456789"), false,
                     [&](const std::string& word, int32_t first) { words.emplace_back(word, first); });
  // The space and "a" are dropped without ending the first word; the comma at 4 does end it. "3"
  // at 5 starts the next word, and the dropped "-" leaves "34" in one piece.
  EXPECT_EQ(words, (Words{{"12", 0}, {"34", 5}}));
}

TEST(TextIndexWords, DefaultParameters) {
  const auto stop = DefaultTextIndexStopWords();
  ASSERT_EQ(stop.size(), 22u);
  EXPECT_EQ(stop.front(), "A");
  EXPECT_EQ(stop.back(), "WILL");
  EXPECT_TRUE(std::is_sorted(stop.begin(), stop.end()));

  const auto space = DefaultTextIndexSpaceSet();
  const auto include = DefaultTextIndexIncludeSet();
  // The terms are the ranges 1..32, 42..47 and 58..62 plus the two single bytes, 45 in all.
  EXPECT_EQ(space.count(), 32u + 6u + 5u + 2u);
  EXPECT_FALSE(space.test(0));
  EXPECT_TRUE(space.test(' ') && space.test('*') && space.test('/') && space.test(':') && space.test('>'));
  EXPECT_FALSE(space.test('?') || space.test('\'') || space.test('@'));
  EXPECT_EQ(include.count(), 10u + 26u + 1u + 26u + 127u);
  EXPECT_TRUE(include.test(128) && include.test(254));
  EXPECT_FALSE(include.test(255) || include.test('-') || include.test(0));
  // The splitter looks at the space set first, so a byte in both sets would end a word and never
  // be kept.
  EXPECT_TRUE((space & include).none());
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

TEST(TextIndexWordList, WordsEqualIgnoringCaseShareOneEntry) {
  TextIndexWordList list;
  // Count mode: the entry starts at 0 and each occurrence adds 1 through the returned reference,
  // so "beta" and "BETA" together give 2.
  list.Add("beta", 0) += 1;
  list.Add("Alpha", 7);
  list.Add("BETA", 0) += 1;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Word(0), "Alpha");
  EXPECT_EQ(list.Value(0), 7);
  EXPECT_EQ(list.Word(1), "beta");
  EXPECT_EQ(list.Value(1), 2);
  EXPECT_EQ(list.Add("alpha", 99), 7);  // an entry keeps its value
}

}  // namespace
}  // namespace cairn
