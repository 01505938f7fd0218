// The list of functions against the parts made from it: every function written as its syntax
// says parses to its code, shows its name, and reads back from its serialised form.
#include "engine/expr/exp_function.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/expr/exp_token.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_serial.h"

namespace cairn {
namespace {

// A text that writes `function` with arguments, empty for one that is not written by a name.
std::string SampleText(const ExpFunction& function) {
  const std::string name = function.name;
  switch (function.syntax) {
    case FunctionSyntax::kOne:
    case FunctionSyntax::kTrimOne:
    case FunctionSyntax::kPrimaryOne:
    case FunctionSyntax::kAggregate:
      return name + "(a)";
    case FunctionSyntax::kTwoFor:
    case FunctionSyntax::kConcat:
    case FunctionSyntax::kPosition:
    case FunctionSyntax::kTextSearch:
    case FunctionSyntax::kRound:
    case FunctionSyntax::kTwoComma:
    case FunctionSyntax::kPower:
    case FunctionSyntax::kNullIf:
    case FunctionSyntax::kCoalesce:
      return name + "(a, b)";
    case FunctionSyntax::kSubstring:
    case FunctionSyntax::kReplace:
    case FunctionSyntax::kIf:
    case FunctionSyntax::kIfNull:
      return name + "(a, b, c)";
    case FunctionSyntax::kCast:
      return name + "(a AS INTEGER)";
    case FunctionSyntax::kTrim:
      return name + "(LEADING a FROM b)";
    case FunctionSyntax::kExtract:
    case FunctionSyntax::kExtractPart:
      return "EXTRACT(" + name + " FROM a)";
    case FunctionSyntax::kNoArguments:
    case FunctionSyntax::kRand:
      return name + "()";
    case FunctionSyntax::kCase:
      return name + " WHEN a THEN b ELSE c END";
    case FunctionSyntax::kCaseArm:
    case FunctionSyntax::kCustom:
      return "";
  }
  return "";
}

TEST(ExpFunctionTest, EveryFunctionParsesToItsCodeAndReadsBackFromItsSerialisedForm) {
  for (const ExpFunction& function : kExpFunctions) {
    const std::string text = SampleText(function);
    if (text.empty()) continue;
    SCOPED_TRACE(text);
    TExpressionParser parser;
    parser.SetSource(text, 1, 1);
    parser.NextToken();
    std::unique_ptr<TExpToken> tree;
    ASSERT_NO_THROW(tree = parser.ParseOrExpression(kAllowAggregates | kAllowExtendedOperators));
    ASSERT_EQ(tree->Kind, kTokenFunction);
    EXPECT_EQ(tree->Code, function.code);
    if (function.data_type != 0) {
      EXPECT_EQ(tree->DataType, function.data_type);
    }
    const std::string described = DescribeExpression(tree.get());
    const std::string shown =
        function.syntax == FunctionSyntax::kExtractPart ? std::string("EXTRACT-") + function.name : function.name;
    EXPECT_EQ(described.substr(0, described.find_first_of(" )")), "(" + shown);

    std::vector<uint8_t> bytes;
    WriteExpression(tree.get(), bytes);
    std::unique_ptr<TExpToken> read;
    ASSERT_NO_THROW(ReadExpression(bytes, read));
    EXPECT_EQ(DescribeExpression(read.get()), described);
  }
}

}  // namespace
}  // namespace cairn
