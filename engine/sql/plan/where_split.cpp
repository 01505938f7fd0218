// The split of a query's WHERE (where_split.h).
#include "engine/sql/plan/where_split.h"

#include "engine/expr/expression_rewrite.h"
#include "engine/sql/plan/condition_tables.h"
#include "engine/sql/plan/join_links.h"

namespace cairn {

// Walks the WHERE tree down through its ANDs, the only nodes whose two sides may go to different
// places. SplitNode hands each comparison with two operands to SplitComparison, which may give it
// to a join as its condition; MoveToScan takes what fits neither one table nor a join. Each call
// reports whether its node was taken, so an AND can shrink to the side that remains, and whatever
// survives is still the query's WHERE.
void WhereSplitter::SplitWhere() {
  std::unique_ptr<TExpToken>& where = query_.Where();
  if (!where) return;
  SplitNode(where);
}

void WhereSplitter::MoveToScan(std::unique_ptr<TExpToken>& node) {
  AndExpressions(query_.ScanExpressionTree(), Detach(node));
}

// On kConsumed the node has been given away or reset, so the caller must not read it again; on
// kStays it is still in place, perhaps with its operands reordered.
WhereSplitter::Split WhereSplitter::SplitNode(std::unique_ptr<TExpToken>& node) {
  TExpToken& token = *node;
  if (IsNot(token)) {
    if (ExpressionTables(&token).spans || HasJoinComparison(token.Left.get())) {
      MoveToScan(node);
      return Split::kConsumed;
    }
    PutColumnsFirst(token);
    return Split::kStays;
  }
  if (IsAndOr(token)) {
    // An OR moves or stays whole: in a.x = 1 OR b.y = 2 neither side alone decides a row, so
    // taking one out would lose rows.
    if (token.Code == kOpOr) {
      if (ExpressionTables(&token).spans || HasJoinComparison(token.Left.get()) ||
          HasJoinComparison(token.Right.get())) {
        MoveToScan(node);
        return Split::kConsumed;
      }
      PutColumnsFirst(token);
      return Split::kStays;
    }
    const Split left = SplitNode(token.Left);
    const Split right = SplitNode(token.Right);
    if (left == Split::kConsumed && right == Split::kConsumed) {
      node.reset();
      return Split::kConsumed;
    }
    if (left == Split::kConsumed) KeepSide(node, false);
    if (right == Split::kConsumed) KeepSide(node, true);
    return Split::kStays;
  }
  if (IsSqlComparison(token) && token.Left && token.Right) return SplitComparison(node);
  if (ExpressionTables(&token).spans) {
    MoveToScan(node);
    return Split::kConsumed;
  }
  return Split::kStays;
}

WhereSplitter::Split WhereSplitter::SplitComparison(std::unique_ptr<TExpToken>& node) {
  TExpToken& token = *node;
  const bool left_columns = ExpressionHasColumns(token.Left.get());
  const bool right_columns = ExpressionHasColumns(token.Right.get());
  if (!left_columns && !right_columns) return Split::kStays;
  if (!left_columns || !right_columns) {
    if (right_columns) SwapCompareOperands(token);
    if (ExpressionTables(&token).spans) {
      MoveToScan(node);
      return Split::kConsumed;
    }
    return Split::kStays;
  }
  const ExpressionTableSet left = ExpressionTables(token.Left.get());
  const ExpressionTableSet right = ExpressionTables(token.Right.get());
  if (left.spans || right.spans || left.tables.Count() > 1 || right.tables.Count() > 1) {
    MoveToScan(node);
    return Split::kConsumed;
  }
  if (left.tables == right.tables) return Split::kStays;
  BoundTable* a = joins_.FindTable(left.tables);
  BoundTable* b = joins_.FindTable(right.tables);
  if (a == nullptr || b == nullptr || left.tables.Empty() || right.tables.Empty()) {
    query_.Context().Verifier->ErrorAtToken(token,
                                            "Internal error: cannot validate table correlation names involved in join");
  }
  // From here on the left operand reads a and the right one b, so every swap of the tables swaps
  // the operands too.
  if (a->Position > b->Position) {
    std::swap(a, b);
    SwapCompareOperands(token);
  }
  bool join_ready = a->HasJoin(kJoinInner, *b);
  if (!join_ready) {
    // A comparison with an outer-joined table holds on the rows the outer join gives: it is judged
    // on every candidate row and never becomes an inner join (which would target the table twice).
    if (joins_.JoiningTable(kJoinLeftOuter, *a) != nullptr || joins_.JoiningTable(kJoinLeftOuter, *b) != nullptr) {
      MoveToScan(node);
      return Split::kConsumed;
    }
    if (b->HasJoin(kJoinInner, *a)) {
      std::swap(a, b);
      SwapCompareOperands(token);
    } else if (joins_.IsInnerJoinTarget(*b)) {
      // b already has an inner join leading to it and must not get a second. Turning the join
      // round helps only if a is free to be a target and does not already lead to b, which would
      // close a loop.
      if (joins_.ReachesByInnerJoin(*a, *b) || joins_.IsInnerJoinTarget(*a)) {
        MoveToScan(node);
        return Split::kConsumed;
      }
      if (!query_.IsSelect() && a->Position == 1) {
        JoinLinks links(query_);
        links.RerootAt(*b, kJoinInner,
                       [&] { query_.Context().RaiseExecutionError("Internal error: join optimization error"); });
        links.Renumber();
        links.Store(query_);
      } else {
        std::swap(a, b);
        SwapCompareOperands(token);
        // The joined table must come after its source: with a at 1 and b at 3, the swap makes 3
        // the source and moves the other table to 4.
        b->Position = static_cast<uint16_t>(a->Position + 1);
        b->RenumberJoined();
      }
    }
  }
  // A column mixed with constants on the right cannot be the key of a join filter.
  const TExpToken& right_side = *token.Right;
  // Tested only now because the swaps above decide which side is the right one.
  if (right_side.Kind != kTokenColumn && ExpressionHasConstants(&right_side)) {
    MoveToScan(node);
    return Split::kConsumed;
  }
  a->AddJoin(kJoinInner, Detach(node), *b);
  query_.SetHasJoins();
  return Split::kConsumed;
}

}  // namespace cairn
