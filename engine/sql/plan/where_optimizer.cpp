// The WHERE and join optimizer.
#include "engine/sql/plan/where_optimizer.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "engine/core/values/locale_compare.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/bind/record_values.h"
#include "engine/sql/plan/join_links.h"
#include "engine/sql/plan/join_plan.h"

namespace cairn {

namespace {

bool IsAndOr(const TExpToken& token) {
  return token.Kind == kTokenBinary && (token.Code == kOpAnd || token.Code == kOpOr);
}

bool IsNot(const TExpToken& token) { return token.Kind == kTokenUnary && token.Code == kOpNot; }

// A sub-query test is never one table's.
bool IsSubQueryTest(const TExpToken& token) {
  return token.Kind == kTokenExtended && (token.Code == kOpInSubSelect || token.Code == kOpNotInSubSelect);
}

// Leaves node null and clears the taken part's Parent, which would otherwise still point into the
// tree it came from.
std::unique_ptr<TExpToken> Detach(std::unique_ptr<TExpToken>& node) {
  std::unique_ptr<TExpToken> taken = std::move(node);
  if (taken) taken->Parent = nullptr;
  return taken;
}

// Replaces an AND/OR node by the side that stays.
void KeepSide(std::unique_ptr<TExpToken>& node, bool keep_left) {
  // The side is moved to a local first: assigning to node destroys the AND/OR together with
  // whatever is left on its other side.
  std::unique_ptr<TExpToken> side = std::move(keep_left ? node->Left : node->Right);
  side->Parent = node->Parent;
  node = std::move(side);
}

}  // namespace

// ---- Tables of expressions -------------------------------------------------------------------

void PutColumnsFirst(TExpToken& tree) {
  // Goes down through AND, OR and NOT to the comparisons, so that `5 = x` reads `x = 5`.
  // ApplyAsRange looks for the column only on the left.
  if (IsAndOr(tree) || IsNot(tree)) {
    if (tree.Left) PutColumnsFirst(*tree.Left);
    if (tree.Right) PutColumnsFirst(*tree.Right);
    return;
  }
  if (IsSqlComparison(tree) && tree.Left && tree.Right && !ExpressionHasColumns(tree.Left.get()) &&
      ExpressionHasColumns(tree.Right.get())) {
    SwapCompareOperands(tree);
  }
}

// The visitor answers true at the first column it meets. The result is null when the tree has no
// column, or when that column resolves to no table.
BoundTable* FirstColumnTable(const TExpToken* tree) {
  BoundTable* table = nullptr;
  VisitTokens(tree, [&](const TExpToken& token) {
    if (token.Kind == kTokenColumn) table = TableOfColumn(token);
    return token.Kind == kTokenColumn;
  });
  return table;
}

// The sets differ only when neither holds the other: {0} and {1} differ, {0} and {0, 1} do not,
// and an empty set differs from nothing.
TableSet MergeTables(const TableSet& a, const TableSet& b, bool& differ) {
  differ = !a.Empty() && !b.Empty() && !a.Includes(b) && !b.Includes(a);
  return a | b;
}

// Only a plain column of this very table can have an access path. A key search needs an index and
// integer types on both sides; a negative index means there is none.
ColumnAccess AccessPathFor(const BoundTable& table, const TExpToken& column, const TExpToken& value) {
  ColumnAccess access;
  if (column.Kind != kTokenColumn || column.FieldNumber <= 0 || TableOfColumn(column) != &table) return access;
  const int16_t field = column.FieldNumber;
  access.index = table.Cursor->FindIndexForFields(std::span<const int16_t>(&field, 1), TextCase::kSensitive);
  access.key_search = access.index >= 0 && IsKeyIntegerType(column.DataType) && IsKeyIntegerType(value.DataType);
  return access;
}

// Relies on the comparison codes being contiguous: a new operator code placed between these two
// would count as a comparison everywhere below.
bool IsSqlComparison(const TExpToken& token) {
  return token.Kind == kTokenBinary && token.Code >= kOpEqual && token.Code <= kOpLessOrEqual;
}

// Collects the tables an expression reads and whether it spans them in a way that no join can
// serve. `t1.x = t2.y` gives both tables with spans false, a join candidate; `t1.x = 1 OR t2.y =
// 2` and `t1.x + t2.y` give both with spans true.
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
      // Two tables may meet without spanning only directly under a comparison with columns on both
      // sides; a span deeper down on either side always carries up.
      result.spans = left.spans || right.spans || (differ && !both_columns);
      return result;
    }
    default: {
      if (IsSubQueryTest(node)) {
        // The set stays empty here, so a caller that looks only at tables would take this for a
        // constant; spans has to be tested as well.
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
  return !left.tables.Empty() && !right.tables.Empty() && !(left.tables == right.tables);
}

// ---- Join tree queries ------------------------------------------------------------------------

BoundTable* WhereOptimizer::JoiningTable(uint8_t kind, const BoundTable& table) const {
  // Searches every table's joins for one of this kind that targets the table. Until PruneJoins has
  // run, a table can be the target of a placeholder and of a real join at once, which is why the
  // kind is asked for.
  for (const auto& owner : query_.Tables()) {
    if (owner->HasJoin(kind, table)) return owner.get();
  }
  return nullptr;
}

bool WhereOptimizer::IsInnerJoinTarget(const BoundTable& table) const {
  return JoiningTable(kJoinInner, table) != nullptr;
}

// Climbs from the table through inner joins and asks at each step whether a join of this kind
// leads there. With t1 LEFT OUTER joined to t2 and t2 inner joined to t3, t3 answers true for LEFT
// OUTER through t2. The guard ends the climb if the joins form a circle.
bool WhereOptimizer::ChainHasJoinKind(uint8_t kind, const BoundTable& table) const {
  const BoundTable* current = &table;
  for (size_t guard = 0; current != nullptr && guard <= query_.Tables().size(); ++guard) {
    if (JoiningTable(kind, *current) != nullptr) return true;
    current = JoiningTable(kJoinInner, *current);
  }
  return false;
}

// Climbs through inner, left and right joins alike, but not through placeholders, so a table
// linked only by a placeholder is the root of its own chain.
BoundTable* WhereOptimizer::ChainRoot(BoundTable& table) const {
  BoundTable* current = &table;
  for (size_t guard = 0; guard <= query_.Tables().size(); ++guard) {
    BoundTable* parent = JoiningTable(kJoinInner, *current);
    if (parent == nullptr) parent = JoiningTable(kJoinLeftOuter, *current);
    if (parent == nullptr) parent = JoiningTable(kJoinRightOuter, *current);
    if (parent == nullptr) return current;
    current = parent;
  }
  return current;
}

// Follows every kind of join except placeholders, outer joins included. There is no guard on the
// recursion, so the real joins must not form a circle.
bool WhereOptimizer::ReachesByInnerJoin(const BoundTable& from, const BoundTable& to) const {
  for (const auto& join : from.Joins) {
    if (join->Kind == kJoinCartesian) continue;
    if (join->Joined == &to || ReachesByInnerJoin(*join->Joined, to)) return true;
  }
  return false;
}

// A condition that reads no table, such as `1 = 0`, goes to the driver, or to the first table
// while no driver is chosen. Otherwise only the lowest slot counts, so callers must make sure
// beforehand that the set holds a single table.
BoundTable* WhereOptimizer::FindTable(const TableSet& tables) const {
  if (tables.Empty()) {
    if (plan_.Driver() != nullptr) return plan_.Driver();
    return query_.Tables().empty() ? nullptr : query_.Tables().front().get();
  }
  return query_.TableInSlot(tables.First());
}

// Positions start at 1, and Position == 1 is how other passes recognise the table read first.
void WhereOptimizer::NumberTables() {
  uint16_t position = 1;
  for (auto& table : query_.Tables()) table->Position = position++;
}

// SplitComparison can leave two tables with the same position; the stable sort keeps those in
// their present order, and the renumbering makes positions unique again.
void WhereOptimizer::SortTablesByPosition() {
  std::stable_sort(query_.Tables().begin(), query_.Tables().end(),
                   [](const auto& a, const auto& b) { return a->Position < b->Position; });
  NumberTables();
}

// ---- Preparation ------------------------------------------------------------------------------

void PlanQuery(PreparedQuery& query) { WhereOptimizer(query).Plan(); }

// The order of the passes matters. Numbering comes first because the ON clauses are checked by
// position; right joins are gone before WHERE is split, as SplitComparison looks only for left
// outer ones; and PruneJoins runs after the sort because it tests for position 1.
void WhereOptimizer::Plan() {
  const TDataQuery& parsed = query_.Parsed();
  if (query_.IsSelect()) {
    if (parsed.SelectIdentity || query_.live_) return;
  } else if (parsed.Kind != kStatementUpdate && parsed.Kind != kStatementDelete) {
    return;
  }
  ChainPlaceholderJoins();
  AssignJoinExpressions();
  ConvertRightJoins();
  if (query_.IsSelect()) {
    // The first table may have changed: its index serves ORDER BY only when TOP keeps the first rows.
    if (parsed.TopCount < 0) {
      query_.order_by_index_ = -1;
    } else {
      query_.TestOrderByIndex();
    }
  }
  // The result is not needed. On success WHERE keeps only parts over fewer than two tables, and
  // SplitWhere still moves the sub-query tests among them to the scan expression; on failure
  // SplitWhere makes the joins itself.
  PlanConnectedOrder();
  SplitWhere();
  SortTablesByPosition();
  PruneJoins();
  if (query_.HasJoins()) {
    for (auto& table : query_.Tables()) {
      for (auto& join : table->Joins) {
        // Matched by address, so turned_around_ must point at the very join objects that the
        // tables hold now.
        const bool turned = std::find(turned_around_.begin(), turned_around_.end(), join.get()) != turned_around_.end();
        DistributeCondition(*join, turned);
      }
    }
    // Distribution can add parts of join conditions to WHERE, and those have not been through the
    // split yet.
    SplitWhere();
  }
}

// For FROM t1, t2, t3 this gives t1 to t2 and t2 to t3, both without a condition. Every table is
// thus reachable from the first even if no condition connects it; PruneJoins drops the links that
// real joins replace.
void WhereOptimizer::ChainPlaceholderJoins() {
  auto& tables = query_.Tables();
  NumberTables();
  for (size_t i = 1; i < tables.size(); ++i) tables[i - 1]->AddJoin(kJoinCartesian, nullptr, *tables[i]);
}

// Finds for each clause the table that its join starts from, checks that the condition reads
// nothing later than the joined table, and hands the condition over to a join on that source.
void WhereOptimizer::AssignJoinExpressions() {
  TExpressionVerifier& verifier = *query_.Context().Verifier;
  for (auto& clause : query_.join_clauses_) {
    BoundTable* joined = query_.FindTableByCorrelation(clause->JoinedTable->CorrelationName);
    TExpToken& condition = *clause->Condition;
    // The source: the table before the joined one whose column the condition compares.
    std::function<BoundTable*(TExpToken&)> source_of = [&](TExpToken& node) -> BoundTable* {
      // When both sides name a source, the later table wins: `t1.x = t3.x AND t2.y = t3.y` joins
      // t3 to t2, so that t1 and t2 both have rows when t3 is read.
      if (IsAndOr(node)) {
        BoundTable* left = source_of(*node.Left);
        BoundTable* right = source_of(*node.Right);
        if (left == nullptr) return right;
        if (right == nullptr) return left;
        return left->Position >= right->Position ? left : right;
      }
      if (IsNot(node)) return node.Left ? source_of(*node.Left) : nullptr;
      if (IsSqlComparison(node) && ExpressionHasColumns(node.Left.get()) && ExpressionHasColumns(node.Right.get())) {
        BoundTable* left = FirstColumnTable(node.Left.get());
        if (left != nullptr && left != joined) return left;
        BoundTable* right = FirstColumnTable(node.Right.get());
        if (right != nullptr && right != joined) {
          // Keeps the source's column on the left and the joined table's on the right, the same
          // layout that SplitComparison gives its joins.
          SwapCompareOperands(node);
          return right;
        }
        // Both sides read the joined table, as in `t2.x = t2.y`, which names no source.
        return nullptr;
      }
      // Anything else is searched as a whole and then argument by argument, because the first
      // column may be the joined table's own: in `t2.x BETWEEN t1.low AND t1.high` only the second
      // argument leads to t1.
      BoundTable* first = FirstColumnTable(&node);
      if (first != nullptr && first != joined) return first;
      for (auto& argument : node.Arguments) {
        BoundTable* table = FirstColumnTable(argument.get());
        if (table != nullptr && table != joined) return table;
      }
      return nullptr;
    };
    BoundTable* source = source_of(condition);
    // The code below uses source without another test, so ErrorAtToken must not return.
    if (source == nullptr) {
      verifier.ErrorAtToken(condition, "JOIN clause expression for table " + joined->CorrelationName + " is invalid");
    }
    // Two rules: the source comes before the joined table, and no column reads a table after it.
    // For `t1 JOIN t2 ON t1.x = t3.x JOIN t3 ...` the source t1 passes, but t3 at position 3 lies
    // behind t2 at 2, so the clause is refused.
    bool valid = source->Position < joined->Position;
    VisitTokens(&condition, [&](const TExpToken& token) {
      if (token.Kind != kTokenColumn) return false;
      BoundTable* table = TableOfColumn(token);
      if (table != nullptr && table->Position > joined->Position) valid = false;
      return !valid;
    });
    if (!valid) {
      verifier.ErrorAtToken(condition, "Table correlation name " + source->CorrelationName + " in JOIN clause " +
                                           "expression is invalid");
    }
    // The join now owns the condition. The clause itself stays in the list, and PlanConnectedOrder
    // still reads its kind.
    source->AddJoin(clause->Kind, Detach(clause->Condition), *joined);
    query_.SetHasJoins();
  }
}

// Turns one RIGHT OUTER join around per round and then searches again from the first table,
// because each turn changes the links and the positions. The number of rounds is bounded by the
// square of the table count, plus one.
void WhereOptimizer::ConvertRightJoins() {
  const auto raise_join_error = [&] {
    query_.Context().RaiseExecutionError("Internal error: join optimization error");
  };
  for (size_t guard = 0; guard <= query_.Tables().size() * query_.Tables().size(); ++guard) {
    BoundTable* target = nullptr;
    for (auto& table : query_.Tables()) {
      if (ChainHasJoinKind(kJoinRightOuter, *table)) {
        target = table.get();
        break;
      }
    }
    if (target == nullptr) return;
    // The table at the end of the RIGHT OUTER join becomes the root of its chain.
    BoundTable* root = target;
    // The table found may only hang below the right join through inner joins; this climbs to the
    // one that the right join itself targets.
    while (JoiningTable(kJoinRightOuter, *root) == nullptr) {
      BoundTable* parent = JoiningTable(kJoinInner, *root);
      if (parent == nullptr) break;
      root = parent;
    }
    // In an UPDATE or DELETE the first table is the one being changed and must stay at the root.
    // Turning this join around would put another table above it, so the statement is refused.
    if (!query_.IsSelect() && ChainRoot(*root) == query_.Tables().front().get()) {
      query_.Context().Verifier->RaiseExpressionError(
          root->Parsed->ParseLine, root->Parsed->ParseColumn,
          root->TableName + " table cannot be the " + "target of a RIGHT OUTER JOIN");
    }
    // The turn is worked out on a separate set of links and reaches the query only with Store. The
    // joins it reverses are noted in turned_around_, which Plan consults when it distributes the
    // conditions.
    JoinLinks links(query_);
    links.RerootAt(*root, kJoinRightOuter, raise_join_error, &turned_around_);
    links.Renumber();
    links.Store(query_);
  }
}

// ANDs the part to the scan expression and leaves node null; the caller has to report kConsumed so
// that the AND above drops the empty side.
void WhereOptimizer::MoveToScan(std::unique_ptr<TExpToken>& node) {
  AndExpressions(query_.scan_expression_, Detach(node));
}

// Takes out of the tree what belongs to a join or to the scan expression. After kConsumed node is
// null; after kStays it holds what remains, possibly a different node than before.
WhereOptimizer::Split WhereOptimizer::SplitNode(std::unique_ptr<TExpToken>& node) {
  TExpToken& token = *node;
  if (IsNot(token)) {
    // A negated comparison of two tables cannot become a join condition, so the NOT goes to the
    // scan expression whole.
    if (ExpressionTables(&token).spans || HasJoinComparison(token.Left.get())) {
      MoveToScan(node);
      return Split::kConsumed;
    }
    PutColumnsFirst(token);
    return Split::kStays;
  }
  if (IsAndOr(token)) {
    if (token.Code == kOpOr) {
      // An OR cannot be taken apart, since a row may pass by either side alone. `t1.x = 1 OR t1.x
      // = 2` stays in WHERE, while `t1.x = 1 OR t2.y = 2` moves as one piece.
      if (ExpressionTables(&token).spans || HasJoinComparison(token.Left.get()) ||
          HasJoinComparison(token.Right.get())) {
        MoveToScan(node);
        return Split::kConsumed;
      }
      PutColumnsFirst(token);
      return Split::kStays;
    }
    // Only an AND is split, because each of its sides must hold by itself. Both sides are handled
    // before the node is repaired.
    const Split left = SplitNode(token.Left);
    const Split right = SplitNode(token.Right);
    if (left == Split::kConsumed && right == Split::kConsumed) {
      node.reset();
      return Split::kConsumed;
    }
    // KeepSide destroys the AND that token refers to, so token must not be read afterwards. At
    // most one of these two calls runs, as the case with both sides consumed has already returned.
    if (left == Split::kConsumed) KeepSide(node, false);
    if (right == Split::kConsumed) KeepSide(node, true);
    return Split::kStays;
  }
  if (IsSqlComparison(token) && token.Left && token.Right) return SplitComparison(node);
  // This catches, for instance, a function over columns of two tables and every sub-query test.
  if (ExpressionTables(&token).spans) {
    MoveToScan(node);
    return Split::kConsumed;
  }
  return Split::kStays;
}

// Makes an inner join of a comparison whose sides each read exactly one table, and not the same
// one. All else either stays in WHERE or goes to the scan expression.
WhereOptimizer::Split WhereOptimizer::SplitComparison(std::unique_ptr<TExpToken>& node) {
  TExpToken& token = *node;
  const bool left_columns = ExpressionHasColumns(token.Left.get());
  const bool right_columns = ExpressionHasColumns(token.Right.get());
  if (!left_columns && !right_columns) return Split::kStays;
  // With columns on one side only, they are put on the left. `t1.x = 5` stays for ApplyWhere,
  // while `t1.x + t2.y = 5` spans two tables and is moved.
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
  // Each side must be computable from one table's row, or the comparison cannot link one table to
  // another.
  if (left.spans || right.spans || left.tables.Count() > 1 || right.tables.Count() > 1) {
    MoveToScan(node);
    return Split::kConsumed;
  }
  // Besides `t1.x = t1.y` this covers two sides whose columns resolve to no table, both sets being
  // empty.
  if (left.tables == right.tables) return Split::kStays;
  BoundTable* a = FindTable(left.tables);
  BoundTable* b = FindTable(right.tables);
  // The empty sets are tested separately because FindTable answers them with the driver or the
  // first table instead of null.
  if (a == nullptr || b == nullptr || left.tables.Empty() || right.tables.Empty()) {
    query_.Context().Verifier->ErrorAtToken(token,
                                            "Internal error: cannot validate table correlation names involved in join");
  }
  // From here on a is the table read first and owns the left operand, b the right one. Each later
  // exchange of a and b must therefore swap the operands too.
  if (a->Position > b->Position) {
    std::swap(a, b);
    SwapCompareOperands(token);
  }
  bool join_ready = a->HasJoin(kJoinInner, *b);
  if (!join_ready) {
    // A comparison with an outer-joined table holds on the rows the outer join gives: it is judged
    // on every candidate row and never becomes an inner join (which would target the table twice).
    if (JoiningTable(kJoinLeftOuter, *a) != nullptr || JoiningTable(kJoinLeftOuter, *b) != nullptr) {
      MoveToScan(node);
      return Split::kConsumed;
    }
    // The two tables are already joined the other way round, so this condition follows that
    // direction instead of adding a join back.
    if (b->HasJoin(kJoinInner, *a)) {
      std::swap(a, b);
      SwapCompareOperands(token);
    } else if (IsInnerJoinTarget(*b)) {
      // b already has a join leading to it, and PruneJoins refuses a second. The join can only run
      // from b to a instead, which is impossible when a is a target itself and would close a
      // circle when a already leads to b; the comparison is then judged on the candidate rows.
      if (ReachesByInnerJoin(*a, *b) || IsInnerJoinTarget(*a)) {
        MoveToScan(node);
        return Split::kConsumed;
      }
      // The table being changed must stay first and cannot move behind b. Instead b is made the
      // root of its own chain, which frees it to be joined from a.
      if (!query_.IsSelect() && a->Position == 1) {
        JoinLinks links(query_);
        links.RerootAt(*b, kJoinInner,
                       [&] { query_.Context().RaiseExecutionError("Internal error: join optimization error"); });
        links.Renumber();
        links.Store(query_);
      } else {
        // With t1, t2, t3 at 1, 2, 3 and t3 already joined from t1, `t2.y = t3.y` turns into a
        // join from t3 to t2. t2 gets position 3 + 1 = 4, and sorting then gives t1, t3, t2.
        std::swap(a, b);
        SwapCompareOperands(token);
        b->Position = static_cast<uint16_t>(a->Position + 1);
        b->RenumberJoined();
      }
    }
  }
  // A column mixed with constants on the right cannot be the key of a join filter.
  const TExpToken& right_side = *token.Right;
  if (right_side.Kind != kTokenColumn && ExpressionHasConstants(&right_side)) {
    MoveToScan(node);
    return Split::kConsumed;
  }
  a->AddJoin(kJoinInner, Detach(node), *b);
  query_.SetHasJoins();
  return Split::kConsumed;
}

// SplitNode works on the query's own pointer, so WHERE ends up null when everything was consumed
// and the result can be ignored.
void WhereOptimizer::SplitWhere() {
  std::unique_ptr<TExpToken>& where = query_.Where();
  if (!where) return;
  SplitNode(where);
}

// Leaves each table the target of at most one real join. For FROM t1, t2, t3 with `t1.x = t3.x`,
// the placeholder from t2 to t3 goes because t1 now leads to t3, and the one from t1 to t2 stays.
void WhereOptimizer::PruneJoins() {
  for (auto& table : query_.Tables()) {
    auto& joins = table->Joins;
    // Runs backwards so that erasing an entry does not shift those still to be looked at.
    for (size_t i = joins.size(); i-- > 0;) {
      TJoin& join = *joins[i];
      bool targeted_elsewhere = false;
      for (auto& other_table : query_.Tables()) {
        for (auto& other : other_table->Joins) {
          if (other.get() != &join && other->Joined == join.Joined && other->Kind != kJoinCartesian) {
            targeted_elsewhere = true;
          }
        }
      }
      if (targeted_elsewhere) {
        if (join.Kind != kJoinCartesian) {
          query_.Context().Verifier->ErrorAtToken(
              *join.Condition, "Table correlation name " + join.Joined->CorrelationName +
                                   " is the target of multiple " + "join conditions in the WHERE or JOIN clause");
        }
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      // A placeholder that leads back to the first table would make the root of the tree a joined
      // table.
      if (join.Kind == kJoinCartesian && join.Joined->Position == 1) {
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // What remains must be a tree. A placeholder link left behind when RIGHT OUTER joins were turned
  // around can close a circle (two of them in one chain beside another branch): the walk over the
  // joined tables would never end, so the statement is refused.
  for (const auto& table : query_.Tables()) {
    // Walks everything reachable from each table in turn; coming back to the start means a circle.
    // The seen list ends the walk when the circle lies further down, and that one is found when
    // one of its own tables is the start.
    std::vector<const BoundTable*> pending{table.get()};
    std::vector<const BoundTable*> seen;
    while (!pending.empty()) {
      const BoundTable* current = pending.back();
      pending.pop_back();
      for (const auto& join : current->Joins) {
        if (join->Joined == table.get())
          query_.Context().RaiseExecutionError("Internal error: join optimization error");
        if (std::find(seen.begin(), seen.end(), join->Joined) != seen.end()) continue;
        seen.push_back(join->Joined);
        pending.push_back(join->Joined);
      }
    }
  }
}

// ---- Joins of comma-listed tables --------------------------------------------------------------

namespace {

// Splits at AND only, keeping the order from left to right: `p AND (q OR r) AND s` gives p, `q OR
// r` and s. The AND nodes are destroyed on the way.
void SplitConjuncts(std::unique_ptr<TExpToken> tree, std::vector<std::unique_ptr<TExpToken>>& parts) {
  if (!tree) return;
  if (tree->Kind == kTokenBinary && tree->Code == kOpAnd && tree->Left && tree->Right) {
    SplitConjuncts(Detach(tree->Left), parts);
    SplitConjuncts(Detach(tree->Right), parts);
    return;
  }
  tree->Parent = nullptr;
  parts.push_back(std::move(tree));
}

// How a part leads into table `into` once the other tables it reads have rows.
Access AccessInto(const TExpToken& part, const BoundTable& into) {
  // Only an equality can lead into a table; other comparisons can merely be checked once the rows
  // are there.
  if (!IsSqlComparison(part) || part.Code != kOpEqual || !part.Left || !part.Right) return Access::kOther;
  for (const TExpToken* column : {part.Left.get(), part.Right.get()}) {
    const TExpToken* other = column == part.Left.get() ? part.Right.get() : part.Left.get();
    if (column->Kind != kTokenColumn || TableOfColumn(*column) != &into || column->FieldNumber <= 0) continue;
    // The other side must be computable before `into` has a row. In `t2.k = t1.k + t2.n` it is
    // not, so the part is no way into t2.
    bool other_reads_into = false;
    VisitTokens(other, [&](const TExpToken& token) {
      other_reads_into = other_reads_into || (token.Kind == kTokenColumn && TableOfColumn(token) == &into);
      return other_reads_into;
    });
    if (other_reads_into) return Access::kOther;
    const ColumnAccess access = AccessPathFor(into, *column, *other);
    // Ranks the way in: without an index it is a plain equality, with integer types on both sides
    // a key search, and otherwise an indexed lookup.
    if (access.index < 0) return Access::kEquality;
    return access.key_search ? Access::kKeySearch : Access::kIndexed;
  }
  // Neither side is a bare column of `into`, as for t2 in `t1.x = t2.y + 1`, so no index applies.
  return Access::kEquality;
}

}  // namespace

// Pools WHERE and the ON conditions, has PlanJoinOrder choose the order from row counts and access
// paths, and rebuilds tables and joins from its steps. Each return of false comes before the query
// has lost anything, so the ordinary passes can take over.
bool WhereOptimizer::PlanConnectedOrder() {
  auto& tables = query_.Tables();
  const size_t count = tables.size();
  if (count < 3 || count > kMaxPlannedTables) return false;
  // JOIN ... ON clauses take part when every one is an inner join, whose condition means what it
  // would in WHERE.
  for (const auto& clause : query_.join_clauses_) {
    if (clause->Kind != kJoinInner) return false;
  }
  // Planned tables are numbered by their slot; a column of an outer query's table counts as a value.
  std::vector<BoundTable*> by_slot(count, nullptr);
  std::vector<size_t> place_of_slot(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t slot = tables[i]->Slot();
    // facts, by_slot and each condition's access list are indexed by slot, so every slot must lie
    // below the table count.
    if (slot >= count) return false;
    by_slot[slot] = tables[i].get();
    place_of_slot[slot] = i;
  }
  auto bit_of = [&](const BoundTable* table) -> TableSet {
    return table != nullptr && table->Query == &query_ ? TableSet::Of(table->Slot()) : TableSet();
  };
  // WHERE and ON into their AND parts: those over several tables are placed by the plan, the
  // others stay in WHERE.
  std::vector<std::unique_ptr<TExpToken>> conjuncts;
  SplitConjuncts(Detach(query_.Where()), conjuncts);
  for (auto& table : tables) {
    for (auto& join : table->Joins) SplitConjuncts(Detach(join->Condition), conjuncts);
  }
  if (conjuncts.empty()) return false;
  std::vector<std::unique_ptr<TExpToken>> parts;
  std::vector<PlanCondition> conditions;
  std::vector<PlanTable> facts(count);
  for (auto& conjunct : conjuncts) {
    TableSet set;
    VisitTokens(conjunct.get(), [&](const TExpToken& token) {
      if (token.Kind == kTokenColumn) set |= bit_of(TableOfColumn(token));
      return false;
    });
    // Parts over one table or none return to WHERE for ApplyWhere. A single table is marked as
    // narrowed, which tells the planner that its row count will shrink; `1 = 0` marks no table.
    if (set.Count() < 2) {
      if (!set.Empty()) facts[set.First()].narrowed = true;
      AndExpressions(query_.Where(), std::move(conjunct));
      continue;
    }
    PlanCondition condition{set, std::vector<Access>(count, Access::kOther)};
    for (size_t i = 0; i < count; ++i) {
      if (set.Contains(i)) condition.access[i] = AccessInto(*conjunct, *by_slot[i]);
    }
    // conditions and parts grow together: the plan names a condition by its index, and the same
    // index finds its expression in parts.
    conditions.push_back(std::move(condition));
    parts.push_back(std::move(conjunct));
  }
  // The counts are those at the time of preparation, and the order chosen from them is kept for
  // later executions.
  for (size_t i = 0; i < count; ++i) facts[i].rows = by_slot[i]->Cursor->GetRecordCount();
  // The target of a change is read first, and so is the first table when its index gives the order.
  std::optional<size_t> driver;
  if (!query_.IsSelect() || query_.order_by_index_ >= 0) driver = tables.front()->Slot();
  const JoinPlan plan = PlanJoinOrder(facts, conditions, driver, query_.Parsed().NoJoinOptimize);
  // The tables in the plan's order, each joined to the one before it by its lead condition, the
  // step's other conditions checked on its rows.
  std::vector<std::unique_ptr<BoundTable>> ordered;
  // Nothing is lost by clearing, since every join condition was already moved into conjuncts.
  for (auto& table : tables) table->Joins.clear();
  // The plan must name each table exactly once: one left out would be destroyed with the old list,
  // and one named twice would leave a null entry.
  for (const JoinStep& step : plan.steps) ordered.push_back(std::move(tables[place_of_slot[step.table]]));
  tables = std::move(ordered);
  NumberTables();
  for (size_t i = 1; i < count; ++i) {
    const JoinStep& step = plan.steps[i];
    // Each part is moved out, so it may serve only one step, as lead or as check. The first step
    // needs none, because every condition here reads at least two tables.
    std::unique_ptr<TExpToken> lead = step.lead ? std::move(parts[*step.lead]) : nullptr;
    const uint8_t kind = lead ? kJoinInner : kJoinCartesian;
    // The lead may read a table further back than the one before it; the single chain guarantees
    // that all earlier tables have rows by then.
    tables[i - 1]->AddJoin(kind, std::move(lead), *tables[i]);
    for (size_t check : step.checks) tables[i]->AddScanCondition(std::move(parts[check]));
  }
  query_.SetHasJoins();
  // Tells OrderJoins to leave this order alone.
  query_.joins_planned_ = true;
  return true;
}

// ---- Join ordering ---------------------------------------------------------------------------

JoinTreeView WhereOptimizer::JoinTree(const JoinLinks& links) const {
  // Describes the links for the explain output, starting from the table read first. Conditions are
  // rendered to text at once because the tree from ConditionAsRead lives only for one turn of the
  // loop.
  JoinTreeView tree;
  if (links.Order().empty()) return tree;
  tree.driver = links.Order().front();
  for (const BoundTable* owner : links.Order()) {
    for (const JoinLinks::Link& link : links.JoinsOf(*owner)) {
      const TExpToken* scan = link.joined->ScanCondition.get();
      const std::unique_ptr<TExpToken> condition = links.ConditionAsRead(link);
      tree.links.push_back({.owner = owner,
                            .joined = link.joined,
                            .kind = link.kind,
                            .condition = condition ? RenderExpression(condition.get()) : std::string(),
                            .scan = scan != nullptr ? RenderExpression(scan) : std::string()});
    }
  }
  return tree;
}

// Looks for a smaller table to read first. With 10000 rows in the first table and candidates of
// 300 and 50, it tries the one with 50 and, if that is not accepted, the one with 300. The first
// order accepted replaces links; otherwise links stay as they were.
void WhereOptimizer::OrderJoins(JoinLinks& links) {
  // Each order tried is a value made from the prepared joins; the prepared statement keeps its own.
  const TDataQuery& parsed = query_.Parsed();
  const uint8_t initial = links.LowestLevel();
  JoinOrdering ordering;
  if (explain_) {
    ordering.declared = JoinTree(links);
    ordering.may_reorder = !parsed.NoJoinOptimize;
  }
  bool any_scan = false;
  for (const auto& table : query_.Tables()) any_scan = any_scan || table->ScanCondition != nullptr;
  std::vector<BoundTable*> tried_drivers;
  bool tried = false;
  bool accepted = false;
  const size_t count = query_.Tables().size();
  for (size_t round = 0; round < count && !accepted; ++round) {
    // A scan condition is attached to its table for the prepared order, so with any of them
    // present no other order is tried.
    if (parsed.NoJoinOptimize || any_scan || query_.joins_planned_) break;
    BoundTable* first = query_.Tables().front().get();
    BoundTable* candidate = nullptr;
    int32_t candidate_count = 0;
    for (auto& table : query_.Tables()) {
      // In a change the first table has to stay first, so neither it nor any table whose chain
      // leads up to it can give way to a new driver. A table below a LEFT OUTER join is passed
      // over too, as reading it first would change which rows the join keeps.
      if (!query_.IsSelect() && table.get() == first) continue;
      if (!IsInnerJoinTarget(*table)) continue;
      if (ChainHasJoinKind(kJoinLeftOuter, *table)) continue;
      if (!query_.IsSelect() && ChainRoot(*table) == first) continue;
      if (std::find(tried_drivers.begin(), tried_drivers.end(), table.get()) != tried_drivers.end()) {
        continue;
      }
      const int32_t records = table->Cursor->GetRecordCount();
      // Strictly fewer rows are needed, so of two equal tables the earlier one is tried.
      if (candidate == nullptr || records < candidate_count) {
        candidate = table.get();
        candidate_count = records;
      }
    }
    if (candidate == nullptr || candidate == first || candidate_count >= first->Cursor->GetRecordCount()) continue;
    tried = true;
    JoinLinks turned(query_);
    // Every attempt starts from the prepared joins and not from the previous attempt, so a
    // rejected order leaves no trace.
    turned.RerootAt(*candidate, kJoinInner,
                    [&] { query_.Context().RaiseExecutionError("Internal error: join optimization error"); });
    turned.Renumber();
    tried_drivers.push_back(candidate);
    const uint8_t level = turned.LowestLevel();
    // The new order must not use indexes worse than the old: from optimized only optimized will
    // do, from partially optimized anything but unoptimized, and from unoptimized any level. It
    // must also keep the tree whole, with conditions that read only earlier tables.
    if (turned.TreeIsWhole() && (initial != kOptimized || level == kOptimized) &&
        (initial != kPartiallyOptimized || level != kUnOptimized) && turned.JoinsReferOnlyBackwards()) {
      accepted = true;
      links = std::move(turned);
    }
  }
  if (!explain_) return;
  if (accepted) {
    ordering.outcome = JoinOrdering::Outcome::kReordered;
    ordering.reordered = JoinTree(links);
  } else if (!tried && parsed.NoJoinOptimize) {
    ordering.outcome = JoinOrdering::Outcome::kNotAttempted;
  }
  plan_.join_ordering = std::move(ordering);
}

// ---- Applying WHERE ---------------------------------------------------------------------------

void WhereOptimizer::NoteWhereSection() {
  if (!explain_) return;
  // Set before WHERE is tested, so the section is noted even when no condition is left in it.
  plan_.where_section = true;
  const TExpToken* where = query_.Where().get();
  if (where == nullptr) return;
  plan_.where_text_search = ExpressionHasTextSearch(where);
  plan_.where_not = ExpressionHasNot(where);
}

void WhereOptimizer::NotePlaced(const TExpToken& part, int pass, PlacedCondition placed) {
  // Rendering the expression is skipped unless the plan is being explained.
  if (!explain_) return;
  placed.expression = RenderExpression(&part);
  (pass == 1 ? plan_.optimized_conditions : plan_.other_conditions).push_back(std::move(placed));
}

void WhereOptimizer::AddPostJoin(const TExpToken& prepared) {
  // The tree passed in can be part of the prepared WHERE, which later executions read again, so a
  // copy is added.
  AndExpressions(plan_.after_joins, CopyExpression(prepared));
}

// Hands each part of WHERE to its table. The first pass places what an index can serve; a later
// one places the rest, when the cost of the indexed parts is known.
void WhereOptimizer::ApplyWhere(int pass) {
  const TExpToken* where = query_.Where().get();
  if (where == nullptr) return;
  std::function<void(const TExpToken&)> descend = [&](const TExpToken& node) {
    const ExpressionTableSet tables = ExpressionTables(&node);
    // The largest subtree over one table is applied as a unit: `t1.x = 1 AND t1.y = 2` becomes one
    // condition, while `t1.x = 1 AND t2.y = 2` is taken apart at the AND.
    const bool one_table = !tables.spans && tables.tables.Count() <= 1;
    if (one_table) {
      BoundTable* table = FindTable(tables.tables);
      if (table == nullptr) {
        query_.Context().RaiseExecutionError(
            "Internal error: a table referenced in WHERE clause is not defined in "
            "the FROM clause");
      }
      ApplyToTable(node, *table, pass);
      return;
    }
    if (node.Kind == kTokenBinary && node.Code == kOpAnd) {
      descend(*node.Left);
      descend(*node.Right);
      return;
    }
    // Parts over several tables wait for the later pass, so that they are added only once.
    if (pass == 1) return;
    // SplitNode has moved functions and extended tests that span tables to the scan expression, so
    // none should arrive here.
    if (node.Kind == kTokenFunction || node.Kind == kTokenExtended) {
      query_.Context().RaiseExecutionError("Internal error: table filter error");
    }
    // A part that spans tables and is no AND is judged on every candidate row.
    AddPostJoin(node);
  };
  descend(*where);
}

// Decides where a one-table condition is judged: by a range or filter before the joins, on each
// row as its table is read, or after the joins.
void WhereOptimizer::ApplyToTable(const TExpToken& part, BoundTable& table, int pass) {
  SqlCursor& cursor = *table.Cursor;
  ExpEvalContext context = query_.EvalContext();
  // The condition is prepared under the locale of the table it filters, not the one the query's
  // context came with.
  context.Locale = cursor.GetLocaleID();
  std::unique_ptr<TExpToken> prepared = PrepareExpression(part, context, false, false);
  using Place = PlacedCondition::Place;
  auto install = [&](std::unique_ptr<TExpToken> tree) {
    const FilterHandle filter = cursor.AddFilter(std::move(tree), {.estimate = query_.JoinOptimizeCosts()});
    table.Filtered = true;
    cursor.ActivateFilter(filter);
    return filter;
  };
  auto before_joins = [&](uint8_t level, bool rewritten) {
    // Must run once the filter or range is on, as the record count is taken as the rows it leaves.
    // 200 rows of 50 bytes add 10000 to the sum that the later pass compares with; the cast keeps
    // the product from overflowing 32 bits.
    const int32_t covered = cursor.GetRecordCount();
    const int64_t cost = static_cast<int64_t>(covered) * cursor.GetRecordSize();
    optimised_cost_ += cost;
    NotePlaced(part, pass,
               {.place = Place::kBeforeJoins,
                .table = &table,
                .level = level,
                .rewritten = rewritten,
                .covered = covered,
                .cost = cost});
  };
  auto install_before_joins = [&] {
    const FilterState filter = cursor.GetFilterState(install(std::move(prepared)));
    before_joins(filter.optimisation_level, filter.reordered);
  };
  auto on_each_row = [&](Place place) {
    // A condition on an outer-joined table must see the joined rows. Filtering that table
    // beforehand would turn its removed rows into unmatched ones, filled with nulls, instead of
    // dropping them from the result.
    if (place == Place::kOuterTarget) {
      AddPostJoin(*prepared);
    } else {
      if (plan_.row_checks.size() <= table.Slot()) plan_.row_checks.resize(table.Slot() + 1);
      AndExpressions(plan_.row_checks[table.Slot()], CopyExpression(*prepared));
    }
    NotePlaced(part, pass, {.place = place, .table = &table});
  };
  // A live query or a single aggregate takes its condition as a filter on the cursor itself,
  // whatever its optimization level.
  if (query_.live_ || query_.single_aggregate_) {
    install_before_joins();
    optimised_ = true;
    return;
  }
  const uint8_t level = cursor.GetOptimizationLevel(*prepared);
  const bool outer_target = query_.HasJoins() && ChainHasJoinKind(kJoinLeftOuter, table);
  if (level > kUnOptimized) {
    // The first pass has already placed every condition that an index serves.
    if (pass != 1) return;
    if (outer_target) {
      on_each_row(Place::kOuterTarget);
      return;
    }
    // The range is tried first. It only reads prepared, so when it declines, the tree is still
    // whole for the filter to take over.
    if (ApplyAsRange(*prepared, table)) {
      before_joins(kOptimized, false);
    } else {
      install_before_joins();
    }
    optimised_ = true;
    return;
  }
  // Conditions without an index wait until the first pass has summed up optimised_cost_.
  if (pass == 1) return;
  if (!query_.HasJoins()) {
    on_each_row(Place::kOnEachRow);
    return;
  }
  if (outer_target) {
    on_each_row(Place::kOuterTarget);
    return;
  }
  // Weighs a full scan of this table against the indexed work so far. At 5000 rows of 80 bytes the
  // scan costs 400000, above a sum of 10000, so the condition is checked row by row; a cheaper
  // table is filtered up front, and its cost joins the sum.
  const int64_t cost = static_cast<int64_t>(cursor.GetRecordCount()) * cursor.GetRecordSize();
  if (optimised_ && cost > optimised_cost_) {
    on_each_row(Place::kOnEachRow);
    return;
  }
  install_before_joins();
}

// Turns a comparison or BETWEEN on an indexed integer column into a range on that index. Every
// return of false comes before the cursor is touched, so the caller can still install a filter.
bool WhereOptimizer::ApplyAsRange(const TExpToken& prepared, BoundTable& table) {
  // A table takes one range at most. The range also selects its own index, which would displace
  // the one that gives ORDER BY its order.
  if (plan_.ReadByRange(table) || query_.order_by_index_ >= 0) return false;
  const TExpToken* column = nullptr;
  const TExpToken* low = nullptr;
  const TExpToken* high = nullptr;
  bool low_open = false;
  bool high_open = false;
  // `<>` leaves two separate stretches of values and cannot be a single range.
  if (IsSqlComparison(prepared) && prepared.Code != kOpNotEqual && prepared.Left && prepared.Right) {
    column = prepared.Left.get();
    const TExpToken* value = prepared.Right.get();
    switch (prepared.Code) {
      case kOpEqual:
        low = high = value;
        break;
      case kOpGreater:
        low_open = true;
        low = value;
        break;
      case kOpGreaterOrEqual:
        low = value;
        break;
      case kOpLess:
        high_open = true;
        high = value;
        break;
      default:
        high = value;
        break;
    }
  } else if (prepared.Kind == kTokenExtended && prepared.Code == kOpBetween && prepared.ArgumentCount() == 3) {
    column = prepared.GetArgument(0);
    low = prepared.GetArgument(1);
    high = prepared.GetArgument(2);
  }
  if (column == nullptr || column->Kind != kTokenColumn || column->FieldNumber <= 0 ||
      !IsKeyIntegerType(column->DataType)) {
    return false;
  }
  for (const TExpToken* bound : {low, high}) {
    // A missing bound means that side is open. A null constant is a different matter: no key
    // equals it, so the condition is left to the filter.
    if (bound != nullptr && (bound->Kind != kTokenConstant || bound->IsNull || !IsKeyIntegerType(bound->DataType))) {
      return false;
    }
  }
  SqlCursor& cursor = *table.Cursor;
  const int16_t field = column->FieldNumber;
  // Every path that sets column also sets low or high, so one of the two is there to take the type
  // from.
  const ColumnAccess access = AccessPathFor(table, *column, low != nullptr ? *low : *high);
  if (!access.key_search) return false;
  const int32_t index = access.index;
  const FieldDescriptor& descriptor = *cursor.Fields().At(field);
  // The limits of the column's type stand in for a missing bound and keep the stored keys within
  // what the field can hold.
  int64_t lowest = std::numeric_limits<int32_t>::min();
  int64_t highest = std::numeric_limits<int32_t>::max();
  if (descriptor.Type() == kFieldTypeSmallInt) {
    lowest = std::numeric_limits<int16_t>::min();
    highest = std::numeric_limits<int16_t>::max();
  } else if (descriptor.Type() == kFieldTypeWord) {
    lowest = 0;
    highest = std::numeric_limits<uint16_t>::max();
  } else if (descriptor.Type() == kFieldTypeLargeInt) {
    lowest = std::numeric_limits<int64_t>::min();
    highest = std::numeric_limits<int64_t>::max();
  }
  // "> the largest integer" and "< the smallest" hold no value: their bound cannot step past the end.
  const bool past_end = (low != nullptr && low_open && IntegerValueOf(*low) == std::numeric_limits<int64_t>::max()) ||
                        (high != nullptr && high_open && IntegerValueOf(*high) == std::numeric_limits<int64_t>::min());
  // Open bounds become closed ones, since the keys are integers: `> 5` starts at 6 and `< 5` ends
  // at 4.
  int64_t from = low != nullptr && !past_end ? IntegerValueOf(*low) + (low_open ? 1 : 0) : lowest;
  int64_t to = high != nullptr && !past_end ? IntegerValueOf(*high) - (high_open ? 1 : 0) : highest;
  // Each bound is cut on its outer side only. For a 16-bit column `< 40000` ends at 32767, while
  // `> 40000` keeps its start of 40001, beyond that end, and is caught below as empty.
  if (from < lowest) from = lowest;
  if (to > highest) to = highest;
  // A range that holds no value: from 1 down to 0.
  if (past_end || from > to) {
    // 1 and 0 fit every integer type handled here, the unsigned one included.
    from = 1;
    to = 0;
  }
  const IndexDescriptor definition = SqlIndexDescriptor(cursor, index);
  // Only the first column of the index is bounded. In an index over several, the others are zero
  // in both records and must not take part in the comparison.
  const int32_t fields = definition.ListedFieldCount() > 1 ? 1 : 0;
  // A range runs in the index's order: over a descending column the highest value comes first.
  if (definition.FieldDescending(0)) std::swap(from, to);
  std::vector<uint8_t> start(static_cast<size_t>(cursor.GetRecordSize()), 0);
  std::vector<uint8_t> end = start;
  StoreInteger(start, descriptor, from);
  StoreInteger(end, descriptor, to);
  // The index has to be active before the range is set, because the range is read in that index's
  // order.
  cursor.SetIndexByNumber(static_cast<uint8_t>(index));
  cursor.SetRange({.record = start, .field_count = fields}, {.record = end, .field_count = fields});
  table.WhereRange = true;  // for the next run to take the range off
  plan_.ranged_tables.push_back(&table);
  return true;
}

}  // namespace cairn
