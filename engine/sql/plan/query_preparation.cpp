// The preparation of a bound query's joins and conditions (query_preparation.h).
#include "engine/sql/plan/query_preparation.h"

#include <algorithm>
#include <functional>

#include "engine/expr/expression_rewrite.h"
#include "engine/sql/plan/condition_tables.h"
#include "engine/sql/plan/connected_order.h"
#include "engine/sql/plan/join_conditions.h"
#include "engine/sql/plan/join_links.h"
#include "engine/sql/plan/where_split.h"

namespace cairn {

// The steps build on each other. Chaining numbers the tables, assigning the ON conditions compares
// those numbers, and turning RIGHT OUTER joins around needs the links assigned. Pruning comes
// after the sort because it looks for position 1. A SELECT of an identity, a live result, and any
// statement other than SELECT, UPDATE or DELETE are left as bound.
void PlanQuery(PreparedQuery& query) {
  const TDataQuery& parsed = query.Parsed();
  if (query.IsSelect()) {
    if (parsed.SelectIdentity || query.LiveResult()) return;
  } else if (parsed.Kind != kStatementUpdate && parsed.Kind != kStatementDelete) {
    return;
  }
  JoinPreparation joins(query);
  joins.ChainPlaceholderJoins();
  joins.AssignJoinExpressions();
  joins.ConvertRightJoins();
  // The first table may have changed: its index serves ORDER BY only when TOP keeps the first rows.
  if (query.IsSelect()) query.ReconsiderOrderByIndex();
  PlanConnectedOrder(query);
  WhereSplitter where(query);
  where.SplitWhere();
  joins.SortTablesByPosition();
  joins.PruneJoins();
  if (query.HasJoins()) {
    // One-table parts of INNER joins are ANDed into WHERE here, so WHERE is split a second time to
    // place them.
    joins.DistributeConditions();
    where.SplitWhere();
  }
}

void JoinPreparation::NumberTables() {
  uint16_t position = 1;
  for (auto& table : query_.Tables()) table->Position = position++;
}

// Renumbering after the sort closes gaps and parts ties: positions 2, 5, 5 become 1, 2, 3, the two
// equal ones keeping their former order.
void JoinPreparation::SortTablesByPosition() {
  std::stable_sort(query_.Tables().begin(), query_.Tables().end(),
                   [](const auto& a, const auto& b) { return a->Position < b->Position; });
  NumberTables();
}

void JoinPreparation::DistributeConditions() {
  for (auto& table : query_.Tables()) {
    for (auto& join : table->Joins) {
      // Turned-around joins are known by the address of the link, so a link must stay the same
      // object between ConvertRightJoins and here.
      const bool turned = std::find(turned_around_.begin(), turned_around_.end(), join.get()) != turned_around_.end();
      DistributeCondition(*join, turned);
    }
  }
}

// Tables A, B, C get the links A to B and B to C, without conditions, so that every table but the
// first is reached even if no real join names it. PruneJoins drops the ones a real join makes
// needless.
void JoinPreparation::ChainPlaceholderJoins() {
  auto& tables = query_.Tables();
  NumberTables();
  for (size_t i = 1; i < tables.size(); ++i) tables[i - 1]->AddJoin(kJoinCartesian, nullptr, *tables[i]);
}

// Turns each JOIN clause into a link held by its source table. The clause names only the joined
// table; the source has to be found from the columns in the condition.
void JoinPreparation::AssignJoinExpressions() {
  TExpressionVerifier& verifier = *query_.Context().Verifier;
  for (auto& clause : query_.JoinClauses()) {
    BoundTable* joined = query_.FindTableByCorrelation(clause->JoinedTable->CorrelationName);
    TExpToken& condition = *clause->Condition;
    // The source: the table before the joined one whose column the condition compares.
    std::function<BoundTable*(TExpToken&)> source_of = [&](TExpToken& node) -> BoundTable* {
      if (IsAndOr(node)) {
        BoundTable* left = source_of(*node.Left);
        BoundTable* right = source_of(*node.Right);
        if (left == nullptr) return right;
        if (right == nullptr) return left;
        // The later of the two sources wins, so that both have been read when the joined table is.
        // For a join of table 3 on columns of tables 1 and 2, the source is 2.
        return left->Position >= right->Position ? left : right;
      }
      if (IsNot(node)) return node.Left ? source_of(*node.Left) : nullptr;
      if (IsSqlComparison(node) && ExpressionHasColumns(node.Left.get()) && ExpressionHasColumns(node.Right.get())) {
        BoundTable* left = FirstColumnTable(node.Left.get());
        if (left != nullptr && left != joined) return left;
        BoundTable* right = FirstColumnTable(node.Right.get());
        if (right != nullptr && right != joined) {
          // Brings the source's column to the left: for joined table b, "b.id = a.id" becomes
          // "a.id = b.id".
          SwapCompareOperands(node);
          return right;
        }
        return nullptr;
      }
      // For other expressions the first column may belong to the joined table itself, so the
      // arguments are then tried one by one.
      BoundTable* first = FirstColumnTable(&node);
      if (first != nullptr && first != joined) return first;
      for (auto& argument : node.Arguments) {
        BoundTable* table = FirstColumnTable(argument.get());
        if (table != nullptr && table != joined) return table;
      }
      return nullptr;
    };
    BoundTable* source = source_of(condition);
    // ErrorAtToken is relied on not to return, as the source is dereferenced right after.
    if (source == nullptr) {
      verifier.ErrorAtToken(condition, "JOIN clause expression for table " + joined->CorrelationName + " is invalid");
    }
    // A join may read only itself and tables before it: when table 2 is joined, a column of table
    // 3 in its condition makes it invalid, even with table 1 as a good source.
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
    // The link takes the condition over from the clause. The placeholder to the same table stays
    // beside it until PruneJoins.
    source->AddJoin(clause->Kind, Detach(clause->Condition), *joined);
    query_.SetHasJoins();
  }
}

void JoinPreparation::ConvertRightJoins() {
  const auto raise_join_error = [&] {
    query_.Context().RaiseExecutionError("Internal error: join optimization error");
  };
  // Each pass reroots one chain and stores the links, and the search starts anew on the stored
  // ones. The limit is the square of the table count plus one, 10 passes for three tables.
  for (size_t guard = 0; guard <= query_.Tables().size() * query_.Tables().size(); ++guard) {
    BoundTable* target = nullptr;
    for (auto& table : query_.Tables()) {
      if (joins_.ChainHasJoinKind(kJoinRightOuter, *table)) {
        target = table.get();
        break;
      }
    }
    if (target == nullptr) return;
    // The table at the end of the RIGHT OUTER join becomes the root of its chain.
    BoundTable* root = target;
    // The table found may only hang below the RIGHT OUTER target through INNER joins; the climb
    // ends at the target itself.
    while (joins_.JoiningTable(kJoinRightOuter, *root) == nullptr) {
      BoundTable* parent = joins_.JoiningTable(kJoinInner, *root);
      if (parent == nullptr) break;
      root = parent;
    }
    // In an UPDATE or DELETE the first table must stay the root of its chain, so a turn that would
    // put another table there is refused.
    if (!query_.IsSelect() && joins_.ChainRoot(*root) == query_.Tables().front().get()) {
      query_.Context().Verifier->RaiseExpressionError(
          root->Parsed->ParseLine, root->Parsed->ParseColumn,
          root->TableName + " table cannot be the " + "target of a RIGHT OUTER JOIN");
    }
    JoinLinks links(query_);
    links.RerootAt(*root, kJoinRightOuter, raise_join_error, &turned_around_);
    links.Renumber();
    links.Store(query_);
  }
}

void JoinPreparation::PruneJoins() {
  for (auto& table : query_.Tables()) {
    auto& joins = table->Joins;
    // Runs backwards so that erasing a join does not shift the ones still to be looked at.
    for (size_t i = joins.size(); i-- > 0;) {
      TJoin& join = *joins[i];
      bool targeted_elsewhere = false;
      for (auto& other_table : query_.Tables()) {
        for (auto& other : other_table->Joins) {
          // Placeholders do not count as rivals. With a placeholder B to C and a real join A to C,
          // the placeholder goes; two real joins to C are an error.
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
      // Nothing is read before the table at position 1, so a placeholder leading to it has no use.
      if (join.Kind == kJoinCartesian && join.Joined->Position == 1) {
        joins.erase(joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  // What remains must be a tree. A placeholder link left behind when RIGHT OUTER joins were turned
  // around can close a circle (two of them in one chain beside another branch): the walk over the
  // joined tables would never end, so the statement is refused.
  for (const auto& table : query_.Tables()) {
    // Walks everything below one table and refuses the statement if it meets that table again.
    // `seen` ends the walk when it runs into a circle further down, which is found when one of its
    // own tables is the start.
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

void JoinPreparation::DistributeCondition(TJoin& join, bool turned_around) {
  if (!join.Condition) return;
  if (Distribute(join, join.Condition, {.inside_or = false, .whole = true, .turned_around = turned_around}) !=
      Outcome::kKept) {
    join.Condition.reset();
  }
}

// Columns of other queries' tables are passed over, as their positions cannot be compared with
// this query's; null when none is left.
BoundTable* JoinPreparation::LastReadTable(const TExpToken& part) const {
  BoundTable* last = nullptr;
  VisitTokens(&part, [&](const TExpToken& token) {
    BoundTable* table = TableOfColumn(token);
    if (table != nullptr && table->Query == &query_ && (last == nullptr || table->Position > last->Position)) {
      last = table;
    }
    return false;
  });
  return last;
}

// Sends each part of an ON condition to where it can be checked. kKept means the part is still in
// the join's condition; any other outcome means it has been given away and the caller must drop
// its place in the tree.
JoinPreparation::Outcome JoinPreparation::Distribute(TJoin& join, std::unique_ptr<TExpToken>& part, DistributeAt at) {
  PreparedQuery& query = query_;
  BoundTable* const joined = join.Joined;
  const uint8_t kind = join.Kind;
  const bool inside_or = at.inside_or;
  const bool whole = at.whole;
  const ExpressionTableSet tables = ExpressionTables(part.get());
  // A part without any columns counts as one-table too, since its count is 0.
  const bool one_table = !tables.spans && tables.tables.Count() <= 1;
  auto move_to_where = [&] {
    // The ON condition of a join that was turned around holds below an OUTER join: as a WHERE part
    // it would drop the rows the OUTER join pads with NULLs, so it stays with its join.
    if (at.turned_around) return Outcome::kKept;
    AndExpressions(query.Where(), std::move(part));
    return Outcome::kMovedToWhere;
  };
  auto move_to_scan = [&] {
    joined->AddScanCondition(std::move(part));
    return Outcome::kMovedToScan;
  };
  // A one-table part of a LEFT OUTER join: kept where the filter can use it, else scanned.
  auto outer_part = [&] {
    // Only a whole condition that the joined table cannot optimise goes to the scan; a piece under
    // an AND or OR stays where it is.
    if (inside_or || !whole || JoinConditionLevel(*part, *joined) != kUnOptimized) return Outcome::kKept;
    return move_to_scan();
  };
  TExpToken& node = *part;
  const bool is_and = node.Kind == kTokenBinary && node.Code == kOpAnd;
  // An AND is let through so that its sides are judged one by one, and a branch of an OR cannot
  // leave it alone. With the joined table at position 2, a part that reads table 3 goes to the
  // scan of table 3.
  if (at.turned_around && !inside_or && !is_and) {
    // Turned around, the tables the condition named before the join now come after the joined
    // table: a part that reads one of them is checked on that table's rows, once it has one.
    BoundTable* last = LastReadTable(node);
    if (last != nullptr && last->Position > joined->Position) {
      last->AddScanCondition(std::move(part));
      return Outcome::kMovedToScan;
    }
  }
  if (node.Kind == kTokenUnary && node.Code == kOpNot) {
    if (!one_table) return move_to_scan();
    if (kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
    if (kind == kJoinCartesian) {
      Distribute(join, node.Left, {.inside_or = inside_or, .whole = false, .turned_around = at.turned_around});
      return Outcome::kKept;
    }
    return outer_part();
  }
  if (node.Kind == kTokenBinary && (node.Code == kOpAnd || node.Code == kOpOr)) {
    const bool is_or = node.Code == kOpOr;
    // An OR over several tables moves as a whole, so the recursion below enters only an OR whose
    // columns belong to at most one table.
    if (is_or && !one_table) return move_to_scan();
    if (!HasJoinComparison(node.Left.get()) && !HasJoinComparison(node.Right.get()) && !at.turned_around) {
      if (kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
      if (kind == kJoinLeftOuter) return outer_part();
    }
    const DistributeAt inner{.inside_or = inside_or || is_or, .whole = false, .turned_around = at.turned_around};
    const Outcome left = Distribute(join, node.Left, inner);
    const Outcome right = Distribute(join, node.Right, inner);
    const bool left_moved = left != Outcome::kKept;
    const bool right_moved = right != Outcome::kKept;
    // The node is gone once both sides are. The outcome says WHERE even if a side went to a scan,
    // which does no harm because the callers only compare with kKept.
    if (left_moved && right_moved) {
      part.reset();
      return Outcome::kMovedToWhere;
    }
    if (left_moved) {
      // The side that stays takes the place of the AND. It is moved out, and its Parent set,
      // before `part` is assigned, because that destroys `node`. In an INNER join "a.id = b.id AND
      // b.x > 5" leaves "a.id = b.id" here and sends the rest to WHERE.
      std::unique_ptr<TExpToken> keep = std::move(node.Right);
      keep->Parent = node.Parent;
      part = std::move(keep);
    } else if (right_moved) {
      std::unique_ptr<TExpToken> keep = std::move(node.Left);
      keep->Parent = node.Parent;
      part = std::move(keep);
    }
    return Outcome::kKept;
  }
  if (IsSqlComparison(node) && node.Left && node.Right) {
    const bool left_columns = ExpressionHasColumns(node.Left.get());
    const bool right_columns = ExpressionHasColumns(node.Right.get());
    if (left_columns && right_columns) {
      if (ExpressionTables(node.Left.get()).spans || ExpressionTables(node.Right.get()).spans) return move_to_scan();
      const ExpressionTableSet left = ExpressionTables(node.Left.get());
      const ExpressionTableSet right = ExpressionTables(node.Right.get());
      // A side that mixes tables, as in "a.x + b.y = c.z", gives no single table's value to
      // compare, so the comparison is scanned.
      if (left.tables.Count() > 1 || right.tables.Count() > 1) {
        return move_to_scan();
      }
      // One table on each side and two in all, such as "a.id = b.id": this is the comparison that
      // joins, and it stays.
      if (!one_table) return Outcome::kKept;
    } else if (right_columns) {
      // Puts the column on the left: "5 = b.x" becomes "b.x = 5".
      SwapCompareOperands(node);
    }
    if (!left_columns && !right_columns) return Outcome::kKept;
  } else if (!(node.Kind == kTokenFunction || node.Kind == kTokenExtended || node.Kind == kTokenBinary)) {
    return Outcome::kKept;
  }
  if (!one_table) return move_to_scan();
  // ANDing one branch of an OR into WHERE would demand what the OR leaves open, so such a branch
  // is kept.
  if (kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
  if (kind == kJoinLeftOuter) return outer_part();
  return Outcome::kKept;
}

}  // namespace cairn
