// Operator tests: NULL rules, comparisons across type pairs, arithmetic with dates, times, BCD and
// wrapping integers, concatenation, unary operators, constant conversion and prefix patterns.
#include "engine/expr/operator_eval.h"

#include <gtest/gtest.h>

#include "engine/expr/expression_eval_test_support.h"

namespace cairn {
namespace {

using eval_test::EvalCase;
using eval_test::ExpectValues;
using eval_test::Harness;
using eval_test::TestRecord;

// Runs expression texts through a harness that compiles them, evaluates them on an in-memory
// record and compares the printed result with an expected text. The record built here serves the
// pair and arithmetic tests; its values sit near type limits so that a wrong width or sign changes
// an answer. The tables of NULL and pair cases run twice, once with the operator at the root and
// once nested under AND and OR. Later tests go below the harness and call the text comparison,
// constant conversion and prefix routines directly on hand-built tokens and buffers.
TestRecord SampleRecord() {
  TestRecord r;
  r.Text("s", "abc").Text("s2", "abd").Text("m", "memo text");
  // These values expose narrow arithmetic: si + si is 60000, past the 16-bit signed limit, i2 is
  // the largest 32-bit integer, and 40000 in w would read as -25536 if taken as signed.
  r.Set<int32_t>("i", 7).Set<int32_t>("i2", 2147483647).Set<int16_t>("si", 30000).Set<uint16_t>("w", 40000);
  // The low 32 bits of li are all zero, so a comparison cut to 32 bits would wrongly find li = 0.
  // Its square is 2^64, which wraps to 0.
  r.Set<int64_t>("li", int64_t{1} << 32).Set<double>("f", 39999.5).Set<double>("cur", 2.5);
  r.Bcd("b", 12345, 2).Bcd("b4", 10000, 4);  // 1.23 (2 places) and 1.0000
  r.Date("d", 2024, 2, 28).Set<int32_t>("t", 10 * 3600000).Set<int16_t>("bo", 1);
  r.Bytes("by", {1, 2, 3, 4}).Bytes("by2", {1, 2, 3, 5});
  // 2024-02-28 10:00 as milliseconds
  int32_t day = 0;
  platform::TryEncodeDayNumber(2024, 2, 28, day);
  // A timestamp is the day number times the milliseconds of a day, plus the time of day. Day
  // 738944 therefore gives ts - t = 63844761600000, and ts - d leaves the 36000000 ms of 10:00.
  r.Set<double>("ts", static_cast<double>(day) * 86400000.0 + 10 * 3600000.0);
  return r;
}

// Comparisons inside an AND chain take the evaluator's direct paths; they must agree with the
// general operator routine at the root.
void ExpectSameInsideConnectives(Harness& h, const TestRecord& record, const std::vector<EvalCase>& cases) {
  for (const auto& c : cases) {
    // The tables also hold cases that yield a number, a text or NULL, such as i + 1; these are no
    // operands for a connective and are passed over.
    if (c.expected != "TRUE" && c.expected != "FALSE") continue;
    // TRUE AND x and x OR FALSE both leave x unchanged, so the expected text of the root case
    // still applies. The parentheses keep a case with its own AND or OR from regrouping with the
    // added one.
    EXPECT_EQ(h.Eval("TRUE AND (" + c.text + ")", record), c.expected) << c.text;
    EXPECT_EQ(h.Eval("(" + c.text + ") OR FALSE", record), c.expected) << c.text;
  }
}

// Two NULLs count as equal, so =, >= and <= give TRUE for i and i2. A NULL number against 5
// satisfies only <> among the operators listed, while arithmetic on it stays NULL.
const std::vector<EvalCase>& NullCases() {
  // The static table is built on the first call and lives until the program ends, so the returned
  // reference stays valid for both passes over it.
  static const std::vector<EvalCase> cases = {
      {"i = i2", "TRUE"},
      {"i <> i2", "FALSE"},
      {"i > i2", "FALSE"},
      {"i < i2", "FALSE"},
      {"i >= i2", "TRUE"},
      {"i <= i2", "TRUE"},
      {"i = 5", "FALSE"},
      {"i <> 5", "TRUE"},
      {"i > 5", "FALSE"},
      {"i >= 5", "FALSE"},
      {"i IS NULL", "TRUE"},
      {"i IS NOT NULL", "FALSE"},
      {"i + 1", "NULL"},
      {"i * 2", "NULL"},
      {"-i", "NULL"},
      {"+i", "NULL"},
      {"NULL = NULL", "TRUE"},
      {"NULL <> NULL", "FALSE"},
      // A NULL text compares as the empty text under the ordering operators.
      {"s < 'a'", "TRUE"},
      {"s >= ''", "TRUE"},
      {"s + 'x'", "'x'"},
      {"'x' || s", "'x'"},
      // A NULL Boolean holds 0.
      {"bo AND TRUE", "FALSE"},
      {"bo OR TRUE", "TRUE"},
      {"NOT bo", "TRUE"},
  };
  return cases;
}

TEST(OperatorEval, NullRulesOfComparisonsAndArithmetic) {
  Harness h;
  TestRecord nulls;  // every column NULL
  ExpectValues(h, nulls, NullCases());
  ExpectSameInsideConnectives(h, nulls, NullCases());
}

// Each row pairs operand types whose stored forms differ or could be misread. For example, bo = 7
// holds because any nonzero number counts as 1 against a Boolean, and b < 1.23004 fails because
// the float rounds to 1.2300, while 1.23006 rounds to 1.2301 and passes.
const std::vector<EvalCase>& PairCases() {
  static const std::vector<EvalCase> cases = {
      {"s = 'abc'", "TRUE"},
      {"s < s2", "TRUE"},
      {"s < 'abcd'", "TRUE"},
      {"'ABC' < s", "TRUE"},
      {"s = 'abc '", "FALSE"},
      {"s >= 'abc'", "TRUE"},
      {"m = 'memo text'", "TRUE"},
      {"m > s", "TRUE"},
      {"w > si", "TRUE"},
      {"w > f", "TRUE"},
      {"li = 0", "FALSE"},
      {"li > i2", "TRUE"},
      {"bo = 7", "TRUE"},
      {"bo = 0", "FALSE"},
      {"i = 7.0", "TRUE"},
      {"i < 7.5", "TRUE"},
      {"b = 1.23", "TRUE"},  // a float meets a BCD in whole currency units: 1.22999... rounds to 1.2300
      {"b = 1.2301", "FALSE"},
      {"b < 1.23004", "FALSE"},
      {"b < 1.23006", "TRUE"},
      {"b = CAST(1.23 AS DECIMAL(10,2))", "TRUE"},
      {"b > i", "FALSE"},
      {"i > b", "TRUE"},
      {"f > b", "TRUE"},
      {"b4 = 1", "TRUE"},
      {"d = '2024-02-28'", "TRUE"},
      {"d < '2024-02-29'", "TRUE"},
      {"d < ts", "TRUE"},
      {"ts > d", "TRUE"},
      {"t = '10:00'", "TRUE"},
      {"t > '09:59:59'", "TRUE"},
      {"by = by", "TRUE"},
      {"by = by2", "FALSE"},
      {"by < by2", "FALSE"},  // no ordering of bytes
      {"s2 > s", "TRUE"},
      {"s <> s2", "TRUE"},
      {"s <= 'abc'", "TRUE"},
      {"w = 40000", "TRUE"},
      {"si < 30001", "TRUE"},
      {"f <= 39999.5", "TRUE"},
      {"t <> t", "FALSE"},
  };
  return cases;
}

TEST(OperatorEval, ComparisonsAcrossTypePairs) {
  Harness h;
  const TestRecord r = SampleRecord();
  ExpectValues(h, r, PairCases());
  // The second pass is what covers the direct comparison paths; a rule changed in only one of the
  // two places shows up as a difference here.
  ExpectSameInsideConnectives(h, r, PairCases());
}

TEST(OperatorEval, BcdComparesInCurrencyUnits) {
  Harness h;
  TestRecord r;
  // Both columns hold 1.0000 but with 4 and 2 decimals, so b = b4 holds only if the values are
  // compared and not their scales.
  r.Bcd("b4", 10000, 4).Bcd("b", 10000, 2);
  // 1.00001 and 1.00002 both read as 1.0000 in currency units.
  ExpectValues(h, r, {{"b4 = CAST(1.00001 AS DECIMAL(10,4))", "TRUE"}, {"b = b4", "TRUE"}});
}

// BCD results round to the two decimals of b before printing with four: b * b is 1.5129 and prints
// 1.5100, and 2 / b is 1.626... and prints 1.6300. MOD takes the sign of its left operand, a zero
// divisor gives NULL, and i2 + 1 wraps to the lowest 32-bit integer. Dates count in days, times
// and timestamps in milliseconds.
TEST(OperatorEval, Arithmetic) {
  Harness h;
  const TestRecord r = SampleRecord();
  ExpectValues(h, r,
               {
                   {"si + si", "60000"},
                   {"i2 + 1", "-2147483648"},
                   {"i - 10", "-3"},
                   {"i * 3", "21"},
                   {"7 / 2", "3.5"},
                   {"i / 0", "NULL"},
                   {"7 MOD -2", "1"},
                   {"-7 MOD 2", "-1"},
                   {"7 MOD 0", "NULL"},
                   {"MOD(i, 4)", "3"},
                   {"li + 1", "4294967297"},
                   {"li * li", "0"},  // wraps around in 64 bits
                   {"f + 0.5", "40000"},
                   {"i + f", "40006.5"},
                   {"cur * 2", "5"},
                   {"b + 1", "2.2300"},
                   {"b - i", "-5.7700"},
                   {"i - b", "5.7700"},
                   {"b * 2", "2.4600"},
                   {"b * b", "1.5100"},
                   {"b / 2", "0.6200"},
                   {"b / b", "1.0000"},
                   {"2 / b", "1.6300"},
                   {"b + f", "40000.73"},
                   {"f - b", "39998.27"},
                   {"b / 0", "NULL"},
                   {"d + 1", "2024-02-29"},
                   {"1 + d", "2024-02-29"},
                   {"d - 28", "2024-01-31"},
                   {"d - CAST('2024-01-01' AS DATE)", "58"},
                   {"t + 1500", "10:00:01.500"},
                   {"t - t", "0"},
                   {"t - 3600000", "09:00:00.000"},
                   {"ts + 1", "2024-02-28 10:00:00.001"},
                   {"ts - d", "36000000"},
                   {"ts - t", "63844761600000"},
                   {"ts - ts", "0"},
                   {"ts - 1", "2024-02-28 09:59:59.999"},
                   {"s + s2", "'abcabd'"},
                   {"s || m", "'abcmemo text'"},
               });
}

TEST(OperatorEval, ConcatenationSizesTheResult) {
  Harness h;
  auto root = h.Compile("'ab' + 'cd'");
  EvaluateExpression(*root, h.Context(TestRecord()));
  // Four characters plus the terminator make 5. The size needs its own check because TokenText
  // stops at the first null byte and would not notice a wrong DataSize.
  EXPECT_EQ(root->DataSize, 5);
  EXPECT_EQ(TokenText(*root), "abcd");
  EXPECT_FALSE(root->IsNull);
}

TEST(OperatorEval, UnaryOperators) {
  Harness h;
  TestRecord r;
  // Negation stays within the operand's width: 5 in an unsigned 16-bit word becomes 65536 - 5 =
  // 65531, and -32768 has no positive 16-bit counterpart, so it comes back unchanged.
  r.Set<uint16_t>("w", 5).Set<int16_t>("si", -32768).Bcd("b", 12345, 2).Set<double>("f", 2.5).Set<int64_t>("li", 9);
  ExpectValues(h, r,
               {
                   {"-w", "65531"},
                   {"-si", "-32768"},
                   {"-b", "-1.2300"},
                   {"+b", "1.2300"},
                   {"-f", "-2.5"},
                   {"-li", "-9"},
                   {"NOT (w = 5)", "FALSE"},
               });
}

TEST(OperatorEval, ShortCircuitOfAndOr) {
  Harness h;
  TestRecord r;
  r.Set<int32_t>("i", 1);
  auto root = h.Compile("(i = 2) AND (i2 = 3)");
  // The counter is cleared after compiling so that it holds only the column reads of the
  // evaluation that follows.
  h.table.reads = 0;
  EvaluateExpression(*root, h.Context(r));
  EXPECT_EQ(eval_test::ValueText(*root), "FALSE");
  EXPECT_EQ(h.table.reads, 1);  // the right side was not read
  // The mirrored case: a TRUE left side settles OR, so again only i is read.
  root = h.Compile("(i = 1) OR (i2 = 3)");
  h.table.reads = 0;
  EvaluateExpression(*root, h.Context(r));
  EXPECT_EQ(eval_test::ValueText(*root), "TRUE");
  EXPECT_EQ(h.table.reads, 1);
}

TEST(OperatorEval, TextComparisonOfCompareTokens) {
  TExpToken left, right, result;
  left.DataType = right.DataType = kFieldTypeString;
  result.DataType = kFieldTypeBoolean;
  left.SetStringValue("ABCxyz");
  right.SetStringValue("abc");
  // The right operand is passed before the left one. With a partial length of 3 only ABC and abc
  // are compared, which match once case is ignored; the next call keeps case and fails.
  EvaluateTextComparison(kOpEqual, 3, true, 0, result, right, left);
  EXPECT_EQ(result.ReadValue<int16_t>(), 1);
  EvaluateTextComparison(kOpEqual, 3, false, 0, result, right, left);
  EXPECT_EQ(result.ReadValue<int16_t>(), 0);
  // Length 0 compares the whole texts, so the trailing xyz makes them differ even with case
  // ignored.
  EvaluateTextComparison(kOpNotEqual, 0, true, 0, result, right, left);
  EXPECT_EQ(result.ReadValue<int16_t>(), 1);
  // Only the flags change and the buffers keep their different texts, so the equality found next
  // must come from the NULL rule and not from the bytes.
  left.IsNull = right.IsNull = true;
  EvaluateTextComparison(kOpEqual, 0, false, 0, result, right, left);
  EXPECT_EQ(result.ReadValue<int16_t>(), 1);
  EvaluateTextComparison(kOpNotEqual, 0, false, 0, result, right, left);
  EXPECT_EQ(result.ReadValue<int16_t>(), 0);
  // With one side NULL and the other holding abc, the two are unequal.
  right.IsNull = false;
  EvaluateTextComparison(kOpEqual, 0, false, 0, result, right, left);
  EXPECT_EQ(result.ReadValue<int16_t>(), 0);
}

TEST(OperatorEval, PairsWithoutRuleNeverKeepAnEarlierValue) {
  TExpToken left, right, result;
  left.DataType = right.DataType = kFieldTypeBytes;
  left.DataSize = right.DataSize = 2;
  result.DataType = kFieldTypeBoolean;
  result.WriteValue<int16_t>(1);  // as left by an earlier row
  // The result starts as 1, so a routine that returned without writing for this pair would leave
  // TRUE behind and fail the check.
  EvaluateBinaryOperator(kOpGreater, left, right, 0, result);
  EXPECT_EQ(result.ReadValue<int16_t>(), 0);
}

// One conversion to try. The value is a double so that a single table can describe every source
// type; the integer sources use whole numbers that a double holds exactly.
struct ConvertCase {
  uint8_t source_type;
  double value;  // converted to the source type below
  uint8_t target_type;
  const char* expected;
  bool out_of_range;
};

// Floats are cut toward zero, so -2.7 becomes -2, without counting as out of range. A value beyond
// the target's limits becomes the nearest bound and sets the flag: 40000 as smallint gives 32767,
// and -5 as word gives 0. A timestamp of three days and 5 ms keeps only day 3.
TEST(OperatorEval, ConvertConstantValue) {
  const std::vector<ConvertCase> cases = {
      {kFieldTypeFloat, 2.9, kFieldTypeSmallInt, "2", false},
      {kFieldTypeFloat, 40000.0, kFieldTypeSmallInt, "32767", true},
      {kFieldTypeSmallInt, -5, kFieldTypeWord, "0", true},
      {kFieldTypeInteger, 70000, kFieldTypeWord, "65535", true},
      {kFieldTypeWord, 40000, kFieldTypeSmallInt, "32767", true},
      {kFieldTypeFloat, -2.7, kFieldTypeInteger, "-2", false},
      {kFieldTypeFloat, 3e9, kFieldTypeInteger, "2147483647", true},
      {kFieldTypeLargeInt, -5e9, kFieldTypeInteger, "-2147483648", true},
      {kFieldTypeInteger, 7, kFieldTypeBoolean, "TRUE", false},
      {kFieldTypeBoolean, 1, kFieldTypeInteger, "1", false},
      {kFieldTypeInteger, -3, kFieldTypeLargeInt, "-3", false},
      {kFieldTypeFloat, 2.5e10, kFieldTypeLargeInt, "25000000000", false},
      {kFieldTypeInteger, 3, kFieldTypeFloat, "3", false},
      {kFieldTypeFloat, 1.23456, kFieldTypeBcd, "1.2300", false},
      {kFieldTypeDate, 2, kFieldTypeTimestamp, "0001-01-02 00:00:00.000", false},
      {kFieldTypeTimestamp, 86400000.0 * 3 + 5, kFieldTypeDate, "0001-01-03", false},
  };
  for (const auto& c : cases) {
    TExpToken source;
    source.DataType = c.source_type;
    // The value must be stored in the width its type uses, because the conversion reads raw bytes.
    // Float and timestamp share the default branch since both are doubles.
    switch (c.source_type) {
      case kFieldTypeSmallInt:
      case kFieldTypeBoolean:
        source.WriteValue<int16_t>(static_cast<int16_t>(c.value));
        break;
      case kFieldTypeWord:
        source.WriteValue<uint16_t>(static_cast<uint16_t>(c.value));
        break;
      case kFieldTypeInteger:
      case kFieldTypeDate:
        source.WriteValue<int32_t>(static_cast<int32_t>(c.value));
        break;
      case kFieldTypeLargeInt:
        source.WriteValue<int64_t>(static_cast<int64_t>(c.value));
        break;
      default:
        source.WriteValue<double>(c.value);
        break;
    }
    TExpToken target;
    target.DataType = c.target_type;
    target.Scale = 2;
    // Declared inside the loop so that a bound hit by one case cannot leave the flag set for the
    // next.
    bool out_of_range = false;
    // The source is read from a buffer of exactly its type's size, as a caller holding the value
    // in a variable passes it: nothing past it may be read.
    const size_t source_size = ComputeFieldSize(c.source_type, 0, 0);
    const auto exact = std::make_unique<uint8_t[]>(source_size);
    std::memcpy(exact.get(), source.Value(), source_size);
    // A failed conversion stops the test here, since the target would then hold no converted value
    // to print.
    ASSERT_TRUE(
        ConvertConstantValue(c.source_type, exact.get(), source_size, c.target_type, 2, target.Value(), out_of_range))
        << c.value;
    EXPECT_EQ(eval_test::ValueText(target), c.expected) << c.value;
    EXPECT_EQ(out_of_range, c.out_of_range) << c.value;
  }
  TExpToken text;
  bool out_of_range = false;
  uint8_t output[kConvertedValueSize];
  // Text to integer has no conversion, so the call reports false and the caller keeps its own
  // value.
  EXPECT_FALSE(ConvertConstantValue(kFieldTypeString, text.Value(), 1, kFieldTypeInteger, 0, output, out_of_range));
  // A source shorter than its type's value is not read.
  const auto short_float = std::make_unique<uint8_t[]>(4);
  // Four bytes cannot hold an eight-byte double, so the size check must refuse before the value is
  // read.
  EXPECT_FALSE(ConvertConstantValue(kFieldTypeFloat, short_float.get(), 4, kFieldTypeInteger, 0, output, out_of_range));
}

// An escaped wildcard is a literal: ab\% has no wildcard left and fails, while \%% is a literal
// percent sign followed by one and passes. A wildcard before further literal text, as in a%b%,
// also fails, and so does the empty text.
TEST(OperatorEval, PrefixPatterns) {
  const struct {
    const char* text;
    char wildcard;
    char escape;
    bool expected;
  } cases[] = {
      {"abc%", '%', '\\', true}, {"ab%%", '%', '\\', true},   {"%%", '%', '\\', true},    {"a\\%b%", '%', '\\', true},
      {"\\%%", '%', '\\', true}, {"ab\\%", '%', '\\', false}, {"a%b%", '%', '\\', false}, {"%abc", '%', '\\', false},
      {"abc", '%', '\\', false}, {"\\%", '%', '\\', false},   {"", '%', 0, false},        {"Sm*", '*', 0, true},
      {"**", '*', 0, true},      {"S*m", '*', 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrefixPattern(c.text, c.wildcard, c.escape), c.expected) << c.text;
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

TEST(OperatorEval, TextOrderFollowsTheLocale) {
  eval_test::Harness bytes;
  eval_test::Harness english;
  // 1033 is the Windows locale id for US English; the other harness stays at locale 0, which means
  // byte order.
  english.locale = 1033;
  // The second text puts the comparison under AND, where the byte-order shortcut could be taken;
  // it must not be used when a locale is set.
  for (const char* text : {"'a' < 'B'", "TRUE AND ('a' < 'B')"}) {
    EXPECT_EQ(bytes.Eval(text), "FALSE") << text;  // byte order puts upper case first
    EXPECT_EQ(english.Eval(text), "TRUE") << text;
  }
  EXPECT_EQ(english.Eval("'abc' = 'ABC'"), "FALSE");  // case still counts
}

}  // namespace
}  // namespace cairn
