// The order of an execution's joins (join_ordering.h).
#include "engine/sql/plan/join_ordering.h"

#include <algorithm>

#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/prepared_joins.h"

namespace cairn {

// Chooses the table that drives an execution's joins and describes the join trees for the plan
// text. OrderJoins builds a re-rooted copy of the links for one candidate driver at a time and
// moves it into the caller's links once the checks on it pass; a copy that fails is dropped and
// the next smallest candidate follows. With explain set, JoinTreeOf renders the links before that
// search and, after a success, once more.
JoinTreeView JoinTreeOf(const JoinLinks& links) {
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

std::optional<JoinOrdering> OrderJoins(PreparedQuery& query, JoinLinks& links, bool explain) {
  // Each order tried is a value made from the prepared joins; the prepared statement keeps its own.
  const TDataQuery& parsed = query.Parsed();
  const PreparedJoins joins(query);
  const uint8_t initial = links.LowestLevel();
  JoinOrdering ordering;
  if (explain) {
    // Rendered before the search, since an accepted order overwrites links further down.
    ordering.declared = JoinTreeOf(links);
    ordering.may_reorder = !parsed.NoJoinOptimize;
  }
  bool any_scan = false;
  for (const auto& table : query.Tables()) any_scan = any_scan || table->ScanCondition != nullptr;
  // A driver whose order was refused stays out of later rounds. With 500 records in the first
  // table and candidates of 40 and 90, the 40 is tried first and, if refused, the 90 next.
  std::vector<BoundTable*> tried_drivers;
  bool tried = false;
  bool accepted = false;
  const size_t count = query.Tables().size();
  for (size_t round = 0; round < count && !accepted; ++round) {
    if (parsed.NoJoinOptimize || any_scan || query.JoinsPlanned()) break;
    BoundTable* first = query.Tables().front().get();
    BoundTable* candidate = nullptr;
    int32_t candidate_count = 0;
    for (auto& table : query.Tables()) {
      if (!query.IsSelect() && table.get() == first) continue;
      if (!joins.IsInnerJoinTarget(*table)) continue;
      if (joins.ChainHasJoinKind(kJoinLeftOuter, *table)) continue;
      if (!query.IsSelect() && joins.ChainRoot(*table) == first) continue;
      if (std::find(tried_drivers.begin(), tried_drivers.end(), table.get()) != tried_drivers.end()) {
        continue;
      }
      const int32_t records = table->Cursor->GetRecordCount();
      // Strictly fewer, so of equal counts the table earlier in Tables() stays the candidate.
      if (candidate == nullptr || records < candidate_count) {
        candidate = table.get();
        candidate_count = records;
      }
    }
    if (candidate == nullptr || candidate == first || candidate_count >= first->Cursor->GetRecordCount()) continue;
    tried = true;
    JoinLinks turned(query);
    turned.RerootAt(*candidate, kJoinInner,
                    [&] { query.Context().RaiseExecutionError("Internal error: join optimization error"); });
    turned.Renumber();
    tried_drivers.push_back(candidate);
    const uint8_t level = turned.LowestLevel();
    // The new order may not rate below the prepared one: from kOptimized only kOptimized passes,
    // from kPartiallyOptimized anything but kUnOptimized, from kUnOptimized any level.
    if (turned.TreeIsWhole() && (initial != kOptimized || level == kOptimized) &&
        (initial != kPartiallyOptimized || level != kUnOptimized) && turned.JoinsReferOnlyBackwards()) {
      accepted = true;
      links = std::move(turned);
    }
  }
  // The caller's links may already be replaced here; the empty result says only that no
  // explanation was asked for.
  if (!explain) return std::nullopt;
  if (accepted) {
    ordering.outcome = JoinOrdering::Outcome::kReordered;
    ordering.reordered = JoinTreeOf(links);
  } else if (!tried && parsed.NoJoinOptimize) {
    ordering.outcome = JoinOrdering::Outcome::kNotAttempted;
  }
  return ordering;
}

}  // namespace cairn
