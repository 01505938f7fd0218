/*
 * Checks both lookups against one list of three texts, at the edges of its range and with near
 * misses, then against an empty list.
 */
#include "app/kit/core/code_texts.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kestal {
namespace {

const std::vector<std::string> kTexts = {"Work Sheet", "On Order", "Completed"};

TEST(CodeTextsTest, ACodeReadsAsItsTextAndAnyCodeOutsideTheTextsAsNothing) {
  // 0 and 4 sit just outside the three texts; the smallest int would overflow if 1 were subtracted
  // before the range test.
  struct Case {
    int code;
    const char* text;
  } const cases[] = {{1, "Work Sheet"},
                     {2, "On Order"},
                     {3, "Completed"},
                     {0, ""},
                     {4, ""},
                     {-1, ""},
                     {std::numeric_limits<int>::max(), ""},
                     {std::numeric_limits<int>::min(), ""}};
  for (const Case& c : cases) EXPECT_EQ(CodeText(kTexts, c.code), c.text) << c.code;
  EXPECT_EQ(CodeText({}, 1), "");
}

TEST(CodeTextsTest, ATextReadsAsItsCodeComparedExactlyAndAnyOtherTextAsZero) {
  struct Case {
    const char* text;
    int code;
  } const cases[] = {{"Work Sheet", 1}, {"On Order", 2}, {"Completed", 3}, {"on order", 0},
                     {"On Order ", 0},  {"On", 0},       {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(TextCode(kTexts, c.text), c.code) << c.text;
  // An empty text has no code of its own: it gets 0 here because no entry equals it.
  EXPECT_EQ(TextCode({}, ""), 0);
  EXPECT_EQ(TextCode({"Open", "Open"}, "Open"), 1) << "the first of two equal texts";
}

}  // namespace
}  // namespace kestal
