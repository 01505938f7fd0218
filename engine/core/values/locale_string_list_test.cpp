/*
 * Exercises sorting, duplicate handling, the three kinds of search and whole-list equality, under
 * byte order and under US English. Within a test the steps build on the same list, so the expected
 * indexes depend on the calls before them and a step cannot be moved alone.
 */
#include "engine/core/values/locale_string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cairn {
namespace {

constexpr int32_t kUsEnglish = 1033;

TEST(LocaleStringList, SortedWithoutDuplicatesUnderTheLocale) {
  TLocaleStringList list;
  EXPECT_EQ(list.GetLocaleID(), 0);
  // Seven texts go in and four stay: "APPLE", "apple" and "Banana" equal an earlier item, whose
  // first spelling is the one kept.
  for (const char* text : {"pear", "Apple", "banana", "APPLE",
                           "\xE9"
                           "clair",
                           "apple", "Banana"})
    list.Add(text);
  // Byte order, case ignored: the accented word sorts after every ASCII letter.
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Apple", "banana", "pear",
                                                    "\xE9"
                                                    "clair"}));
  EXPECT_EQ(list.Add("PEAR"), 2);  // already present: its index, nothing added
  EXPECT_EQ(list.Count(), 4);

  list.SetLocaleID(kUsEnglish);  // sorted again: é sorts with e
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"Apple", "banana",
                                                    "\xE9"
                                                    "clair",
                                                    "pear"}));
  list.Add("eclair");  // equal to "éclair" when accents are ignored
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.IndexOf("ECLAIR"), 2);
  EXPECT_EQ(list.IndexOf("cherry"), -1);

  // Starting from -1 shows that Find writes the index even when it fails. "cherry" falls between
  // "banana" at 1 and the accented word at 2; "zzz" goes past the last item, giving the count.
  int32_t index = -1;
  EXPECT_FALSE(list.Find("cherry", index));
  EXPECT_EQ(index, 2);  // insertion position
  EXPECT_FALSE(list.Find("zzz", index));
  EXPECT_EQ(index, 4);
  list.Delete(0);
  EXPECT_EQ(list[0], "banana");
  list.Delete(10);  // out of range: ignored
  EXPECT_EQ(list.Count(), 3);
}

TEST(LocaleStringList, WildcardItemsMatchTextsThatBeginWithThem) {
  // Both locales run the same cases, because byte order and the collator apply the length limit in
  // different ways.
  for (int32_t locale : {0, kUsEnglish}) {
    TLocaleStringList list;
    list.SetLocaleID(locale);
    list.Add("ab*");
    list.Add("cd");
    list.Add("xyz*");
    struct Case {
      const char* text;
      bool found;
    };
    // "a" fails against "ab*" because two characters are compared and the terminator meets "b".
    // "cde" fails because "cd" has no star and is compared whole, while "xyzzy" needs only its
    // first three characters to match.
    for (const Case& c : {Case{"ab", true}, Case{"AB", true}, Case{"abc", true}, Case{"ABXYZ", true}, Case{"a", false},
                          Case{"cd", true}, Case{"CD", true}, Case{"cde", false}, Case{"xyzzy", true},
                          Case{"xy", false}, Case{"b", false}}) {
      int32_t index = -1;
      EXPECT_EQ(list.FindWildcard(c.text, index), c.found) << locale << " " << c.text;
    }
    int32_t index = -1;
    EXPECT_FALSE(list.Find("abc", index)) << "plain Find treats the * as a character";
  }
}

TEST(LocaleStringList, PrefixSearchStartsAtTheIndexGiven) {
  TLocaleStringList list;
  for (const char* text : {"alpha", "beta", "betamax", "gamma"}) list.Add(text);
  int32_t index = 0;
  // Both "beta" and "betamax" match on three characters. The first probe is 0 + (3 - 0) / 2 = 1,
  // so "beta" is the one returned; the "XXX" lies beyond the length and plays no part.
  ASSERT_TRUE(list.FindPrefix("BETXXX", index, 3));
  EXPECT_EQ(index, 1);
  index = 2;
  ASSERT_TRUE(list.FindPrefix("bet", index, 3));
  EXPECT_EQ(index, 2);  // the search never looks below the index passed in
  index = 0;
  // "bet" sorts before "del" at 1 and 2 and "gam" after it at 3, so the insertion place is 3.
  EXPECT_FALSE(list.FindPrefix("del", index, 3));
  EXPECT_EQ(index, 3);
  index = 99;
  EXPECT_FALSE(list.FindPrefix("alpha", index, 5));
  EXPECT_EQ(index, 4);
}

TEST(LocaleStringList, SameListsComparePositionByPosition) {
  TLocaleStringList a;
  TLocaleStringList b;
  EXPECT_TRUE(SameLocaleStringLists(0, nullptr, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(0, &a, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(0, nullptr, &b));
  EXPECT_TRUE(SameLocaleStringLists(0, &a, &b));
  a.Add("One");
  a.Add("two");
  b.Add("ONE");
  // The counts are 2 and 1 here, so the result is false before any item is compared.
  EXPECT_FALSE(SameLocaleStringLists(0, &a, &b));
  b.Add("TWO");
  EXPECT_TRUE(SameLocaleStringLists(0, &a, &b));
  TLocaleStringList c;
  // This list is sorted under another locale than a, yet the locale passed to the comparison
  // decides: 0xF3 differs from "O" by bytes but equals it in US English.
  c.SetLocaleID(kUsEnglish);
  c.Add("\xF3ne");
  c.Add("two");
  EXPECT_FALSE(SameLocaleStringLists(0, &a, &c));
  EXPECT_TRUE(SameLocaleStringLists(kUsEnglish, &a, &c));  // accents ignored
}

}  // namespace
}  // namespace cairn
