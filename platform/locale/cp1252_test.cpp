#include "platform/locale/cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

TEST(Cp1252, EveryByteSurvivesUtf16AndUtf8RoundTrips) {
  const std::string bytes = AllBytes();
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(bytes)), bytes);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(bytes)), bytes);
}

TEST(Cp1252, MapsTheSpecialBytesAndTheUndefinedOnes) {
  struct Case {
    uint8_t byte;
    char16_t unicode;
  };
  for (const Case& c :
       {Case{0x41, u'A'}, Case{0x80, 0x20AC}, Case{0x8A, 0x0160}, Case{0x92, 0x2019}, Case{0x9F, 0x0178},
        Case{0xA0, 0x00A0}, Case{0xFF, 0x00FF},
        // Undefined in the code page: kept as the C1 control of the same value.
        Case{0x81, 0x0081}, Case{0x8D, 0x008D}, Case{0x8F, 0x008F}, Case{0x90, 0x0090}, Case{0x9D, 0x009D}}) {
    EXPECT_EQ(Cp1252ToUnicode(c.byte), c.unicode) << int(c.byte);
    uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp1252(c.unicode, back));
    EXPECT_EQ(back, c.byte);
  }
  uint8_t byte;
  EXPECT_FALSE(UnicodeToCp1252(0x0080, byte));  // C1 control that the code page replaces by the euro
  EXPECT_FALSE(UnicodeToCp1252(0x4E2D, byte));
}

TEST(Cp1252, ReplacesWhatHasNoByte) {
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD"
                         "b"),
            "a?b");                                                  // CJK character
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80"), "?");                  // supplementary character
  EXPECT_EQ(Utf8ToCp1252("x\xC3"), "x?");                            // truncated sequence
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF", '#'), "##");                    // overlong form, byte by byte
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC 5"), "\x80 5");               // the euro sign has a byte
  EXPECT_EQ(Utf16ToCp1252(u"\xD83D\xDE00|\xD800|\xDC00"), "?|?|?");  // surrogates, paired or not
}

TEST(Cp1252, CaseMappingFollowsTheCharacterSetPairs) {
  struct Case {
    uint8_t lower;
    uint8_t upper;
  };
  for (const Case& c : {Case{'a', 'A'}, Case{'z', 'Z'}, Case{0xE0, 0xC0}, Case{0xE9, 0xC9}, Case{0xFE, 0xDE},
                        Case{0x9A, 0x8A}, Case{0x9C, 0x8C}, Case{0x9E, 0x8E}, Case{0xFF, 0x9F}}) {
    EXPECT_EQ(Cp1252UpperChar(c.lower), c.upper) << int(c.lower);
    EXPECT_EQ(Cp1252LowerChar(c.upper), c.lower) << int(c.upper);
  }
  // No single-byte counterpart, or not letters: unchanged both ways.
  for (uint8_t b : {uint8_t{0xDF}, uint8_t{0xB5}, uint8_t{0xF7}, uint8_t{0xD7}, uint8_t{'1'}, uint8_t{0x80}}) {
    EXPECT_EQ(Cp1252UpperChar(b), b) << int(b);
    EXPECT_EQ(Cp1252LowerChar(b), b) << int(b);
  }
  // Every mapping is reversible, so upper-casing never merges two upper-case letters.
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<uint8_t>(b);
    if (Cp1252UpperChar(byte) != byte) {
      EXPECT_EQ(Cp1252LowerChar(Cp1252UpperChar(byte)), byte) << b;
    }
  }
  std::string text =
      "Stra\xDF"
      "e \xE9t\xE9 \xFF";
  Cp1252UpperCase(text);
  EXPECT_EQ(text,
            "STRA\xDF"
            "E \xC9T\xC9 \x9F");
  char buffer[] = "MIX\xC9";
  Cp1252LowerCase(buffer);
  EXPECT_STREQ(buffer, "mix\xE9");
}

TEST(Cp1252, CompareTextIgnoresCase) {
  EXPECT_TRUE(Cp1252SameText("Vendor\xE9", "VENDOR\xC9"));
  EXPECT_FALSE(Cp1252SameText("Vendor", "Vendors"));
  EXPECT_EQ(Cp1252CompareText("abc", "ABD"), -1);
  EXPECT_EQ(Cp1252CompareText("b", "A"), 1);
  EXPECT_EQ(Cp1252CompareText("ab", "AB"), 0);
  EXPECT_EQ(Cp1252CompareText("ab", "ABC"), -1);
}

}  // namespace
}  // namespace platform
