// Parser tests: trees of texts that parse, and the exact message and position of texts that fail.
#include "engine/expr/expression_parser.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"

namespace cairn {
namespace {

// The options of a filter: LIKE, BETWEEN, IN and IS NULL are read, while aggregates, *,
// parameters, sub-selects and qualified names are refused.
constexpr ParseOptions kFilter = kAllowExtendedOperators;
constexpr ParseOptions kSql = kAllowAggregates | kAllowAllColumns | kAllowExtendedOperators | kAllowParameters |
                              kAllowSubSelects | kAllowQualifiedNames;

// Keeps what the tests look at afterwards: the source text of the sub-select and the parent it was
// created with.
class FakeQuery : public ExpObject {
 public:
  std::string text;
  ExpObject* parent = nullptr;
};

// A statement double: collects parameters and parses a sub-select as the tokens up to the
// closing parenthesis.
class FakeStatement : public ExpStatement {
 public:
  // Addresses only: the tokens belong to the tree, so these may be read only while that tree is
  // alive.
  std::vector<TExpToken*> parameters;
  // Held by pointer so that the reference CreateSubQuery returns stays valid when a second
  // sub-select makes the vector grow.
  std::vector<std::unique_ptr<FakeQuery>> queries;

  void AddParameter(TExpToken& parameter) override { parameters.push_back(&parameter); }
  ExpObject& CreateSubQuery(ExpObject* parent) override {
    queries.push_back(std::make_unique<FakeQuery>());
    queries.back()->parent = parent;
    return *queries.back();
  }
  // On entry SELECT is the current token and on return the closing parenthesis is, left for the
  // parser to consume.
  void ParseSubQuery(ExpObject& sub_query, ExpObject* parent, TExpressionParser& parser) override {
    auto& query = static_cast<FakeQuery&>(sub_query);
    // The parser must name the same parent here as it did when it had the query created.
    EXPECT_EQ(query.parent, parent);
    // While the sub-select is read, new tokens have to be stamped with the inner query, so the
    // parser must have switched its owner before this call.
    EXPECT_EQ(parser.OwnerQuery, &sub_query);
    parser.MarkStatementStart();
    while (!parser.TokenTypeIs(')') && !parser.TokenTypeIs(kTokenTypeEnd)) parser.NextToken();
    // The text ends with the token before the current one, so with the parenthesis current it is
    // "SELECT a FROM t" without the parenthesis.
    query.text = parser.GetStatementText();
  }
  std::string SubQueryText(const ExpObject& sub_query) const override {
    // The cast holds because the queries the parser knows here all come from CreateSubQuery, which
    // makes only FakeQuery objects.
    return static_cast<const FakeQuery&>(sub_query).text;
  }
};

class FakeFunctions : public CustomFunctionCatalog {
 public:
  std::vector<CustomFunctionDescriptor> functions;
  const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const override {
    for (const auto& function : functions) {
      // Case is ignored, so NOW2() finds Now2. The sizes must agree as well, since strncasecmp
      // alone would accept a prefix such as "Twi" for Twice.
      if (function.name.size() == name.size() && strncasecmp(function.name.data(), name.data(), name.size()) == 0) {
        return &function;
      }
    }
    return nullptr;
  }
};

// Either the tree or the message is filled: the parse raises before the tree is assigned, so after
// an error tree and rest are empty, and after a success line, column and code stay 0.
struct ParseOutcome {
  std::string tree;     // DescribeExpression, empty on error
  std::string rest;     // text of the token left current
  std::string message;  // the error's context message, empty on success
  int32_t line = 0;
  int32_t column = 0;
  uint16_t code = 0;
};

// Takes the parser from the caller so that a test can run several texts through one object, or set
// it up in its own way.
ParseOutcome Parse(TExpressionParser& parser, const std::string& text, ParseOptions options) {
  ParseOutcome outcome;
  try {
    parser.SetSource(text, 1, 1);
    // The expression levels begin with the current token, so the first one has to be read before
    // the call.
    parser.NextToken();
    auto tree = parser.ParseOrExpression(options);
    // The tree dies with this block, so it is turned into text here. For a sub-select that text
    // comes from the statement, which must still be alive at this point.
    outcome.tree = DescribeExpression(tree.get());
    // Text after the expression is no error at this level: "Price * 2 extra" gives the tree (*
    // Price 2) and leaves "extra" current. Refusing it is up to the caller.
    outcome.rest = parser.TokenText();
  } catch (const ECairnEngineError& error) {
    outcome.message = error.ErrorMessage();
    outcome.line = error.Line();
    outcome.column = error.Column();
    outcome.code = error.Code();
  }
  return outcome;
}

// Builds a new parser for each text, so the cases of a table cannot influence each other. No
// statement is given, as for a cursor.
ParseOutcome ParseFilter(const std::string& text) {
  TExpressionParser parser;
  parser.ErrorCode = CAIRN_INVALIDFILTER;
  parser.ObjectText = "filter expression";
  parser.TableName = "customer";
  return Parse(parser, text, kFilter);
}

ParseOutcome ParseSql(const std::string& text) {
  // The parser holds pointers to the statement and the functions, so they are declared first and
  // destroyed after it.
  FakeStatement statement;
  FakeFunctions functions;
  // Twice takes one integer and Now2 takes nothing. The declared count steers the parser: Twice(1,
  // 2) is refused at the comma and Twice() at the closing parenthesis.
  functions.functions.push_back({"Twice", kFieldTypeInteger, 0, {{kFieldTypeInteger, 0}}});
  functions.functions.push_back({"Now2", kFieldTypeTimestamp, 0, {}});
  TExpressionParser parser(&statement);
  parser.ErrorCode = CAIRN_SQLPARSE;
  parser.ObjectText = "SQL statement";
  parser.CustomFunctions = &functions;
  return Parse(parser, text, kSql);
}

struct TreeCase {
  const char* text;
  const char* tree;
};

// Trees are compared in prefix form, operator first, so grouping shows directly: "a OR b AND c"
// must give (OR a (AND b c)). Spellings that mean the same share one form, such as >< with <>, ||
// with +, UCASE with UPPER, and the keyword and comma forms of a call.
TEST(ExpressionParserTest, FilterTextsGiveTheirTrees) {
  // Some results surprise. A comparison takes one operator, so "a = b = c" gives (= a b) and
  // leaves the second = unread. In "NOT NOT x" the second NOT is read as a name and x is left
  // over. An empty string literal becomes the NULL constant. Integers above 2147483647 become
  // large integers, marked L, and those too big for that become floats, marked F. A CASE without
  // ELSE gets a closing NULL, and LTRIM(Code) gets ' ' as its first argument.
  const TreeCase cases[] = {
      {"Amount >= 10", "(>= Amount 10)"},
      {"Amount > = 10", "(>= Amount 10)"},
      {"a <> b", "(<> a b)"},
      {"a >< b", "(<> a b)"},
      {"a < > b", "(<> a b)"},
      {"a <= b", "(<= a b)"},
      {"a < b", "(< a b)"},
      {"a > b", "(> a b)"},
      {"Name = ''", "(= Name NULL)"},
      {"x IS NULL", "(= x NULL)"},
      {"x IS NOT NULL", "(<> x NULL)"},
      {"#65", "'A'"},
      {"#0066", "'B'"},
      {"4294967296", "4294967296L"},
      {"2147483647", "2147483647"},
      {"99999999999999999999", "1e+20F"},
      {"1.5e3", "1500F"},
      {".5", "0.5F"},
      {"-5", "(neg 5)"},
      {"+x", "(pos x)"},
      {"a || b", "(+ a b)"},
      {"a + b * c - d / e MOD f", "(- (+ a (* b c)) (MOD (/ d e) f))"},
      {"(a + b) * c", "(* (+ a b) c)"},
      {"a OR b AND c", "(OR a (AND b c))"},
      {"a AND b OR c AND d", "(OR (AND a b) (AND c d))"},
      {"NOT a = b", "(NOT (= a b))"},
      {"a = b = c", "(= a b)"},
      {"Name LIKE 'A%' ESCAPE '\\'", "(LIKE Name 'A%' '\\')"},
      {"Name NOT LIKE 'A%'", "(NOT-LIKE Name 'A%')"},
      {"x BETWEEN 1 AND 2", "(BETWEEN x 1 2)"},
      {"x NOT BETWEEN 1 AND 2 + 3", "(NOT-BETWEEN x 1 (+ 2 3))"},
      {"x IN (1, 2, 3)", "(IN x 1 2 3)"},
      {"x NOT IN ('a')", "(NOT-IN x 'a')"},
      {"[Name]", "Name"},
      {"\"Name\"", "Name"},
      {"[ Na''me ]", "Na'me"},
      {"\"Na\"\"me\"", "Na\"me"},
      {"'it''s'", "'it's'"},
      {"TRUE AND FALSE", "(AND TRUE FALSE)"},
      {"Price * 2 extra", "(* Price 2)"},
      {"[Left] = 1", "(= Left 1)"},
      {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name 2 3)"},
      {"SUBSTRING(Name, 2, 3)", "(SUBSTRING Name 2 3)"},
      {"SUBSTRING(Name, 2)", "(SUBSTRING Name 2)"},
      {"UPPER(a) = UCASE(b)", "(= (UPPER a) (UPPER b))"},
      {"LOWER(a) || LCASE(b)", "(+ (LOWER a) (LOWER b))"},
      {"REPLACE('a' WITH 'b' IN Name)", "(REPLACE 'a' 'b' Name)"},
      {"POSITION('a' IN Name) + POS('b', Name)", "(+ (POSITION 'a' Name) (POSITION 'b' Name))"},
      {"OCCURS('a', Name)", "(OCCURS 'a' Name)"},
      {"TRIM(LEADING '0' FROM Code)", "(LTRIM '0' Code)"},
      {"TRIM(TRAILING ' ', Code)", "(RTRIM ' ' Code)"},
      {"TRIM(BOTH 'x' FROM Code)", "(ALLTRIM 'x' Code)"},
      {"LTRIM(Code)", "(LTRIM ' ' Code)"},
      {"RTRIM(Code)", "(RTRIM ' ' Code)"},
      {"ALLTRIM(Code)", "(ALLTRIM ' ' Code)"},
      {"LENGTH(Code)", "(LENGTH Code)"},
      {"LEFT(Code FOR 2)", "(LEFT Code 2)"},
      {"RIGHT(Code, 2)", "(RIGHT Code 2)"},
      {"REPEAT('x', 3)", "(REPEAT 'x' 3)"},
      {"CONCAT(a WITH b)", "(CONCAT a b)"},
      {"CAST(x AS CHAR(10))", "(CAST x 10)"},
      {"CAST(x, DECIMAL(10, 2))", "(CAST x 10 2)"},
      {"EXTRACT(YEAR FROM d)", "(EXTRACT-YEAR d)"},
      {"EXTRACT(msecond, d)", "(EXTRACT-MSECOND d)"},
      {"YEARSFROMMSECS(m) + MSECSFROMMSECS(m)", "(+ (YEARSFROMMSECS m) (MSECSFROMMSECS m))"},
      {"ROUND(x TO 2)", "(ROUND x 2)"},
      {"TRUNC(x)", "(TRUNCATE x)"},
      {"TRUNCATE(x, 1)", "(TRUNCATE x 1)"},
      {"MOD(a, b)", "(MOD a b)"},
      {"ATAN2(a, b)", "(ATAN2 a b)"},
      {"POWER(2 TO 10)", "(POWER 2 10)"},
      {"PI", "(PI)"},
      {"PI()", "(PI)"},
      {"CURRENT_DATE + 1", "(+ (CURRENT_DATE) 1)"},
      {"CURRENT_TIME()", "(CURRENT_TIME)"},
      {"CURRENT_TIMESTAMP", "(CURRENT_TIMESTAMP)"},
      {"CURRENT_GUID", "(CURRENT_GUID)"},
      {"RAND", "(RAND)"},
      {"RAND()", "(RAND)"},
      {"RAND(10)", "(RAND 10)"},
      {"RAND(RANGE 10)", "(RAND 10)"},
      {"IF(a THEN 1 ELSE 2)", "(IF a 1 2)"},
      {"IF(a LIKE 'x', 1, 2)", "(IF (LIKE a 'x') 1 2)"},
      {"IFNULL(a, 1, 2)", "(IFNULL a 1 2)"},
      {"NULLIF(a, 0)", "(NULLIF a 0)"},
      {"COALESCE(a, b, NULL)", "(COALESCE a b NULL)"},
      {"ABS(-x)", "(ABS (neg x))"},
      {"CEIL(x) + CEILING(y) + FLOOR(z)", "(+ (+ (CEILING x) (CEILING y)) (FLOOR z))"},
      {"SIGN(x) * SQRT(y)", "(* (SIGN x) (SQRT y))"},
      {"TEXTSEARCH('word' IN Notes)", "(TEXTSEARCH 'word' Notes)"},
      {"TEXTOCCURS('word', Notes)", "(TEXTOCCURS 'word' Notes)"},
      {"LASTAUTOINC('orders')", "(LASTAUTOINC 'orders')"},
      {"IDENT_CURRENT(orders)", "(IDENT_CURRENT orders)"},
      {"CASE x WHEN 1 THEN 'a' END", "(CASE (WHEN (= x 1)) (THEN 'a' NULL))"},
      {"CASE WHEN a > 1 THEN 'a' WHEN a > 2 THEN 'b' ELSE 'c' END", "(CASE (WHEN (> a 1) (> a 2)) (THEN 'a' 'b' 'c'))"},
      {"CASE x + 1 WHEN 1 THEN 2 WHEN 3 THEN 4 END", "(CASE (WHEN (= (+ x 1) 1) (= (+ x 1) 3)) (THEN 2 4 NULL))"},
      {"a -- comment\n = 1", "(= a 1)"},
      {"a /* multi\nline */ = 1", "(= a 1)"},
      {"NOT NOT x", "(NOT NOT)"},
  };
  for (const auto& test_case : cases) {
    const ParseOutcome outcome = ParseFilter(test_case.text);
    // Checked before the tree so that a text that unexpectedly fails shows its error and not just
    // an empty tree. EXPECT lets the remaining cases run, and the streamed text tells which one
    // failed.
    EXPECT_EQ(outcome.message, "") << test_case.text;
    EXPECT_EQ(outcome.tree, test_case.tree) << test_case.text;
  }
}

TEST(ExpressionParserTest, SqlOptionsEnableAggregatesQualifiedNamesAndParameters) {
  // A qualifier that names a file loses its directory and extension, whatever the extension's
  // case: [/data/Customer.DAT].Name becomes Customer.Name. A parameter has no value yet and prints
  // as NULL. A custom function keeps the spelling of the text, so NOW2() prints as NOW2 though the
  // catalogue has Now2.
  const TreeCase cases[] = {
      {"COUNT(*)", "(COUNT *)"},
      {"SUM(x) + RUNSUM(x) + AVG(x) + STDDEV(x)", "(+ (+ (+ (SUM x) (RUNSUM x)) (AVG x)) (STDDEV x))"},
      {"MIN(x) < MAX(y)", "(< (MIN x) (MAX y))"},
      {"LIST(Name, ';')", "(LIST Name ';')"},
      {"LIST(Name)", "(LIST Name)"},
      {"c.Name = 'x'", "(= c.Name 'x')"},
      {"[/data/Customer.DAT].Name", "Customer.Name"},
      {"\"orders\".[Total]", "orders.Total"},
      {"c.*", "c.*"},
      {"*", "*"},
      {"? = x", "(= NULL x)"},
      {"x IN (SELECT a FROM t)", "(IN-SELECT x {SELECT a FROM t})"},
      {"x NOT IN (SELECT a FROM t)", "(NOT-IN-SELECT x {SELECT a FROM t})"},
      {"Twice(1 + 2)", "(custom:Twice (+ 1 2))"},
      {"NOW2()", "(custom:NOW2)"},
      {"IF(c.*, 1, 2)", "(IF c.* 1 2)"},
  };
  for (const auto& test_case : cases) {
    const ParseOutcome outcome = ParseSql(test_case.text);
    EXPECT_EQ(outcome.message, "") << test_case.text;
    EXPECT_EQ(outcome.tree, test_case.tree) << test_case.text;
  }
}

// The message is the part that ends in the object text; the error code, table and position in
// words are added only in what(). Line and column count from 1.
struct ErrorCase {
  const char* text;
  const char* message;
  int32_t line;
  int32_t column;
};

// Two forms alternate: "Missing X" when the text ends where X is needed, and "Expected X but
// instead found Y" when another token stands there. At the end of the text the column is one past
// the last character: "UPPER(Name" has 10 characters and reports column 11.
TEST(ExpressionParserTest, FilterErrorsCarryMessageAndPosition) {
  const ErrorCase cases[] = {
      {"x IS NULL AND SUM(x) > 1", "Invalid expression SUM found  in filter expression", 1, 15},
      {"'abc", "Expected ' but instead found 'ab in filter expression", 1, 1},
      {"a = 'abc\nx'", "Expected ' but instead found 'ab in filter expression", 1, 5},
      {"[abc", "Expected ] but instead found [ab in filter expression", 1, 1},
      {"\"abc", "Expected \" but instead found \"ab in filter expression", 1, 1},
      {"#256", "Expected character constant but instead found #256 in filter expression", 1, 1},
      {"#", "Expected character constant but instead found # in filter expression", 1, 1},
      {"#99999999999999999999",
       "Expected character constant but instead found #99999999999999999999 in filter expression", 1, 1},
      {"1.2.3", "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
      {"1e", "Expected numeric expression but instead found 1e in filter expression", 1, 1},
      {"- -5", "Expected expression but instead found - in filter expression", 1, 3},
      {"a | b", "Expected | but instead found b in filter expression", 1, 5},
      {"a = 1 /* open", "Missing / in filter expression", 1, 14},
      {"UPPER(Name", "Missing ) in filter expression", 1, 11},
      {"SUBSTRING(Name 2)", "Expected FROM or , but instead found 2 in filter expression", 1, 16},
      {"REPLACE(a WITH b c)", "Expected IN or , but instead found c in filter expression", 1, 18},
      {"LEFT(a 2)", "Expected FOR or , but instead found 2 in filter expression", 1, 8},
      {"CONCAT(a b)", "Expected WITH or , but instead found b in filter expression", 1, 10},
      {"CAST(a b)", "Expected AS or , but instead found b in filter expression", 1, 8},
      {"CAST(a AS STRING)", "Expected SQL data type but instead found STRING in filter expression", 1, 11},
      {"TRIM(a FROM b)", "Expected LEADING, TRAILING, or BOTH but instead found a in filter expression", 1, 6},
      {"EXTRACT(CENTURY FROM d)",
       "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
       "CENTURY in filter expression",
       1, 9},
      {"MOD(a b)", "Expected , but instead found b in filter expression", 1, 7},
      {"NULLIF(a b)", "Expected , but instead found b in filter expression", 1, 10},
      {"IF(a, b c)", "Expected ELSE or , but instead found c in filter expression", 1, 9},
      {"IFNULL(a b)", "Expected THEN or , but instead found b in filter expression", 1, 10},
      {"CASE WHEN a THEN b", "Missing END in filter expression", 1, 19},
      {"CASE a THEN b END", "Expected WHEN but instead found THEN in filter expression", 1, 8},
      {"CASE WHEN a b END", "Expected THEN but instead found b in filter expression", 1, 13},
      {"Left = 1", "Expected ( but instead found = in filter expression", 1, 6},
      {"x IS 5", "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
      {"x IS NOT 5", "Expected NULL but instead found 5 in filter expression", 1, 10},
      {"x NOT 5", "Expected expression but instead found 5 in filter expression", 1, 7},
      {"x BETWEEN 1 OR 2", "Expected AND but instead found OR in filter expression", 1, 13},
      {"x IN 1", "Expected ( but instead found 1 in filter expression", 1, 6},
      {"x IN (1, 2", "Missing ) in filter expression", 1, 11},
      {"x IN (SELECT a FROM t)", "Invalid expression SELECT found  in filter expression", 1, 7},
      {"", "Missing expression in filter expression", 1, 1},
      {"a = ", "Missing expression in filter expression", 1, 5},
      {"c.Name", "Invalid expression . found  in filter expression", 1, 2},
      {"?", "Invalid expression ? found  in filter expression", 1, 1},
      {"*", "Invalid expression * found  in filter expression", 1, 1},
      {"a = )", "Expected expression but instead found ) in filter expression", 1, 5},
      {"a\r\n  = \n\n  )", "Expected expression but instead found ) in filter expression", 4, 3},
      {"SUM(x)", "Invalid expression SUM found  in filter expression", 1, 1},
  };
  for (const auto& test_case : cases) {
    const ParseOutcome outcome = ParseFilter(test_case.text);
    // Messages are compared whole, so any change of wording or spacing in the parser has to be
    // repeated in these tables.
    EXPECT_EQ(outcome.message, test_case.message) << test_case.text;
    EXPECT_EQ(outcome.line, test_case.line) << test_case.text;
    EXPECT_EQ(outcome.column, test_case.column) << test_case.text;
    EXPECT_EQ(outcome.code, CAIRN_INVALIDFILTER) << test_case.text;
  }
}

// The refusal quotes the whole operator as it stands in the source, blanks included ("IS  NOT
// NULL"), and points at its first word. The parser therefore has to read all the words of the
// operator before it refuses, and keep the position of the first.
TEST(ExpressionParserTest, ExtendedOperatorsOutsideFiltersAreRefusedWithTheirText) {
  const ErrorCase cases[] = {
      {"x IS NULL", "Invalid expression IS NULL found  in filter expression", 1, 3},
      {"x IS  NOT NULL", "Invalid expression IS  NOT NULL found  in filter expression", 1, 3},
      {"x NOT  LIKE 'a'", "Invalid expression NOT  LIKE found  in filter expression", 1, 3},
      {"x LIKE 'a'", "Invalid expression LIKE found  in filter expression", 1, 3},
      {"x BETWEEN 1 AND 2", "Invalid expression BETWEEN found  in filter expression", 1, 3},
      {"x IN (1)", "Invalid expression IN found  in filter expression", 1, 3},
  };
  for (const auto& test_case : cases) {
    TExpressionParser parser;
    parser.ErrorCode = CAIRN_INVALIDFILTER;
    parser.ObjectText = "filter expression";
    // Options 0 turn the extended operators off. ParseFilter always passes kFilter, so this test
    // sets up its own parser.
    const ParseOutcome outcome = Parse(parser, test_case.text, 0);
    EXPECT_EQ(outcome.message, test_case.message) << test_case.text;
    EXPECT_EQ(outcome.column, test_case.column) << test_case.text;
  }
}

TEST(ExpressionParserTest, SqlErrorsUseTheStatementCode) {
  // The star is refused as an operand on either side, at the star's own column (1 and 5), and
  // inside SUM, though COUNT(*) is allowed. DECIMAL may stand bare, but once a parenthesis opens
  // it needs both precision and scale, so DECIMAL(10) fails at the closing parenthesis. CHAR
  // cannot do without its length.
  const ErrorCase cases[] = {
      {"Twice(1, 2)", "Expected ) but instead found , in SQL statement", 1, 8},
      {"Twice()", "Expected expression but instead found ) in SQL statement", 1, 7},
      {"c.'x'", "Expected identifier but instead found 'x' in SQL statement", 1, 3},
      {"* + 1", "Invalid expression * found  in SQL statement", 1, 1},
      {"1 + *", "Invalid expression * found  in SQL statement", 1, 5},
      {"SUM(*)", "Invalid expression * found  in SQL statement", 1, 5},
      {"CAST(x AS DECIMAL(10))", "Expected , but instead found ) in SQL statement", 1, 21},
      {"CAST(x AS CHAR)", "Expected ( but instead found ) in SQL statement", 1, 15},
  };
  for (const auto& test_case : cases) {
    const ParseOutcome outcome = ParseSql(test_case.text);
    EXPECT_EQ(outcome.message, test_case.message) << test_case.text;
    EXPECT_EQ(outcome.line, test_case.line) << test_case.text;
    EXPECT_EQ(outcome.column, test_case.column) << test_case.text;
    EXPECT_EQ(outcome.code, CAIRN_SQLPARSE) << test_case.text;
  }
}

TEST(ExpressionParserTest, EngineMessageNamesTableMessageAndPosition) {
  TExpressionParser parser;
  parser.ErrorCode = CAIRN_INVALIDFILTER;
  parser.ObjectText = "filter expression";
  parser.TableName = "customer";
  parser.SetSource("a = ", 1, 1);
  parser.NextToken();
  try {
    parser.ParseOrExpression(kFilter);
    // Reached only if the parse returns; without it a text that stopped raising would pass the
    // test unnoticed.
    FAIL() << "no error";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Table(), "customer");
    // The full text joins the code's number and wording, the table name taken from the parser, the
    // parser's message and the position.
    EXPECT_EQ(std::string(error.what()),
              "Cairn Engine Error # 10051 Filter error for the table 'customer' - Missing expression in filter "
              "expression at line 1, column 5");
  }
}

TEST(ExpressionParserTest, TokenTextsPositionsAndPresetTypes) {
  TExpressionParser parser;
  parser.ErrorCode = CAIRN_SQLPARSE;
  parser.ObjectText = "SQL statement";
  parser.SetSource("a\n  <  = -  b.c", 3, 7);
  parser.NextToken();
  auto tree = parser.ParseOrExpression(kSql);
  // ASSERT, because the lines below follow the children of this node and would crash on a tree of
  // another shape.
  ASSERT_EQ(tree->Code, kOpLessOrEqual);
  // An operator written in two parts keeps the blanks between them in its Text.
  EXPECT_EQ(tree->Text, "<  =");
  EXPECT_EQ(tree->Line, 4);
  EXPECT_EQ(tree->Column, 3);
  EXPECT_EQ(tree->Left->Line, 3);
  EXPECT_EQ(tree->Left->Column, 7);
  // The text of a signed operand is the sign joined to the operand's text, without the two blanks
  // of the source.
  EXPECT_EQ(tree->Right->Text, "-b.c");
  EXPECT_EQ(tree->Right->Left->Text, "b.c");
  EXPECT_EQ(tree->Right->Left->Qualifier, "b");
  EXPECT_EQ(tree->Right->Left->Name, "c");

  parser.SetSource("x NOT  BETWEEN 1 AND 2 OR y IS  NULL OR a || b", 1, 1);
  parser.NextToken();
  tree = parser.ParseOrExpression(kSql);
  // OR chains to the left, so the first two operands sit under tree->Left and the third is
  // tree->Right. The AND of BETWEEN separates its bounds and starts no boolean chain.
  EXPECT_EQ(tree->Left->Left->Text, "NOT  BETWEEN");
  EXPECT_EQ(tree->Left->Right->Text, "IS  NULL");
  // The NULL operand made for IS NULL has no source token of its own, so its Text is empty.
  EXPECT_EQ(tree->Left->Right->Right->Text, "");
  // The concatenation has the same code as +, and only the Text still tells how it was written.
  EXPECT_EQ(tree->Right->Text, "||");

  parser.SetSource("EXTRACT(DAY FROM d) + POSITION('a', b) + CURRENT_GUID + 'abc' + #66 + TRUE", 1, 1);
  parser.NextToken();
  tree = parser.ParseOrExpression(kSql);
  // Five additions chain to the left, so the first operand lies five Left links down and each
  // later operand is the Right of a node on that path. The types read here were set by the parser
  // itself; no type checker has run.
  const TExpToken* extract = tree->Left->Left->Left->Left->Left.get();
  EXPECT_EQ(extract->Code, kFnExtractDay);
  EXPECT_EQ(extract->DataType, kFieldTypeInteger);
  EXPECT_EQ(extract->DataSize, 4);
  EXPECT_EQ(tree->Left->Left->Left->Right->DataSize, 39);
  const TExpToken* text = tree->Left->Left->Right.get();
  EXPECT_EQ(text->Text, "'abc'");
  EXPECT_EQ(text->DataType, kFieldTypeString);
  // String sizes count one byte more than the characters: 4 for 'abc' and 2 for the single
  // character of #66.
  EXPECT_EQ(text->DataSize, 4);
  EXPECT_EQ(tree->Left->Right->DataSize, 2);
  // A boolean constant is stored as a two-byte integer, 1 for TRUE.
  EXPECT_EQ(tree->Right->ReadValue<int16_t>(), 1);
  EXPECT_EQ(tree->Right->DataSize, 2);
}

TEST(ExpressionParserTest, ParserIsReusableAfterAnError) {
  TExpressionParser parser;
  parser.ErrorCode = CAIRN_INVALIDFILTER;
  parser.ObjectText = "filter expression";
  // Fails with a parenthesis still open, so the parse is left from an inner level. The next line
  // runs a good text through the same object and must see nothing of that.
  EXPECT_EQ(Parse(parser, "a = (1 +", kFilter).message, "Missing expression in filter expression");
  EXPECT_EQ(Parse(parser, "a = (1 + 2)", kFilter).tree, "(= a (+ 1 2))");
  parser.Clear();
  EXPECT_EQ(parser.GetSourceText(), "");
}

TEST(ExpressionParserTest, ParametersAndSubQueriesReachTheStatement) {
  FakeStatement statement;
  // Only the address of this query matters: it shows which owner the tokens and the sub-query's
  // parent were given.
  FakeQuery outer;
  TExpressionParser parser(&statement);
  parser.ErrorCode = CAIRN_SQLPARSE;
  parser.ObjectText = "SQL statement";
  parser.OwnerQuery = &outer;
  parser.SetSource("? > 1 AND x IN (SELECT y FROM t WHERE z = ?) AND ? < 2", 1, 1);
  parser.NextToken();
  auto tree = parser.ParseOrExpression(kSql);
  ASSERT_EQ(statement.parameters.size(), 2u);  // the double's sub-select skips its own tokens
  // Compares addresses: the token the statement is told about must be the very one that ends up in
  // the tree, not a copy, as the statement keeps a reference to it.
  EXPECT_EQ(statement.parameters[0], tree->Left->Left->Left.get());
  EXPECT_EQ(statement.parameters[1], tree->Right->Left.get());
  ASSERT_EQ(statement.queries.size(), 1u);
  EXPECT_EQ(statement.queries[0]->parent, &outer);
  const TExpToken* in = tree->Left->Right.get();
  EXPECT_EQ(in->Owner, &outer);
  // The IN token belongs to the outer query, while argument 1 carries the sub-query as its Owner.
  // A walk that mixed the two up would look names up in the wrong query.
  EXPECT_EQ(in->GetArgument(1)->Owner, statement.queries[0].get());
  // The owner is put back after the sub-select, so that the tokens of "? < 2" belong to the outer
  // query again.
  EXPECT_EQ(parser.OwnerQuery, &outer);
}

TEST(ExpressionParserTest, DataTypes) {
  struct Case {
    const char* text;
    uint8_t type;
    uint8_t sub_type;
    // Argument 0 stays unused, so the count is one more than the numbers given: CHAR(5) fills
    // position 1 and counts 2, NUMERIC(10, 2) fills 1 and 2 and counts 3, and a type without
    // parentheses counts 0.
    size_t arguments;
  };
  const Case cases[] = {
      {"SMALLINT", kFieldTypeSmallInt, 0, 0},
      {"WORD", kFieldTypeWord, 0, 0},
      {"INTEGER", kFieldTypeInteger, 0, 0},
      {"INT IDENTITY", kFieldTypeInteger, kSubtypeAutoInc, 0},
      {"LARGEINT", kFieldTypeLargeInt, 0, 0},
      {"AUTOINC", kFieldTypeInteger, kSubtypeAutoInc, 0},
      {"DECIMAL", kFieldTypeBcd, 0, 0},
      {"NUMERIC(10, 2)", kFieldTypeBcd, 0, 3},
      {"FLOAT(5,1)", kFieldTypeFloat, 0, 3},
      {"MONEY", kFieldTypeFloat, kSubtypeMoney, 0},
      {"CHARACTER(5)", kFieldTypeString, kSubtypeFixedChar, 2},
      {"CHAR(5)", kFieldTypeString, kSubtypeFixedChar, 2},
      {"VARCHAR(5)", kFieldTypeString, 0, 2},
      {"WIDECHAR(5)", kFieldTypeString, kSubtypeWide, 2},
      {"GUID", kFieldTypeString, kSubtypeGuid, 0},
      {"BYTES(4)", kFieldTypeBytes, 0, 2},
      {"BINARY(4)", kFieldTypeBytes, 0, 2},
      {"VARBYTES(4)", kFieldTypeVarBytes, 0, 2},
      {"VARBINARY(4)", kFieldTypeVarBytes, 0, 2},
      {"DATE", kFieldTypeDate, 0, 0},
      {"TIME", kFieldTypeTime, 0, 0},
      {"TIMESTAMP", kFieldTypeTimestamp, 0, 0},
      {"BOOLEAN", kFieldTypeBoolean, 0, 0},
      {"BOOL", kFieldTypeBoolean, 0, 0},
      {"BIT", kFieldTypeBoolean, 0, 0},
      {"BLOB", kFieldTypeBlob, 0, 0},
      {"LONGVARBINARY", kFieldTypeBlob, 0, 0},
      {"LONGVARCHAR", kFieldTypeBlob, kSubtypeMemo, 0},
      {"MEMO", kFieldTypeBlob, kSubtypeMemo, 0},
      {"GRAPHIC", kFieldTypeBlob, kSubtypeGraphic, 0},
  };
  TExpressionParser parser;
  parser.ErrorCode = CAIRN_SQLPARSE;
  parser.ObjectText = "SQL statement";
  for (const auto& test_case : cases) {
    parser.SetSource(test_case.text, 1, 1);
    parser.NextToken();
    // A new token for each case, since arguments from the previous type would spoil the count.
    TExpToken token;
    ASSERT_TRUE(parser.ParseDataType(token, kSql, false)) << test_case.text;
    EXPECT_EQ(token.DataType, test_case.type) << test_case.text;
    EXPECT_EQ(token.SubType, test_case.sub_type) << test_case.text;
    EXPECT_EQ(token.ArgumentCount(), test_case.arguments) << test_case.text;
    // The whole type must be consumed, including the second word of INT IDENTITY and the closing
    // parenthesis.
    EXPECT_TRUE(parser.TokenTypeIs(kTokenTypeEnd)) << test_case.text;
  }
  parser.SetSource("STRING", 1, 1);
  parser.NextToken();
  TExpToken token;
  // STRING is not a type name of this dialect. With `optional` true that gives false and leaves
  // the word current; in CAST(a AS STRING) the same word is an error.
  EXPECT_FALSE(parser.ParseDataType(token, kSql, true));
  EXPECT_EQ(parser.TokenText(), "STRING");
}

TEST(ExpressionParserTest, ScannerTokensAndStatementTexts) {
  TExpressionParser parser;
  parser.SetSource("SELECT [a b], \"q\"\"x\", 'it''s', #9, 12, 1.5e+3, .5, x!$@1 -- c\r\n FROM t /* c */ ;", 1, 1);
  std::vector<std::pair<uint8_t, std::string>> tokens;
  // The end token is not collected. Comments yield no tokens, and the line break that ends the --
  // comment still counts, so the last line is 2.
  while (parser.NextToken() != kTokenTypeEnd) {
    // The marks take the start of the current token, so they must be set before the loop reads on.
    if (parser.TokenSymbolIs("SELECT")) parser.MarkStatementStart();
    if (parser.TokenSymbolIs("FROM")) parser.MarkExpressionStart();
    // TokenString gives names and strings without their delimiters and with doubled quotes reduced
    // to one, but leaves #9 as written.
    tokens.emplace_back(parser.TokenType(), parser.TokenString());
  }
  const std::vector<std::pair<uint8_t, std::string>> expected = {
      {1, "SELECT"}, {2, "a b"},   {',', ","},  {4, "q\"x"}, {',', ","},    {3, "it's"}, {',', ","},
      {5, "#9"},     {',', ","},   {6, "12"},   {',', ","},  {7, "1.5e+3"}, {',', ","},  {7, ".5"},
      {',', ","},    {1, "x!$@1"}, {1, "FROM"}, {1, "t"},    {';', ";"},
  };
  EXPECT_EQ(tokens, expected);
  // Unlike the token strings, the statement text is the raw source from the mark, with quotes and
  // comments kept.
  EXPECT_EQ(parser.GetStatementText(),
            "SELECT [a b], \"q\"\"x\", 'it''s', #9, 12, 1.5e+3, .5, x!$@1 -- c\r\n FROM t /* c */ ;");
  EXPECT_EQ(parser.TokenLine(), 2);

  // A sign belongs to a number only after its exponent letter, so 1+2 gives three tokens and 1e-3
  // gives one. The x ends the number and begins a name without any blank between them.
  parser.SetSource("1+2 1e-3x", 1, 1);
  std::vector<std::string> texts;
  while (parser.NextToken() != kTokenTypeEnd) texts.push_back(parser.TokenText());
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "+", "2", "1e-3", "x"}));

