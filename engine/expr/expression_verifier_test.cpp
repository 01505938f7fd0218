// Type checker tests: the result type of operators and functions over the operand types they
// accept, the errors for the ones they refuse, Boolean wrapping, date constants and CAST sizes.
#include "engine/expr/expression_verifier.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <map>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_parser.h"

namespace cairn {
namespace {

// Runs expression texts through the real parser and the verifier and compares the outcome with
// tables of expected types, trees and errors. Checker joins the two with fakes for columns, custom
// functions and sub-selects, and its Check method parses, verifies and packs the result or the
// caught error into a CheckOutcome. CheckSql and CheckFilter choose the two ways of checking:
// plain result types for SQL, wrapped Booleans for filters. Most tests only add rows to a table;
// those that look at parents, sources or hand-made tokens work on the tree directly.
constexpr ParseOptions kFilterParse = kAllowExtendedOperators;
constexpr ParseOptions kSqlParse = kAllowAggregates | kAllowAllColumns | kAllowExtendedOperators | kAllowParameters |
                                   kAllowSubSelects | kAllowQualifiedNames;

// What the resolver copies into a column token. For text columns the size includes the terminator.
struct ColumnType {
  uint8_t type;
  uint8_t sub_type;
  int32_t size;
  uint8_t scale;
};

// Keeps the table name it was created with, so a test can tell which reference reached the
// resolver.
class FakeSourceTable : public ExpObject {
 public:
  std::string name;
};

// Resolves the columns c_<type name> (and a sub-select holder, as an integer column).
class FakeResolver : public ExpColumnResolver {
 public:
  // One column for each type the checker tells apart, so an expected error can name an operand of
  // that type. The sizes feed the expected labels: c_string with 21 and c_fixedchar with 11
  // concatenate to 21 + 11 - 1 = 31.
  std::map<std::string, ColumnType> columns = {
      {"c_fixedchar", {kFieldTypeString, kSubtypeFixedChar, 11, 0}},
      {"c_guid", {kFieldTypeString, kSubtypeGuid, 39, 0}},
      {"c_string", {kFieldTypeString, 0, 21, 0}},
      {"c_wide", {kFieldTypeString, kSubtypeWide, 21, 0}},
      {"c_bytes", {kFieldTypeBytes, 0, 10, 0}},
      {"c_varbytes", {kFieldTypeVarBytes, 0, 10, 0}},
      {"c_bool", {kFieldTypeBoolean, 0, 2, 0}},
      {"c_smallint", {kFieldTypeSmallInt, 0, 2, 0}},
      {"c_word", {kFieldTypeWord, 0, 2, 0}},
      {"c_autoinc", {kFieldTypeInteger, kSubtypeAutoInc, 4, 0}},
      {"c_integer", {kFieldTypeInteger, 0, 4, 0}},
      {"c_largeint", {kFieldTypeLargeInt, 0, 8, 0}},
      {"c_currency", {kFieldTypeFloat, kSubtypeMoney, 8, 0}},
      {"c_float", {kFieldTypeFloat, 0, 8, 0}},
      {"c_bcd", {kFieldTypeBcd, 0, 34, 2}},
      {"c_date", {kFieldTypeDate, 0, 4, 0}},
      {"c_time", {kFieldTypeTime, 0, 4, 0}},
      {"c_timestamp", {kFieldTypeTimestamp, 0, 8, 0}},
      {"c_memo", {kFieldTypeBlob, kSubtypeMemo, 8, 0}},
      {"c_graphic", {kFieldTypeBlob, kSubtypeGraphic, 8, 0}},
      {"c_blob", {kFieldTypeBlob, 0, 8, 0}},
      {"", {kFieldTypeInteger, 0, 4, 0}},  // the sub-select holder
  };
  // Owns the tables that tokens point to through Source, so the resolver must outlive any use of
  // that pointer.
  std::vector<std::unique_ptr<FakeSourceTable>> sources;

