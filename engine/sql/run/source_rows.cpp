// The one walk over candidate rows that SELECT, UPDATE and DELETE share: the nested-loop rows of
// the bound tables and their joins, each join's filter or key range set for the current rows of
// the tables before it.
//
// The FROM tables form a tree as the plan of the execution reads them (QueryPlan::join_order and
// QueryPlan::joins), whose root is the driver. A row of the query is one record of the driver with
// one record of every table below it: the driver moves through its records, and for each one every
// join narrows its joined table with a filter built from the join condition and the current values
// of the tables above it. NextRow advances the joined tables
// first, the last join first, like an odometer; a join whose restart finds no row makes the joins
// before it advance again, so no row is ever produced with an inner-joined table at its end.
//
// What a walk sets on the cursors (a join's filter, its key range) and where each table stands are
// this run's and go with it; the bound tables and joins keep only what binding and planning made.
#include "engine/sql/run/source_rows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "engine/core/formats/data_file_record.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/expr/expression_eval.h"
#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/where_optimizer.h"
#include "engine/sql/run/result_table.h"

namespace cairn {

namespace {

constexpr int32_t kEndOfTable = 8706;

// Where a token stands in its tree: the child taken at each step from the root (0 Left, 1 Right,
// 2 + i argument i).
std::vector<size_t> PathTo(const TExpToken* root, const TExpToken* target) {
  std::vector<size_t> path;
  std::function<bool(const TExpToken*)> find = [&](const TExpToken* node) {
    if (node == nullptr) return false;
    if (node == target) return true;
    const TExpToken* children[2] = {node->Left.get(), node->Right.get()};
    for (size_t i = 0; i < 2; ++i) {
      path.push_back(i);
      if (find(children[i])) return true;
      path.pop_back();
    }
    for (size_t i = 0; i < node->Arguments.size(); ++i) {
      path.push_back(2 + i);
      if (find(node->Arguments[i].get())) return true;
      path.pop_back();
    }
    return false;
  };
  find(root);
  return path;
}

// A join's condition as the plan reads it: turned around when the join is read the other way.
std::string ConditionText(const PlannedJoin& join) {
  if (!join.reversed) return RenderExpression(join.Condition());
  std::unique_ptr<TExpToken> copy = CopyExpression(*join.Condition());
  ReverseComparisons(*copy);
  return RenderExpression(copy.get());
}

TExpToken* FollowPath(TExpToken* root, const std::vector<size_t>& path) {
  TExpToken* node = root;
  for (size_t step : path) {
    if (node == nullptr) return nullptr;
    node = step == 0 ? node->Left.get() : step == 1 ? node->Right.get() : node->GetArgument(step - 2);
  }
  return node;
}
}  // namespace

SourceRows::SourceRows(PreparedQuery& query, const QueryPlan& plan)
    : query_(query), plan_(plan), tables_(query.Tables().size()) {
  for (const BoundTable* table : plan.join_order) StateOf(*table).joins.resize(plan.JoinsOf(*table).size());
}

SourceRows::~SourceRows() {
  // Filters and key ranges come off cursors that are still open.
  for (const BoundTable* table : plan_.join_order) {
    const std::vector<JoinState>& joins = StateOf(*table).joins;
    const std::vector<PlannedJoin>& planned = plan_.JoinsOf(*table);
    for (size_t k = 0; k < joins.size() && k < planned.size(); ++k) {
      const JoinState& state = joins[k];
      BoundTable& joined = *planned[k].joined;
      SqlCursor* cursor = joined.Cursor.get();
      if (cursor == nullptr || !cursor->Active()) continue;
      try {
        if (state.filter) cursor->DropFilter(*state.filter);
        if (state.key_range_set && !StateOf(joined).key_lookup) cursor->ResetRange();
      } catch (...) {
      }
    }
  }
}

SourceRows::TableState& SourceRows::StateOf(const BoundTable& table) { return tables_.at(table.Slot()); }

void SourceRows::StartWalk() {
  stopped_ = false;
  reads_since_poll_ = 0;
  progress_percent_ = 0;
}

bool SourceRows::StopRequested() {
  // Often enough to answer a stop at once, seldom enough to cost nothing.
  constexpr uint32_t kReadsBetweenPolls = 1u << 16;
  if (stopped_) return true;
  const StatementContext& context = query_.Context();
  if (!context.Progress || ++reads_since_poll_ < kReadsBetweenPolls) return false;
  reads_since_poll_ = 0;
  stopped_ = context.Progress(progress_percent_);
  return stopped_;
}

void SourceRows::CurrentRecordDeleted(const BoundTable& table) { StateOf(table).current_deleted = true; }

void ChooseReadingOrder(BoundTable& table, bool by_range, int32_t order_index) {
  if (order_index >= 0) {
    table.Cursor->SetIndexByNumber(static_cast<uint8_t>(order_index));
  } else if (!by_range) {
    SqlChooseReadingOrder(*table.Cursor);
  }
}

bool SourceRows::NextKeyRecord(BoundTable& table, TableState& state) {
  std::vector<uint8_t>& record = table.Record;
  if (!state.key_pending && state.key_unique) {
    std::fill(record.begin(), record.end(), 0);
    return false;
  }
  SqlCursor& cursor = *table.Cursor;
  const int32_t code =
      state.key_pending ? cursor.GetCurrentRecord(record, RecordLock::kNone) : cursor.GetNextRecord(record);
  state.key_pending = false;
  const FieldDescriptor& field = *cursor.Fields().At(state.key_field);
  const size_t at = field.Offset();
  // A null key matches a null field whatever bytes its value holds.
  const size_t compared = state.key_record[at] == 0 ? 1u : field.FieldSize() + 1u;
  if (code != 0 || std::memcmp(record.data() + at, state.key_record.data() + at, compared) != 0) {
    std::fill(record.begin(), record.end(), 0);
    return false;
  }
  return true;
}

bool SourceRows::MoveForward(BoundTable& table) {
  TableState& state = StateOf(table);
  for (;;) {
    if (StopRequested()) {
      state.at_end = true;
      return false;
    }
    if (state.key_lookup ? !NextKeyRecord(table, state) : table.Cursor->GetNextRecord(table.Record) == kEndOfTable) {
      state.at_end = true;
      return false;
    }
    if (table.Record[record_layout::kStatus] != record_layout::kLive) continue;
    if (TExpToken* check = plan_.RowCheckOf(table); check != nullptr && !query_.Holds(*check)) continue;
    if (table.ScanCondition && !query_.Holds(*table.ScanCondition)) continue;
    return true;
  }
}

bool SourceRows::StepJoins(BoundTable& table) {
  bool all = true;
  for (size_t k = 0; k < plan_.JoinsOf(table).size(); ++k) {
    if (!Step(table, k)) all = false;
  }
  return all;
}

bool SourceRows::FirstRow(BoundTable& table) {
  TableState& state = StateOf(table);
  state.at_end = false;
  state.current_deleted = false;
  if (state.key_lookup) {
    state.key_pending = table.Cursor->FindKey({.record = state.key_record, .field_count = state.key_fields});
    if (!state.key_pending) {
      // Positioned after the last record: the walk below finds nothing.
      table.Cursor->Last();
    }
  } else {
    table.Cursor->First();
  }
  const bool has_joins = !plan_.JoinsOf(table).empty();
  if (!MoveForward(table)) {
    if (has_joins && !IsDriver(table)) StepJoins(table);
    return false;
  }
  if (!has_joins) return true;
  for (;;) {
    if (StepJoins(table)) return true;
    if (!MoveForward(table)) {
      if (!IsDriver(table)) StepJoins(table);
      return false;
    }
  }
}

bool SourceRows::AdvanceJoins(BoundTable& table, size_t k) {
  const PlannedJoin& join = plan_.JoinsOf(table)[k];
  for (;;) {
    if (NextRow(*join.joined)) return true;
    if (k == 0 || !AdvanceJoins(table, k - 1)) return false;
    // A restart that finds no row sends the joins before it on again.
    if (Step(table, k)) return true;
  }
}

bool SourceRows::NextRow(BoundTable& table) {
  TableState& state = StateOf(table);
  if (state.at_end) return false;
  const size_t joins = plan_.JoinsOf(table).size();
  if (state.current_deleted) {
    state.current_deleted = false;
    return joins == 0 ? MoveForward(table) : NextOwnRow(table);
  }
  if (joins == 0) return MoveForward(table);
  if (AdvanceJoins(table, joins - 1)) return true;
  return NextOwnRow(table);
}

bool SourceRows::NextOwnRow(BoundTable& table) {
  for (;;) {
    if (!MoveForward(table)) {
      if (!IsDriver(table)) StepJoins(table);
      return false;
    }
    bool all = true;
    for (size_t k = 0; k < plan_.JoinsOf(table).size(); ++k) {
      if (!Step(table, k)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
}

bool SourceRows::Step(BoundTable& owner, size_t k) {
  const PlannedJoin& join = plan_.JoinsOf(owner)[k];
  JoinState& state = StateOf(owner).joins[k];
  ApplyFilter(owner, k, state);
  PrintScanCondition(join, state);
  const bool found = FirstRow(*join.joined);
  return found || join.kind == kJoinLeftOuter;
}

bool SourceRows::ApplyKeyRange(const BoundTable& owner, size_t k, JoinState& state) {
  const PlannedJoin& join = plan_.JoinsOf(owner)[k];
  const JoinAccessPath& access = join.access;
  BoundTable* joined = join.joined;
  TableState& joined_state = StateOf(*joined);
  SqlCursor& cursor = *joined->Cursor;
  if (!access.KeySearch()) return false;
  PreparedQuery& query = query_;
  const bool first = !state.key_range_set;
  if (first) {
    cursor.SetIndexByNumber(static_cast<uint8_t>(access.index));
    state.key_range_record.assign(static_cast<size_t>(cursor.GetRecordSize()), 0);
  }
  EvaluateExpression(*access.value, query.EvalContext());
  const FieldDescriptor& field = *cursor.Fields().At(access.field);
  const IndexDescriptor index = SqlIndexDescriptor(cursor, access.index);
  const int32_t fields = index.ListedFieldCount() > 1 ? 1 : 0;
  if (!joined->Filtered) {
    // No filter to honour: a key search finds the rows. NULL equals NULL, as the comparison
    // and the filter have it, so a NULL value finds the records whose key is null.
    joined_state.key_lookup = true;
    joined_state.key_field = access.field;
    joined_state.key_fields = fields;
    joined_state.key_unique = index.Unique() && index.ListedFieldCount() == 1 && !access.value->IsNull;
    joined_state.key_record = state.key_range_record;
    if (access.value->IsNull) {
      SetFieldNull(joined_state.key_record, field);
    } else {
      StoreInteger(joined_state.key_record, field, IntegerValueOf(*access.value));
    }
  } else {
    // NULL: the range of the null key.
    if (access.value->IsNull) {
      SetFieldNull(state.key_range_record, field);
    } else {
      StoreInteger(state.key_range_record, field, IntegerValueOf(*access.value));
    }
    cursor.SetRange({.record = state.key_range_record, .field_count = fields},
                    {.record = state.key_range_record, .field_count = fields});
  }
  state.key_range_set = true;
  if (first) {
    PlanWriter& plan = *query.Context().Plan;
    plan.WriteBlock("The expression:");
    plan.WriteBlock(ConditionText(join));
    std::string line = "is " + std::string(OptimizationText(kOptimized));
    if (query.JoinOptimizeCosts()) {
      line += " and is estimated to cost " + std::to_string(index.KeyLength()) + " bytes per candidate row";
    }
    plan.WriteBlock(line);
  }
  return true;
}

void SourceRows::ApplyFilter(BoundTable& owner, size_t k, JoinState& state) {
  const PlannedJoin& join = plan_.JoinsOf(owner)[k];
  BoundTable* joined = join.joined;
  if (join.Condition() == nullptr) return;
  if (ApplyKeyRange(owner, k, state)) return;
  SqlCursor& cursor = *joined->Cursor;
  PreparedQuery& query = query_;
  if (!state.filter) {
    std::vector<JoinOuterOperand> outer;
    std::unique_ptr<TExpToken> tree = BuildJoinFilter(*join.Condition(), *joined, &outer);
    std::vector<std::vector<size_t>> paths;
    for (JoinOuterOperand& operand : outer) paths.push_back(PathTo(tree.get(), operand.constant));
    const FilterHandle filter = cursor.AddFilter(std::move(tree), {.estimate = query.JoinOptimizeCosts()});
    joined->Filtered = true;
    state.filter = filter;
    // The cursor re-prepares its filter from the copy it keeps (taken as the tree was given): the
    // constants to refresh are there.
    for (size_t i = 0; i < outer.size(); ++i) {
      TExpToken* constant = FollowPath(cursor.FilterSource(filter), paths[i]);
      if (constant == nullptr) query.Context().RaiseExecutionError("Internal error: join filter error");
      state.outer.push_back({constant, outer[i].source});
    }
  }
  for (JoinOuterOperand& operand : state.outer) {
    auto* source = const_cast<TExpToken*>(operand.source);
    EvaluateExpression(*source, query.EvalContext());
    const std::string text = operand.constant->Text;
    operand.constant->AssignValue(*source);
    operand.constant->Text = text;
  }
  const bool first = !cursor.GetFilterState(*state.filter).active;
  cursor.UpdateFilter(*state.filter);
  if (first) {
    WriteFilterPlan(join, cursor.GetFilterState(*state.filter));
    cursor.ActivateFilter(*state.filter);
    ChooseReadingOrder(*joined, plan_.ReadByRange(*joined));
  }
}

void SourceRows::WriteFilterPlan(const PlannedJoin& join, const FilterState& filter) {
  const TExpToken& condition = *join.Condition();
  PlanWriter& plan = *query_.Context().Plan;
  if (!plan.Enabled()) return;
  if (ExpressionHasTextSearch(&condition)) {
    plan.WriteBlock(
        "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
  }
  if (ExpressionHasNot(&condition)) {
    plan.WriteBlock(
        "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for "
        "an additional record scan to remove deleted records");
  }
  plan.WriteBlock("The expression:");
  plan.WriteBlock(ConditionText(join));
  std::string line = filter.reordered ? "has been rewritten and is " : "is ";
  line += OptimizationText(filter.optimisation_level);
  if (query_.JoinOptimizeCosts()) {
    line += " and is estimated to cost " + std::to_string(join.joined->Cursor->GetRecordSize()) +
            " bytes per candidate row";
  }
  plan.WriteBlock(line);
}

void SourceRows::PrintScanCondition(const PlannedJoin& join, JoinState& state) {
  const BoundTable* joined = join.joined;
  if (state.scan_shown || !joined->ScanCondition) return;
  state.scan_shown = true;
  PlanWriter& plan = *query_.Context().Plan;
  plan.WriteBlock("The expression:");
  plan.WriteBlock(RenderExpression(joined->ScanCondition.get()));
  plan.WriteBlock(std::string("is ") + std::string(OptimizationText(kUnOptimized)));
}
}  // namespace cairn
