// The join links of the bound tables (adding and merging them) and the forms of a join's
// condition that planning and the plan text take (join_conditions.h).
#include "engine/sql/plan/join_conditions.h"

#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/condition_tables.h"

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
  // Set after AssignValue, so that the assignment cannot undo it: the constant counts as null
  // until a step of the join gives it a current value.
  constant->IsNull = true;
  return constant;
}

// Pairs a constant of the new tree with the part of the condition it replaces. Neither is owned
// here; the constant's address holds while the tree is assembled, since only the owning pointers
// move.
struct BuiltOperand {
  const TExpToken* constant;
  TExpToken* source;
};

// Works from the root down, so the largest part free of the joined table becomes a single
// constant. With t2 joined, t2.a = t1.b + t1.c keeps t2.a and turns the whole sum into one
// operand. A literal such as 5 holds no column, so it is copied as it is.
std::unique_ptr<TExpToken> BuildFilterNode(const TExpToken& condition, const BoundTable& joined,
                                           std::vector<BuiltOperand>& operands) {
  // Parts without a column of the joined table become constants of the current outer values.
  if (!HasColumnOf(&condition, joined) && ExpressionHasColumns(&condition)) {
    std::unique_ptr<TExpToken> constant = ConstantFor(condition);
    operands.push_back({constant.get(), const_cast<TExpToken*>(&condition)});
    return constant;
  }
  auto copy = std::make_unique<TExpToken>();
  copy->Assign(condition);
  auto child = [&](const TExpToken& node) {
    std::unique_ptr<TExpToken> built = BuildFilterNode(node, joined, operands);
    built->Parent = copy.get();
    return built;
  };
  if (condition.Left) copy->Left = child(*condition.Left);
  if (condition.Right) copy->Right = child(*condition.Right);
  for (const auto& argument : condition.Arguments) {
    // An empty argument keeps its place, because paths count arguments by position.
    if (!argument) {
      copy->Arguments.emplace_back();
      continue;
    }
    copy->Arguments.push_back(child(*argument));
  }
  // Done once both sides are built: t1.a = t2.b becomes t2.b = constant, which puts the constant
  // at path 1 rather than 0. This is why paths are looked up in the finished tree and not noted
  // during the recursion.
  if (IsSqlComparison(*copy) && copy->Left && copy->Right && !HasColumnOf(copy->Left.get(), joined) &&
      HasColumnOf(copy->Right.get(), joined)) {
    SwapCompareOperands(*copy);
  }
  return copy;
}

// Where a token stands in its tree: the child taken at each step from the root.
bool FindPath(const TExpToken* node, const TExpToken* target, std::vector<size_t>& path) {
  // Searches depth first and takes a step back off the path when its branch fails, so a failed
  // search leaves path as it was. A target at the root gives an empty path; the second argument of
  // the right child gives 1, 3.
  if (node == nullptr) return false;
  if (node == target) return true;
  const TExpToken* children[2] = {node->Left.get(), node->Right.get()};
  for (size_t i = 0; i < 2 + node->Arguments.size(); ++i) {
    path.push_back(i);
    if (FindPath(i < 2 ? children[i] : node->Arguments[i - 2].get(), target, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// BoundTable's joins

TJoin& BoundTable::AddJoin(uint8_t kind, std::unique_ptr<TExpToken> condition, BoundTable& joined) {
  // Keeps one link where it can: a cartesian link to the same table takes on the new kind, a link
  // of the same kind is kept, and the new condition is joined to the old one with AND. The
  // returned reference stays valid when Joins grows, because each link is allocated on its own.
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

// Gives each joined table its owner's position plus one, then descends: 1, 2, 3 along a chain,
// while two joins of one table share a number. Tables behind a cartesian link keep their position.
// The links must form no circle, or the recursion would not end.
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

JoinFilter BuildJoinFilter(const TExpToken& condition, const BoundTable& joined) {
  JoinFilter filter;
  std::vector<BuiltOperand> built;
  filter.tree = BuildFilterNode(condition, joined, built);
  // Paths are stored rather than pointers, so that an operand can also be found in a copy of the
  // tree.
  for (const BuiltOperand& operand : built) {
    JoinFilter::Operand& placed = filter.operands.emplace_back();
    FindPath(filter.tree.get(), operand.constant, placed.path);
    placed.source = operand.source;
  }
  return filter;
}

// The inverse of FindPath: an empty path gives the root itself.
TExpToken* FollowPath(TExpToken* root, const std::vector<size_t>& path) {
  TExpToken* node = root;
  for (size_t step : path) {
    if (node == nullptr) return nullptr;
    node = step == 0 ? node->Left.get() : step == 1 ? node->Right.get() : node->GetArgument(step - 2);
  }
  return node;
}

// Rates the form of the condition, with its outer operands still null, using the locale of the
// joined table's cursor. The filter is temporary and is not placed on the cursor.
uint8_t JoinConditionLevel(const TExpToken& condition, const BoundTable& joined) {
  const JoinFilter filter = BuildJoinFilter(condition, joined);
  ExpEvalContext context;
  context.Locale = joined.Cursor->GetLocaleID();
  std::unique_ptr<TExpToken> prepared = PrepareExpression(*filter.tree, context, false, false);
  return joined.Cursor->GetOptimizationLevel(*prepared);
}

// Changes the tree in place; returning false throughout makes the visit reach each comparison,
// also those nested under AND or OR.
void ReverseComparisons(TExpToken& condition) {
  VisitTokens(&condition, [](TExpToken& token) {
    if (IsSqlComparison(token) && token.Left && token.Right) SwapCompareOperands(token);
    return false;
  });
}

std::unique_ptr<TExpToken> ConditionAsRead(const TJoin& link, bool reversed) {
  if (!link.Condition) return nullptr;
  // The link's condition belongs to the prepared statement, so only a copy is turned around.
  std::unique_ptr<TExpToken> copy = CopyExpression(*link.Condition);
  if (reversed) ReverseComparisons(*copy);
  return copy;
}

}  // namespace cairn
