// The preparation of a bound query's joins and conditions, once, when the statement is prepared:
// the FROM tables chained by placeholder joins, the JOIN ... ON clauses attached to the tables they
// join, RIGHT OUTER joins turned around into LEFT OUTER ones, the tables ordered from the
// conditions that connect them, WHERE split into joins, the scan expression and what stays, joins
// that target a table twice refused, and each join's condition distributed between its join, the
// query's WHERE and the scan conditions of the tables. What an execution then decides from its
// parameter values and rows is plan/execution_plan.h.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/prepared_joins.h"

namespace cairn {

// Plans a bound query when it is prepared: every pass below in its order. Nothing to do for a live
// SELECT, SELECT @@IDENTITY, or a statement that reads no rows.
void PlanQuery(PreparedQuery& query);

class JoinPreparation {
 public:
  explicit JoinPreparation(PreparedQuery& query) : query_(query), joins_(query) {}

  // Links every FROM table to the next one with a CARTESIAN placeholder join.
  void ChainPlaceholderJoins();
  // Attaches each JOIN ... ON clause to the table before the joined one that its condition reads.
  void AssignJoinExpressions();
  // Turns the tree around at each RIGHT OUTER join's target, which then LEFT OUTER joins the table
  // that was its source.
  void ConvertRightJoins();
  // Sorts the tables by position and numbers them 1..n in that order.
  void SortTablesByPosition();
  // Refuses a table that two joins target and drops the placeholders that are no longer needed;
  // what remains must be a tree.
  void PruneJoins();
  // Moves the parts of each join's condition that belong elsewhere: to the query's WHERE, or to the
  // scan condition of a table.
  void DistributeConditions();

 private:
  enum class Outcome : uint8_t { kKept, kMovedToWhere, kMovedToScan };
  struct DistributeAt {
    bool inside_or = false;
    bool whole = false;  // the part is the join's whole condition
    bool turned_around = false;
  };
  void NumberTables();
  // A join turned around to take a RIGHT OUTER join keeps its parts with it, except those that
  // read a table now read after its joined table.
  void DistributeCondition(TJoin& join, bool turned_around);
  Outcome Distribute(TJoin& join, std::unique_ptr<TExpToken>& part, DistributeAt at);
  // Of the query's tables a part reads, the one read last (the deepest in the join tree).
  BoundTable* LastReadTable(const TExpToken& part) const;

  PreparedQuery& query_;
  PreparedJoins joins_;
  // The joins turned around to take a RIGHT OUTER join.
  std::vector<const TJoin*> turned_around_;
};

}  // namespace cairn
