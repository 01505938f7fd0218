// The joins of a query's tables as planning places them: adding and merging join links, which
// tables a join condition names, the condition turned around for a reversed link, its filter form
// for the joined table, and the distribution of a join condition into its join, the query's WHERE
// and the scan conditions of the tables.
#include <functional>

#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/where_optimizer.h"

namespace cairn {

namespace {

// A constant token typed as the operand it stands for.
std::unique_ptr<TExpToken> ConstantFor(const TExpToken& operand) {
  auto constant = std::make_unique<TExpToken>();
  constant->Kind = kTokenConstant;
  constant->Text = RenderExpression(&operand);
  constant->Line = operand.Line;
  constant->Column = operand.Column;
  constant->AssignValue(operand);
  constant->IsNull = true;
  return constant;
}

}  // namespace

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

// ---------------------------------------------------------------------------------------------
// BoundTable

bool HasColumnOf(const TExpToken* tree, const BoundTable& table) {
  bool found = false;
  VisitTokens(tree, [&](const TExpToken& token) {
    if (token.Kind == kTokenColumn && token.Source == &table) found = true;
    return found;
  });
  return found;
}

TJoin& BoundTable::AddJoin(uint8_t kind, std::unique_ptr<TExpToken> condition, BoundTable& joined) {
  for (auto& join : Joins) {
    if (join->Joined == &joined && (join->Kind == kind || join->Kind == kJoinCartesian)) {
      join->Kind = kind;
      if (condition) AndExpressions(join->Condition, std::move(condition));
      return *join;
    }
  }
  Joins.push_back(std::make_unique<TJoin>(*this, kind, std::move(condition), joined));
  return *Joins.back();
}

bool BoundTable::HasJoin(uint8_t kind, const BoundTable& joined) const {
  for (const auto& join : Joins) {
    if (join->Kind == kind && join->Joined == &joined) return true;
  }
  return false;
}

void BoundTable::RenumberJoined() {
  for (auto& join : Joins) {
    if (join->Kind == kJoinCartesian) continue;
    join->Joined->Position = static_cast<uint16_t>(Position + 1);
    join->Joined->RenumberJoined();
  }
}

void BoundTable::AddScanCondition(std::unique_ptr<TExpToken> condition) {
  AndExpressions(ScanCondition, std::move(condition));
}

// ---------------------------------------------------------------------------------------------
// Join conditions

std::unique_ptr<TExpToken> BuildJoinFilter(const TExpToken& condition, const BoundTable& joined,
                                           std::vector<JoinOuterOperand>* outer) {
  // Parts without a column of the joined table become constants of the current outer values.
  if (!HasColumnOf(&condition, joined) && ExpressionHasColumns(&condition)) {
    auto constant = ConstantFor(condition);
    if (outer != nullptr) outer->push_back({constant.get(), &condition});
    return constant;
  }
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(condition);
  if (condition.Left) {
    copy->Left = BuildJoinFilter(*condition.Left, joined, outer);
    copy->Left->Parent = copy.get();
  }
  if (condition.Right) {
    copy->Right = BuildJoinFilter(*condition.Right, joined, outer);
    copy->Right->Parent = copy.get();
  }
  for (const auto& argument : condition.Arguments) {
    if (!argument) {
      copy->Arguments.emplace_back();
      continue;
    }
    auto built = BuildJoinFilter(*argument, joined, outer);
    built->Parent = copy.get();
    copy->Arguments.push_back(std::move(built));
  }
  if (IsSqlComparison(*copy) && copy->Left && copy->Right && !HasColumnOf(copy->Left.get(), joined) &&
      HasColumnOf(copy->Right.get(), joined)) {
    SwapCompareOperands(*copy);
  }
  return copy;
}

uint8_t JoinConditionLevel(const TExpToken& condition, const BoundTable& joined) {
  std::unique_ptr<TExpToken> tree = BuildJoinFilter(condition, joined);
  ExpEvalContext context;
  context.Locale = joined.Cursor->GetLocaleID();
  std::unique_ptr<TExpToken> prepared = PrepareExpression(*tree, context, false, false);
  return joined.Cursor->GetOptimizationLevel(*prepared);
}

void ReverseComparisons(TExpToken& condition) {
  VisitTokens(&condition, [](TExpToken& token) {
    if (IsSqlComparison(token) && token.Left && token.Right) SwapCompareOperands(token);
    return false;
  });
}

void WhereOptimizer::DistributeCondition(TJoin& join, bool turned_around) {
  if (!join.Condition) return;
  if (Distribute(join, join.Condition, {.inside_or = false, .whole = true, .turned_around = turned_around}) !=
      Outcome::kKept) {
    join.Condition.reset();
  }
}

BoundTable* WhereOptimizer::LastReadTable(const TExpToken& part) const {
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

WhereOptimizer::Outcome WhereOptimizer::Distribute(TJoin& join, std::unique_ptr<TExpToken>& part, DistributeAt at) {
  PreparedQuery& query = query_;
  BoundTable* const joined = join.Joined;
  const uint8_t kind = join.Kind;
  const bool inside_or = at.inside_or;
  const bool whole = at.whole;
  const ExpressionTableSet tables = ExpressionTables(part.get());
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
    if (inside_or || !whole || JoinConditionLevel(*part, *joined) != kUnOptimized) return Outcome::kKept;
    return move_to_scan();
  };
  TExpToken& node = *part;
  const bool is_and = node.Kind == kTokenBinary && node.Code == kOpAnd;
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
    if (left_moved && right_moved) {
      part.reset();
      return Outcome::kMovedToWhere;
    }
    if (left_moved) {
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
      if (left.tables.Count() > 1 || right.tables.Count() > 1) {
        return move_to_scan();
      }
      if (!one_table) return Outcome::kKept;
    } else if (right_columns) {
      SwapCompareOperands(node);
    }
    if (!left_columns && !right_columns) return Outcome::kKept;
  } else if (!(node.Kind == kTokenFunction || node.Kind == kTokenExtended || node.Kind == kTokenBinary)) {
    return Outcome::kKept;
  }
  if (!one_table) return move_to_scan();
  if (kind == kJoinInner) return inside_or ? Outcome::kKept : move_to_where();
  if (kind == kJoinLeftOuter) return outer_part();
  return Outcome::kKept;
}

}  // namespace cairn
