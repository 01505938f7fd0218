// Where the parts of a query's WHERE go for one execution, with its parameter values and rows: each
// maximal part that reads one table is rated for that table's indexes. A part an index serves
// becomes, before the join order is chosen (pass 1), a key range of an indexed integer column or a
// filter of its table; a part no index serves becomes a filter after it (pass 0) unless that filter
// would cost more than the optimised ones together, in which case each record of its table is
// checked as it is read. Parts of a table that an OUTER join may give without a row, and parts over
// several tables, are checked on each candidate row. All of it goes into the execution's plan.
//
// To count what a placed range or filter keeps (the plan text tells it, the choice between a filter
// and a check compares it, and the join order reads the tables' counts) the placement puts it on
// the table's cursor through a CursorAccess that it holds until it goes: the cursors then stand as
// they stood before. It counts only when something reads the counts: with joins, or for a plan text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/cursor_access.h"
#include "engine/sql/plan/prepared_joins.h"
#include "engine/sql/plan/query_plan.h"

namespace cairn {

class WherePlacement {
 public:
  // The plan's table list must hold every table's slot.
  WherePlacement(PreparedQuery& query, QueryPlan& plan, bool explain);

  // The WHERE section's heading and notes, for the plan text.
  void NoteWhereSection();
  // Pass 1 places the parts an index serves, pass 0 the rest (a live result takes every part as a
  // filter of its table in the pass it is called in).
  void ApplyWhere(int pass);

 private:
  void ApplyToTable(const TExpToken& part, BoundTable& table, int pass);
  // A comparison or BETWEEN of an indexed integer column with integer constants as a key range of
  // that index: the table is then read by it, in the index's order. False when the part is no such
  // one, or the table is read by a range already.
  bool PlaceAsRange(const TExpToken& prepared, BoundTable& table);
  // Puts the part on the table before any join: as a filter, or (without one) as the range just
  // placed; an optimising part counts towards the cost the later parts are weighed against.
  void PlaceBeforeJoins(const TExpToken& part, std::unique_ptr<TExpToken> prepared, BoundTable& table, int pass,
                        uint8_t level, bool optimising);
  // Notes where a WHERE part (as written) went, in the pass that placed it.
  void NotePlaced(const TExpToken& part, int pass, PlacedCondition placed);
  // The table's cursor with what the placement put on it so far; nullptr when it counts nothing.
  CursorAccess* Trial(BoundTable& table);

  PreparedQuery& query_;
  QueryPlan& plan_;
  PreparedJoins joins_;
  bool explain_;
  bool counting_;
  // The cost of the filters placed before any joins, and whether any was.
  int64_t optimised_cost_ = 0;
  bool optimised_ = false;
  std::vector<std::optional<CursorAccess>> trials_;  // by slot
};

}  // namespace cairn
