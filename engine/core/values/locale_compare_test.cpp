/*
 * Pins down the exact results of the byte, character, text and case-mapping functions, mostly
 * through tables of inputs and expected values. Locale 0 rows stand beside rows for real locales,
 * so the same pair can show both orders: "B" against "a" is -1 by bytes and 1 in US English. The
 * text comparison tests pass heap copies made by Exact, and the case-mapping test also runs its
 * in-place overloads on such a copy. Characters above 0x7F are written as hex escapes, so the
 * input bytes do not depend on the encoding of the source.
 */
#include "engine/core/values/locale_compare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace cairn {
namespace {

constexpr int32_t kAnsi = 0;
constexpr int32_t kEnglishUS = 1033;
constexpr int32_t kGerman = 1031;
// The low 16 bits are 0x0407, which is 1031, the same language as kGerman; the higher bits pick a
// different sort order for it.
constexpr int32_t kGermanPhoneBook = 0x00010407;
constexpr int32_t kTurkish = 0x041F;

// A heap copy of exactly the text and its terminator, so that reading past it is caught.
std::unique_ptr<char[]> Exact(const char* text) {
  // The terminator is the last byte of the allocation, so a memory checker can report a read of
  // even one byte more.
  const size_t size = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(size);
  std::memcpy(copy.get(), text, size);
  return copy;
}

TEST(CompareBytes, OrdersUnsignedBytes) {
  struct Case {
    const char* a;
    const char* b;
    uint16_t count;
    bool descending;
    int expected;
  };
  // In the 0xE9 row the bytes are 233 and 122; read as signed, 0xE9 would be -23 and the result
  // would flip to -1.
  const Case cases[] = {
      {"abc", "abc", 3, false, 0}, {"abd", "abc", 3, false, 1}, {"abc", "abd", 3, false, -1},
      {"abd", "abc", 3, true, -1}, {"abc", "abd", 2, false, 0}, {"\xE9", "z", 1, false, 1},  // unsigned
      {"x", "y", 0, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareBytes(c.a, c.b, c.count, c.descending), c.expected) << c.a << c.b;
  EXPECT_EQ(CompareBytes(nullptr, "a", 1), 1);
}

TEST(LocaleCompareText, ByteOrderAgainstALocale) {
  struct Case {
    int32_t locale;
    const char* a;
    const char* b;
    bool case_insensitive;
    int expected;
  };
  // The "M\xFCller" rows differ only by sort order. Plain German treats 0xFC as "u" with its
  // accent ignored, so "l" meets "e" and the result is 1; the phone book order expands it to "ue",
  // which makes the texts equal. In "co-op" the hyphen meets the second "o" and sorts before it,
  // because punctuation counts.
  const Case cases[] = {
      // Byte order: upper case before lower case, accented letters after "z".
      {kAnsi, "B", "a", false, -1},
      {kAnsi, "\xE9t\xE9", "ete", false, 1},
      {kAnsi, "\xE9t\xE9", "fa", false, 1},
      {kAnsi, "abc", "ABC", false, 1},
      {kAnsi, "abc", "ABC", true, 0},
      {kAnsi, "\xE9t\xE9", "\xC9T\xC9", true, 0},  // the character set's own upper case
      {kAnsi, "ab", "abc", false, -1},             // the terminator takes part
      {kAnsi, "", "", false, 0},
      // A locale: letters first, accents ignored, case counts only when asked.
      {kEnglishUS, "B", "a", false, 1},
      {kEnglishUS, "\xE9t\xE9", "fa", false, -1},
      {kEnglishUS, "\xE9t\xE9", "ete", false, 0},
      {kEnglishUS, "abc", "ABC", false, -1},
      {kEnglishUS, "abc", "ABC", true, 0},
      {kEnglishUS, "co-op", "coop", false, -1},
      {kGerman, "M\xFCller", "Mueller", true, 1},
      {kGermanPhoneBook, "M\xFCller", "Mueller", true, 0},
      {kGermanPhoneBook, "m\xFCller", "MUELLER", true, 0},
      {0x1234, "a", "b", false, -2},  // unsupported locale: the failure value
  };
  for (const Case& c : cases) {
    auto a = Exact(c.a);
    auto b = Exact(c.b);
    EXPECT_EQ(LocaleCompareText(c.locale, a.get(), b.get(), c.case_insensitive, 0), c.expected)
        << c.locale << " " << c.a << " " << c.b;
  }
}

TEST(LocaleCompareText, MaxLengthComparesPrefixesAndStopsAtTheTerminator) {
  for (int32_t locale : {kAnsi, kEnglishUS}) {
    auto abc = Exact("abc");
    auto abd = Exact("abd");
    auto ab = Exact("ab");
    EXPECT_EQ(LocaleCompareText(locale, abc.get(), abd.get(), false, 2), 0) << locale;
    EXPECT_EQ(LocaleCompareText(locale, abc.get(), abd.get(), false, 3), -1) << locale;
    // With a limit of 2 the texts are equal prefixes; with 3 the terminator of "ab" meets "c",
    // which makes it less.
    EXPECT_EQ(LocaleCompareText(locale, ab.get(), abc.get(), false, 2), 0) << locale;
    EXPECT_EQ(LocaleCompareText(locale, ab.get(), abc.get(), false, 3), -1) << locale;
    // Longer than both texts: nothing past the terminators is read.
    auto ab2 = Exact("ab");
    // The two copies are separate three-byte allocations, so a limit of 500 must stop at the
    // shared terminator rather than run on.
    EXPECT_EQ(LocaleCompareText(locale, ab.get(), ab2.get(), false, 500), 0) << locale;
    EXPECT_EQ(LocaleCompareText(locale, ab.get(), ab2.get(), true, 500), 0) << locale;
  }
}

TEST(LocaleCompareChars, ByteOrderAgainstALocale) {
  // By bytes 0xE9 is 233 and "f" is 102; in the locale the letter sorts as an "e".
  EXPECT_EQ(LocaleCompareChars(kAnsi, '\xE9', 'f'), 1);
  EXPECT_EQ(LocaleCompareChars(kEnglishUS, '\xE9', 'f'), -1);
  EXPECT_EQ(LocaleCompareChars(kEnglishUS, '\xE9', 'e'), 0);
  EXPECT_EQ(LocaleCompareChars(kAnsi, 'a', 'B'), 1);
  EXPECT_EQ(LocaleCompareChars(kEnglishUS, 'a', 'B'), -1);
  // There is no flag for ignoring case here, so case breaks the tie and lower case comes first,
  // the reverse of byte order.
  EXPECT_EQ(LocaleCompareChars(kEnglishUS, 'a', 'A'), -1);
  EXPECT_EQ(LocaleCompareChars(0x1234, 'a', 'b'), -2);
}

TEST(LocaleCaseMapping, ByteOrderAndLocales) {
  struct Case {
    int32_t locale;
    bool upper;
    const char* in;
    const char* out;
  };
  // The literals are split after 0xDF because a hex escape takes in every hex digit that follows,
  // and the "e" or "E" would become part of it. 0xDF has no single-byte upper case and stays as it
  // is, while 0xFF maps to 0x9F, so the pairs are not all a fixed 0x20 apart.
  const Case cases[] = {
      {kAnsi, true,
       "stra\xDF"
       "e \xE9t\xE9 \xFF",
       "STRA\xDF"
       "E \xC9T\xC9 \x9F"},
      {kAnsi, false, "\xC9T\xC9 ABC", "\xE9t\xE9 abc"},
      {kEnglishUS, true,
       "stra\xDF"
       "e \xE9t\xE9",
       "STRA\xDF"
       "E \xC9T\xC9"},
      {kTurkish, true, "iz", "iZ"},  // the dotted capital I has no byte
      {kGermanPhoneBook, false, "\xC4RGER", "\xE4rger"},
      {0x1234, true, "abc", "abc"},  // unsupported locale: unchanged
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    auto buffer = Exact(c.in);
    if (c.upper) {
      LocaleUpperCase(c.locale, text);
      LocaleUpperCase(c.locale, buffer.get());
    } else {
      LocaleLowerCase(c.locale, text);
      LocaleLowerCase(c.locale, buffer.get());
    }
    // The string overload is compared over its full length, so a changed size would show; the
    // buffer is compared up to its terminator.
    EXPECT_EQ(text, c.out) << c.locale << " " << c.in;
    EXPECT_STREQ(buffer.get(), c.out) << c.locale << " " << c.in;
  }
}

TEST(CompareShortText, IgnoresCaseButNotPunctuation) {
  EXPECT_EQ(CompareShortText(".dat", ".DAT"), 0);
  EXPECT_EQ(CompareShortText("customer", "CUSTOMERS"), -1);
  EXPECT_EQ(CompareShortText("b", "A"), 1);
  // Only the inequality matters here, so the sign is left open.
  EXPECT_NE(CompareShortText("a.b", "ab"), 0);
  EXPECT_EQ(CompareShortText("", ""), 0);
}

}  // namespace
}  // namespace cairn
