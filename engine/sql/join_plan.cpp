// The join order planner.
#include "engine/sql/join_plan.h"

namespace cairn {

namespace {

// A narrowed table counts as a third of its rows, so 90 narrowed rows (30) are placed ahead of 40
// unnarrowed ones.
int64_t Estimate(const PlanTable& table) { return table.narrowed ? table.rows / 3 : table.rows; }

// The access list may be shorter than the table list; a table past its end reads as kOther instead
// of reading out of bounds.
Access AccessOf(const PlanCondition& condition, size_t table) {
  return table < condition.access.size() ? condition.access[table] : Access::kOther;
}

}  // namespace

JoinPlan PlanJoinOrder(const std::vector<PlanTable>& tables, const std::vector<PlanCondition>& conditions,
                       std::optional<size_t> driver, bool given_order) {
  JoinPlan plan;
  const size_t count = tables.size();
  if (count == 0) return plan;
  // With given_order the driver is ignored and table 0 starts.
  size_t first = given_order ? 0 : driver.value_or(0);
  if (!driver && !given_order) {
    for (size_t i = 1; i < count; ++i) {
      if (Estimate(tables[i]) < Estimate(tables[first])) first = i;
    }
  }
  plan.steps.push_back({first, std::nullopt, {}});
  TableSet placed = TableBit(first);
  std::vector<bool> used(conditions.size(), false);
  // A condition can be checked once its tables are read: those of `placed` and `table`.
  auto ready = [&](size_t c, size_t table) {
    const TableSet bit = TableBit(table);
    // A condition on tables 0 and 2 is not ready for table 1, and is ready for 2 once 0 is placed.
    return !used[c] && (conditions[c].tables & bit) != 0 && (conditions[c].tables & ~(placed | bit)) == 0;
  };
  while (plan.steps.size() < count) {
    size_t best = count;
    int best_rank = -2;
    std::optional<size_t> best_lead;
    for (size_t i = 0; i < count; ++i) {
      if ((placed & TableBit(i)) != 0) continue;
      // In the given order the first unplaced table wins, but only after its lead condition was
      // chosen.
      if (given_order && best < count) break;
      int rank = -2;
      std::optional<size_t> lead;
      for (size_t c = 0; c < conditions.size(); ++c) {
        if (!ready(c, i)) continue;
        const int access = static_cast<int>(AccessOf(conditions[c], i));
        // The strict comparison keeps the earliest condition among those of equal access.
        if (access > rank) {
          rank = access;
          lead = c;
        }
      }
      // Equal ranks go to the smaller estimate, and equal estimates to the lower index.
      if (best == count || rank > best_rank || (rank == best_rank && Estimate(tables[i]) < Estimate(tables[best]))) {
        best = i;
        best_rank = rank;
        best_lead = lead;
      }
    }
    JoinStep step{best, best_lead, {}};
    // Marked before the loop below, or the lead would be listed again among the step's checks.
    if (best_lead) used[*best_lead] = true;
    for (size_t c = 0; c < conditions.size(); ++c) {
      if (!ready(c, best)) continue;
      used[c] = true;
      step.checks.push_back(c);
    }
    placed |= TableBit(best);
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

}  // namespace cairn
