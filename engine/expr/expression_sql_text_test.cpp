// SQL text of expression trees: operators, extended operators, TRIM, CAST and EXTRACT forms, and
// folded constants.
#include "engine/expr/expression_sql_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_rewrite.h"

namespace cairn {
namespace {

// Compiles short expressions through the test harness and compares the SQL text they render to
// with fixed strings. The simple cases render the compiled tree directly, and the folding cases
// render the tree that PrepareExpression returns. The round trip compiles the rendered text a
// second time and compares both trees through TreeShape. The sub-select case builds its tokens by
// hand, so it depends on the renderer and not on the parser.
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
  // No source text compiles to a null tree, so this case stands outside the table.
  EXPECT_EQ(RenderExpression(nullptr), "");
}

// The shape of a tree: each token's kind and code with its operands and arguments, without the
// type checker's work values.
std::string TreeShape(const TExpToken* token) {
  // The dash keeps a missing operand visible, so a token with its operand on the left cannot have
  // the same shape as one with it on the right.
  if (token == nullptr) return "-";
  std::string shape = "(" + std::to_string(token->Kind) + ":" + std::to_string(token->Code);
  // Constants are compared by value and columns by text. Positions, types and sizes stay out of
  // the shape, because they may differ once the text has been rendered.
  if (token->Kind == kTokenConstant) shape += token->IsNull ? " null" : " " + ConstantValueText(*token);
  if (token->Kind == kTokenColumn) shape += " " + token->Text;
  if (token->Left || token->Right) shape += " " + TreeShape(token->Left.get()) + " " + TreeShape(token->Right.get());
  for (size_t i = 0; i < token->ArgumentCount(); ++i) {
    // Work values are skipped wherever they stand, but a null argument is kept and shows as a
    // dash.
    if (token->GetArgument(i) != nullptr && token->GetArgument(i)->Kind == 0) continue;
    shape += " " + TreeShape(token->GetArgument(i));
  }
  return shape + ")";
}

// What the renderer writes reads back as the same tree, and renders again as the same text.
TEST(ExpressionSqlText, RenderedTextReadsBackAsTheSameTree) {
  const char* const texts[] = {
      "LTRIM(s) = 'a'",
      "RTRIM(s) = 'a'",
      "ALLTRIM(s) = 'a'",
      "TRIM(TRAILING 'x' FROM s) = 'a'",
      "CASE WHEN i = 1 THEN 'a' WHEN i > 5 THEN 'b' ELSE 'c' END = s",
      "CASE i WHEN 1 THEN 'a' WHEN 2 THEN 'b' END = s",
      "CASE WHEN i = 1 THEN 2 END = i",
      "i IN (1, 2) AND s LIKE 'a%' AND i BETWEEN 1 AND 3",
  };
  for (const char* text : texts) {
    eval_test::Harness h;
    auto tree = h.Compile(text);
    const std::string rendered = RenderExpression(tree.get());
    // The second compile gets its own harness, while the first one stays alive because its tree is
    // still needed for the comparison.
    eval_test::Harness again;
    std::unique_ptr<TExpToken> back;
    // A text that does not compile throws. Catching it here records the failure with the rendered
    // text and lets the remaining texts run.
    try {
      back = again.Compile(rendered);
    } catch (const ECairnEngineError& error) {
      ADD_FAILURE() << text << " renders as " << rendered << ", which does not read: " << error.Message();
      continue;
    }
    EXPECT_EQ(TreeShape(back.get()), TreeShape(tree.get())) << text << " renders as " << rendered;
    // Rendering must settle after one pass: the selector form of CASE comes out as the searched
    // form, and that form must then reproduce itself exactly.
    EXPECT_EQ(RenderExpression(back.get()), rendered) << text;
  }
}

// IN with a sub-select: the holder gives the statement's text, which reads only in parentheses.
TEST(ExpressionSqlText, InWithASubSelectRendersItInParentheses) {
  for (const auto& [code, word] : {std::pair{kOpInSubSelect, "IN"}, std::pair{kOpNotInSubSelect, "NOT IN"}}) {
    TExpToken in;
    in.Kind = kTokenExtended;
    in.Code = code;
    in.Text = word;
    // A column token is written as its Text unchanged, so one whose Text is a whole statement can
    // act as the holder. The statement has parentheses of its own inside but none at the start, so
    // the outer pair must still be added.
    const auto column = [](const char* text) {
      auto token = std::make_unique<TExpToken>();
      token->Kind = kTokenColumn;
      token->Text = text;
      return token;
    };
    in.AddArgument(column("i"));
    in.AddArgument(column("SELECT a FROM t WHERE b IN (1 , 2)"));
    EXPECT_EQ(RenderExpression(&in), std::string("i ") + word + " (SELECT a FROM t WHERE b IN (1 , 2))");
  }
}

// A folded constant has no source text of its own: it renders as the literal of its value.
TEST(ExpressionSqlText, FoldedConstantsRenderTheirValue) {
  const struct {
    const char* text;
    const char* rendered;
  } cases[] = {
      {"i = 1 + 2", "i = 3"},
      {"i > -5", "i > -5"},
      {"li = 5000000000 * 2", "li = 10000000000"},
      {"f > 1.5 * 3", "f > 4.5"},
      {"f < 4 / 2", "f < 2.0"},
      {"f = 1e300 * 10", "f = 1e+301"},
      {"s = 'it''s' || ' ok'", "s = 'it''s ok'"},
      {"s = UPPER('abc')", "s = 'ABC'"},
      {"bo = (1 = 1)", "bo = TRUE"},
      {"i = CAST(NULL AS INTEGER)", "i = NULL"},
      {"b = CAST(1.25 AS DECIMAL(10,2)) + 1", "b = 2.25"},
      {"d = CAST('2024-02-28' AS DATE) + 1", "d = '2024-02-29'"},
      {"t = CAST('10:30' AS TIME) + 1500", "t = '10:30:01.500'"},
      {"ts = CAST('2024-02-28 10:30' AS TIMESTAMP) + 0", "ts = '2024-02-28 10:30'"},
      {"by = CAST('ab' AS BYTES(4))", "by = 'ab'"},
      {"m = 'memo' + ' text'", "m = 'memo text'"},
      {"i IN (1 + 1, 3)", "i IN (2 , 3)"},
      {"i BETWEEN 2 * 2 AND 10", "i BETWEEN 4 AND 10"},
      {"LEFT(s, 1 + 1) = 'ab'", "LEFT(s,2) = 'ab'"},
  };
  for (const auto& c : cases) {
    eval_test::Harness h(true);
    auto tree = h.Compile(c.text);
    // The folded tree is the returned one, so that is what gets rendered. In 4 / 2 the division of
    // two integers has type Float, hence 2.0, and adding 1500 to a time adds milliseconds, hence
    // 10:30:01.500.
    auto prepared = PrepareExpression(*tree, h.Context(eval_test::TestRecord()), true, false);
    EXPECT_EQ(RenderExpression(prepared.get()), c.rendered) << c.text;
  }
}

}  // namespace
}  // namespace cairn
