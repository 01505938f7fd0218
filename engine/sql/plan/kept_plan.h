// A prepared query's plan kept from one execution to the next.
//
// Planning an execution rates each WHERE part on the tables' cursors (a trial filter and its count
// per part) and orders the joins by those counts; for a join of small tables that costs as much as
// the run. An execution whose plan would be made from the same things as the last one's takes that
// plan instead. A plan is made from:
//   - the parameter values (type, size, scale, null and bytes of each): the placed filters hold
//     them folded, and the conditions are typed again with their types;
//   - each table's structure as its cursor sees it (record size, every index's definition): the
//     plan names indexes by number and chose its ranges and key searches by them. Indexes change
//     only on a table open exclusively, which a prepared statement reading it prevents; the check
//     guards the rule all the same;
//   - each table's records: the join order and the choice between a filter and a check of each
//     record weigh the counts. These choices weigh costs only: they never change which rows the
//     result holds (only their order, where no ORDER BY gives one), so a plan is kept while every
//     table's record count stays within a factor of two of the count it was planned with (either
//     way; 0 only with 0); past that it is made afresh. The counts are those the cursors hold,
//     which each run brings up to date: another program's writes count from the next execution.
// Only a plan whose making counted rows is kept (a query with joins): without joins planning puts
// nothing on a cursor and costs less than the check. And some plans are never kept, each of their
// executions planned afresh:
//   - with a plan text wanted: the text tells what this execution's planning found;
//   - a live result: its filters are the result the caller reads;
//   - a query with sub-queries: their results change with each execution;
//   - conditions that call a function: a function of no column is folded into the plan, and
//     CURRENT_TIMESTAMP or RAND would stand still.
// The check reads counts and index definitions only: it leaves every cursor as it found it, as
// planning does, and an execution that runs a kept plan puts on and takes off what it would with a
// fresh one. The conditions are still typed again with the execution's values, as planning types
// them first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/query_plan.h"

namespace cairn {

class KeptPlan {
 public:
  // The plan of this execution: the kept one when nothing it was made from changed, else the one
  // `make` plans afresh, kept for the next execution where it may be. The reference stays valid
  // until the next call or Forget.
  const QueryPlan& PlanFor(PreparedQuery& query, const std::function<QueryPlan()>& make);
  // Drops the kept plan: the next execution plans afresh.
  void Forget() noexcept;
  // Whether the last PlanFor took the kept plan.
  bool LastWasKept() const { return last_was_kept_; }

 private:
  // What a table looked like to the plan.
  struct TableState {
    int32_t record_size = 0;
    int32_t records = 0;
    std::vector<IndexDescriptor> indexes;  // 0 the primary, then the secondary ones
  };

  static bool MayKeepShape(PreparedQuery& query);
  void NoteTables(const PreparedQuery& query);
  bool TablesHold(const PreparedQuery& query) const;

  std::optional<bool> shape_keeps_;  // whether the query's shape lets its plan be kept, found once
  std::optional<QueryPlan> plan_;
  bool kept_ = false;                    // plan_ may serve the next execution
  std::vector<uint8_t> parameters_;      // as the kept plan was made with them
  std::vector<uint8_t> parameters_now_;  // this execution's, compared with them
  std::vector<TableState> tables_;       // by the query's table order
  bool last_was_kept_ = false;
};

}  // namespace cairn
