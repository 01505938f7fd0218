// Built-in function tests: texts, LIKE/IN/BETWEEN, conversions, conditionals, numbers, date parts,
// text-size limits, text search and auto-increment sources, and custom-function calls.
#include "engine/expr/function_eval.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/expr/expression_eval_test_support.h"

namespace cairn {
namespace {

using eval_test::EvalCase;
using eval_test::ExpectValues;
using eval_test::Harness;
using eval_test::TestRecord;

// Checks the built-in and custom functions by compiling expression texts, evaluating them against
// a small in-memory record and comparing the result written out as text, such as 'abc', 42, TRUE
// or NULL. Table-driven tests pass pairs of expression and expected text to ExpectValues, and
// columns the record does not set, such as m and i2, serve as the NULL inputs. Where a function
// depends on another object, a fake is attached to the token or the context between compiling and
// evaluating. The last test builds its tokens by hand instead of compiling them.
TEST(FunctionEval, TextFunctions) {
  Harness h;
  TestRecord r;
  r.Text("s", "Hello World").Text("s2", "  pad  ");
  // An empty text counts as NULL, which is why SUBSTRING past the end, REPEAT with count 0 and
  // TRIM of nothing but 'x' expect NULL. LENGTH and POSITION still give 0 for a NULL text. Matches
  // do not overlap in OCCURS: 'aa' is found in 'aaaaa' at positions 1 and 3, giving 2, where
  // overlapping matches would give 4.
  ExpectValues(h, r,
               {
                   {"UPPER(s)", "'HELLO WORLD'"},
                   {"LOWER(s)", "'hello world'"},
                   {"UPPER(s2 + s2)", "'  PAD    PAD  '"},
                   {"UPPER(m)", "NULL"},
                   {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
                   {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
                   {"SUBSTRING('abcdef' FROM 3 FOR 100)", "'cdef'"},
                   {"SUBSTRING('abc' FROM 5)", "NULL"},
                   {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
                   {"REPLACE('o' WITH '0' IN s)", "'Hell0 W0rld'"},
                   {"REPLACE('o' WITH 'oo' IN s)", "'Helloo Woorld'"},
                   {"REPLACE('World' WITH '' IN 'World')", "NULL"},
                   {"POSITION('c' IN 'abc')", "3"},
                   {"POSITION('x' IN 'abc')", "0"},
                   {"POSITION('x' IN s2 + m)", "0"},
                   {"POSITION('x' IN m)", "0"},
                   {"OCCURS('l' IN s)", "3"},
                   {"OCCURS('aa' IN 'aaaaa')", "2"},
                   {"TRIM(BOTH ' ' FROM s2)", "'pad'"},
                   {"TRIM(LEADING ' ' FROM s2)", "'pad  '"},
                   {"TRIM(TRAILING ' ' FROM s2)", "'  pad'"},
                   {"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
                   {"TRIM(BOTH 'x' FROM 'xxxx')", "NULL"},
                   {"LTRIM(s2)", "'pad  '"},
                   {"LENGTH(s)", "11"},
                   {"LENGTH(m)", "0"},
                   {"LENGTH(NULL)", "0"},
                   {"LEFT(s, 5)", "'Hello'"},
                   {"RIGHT(s, 5)", "'World'"},
                   {"RIGHT(s, 50)", "'Hello World'"},
                   {"LEFT(s, -1)", "NULL"},
                   {"REPEAT('ab', 3)", "'ababab'"},
                   {"REPEAT('ab', 0)", "NULL"},
                   {"REPEAT('ab', -2)", "NULL"},
                   {"CONCAT(s, '!')", "'Hello World!'"},
               });
}

TEST(FunctionEval, TextResultsBeyondTheLimitAreRefused) {
  Harness h;
  TestRecord r;
  r.Text("s", std::string(20, 'x'));
  // The count comes from the row, so the type checker cannot size it beforehand.
  r.Set<int32_t>("i", 2000000000);
  // The result would need 20 * 2,000,000,000 = 40,000,000,000 bytes, which is beyond 32 bits as
  // well as beyond the limit, so a size computed in int32 could wrap to a small number. Eval hands
  // back an engine error as text, and rfind with position 0 tests how that text begins.
  const std::string repeated = h.Eval("REPEAT(s, i)", r);
  EXPECT_EQ(repeated.rfind("error 11950:", 0), 0u) << repeated;
  r.Set<int32_t>("i", 500000);  // three replacements of 500,000 characters each
  // The inner REPEAT gives 500,000 characters and stays under the 1,048,576-byte limit. Three of
  // them plus the two dashes make 1,500,002, so it is REPLACE that goes over.
  const std::string nested = h.Eval("REPLACE('x' WITH REPEAT('y', i) IN 'x-x-x')", r);
  EXPECT_EQ(nested.rfind("error 11950:", 0), 0u) << nested;
  // Within the limit the size is the declared size times the count.
  auto root = h.Compile("REPEAT(s, i)");
  r.Set<int32_t>("i", 3);
  EvaluateExpression(*root, h.Context(r));
  // 20 characters times 3 is 60, and DataSize counts the terminator as well.
  EXPECT_EQ(root->DataSize, 61);
  EXPECT_EQ(TokenText(*root).size(), 60u);
}

// REPEAT of an empty text is the empty text (NULL) whatever the count. The count may come from the
// row, so a filter pays for the call once per record: it must not walk the count.
TEST(FunctionEval, RepeatOfAnEmptyTextEndsAtOnce) {
  Harness h;
  auto constant = h.Compile("REPEAT('', 2147483647)");
  auto from_row = h.Compile("REPEAT(s, i)");
  TestRecord empty_text;
  empty_text.Text("s", "").Set<int32_t>("i", 2147483647);
  TestRecord null_text;
  null_text.Set<int32_t>("i", 2147483647);
  // The expected value would be the same if the count were walked, so a regression shows as
  // running time: 200 rows, two records and two trees make 800 evaluations of up to 2,147,483,647
  // steps.
  for (int row = 0; row < 200; ++row) {
    for (const TestRecord* r : {&empty_text, &null_text}) {
      // The same trees are evaluated again for the next record and row, so a value left over from
      // an earlier evaluation would show here too.
      for (TExpToken* tree : {constant.get(), from_row.get()}) {
        EvaluateExpression(*tree, h.Context(*r));
        ASSERT_EQ(eval_test::ValueText(*tree), "NULL") << "row " << row;
      }
    }
  }
}

TEST(FunctionEval, ExtendedOperators) {
  Harness h;
  TestRecord r;
  r.Text("s", "abc").Set<int32_t>("i", 5).Text("s2", "100%");
  // These operators answer TRUE or FALSE even for NULL operands, not the unknown of standard SQL.
  // A NULL matches a NULL in an IN list, and s NOT LIKE NULL is TRUE because it negates a FALSE.
  // BETWEEN includes both bounds, so 5 lies between 1 and 5. The doubled backslashes are C++
  // escapes: the expression sees a single one, which makes the following % or _ an ordinary
  // character.
  ExpectValues(h, r,
               {
                   {"s LIKE 'a%'", "TRUE"},
                   {"s LIKE 'a_c'", "TRUE"},
                   {"s LIKE 'A%'", "FALSE"},
                   {"s LIKE '%d'", "FALSE"},
                   {"s NOT LIKE 'a%'", "FALSE"},
                   {"s LIKE NULL", "FALSE"},
                   {"s NOT LIKE NULL", "TRUE"},
                   {"m LIKE '%'", "FALSE"},
                   {"s2 LIKE '100\\%' ESCAPE '\\'", "TRUE"},
                   {"s2 LIKE '100\\_' ESCAPE '\\'", "FALSE"},
                   {"i IN (1, 5, 9)", "TRUE"},
                   {"i IN (1, 2)", "FALSE"},
                   {"i NOT IN (1, 2)", "TRUE"},
                   {"NULL IN (1, NULL)", "TRUE"},
                   {"i2 IN (1, NULL)", "TRUE"},
                   {"i BETWEEN 1 AND 5", "TRUE"},
                   {"i BETWEEN 6 AND 9", "FALSE"},
                   {"i NOT BETWEEN 6 AND 9", "TRUE"},
                   {"i2 BETWEEN 1 AND 5", "FALSE"},
                   {"s BETWEEN 'abb' AND 'abd'", "TRUE"},
               });
}

TEST(FunctionEval, ConversionsAndConditionals) {
  Harness h;
  TestRecord r;
  // The BCD value is given in ten-thousandths followed by its scale: 12345 is 1.2345, and with
  // scale 2 the casts below expect 1.23.
  r.Set<int32_t>("i", 42).Text("s", "17").Bcd("b", 12345, 2).Date("d", 2024, 3, 1).Set<int16_t>("bo", 1);
  // A text that does not convert gives NULL, while one too long for the target is cut, so 42 as
  // CHAR(1) is '4'. With i at 42, the first CASE fails i < 10 and stops at i < 100. A CASE with no
  // matching branch and no ELSE gives NULL.
  ExpectValues(h, r,
               {
                   {"CAST(i AS VARCHAR(10))", "'42'"},
                   {"CAST(i AS CHAR(1))", "'4'"},
                   {"CAST(s AS INTEGER) + 1", "18"},
                   {"CAST('abc' AS INTEGER)", "NULL"},
                   {"CAST(b AS FLOAT)", "1.23"},
                   {"CAST(b AS INTEGER)", "1"},
                   {"CAST(i AS BOOLEAN)", "TRUE"},
                   {"CAST(d AS TIMESTAMP)", "2024-03-01 00:00:00.000"},
                   {"CAST('2024-03-02' AS DATE)", "2024-03-02"},
                   {"CAST(NULL AS INTEGER)", "NULL"},
                   {"IF(bo, 'yes', 'no')", "'yes'"},
                   {"IF(i > 50, 1, 2)", "2"},
                   {"IFNULL(i2 THEN 'none' ELSE 'some')", "'none'"},
                   {"IFNULL(i THEN 'none' ELSE 'some')", "'some'"},
                   {"COALESCE(NULL, NULL, 3)", "3"},
                   {"COALESCE(i2, i, 3)", "42"},
                   {"COALESCE(i2, 2.5)", "2.5"},
                   {"NULLIF(i, 42)", "NULL"},
                   {"NULLIF(i, 41)", "42"},
                   {"CASE WHEN i < 10 THEN 'small' WHEN i < 100 THEN 'medium' ELSE 'large' END", "'medium'"},
                   {"CASE WHEN i < 10 THEN 'small' END", "NULL"},
                   {"CASE i WHEN 42 THEN 'answer' ELSE 'other' END", "'answer'"},
                   // Conditions or results without columns are still CASE's lists, row after row.
                   {"CASE WHEN i > 1 THEN 'a' ELSE 'b' END = 'a'", "TRUE"},
                   {"CASE WHEN 1 = 1 THEN s ELSE 'other' END", "'17'"},
                   {"CASE WHEN i > 100 THEN 1 WHEN 2 > 1 THEN 2 END", "2"},
                   {"CASE i WHEN 40 + 2 THEN 'folded' END", "'folded'"},
                   // A constant part that raises is raised only where the row reaches it.
                   {"IF(i > 50, SQRT(-1), 2)", "2"},
               });
}

TEST(FunctionEval, NumericFunctions) {
  Harness h;
  TestRecord r;
  // 5e9 + 0.5 lies outside int32, so CEILING and FLOOR of cur fail if their result is narrowed to
  // 32 bits.
  r.Set<int32_t>("i", -7).Set<double>("f", 2.5).Bcd("b", -12345, 2).Set<uint16_t>("w", 9).Set<double>("cur", 5e9 + 0.5);
  // ROUND takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. TRUNCATE drops digits
  // instead, so 2.789 to one place is 2.7. BCD results keep four decimals in the text, as in
  // -1.2000. Arguments outside a function's domain, as in ACOS(2), LOG(0) or COT(0), and results
  // too large, as in EXP(100000) or CEILING(1e300), give NULL.
  ExpectValues(h, r,
               {
                   {"ABS(i)", "7"},
                   {"ABS(b)", "1.2300"},
                   {"ABS(w)", "9"},
                   {"ABS(-f)", "2.5"},
                   {"ABS(i2)", "NULL"},
                   {"ROUND(f)", "3"},
                   {"ROUND(-f)", "-3"},
                   {"ROUND(2.345, 2)", "2.35"},
                   {"ROUND(i, 2)", "-7"},
                   {"ROUND(b, 1)", "-1.2000"},
                   {"TRUNCATE(2.789, 1)", "2.7"},
                   {"TRUNCATE(b, 0)", "-1.0000"},
                   {"CEILING(2.1)", "3"},
                   {"FLOOR(-2.1)", "-3"},
                   {"CEILING(-2.9)", "-2"},
                   {"CEILING(cur)", "5000000001"},
                   {"FLOOR(cur)", "5000000000"},
                   {"FLOOR(i)", "-7"},
                   {"CEILING(1e300)", "NULL"},
                   {"SIGN(i)", "-1"},
                   {"SIGN(0)", "0"},
                   {"SIGN(f)", "1"},
                   {"ACOS(2)", "NULL"},
                   {"ASIN(1)", "1.5707963267949"},
                   {"ATAN(1)", "0.785398163397448"},
                   {"ATAN2(1, 1)", "0.785398163397448"},
                   {"COS(0)", "1"},
                   {"SIN(0)", "0"},
                   {"TAN(0)", "0"},
                   {"COT(0)", "NULL"},
                   {"DEGREES(PI())", "180"},
                   {"RADIANS(180)", "3.14159265358979"},
                   {"EXP(0)", "1"},
                   {"EXP(100000)", "NULL"},
                   {"LOG(0)", "NULL"},
                   {"LOG(-1)", "NULL"},
                   {"LOG10(1000)", "3"},
                   {"POWER(2, 10)", "1024"},
                   {"POWER(i2, 2)", "NULL"},
                   {"SQRT(16)", "4"},
                   {"PI()", "3.14159265358979"},
               });
  // The square root of a negative number raises, unlike the other domain errors above, and Eval
  // lets this exception type through instead of returning it as text.
  EXPECT_THROW(h.Eval("SQRT(-1)"), platform::ConvertError);
  // The draws are random, so only the ranges can be checked: RAND() from 0 up to but excluding 1,
  // and RAND(3) as a whole number from 0 to 2.
  for (int round = 0; round < 20; ++round) {
    const double x = std::stod(h.Eval("RAND()"));
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
    const std::string n = h.Eval("RAND(3)");
    EXPECT_TRUE(n == "0" || n == "1" || n == "2") << n;
  }
}

TEST(FunctionEval, DatePartsAndMilliseconds) {
  Harness h;
  TestRecord r;
  // A time is held as milliseconds since midnight: 13:45:30.250 is 49,530,250.
  r.Date("d", 2021, 1, 1).Set<int32_t>("t", ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
  int32_t day = 0;
  platform::TryEncodeDayNumber(2024, 12, 30, day);
  // A timestamp is the day number times 86,400,000 plus the time of day. 3,723,004 ms is
  // 01:02:03.004, which gives the hour, minute, second and millisecond parts four different
  // values.
  r.Set<double>("ts", static_cast<double>(day) * 86400000.0 + 3723004.0);
  // DAYOFWEEK counts from Monday as 1, so Friday 1 January 2021 is 5. Parts a value does not have
  // are 0: the hour of a date, the year of a time. The ...FROMMSECS functions give what remains
  // after the larger units are taken out: 90,000,000 ms is 25 hours, thus one day, 1 hour and 0
  // minutes.
  ExpectValues(h, r,
               {
                   {"EXTRACT(YEAR FROM d)", "2021"},
                   {"EXTRACT(MONTH FROM d)", "1"},
                   {"EXTRACT(WEEK FROM d)", "53"},  // 1 January 2021 lies in week 53 of 2020
                   {"EXTRACT(DAY FROM d)", "1"},
                   {"EXTRACT(DAYOFWEEK FROM d)", "5"},
                   {"EXTRACT(DAYOFYEAR FROM d)", "1"},
                   {"EXTRACT(HOUR FROM d)", "0"},
                   {"EXTRACT(HOUR FROM t)", "13"},
                   {"EXTRACT(MINUTE FROM t)", "45"},
                   {"EXTRACT(SECOND FROM t)", "30"},
                   {"EXTRACT(MSECOND FROM t)", "250"},
                   {"EXTRACT(YEAR FROM t)", "0"},
                   {"EXTRACT(WEEK FROM ts)", "1"},  // 30 December 2024 lies in week 1 of 2025
                   {"EXTRACT(DAYOFYEAR FROM ts)", "365"},
                   {"EXTRACT(HOUR FROM ts)", "1"},
                   {"EXTRACT(MINUTE FROM ts)", "2"},
                   {"EXTRACT(SECOND FROM ts)", "3"},
                   {"EXTRACT(MSECOND FROM ts)", "4"},
                   {"EXTRACT(HOUR FROM '10:30')", "10"},
                   {"EXTRACT(YEAR FROM i2 + d)", "NULL"},
                   {"YEARSFROMMSECS(ts - CAST(d AS TIMESTAMP))", "3"},
                   {"DAYSFROMMSECS(ts - CAST(d AS TIMESTAMP))", "364"},  // 1,459 days less 3 years of 365
                   {"HOURSFROMMSECS(90000000)", "1"},
                   {"MINSFROMMSECS(90000000)", "0"},
                   {"MSECSFROMMSECS(1234)", "234"},
                   {"SECSFROMMSECS(i2)", "NULL"},
               });
}

TEST(FunctionEval, CurrentValues) {
  Harness h;
  const std::string date = h.Eval("CURRENT_DATE");
  EXPECT_EQ(date.size(), 10u) << date;
  EXPECT_EQ(h.Eval("CURRENT_DATE = CAST(CURRENT_TIMESTAMP AS DATE)"), "TRUE");
  const std::string guid = h.Eval("CURRENT_GUID");
  EXPECT_EQ(guid.size(), 40u) << guid;  // 38 characters and the quotes
  // Another evaluation must give another identifier, so the value cannot be one fixed constant.
  EXPECT_NE(guid, h.Eval("CURRENT_GUID"));
}

TEST(FunctionEval, AggregatesGiveTheRowValue) {
  Harness h;
  TestRecord r;
  r.Set<int32_t>("i", 9);
  // Evaluated directly on a single row, SUM and MAX pass through the value of their argument.
  // COUNT(*) has no column value to pass on and gives 0.
  ExpectValues(h, r, {{"SUM(i)", "9"}, {"MAX(i)", "9"}, {"COUNT(*)", "0"}});
}

TEST(FunctionEval, ColumnWithoutReaderIsAnInternalError) {
  Harness h;
  auto root = h.Compile("i + 1");
  // A default context has nothing to read columns from, so evaluating i must raise an engine error
  // instead of giving NULL. The catch block checks both the code and the message, which
  // EXPECT_THROW alone would not do.
  ExpEvalContext context;
  try {
    EvaluateExpression(*root, context);
    FAIL() << "no error";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_SQLPARSE);
    EXPECT_NE(error.ErrorMessage().find("Internal error: Column \"i\" specified illegally"), std::string::npos)
        << error.ErrorMessage();
  }
}

// Plays the text index and the auto-increment table in one object, which the test attaches through
// a token's Source pointer.
class FakeSearchSource : public ExpObject, public ExpTextSearchSource, public ExpAutoIncSource {
 public:
  // Held as a string because the view passed to TextSearch may not outlive the call.
  std::string last_column;
  bool TextSearch(int16_t, std::string_view, std::string_view column_text, std::string_view search) override {
    last_column = std::string(column_text);
    return column_text.find(search) != std::string_view::npos;
  }
  int32_t TextOccurs(int16_t, std::string_view, std::string_view column_text, std::string_view search) override {
    int32_t n = 0;
    // The search goes on one character after a match, so overlapping matches count here, unlike in
    // OCCURS. For 'red' in "red green red" both ways give 2.
    for (size_t p = column_text.find(search); p != std::string_view::npos; p = column_text.find(search, p + 1)) ++n;
    return n;
  }
  int32_t GetLastAutoIncValue() override { return 77; }
};

TEST(FunctionEval, TextSearchAndAutoIncAskTheirSource) {
  Harness h;
  TestRecord r;
  r.Text("s", "red green red");
  auto search = h.Compile("TEXTSEARCH('green' IN s)");
  auto occurs = h.Compile("TEXTOCCURS('red' IN s)");
  EvaluateExpression(*search, h.Context(r));
  EXPECT_EQ(eval_test::ValueText(*search), "FALSE");  // the test table has no text index
  FakeSearchSource source;
  // The source is set on argument 1, the column being searched, and the trees are not compiled
  // again: the source is looked up when the token is evaluated.
  search->GetArgument(1)->Source = &source;
  occurs->GetArgument(1)->Source = &source;
  EvaluateExpression(*search, h.Context(r));
  EvaluateExpression(*occurs, h.Context(r));
  EXPECT_EQ(eval_test::ValueText(*search), "TRUE");
  EXPECT_EQ(source.last_column, "red green red");
  EXPECT_EQ(occurs->ReadValue<int32_t>(), 2);

  auto autoinc = h.Compile("LASTAUTOINC('orders')");
  EvaluateExpression(*autoinc, h.Context(r));
  // Without a source the function gives 0, so the 77 below can come from nowhere but the fake. For
  // this function the source sits on the function token itself, not on an argument.
  EXPECT_EQ(autoinc->ReadValue<int32_t>(), 0);
  autoinc->Source = &source;
  EvaluateExpression(*autoinc, h.Context(r));
  EXPECT_EQ(autoinc->ReadValue<int32_t>(), 77);
}

class FakeCatalog : public CustomFunctionCatalog {
 public:
  std::vector<CustomFunctionDescriptor> functions = {
      {"Twice", kFieldTypeInteger, 0, {{kFieldTypeInteger, 0}}},
      {"Shout", kFieldTypeString, 0, {{kFieldTypeString, 0}, {kFieldTypeInteger, 0}}},
  };
  // Returns a pointer into the vector, which holds only until functions grows.
  const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const override {
    for (const auto& f : functions) {
      // The lengths are compared first because strncasecmp looks at just the first name.size()
      // characters, and "Tw" would otherwise match "Twice".
      if (f.name.size() == name.size() && strncasecmp(f.name.data(), name.data(), name.size()) == 0) return &f;
    }
    return nullptr;
  }
};

// Stands in for the engine's hook: Twice doubles its integer, and other names answer with the text
// OK.
class FakeCaller : public ExpCustomFunctionCaller {
 public:
  CustomFunctionCall last;
  bool fail = false;
  bool CallCustomFunction(const CustomFunctionCall& call, std::vector<uint8_t>& result) override {
    // Copied before the possible throw, so the test can inspect the call even when the hook fails.
    last = call;
    if (fail) throw std::runtime_error("hook failed");
    // The name arrives in upper case because EvaluateCustomFunction folds it while building the
    // call.
    if (call.Name == "TWICE") {
      if (call.Arguments[0] == 0) return false;
      int32_t v;
      // The value starts at byte 1, after the indicator, and so is not aligned for an int32; hence
      // the byte copy.
      std::memcpy(&v, call.Arguments.data() + 1, 4);
      v *= 2;
      result.resize(4);
      std::memcpy(result.data(), &v, 4);
      return true;
    }
    const std::string text = "OK";
    result.assign(text.begin(), text.end());
    // A text result carries its own terminator, so OK is returned as 3 bytes.
    result.push_back(0);
    return true;
  }
};

TEST(FunctionEval, CustomFunctionCalls) {
  Harness h;
  FakeCatalog catalog;
  FakeCaller caller;
  // The parser and the verifier need the catalog for compiling. The context is given it separately
  // below, together with the caller, for evaluation.
  h.parser.CustomFunctions = h.verifier.CustomFunctions = &catalog;
  TestRecord r;
  r.Set<int32_t>("i", 21).Text("s", "hi   ");
  auto twice = h.Compile("Twice(i)");
  ExpEvalContext context = h.Context(r);
  context.CustomFunctions = &catalog;
  context.CustomFunctionCaller = &caller;
  EvaluateExpression(*twice, context);
  EXPECT_EQ(eval_test::ValueText(*twice), "42");
  ASSERT_EQ(caller.last.Parameters.size(), 1u);
  EXPECT_EQ(caller.last.Parameters[0].Name, "_i_1");  // no source table name, no qualifier
  EXPECT_EQ(caller.last.Parameters[0].Offset, 0);
  EXPECT_EQ(caller.last.Parameters[0].Size, 4);

  auto shout = h.Compile("Shout(s, 3)");
  EvaluateExpression(*shout, context);
  EXPECT_EQ(eval_test::ValueText(*shout), "'OK'");
  ASSERT_EQ(caller.last.Parameters.size(), 2u);
  EXPECT_EQ(caller.last.Parameters[1].Name, "Param_2");
  // The second parameter follows the first one's indicator byte and its full declared size, not
  // the shorter text left after the blanks were cut.
  EXPECT_EQ(caller.last.Parameters[1].Offset, 1 + caller.last.Parameters[0].Size);
  EXPECT_EQ(caller.last.Arguments[0], 1);
  // Reading the slot as a C string works because its unused bytes are zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(caller.last.Arguments.data() + 1)), "hi");  // blanks cut

  r.Text("s", "   ");  // only blanks: no value
  // The context was made before the record changed, and it reads the new text because it refers to
  // the record.
  EvaluateExpression(*shout, context);
  EXPECT_EQ(caller.last.Arguments[0], 0);

  caller.fail = true;
  EvaluateExpression(*twice, context);
  // The same token held 42 from the first call, so the failed hook must also replace an old value.
  EXPECT_TRUE(twice->IsNull);

  // A call of more parameters than a descriptor can declare is refused before the hook runs.
  caller.fail = false;
  // Growing the vector may move the descriptors, and evaluated trees keep a pointer to theirs. Do
  // not evaluate twice or shout after this line.
  catalog.functions.push_back({"Many", kFieldTypeInteger, 0, {}});
  for (int i = 0; i < 200; ++i) catalog.functions.back().parameters.push_back({kFieldTypeString, 0});
  std::string call = "Many(";
  // The arguments would also pass the buffer limit: 200 values of 500 characters with an indicator
  // byte each need at least 100,200 bytes. Both limits raise the code expected below.
  for (int i = 0; i < 200; ++i) call += std::string(i ? "," : "") + "CAST(s AS CHAR(500))";
  call += ")";
  auto many = h.Compile(call);
  try {
    EvaluateExpression(*many, context);
    FAIL() << "no error";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_SQLEXEC);
  }
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

// Answers with the number of list entries equal to the tested value, which it reads from argument
// 0 of the IN token, and counts how often it is asked.
class FakeSubQuery : public ExpObject, public ExpSubQuery {
 public:
  std::vector<int32_t> values;
  int calls = 0;
  int32_t ExecuteSubQuery(TExpToken& in_token) override {
    ++calls;
    const int32_t tested = in_token.GetArgument(0)->ReadValue<int32_t>();
    return static_cast<int32_t>(std::count(values.begin(), values.end(), tested));
  }
};

TEST(FunctionEval, InSubSelectAsksTheSubQuery) {
  FakeSubQuery sub_query;
  sub_query.values = {3, 5};
  for (const uint8_t code : {kOpInSubSelect, kOpNotInSubSelect}) {
    TExpToken in;
    in.Kind = kTokenExtended;
    in.Code = code;
    in.DataType = kFieldTypeBoolean;
    in.SetDataSize(2);
    auto value = std::make_unique<TExpToken>();
    value->Kind = kTokenConstant;
    value->DataType = kFieldTypeInteger;
    value->SetDataSize(4);
    value->WriteValue<int32_t>(5);
    auto holder = std::make_unique<TExpToken>();
    holder->Kind = kTokenColumn;
    // The subquery is reached through the Owner of the second argument, unlike the text-search
    // source above, which is set as Source. The token does not own it, so sub_query has to outlive
    // the loop.
    holder->Owner = &sub_query;
    in.AddArgument(std::move(value));
    in.AddArgument(std::move(holder));
    // An empty context is enough here: the tested value is a constant, and the second argument
    // merely carries the subquery and is not read as a column.
    EvaluateExpression(in, ExpEvalContext());
    // 5 is in {3, 5}, so the fake returns 1: IN gives TRUE and NOT IN gives FALSE. The 4 written
    // below returns 0 and reverses both.
    EXPECT_EQ(eval_test::ValueText(in), code == kOpInSubSelect ? "TRUE" : "FALSE");
    in.GetArgument(0)->WriteValue<int32_t>(4);
    EvaluateExpression(in, ExpEvalContext());
    EXPECT_EQ(eval_test::ValueText(in), code == kOpInSubSelect ? "FALSE" : "TRUE");
  }
  // Two operators with two evaluations each make 4 calls, so the answer for 5 is not reused for 4.
  EXPECT_EQ(sub_query.calls, 4);
}

}  // namespace
}  // namespace cairn
