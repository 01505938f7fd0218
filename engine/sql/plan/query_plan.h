// The plan of one execution as a value: what the plan stage decided for this execution's parameter
// values and rows, and what the run stage follows without deciding anything of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/plan_text.h"

namespace cairn {

// How a join reads its joined table for each row of the tables before it (AccessPathFor): by key
// search on `index`, where its field `field` equals `value` (a part of the join's condition), or
// by a filter built from the join's condition when `index` is -1.
struct JoinAccessPath {
  int32_t index = -1;
  int16_t field = 0;
  TExpToken* value = nullptr;

  bool KeySearch() const { return index >= 0; }
};

// A table as the execution found it, for the plan's list of the tables involved.
struct PlanTableRows {
  const BoundTable* table = nullptr;
  bool exclusive = false;
  int64_t rows = 0;
};

// The shape and order of the result set.
struct ResultSetPlan {
  enum class Kind : uint8_t { kIdentity, kLive, kCanned };
  enum class Rows : uint8_t { kRows, kOneGroupedRow, kGroupedRows, kDistinctRows };
  enum class Order : uint8_t { kNone, kPrimaryIndex, kSecondaryIndex, kTemporaryIndex, kGroupingIndex };
  Kind kind = Kind::kCanned;
  Rows rows = Rows::kRows;
  std::vector<std::string> group_columns;
  std::string having;  // the HAVING condition's text, empty when none
  Order order = Order::kNone;
  std::string order_table;  // the table whose index gives the order
  std::string order_index;  // the secondary index's name
  bool order_no_case = false;
  std::vector<std::string> order_columns;  // each "name ASC" or "name DESC"
  bool merged = false;                     // a UNION, INTERSECT or EXCEPT partner follows
};

// Where a part of WHERE was put for this execution.
struct PlacedCondition {
  enum class Place : uint8_t {
    kBeforeJoins,  // a filter or range on its table before any join
    kOnEachRow,    // checked on each candidate row of its table as the result is generated
    kOuterTarget,  // checked on each candidate row: its table is the target of an OUTER join
  };
  std::string expression;  // the part as written
  Place place = Place::kOnEachRow;
  const BoundTable* table = nullptr;
  uint8_t level = 0;  // the optimisation level of a part placed before the joins
  bool rewritten = false;
  int32_t covered = 0;  // rows or index keys the filter covers
  int64_t cost = 0;     // bytes
};

// The joins as they stand: the driver and each join with its conditions' text.
struct JoinTreeView {
  struct Link {
    const BoundTable* owner = nullptr;
    const BoundTable* joined = nullptr;
    uint8_t kind = 0;
    std::string condition;  // empty when none
    std::string scan;       // the joined table's scan condition, empty when none
  };
  const BoundTable* driver = nullptr;
  std::vector<Link> links;
};

struct JoinOrdering {
  enum class Outcome : uint8_t { kReordered, kNotAttempted, kAlreadyOptimal };
  JoinTreeView declared;
  bool may_reorder = false;  // the statement does not ask for its joins to be left as declared
  Outcome outcome = Outcome::kAlreadyOptimal;
  JoinTreeView reordered;
};

// A join as one execution reads it: from its owner to the joined table, through a link of the
// prepared statement whose condition it takes. The execution's join order may read the link the
// other way round (reversed): its owner is then the link's joined table and the other way about.
struct PlannedJoin {
  const TJoin* link = nullptr;
  BoundTable* joined = nullptr;
  uint8_t kind = 0;
  bool reversed = false;
  JoinAccessPath access;

  const TExpToken* Condition() const { return link->Condition.get(); }
};

struct QueryPlan {
  // The tables in the order they are read, the driver first, and per table the joins from it to
  // the tables read below it. The run follows these, never the prepared statement's own links.
  std::vector<BoundTable*> join_order;
  std::vector<std::vector<PlannedJoin>> joins;
  // Each listed table's index in join_order, by its slot: the run asks for a table's joins on every
  // row step, so the answer is found without a search.
  std::vector<uint16_t> order_of_slot;
  // The WHERE parts checked on every candidate row once all its tables have a row (parts over
  // several tables, and those of a table an OUTER join may give without a row), ANDed; null when none.
  std::unique_ptr<TExpToken> after_joins;
  // By slot: the one-table WHERE parts kept off the table's filters, ANDed, checked on each of its
  // records as it is read, so that the tables joined below it are read only for the rows that pass.
  std::vector<std::unique_ptr<TExpToken>> row_checks;
  // The tables a WHERE range reads (in the order of the range's index) instead of a filter.
  std::vector<const BoundTable*> ranged_tables;

  // What the plan text tells of the execution, recorded only when a plan text is wanted; each is
  // printed when present (PrintPlanText).
  std::optional<std::vector<PlanTableRows>> tables_involved;
  std::optional<ResultSetPlan> result_set;
  bool where_section = false;  // the WHERE section is printed (with its notes when WHERE has them)
  bool where_text_search = false;
  bool where_not = false;
  std::vector<PlacedCondition> optimized_conditions;  // placed before the join order was chosen
  std::optional<JoinOrdering> join_ordering;
  std::vector<PlacedCondition> other_conditions;  // placed after it
  std::string scan_expression;                    // un-optimised, on every candidate row; empty when none
  std::optional<bool> join_costs;                 // the join section: whether costs are taken into account

  bool ReadByRange(const BoundTable& table) const {
    for (const BoundTable* ranged : ranged_tables) {
      if (ranged == &table) return true;
    }
    return false;
  }

  // The check of a table's records; nullptr when none.
  TExpToken* RowCheckOf(const BoundTable& table) const {
    const size_t slot = table.Slot();
    return slot < row_checks.size() ? row_checks[slot].get() : nullptr;
  }
  bool HasRowChecks() const {
    for (const auto& check : row_checks) {
      if (check) return true;
    }
    return false;
  }

  // The table read first; nullptr when the plan has no tables.
  BoundTable* Driver() const { return join_order.empty() ? nullptr : join_order.front(); }

  // The joins from a table (none for a table the plan does not list).
  const std::vector<PlannedJoin>& JoinsOf(const BoundTable& owner) const {
    static const std::vector<PlannedJoin> kNone;
    const size_t slot = owner.Slot();
    if (slot >= order_of_slot.size()) return kNone;
    const size_t i = order_of_slot[slot];
    return i < join_order.size() && join_order[i] == &owner ? joins[i] : kNone;
  }

  // The access path of the owner's join k; a filter when the plan has none for it.
  const JoinAccessPath& AccessOf(const BoundTable& owner, size_t k) const {
    static const JoinAccessPath kFilter;
    const std::vector<PlannedJoin>& from = JoinsOf(owner);
    return k < from.size() ? from[k].access : kFilter;
  }
};

// Prints the plan's sections of an execution, as the planning left them.
void PrintPlanText(const QueryPlan& plan, PlanWriter& out);

// The text of the joins as they stand.
std::string JoinTreeText(const JoinTreeView& tree);

}  // namespace cairn
