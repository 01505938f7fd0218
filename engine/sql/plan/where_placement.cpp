// Where the parts of WHERE go for one execution (where_placement.h).
#include "engine/sql/plan/where_placement.h"

#include <functional>
#include <limits>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/bind/record_values.h"
#include "engine/sql/plan/condition_tables.h"

namespace cairn {

// The trial slots are sized from the plan's table list, so that list must already hold the query's
// tables when this object is built. Row counting is switched on for a plan text or for joins; the
// cost comparison in ApplyToTable is reached only with joins and can therefore rely on it.
WherePlacement::WherePlacement(PreparedQuery& query, QueryPlan& plan, bool explain)
    : query_(query),
      plan_(plan),
      joins_(query),
      explain_(explain),
      counting_(explain || query.HasJoins()),
      trials_(plan.tables.size()) {}

// Gives the table's trial access, made over its cursor on first request and kept in its slot.
// Keeping it lets filters and a range add up, so a later count reflects what was placed earlier.
// The result is nullptr when nothing needs counting, which callers must check.
CursorAccess* WherePlacement::Trial(BoundTable& table) {
  if (!counting_) return nullptr;
  std::optional<CursorAccess>& trial = trials_.at(table.Slot());
  if (!trial) trial.emplace(*table.Cursor);
  return &*trial;
}

void WherePlacement::NoteWhereSection() {
  if (!explain_) return;
  plan_.where_section = true;
  const TExpToken* where = query_.Where().get();
  if (where == nullptr) return;
  plan_.where_text_search = ExpressionHasTextSearch(where);
  plan_.where_not = ExpressionHasNot(where);
}

// The text is rendered from the part as written, not from the prepared copy, which may already
// have been moved into the plan.
void WherePlacement::NotePlaced(const TExpToken& part, int pass, PlacedCondition placed) {
  if (!explain_) return;
  placed.expression = RenderExpression(&part);
  (pass == 1 ? plan_.optimized_conditions : plan_.other_conditions).push_back(std::move(placed));
}

// Walks down through ANDs only and hands each part that reads one table to ApplyToTable. For a.x =
// 1 AND (a.y = 2 OR b.z = 3), the left side goes to table a, while the OR is added whole to the
// conditions checked after the joins. Pass 1 has to run before pass 0, which weighs its parts
// against the cost pass 1 summed up.
void WherePlacement::ApplyWhere(int pass) {
  const TExpToken* where = query_.Where().get();
  if (where == nullptr) return;
  std::function<void(const TExpToken&)> descend = [&](const TExpToken& node) {
    const ExpressionTableSet tables = ExpressionTables(&node);
    // A part that reads no table, such as 1 = 0, also counts as a one-table part.
    const bool one_table = !tables.spans && tables.tables.Count() <= 1;
    if (one_table) {
      BoundTable* table = joins_.FindTable(tables.tables, plan_.Driver());
      if (table == nullptr) {
        query_.Context().RaiseExecutionError(
            "Internal error: a table referenced in WHERE clause is not defined in "
            "the FROM clause");
      }
      ApplyToTable(node, *table, pass);
      return;
    }
    if (node.Kind == kTokenBinary && node.Code == kOpAnd) {
      descend(*node.Left);
      descend(*node.Right);
      return;
    }
    // Leaving here in pass 1 keeps a spanning part from being added to the after-join conditions
    // twice.
    if (pass == 1) return;
    if (node.Kind == kTokenFunction || node.Kind == kTokenExtended) {
      query_.Context().RaiseExecutionError("Internal error: table filter error");
    }
    // A part that spans tables and is no AND is judged on every candidate row.
    AndExpressions(plan_.after_joins, CopyExpression(node));
  };
  descend(*where);
}

// Records a part as placed ahead of the joins and adds up its cost. A null prepared means
// PlaceAsRange has already stored the part as a range, so only the counting and the note remain.
void WherePlacement::PlaceBeforeJoins(const TExpToken& part, std::unique_ptr<TExpToken> prepared, BoundTable& table,
                                      int pass, uint8_t level, bool optimising) {
  bool rewritten = false;
  CursorAccess* trial = Trial(table);
  if (prepared && trial != nullptr) {
    // The trial gets a copy because the prepared tree itself moves into the plan below. The level
    // the trial reports replaces the one passed in.
    const FilterHandle filter = trial->AddFilter(CopyExpression(*prepared), query_.JoinOptimizeCosts());
    const FilterState state = trial->Cursor().GetFilterState(filter);
    level = state.optimisation_level;
    rewritten = state.reordered;
  }
  if (prepared) plan_.tables.at(table.Slot()).filters.push_back(std::move(prepared));
  optimised_ = optimised_ || optimising;
  if (trial == nullptr) {
    NotePlaced(part, pass, {.place = PlacedCondition::Place::kBeforeJoins, .table = &table, .level = level});
    return;
  }
  const int32_t covered = trial->Cursor().GetRecordCount();
  // Widened before multiplying so that a large table cannot overflow 32 bits. As an example, 200
  // rows of 50 bytes add 10,000.
  const int64_t cost = static_cast<int64_t>(covered) * trial->Cursor().GetRecordSize();
  optimised_cost_ += cost;
  NotePlaced(part, pass,
             {.place = PlacedCondition::Place::kBeforeJoins,
              .table = &table,
              .level = level,
              .rewritten = rewritten,
              .covered = covered,
              .cost = cost});
}

void WherePlacement::ApplyToTable(const TExpToken& part, BoundTable& table, int pass) {
  SqlCursor& cursor = *table.Cursor;
  ExpEvalContext context = query_.EvalContext();
  context.Locale = cursor.GetLocaleID();
  std::unique_ptr<TExpToken> prepared = PrepareExpression(part, context, false, false);
  using Place = PlacedCondition::Place;
  // Moves the prepared tree away, so each caller returns straight after calling this.
  auto on_each_row = [&](Place place) {
    if (place == Place::kOuterTarget) {
      AndExpressions(plan_.after_joins, std::move(prepared));
    } else {
      AndExpressions(plan_.tables.at(table.Slot()).row_check, std::move(prepared));
    }
    NotePlaced(part, pass, {.place = place, .table = &table});
  };
  if (query_.LiveResult() || query_.Shape().single_aggregate) {
    PlaceBeforeJoins(part, std::move(prepared), table, pass, kUnOptimized, true);
    return;
  }
  const uint8_t level = cursor.GetOptimizationLevel(*prepared);
  // A filter on the target of a LEFT OUTER join must wait until after the joins. Applied earlier,
  // b.x = 5 would remove a b row with x = 4 and leave its outer row joined to nulls instead of
  // dropping it.
  const bool outer_target = query_.HasJoins() && joins_.ChainHasJoinKind(kJoinLeftOuter, table);
  if (level > kUnOptimized) {
    if (pass != 1) return;
    if (outer_target) {
      on_each_row(Place::kOuterTarget);
      return;
    }
    // The range is tried first; a refusal leaves the plan untouched, so the same tree can still
    // become a filter.
    if (PlaceAsRange(*prepared, table)) {
      PlaceBeforeJoins(part, nullptr, table, pass, kOptimized, true);
    } else {
      PlaceBeforeJoins(part, std::move(prepared), table, pass, level, true);
    }
    return;
  }
  if (pass == 1) return;
  if (!query_.HasJoins()) {
    on_each_row(Place::kOnEachRow);
    return;
  }
  if (outer_target) {
    on_each_row(Place::kOuterTarget);
    return;
  }
  // Counting is on whenever there are joins: the table's count with what was placed on it so far.
  const CursorAccess* trial = Trial(table);
  const int64_t rows = trial != nullptr ? trial->Cursor().GetRecordCount() : cursor.GetRecordCount();
  const int64_t cost = rows * cursor.GetRecordSize();
  // Suppose the optimised parts cost 10,000. An unoptimised part over 500 rows of 100 bytes costs
  // 50,000 and is checked row by row, while one over 50 such rows costs 5,000 and becomes a
  // filter. Without any optimised part it becomes a filter at whatever cost.
  if (optimised_ && cost > optimised_cost_) {
    on_each_row(Place::kOnEachRow);
    return;
  }
  PlaceBeforeJoins(part, std::move(prepared), table, pass, level, false);
}

// Turns a comparison or BETWEEN into inclusive start and end keys on an index. A table takes one
// range at most, and none when an index already serves ORDER BY, since a range is read in its own
// index's order. Nothing is written until every test has passed.
bool WherePlacement::PlaceAsRange(const TExpToken& prepared, BoundTable& table) {
  if (plan_.ReadByRange(table) || query_.Shape().order_by_index >= 0) return false;
  const TExpToken* column = nullptr;
  const TExpToken* low = nullptr;
  const TExpToken* high = nullptr;
  bool low_open = false;
  bool high_open = false;
  // <> is left out because the values it accepts do not form one contiguous range.
  if (IsSqlComparison(prepared) && prepared.Code != kOpNotEqual && prepared.Left && prepared.Right) {
    column = prepared.Left.get();
    const TExpToken* value = prepared.Right.get();
    switch (prepared.Code) {
      case kOpEqual:
        low = high = value;
        break;
      case kOpGreater:
        low_open = true;
        low = value;
        break;
      case kOpGreaterOrEqual:
        low = value;
        break;
      case kOpLess:
        high_open = true;
        high = value;
        break;
      // Only <= can arrive here.
      default:
        high = value;
        break;
    }
  } else if (prepared.Kind == kTokenExtended && prepared.Code == kOpBetween && prepared.ArgumentCount() == 3) {
    column = prepared.GetArgument(0);
    low = prepared.GetArgument(1);
    high = prepared.GetArgument(2);
  }
  if (column == nullptr || column->Kind != kTokenColumn || column->FieldNumber <= 0 ||
      !IsKeyIntegerType(column->DataType)) {
    return false;
  }
  for (const TExpToken* bound : {low, high}) {
    if (bound != nullptr && (bound->Kind != kTokenConstant || bound->IsNull || !IsKeyIntegerType(bound->DataType))) {
      return false;
    }
  }
  SqlCursor& cursor = *table.Cursor;
  const int16_t field = column->FieldNumber;
  // Once a column is set, at least one bound is too, so high is present whenever low is not.
  const ColumnAccess access = AccessPathFor(table, *column, low != nullptr ? *low : *high);
  if (!access.key_search) return false;
  const FieldDescriptor& descriptor = *cursor.Fields().At(field);
  int64_t lowest = std::numeric_limits<int32_t>::min();
  int64_t highest = std::numeric_limits<int32_t>::max();
  if (descriptor.Type() == kFieldTypeSmallInt) {
    lowest = std::numeric_limits<int16_t>::min();
    highest = std::numeric_limits<int16_t>::max();
  } else if (descriptor.Type() == kFieldTypeWord) {
    lowest = 0;
    highest = std::numeric_limits<uint16_t>::max();
  } else if (descriptor.Type() == kFieldTypeLargeInt) {
    lowest = std::numeric_limits<int64_t>::min();
    highest = std::numeric_limits<int64_t>::max();
  }
  // "> the largest integer" and "< the smallest" hold no value: their bound cannot step past the end.
  const bool past_end = (low != nullptr && low_open && IntegerValueOf(*low) == std::numeric_limits<int64_t>::max()) ||
                        (high != nullptr && high_open && IntegerValueOf(*high) == std::numeric_limits<int64_t>::min());
  // Strict bounds become inclusive ones: x > 5 starts at 6. An absent bound takes the column
  // type's limit, and the clamps below keep stored values within that type. On a smallint, x <=
  // 40000 ends at 32767, while x >= 40000 starts above the highest value and so counts as empty.
  int64_t from = low != nullptr && !past_end ? IntegerValueOf(*low) + (low_open ? 1 : 0) : lowest;
  int64_t to = high != nullptr && !past_end ? IntegerValueOf(*high) - (high_open ? 1 : 0) : highest;
  if (from < lowest) from = lowest;
  if (to > highest) to = highest;
  // A range that holds no value: from 1 down to 0.
  if (past_end || from > to) {
    // Both values fit every integer type handled here, unsigned ones included. The swap for a
    // descending index keeps the range empty, as 0 then comes after 1.
    from = 1;
    to = 0;
  }
  const IndexDescriptor definition = SqlIndexDescriptor(cursor, access.index);
  // A range runs in the index's order: over a descending column the highest value comes first.
  if (definition.FieldDescending(0)) std::swap(from, to);
  // The keys are buffers of full record size in which only the leading column gets a value. With
  // further columns in the index, the field count of 1 keeps their unset zeros out of the key.
  KeyRange range{.index = access.index,
                 .start = std::vector<uint8_t>(static_cast<size_t>(cursor.GetRecordSize()), 0),
                 .end = {},
                 .field_count = definition.ListedFieldCount() > 1 ? 1 : 0};
  range.end = range.start;
  StoreInteger(range.start, descriptor, from);
  StoreInteger(range.end, descriptor, to);
  // The trial must take the range before the next line moves it into the plan; later counts for
  // this table then include it.
  if (CursorAccess* trial = Trial(table)) trial->SetRange(range);
  plan_.tables.at(table.Slot()).range = std::move(range);
  return true;
}

}  // namespace cairn
