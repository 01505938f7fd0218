/*
 * Exercises ICU-backed comparison and case mapping through the public functions alone, so the
 * expected orders also rest on the collation data of the ICU in use. Tables of cases drive the
 * comparison and case-mapping tests; other tests check that long texts, one-character ranks and
 * unsupported locales agree with the same rules. The collators and tables are cached for the whole
 * process, so tests share them, and one test reads them from several threads at once.
 */
#include "platform/locale/collation.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/locale/locale_ids.h"

namespace platform {
namespace {

// Accents are ignored but case still decides between otherwise equal texts, so "a" and "A" differ
// under these flags and become equal only with kEngineNoCase.
constexpr uint32_t kEngine = kSortStringSort | kNormIgnoreNonSpace;
constexpr uint32_t kEngineNoCase = kEngine | kNormIgnoreCase;
constexpr uint32_t kTurkish = 0x041F;

TEST(Collation, FlagsChooseWhatCounts) {
  struct Case {
    uint32_t lcid;
    uint32_t flags;
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {kLocaleEnglishUS, kEngine, "apple", "Banana", -1},        // letters before case
      {kLocaleEnglishUS, kEngine, "r\xE9sum\xE9", "resume", 0},  // accents ignored
      {kLocaleEnglishUS, kEngine, "e", "f", -1},
      {kLocaleEnglishUS, kEngine, "\xE9", "f", -1},  // é sorts with e, not after z
      {kLocaleEnglishUS, kEngine, "a", "A", -1},     // case still counts
      {kLocaleEnglishUS, kEngineNoCase, "a", "A", 0},
      {kLocaleEnglishUS, kEngineNoCase, "R\xC9SUM\xC9", "resume", 0},
      {kLocaleEnglishUS, kEngine, "co-op", "coop", -1},                  // string sort: "-" counts
      {kLocaleEnglishUS, kNormIgnoreCase, "a.b", "AB", -1},              // word sort keeps names apart
      {kLocaleEnglishUS, kSortStringSort, "r\xE9sum\xE9", "resume", 1},  // tertiary: accents count
      {kLocaleEnglishUS, kNormIgnoreCase | kSortStringSort, "ABC", "abc", 0},
      {kLocaleEnglishUS, kEngine, "", "", 0},
      {kLocaleEnglishUS, kEngine, "", "a", -1},
      // Spanish: the traditional sort keeps "ch" as a letter after "c".
      {0x0C0A, kEngine, "chico", "cosa", -1},
      {0x040A, kEngine, "chico", "cosa", 1},
      // German: ü sorts as u; the phone book sorts it as "ue".
      {kLocaleGerman, kEngine, "M\xFCller", "Mueller", 1},
      {kLocaleGermanPhoneBook, kEngine, "M\xFCller", "Mueller", 0},
      {kLocaleGermanPhoneBook, kEngine, "M\xFCller", "Muller", -1},  // read as "Mueller"
  };
  // Each pair is compared in both directions, and swapping the arguments must flip the sign. A
  // kCompareFailed result of -2 matches no expected value, so an unsupported locale shows up as a
  // failure here.
  for (const Case& c : cases) {
    EXPECT_EQ(CollateCp1252(c.lcid, c.flags, c.a, c.b), c.expected) << c.lcid << " " << c.a << " " << c.b;
    EXPECT_EQ(CollateCp1252(c.lcid, c.flags, c.b, c.a), -c.expected) << c.lcid << " " << c.b << " " << c.a;
  }
}

// Each function has its own failure signal: kCompareFailed, a null table, an empty version or
// false. The in-place mapping must also leave the buffer as it was.
TEST(Collation, UnsupportedLocaleFails) {
  EXPECT_EQ(CollateCp1252(0x1234, kEngine, "a", "b"), kCompareFailed);
  EXPECT_EQ(CollateCp1252(kLocaleAnsiStandard, kEngine, "a", "b"), kCompareFailed);
  EXPECT_EQ(CollationCharRanks(0x1234, kEngine), nullptr);
  EXPECT_EQ(CaseMapTable(0x1234, true), nullptr);
  EXPECT_TRUE(CollatorVersion(0x1234).empty());
  char text[] = "abc";
  EXPECT_FALSE(LocaleCaseMapCp1252(0x1234, true, text, 3));
  EXPECT_STREQ(text, "abc");
}

TEST(Collation, LongTextsCompareBeyondTheInlineBuffer) {
  // The two texts agree for 1000 characters and differ only in the last one, so a comparison that
  // stopped early would return 0 instead of -1.
  const std::string a(1000, 'x');
  EXPECT_EQ(CollateCp1252(kLocaleEnglishUS, kEngine, a + "a", a + "b"), -1);
  EXPECT_EQ(CollateCp1252(kLocaleEnglishUS, kEngine, a, a), 0);
}

TEST(Collation, CharacterRanksAgreeWithTextComparison) {
  for (uint32_t lcid : {kLocaleEnglishUS, kLocaleGerman}) {
    const auto* ranks = CollationCharRanks(lcid, kEngine);
    ASSERT_NE(ranks, nullptr);
    // Comparing the pointers, not the contents, shows that the second call returns the kept table.
    EXPECT_EQ(ranks, CollationCharRanks(lcid, kEngine));  // built once
    // Steps of 3 and 7 sample 86 by 37 pairs per locale, from both halves of the byte range,
    // without comparing all 65,536.
    for (int x = 0; x < 256; x += 3) {
      for (int y = 1; y < 256; y += 7) {
        const char cx = static_cast<char>(x);
        const char cy = static_cast<char>(y);
        const int by_rank = (*ranks)[x] < (*ranks)[y] ? -1 : (*ranks)[x] > (*ranks)[y] ? 1 : 0;
        // The views carry an explicit length of 1 because x starts at 0, and a null-terminated
        // text would make that byte an empty text.
        EXPECT_EQ(by_rank, CollateCp1252(lcid, kEngine, std::string_view(&cx, 1), std::string_view(&cy, 1)))
            << x << " " << y;
      }
    }
    EXPECT_EQ((*ranks)[0xE9], (*ranks)['e']);  // é and e are one primary
    EXPECT_LT((*ranks)['e'], (*ranks)['f']);
  }
}

TEST(Collation, SharedCollatorsServeSeveralThreads) {
  // Each thread counts failures in its own element, so no lock is needed as long as the vector is
  // not resized.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      // Each thread alternates locales, so the shared cache and the per-thread memo both work.
      for (int i = 0; i < 300; ++i) {
        // Threads with an even t start with German and the others with the phone book, so both
        // collators are requested at the same time.
        const uint32_t lcid = (i + t) % 2 == 0 ? kLocaleGerman : kLocaleGermanPhoneBook;
        const int expected = lcid == kLocaleGerman ? 1 : 0;
        if (CollateCp1252(lcid, kEngine, "M\xFCller", "Mueller") != expected) ++wrong[t];
        if ((*CollationCharRanks(lcid, kEngine))[0xE9] != (*CollationCharRanks(lcid, kEngine))['e']) ++wrong[t];
      }
    });
  }
  // Joining comes first, so every count is final before it is read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// No version text is written into the test, only that it is present and stable between calls, so
