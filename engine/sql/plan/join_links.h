// The joins of a query's tables as a value: which table reads which below it, by which prepared
// link, in which order the tables are read. Planning turns the tree around on this value (to take a
// RIGHT OUTER join, or to drive the joins from a smaller table) and then either writes it back to
// the prepared statement (when preparing) or hands it to one execution's plan (QueryPlan::joins),
// so that an execution's join order never changes the prepared statement.
//
// A link taken from the prepared statement reads from its Owner to its Joined table; `reversed`
// tells that the value reads it from Joined to Owner, whose condition then compares the other way
// round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/query_plan.h"

namespace cairn {

class JoinLinks {
 public:
  struct Link {
    TJoin* link = nullptr;
    BoundTable* owner = nullptr;
    BoundTable* joined = nullptr;
    uint8_t kind = 0;
    bool reversed = false;
  };

  // The prepared statement's joins as they stand.
  explicit JoinLinks(PreparedQuery& query);

  const std::vector<BoundTable*>& Order() const { return order_; }
  const std::vector<Link>& JoinsOf(const BoundTable& table) const { return joins_[table.Slot()]; }
  uint16_t PositionOf(const BoundTable& table) const { return positions_[table.Slot()]; }

  // The table whose join of that kind targets the table; nullptr when none.
  BoundTable* JoiningTable(uint8_t kind, const BoundTable& table) const;
  // Turns the chain of joins above the table around so that it becomes the root of its tree; a
  // RIGHT OUTER join on the way becomes a LEFT OUTER one, and each link turned around is handed
  // to turned. A chain that comes back to a table (no tree holds it) raises the error.
  void RerootAt(BoundTable& table, uint8_t kind, const std::function<void()>& raise_error,
                std::vector<const TJoin*>* turned = nullptr);
  // Positions from the driver down, and the tables in the order of their positions.
  void Renumber();
  // Every table is reached from the driver, each through one join.
  bool TreeIsWhole() const;
  // No join condition reads a table positioned after the join's joined table.
  bool JoinsReferOnlyBackwards() const;
  // The lowest optimisation level of the joins' conditions for their joined tables.
  uint8_t LowestLevel() const;
  // The condition as the link reads it (turned around for a reversed link); nullptr when none.
  std::unique_ptr<TExpToken> ConditionAsRead(const Link& link) const;

  // Writes the value back to the prepared statement: its table order, positions and links.
  void Store(PreparedQuery& query) const;
  // The value as an execution's plan reads it (the access paths left to be chosen).
  void Publish(QueryPlan& plan) const;

 private:
  std::vector<Link>& JoinsOf(const BoundTable& table) { return joins_[table.Slot()]; }
  bool References(const Link& link, const BoundTable& table) const;
  size_t InsertIndex(const BoundTable& table, const Link& link) const;
  void NumberInOrder();
  void RenumberJoined(const BoundTable& table);

  std::vector<BoundTable*> order_;
  std::vector<uint16_t> positions_;       // by slot
  std::vector<std::vector<Link>> joins_;  // by slot of the owner
};

}  // namespace cairn