  // Fills in the column token and returns true, or leaves it untouched and returns false for an
  // unknown name, which the verifier reports as "Expected column name".
  bool ResolveColumn(TExpToken& column) override {
    auto found = columns.find(column.Name);
    if (found == columns.end()) return false;
    // Field numbers start at 1 and follow the sorted order of the map, not the order of the list
    // above: the empty name is 1 and c_autoinc is 2. Adding a column can shift the numbers of
    // others.
    column.FieldNumber = static_cast<int16_t>(std::distance(columns.begin(), found) + 1);
    column.DataType = found->second.type;
    column.SubType = found->second.sub_type;
    column.SetDataSize(found->second.size);
    column.Scale = found->second.scale;
    return true;
  }
  // Each call adds a table, so the length of sources tells how often the verifier asked for one.
  // The tables are allocated one by one, so earlier pointers stay valid when the vector grows.
  ExpObject* CreateSourceTable(std::string_view table_reference) override {
    sources.push_back(std::make_unique<FakeSourceTable>());
    sources.back()->name = std::string(table_reference);
    return sources.back().get();
  }
};

// Three declared functions that cover a numeric, a date and a two-parameter signature, with an
// Integer, a SmallInt and a Boolean result.
class TypedFunctions : public CustomFunctionCatalog {
 public:
  std::vector<CustomFunctionDescriptor> functions = {
      {"Twice", kFieldTypeInteger, 0, {{kFieldTypeInteger, 0}}},
      {"DayOf", kFieldTypeSmallInt, 0, {{kFieldTypeDate, 0}}},
      {"IsGood", kFieldTypeBoolean, 0, {{kFieldTypeString, 0}, {kFieldTypeFloat, 0}}},
  };
  // Finds a function without regard to case. The pointer leads into the functions vector, so that
  // vector must not change while a caller still uses it.
  const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const override {
    for (const auto& function : functions) {
      // The lengths are compared first, since strncasecmp with a length alone would also accept a
      // longer name that starts with the one asked for.
      if (function.name.size() == name.size() && strncasecmp(function.name.data(), name.data(), name.size()) == 0) {
        return &function;
      }
    }
    return nullptr;
  }
};

// Lets the parser get past sub-selects and parameters without a real statement behind it.
// Parameters are ignored, so a ? stays untyped.
class SkippingStatement : public ExpStatement {
 public:
  // Owns the sub-query objects, which the parser receives by reference.
  std::vector<std::unique_ptr<ExpObject>> queries;
  void AddParameter(TExpToken&) override {}
  ExpObject& CreateSubQuery(ExpObject*) override {
    queries.push_back(std::make_unique<ExpObject>());
    return *queries.back();
  }
  // Skips to the first closing parenthesis and leaves the parser on it. Nesting is not counted, so
  // a sub-select in these tests must not contain parentheses of its own. The check for the end
  // stops the loop when the parenthesis is missing.
  void ParseSubQuery(ExpObject&, ExpObject*, TExpressionParser& parser) override {
    while (!parser.TokenTypeIs(')') && !parser.TokenTypeIs(kTokenTypeEnd)) parser.NextToken();
  }
  std::string SubQueryText(const ExpObject&) const override { return "SELECT"; }
};

// "Integer/4", "BCD/34.2", "untyped/0".
std::string TypeLabel(const TExpToken& token) {
  static const struct {
    uint8_t type;
    uint8_t sub_type;
    const char* name;
  } kNames[] = {
      {1, 31, "FixedChar"}, {1, 50, "GUID"},     {1, 0, "String"},     {1, 32, "WideString"}, {9, 0, "Bytes"},
      {15, 0, "VarBytes"},  {4, 0, "Boolean"},   {5, 0, "SmallInt"},   {12, 0, "Word"},       {6, 29, "AutoInc"},
      {6, 0, "Integer"},    {18, 0, "LargeInt"}, {7, 21, "Currency"},  {7, 0, "Float"},       {8, 0, "BCD"},
      {2, 0, "Date"},       {10, 0, "Time"},     {11, 0, "Timestamp"}, {3, 22, "Memo"},       {3, 26, "Graphic"},
      {3, 0, "BLOB"},       {0, 0, "untyped"},
  };
  // The fallback for a pair that is not in the table: a failing test then shows the raw type and
  // subtype numbers. Both must match for a name, so a Float with an unlisted subtype is not taken
  // for a plain Float.
  std::string name = "type" + std::to_string(token.DataType) + ":" + std::to_string(token.SubType);
  for (const auto& entry : kNames) {
    if (entry.type == token.DataType && entry.sub_type == token.SubType) name = entry.name;
  }
  name += "/" + std::to_string(token.DataSize);
  if (token.Scale != 0) name += "." + std::to_string(token.Scale);
  return name;
}

// Either type and tree are filled or message, line and column are. After an error in the verifier
// root still holds the partly checked tree; after a parse error it is empty.
struct CheckOutcome {
  std::string type;     // TypeLabel of the root
  std::string tree;     // DescribeExpression of the root
  std::string message;  // the error's message, empty on success
  int32_t line = 0;
  int32_t column = 0;
  std::unique_ptr<TExpToken> root;
};

// Holds everything one check needs. The members are built in the order written, so the statement
// exists before the parser takes its address and the fakes outlive the parser and the verifier
// that point to them.
struct Checker {
  FakeResolver resolver;
  TypedFunctions functions;
  SkippingStatement statement;
  TExpressionParser parser{&statement};
  TExpressionVerifier verifier;

  // Parser and verifier get the same error code, object text and function catalog, so a message
  // reads the same whichever of them raises it.
  explicit Checker(bool sql) {
    parser.ErrorCode = verifier.ErrorCode = sql ? CAIRN_SQLPARSE : CAIRN_INVALIDFILTER;
    parser.ObjectText = verifier.ObjectText = sql ? "SQL statement" : "filter expression";
    parser.CustomFunctions = verifier.CustomFunctions = &functions;
    verifier.SetVerifierCallback(&resolver);
  }

