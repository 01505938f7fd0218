// The order of tables connected by their conditions (connected_order.h).
#include "engine/sql/plan/connected_order.h"

#include <optional>

#include "engine/expr/expression_rewrite.h"
#include "engine/sql/plan/condition_tables.h"
#include "engine/sql/plan/join_plan.h"

namespace cairn {

namespace {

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
  if (!IsSqlComparison(part) || part.Code != kOpEqual || !part.Left || !part.Right) return Access::kOther;
  for (const TExpToken* column : {part.Left.get(), part.Right.get()}) {
    const TExpToken* other = column == part.Left.get() ? part.Right.get() : part.Left.get();
    if (column->Kind != kTokenColumn || TableOfColumn(*column) != &into || column->FieldNumber <= 0) continue;
    bool other_reads_into = false;
    VisitTokens(other, [&](const TExpToken& token) {
      other_reads_into = other_reads_into || (token.Kind == kTokenColumn && TableOfColumn(token) == &into);
      return other_reads_into;
    });
    if (other_reads_into) return Access::kOther;
    const ColumnAccess access = AccessPathFor(into, *column, *other);
    if (access.index < 0) return Access::kEquality;
    return access.key_search ? Access::kKeySearch : Access::kIndexed;
  }
  return Access::kEquality;
}

}  // namespace

bool PlanConnectedOrder(PreparedQuery& query) {
  auto& tables = query.Tables();
  const size_t count = tables.size();
  if (count < 3 || count > kMaxPlannedTables) return false;
  // JOIN ... ON clauses take part when every one is an inner join, whose condition means what it
  // would in WHERE.
  for (const auto& clause : query.JoinClauses()) {
    if (clause->Kind != kJoinInner) return false;
  }
  // Planned tables are numbered by their slot; a column of an outer query's table counts as a value.
  std::vector<BoundTable*> by_slot(count, nullptr);
  std::vector<size_t> place_of_slot(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t slot = tables[i]->Slot();
    if (slot >= count) return false;
    by_slot[slot] = tables[i].get();
    place_of_slot[slot] = i;
  }
  auto bit_of = [&](const BoundTable* table) -> TableSet {
    return table != nullptr && table->Query == &query ? TableSet::Of(table->Slot()) : TableSet();
  };
  // WHERE and ON into their AND parts: those over several tables are placed by the plan, the
  // others stay in WHERE.
  std::vector<std::unique_ptr<TExpToken>> conjuncts;
  SplitConjuncts(Detach(query.Where()), conjuncts);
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
    if (set.Count() < 2) {
      if (!set.Empty()) facts[set.First()].narrowed = true;
      AndExpressions(query.Where(), std::move(conjunct));
      continue;
    }
    PlanCondition condition{set, std::vector<Access>(count, Access::kOther)};
    for (size_t i = 0; i < count; ++i) {
      if (set.Contains(i)) condition.access[i] = AccessInto(*conjunct, *by_slot[i]);
    }
    conditions.push_back(std::move(condition));
    parts.push_back(std::move(conjunct));
  }
  for (size_t i = 0; i < count; ++i) facts[i].rows = by_slot[i]->Cursor->GetRecordCount();
  // The target of a change is read first, and so is the first table when its index gives the order.
  std::optional<size_t> driver;
  if (!query.IsSelect() || query.Shape().order_by_index >= 0) driver = tables.front()->Slot();
  const JoinPlan plan = PlanJoinOrder(facts, conditions, driver, query.Parsed().NoJoinOptimize);
  // The tables in the plan's order, each joined to the one before it by its lead condition, the
  // step's other conditions checked on its rows.
  std::vector<std::unique_ptr<BoundTable>> ordered;
  for (auto& table : tables) table->Joins.clear();
  for (const JoinStep& step : plan.steps) ordered.push_back(std::move(tables[place_of_slot[step.table]]));
  tables = std::move(ordered);
  uint16_t position = 1;
  for (auto& table : tables) table->Position = position++;
  for (size_t i = 1; i < count; ++i) {
    const JoinStep& step = plan.steps[i];
    std::unique_ptr<TExpToken> lead = step.lead ? std::move(parts[*step.lead]) : nullptr;
    const uint8_t kind = lead ? kJoinInner : kJoinCartesian;
    tables[i - 1]->AddJoin(kind, std::move(lead), *tables[i]);
    for (size_t check : step.checks) tables[i]->AddScanCondition(std::move(parts[check]));
  }
  query.SetHasJoins();
  query.SetJoinsPlanned();
  return true;
}

}  // namespace cairn