// moving to another ICU does not break it.
TEST(Collation, VersionIsPinnedPerLocale) {
  const std::string version = CollatorVersion(kLocaleEnglishUS);
  EXPECT_FALSE(version.empty());
  EXPECT_EQ(version, CollatorVersion(kLocaleEnglishUS));
  EXPECT_FALSE(CollatorVersion(kLocaleGermanPhoneBook).empty());
  EXPECT_FALSE(IcuVersion().empty());
}

TEST(Collation, CaseMappingKeepsTextLength) {
  struct Case {
    uint32_t lcid;
    bool upper;
    const char* in;
    const char* out;
  };
  // The literals are split after \xDF because a hex escape takes in every hex digit that follows,
  // and the next letter "e" is one.
  const Case cases[] = {
      {kLocaleEnglishUS, true,
       "stra\xDF"
       "e \xE9t\xE9 \xFF \x9C",
       "STRA\xDF"
       "E \xC9T\xC9 \x9F \x8C"},
      {kLocaleEnglishUS, false, "\xC9T\xC9 \x9F ABC", "\xE9t\xE9 \xFF abc"},
      // Turkish dotted capital I and dotless small i have no byte: those letters stay.
      {kTurkish, true, "istanbul", "iSTANBUL"},
      {kTurkish, false, "ISTANBUL", "Istanbul"},
      {kLocaleGerman, true, "\xE4\xF6\xFC", "\xC4\xD6\xDC"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // The mapping works in place, so each case runs on its own copy; a refused locale ends the
    // test here.
    ASSERT_TRUE(LocaleCaseMapCp1252(c.lcid, c.upper, text.data(), text.size()));
    EXPECT_EQ(text, c.out) << c.lcid << " " << c.in;
  }
}

}  // namespace
}  // namespace platform
