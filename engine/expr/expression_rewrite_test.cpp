// Preparation tests: folded constants converted to the compared column's type where that is exact,
// compare tokens for "*" and LIKE prefixes, always-true patterns, case-insensitive marks; prepared
// trees give the same values as the trees they came from; and the tree utilities.
#include "engine/expr/expression_rewrite.h"

#include <gtest/gtest.h>

#include "engine/expr/expression_eval_test_support.h"
#include "engine/expr/expression_sql_text.h"

namespace cairn {
namespace {

using eval_test::Harness;
using eval_test::TestRecord;
using eval_test::ValueText;

// Tests tree preparation in two ways: by comparing a prepared tree's structure with an expected
// one, and by evaluating it on sample rows beside the tree it was made from. Shape, with
// OperatorText for the operators, flattens a tree into one short string, so a table row can state
// a whole expected tree. The tests compile a text through Harness, call PrepareExpression, and
// read a result from the root token, where EvaluateExpression leaves it. The last two tests cover
// the tree predicates and the edits that move subtrees, checking parent links as well as
// structure.
const char* OperatorText(uint8_t code) {
  switch (code) {
    case kOpEqual:
      return "=";
    case kOpNotEqual:
      return "<>";
    case kOpGreater:
      return ">";
    case kOpLess:
      return "<";
    case kOpGreaterOrEqual:
      return ">=";
    case kOpLessOrEqual:
      return "<=";
    case kOpAnd:
      return "AND";
    case kOpOr:
      return "OR";
    case kOpNot:
      return "NOT";
    case kOpLike:
      return "LIKE";
    case kOpNotLike:
      return "NOT-LIKE";
    case kOpInList:
      return "IN";
    case kOpBetween:
      return "BETWEEN";
    case kOpAdd:
      return "+";
    default:
      return "?";
  }
}

// Constants as values, columns by name, compare tokens as "cmp" with their partial length and
// case mark, functions by code.
std::string Shape(const TExpToken* token) {
  // An absent child prints as "_", so a token lacking an operand shows up in the failure text
  // instead of dereferencing null.
  if (token == nullptr) return "_";
  switch (token->Kind) {
    case kTokenConstant:
      return ValueText(*token);
    case kTokenColumn:
      return token->Name;
    case kTokenUnary:
      return std::string("(") + OperatorText(token->Code) + " " + Shape(token->Left.get()) + ")";
    case kTokenBinary:
    case kTokenCompare: {
      std::string out = "(";
      // The "cmp" prefix is what separates a compare token from a plain binary one with the same
      // operator: "s = 'Sm*'" gives "(cmp= p2 s 'Sm')", while "s = 'S*m'" stays "(= s 'S*m')".
      if (token->Kind == kTokenCompare) out += "cmp";
      out += OperatorText(token->Code);
      if (token->PartialLength != 0) out += " p" + std::to_string(token->PartialLength);
      if (token->CaseInsensitive) out += " ci";
      return out + " " + Shape(token->Left.get()) + " " + Shape(token->Right.get()) + ")";
    }
    // The remaining kinds keep their operands in Arguments. Functions print their numeric code, as
    // in "(fn46 s 2)", and the others their operator, as in "(BETWEEN i 1 5)".
    default: {
      std::string out = token->Kind == kTokenFunction ? "(fn" + std::to_string(token->Code)
                                                      : std::string("(") + OperatorText(token->Code);
      if (token->CaseInsensitive) out += " ci";
      for (const auto& argument : token->Arguments) out += " " + Shape(argument.get());
      return out + ")";
    }
  }
}

// The table fills this by position, so the field order matters: a lone third value sets
// no_partial_compare, and "false, true" sets case_insensitive.
struct PrepareCase {
  const char* text;
  const char* shape;
  bool no_partial_compare = false;
  bool case_insensitive = false;
};

TEST(ExpressionRewrite, PreparedShapes) {
  // Each row pairs a source text with its prepared shape. For LIKE 'abc\%%' with a backslash as
  // escape, the escaped "%" belongs to the prefix and the last one is the wildcard, so the
  // constant is 'abc%' and the partial length 4. The number rows show when conversion is allowed:
  // 7.0 becomes 7 for an integer column, but 2.7 stays, since rounding it would make some rows
  // match.
  const std::vector<PrepareCase> cases = {
      {"s = 'Sm*'", "(cmp= p2 s 'Sm')"},
      {"s = 'Sm*'", "(cmp= s 'Sm*')", true},
      {"s = 'S*m'", "(= s 'S*m')"},
      {"s = '**'", "(= TRUE TRUE)"},
      {"s <> '*'", "(<> TRUE TRUE)"},
      {"s = 'abc'", "(cmp= ci s 'abc')", false, true},
      {"s <> 'ab*'", "(cmp<> p2 ci s 'ab')", false, true},
      {"s LIKE 'abc%'", "(cmp= p3 s 'abc')"},
      {"s NOT LIKE 'ab%'", "(cmp<> p2 s 'ab')"},
      {"s LIKE 'a_c%'", "(LIKE s 'a_c%')"},
      {"s LIKE '%abc'", "(LIKE s '%abc')"},
      {"s LIKE '%'", "(<> s NULL)"},
      {"s NOT LIKE '%%'", "(= s NULL)"},
      {"s LIKE 'abc\\%%' ESCAPE '\\'", "(cmp= p4 s 'abc%')"},
      {"s LIKE 'a\\%b\\%%' ESCAPE '\\'", "(cmp= p4 s 'a%b%')"},
      {"UPPER(s) LIKE UPPER('ab%')", "(cmp= p2 ci (fn31 s) 'AB')"},
      {"UPPER(s) = UPPER('abc')", "(= ci (fn31 s) 'ABC')"},
      {"LOWER(s) = UPPER('abc')", "(= (fn32 s) 'ABC')"},
      {"-5 < i", "(< -5 i)"},
      {"i = 2.7", "(= i 2.7)"},
      {"i = 7.0", "(= i 7)"},
      {"si = 40000", "(= si 40000)"},
      {"w = -1", "(= w -1)"},
      {"i = TRUE", "(= i TRUE)"},
      {"bo = 7", "(= bo TRUE)"},
      {"f = 5000000000", "(= f 5000000000)"},
      {"ts = CAST('2024-02-28' AS DATE)", "(= ts 2024-02-28 00:00:00.000)"},
      {"d = CAST('2024-02-28 10:00' AS TIMESTAMP)", "(= d 2024-02-28 10:00:00.000)"},
      {"i = 1 + 2 * 3", "(= i 7)"},
      {"i + (2 * 3) > 10", "(> (+ i 6) 10)"},
      {"b = 1.23", "(= b 1.2300)"},
      {"b = 1.25", "(= b 1.2500)"},
      {"i IN (1.5, 2)", "(IN i 1.5 2)"},
      {"UPPER(s) IN (UPPER('a'), UPPER('b'))", "(IN ci (fn31 s) 'A' 'B')"},
      {"i BETWEEN 1 AND 2 + 3", "(BETWEEN i 1 5)"},
      {"s LIKE 'a%' AND NOT (i > 2 * 3)", "(AND (cmp= p1 s 'a') (NOT (> i 6)))"},
      {"LEFT(s, 1 + 1) = 'ab'", "(= (fn46 s 2) 'ab')"},
  };
  for (const auto& c : cases) {
    Harness h(true);
    auto tree = h.Compile(c.text);
    // Described before preparing and compared again afterwards, which proves that
    // PrepareExpression worked on a copy.
    const std::string before = DescribeExpression(tree.get());
    auto prepared = PrepareExpression(*tree, h.Context(TestRecord()), c.no_partial_compare, c.case_insensitive);
    EXPECT_EQ(Shape(prepared.get()), c.shape) << c.text;
    EXPECT_EQ(DescribeExpression(tree.get()), before) << "the input tree changed: " << c.text;
  }
}

TEST(ExpressionRewrite, PreparedTreesGiveTheSameValues) {
  // A column that is not set reads as NULL, so rows 1 and 2 test NULL for "si" while their other
  // columns hold values. The "abc%d" in row 1 is there for the escaped LIKE pattern.
  std::vector<TestRecord> records(4);
  records[0].Text("s", "Smith").Set<int32_t>("i", 7).Bcd("b", 12300, 2).Set<int16_t>("si", 3);
  records[1].Text("s", "abc%d").Set<int32_t>("i", 2).Bcd("b", 12400, 2);
  records[2].Text("s", "sm").Set<int32_t>("i", -5);
  // records[3]: every column NULL
  const char* const texts[] = {
      "s LIKE 'Sm%'",
      "s NOT LIKE 'abc%'",
      "s LIKE 'abc\\%%' ESCAPE '\\'",
      "-5 < i",
      "i IN (1, 2, 7)",
      "i BETWEEN 1 AND 2 + 5",
      "UPPER(s) = UPPER('smith')",
      "s = 'sm' OR i * 2 > 3 * 4",
      "s LIKE 'S%' AND i > 6",
      "s LIKE '%' OR i = 1",
      "i = 2.7",
      "b = 1.23",
      "si = 3.9",
      "si < 40000",
      "s LIKE '%%'",
      "s NOT LIKE '%'",
  };
  // The texts are picked so that rows land on both sides of a folded constant. "i BETWEEN 1 AND 2
  // + 5" folds its bound to 7, exactly row 0's value, and "i * 2 > 3 * 4" compares 14 with 12
  // there.
  for (const char* text : texts) {
    Harness h(true);
    auto tree = h.Compile(text);
    // Prepared once and then used for all rows, so the result may not depend on the record given
    // here.
    auto prepared = PrepareExpression(*tree, h.Context(TestRecord()), false, false);
    for (size_t i = 0; i < records.size(); ++i) {
      // Both trees run on the same record before either is read, because the next evaluation
      // overwrites the value held in the root token.
      EvaluateExpression(*tree, h.Context(records[i]));
      EvaluateExpression(*prepared, h.Context(records[i]));
      EXPECT_EQ(ValueText(*prepared), ValueText(*tree)) << text << " row " << i;
    }
  }
  // Where preparing changes the meaning on purpose: "*" is a wildcard of filters (unless partial
  // compares are off), and "=" with wildcards only matches every row, NULL included.
  const struct {
    const char* text;
    // An index into the records above: row 0 holds 'Smith', whose first two characters equal the
    // shortened constant 'Sm', and row 3 holds NULL.
    size_t row;
    const char* before;
    const char* after;
  } changed[] = {
      {"s = 'Sm*'", 0, "FALSE", "TRUE"},
      {"s = '**'", 3, "FALSE", "TRUE"},
  };
  for (const auto& c : changed) {
    Harness h(true);
    auto tree = h.Compile(c.text);
    auto prepared = PrepareExpression(*tree, h.Context(TestRecord()), false, false);
    EvaluateExpression(*tree, h.Context(records[c.row]));
    EvaluateExpression(*prepared, h.Context(records[c.row]));
    EXPECT_EQ(ValueText(*tree), c.before) << c.text;
    EXPECT_EQ(ValueText(*prepared), c.after) << c.text;
  }
}

// In a filter an integer column tested alone is compared with TRUE, which holds for every value
// that is not 0. Preparing must keep that meaning: the TRUE may not become the integer 1.
TEST(ExpressionRewrite, IntegerColumnsTestedAloneKeepEveryValueThatIsNotZero) {
  const struct {
    const char* column;
    // The values include the limits of the narrower types. 1 << 32 and 1 << 40 have 32 zero low
    // bits, so a comparison that cut them to 32 bits would see 0 and answer FALSE.
    std::vector<int64_t> values;
  } columns[] = {
      {"si", {0, 1, 2, -1, 32767, -32768}},
      {"w", {0, 1, 2, 40000, 65535}},
      {"i", {0, 1, 2, -1, 7, 2147483647}},
      {"li", {0, 1, 2, -1, int64_t{1} << 32, int64_t{1} << 40}},
  };
  // "#" stands for the column name. The forms put the bare column at the root, on either side of
  // AND, under NOT and OR, and against a list, since the truth test must survive in each position.
  const char* const forms[] = {"#", "# AND TRUE", "TRUE AND #", "NOT #", "# OR FALSE", "# AND # <> 7", "# IN (TRUE)"};
  for (const auto& c : columns) {
    std::vector<TestRecord> rows(c.values.size() + 1);  // the last row holds NULL
    for (size_t r = 0; r < c.values.size(); ++r) {
      const int64_t v = c.values[r];
      // The first letter of the column name selects the stored C++ type, so a column added to the
      // table needs a letter that maps to its own width. Without a matching letter the row would
      // stay NULL.
      if (c.column[0] == 's') rows[r].Set<int16_t>(c.column, static_cast<int16_t>(v));
      if (c.column[0] == 'w') rows[r].Set<uint16_t>(c.column, static_cast<uint16_t>(v));
      if (c.column[0] == 'i') rows[r].Set<int32_t>(c.column, static_cast<int32_t>(v));
      if (c.column[0] == 'l') rows[r].Set<int64_t>(c.column, v);
    }
    for (const char* form : forms) {
      std::string text = form;
      // Repeats from the start until no mark is left, because "# AND # <> 7" has two. It ends
      // because the column names contain no "#".
      for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#')) text.replace(at, 1, c.column);
      Harness h(true);
      auto tree = h.Compile(text, true);
      // Prepared with the row that holds 0 and then evaluated on all of them, so a value captured
      // from this row would show as a wrong answer for the others.
      auto prepared = PrepareExpression(*tree, h.Context(rows[0]), false, false);
      for (size_t r = 0; r < rows.size(); ++r) {
        EvaluateExpression(*tree, h.Context(rows[r]));
        EvaluateExpression(*prepared, h.Context(rows[r]));
        EXPECT_EQ(ValueText(*prepared), ValueText(*tree)) << text << " row " << r;
        // Comparing the two trees would miss an error they share, so the bare column is also
        // checked against the expected truth value.
        if (std::string(form) == "#") {
          // The bounds test must come first: the last row has no entry in the values, and its NULL
          // is expected to give FALSE.
          const bool non_zero = r < c.values.size() && c.values[r] != 0;
          EXPECT_EQ(ValueText(*prepared), non_zero ? "TRUE" : "FALSE") << text << " row " << r;
        }
      }
    }
  }
}

TEST(ExpressionRewrite, CaseInsensitiveComparePartial) {
  Harness h(true);
  auto tree = h.Compile("s = 'abc*'");
  // Preparation drops the "*" and leaves 'abc' with partial length 3 and the case mark. "ABCxyz"
  // then matches on "ABC", while "ABxyz" fails because its first three characters are "ABx".
  auto prepared = PrepareExpression(*tree, h.Context(TestRecord()), false, true);
  TestRecord r;
  r.Text("s", "ABCxyz");
  EvaluateExpression(*prepared, h.Context(r));
  EXPECT_EQ(ValueText(*prepared), "TRUE");
  r.Text("s", "ABxyz");
  EvaluateExpression(*prepared, h.Context(r));
  EXPECT_EQ(ValueText(*prepared), "FALSE");
}

TEST(ExpressionRewrite, Predicates) {
  Harness h;
  const struct {
    const char* text;
    // The flags stand in the order of the checks below. "SUM(i) > 1" has a column but none outside
    // the aggregate, while "SUM(i) > i" has one in both places. "COUNT(*)" counts as having a
    // column although it names none.
    bool columns, outside_aggregates, constants, text_search, aggregates, has_not;
  } cases[] = {
      {"i = 1", true, true, true, false, false, false},
      {"SUM(i) > 1", true, false, true, false, true, false},
      {"SUM(i) > i", true, true, false, false, true, false},
      {"NOT (1 = 2)", false, false, true, false, false, true},
      {"-i > 0", true, true, true, false, false, false},
      {"TEXTSEARCH('a' IN s)", true, true, true, true, false, false},
      {"COUNT(*) = 0", true, false, true, false, true, false},
  };
  for (const auto& c : cases) {
    auto tree = h.Compile(c.text);
    EXPECT_EQ(ExpressionHasColumns(tree.get()), c.columns) << c.text;
    EXPECT_EQ(HasColumnsOutsideAggregates(tree.get()), c.outside_aggregates) << c.text;
    EXPECT_EQ(ExpressionHasConstants(tree.get()), c.constants) << c.text;
    EXPECT_EQ(ExpressionHasTextSearch(tree.get()), c.text_search) << c.text;
    EXPECT_EQ(ExpressionHasAggregates(tree.get()), c.aggregates) << c.text;
    EXPECT_EQ(ExpressionHasNot(tree.get()), c.has_not) << c.text;
  }
  // A null tree is accepted and has no columns.
  EXPECT_FALSE(ExpressionHasColumns(nullptr));
}

TEST(ExpressionRewrite, TreeEdits) {
  Harness h;
  auto tree = h.Compile("5 < i");
  SwapCompareOperands(*tree);
  EXPECT_EQ(Shape(tree.get()), "(> i 5)");
  // The operator's text turns with it: a plan shows the comparison as it now reads.
  EXPECT_EQ(RenderExpression(tree.get()), "i > 5");
  auto at_least = h.Compile("5 <= i");
  SwapCompareOperands(*at_least);
  EXPECT_EQ(RenderExpression(at_least.get()), "i >= 5");
  EXPECT_EQ(FirstColumnToken(tree.get())->Name, "i");

  auto both = h.Compile("(i = 1) AND (s = 'x')");
  // These raw pointers stay usable after the swap, because it exchanges the owners of the two
  // tokens and does not recreate them. They have different parents, as SwapSubtrees requires.
  TExpToken* a = both->Left->Left.get();    // i
  TExpToken* b = both->Right->Right.get();  // 'x'
  ASSERT_TRUE(SwapSubtrees(*a, *b));
  EXPECT_EQ(Shape(both.get()), "(AND (= 'x' 1) (= s i))");
  EXPECT_EQ(a->Parent, both->Right.get());
  // The left comparison now holds only 'x' and 1, so the depth-first search finds its first column
  // in the right one.
  EXPECT_EQ(FirstColumnToken(both.get())->Name, "s");
  // Exchanging a token with its own child would make it a descendant of itself.
  EXPECT_FALSE(SwapSubtrees(*both->Left, *both->Left->Left));  // a subtree of the other is refused

  std::unique_ptr<TExpToken> joined;
  AndExpressions(joined, h.Compile("i = 1"));
  EXPECT_EQ(Shape(joined.get()), "(= i 1)");
  // The first call stored the expression as it was. This one has something to join, so a new AND
  // becomes the root, and the former root moves to its Left with its Parent updated.
  AndExpressions(joined, h.Compile("i2 = 2"));
  EXPECT_EQ(Shape(joined.get()), "(AND (= i 1) (= i2 2))");
  EXPECT_EQ(joined->Text, "AND");
  EXPECT_EQ(joined->Left->Parent, joined.get());
  FreeExpression(joined);
  EXPECT_EQ(joined, nullptr);

  // Compiled separately, so x and y share no tokens and can only be equal by content.
  auto x = h.Compile("i + 1 = 2");
  auto y = h.Compile("i + 1 = 2");
  auto z = h.Compile("i + 1 = 3");
  EXPECT_TRUE(SameExpression(x.get(), y.get()));
  EXPECT_FALSE(SameExpression(x.get(), z.get()));
  EXPECT_TRUE(SameExpression(nullptr, nullptr));
  EXPECT_FALSE(SameExpression(x.get(), nullptr));
}

}  // namespace
}  // namespace cairn
