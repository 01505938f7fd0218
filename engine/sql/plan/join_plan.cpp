// The join order planner.
#include "engine/sql/plan/join_plan.h"

#include <algorithm>

namespace cairn {

namespace {

int64_t Estimate(const PlanTable& table) { return table.narrowed ? table.rows / 3 : table.rows; }

Access AccessOf(const PlanCondition& condition, size_t table) {
  return table < condition.access.size() ? condition.access[table] : Access::kOther;
}

// The greedy order from one driver: each next table the one a ready condition leads into best.
JoinPlan OrderFrom(size_t first, const std::vector<PlanTable>& tables, const std::vector<PlanCondition>& conditions,
                   bool given_order) {
  JoinPlan plan;
  const size_t count = tables.size();
  plan.steps.push_back({first, std::nullopt, {}});
  TableSet placed = TableSet::Of(first);
  std::vector<bool> used(conditions.size(), false);
  // A condition can be checked once its tables are read: those of `placed` and `table`.
  auto ready = [&](size_t c, size_t table) {
    return !used[c] && conditions[c].tables.Contains(table) &&
           (placed | TableSet::Of(table)).Includes(conditions[c].tables);
  };
  while (plan.steps.size() < count) {
    size_t best = count;
    int best_rank = -2;
    std::optional<size_t> best_lead;
    for (size_t i = 0; i < count; ++i) {
      if (placed.Contains(i)) continue;
      if (given_order && best < count) break;
      int rank = -2;
      std::optional<size_t> lead;
      for (size_t c = 0; c < conditions.size(); ++c) {
        if (!ready(c, i)) continue;
        const int access = static_cast<int>(AccessOf(conditions[c], i));
        if (access > rank) {
          rank = access;
          lead = c;
        }
      }
      if (best == count || rank > best_rank || (rank == best_rank && Estimate(tables[i]) < Estimate(tables[best]))) {
        best = i;
        best_rank = rank;
        best_lead = lead;
      }
    }
    JoinStep step{best, best_lead, {}};
    if (best_lead) used[*best_lead] = true;
    for (size_t c = 0; c < conditions.size(); ++c) {
      if (!ready(c, best)) continue;
      used[c] = true;
      step.checks.push_back(c);
    }
    placed.Add(best);
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

// A rough cost of a plan in rows read: an equality is taken to find one row per row before it, by
// a key search or an index at the cost of one read, else by reading the whole table; a table
// without such a lead multiplies the rows (a third of them pass a condition that is no equality).
double CostOf(const JoinPlan& plan, const std::vector<PlanTable>& tables,
              const std::vector<PlanCondition>& conditions) {
  double rows = static_cast<double>(std::max<int64_t>(Estimate(tables[plan.steps.front().table]), 1));
  double cost = rows;
  for (size_t s = 1; s < plan.steps.size(); ++s) {
    const JoinStep& step = plan.steps[s];
    const auto size = static_cast<double>(std::max<int64_t>(Estimate(tables[step.table]), 1));
    const Access access = step.lead ? AccessOf(conditions[*step.lead], step.table) : Access::kOther;
    const bool found_by_index = access == Access::kKeySearch || access == Access::kIndexed;
    cost += rows * (found_by_index ? 1.0 : size);
    if (!step.lead) {
      rows *= size;
    } else if (access == Access::kOther) {
      rows *= std::max(1.0, size / 3);
    }
  }
  return cost;
}

}  // namespace

JoinPlan PlanJoinOrder(const std::vector<PlanTable>& tables, const std::vector<PlanCondition>& conditions,
                       std::optional<size_t> driver, bool given_order) {
  const size_t count = tables.size();
  if (count == 0) return {};
  if (given_order || driver) return OrderFrom(given_order ? 0 : *driver, tables, conditions, given_order);
  // Every table tried as the driver; the cheapest order wins, the smaller driver on a tie.
  JoinPlan best;
  double best_cost = 0;
  for (size_t first = 0; first < count; ++first) {
    JoinPlan plan = OrderFrom(first, tables, conditions, false);
    const double cost = CostOf(plan, tables, conditions);
    if (best.steps.empty() || cost < best_cost ||
        (cost == best_cost && Estimate(tables[first]) < Estimate(tables[best.steps.front().table]))) {
      best = std::move(plan);
      best_cost = cost;
    }
  }
  return best;
}

}  // namespace cairn
