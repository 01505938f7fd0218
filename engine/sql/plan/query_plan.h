// The plan of one execution as a value: what the plan stage decided for this execution's parameter
// values and rows, and what the run stage follows without deciding anything of its own. Per table
// it holds how the table is read (a WHERE key range, the WHERE filters, the check of its records),
// per join how the joined table is read for each row of the tables before it (a key search, or a
// filter built from the join's condition), and what the plan text tells of it all. The run puts
// the ranges and filters on the cursors around its walk and takes them off after it; the plan text
// is printed from this value alone (PrintPlanText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/cursor_access.h"
#include "engine/sql/plan/join_conditions.h"
#include "engine/sql/plan/plan_text.h"

namespace cairn {

// How one table is read, apart from the join that reads it.
struct TableAccess {
  std::optional<KeyRange> range;                    // a WHERE range: the table is read by it
  std::vector<std::unique_ptr<TExpToken>> filters;  // WHERE parts as filters, in the order they go on
  // The one-table WHERE parts no filter takes, ANDed, checked on each record as it is read, so
  // that the tables joined below it are read only for the rows that pass; null when none.
  std::unique_ptr<TExpToken> row_check;
};

// How a join reads its joined table for each row of the tables before it: by a key search of an
// index for the records whose field equals a value of the tables before (a part of the join's
// condition), or through a filter built from the join's condition (none for a join without one).
struct JoinAccess {
  int32_t index = -1;
  int16_t field = 0;
  TExpToken* value = nullptr;
  int32_t key_fields = 0;  // fields of the key searched: 0 the whole key, 1 its first field
  bool lookup = false;     // found by FindKey (the joined table has no filters), else by a key range
  bool unique = false;     // at most one record has the key: nothing is read after it
  JoinFilter filter;

  bool KeySearch() const { return index >= 0; }
};

// What the plan text tells of a join when it is executed, noted only when a plan text is wanted.
struct JoinStepText {
  std::string condition;  // as the join reads it; empty when the join has none
  bool key_search = false;
  uint8_t level = 0;
  bool rewritten = false;
  bool text_search = false;     // the condition uses TEXTSEARCH
  bool uses_not = false;        // the condition uses NOT
  std::optional<int64_t> cost;  // bytes per candidate row, with JOINOPTIMIZECOSTS
  std::string scan;             // the joined table's scan condition; empty when none
};

// A join as one execution reads it: from its owner to the joined table, through a link of the
// prepared statement whose condition it takes. The execution's join order may read the link the
// other way round (reversed): its owner is then the link's joined table and the other way about.
struct PlannedJoin {
  const TJoin* link = nullptr;
  BoundTable* joined = nullptr;
  uint8_t kind = 0;
  bool reversed = false;
  JoinAccess access{};
  std::optional<JoinStepText> text{};

  const TExpToken* Condition() const { return link->Condition.get(); }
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
  std::vector<std::string> group_columns{};
  std::string having{};  // the HAVING condition's text, empty when none
  Order order = Order::kNone;
  std::string order_table{};  // the table whose index gives the order
  std::string order_index{};  // the secondary index's name
  bool order_no_case = false;
  std::vector<std::string> order_columns{};  // each "name ASC" or "name DESC"
  bool merged = false;                       // a UNION, INTERSECT or EXCEPT partner follows
};

// Where a part of WHERE was put for this execution.
struct PlacedCondition {
  enum class Place : uint8_t {
    kBeforeJoins,  // a filter or range on its table before any join
    kOnEachRow,    // checked on each record of its table as the result is generated
    kOuterTarget,  // checked on each candidate row: its table is the target of an OUTER join
  };
  std::string expression{};  // the part as written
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

// The IN test of a sub-query, as its filter on the sub-query's result reads the tested value.
struct SubQueryTestText {
  std::string expression;
  uint8_t level = 0;
  int64_t cost = 0;  // bytes per candidate row
};

struct QueryPlan {
  // The tables in the order they are read, the driver first, and per table the joins from it to
  // the tables read below it. The run follows these, never the prepared statement's own links.
  std::vector<BoundTable*> join_order;
  std::vector<std::vector<PlannedJoin>> joins;
  // Each listed table's index in join_order, by its slot: the run asks for a table's joins on every
  // row step, so the answer is found without a search.
  std::vector<uint16_t> order_of_slot;
  // How each table is read, by slot (empty for a plan that reads no rows).
  std::vector<TableAccess> tables;
  // The index the driver is read in: one that gives the ORDER BY order (or a live result's order);
  // -1 leaves the choice to the run.
  int32_t order_index = -1;
  // The WHERE parts checked on every candidate row once all its tables have a row (parts over
  // several tables, and those of a table an OUTER join may give without a row), ANDed; null when none.
  std::unique_ptr<TExpToken> after_joins;

  // What the plan text tells of the execution, noted only when a plan text is wanted; each is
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
  std::vector<SubQueryTestText> sub_query_tests;  // the IN tests of the query's sub-queries

  // How a table is read; nullptr for a table the plan does not list.
  const TableAccess* AccessOfTable(const BoundTable& table) const {
    const size_t slot = table.Slot();
    return slot < tables.size() ? &tables[slot] : nullptr;
  }
  bool ReadByRange(const BoundTable& table) const {
    const TableAccess* access = AccessOfTable(table);
    return access != nullptr && access->range.has_value();
  }
  bool Filtered(const BoundTable& table) const {
    const TableAccess* access = AccessOfTable(table);
    return access != nullptr && !access->filters.empty();
  }
  // The check of a table's records; nullptr when none.
  TExpToken* RowCheckOf(const BoundTable& table) const {
    const TableAccess* access = AccessOfTable(table);
    return access != nullptr ? access->row_check.get() : nullptr;
  }
  bool HasRowChecks() const {
    for (const TableAccess& access : tables) {
      if (access.row_check) return true;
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

  // The access of the owner's join k; a filter when the plan has none for it.
  const JoinAccess& AccessOf(const BoundTable& owner, size_t k) const {
    static const JoinAccess kFilter;
    const std::vector<PlannedJoin>& from = JoinsOf(owner);
    return k < from.size() ? from[k].access : kFilter;
  }
};

// Prints the plan's sections of an execution, as the planning left them: the tables, the result
// set, WHERE, the join order, the scan expression, then how each join is executed (in the order
// the walk first steps them, each from its owner down) and each sub-query's IN test.
void PrintPlanText(const QueryPlan& plan, PlanWriter& out);

// The text of the joins as they stand.
std::string JoinTreeText(const JoinTreeView& tree);

}  // namespace cairn
