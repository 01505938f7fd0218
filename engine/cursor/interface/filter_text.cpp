/*
 * Turns the text of a filter into an expression tree that is bound to a cursor's table and known
 * to give a boolean. The text is parsed first, then the verifier walks the tree and asks the
 * resolver here for the number, type and size of each column name. Only after that is the result
 * type tested and a comparison at the top turned so that its column stands on the left. Failures
 * are raised under the invalid filter code with the database and table names.
 */
#include "engine/cursor/interface/filter_text.h"

#include "engine/core/values/engine_error_codes.h"
#include "engine/core/values/field_types.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/tree/index_key.h"
#include "engine/cursor/view/filter_planner.h"
#include "engine/expr/expression_errors.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_verifier.h"

namespace cairn {

namespace {

constexpr const char* kFilterObjectText = "filter expression";

// Column names of a filter text: the table's fields by name, the RecordID and RecordHash included.
class FilterColumnResolver final : public ExpColumnResolver {
 public:
  FilterColumnResolver(TDataCursor& cursor, ExpObject* source) : cursor_(cursor), source_(source) {}
  bool ResolveColumn(TExpToken& column) override {
    const int32_t number = cursor_.TableFields().NumberByName(column.Name);
    // An unknown name leaves the column token untouched and is reported to the verifier as
    // unresolved.
    if (number == 0) return false;
    column.FieldNumber = static_cast<int16_t>(number);
    column.Source = source_;
    // The two pseudo-fields have negative numbers and no descriptor, and FieldList::Get raises for
    // numbers below 1, so their types and sizes are set here before any lookup.
    if (number == kRecordIDField) {
      column.DataType = kFieldTypeInteger;
      column.SubType = kSubtypeNone;
      column.SetDataSize(4);
      column.Scale = 0;
      return true;
    }
    if (number == kRecordHashField) {
      column.DataType = kFieldTypeBytes;
      column.SubType = kSubtypeNone;
      column.SetDataSize(16);
      column.Scale = 0;
      return true;
    }
    const FieldDescriptor& field = cursor_.Fields().Get(number);
    column.DataType = field.Type();
    column.SubType = field.Subtype();
    column.SetDataSize(field.FieldSize());
    column.Scale = field.PhysicalDecimals();
    return true;
  }

 private:
  TDataCursor& cursor_;
  ExpObject* source_;
};

// The comparison at the top of the tree (looking through unary nodes) gets its column on the left:
// "5 < Amount" becomes "Amount > 5".
void NormalizeFilterComparison(TExpToken& root) {
  TExpToken* node = &root;
  while (node->Kind == kTokenUnary && node->Left) node = node->Left.get();
  if (!IsComparisonNode(*node) || !node->Left || !node->Right) return;
  // The swap needs columns on the right and none on the left: "Amount < Price" and "1 < 2" both
  // stay as written.
  if (!ExpressionHasColumns(node->Left.get()) && ExpressionHasColumns(node->Right.get())) SwapCompareOperands(*node);
}

}  // namespace

// The caller owns the returned tree. Its column tokens keep the plain source pointer, which the
// tree does not own.
std::unique_ptr<TExpToken> CompileFilterText(TDataCursor& cursor, std::string_view text, ExpObject* source,
                                             const CustomFunctionCatalog* functions) {
  TExpressionParser parser;
  TExpressionVerifier verifier;
  parser.ErrorCode = verifier.ErrorCode = CAIRN_INVALIDFILTER;
  parser.DatabaseName = verifier.DatabaseName = cursor.Database().GetName();
  parser.TableName = verifier.TableName = cursor.GetTableName();
  parser.ObjectText = verifier.ObjectText = kFilterObjectText;
  parser.OwnerQuery = source;
  parser.CustomFunctions = verifier.CustomFunctions = functions;
  parser.SetSource(text);
  // Loads the first token, which the parse below starts from.
  parser.NextToken();
  std::unique_ptr<TExpToken> tree = parser.ParseOrExpression(kAllowExtendedOperators);
  // The expression must use up the whole text: in "Amount > 5 Price" the parse stops before Price
  // and this check refuses it.
  parser.CheckTokenType(kTokenTypeEnd);
  FilterColumnResolver resolver(cursor, source);
  // The verifier gets only a pointer, so the resolver has to live until VerifyExpression returns.
  verifier.SetVerifierCallback(&resolver);
  verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  // The type is known only once the columns are resolved, so this test follows the verifier.
  // "Amount + 1" on a numeric field parses and verifies but ends here.
  if (tree->DataType != kFieldTypeBoolean) {
    // The whole text is at fault, not a token of it: no position and no " in ..." context.
    RaiseExpressionError({.ErrorCode = CAIRN_INVALIDFILTER,
                          .DatabaseName = cursor.Database().GetName(),
                          .TableName = cursor.GetTableName(),
                          .ObjectText = kFilterObjectText},
                         0, 0, "filter expression must be a boolean expression");
  }
  NormalizeFilterComparison(*tree);
  return tree;
}

}  // namespace cairn
