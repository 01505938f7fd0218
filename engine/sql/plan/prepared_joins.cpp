// Questions about a bound query's joins (prepared_joins.h).
#include "engine/sql/plan/prepared_joins.h"

namespace cairn {

// A join is held only by the table it starts from, so the owner is found by scanning the query's
// tables; the first match in table order wins.
BoundTable* PreparedJoins::JoiningTable(uint8_t kind, const BoundTable& table) const {
  for (const auto& owner : query_.Tables()) {
    if (owner->HasJoin(kind, table)) return owner.get();
  }
  return nullptr;
}

bool PreparedJoins::ChainHasJoinKind(uint8_t kind, const BoundTable& table) const {
  const BoundTable* current = &table;
  // The step limit, one more than the number of tables, ends the climb even if INNER links form a
  // circle; the answer is then false.
  for (size_t guard = 0; current != nullptr && guard <= query_.Tables().size(); ++guard) {
    if (JoiningTable(kind, *current) != nullptr) return true;
    current = JoiningTable(kJoinInner, *current);
  }
  return false;
}

BoundTable* PreparedJoins::ChainRoot(BoundTable& table) const {
  BoundTable* current = &table;
  // The same limit holds here: in a circle the climb stops and returns the table it had got to.
  for (size_t guard = 0; guard <= query_.Tables().size(); ++guard) {
    BoundTable* parent = JoiningTable(kJoinInner, *current);
    if (parent == nullptr) parent = JoiningTable(kJoinLeftOuter, *current);
    if (parent == nullptr) parent = JoiningTable(kJoinRightOuter, *current);
    if (parent == nullptr) return current;
    current = parent;
  }
  return current;
}

bool PreparedJoins::ReachesByInnerJoin(const BoundTable& from, const BoundTable& to) const {
  // Follows OUTER joins as well as INNER ones, since only placeholders are skipped. `from` itself
  // is not compared, and without a step limit the links must form no circle.
  for (const auto& join : from.Joins) {
    if (join->Kind == kJoinCartesian) continue;
    if (join->Joined == &to || ReachesByInnerJoin(*join->Joined, to)) return true;
  }
  return false;
}

BoundTable* PreparedJoins::FindTable(const TableSet& tables, BoundTable* first) const {
  if (tables.Empty()) {
    if (first != nullptr) return first;
    return query_.Tables().empty() ? nullptr : query_.Tables().front().get();
  }
  return query_.TableInSlot(tables.First());
}

}  // namespace cairn
