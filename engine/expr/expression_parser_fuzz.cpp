// Fuzz target: arbitrary text through the parser and the type checker, as a filter and as an SQL
// expression. Engine errors are the expected outcome of bad text; any other exception, a crash or
// a sanitizer report is a fault.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_verifier.h"

namespace {

using namespace cairn;

// Every column name resolves; its type follows from the name's length, so texts reach every
// operator and function rule. Names starting with "x" are unknown.
class FuzzResolver : public ExpColumnResolver {
 public:
  bool ResolveColumn(TExpToken& column) override {
    if (!column.Name.empty() && (column.Name[0] == 'x' || column.Name[0] == 'X')) return false;
    static const struct {
      uint8_t type;
      uint8_t sub_type;
      int32_t size;
      uint8_t scale;
    } kTypes[] = {
        {kFieldTypeString, 0, 21, 0},
        {kFieldTypeString, kSubtypeFixedChar, 11, 0},
        {kFieldTypeString, kSubtypeGuid, 39, 0},
        {kFieldTypeString, kSubtypeWide, 21, 0},
        {kFieldTypeDate, 0, 4, 0},
        {kFieldTypeBlob, 0, 8, 0},
        {kFieldTypeBlob, kSubtypeMemo, 8, 0},
        {kFieldTypeBlob, kSubtypeGraphic, 8, 0},
        {kFieldTypeBoolean, 0, 2, 0},
        {kFieldTypeSmallInt, 0, 2, 0},
        {kFieldTypeInteger, 0, 4, 0},
        {kFieldTypeInteger, kSubtypeAutoInc, 4, 0},
        {kFieldTypeFloat, 0, 8, 0},
        {kFieldTypeFloat, kSubtypeMoney, 8, 0},
        {kFieldTypeBcd, 0, 34, 2},
        {kFieldTypeBytes, 0, 10, 0},
        {kFieldTypeTime, 0, 4, 0},
        {kFieldTypeTimestamp, 0, 8, 0},
        {kFieldTypeWord, 0, 2, 0},
        {kFieldTypeVarBytes, 0, 10, 0},
        {kFieldTypeLargeInt, 0, 8, 0},
    };
    // The table has 21 entries, so a name of 4 characters gets entry 4, the date, and so does one
    // of 25, as 25 % 21 is 4. Since the name alone decides, a text meets the same types on every
    // replay.
    const auto& type = kTypes[column.Name.size() % (sizeof(kTypes) / sizeof(kTypes[0]))];
    column.DataType = type.type;
    column.SubType = type.sub_type;
    column.SetDataSize(type.size);
    column.Scale = type.scale;
    return true;
  }
  ExpObject* CreateSourceTable(std::string_view) override {
    // Each table is a heap object of its own, so the pointers handed out stay valid when the
    // vector grows, until the resolver goes at the end of Run.
    sources.push_back(std::make_unique<ExpObject>());
    return sources.back().get();
  }
  std::vector<std::unique_ptr<ExpObject>> sources;
};

class FuzzFunctions : public CustomFunctionCatalog {
 public:
  const CustomFunctionDescriptor* FindCustomFunction(std::string_view name) const override {
    for (const auto& function : functions_) {
      // strncasecmp looks at no more than the given length, so without the size test "Twi" would
      // match Twice.
      if (function.name.size() == name.size() && strncasecmp(function.name.data(), name.data(), name.size()) == 0) {
        return &function;
      }
    }
    return nullptr;
  }

 private:
  // One, none and two parameters, so argument lists of different lengths are read. The vector does
  // not change after construction, which keeps the pointers from FindCustomFunction valid.
  std::vector<CustomFunctionDescriptor> functions_ = {
      {"Twice", kFieldTypeInteger, 0, {{kFieldTypeInteger, 0}}},
      {"Stamp", kFieldTypeTimestamp, 0, {}},
      {"Match", kFieldTypeBoolean, 0, {{kFieldTypeString, 0}, {kFieldTypeDate, 0}}},
  };
};

// A sub-select is the tokens up to the closing parenthesis.
class FuzzStatement : public ExpStatement {
 public:
  void AddParameter(TExpToken&) override {}
  ExpObject& CreateSubQuery(ExpObject*) override {
    queries_.push_back(std::make_unique<ExpObject>());
    return *queries_.back();
  }
  // Stops on the first closing parenthesis, even one that closes an inner pair, and leaves it
  // current for the parser. The test for the end token ends the loop on a text without one.
  void ParseSubQuery(ExpObject&, ExpObject*, TExpressionParser& parser) override {
    while (!parser.TokenTypeIs(')') && !parser.TokenTypeIs(kTokenTypeEnd)) parser.NextToken();
  }
  std::string SubQueryText(const ExpObject&) const override { return "SELECT"; }

 private:
  std::vector<std::unique_ptr<ExpObject>> queries_;
};

void Run(std::string_view text, bool sql) {
  FuzzResolver resolver;
  FuzzFunctions functions;
  FuzzStatement statement;
  // The parser keeps using the statement and the catalogue, so both are declared before it and
  // outlive it.
  TExpressionParser parser(sql ? &statement : nullptr);
  TExpressionVerifier verifier;
  parser.ErrorCode = verifier.ErrorCode = sql ? CAIRN_SQLPARSE : CAIRN_INVALIDFILTER;
  parser.ObjectText = verifier.ObjectText = sql ? "SQL statement" : "filter expression";
  parser.CustomFunctions = verifier.CustomFunctions = &functions;
  verifier.SetVerifierCallback(&resolver);
  // With one bit set, a filter sends aggregates, *, parameters, sub-selects and qualified names
  // down the refusal paths; the SQL run has all six bits.
  const ParseOptions options = sql ? ParseOptions(kAllowAggregates | kAllowAllColumns | kAllowExtendedOperators |
                                                  kAllowParameters | kAllowSubSelects | kAllowQualifiedNames)
                                   : kAllowExtendedOperators;
  try {
    parser.SetSource(text, 1, 1);
    parser.NextToken();
    // An SQL text may hold several expressions separated by commas, as a select list does.
    do {
      // The results of describing, copying and comparing are dropped: the calls are there to walk
      // every tree that passed the type checker.
      auto tree = parser.ParseOrExpression(options);
      verifier.VerifyExpression(*tree, {.wrap_booleans = !sql, .allow_null = true});
      (void)DescribeExpression(tree.get());
      auto copy = CopyExpression(*tree);
      (void)copy->SameAs(*tree);
    } while (sql && parser.AcceptTokenType(','));
    // Reached only when the expressions before it parsed and verified, as an error leaves the try
    // block. With `optional` true, a word that names no type is not an error.
    if (sql && parser.TokenSymbolIs("AS")) {
      parser.NextToken();
      TExpToken type;
      if (parser.ParseDataType(type, options, true)) verifier.SetDataTypeSize(type);
    }
  } catch (const ECairnEngineError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input has no closing null, so its length travels with it in the view.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Run(text, false);
  Run(text, true);
  return 0;
}
