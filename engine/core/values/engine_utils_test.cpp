/*
 * Pins down the edge cases of the engine's text, integer, path and naming helpers with literal
 * inputs and results. Most groups run a table of cases through one loop, and the streamed text
 * after an expectation identifies the row that failed. The tests share no state, and path cases
 * are spelled with a placeholder so that one table serves both delimiter conventions.
 */
#include "engine/core/values/engine_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/values/engine_utils_cstr.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/engine_utils_sql.h"
#include "engine/core/values/field_types.h"

namespace cairn {
namespace {

using Strings = std::vector<std::string>;

TEST(EngineUtils, BitsAndCharacterSets) {
  uint32_t value = 0;
  // 33 mod 32 is 1, so bit 1 is set and the value is 2; by the same rule bit 63 below reads bit
  // 31.
  SetBitState(value, 33, true);  // n mod 32
  EXPECT_EQ(value, 2u);
  EXPECT_TRUE(BitIsSet(value, 1));
  SetBitState(value, 31, true);
  EXPECT_TRUE(BitIsSet(value, 63));
  SetBitState(value, 1, false);
  EXPECT_EQ(value, 0x80000000u);

  // The length 6 is passed because the text holds a NUL, at which a plain literal would be cut.
  // The literal is split since "\xFFa" would be read as one longer hex escape.
  const CharSet set =
      TextToCharSet(std::string("cab\0\xFF"
                                "a",
                                6));
  EXPECT_TRUE(CharInSet(set, '\0'));
  EXPECT_FALSE(CharInSet(set, 'd'));
  // The second "a" of the input leaves no trace, as a set holds each character once.
  EXPECT_EQ(CharSetToText(set), "abc\xFF");  // ascending, character 0 left out
  EXPECT_EQ(set[0], 1u);                     // character 0 is bit 0 of byte 0
}

TEST(EngineUtils, CutAndSplit) {
  struct Case {
    const char* text;
    const char* delimiter;
    Strings tokens;
  };
  // Empty tokens at the start and in the middle are kept, but a delimiter at the very end adds
  // none: "a,b," gives two tokens and ",a" also gives two.
  const Case cases[] = {
      {"a,,b", ",", {"a", "", "b"}},      {"a,b,", ",", {"a", "b"}}, {",a", ",", {"", "a"}}, {"", ",", {}},
      {"a::b::c", "::", {"a", "b", "c"}}, {"a:b", "::", {"a:b"}},    {"abc", "", {"abc"}},  // an empty delimiter never
                                                                                            // occurs
  };
  for (const Case& c : cases) {
    // Starts with an old entry to prove that SplitText replaces the list's content, also when the
    // text is empty.
    Strings list = {"left over"};
    SplitText(c.text, c.delimiter, list);
    EXPECT_EQ(list, c.tokens) << c.text;
  }
  std::string text = "key=>value=>more";
  std::string token;
  // Cuts at the first delimiter only and drops it from both parts, so the later "=>" stays in the
  // text.
  CutToken(text, "=>", token);
  EXPECT_EQ(token, "key");
  EXPECT_EQ(text, "value=>more");
}

TEST(EngineUtils, TextPieces) {
  EXPECT_EQ(PadText("42", 5, '0'), "00042");
  // A text already longer than the width comes back whole; padding does not cut.
  EXPECT_EQ(PadText("123456", 5, '0'), "123456");
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  // Zero or negative counts give empty text here, whereas StrRepeat gives the text once.
  EXPECT_EQ(RepeatText("ab", 0), "");
  EXPECT_EQ(RepeatText("ab", -2), "");
  EXPECT_EQ(LeftText("abc", 2), "ab");
  EXPECT_EQ(LeftText("abc", 10), "abc");
  EXPECT_EQ(RightText("abc", 2), "bc");
  EXPECT_EQ(RightText("abc", 10), "abc");
  EXPECT_EQ(RightText("abc", 0), "");
  // The start is 1-based: position 2 is "b", and 3 characters from there are "bcd".
  EXPECT_EQ(MidText("abcdef", 2, 3), "bcd");
  // A count reaching past the end is cut to what is left, and a start past the end gives empty
  // text.
  EXPECT_EQ(MidText("abcdef", 5, 10), "ef");
  EXPECT_EQ(MidText("abcdef", 7, 1), "");
  EXPECT_EQ(TextPos("b", "abcb"), 2);
  EXPECT_EQ(TextPos("x", "abc"), 0);
  EXPECT_EQ(TextPos("", "abc"), 0);
  EXPECT_EQ(LastPos("b", "abcb"), 4);
  // Matches may overlap when searching for the last one: "aa" occurs in "aaa" at 1 and at 2.
  EXPECT_EQ(LastPos("aa", "aaa"), 2);
  EXPECT_EQ(LastPos("x", "abc"), 0);
  // Lone carriage returns and lone line feeds are removed as well as the pair.
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(TrimText(" \t a b \r\n"), "a b");
}

TEST(EngineUtils, UndoubleQuotes) {
  struct Case {
    char quote;
    const char* text;
    const char* expected;
  };
  // Each pair of quotes collapses to one: four apostrophes leave two, and three leave two because
  // the odd one has no partner.
  const Case cases[] = {
      {'\'', "it''s", "it's"},
      {'\'', "say \"\"hi\"\"", "say \"\"hi\"\""},  // only the apostrophe
      {'"', "say \"\"hi\"\"", "say \"hi\""},
      {'\0', "it''s \"\"x\"\"", "it's \"x\""},  // any other value: both
      {'\'', "''''", "''"},
      {'\'', "'''", "''"},  // scanned from the end
      {'\'', "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UndoubleQuotes(c.quote, c.text), c.expected) << c.text;
}

TEST(EngineUtils, NullTerminatedTexts) {
  // These must be arrays, not pointers to literals, as the trimming functions write into them.
  char text[] = "xxabcxx";
  StrTrimLeadingChar(text, 'x');
  EXPECT_STREQ(text, "abcxx");
  StrTrimTrailingChar(text, 'x');
  EXPECT_STREQ(text, "abc");
  char both[] = "--a-b--";
  StrTrimChar(both, '-');
  EXPECT_STREQ(both, "a-b");
  // The trailing pass already empties this text, so the leading pass meets only the terminator.
  char all[] = "xxx";
  StrTrimChar(all, 'x');
  EXPECT_STREQ(all, "");

  EXPECT_EQ(StrLeft("abc", 2), "ab");
  EXPECT_EQ(StrLeft("abc", 9), "abc");
  EXPECT_EQ(StrRight("abc", 2), "bc");
  EXPECT_EQ(StrRight("abc", 9), "abc");
  EXPECT_EQ(StrRepeat("ab", 3), "ababab");
  // A count below 1 still yields one copy.
  EXPECT_EQ(StrRepeat("ab", 0), "ab");
  EXPECT_EQ(StrPosition("c", "abcc"), 3);
  EXPECT_EQ(StrPosition("", "abc"), 0);
  EXPECT_EQ(StrPosition("z", "abc"), 0);
  EXPECT_EQ(StrOccurs("aa", "aaaa"), 2);
  // Matches start at offsets 0 and 2; the fifth "a" has no partner, so the count is the same as
  // for four.
  EXPECT_EQ(StrOccurs("aa", "aaaaa"), 2);
  EXPECT_EQ(StrOccurs("", "abc"), 0);
  EXPECT_EQ(StrReplace("aa", "b", "aaaaa"), "bba");
  EXPECT_EQ(StrReplaceLength("aa", "b", "aaaaa"), 3);
  EXPECT_EQ(StrReplace("a", "xyz", "banana"), "bxyznxyznxyz");
  // Three matches each grow by two characters: 6 + 3 * (3 - 1) = 12, the length of the text
  // expected above.
  EXPECT_EQ(StrReplaceLength("a", "xyz", "banana"), 12);
  EXPECT_EQ(StrReplace("", "x", "abc"), "abc");
  EXPECT_EQ(StrReplace("b", "b", "abc"), "abc");
}

TEST(EngineUtils, Integers) {
  // The largest int32 steps to 1 rather than to 0 or a negative number, so the results seen here
  // stay positive.
  EXPECT_EQ(IncrementWrapping(2147483647), 1);
  EXPECT_EQ(IncrementWrapping(0), 1);
  EXPECT_EQ(IncrementWrapping(41), 42);
  EXPECT_EQ(NegateInt(5), -5);
  EXPECT_EQ(RoundUpToMultiple(4096, 4096), 4096);
  EXPECT_EQ(RoundUpToMultiple(4097, 4096), 8192);
  EXPECT_EQ(RoundUpToMultiple(0, 32), 0);
  // Rounding goes up, towards positive infinity, so -5 moves to -4 and not to -8.
  EXPECT_EQ(RoundUpToMultiple(-5, 4), -4);
  // A multiple of 0 returns the value unchanged, where a plain division would be undefined.
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);
}

// Paths are written with the platform delimiter; D stands for it in the table below.
std::string P(std::string text) {
  // Replaces every capital D, so a text holding a real one, such as "customer.DAT", must not be
  // passed through here.
  for (char& c : text) {
    if (c == 'D') c = kPathDelimiterChar;
  }
  return text;
}

TEST(EnginePaths, Table) {
  struct Case {
    const char* what;
    std::string result;
    std::string expected;
  };
  // The functions run while the table is being built; the loop after it only compares, with "what"
  // naming the failed row.
  const Case cases[] = {
      {"remove ext, dot before the last delimiter", RemoveFileExt(P("c:Ddata.dirDcustomer"), ""),
       P("c:Ddata.dirDcustomer")},
      {"remove ext, any", RemoveFileExt("customer.dat", ""), "customer"},
      {"remove ext, matching in any case", RemoveFileExt("customer.dat", ".DAT"), "customer"},
      {"remove ext, other", RemoveFileExt("customer.dat", ".idx"), "customer.dat"},
      {"remove ext, none", RemoveFileExt("customer", ".dat"), "customer"},
      {"force ext, replaced", ForceFileExt("customer.dat", ".dat", ".bak"), "customer.bak"},
      {"force ext, appended", ForceFileExt("customer.txt", ".dat", ".bak"), "customer.txt.bak"},
      {"force ext, trimmed", ForceFileExt("  customer.DAT ", ".dat", ".bak"), "customer.bak"},
      {"include trailing", IncludeTrailingPathDelimiter(P(" Dtmp ")), P("DtmpD")},
      {"include trailing, present", IncludeTrailingPathDelimiter(P("DtmpD")), P("DtmpD")},
      {"include trailing, empty", IncludeTrailingPathDelimiter("  "), ""},
      {"remove trailing, one", RemoveTrailingPathDelimiter(P("DtmpDD")), P("DtmpD")},
      {"remove leading, one", RemoveLeadingPathDelimiter(P("DDtmp")), P("Dtmp")},
      {"trim trailing", TrimTrailingPathDelimiters(P("DDtmpDD ")), P("DDtmp")},
      {"trim leading", TrimLeadingPathDelimiters(P(" DDtmpDD")), P("tmpDD")},
      {"trim both", TrimPathDelimiters(P("DDaDbDD")), P("aDb")},
      {"trim both, only delimiters", TrimPathDelimiters(P("DDD")), ""},
      {"table name", TableFileName(P("c:DdataDcustomer.dat"), ".dat"), "customer"},
      {"table name, other ext", TableFileName(P("c:DdataDcustomer.dat"), ".idx"), "customer.dat"},
      {"table name, drive only", TableFileName("c:customer.dat", ""), "customer"},
      {"file name", ExtractFileName(P("DaDb.c")), "b.c"},
      {"file ext", ExtractFileExt(P("Da.dDb")), ""},
      {"alternative delimiters", NormalizePathDelimiters(std::string("a") + kAltPathDelimiterChar + "b"), P("aDb")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  EXPECT_TRUE(ContainsPath("c:customer"));
  // Both slashes count on every platform, so these two are written without P.
  EXPECT_TRUE(ContainsPath("data/customer"));
  EXPECT_TRUE(ContainsPath("data\\customer"));
  EXPECT_FALSE(ContainsPath("customer.dat"));
  for (const char* name : {"customer", "Customer 2", "x.y", "...a"}) EXPECT_TRUE(IsValidTableName(name)) << name;
  // The list holds std::string rather than char pointers so that "a\0b", built with its length 3,
  // keeps its NUL.
  for (const std::string& name :
       {std::string(), std::string(" "), std::string("\t"), std::string("."), std::string(".."), std::string("a/b"),
        std::string("a\\b"), std::string("c:a"), std::string("a\0b", 3), std::string("a\nb")}) {
    EXPECT_FALSE(IsValidTableName(name)) << name;
  }
  EXPECT_TRUE(IsMemoryDatabase(P("DmemoryD")));
  EXPECT_TRUE(IsMemoryDatabase("Memory"));
  EXPECT_TRUE(IsMemoryDatabase("MEMORY"));
  // Only outer delimiters are ignored; a folder called "memory" below another one is an ordinary
  // directory.
  EXPECT_FALSE(IsMemoryDatabase(P("DtmpDmemory")));
  EXPECT_FALSE(IsMemoryDatabase("Memory2"));
}

TEST(EngineNames, IdentifierCharacters) {
  EXPECT_TRUE(IsIdentStartChar('A'));
  EXPECT_TRUE(IsIdentStartChar('_'));
  // 0xFE is 254, the last byte accepted, and 0x80 the first of the upper range; 0xFF lies just
  // outside.
  EXPECT_TRUE(IsIdentStartChar('\xFE'));
  EXPECT_TRUE(IsIdentStartChar('\x80'));
  EXPECT_FALSE(IsIdentStartChar('\xFF'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_FALSE(IsIdentChar('$'));
  EXPECT_TRUE(IsIdentExtraChar('$'));
  EXPECT_TRUE(IsIdentExtraChar('@'));
  EXPECT_FALSE(IsIdentExtraChar('#'));
  for (char c : std::string("*+,-./:;<=>\\`")) EXPECT_TRUE(IsSpacePunctuation(c)) << c;
  // The space itself is not in the class, nor are "_" and the extra character "!".
  for (char c : std::string("a _!?")) EXPECT_FALSE(IsSpacePunctuation(c)) << c;
}

TEST(EngineNames, PlanWordsAndSqlTypeNames) {
  EXPECT_EQ(OptimizationText(0), "UN-OPTIMIZED");
  EXPECT_EQ(OptimizationText(2), "OPTIMIZED");
  // 3, -1 and 0 lie just outside the ranges of the three functions and have to give empty text.
  EXPECT_EQ(OptimizationText(3), "");
  EXPECT_EQ(JoinTypeText(2), "LEFT OUTER JOIN");
  EXPECT_EQ(JoinTypeText(-1), "");
  EXPECT_EQ(SetOperationText(1), "UNION");
  EXPECT_EQ(SetOperationText(6), "EXCEPT ALL");
  EXPECT_EQ(SetOperationText(0), "");

  struct Case {
    uint8_t type;
    uint8_t subtype;
    uint16_t size;
    int32_t scale;
    const char* expected;
  };
  // String rows pass length + 1 as the size, so 31 expects 30, while byte rows expect the size
  // itself. The cursor row checks a type without an SQL spelling.
  const Case cases[] = {
      {kFieldTypeString, 0, 31, 0, "VARCHAR(30)"},
      {kFieldTypeString, kSubtypeFixedChar, 11, 0, "CHAR(10)"},
      {kFieldTypeString, kSubtypeWide, 11, 0, "WIDECHAR(10)"},
      {kFieldTypeString, kSubtypeGuid, 39, 0, "GUID"},
      {kFieldTypeDate, 0, 4, 0, "DATE"},
      {kFieldTypeBlob, kSubtypeMemo, 8, 0, "MEMO"},
      {kFieldTypeBlob, kSubtypeGraphic, 8, 0, "GRAPHIC"},
      {kFieldTypeBlob, 0, 8, 0, "BLOB"},
      {kFieldTypeBoolean, 0, 2, 0, "BOOLEAN"},
      {kFieldTypeSmallInt, 0, 2, 0, "SMALLINT"},
      {kFieldTypeInteger, kSubtypeAutoInc, 4, 0, "AUTOINC"},
      {kFieldTypeInteger, 0, 4, 0, "INTEGER"},
      {kFieldTypeFloat, kSubtypeMoney, 8, 0, "MONEY"},
      {kFieldTypeFloat, 0, 8, 0, "FLOAT"},
      {kFieldTypeBcd, 0, 34, 4, "DECIMAL(0,4)"},
      {kFieldTypeBytes, 0, 16, 0, "BYTES(16)"},
      {kFieldTypeTime, 0, 4, 0, "TIME"},
      {kFieldTypeTimestamp, 0, 8, 0, "TIMESTAMP"},
      {kFieldTypeWord, 0, 2, 0, "WORD"},
      {kFieldTypeVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {kFieldTypeLargeInt, 0, 8, 0, "LARGEINT"},
      {kFieldTypeCursor, 0, 0, 0, ""},
  };
  // The type is cast to int because a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(SQLTypeName(c.type, c.subtype, c.size, c.scale), c.expected) << int(c.type);
}

}  // namespace
}  // namespace cairn