  // Runs one text through parsing and checking. It can be called again on the same Checker, but
  // the resolver then keeps the source tables of earlier calls.
  CheckOutcome Check(const std::string& text, ParseOptions options, bool wrap, bool allow_null) {
    CheckOutcome outcome;
    try {
      parser.SetSource(text, 1, 1);
      // ParseOrExpression expects the first token to be read already.
      parser.NextToken();
      outcome.root = parser.ParseOrExpression(options);
      // Text left over means that the test case itself is wrong. It is reported as a failure of
      // the test, not as an error of the checker.
      if (!parser.TokenTypeIs(kTokenTypeEnd)) ADD_FAILURE() << "text left after " << text;
      // Verifying sets the types and may rewrite the tree, so the label and the description are
      // taken after it.
      verifier.VerifyExpression(*outcome.root, {.wrap_booleans = wrap, .allow_null = allow_null});
      outcome.type = TypeLabel(*outcome.root);
      outcome.tree = DescribeExpression(outcome.root.get());
    } catch (const ECairnEngineError& error) {
      outcome.message = error.ErrorMessage();
      outcome.line = error.Line();
      outcome.column = error.Column();
    }
    return outcome;
  }
};

// SQL checking without wrapping, NULL allowed: the plain result types.
CheckOutcome CheckSql(const std::string& text) { return Checker(true).Check(text, kSqlParse, false, true); }
// Filter checking with wrapping on and NULL allowed, so a bare Boolean or integer operand ends up
// as a comparison with TRUE.
CheckOutcome CheckFilter(const std::string& text) { return Checker(false).Check(text, kFilterParse, true, true); }

struct TypeCase {
  const char* text;
  const char* type;
};

// The message is compared before the type, so a refused expression shows its error in the test
// output and not just an empty label.
void ExpectTypes(const std::vector<TypeCase>& cases) {
  for (const auto& test_case : cases) {
    const CheckOutcome outcome = CheckSql(test_case.text);
    EXPECT_EQ(outcome.message, "") << test_case.text;
    EXPECT_EQ(outcome.type, test_case.type) << test_case.text;
  }
}

// The column counts from 1 and is that of the token the error names.
struct TypeErrorCase {
  const char* text;
  const char* message;  // without " in SQL statement"
  int32_t column;
};

// Adds the object text that the verifier puts at the end of each message. The texts are single
// lines, so the line is expected to be 1.
void ExpectErrors(const std::vector<TypeErrorCase>& cases) {
  for (const auto& test_case : cases) {
    const CheckOutcome outcome = CheckSql(test_case.text);
    EXPECT_EQ(outcome.message, std::string(test_case.message) + " in SQL statement") << test_case.text;
    EXPECT_EQ(outcome.line, 1) << test_case.text;
    EXPECT_EQ(outcome.column, test_case.column) << test_case.text;
  }
}

// The full list of accepted types. WideString is not in it, which is why an error about c_wide can
// list these names and still refuse the column.
const char kAllNames[] =
    "FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
    "Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB";
const char kNumeric[] = "SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD";
const char kInteger[] = "SmallInt, Word, AutoInc, Integer, or LargeInt";

TEST(ExpressionVerifierTest, ArithmeticResultTypes) {
  // Text sizes add up less one terminator: c_guid || 'ab' is 39 + 3 - 1 = 41. Dividing two
  // integers gives a Float, BCD with Float gives Float, and Currency wins over Float. Subtracting
  // two dates gives an Integer, while a difference that starts from a timestamp is a Float unless
  // a plain number is subtracted. An untyped NULL operand makes the sum untyped.
  ExpectTypes({
      {"c_smallint + c_smallint", "Integer/4"},
      {"c_smallint + c_word", "Integer/4"},
      {"c_autoinc + c_integer", "Integer/4"},
      {"c_integer + c_largeint", "LargeInt/8"},
      {"c_largeint + c_word", "LargeInt/8"},
      {"c_integer + c_float", "Float/8"},
      {"c_integer + c_currency", "Currency/8"},
      {"c_currency + c_integer", "Currency/8"},
      {"c_float + c_currency", "Currency/8"},
      {"c_integer + c_bcd", "BCD/34.2"},
      {"c_bcd + c_bcd", "BCD/34.2"},
      {"c_bcd + c_float", "Float/8"},
      {"c_date + c_integer", "Date/4"},
      {"c_integer + c_date", "Date/4"},
      {"c_time + c_smallint", "Time/4"},
      {"c_timestamp + c_largeint", "Timestamp/8"},
      {"c_string + c_string", "String/41"},
      {"c_fixedchar + c_string", "String/31"},
      {"c_guid || 'ab'", "String/41"},
      {"c_string + c_memo", "Memo/28"},
      {"c_memo + c_string", "Memo/28"},
      {"c_memo + c_memo", "Memo/15"},
      {"c_date - c_date", "Integer/4"},
      {"c_date - c_integer", "Date/4"},
      {"c_time - c_time", "Integer/4"},
      {"c_time - c_word", "Time/4"},
      {"c_timestamp - c_date", "Float/8"},
      {"c_timestamp - c_time", "Float/8"},
      {"c_timestamp - c_timestamp", "Float/8"},
      {"c_timestamp - c_integer", "Timestamp/8"},
      {"c_currency - c_integer", "Currency/8"},
      {"c_integer - c_currency", "Currency/8"},
      {"c_largeint - c_word", "LargeInt/8"},
      {"c_integer * c_integer", "Integer/4"},
      {"c_smallint * c_float", "Float/8"},
      {"c_currency * c_integer", "Currency/8"},
      {"c_bcd * c_integer", "BCD/34.2"},
      {"c_integer / c_integer", "Float/8"},
      {"c_integer / 2", "Float/8"},
      {"c_integer / c_bcd", "BCD/34.2"},
      {"c_bcd / c_float", "Float/8"},
      {"c_float / c_float", "Float/8"},
      {"c_currency / c_integer", "Currency/8"},
      {"c_integer / c_currency", "Currency/8"},
      {"c_integer MOD c_smallint", "Integer/4"},
      {"c_largeint MOD c_integer", "LargeInt/8"},
      {"-c_currency", "Currency/8"},
      {"+c_bcd", "BCD/34.2"},
      {"c_integer + NULL", "untyped/0"},
      {"NOT c_bool", "Boolean/2"},
      {"c_bool AND c_bool OR c_bool", "Boolean/2"},
  });
}

TEST(ExpressionVerifierTest, ComparisonsAcceptTheirOperandTypes) {
  // The accepted pairs are wider than equal types: dates mix with timestamps, text with memos, and
  // Booleans with integers. An IN list may mix numbers and TRUE. The sub-select row works because
  // its holder resolves as the integer column with the empty name.
  ExpectTypes({
      {"c_date = c_timestamp", "Boolean/2"},
      {"c_timestamp >= c_date", "Boolean/2"},
      {"c_string = c_memo", "Boolean/2"},
      {"c_memo = 'x'", "Boolean/2"},
      {"c_fixedchar < c_guid", "Boolean/2"},
      {"c_bool = c_largeint", "Boolean/2"},
      {"c_integer = TRUE", "Boolean/2"},
      {"c_word <> c_bcd", "Boolean/2"},
      {"c_float > c_smallint", "Boolean/2"},
      {"c_bytes = c_varbytes", "Boolean/2"},
      {"c_time <= c_time", "Boolean/2"},
      {"c_integer IS NULL", "Boolean/2"},
      {"c_string LIKE 'a%' ESCAPE '!'", "Boolean/2"},
      {"c_memo NOT LIKE c_string", "Boolean/2"},
      {"c_integer IN (1, 2.5, TRUE)", "Boolean/2"},
      {"c_integer NOT BETWEEN c_smallint AND c_bcd", "Boolean/2"},
      {"c_integer IN (SELECT x FROM t)", "Boolean/2"},
  });
}

TEST(ExpressionVerifierTest, OperatorTypeErrors) {
  // The same names as kAllNames without Boolean and Graphic: those two cannot be ordered with <.
  const std::string any_but_boolean =
      "Expected FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
      "Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found ";
  // Narrower again, as Bytes and VarBytes cannot be added either.
  const std::string addable =
      "Expected FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, "
      "Time, Timestamp, Memo, or BLOB expression but instead found ";
  const std::string numeric = std::string("Expected ") + kNumeric + " expression but instead found ";
  const std::string integer = std::string("Expected ") + kInteger + " expression but instead found ";
  // Most rows test which operand gets the blame. In "c_string + 5" the left side fixes what is
  // expected, so the error is at column 12; in "c_string - 1" the left side itself cannot be
  // subtracted from, so it is at column 1. "Expected NULL" is the text of an empty set of types:
  // nothing but NULL would fit there. The strings built with + live until the ExpectErrors call
  // ends, so the rows must stay inside the call.
  ExpectErrors({
      {"c_string + 5", "Expected FixedChar, GUID, String, Memo, or BLOB expression but instead found 5", 12},
      {"c_bool < TRUE", (any_but_boolean + "c_bool").c_str(), 1},
      {"c_bool + 1", (addable + "c_bool").c_str(), 1},
      {"c_date + c_date", (integer + "c_date").c_str(), 10},
      {"c_integer + c_string",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp "
       "expression but instead found c_string",
       13},
      {"c_date - c_time",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, or Date expression but instead found c_time", 10},
      {"c_string - 1",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp "
       "expression but instead found c_string",
       1},
      {"c_date * 2", (numeric + "c_date").c_str(), 1},
      {"c_float MOD 1", (integer + "c_float").c_str(), 1},
      {"c_integer MOD 1.5", (integer + "1.5").c_str(), 15},
      {"c_graphic = c_blob", "Expected NULL expression but instead found c_blob", 13},
      {"c_blob + 'x'", "Expected NULL expression but instead found 'x'", 10},
      {"c_wide = 'x'", (std::string("Expected ") + kAllNames + " expression but instead found c_wide").c_str(), 1},
      {"c_time = c_date", "Expected Time expression but instead found c_date", 10},
      {"c_date = c_time", "Expected Date, or Timestamp expression but instead found c_time", 10},
      {"c_bool = c_float",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found c_float", 10},
      {"c_bool AND c_integer", "Expected Boolean expression but instead found c_integer", 12},
      {"NOT c_string", "Expected Boolean expression but instead found c_string", 5},
      {"-c_string", (numeric + "c_string").c_str(), 2},
      {"c_bytes = c_string", "Expected Bytes, or VarBytes expression but instead found c_string", 11},
      {"c_string LIKE 5", "Expected Memo expression but instead found 5", 15},
      {"c_date IN ('2024-01-01', '2024-02-30')",
       "Expected Date, Time, or Timestamp expression but instead found '2024-02-30'", 26},
      {"c_integer BETWEEN 1 AND 'x'",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found 'x'",
       25},
      {"nosuch = 1", "Expected column name but instead found nosuch", 1},
  });
}

// The same kind of untyped operand passes or fails depending on allow_null alone. The parameter
// has no type, as the fake statement ignores it, so without the option it is refused like an
// operand of the wrong type.
TEST(ExpressionVerifierTest, NullOperandsNeedAllowNull) {
  Checker checker(true);
  EXPECT_EQ(checker.Check("c_integer = NULL", kSqlParse, false, true).message, "");
  const CheckOutcome refused = checker.Check("c_integer = ?", kSqlParse, false, false);
  EXPECT_EQ(refused.message,
            "Expected Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
            "instead found ? in SQL statement");
  EXPECT_EQ(refused.column, 13);
}

TEST(ExpressionVerifierTest, FunctionResultTypes) {
  // Text functions keep the type and size of their text, and a BLOB type turns into a Memo. A
  // choice between values differs from arithmetic: COALESCE(c_bcd, c_float) stays BCD/34.2,
  // whereas c_bcd + c_float is a Float. NULL arguments are passed over, so IF(c_integer, NULL,
  // c_bcd) is typed by its last argument. The size of REPEAT('ab', -3) stays that of 'ab', 3,
  // because a negated number does not arrive as a constant token.
  ExpectTypes({
      {"UPPER(c_string)", "String/21"},
      {"UPPER(c_memo)", "Memo/8"},
      {"LOWER(c_fixedchar)", "FixedChar/11"},
      {"SUBSTRING(c_string, 1, 2)", "String/21"},
      {"REPLACE('a', 'b', c_memo)", "Memo/8"},
      {"POSITION('a', c_string)", "Integer/4"},
      {"OCCURS('a', c_memo)", "Integer/4"},
      {"TRIM(LEADING '0' FROM c_fixedchar)", "FixedChar/11"},
      {"ALLTRIM(c_guid)", "GUID/39"},
      {"LENGTH(c_string)", "Integer/4"},
      {"LEFT(c_fixedchar, 2)", "FixedChar/11"},
      {"RIGHT(c_memo, c_smallint)", "Memo/8"},
      {"REPEAT('ab', 3)", "String/7"},
      {"REPEAT(c_string, c_integer)", "String/21"},
      {"REPEAT('ab', -3)", "String/3"},
      {"CONCAT(c_string, c_memo)", "Memo/28"},
      {"CONCAT('a', 'bc')", "String/4"},
      {"SUM(c_smallint)", "Integer/4"},
      {"SUM(c_word)", "Integer/4"},
      {"SUM(c_integer)", "LargeInt/8"},
      {"RUNSUM(c_autoinc)", "LargeInt/8"},
      {"SUM(c_bcd)", "BCD/34.2"},
      {"SUM(c_currency)", "Currency/8"},
      {"SUM(NULL)", "Float/8"},
      {"COUNT(*)", "Integer/4"},
      {"COUNT(c_memo)", "Integer/4"},
      {"MIN(c_autoinc)", "Integer/4"},
      {"MAX(c_string)", "String/21"},
      {"MAX(c_timestamp)", "Timestamp/8"},
      {"MIN(NULL)", "Float/8"},
      {"AVG(c_date)", "Date/4"},
      {"AVG(c_word)", "Integer/4"},
      {"STDDEV(c_integer)", "Float/8"},
      {"LIST(c_string, ', ')", "Memo/8"},
      {"EXTRACT(YEAR FROM c_date)", "Integer/4"},
      {"EXTRACT(HOUR FROM c_timestamp)", "Integer/4"},
      {"EXTRACT(HOUR FROM '10:30')", "Integer/4"},
      {"EXTRACT(DAY FROM '2024-02-28')", "Integer/4"},
      {"YEARSFROMMSECS(c_float)", "Integer/4"},
      {"IF(c_bool, c_string, 'x')", "String/21"},
      {"IF(c_integer, NULL, c_bcd)", "BCD/34.2"},
      {"COALESCE(c_smallint, c_largeint)", "LargeInt/8"},
      {"COALESCE(c_bcd, c_float)", "BCD/34.2"},
      {"COALESCE(NULL, c_date, '2024-01-01')", "Date/4"},
      {"IFNULL(c_integer, 0, 1)", "Integer/4"},
      {"ABS(c_bcd)", "BCD/34.2"},
      {"ROUND(c_float, 2)", "Float/8"},
      {"TRUNC(c_currency)", "Currency/8"},
      {"MOD(c_integer, c_smallint)", "Integer/4"},
      {"MOD(c_integer, c_largeint)", "LargeInt/8"},
      {"ACOS(c_integer) + ASIN(1) + ATAN(1) + COS(1) + COT(1) + DEGREES(1) + EXP(1)", "Float/8"},
      {"LOG(c_bcd) + LOG10(1) + RADIANS(1) + SIN(1) + SQRT(1) + TAN(1)", "Float/8"},
      {"ATAN2(1, c_currency)", "Float/8"},
      {"POWER(2, 10)", "Float/8"},
      {"CEILING(c_float)", "LargeInt/8"},
      {"FLOOR(c_bcd)", "LargeInt/8"},
      {"PI", "Float/8"},
      {"RAND(c_integer)", "Float/8"},
      {"RAND", "Float/8"},
      {"SIGN(c_float)", "Integer/4"},
      {"TEXTSEARCH('a' IN c_memo)", "Boolean/2"},
      {"TEXTOCCURS('a', c_string)", "Integer/4"},
      {"LASTAUTOINC('orders')", "Integer/4"},
      {"IDENT_CURRENT('orders')", "Integer/4"},
      {"CURRENT_DATE", "Date/4"},
      {"CURRENT_TIME", "Time/4"},
      {"CURRENT_TIMESTAMP", "Timestamp/8"},
      {"CURRENT_GUID", "String/39"},
      {"NULLIF(c_integer, 0)", "Integer/4"},
      {"CASE c_integer WHEN 1 THEN 'a' ELSE c_string END", "String/21"},
      {"CASE WHEN c_bool THEN c_smallint WHEN c_integer THEN c_float END", "Float/8"},
      {"Twice(c_integer)", "Integer/4"},
      {"DayOf(c_timestamp)", "SmallInt/2"},
      {"IsGood(c_fixedchar, c_integer)", "Boolean/2"},
  });
}

TEST(ExpressionVerifierTest, FunctionArgumentErrors) {
  // When each result argument is NULL there is nothing to take a type from, and the error points
  // at the first of them: column 12 for IF, after its condition. The REPEAT row would need 2 *
  // 2000000000 + 1 bytes, more than 32 bits hold, so it shows that the limit is tested before the
  // size is stored. For custom functions the position and text are those of the argument, not of
  // the parameter.
  ExpectErrors({
      {"UPPER(5)", "Expected Memo expression but instead found 5", 7},
      {"UPPER(c_blob)", "Expected Memo expression but instead found c_blob", 7},
      {"LOWER(c_wide)", "Expected FixedChar, GUID, or String expression but instead found c_wide", 7},
      {"SUBSTRING(c_string, c_float)",
       (std::string("Expected ") + kInteger + " expression but instead found c_float").c_str(), 21},
      {"SUM(c_date)", (std::string("Expected ") + kNumeric + " expression but instead found c_date").c_str(), 5},
      {"MIN(c_bool)",
       "Expected FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, "
       "Time, or Timestamp expression but instead found c_bool",
       5},
      {"AVG(c_string)",
       "Expected SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp "
       "expression but instead found c_string",
       5},
      {"EXTRACT(DAY FROM 'abc')", "Expected Date, Time, or Timestamp expression but instead found 'abc'", 18},
      {"EXTRACT(DAY FROM c_integer)", "Expected Date, Time, or Timestamp expression but instead found c_integer", 18},
      {"IF(c_string, 1, 2)",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found c_string", 4},
      {"IF(c_bool, NULL, NULL)", "At least one of the IF expression arguments must be a non-NULL value", 12},
      {"IF(c_bool, 1, 'x')",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found 'x'",
       15},
      {"COALESCE(NULL, NULL)", "At least one of the COALESCE expression arguments must be a non-NULL value", 10},
      {"IFNULL(c_bool, NULL, NULL)", "At least one of the IFNULL expression arguments must be a non-NULL value", 16},
      {"NULLIF(NULL, NULL)", "At least one of the NULLIF expression arguments must be a non-NULL value", 8},
      {"CASE WHEN c_bool THEN NULL END", "At least one of the CASE..THEN expression arguments must be a non-NULL value",
       23},
      {"CASE WHEN c_string THEN 1 END",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found c_string", 11},
      {"ROUND(c_float, 1.5)", (std::string("Expected ") + kInteger + " expression but instead found 1.5").c_str(), 16},
      {"ACOS('x')", (std::string("Expected ") + kNumeric + " expression but instead found 'x'").c_str(), 6},
      {"TEXTSEARCH('a', 'b')", "Expected column name but instead found 'b'", 17},
      {"LASTAUTOINC(c_string)", "Expected constant value but instead found c_string", 13},
      {"REPEAT('ab', 2000000000)", "Repeat count argument must give a result of at most 1048575 characters", 14},
      {"Twice('x')",
       "Expected Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found 'x'",
       7},
      {"DayOf(c_time)", "Expected Date, or Timestamp expression but instead found c_time", 7},
      {"IsGood(c_string, c_date)",
       (std::string("Expected ") + kNumeric + " expression but instead found c_date").c_str(), 18},
  });
}

TEST(ExpressionVerifierTest, CastSizesAndErrors) {
  // Character types get one place more than their declared length, so CHAR(512) is 513, while
  // BYTES(4) stays at 4. DECIMAL keeps size 34 whatever the precision, and its second number
  // becomes the scale. CAST('abc' AS DATE) passes because types are checked here, not whether the
  // text can be converted.
  ExpectTypes({
      {"CAST(c_integer AS CHAR(512))", "FixedChar/513"},
      {"CAST(c_integer AS VARCHAR(1))", "String/2"},
      {"CAST(c_string AS VARCHAR(10))", "String/11"},
      {"CAST(NULL AS WIDECHAR(10))", "WideString/11"},
      {"CAST(c_float AS DECIMAL(10, 4))", "BCD/34.4"},
      {"CAST(c_float AS NUMERIC)", "BCD/34"},
      {"CAST('abc' AS DATE)", "Date/4"},
      {"CAST(c_timestamp AS TIME)", "Time/4"},
      {"CAST(c_date AS TIMESTAMP)", "Timestamp/8"},
      {"CAST(c_integer AS BOOLEAN)", "Boolean/2"},
      {"CAST(c_bool AS SMALLINT)", "SmallInt/2"},
      {"CAST(c_string AS WORD)", "Word/2"},
      {"CAST(c_bytes AS LARGEINT)", "LargeInt/8"},
      {"CAST(c_guid AS GUID)", "GUID/39"},
      {"CAST(c_memo AS BLOB)", "BLOB/8"},
      {"CAST(c_string AS BYTES(4))", "Bytes/4"},
      {"CAST(c_string AS VARBYTES(21))", "VarBytes/21"},
      {"CAST(c_float AS MONEY)", "Currency/8"},
      {"CAST(c_float AS INT IDENTITY)", "AutoInc/4"},
  });
  // A bad length is reported at the CAST itself, column 1, but a bad scale at the scale argument,
  // column 29. CHAR(0) and CHAR(513) sit just outside the two ends of the allowed range.
  ExpectErrors({
      {"CAST(c_integer AS CHAR(0))", "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(c_integer AS CHAR(513))", "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(NULL AS WIDECHAR(257))", "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(c_string AS BYTES(600))", "Length argument must be greater than 0 and less than or equal to 512", 1},
      {"CAST(c_string AS VARCHAR(1.5))",
       (std::string("Expected ") + kInteger + " expression but instead found 1.5").c_str(), 26},
      {"CAST(c_float AS DECIMAL(10, 5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0", 29},
      {"CAST(c_integer AS WIDECHAR(10))",
       (std::string("Expected ") + kAllNames + " expression but instead found CAST").c_str(), 1},
      {"CAST(TRUE AS DATE)",
       "Expected FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found TRUE", 6},
      {"CAST(c_guid AS TIME)",
       "Expected FixedChar, String, Bytes, VarBytes, Time, or Timestamp expression but instead found c_guid", 6},
      {"CAST(c_date AS INTEGER)",
       "Expected FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
       "Float, or BCD expression but instead found c_date",
       6},
  });
}

// Wrapping applies where an operand stands as a condition of its own. NOT and AND wrap their
// operands and are not wrapped themselves, the condition inside IF stays bare, and an IF with a
// Boolean result is wrapped as a whole. The constant TRUE is wrapped like a column.
TEST(ExpressionVerifierTest, FiltersWrapBareBooleanAndIntegerOperands) {
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"c_bool", "(= c_bool TRUE)"},
      {"c_integer", "(= c_integer TRUE)"},
      {"NOT c_bool", "(NOT (= c_bool TRUE))"},
      {"c_bool AND c_smallint > 1 OR c_word", "(OR (AND (= c_bool TRUE) (> c_smallint 1)) (= c_word TRUE))"},
      {"IF(c_bool, 1, 0) = 1", "(= (IF c_bool 1 0) 1)"},
      {"IF(c_bool, c_bool, FALSE)", "(= (IF c_bool c_bool FALSE) TRUE)"},
      {"TRUE", "(= TRUE TRUE)"},
      {"TEXTSEARCH('a' IN c_memo)", "(= (TEXTSEARCH 'a' c_memo) TRUE)"},
      {"CAST(c_string AS BOOLEAN)", "(= (CAST c_string) TRUE)"},
      {"IsGood(c_string, 1)", "(= (custom:IsGood c_string 1) TRUE)"},
      {"c_float > 1", "(> c_float 1)"},
      {"c_date = '2024-02-28'", "(= c_date date:738944)"},
      {"c_timestamp = '2024-02-28 10:30'", "(= c_timestamp timestamp:63844799400000)"},
      {"c_time > '10:30'", "(> c_time time:37800000)"},
  };
  // The date rows also fix the stored forms. 2024-02-28 is day 738944, counting 0001-01-01 as day
  // 1, and 10:30 is 37800000 milliseconds. The timestamp combines them: 738944 * 86400000 +
  // 37800000 = 63844799400000.
  for (const auto& test_case : cases) {
    const CheckOutcome outcome = CheckFilter(test_case.text);
    EXPECT_EQ(outcome.message, "") << test_case.text;
    EXPECT_EQ(outcome.tree, test_case.tree) << test_case.text;
  }
  // The wrapped copy keeps the column and points back at the comparison.
  const CheckOutcome outcome = CheckFilter("NOT c_bool");
  // A reference into the tree of outcome, which stays alive to the end of the test.
  const TExpToken& comparison = *outcome.root->Left;
  // The token that held the column has become the comparison in place, so the NOT above it still
  // points to the right child. The parent links of both new operands must be set to match.
  EXPECT_EQ(comparison.Parent, outcome.root.get());
  EXPECT_EQ(comparison.Left->Parent, &comparison);
  EXPECT_EQ(comparison.Right->Parent, &comparison);
  EXPECT_EQ(comparison.Left->Kind, kTokenColumn);
  EXPECT_EQ(comparison.Right->Text, "TRUE");
  EXPECT_EQ(TypeLabel(comparison), "Boolean/2");
}

// A string next to a date column is converted during checking, so an impossible day such as
// February 30 is refused here and not when the filter runs. The error points at the constant in
// column 10.
TEST(ExpressionVerifierTest, FilterDateConstantError) {
  const CheckOutcome outcome = CheckFilter("c_date = '2024-02-30'");
  EXPECT_EQ(outcome.message,
            "Expected Date, Time, or Timestamp expression but instead found '2024-02-30' in filter expression");
  EXPECT_EQ(outcome.column, 10);
}

TEST(ExpressionVerifierTest, ParentsSourcesAndWorkArguments) {
  // A named Checker, because the Source pointers compared below belong to its resolver.
  Checker checker(true);
  CheckOutcome outcome = checker.Check("LASTAUTOINC('orders') + 1", kSqlParse, false, true);
  ASSERT_EQ(outcome.message, "");
  // One table for one function: the name was resolved a single time. The pointer comparison below
  // shows that the token refers to this very object.
  ASSERT_EQ(checker.resolver.sources.size(), 1u);
  EXPECT_EQ(checker.resolver.sources[0]->name, "orders");
  EXPECT_EQ(outcome.root->Left->Source, checker.resolver.sources[0].get());
  EXPECT_EQ(outcome.root->Parent, nullptr);
  EXPECT_EQ(outcome.root->Left->Parent, outcome.root.get());
  EXPECT_EQ(outcome.root->Left->GetArgument(0)->Parent, outcome.root->Left.get());

  outcome = checker.Check("NULLIF(c_integer, 0)", kSqlParse, false, true);
  // The text has two arguments; the third is the Boolean work value added by the verifier.
  ASSERT_EQ(outcome.root->ArgumentCount(), 3u);
  EXPECT_EQ(TypeLabel(*outcome.root->GetArgument(2)), "Boolean/2");

  outcome = checker.Check("EXTRACT(HOUR FROM '10:30')", kSqlParse, false, true);
  // The string constant itself has been turned into a time: 10 * 3600000 + 30 * 60000 = 37800000.
  EXPECT_EQ(TypeLabel(*outcome.root->GetArgument(0)), "Time/4");
  EXPECT_EQ(outcome.root->GetArgument(0)->ReadValue<int32_t>(), 37800000);

  // Without a resolver columns stay untyped and pass with NULL allowed.
  TExpressionVerifier bare;
  bare.ObjectText = "filter expression";
  TExpressionParser parser;
  parser.SetSource("anything + 1", 1, 1);
  parser.NextToken();
  auto root = parser.ParseOrExpression(kFilterParse);
  bare.VerifyExpression(*root, {.wrap_booleans = true, .allow_null = true});
  EXPECT_EQ(TypeLabel(*root), "untyped/0");
}

// Builds tokens without the operands their kind needs, which the parser would not normally hand
// over, and expects an ordinary engine error where a missing check would follow a null pointer.
TEST(ExpressionVerifierTest, IncompleteTreesAreErrorsNotFaults) {
  TExpressionVerifier verifier;
  verifier.ErrorCode = CAIRN_INVALIDFILTER;
  verifier.ObjectText = "filter expression";
  const struct {
    uint8_t kind;
    uint8_t code;
  } shapes[] = {{kTokenUnary, kOpNot},      {kTokenBinary, kOpAdd},    {kTokenExtended, kOpInList},
                {kTokenFunction, kFnUpper}, {kTokenFunction, kFnIf},   {kTokenFunction, kFnCoalesce},
                {kTokenFunction, kFnCast},  {kTokenFunction, kFnCase}, {kTokenExtended, kOpLike}};
  for (const auto& shape : shapes) {
    TExpToken token;
    token.Kind = shape.kind;
    token.Code = shape.code;
    token.Text = "t";
    // COALESCE loops over the slots the token has, so with none the missing argument would not be
    // met. Setting slot 1 to null gives the loop an empty slot to run into.
    if (shape.code == kFnCoalesce) token.SetArgument(1, nullptr);
    // The code is printed as an int, since a uint8_t would come out as a character.
    EXPECT_THROW(verifier.VerifyExpression(token, {.wrap_booleans = true, .allow_null = true}), ECairnEngineError)
        << int(shape.code);
  }
}

TEST(ExpressionVerifierTest, TypeSetTexts) {
  // An empty set reads "NULL", the text seen in errors where no typed operand would do.
  EXPECT_EQ(TypeSet{}.Text(), "NULL");
  EXPECT_EQ((TypeSet{TypeName::kDate}).Text(), "Date");
  EXPECT_EQ((TypeSet{TypeName::kDate, TypeName::kTimestamp}).Text(), "Date, or Timestamp");
  // The names come out in a fixed order, not in the order given: Time is listed first here but
  // printed after Date. Expected messages can therefore be written without knowing how a set was
  // built.
  EXPECT_EQ((TypeSet{TypeName::kTime, TypeName::kDate, TypeName::kTimestamp}).Text(), "Date, Time, or Timestamp");
  // Type and subtype are judged together: the base type is an accepted string, but the wide
  // subtype is not.
  EXPECT_FALSE(AllTypeNames().Accepts(kFieldTypeString, kSubtypeWide));
  // A null token is a valid question with the answer no, so callers need no test of their own.
  EXPECT_TRUE(IsUpperLowerFunction(nullptr) == false);
}

}  // namespace
}  // namespace cairn
