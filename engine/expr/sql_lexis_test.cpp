// The shared lexical rules: where comments and quoted elements end, closed or not, in both ways of
// taking line breaks.
#include "engine/expr/sql_lexis.h"

#include <gtest/gtest.h>

#include <string>

namespace cairn::sql_lexis {
namespace {

TEST(SqlLexisTest, CommentsEndAtTheLineEndOrAfterTheirClose) {
  struct Case {
    std::string text;
    size_t at;
    bool comment;
    size_t end;
    bool closed;
  };
  const Case cases[] = {
      {"a -- note\nb", 2, true, 9, true},   // the line break is not the comment's
      {"a -- note", 2, true, 9, true},      // the text's end ends it too
      {"/* x\n y */b", 0, true, 10, true},  // a block comment spans lines
      {"/* x *", 0, true, 6, false},        // unclosed: to the end
      {"/*/", 0, true, 3, false},           // "/*/" does not close itself
      {"a - - b", 2, false, 0, false},      // no comment
      {"a /", 2, false, 0, false},          // "/" at the end
      {"a", 5, false, 0, false},            // past the end
  };
  for (const Case& c : cases) {
    const auto comment = CommentAt(c.text, c.at);
    ASSERT_EQ(comment.has_value(), c.comment) << c.text;
    if (!comment) continue;
    EXPECT_EQ(comment->end, c.end) << c.text;
    EXPECT_EQ(comment->closed, c.closed) << c.text;
  }
}

TEST(SqlLexisTest, QuotedElementsEndAtTheirCloseWithDoubledQuotesInside) {
  struct Case {
    std::string text;
    LineBreaks breaks;
    size_t end;
    bool closed;
  };
  const Case cases[] = {
      {"'it''s' x", LineBreaks::kAllowed, 7, true},
      {"\"a \"\"b\"\"\" x", LineBreaks::kAllowed, 9, true},
      {"[a]]b]", LineBreaks::kAllowed, 3, true},  // brackets have no escape
      {"''", LineBreaks::kAllowed, 2, true},
      {"'a''", LineBreaks::kAllowed, 4, false},  // a doubled quote at the end closes nothing
      {"'a\nb' x", LineBreaks::kAllowed, 5, true},
      {"'a\nb' x", LineBreaks::kEndTheLine, 2, false},
      {"[a\r\nb]", LineBreaks::kEndTheLine, 2, false},
      {"'open", LineBreaks::kEndTheLine, 5, false},
  };
  for (const Case& c : cases) {
    const Extent quoted = QuotedAt(c.text, 0, c.breaks);
    EXPECT_EQ(quoted.end, c.end) << c.text;
    EXPECT_EQ(quoted.closed, c.closed) << c.text;
  }
  EXPECT_EQ(ClosingOf('['), ']');
  EXPECT_EQ(ClosingOf('('), '\0');
}

}  // namespace
}  // namespace cairn::sql_lexis