  parser.SetSource("a +\r\n b\n\r c", 1, 1);
  parser.NextToken();
  parser.MarkExpressionStart();
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.TokenLine(), 2);
  parser.NextToken();
  EXPECT_EQ(parser.TokenLine(), 4);  // LF then CR count as two breaks
  EXPECT_EQ(parser.TokenColumn(), 2);
  // The text runs from the mark at a to the token before the current c. The line break between +
  // and b is gone and a single blank is left.
  EXPECT_EQ(parser.GetSubExpressionText(), "a + b");
}

TEST(ExpressionParserTest, DeepNestingIsAnEngineError) {
  // For these three texts only the code is compared, so any engine error satisfies the check; what
  // matters is that the parser raises it instead of exhausting the stack.
  for (const std::string& text :
       {std::string(5000, '(') + "1", std::string(3000, '-') + "1", "UPPER(" + std::string(2000, '(')}) {
    const ParseOutcome outcome = ParseFilter(text);
    EXPECT_EQ(outcome.code, CAIRN_INVALIDFILTER);
  }
  // Nesting deepens the tree, not the length of a chain: operators of other kinds nested a few
  // levels per parenthesis reach the height limit long before the parentheses reach theirs.
  std::string nested;
  // Each round nests six operators (AND, NOT, =, +, * and the sign), so 100 rounds come to 600,
  // above kMaxExpressionHeight (512), with only 100 parentheses against kMaxExpressionNesting
  // (128).
  for (int i = 0; i < 100; ++i) nested += "a AND NOT b = c + d * -(";
  // Closes every parenthesis so that the text is well formed and depth is the only reason to
  // refuse it.
  nested += "a" + std::string(100, ')');
  const ParseOutcome outcome = ParseFilter(nested);
  EXPECT_EQ(outcome.code, CAIRN_INVALIDFILTER);
  EXPECT_NE(outcome.message.find("nested too deeply"), std::string::npos);
  std::string right_deep;
  // The parentheses push each addition into the right operand of the one before, so this is real
  // nesting, unlike the chains below. The 2000 levels pass both limits.
  for (int i = 0; i < 2000; ++i) right_deep += "a + (";
  EXPECT_NE(ParseFilter(right_deep + "a" + std::string(2000, ')')).message.find("nested too deeply"),
            std::string::npos);
  for (const char* joint : {" + ", " - ", " * ", " OR ", " AND ", " || "}) {
    std::string chain = "a";
    // 2000 operators in one chain lie far above the height limit of 512, yet must parse, because
    // the links of a chain add no height.
    for (int i = 0; i < 2000; ++i) chain += joint + std::string("a");
    EXPECT_EQ(ParseFilter(chain).message, "") << joint;
  }
  std::string list = "x IN (1";
  // List elements lie side by side as arguments of the one IN token, so 5001 of them add no depth,
  // and they stay within the budget of 50000 tokens.
  for (int i = 0; i < 5000; ++i) list += ", 1";
  EXPECT_EQ(ParseFilter(list + ")").message, "");
  // CASE copies its selector for every WHEN: the copies count against the token budget.
  std::string selector = "a";
  // The selector has 401 names and 400 operators, 801 tokens. The 100 WHENs below copy it to
  // 80100, past kMaxExpressionTokens (50000), although the text itself spells only about a
  // thousand.
  for (int i = 0; i < 400; ++i) selector += " + a";
  std::string text = "CASE " + selector;
  for (int i = 0; i < 100; ++i) text += " WHEN 1 THEN 2";
  EXPECT_NE(ParseFilter(text + " END").message.find("Expression too large"), std::string::npos);
}

