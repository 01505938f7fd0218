// What a condition reads (condition_tables.h).
#include "engine/sql/plan/condition_tables.h"

#include "engine/expr/expression_rewrite.h"
#include "engine/sql/bind/record_values.h"

namespace cairn {

// Answers planning's questions about a condition tree by walking its tokens, and makes a few edits
// to that tree. ExpressionTables gathers table slots from the leaves up, joining the sets of each
// node's operands through MergeTables, and HasJoinComparison sets the results for a comparison's
// two sides against each other. Detach, KeepSide and PutColumnsFirst change the tree they are
// given, while AccessPathFor matches one column to an index of its table. Nothing is kept between
// calls.
std::string_view OptimizationText(uint8_t level) {
  switch (level) {
    case kOptimized:
      return "OPTIMIZED";
    case kPartiallyOptimized:
      return "PARTIALLY-OPTIMIZED";
    default:
      return "UN-OPTIMIZED";
  }
}

std::string_view JoinTypeText(uint8_t kind) {
  switch (kind) {
    case kJoinInner:
      return "INNER JOIN";
    case kJoinLeftOuter:
      return "LEFT OUTER JOIN";
    case kJoinRightOuter:
      return "RIGHT OUTER JOIN";
    default:
      return "CARTESIAN JOIN";
  }
}

bool IsAndOr(const TExpToken& token) {
  return token.Kind == kTokenBinary && (token.Code == kOpAnd || token.Code == kOpOr);
}

bool IsNot(const TExpToken& token) { return token.Kind == kTokenUnary && token.Code == kOpNot; }

bool IsSqlComparison(const TExpToken& token) {
  // The range test needs the comparison codes to stay consecutive, from kOpEqual to
  // kOpLessOrEqual.
  return token.Kind == kTokenBinary && token.Code >= kOpEqual && token.Code <= kOpLessOrEqual;
}

bool IsSubQueryTest(const TExpToken& token) {
  return token.Kind == kTokenExtended && (token.Code == kOpInSubSelect || token.Code == kOpNotInSubSelect);
}

std::unique_ptr<TExpToken> Detach(std::unique_ptr<TExpToken>& node) {
  std::unique_ptr<TExpToken> taken = std::move(node);
  if (taken) taken->Parent = nullptr;
  return taken;
}

void KeepSide(std::unique_ptr<TExpToken>& node, bool keep_left) {
  // The kept side must be moved out first: assigning to node destroys the old AND/OR node with the
  // side still in it. The side kept must exist, since its Parent is set unchecked.
  std::unique_ptr<TExpToken> side = std::move(keep_left ? node->Left : node->Right);
  side->Parent = node->Parent;
  node = std::move(side);
}

TableSet MergeTables(const TableSet& a, const TableSet& b, bool& differ) {
  // True only when neither set covers the other: {0} and {1} differ, {0,1} and {1} do not, nor
  // does an empty set with any other.
  differ = !a.Empty() && !b.Empty() && !a.Includes(b) && !b.Includes(a);
  return a | b;
}

ExpressionTableSet ExpressionTables(const TExpToken* expression) {
  ExpressionTableSet result;
  if (expression == nullptr) return result;
  const TExpToken& node = *expression;
  switch (node.Kind) {
    case kTokenColumn:
      if (BoundTable* table = TableOfColumn(node)) result.tables = TableSet::Of(table->Slot());
      return result;
    case kTokenConstant:
      return result;
    case kTokenUnary:
      return ExpressionTables(node.Left.get());
    case kTokenBinary:
    case kTokenCompare: {
      const ExpressionTableSet left = ExpressionTables(node.Left.get());
      const ExpressionTableSet right = ExpressionTables(node.Right.get());
      bool differ = false;
      result.tables = MergeTables(left.tables, right.tables, differ);
      const bool both_columns =
          IsSqlComparison(node) && ExpressionHasColumns(node.Left.get()) && ExpressionHasColumns(node.Right.get());
      // A comparison with columns on both sides, a.x = b.y, is a join and does not span by itself.
      // a.x + b.y = 5 does, because the sum already spans and that carries upward; so does a.x = 1
      // AND b.y = 2, where the AND merges different tables.
      result.spans = left.spans || right.spans || (differ && !both_columns);
      return result;
    }
    default: {
      // Returns before the arguments are read, so the table set stays empty and only spans tells
      // the caller about it.
      if (IsSubQueryTest(node)) {
        result.spans = true;
        return result;
      }
      for (const auto& argument : node.Arguments) {
        const ExpressionTableSet part = ExpressionTables(argument.get());
        bool differ = false;
        result.tables = MergeTables(result.tables, part.tables, differ);
        if (differ || part.spans) result.spans = true;
      }
      return result;
    }
  }
}

bool HasJoinComparison(const TExpToken* expression) {
  if (expression == nullptr) return false;
  if (IsAndOr(*expression)) {
    return HasJoinComparison(expression->Left.get()) || HasJoinComparison(expression->Right.get());
  }
  if (IsNot(*expression)) return HasJoinComparison(expression->Left.get());
  if (!IsSqlComparison(*expression)) return false;
  const ExpressionTableSet left = ExpressionTables(expression->Left.get());
  const ExpressionTableSet right = ExpressionTables(expression->Right.get());
  // Unequal sets are enough, even when they overlap: {0} against {0,1} counts as a join
  // comparison. A side without columns never does.
  return !left.tables.Empty() && !right.tables.Empty() && !(left.tables == right.tables);
}

bool HasColumnOf(const TExpToken* tree, const BoundTable& table) {
  bool found = false;
  VisitTokens(tree, [&](const TExpToken& token) {
    if (token.Kind == kTokenColumn && token.Source == &table) found = true;
    return found;
  });
  return found;
}

BoundTable* FirstColumnTable(const TExpToken* tree) {
  BoundTable* table = nullptr;
  VisitTokens(tree, [&](const TExpToken& token) {
    if (token.Kind == kTokenColumn) table = TableOfColumn(token);
    // Stops at the first column even if it has no table; walking on would let a later column
    // overwrite the answer.
    return token.Kind == kTokenColumn;
  });
  return table;
}

void PutColumnsFirst(TExpToken& tree) {
  if (IsAndOr(tree) || IsNot(tree)) {
    if (tree.Left) PutColumnsFirst(*tree.Left);
    if (tree.Right) PutColumnsFirst(*tree.Right);
    return;
  }
  // 5 < a.x becomes a.x > 5, while a.x = b.y keeps its order because its left side already has a
  // column.
  if (IsSqlComparison(tree) && tree.Left && tree.Right && !ExpressionHasColumns(tree.Left.get()) &&
      ExpressionHasColumns(tree.Right.get())) {
    SwapCompareOperands(tree);
  }
}

ColumnAccess AccessPathFor(const BoundTable& table, const TExpToken& column, const TExpToken& value) {
  ColumnAccess access;
  if (column.Kind != kTokenColumn || column.FieldNumber <= 0 || TableOfColumn(column) != &table) return access;
  const int16_t field = column.FieldNumber;
  access.index = table.Cursor->FindIndexForFields(std::span<const int16_t>(&field, 1), TextCase::kSensitive);
  // An index on a text column is still reported, but without key search.
  access.key_search = access.index >= 0 && IsKeyIntegerType(column.DataType) && IsKeyIntegerType(value.DataType);
  return access;
}

}  // namespace cairn
