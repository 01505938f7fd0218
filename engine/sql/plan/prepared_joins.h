// Questions about the joins of a bound query as its tables hold them (TJoin links), asked while
// preparation places conditions and while an execution's plan decides where its WHERE parts go.
#pragma once

#include <cstdint>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/table_set.h"

namespace cairn {

class PreparedJoins {
 public:
  explicit PreparedJoins(const PreparedQuery& query) : query_(query) {}

  // The table that has a join of that kind to the table; nullptr when none.
  BoundTable* JoiningTable(uint8_t kind, const BoundTable& table) const;
  bool IsInnerJoinTarget(const BoundTable& table) const { return JoiningTable(kJoinInner, table) != nullptr; }
  // The table, or one up its chain of INNER-joining parents, is the target of a join of that kind.
  bool ChainHasJoinKind(uint8_t kind, const BoundTable& table) const;
  // Up the parents (by INNER, else LEFT OUTER, else RIGHT OUTER join) to a table with none.
  BoundTable* ChainRoot(BoundTable& table) const;
  // `to` lies below `from` through joins that are no placeholders.
  bool ReachesByInnerJoin(const BoundTable& from, const BoundTable& to) const;
  // The table of a one-table set; for an empty one (a part without columns) the table read first:
  // `first` when given, else the query's first table.
  BoundTable* FindTable(const TableSet& tables, BoundTable* first = nullptr) const;

 private:
  const PreparedQuery& query_;
};

}  // namespace cairn