TEST(ExpressionParserTest, TokenBufferRules) {
  TExpToken token;
  EXPECT_EQ(token.BufferSize(), 1024);
  token.SetBufferSize(2000);
  EXPECT_EQ(token.BufferSize(), 2000);
  // A request below the current size but above the 1024 minimum leaves the buffer alone, while the
  // request for 5 further down takes it back to that minimum.
  token.SetBufferSize(1500);
  EXPECT_EQ(token.BufferSize(), 2000);
  token.SetBufferSize(5);
  EXPECT_EQ(token.BufferSize(), 1024);
  token.SetDataSize(0);  // unchanged size: the buffer stays
  EXPECT_EQ(token.BufferSize(), 1024);
  token.SetDataSize(4);
  // Here the size really changes to 0, and that releases the buffer. The earlier SetDataSize(0)
  // met a size that was already 0 and did nothing.
  token.SetDataSize(0);
  EXPECT_EQ(token.BufferSize(), 0);
  token.SetDataSize(4);
  EXPECT_EQ(token.BufferSize(), 1024);
  // The buffer made after the release starts out zeroed, so a value not yet written reads as 0.
  EXPECT_EQ(token.ReadValue<int32_t>(), 0);
  // Setting position 3 of an empty list stretches it to four entries and leaves 0 to 2 null.
  // Reading past the end, as with 9, also gives null and no error, so callers can probe for
  // optional arguments.
  token.SetArgument(3, std::make_unique<TExpToken>());
  EXPECT_EQ(token.ArgumentCount(), 4u);
  EXPECT_EQ(token.GetArgument(0), nullptr);
  EXPECT_NE(token.GetArgument(3), nullptr);
  EXPECT_EQ(token.GetArgument(9), nullptr);

  TExpToken a, b;
  a.Kind = b.Kind = kTokenConstant;
  a.DataType = b.DataType = kFieldTypeInteger;
  a.SetDataSize(4);
  b.SetDataSize(4);
  a.WriteValue<int32_t>(7);
  b.WriteValue<int32_t>(7);
  a.SetName("Col");
  // The names differ only in case, which SameAs must ignore; the stored value does count, as the
  // change from 7 to 8 shows.
  b.SetName("COL");
  EXPECT_TRUE(a.SameAs(b));
  b.WriteValue<int32_t>(8);
  EXPECT_FALSE(a.SameAs(b));
}

}  // namespace
}  // namespace cairn
