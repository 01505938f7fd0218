/*
 * Tests the LIKE and file-mask matchers in three ways: tables of written-out cases, long inputs
 * that unbounded backtracking could not finish, and random short inputs compared with simpler
 * matchers defined here. Locale 0 serves where plain byte order is wanted, kLikeEnglishUS where
 * accents should be ignored.
 */
#include "engine/core/values/str_like.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cairn {
namespace {

constexpr int32_t kLikeEnglishUS = 1033;

struct LikeCase {
  const char* text;
  const char* pattern;
  char escape;
  bool expected;
};

TEST(StrLike, Table) {
  // A pattern ending in its escape fails even for a text ending in that character: the escape is
  // skipped, the pattern is then at its terminator, and StrLike refuses to match there. With
  // "a%%_" the text "a" is used up before "_", and a pattern rest that is not only "%" cannot
  // match an empty text.
  const LikeCase cases[] = {
      {"", "%", 0, true},
      {"anything", "%", 0, true},
      {"", "", 0, true},
      {"a", "", 0, false},
      {"", "a", 0, false},
      {"", "_", 0, false},
      {"a", "a%", 0, true},
      {"abc", "a%", 0, true},
      {"bac", "a%", 0, false},
      {"abc", "%c", 0, true},
      {"abcd", "%c", 0, false},
      {"abc", "a_c", 0, true},
      {"ac", "a_c", 0, false},
      {"abbc", "a_c", 0, false},
      {"abc", "___", 0, true},
      {"abc", "____", 0, false},
      {"abcabc", "%b%b%", 0, true},
      {"abcab", "%b%c%b", 0, true},
      {"mississippi", "%iss%pi", 0, true},
      {"mississippi", "%iss%ppx", 0, false},
      {"", "%%", 0, true},  // only "%" left: matches the empty rest
      {"a", "a%%", 0, true},
      {"ab", "a%%_", 0, true},
      {"a", "a%%_", 0, false},
      {"ABC", "abc", 0, false},  // case counts
      {"100%", "100\\%", '\\', true},
      {"1000", "100\\%", '\\', false},
      {"100", "100\\%", '\\', false},
      {"a_c", "a\\_c", '\\', true},
      {"abc", "a\\_c", '\\', false},
      {"a\\c", "a\\\\c", '\\', true},
      {"50% off", "%\\%%", '\\', true},
      {"50 off", "%\\%%", '\\', false},
      {"ab", "ab\\", '\\', false},  // a trailing escape matches nothing
      {"ab\\", "ab\\", '\\', false},
      {"x%y", "x!%y", '!', true},
  };
  for (const LikeCase& c : cases) {
    EXPECT_EQ(StrLike(0, c.text, c.pattern, c.escape), c.expected) << c.text << " LIKE " << c.pattern;
  }
}

TEST(StrLike, LocaleComparesCharactersUnderItsCollation) {
  // Accents are ignored under a locale, not in byte order; case counts in both.
  EXPECT_TRUE(StrLike(kLikeEnglishUS, "r\xE9sum\xE9", "resum_", 0));
  EXPECT_TRUE(StrLike(kLikeEnglishUS, "r\xE9sum\xE9", "resume", 0));
  EXPECT_FALSE(StrLike(0, "r\xE9sum\xE9", "resume", 0));
  EXPECT_FALSE(StrLike(kLikeEnglishUS, "Resume", "resume", 0));
  // Control characters that the collation ignores never carry the match past the pattern.
  EXPECT_FALSE(StrLike(kLikeEnglishUS, "a\x01", "a", 0));
  // The escape leaves the pattern at its terminator, which a collation may find equal to an
  // ignored character; the terminator check in StrLike stops the match.
  EXPECT_FALSE(StrLike(kLikeEnglishUS, "a\x01", "a\\", '\\'));
}

TEST(StrLike, ManyPercentsStayFast) {
  const std::string text(3000, 'a');
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "%a";
  // The 200 pairs use up 200 of the 3000 letters, then the last "%" tries each remaining position
  // once. StrLike goes back only to the newest "%", so the work stays small. No time is measured:
  // an exponential matcher would simply not finish.
  pattern += "%b";
  EXPECT_FALSE(StrLike(0, text.c_str(), pattern.c_str(), 0));
  EXPECT_TRUE(StrLike(0, (text + "b").c_str(), pattern.c_str(), 0));
}

TEST(MatchesPattern, Table) {
  struct Case {
    const char* text;
    const char* mask;
    bool expected;
  };
  // For "abab" with "*ab", the first "ab" matches but leaves text over, so the star takes one
  // letter, then two, and the second "ab" ends both sides.
  const Case cases[] = {
      {"CUSTOMER.DAT", "*.dat", true},
      {"customer.dat", "*.DAT", true},
      {"customer.idx", "*.dat", false},
      {"", "*", true},
      {"", "**", true},
      {"", "", true},
      {"a", "", false},
      {"", "a", false},
      {"ab", "a*b", true},
      {"axxb", "a*b", true},
      {"abx", "a*b", false},
      {"abab", "*ab", true},
      {"aXbXc", "a*b*c", true},
      {"acb", "a*b*c", false},
      {"\xE9T\xC9", "\xC9t\xE9", true},  // case of the character set's accented letters
      {"a?c", "a?c", true},              // "?" is an ordinary character
      {"abc", "a?c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesPattern(c.text, c.mask), c.expected) << c.text << " ~ " << c.mask;
}

TEST(MatchesPattern, ManyStarsStayFast) {
  const std::string text = std::string(5000, 'a') + "c";
  std::string mask;
  for (int i = 0; i < 60; ++i) mask += "*a";
  EXPECT_FALSE(MatchesPattern(text, mask + "*b"));
  EXPECT_TRUE(MatchesPattern(text, mask + "*c"));
}

// The mask rules as first written: recursive, exponential, fine for short texts.
bool RecursiveMask(std::string_view text, std::string_view mask) {
  if (mask == "*") return true;
  // With the text used up, only stars may be left in the mask; testing for an empty mask first
  // keeps mask[0] valid.
  if (text.empty()) return mask.empty() || (mask[0] == '*' && RecursiveMask(text, mask.substr(1)));
  if (mask.empty()) return false;
  if (mask[0] == '*') return RecursiveMask(text, mask.substr(1)) || RecursiveMask(text.substr(1), mask);
  // Unlike MatchesPattern this compares case; the two agree because the random texts hold only
  // lower-case letters.
  return text[0] == mask[0] && RecursiveMask(text.substr(1), mask.substr(1));
}

// LIKE by dynamic programming over (text position, pattern position), without escapes.
bool ReferenceLike(const std::string& text, const std::string& pattern) {
  // match[t][p] says whether the text from t on matches the pattern from p on; the extra row and
  // column stand for the empty rests.
  std::vector<std::vector<bool>> match(text.size() + 1, std::vector<bool>(pattern.size() + 1, false));
  match[text.size()][pattern.size()] = true;
  for (size_t p = pattern.size(); p-- > 0;) {
    // Runs from the end down because "%" reads row t + 1 of the same column. For "a" against "%",
    // match[1][0] becomes true first and then makes match[0][0] true.
    for (size_t t = text.size() + 1; t-- > 0;) {
      if (pattern[p] == '%') {
        match[t][p] = match[t][p + 1] || (t < text.size() && match[t + 1][p]);
      } else {
        match[t][p] = t < text.size() && (pattern[p] == '_' || pattern[p] == text[t]) && match[t + 1][p + 1];
      }
    }
  }
  return match[0][0];
}

TEST(PatternMatchers, AgreeWithReferenceMatchersOnRandomInputs) {
  std::mt19937 random(11);
  auto random_text = [&](const char* alphabet, size_t alphabet_size, size_t max_length) {
    std::string text(random() % (max_length + 1), ' ');
    for (char& c : text) c = alphabet[random() % alphabet_size];
    return text;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string text = random_text("ab", 2, 8);
    const std::string mask = random_text("ab*", 3, 6);
    EXPECT_EQ(MatchesPattern(text, mask), RecursiveMask(text, mask)) << text << " ~ " << mask;
    const std::string pattern = random_text("ab%_", 4, 6);
    EXPECT_EQ(StrLike(0, text.c_str(), pattern.c_str(), 0), ReferenceLike(text, pattern))
        << text << " LIKE " << pattern;
  }
}

TEST(CharacterSteps, SingleBytePositionsAndLocaleComparison) {
  const char* text = "ab";
  const char* position = text;
  NextCharPos(kLikeEnglishUS, position);
  EXPECT_EQ(position, text + 1);
  EXPECT_EQ(CompareCharsMBCS(kLikeEnglishUS, "\xE9", "e"), 0);
  // As an unsigned byte 0xE9 ranks above "e", 0x65; as a signed char it would be negative and rank
  // below.
  EXPECT_EQ(CompareCharsMBCS(0, "\xE9", "e"), 1);
  // The 16-bit locale id drops the sort order: the phone book compares as German.
  EXPECT_EQ(CompareCharsMBCS(0x00010407, "\xE4", "a"), 0);
  // The collation puts "a" before "B", while byte order puts 97 after 66.
  EXPECT_EQ(CompareCharsLocale(kLikeEnglishUS, 'a', 'B'), -1);
  EXPECT_EQ(CompareCharsLocale(0, 'a', 'B'), 1);
}

}  // namespace
}  // namespace cairn
