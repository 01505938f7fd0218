// SQL text of expression trees: operators, extended operators, TRIM, CAST and EXTRACT forms, and
// folded constants.
#include "engine/expr/expression_sql_text.h"

#include <gtest/gtest.h>

#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_rewrite.h"

namespace cairn {
namespace {

TEST(ExpressionSqlText, RendersTheSourcePieces) {
  const struct {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"i = 1", "i = 1"},
      {"i<>1", "i <> 1"},
      {"EXTRACT(MONTH FROM d)", "EXTRACT(MONTH,d)"},
      {"TRIM(LEADING 'x' FROM s)", "TRIM(LEADING 'x',s)"},
      {"TRIM(BOTH 'x' FROM s)", "TRIM(BOTH 'x',s)"},
      {"i IN (1, 2, 3)", "i IN (1 , 2 , 3)"},
      {"i NOT IN (1)", "i NOT IN (1)"},
      {"i BETWEEN 1 AND 2", "i BETWEEN 1 AND 2"},
      {"s LIKE 'a%'", "s LIKE 'a%'"},
      {"s LIKE 'a\\%' ESCAPE '\\'", "s LIKE 'a\\%' ESCAPE '\\'"},
      {"NOT (i = 1)", "NOT i = 1"},
      {"-i + 1", "-i + 1"},
      {"s || 'x'", "s || 'x'"},
      {"SUBSTRING(s FROM 2 FOR 3)", "SUBSTRING(s,2,3)"},
      {"CAST(i AS CHAR(10))", "CAST(i,CHAR(10))"},
      {"NULLIF(i, 3)", "NULLIF(i,3)"},
      {"PI()", "PI()"},
  };
  for (const auto& c : cases) {
    eval_test::Harness h;
    auto tree = h.Compile(c.text);
    EXPECT_EQ(RenderExpression(tree.get()), c.rendered) << c.text;
  }
  EXPECT_EQ(RenderExpression(nullptr), "");
}

TEST(ExpressionSqlText, FoldedConstantsRenderAsNothing) {
  eval_test::Harness h(true);
  auto tree = h.Compile("i = 1 + 2");
  auto prepared = PrepareExpression(*tree, h.Context(eval_test::TestRecord()), false, false);
  EXPECT_EQ(RenderExpression(prepared.get()), "i = ");
}

}  // namespace
}  // namespace cairn
