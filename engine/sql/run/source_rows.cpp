// The one walk over candidate rows that SELECT, UPDATE and DELETE share: the nested-loop rows of
// the bound tables and their joins, each join's filter or key search set for the current rows of
// the tables before it.
//
// The FROM tables form a tree as the plan of the execution reads them (QueryPlan::join_order and
// QueryPlan::joins), whose root is the driver. A row of the query is one record of the driver with
// one record of every table below it: the driver moves through its records, and for each one every
// join narrows its joined table with the access the plan gives it (a filter built from the join's
// condition, or a key search), taking the current values of the tables above it. A record is
// checked as it is read (the plan's check of its table, then its scan condition), so a table's
// joins are stepped only for its records that pass; a table whose records are the same for every
// row of the tables before it keeps them in memory after its first pass. NextRow advances the
// joined tables first, the last join first, like an odometer; a join whose restart finds no row
// makes the joins before it advance again, so no row is ever produced with an inner-joined table
// at its end. A table at its end steps its own joins again (with its record of nulls) only where an
// outer join's row of nulls may still go on; elsewhere every later row steps them anew first.
//
// What a walk sets on the cursors (a join's filter, its key range) and where each table stands are
// this run's and go with it; the bound tables and joins keep only what binding and planning made.
#include "engine/sql/run/source_rows.h"

#include <algorithm>
#include <cstring>

#include "engine/core/formats/data_file_record.h"
#include "engine/expr/expression_eval.h"
#include "engine/sql/bind/record_values.h"

namespace cairn {

namespace {

constexpr int32_t kEndOfTable = 8706;
// The most bytes of records a table keeps in memory for the later passes of a walk; a table with
// more is read from its cursor on every pass.
constexpr size_t kMostKeptBytes = 1 << 20;

bool HasBlobFields(const SqlCursor& cursor) {
  for (int32_t n = 1; n <= cursor.Fields().Count(); ++n) {
    if (cursor.Fields().At(n)->Type() == kFieldTypeBlob) return true;
  }
  return false;
}

}  // namespace

SourceRows::SourceRows(PreparedQuery& query, const QueryPlan& plan)
    : query_(query), plan_(plan), tables_(query.Tables().size()) {
  for (const BoundTable* table : plan.join_order) {
    TableState& state = StateOf(*table);
    state.joins.resize(plan.JoinsOf(*table).size());
    state.row_check = plan.RowCheckOf(*table);
    // A SELECT's table that a join without a condition reads keeps its records; a change's tables
    // are read from their cursors, which may see the change, and BLOB fields are read through the
    // cursor.
    for (const PlannedJoin& join : plan.JoinsOf(*table)) {
      StateOf(*join.joined).outer_target = join.kind == kJoinLeftOuter;
      if (query.IsSelect() && join.Condition() == nullptr && !HasBlobFields(*join.joined->Cursor)) {
        StateOf(*join.joined).kept = Kept::kFilling;
      }
      StateOf(*join.joined).remembers_keys = query.IsSelect() && !HasBlobFields(*join.joined->Cursor);
    }
    state.batched = query.IsSelect() && !HasBlobFields(*table->Cursor);
  }
  if (plan.Driver() != nullptr) MarkNullsGoOn(*plan.Driver(), false);
}

void SourceRows::MarkNullsGoOn(const BoundTable& table, bool above) {
  TableState& state = StateOf(table);
  state.nulls_go_on = above || state.outer_target;
  for (const PlannedJoin& join : plan_.JoinsOf(table)) MarkNullsGoOn(*join.joined, state.nulls_go_on);
}

void SourceRows::StepJoinsAtEnd(BoundTable& table) {
  if (!IsDriver(table) && StateOf(table).nulls_go_on) StepJoins(table);
}

SourceRows::TableState& SourceRows::StateOf(const BoundTable& table) { return tables_.at(table.Slot()); }

void SourceRows::StartWalk() {
  stopped_ = false;
  reads_since_poll_ = 0;
  progress_percent_ = 0;
  for (TableState& state : tables_) {
    state.found_by_key.clear();
    state.found_records.clear();
  }
}

bool SourceRows::RecallKey(BoundTable& table, TableState& state) {
  state.search_remembered = state.remembers_keys && state.key_unique;
  if (!state.search_remembered) return false;
  const auto at = state.found_by_key.find(state.searched_key);
  if (at == state.found_by_key.end()) return false;
  state.key_pending = false;
  if (at->second == kNoRecord) {
    state.key_absent = true;
  } else {
    std::memcpy(table.Record.data(), state.found_records.data() + at->second, table.Record.size());
    state.key_recalled = true;
  }
  return true;
}

void SourceRows::RememberKey(const BoundTable& table, TableState& state, bool found) {
  // A key without a record costs its entry in the map only.
  constexpr size_t kEntryBytes = 32;
  state.search_remembered = false;
  const size_t bytes = state.found_records.size() + (found ? table.Record.size() : 0);
  if (bytes + (state.found_by_key.size() + 1) * kEntryBytes > kMostKeptBytes) return;
  uint32_t at = kNoRecord;
  if (found) {
    at = static_cast<uint32_t>(state.found_records.size());
    state.found_records.insert(state.found_records.end(), table.Record.begin(), table.Record.end());
  }
  state.found_by_key.emplace(state.searched_key, at);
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

bool SourceRows::NextKeyRecord(BoundTable& table, TableState& state) {
  std::vector<uint8_t>& record = table.Record;
  if (state.key_recalled) {
    // RecallKey put the record in place.
    state.key_recalled = false;
    return true;
  }
  if (state.key_absent || (!state.key_pending && state.key_unique)) {
    std::fill(record.begin(), record.end(), 0);
    return false;
  }
  SqlCursor& cursor = *table.Cursor;
  const bool first = state.key_pending;
  const int32_t code = first ? cursor.GetCurrentRecord(record, RecordLock::kNone) : cursor.GetNextRecord(record);
  state.key_pending = false;
  const FieldDescriptor& field = *cursor.Fields().At(state.key_field);
  const size_t at = field.Offset();
  const std::vector<uint8_t>& key = *state.key_record;
  // A null key matches a null field whatever bytes its value holds.
  const size_t compared = key[at] == 0 ? 1u : field.FieldSize() + 1u;
  const bool found = code == 0 && std::memcmp(record.data() + at, key.data() + at, compared) == 0;
  if (first && state.search_remembered) RememberKey(table, state, found);
  if (!found) std::fill(record.begin(), record.end(), 0);
  return found;
}

bool SourceRows::NextKeptRecord(BoundTable& table, TableState& state) {
  std::vector<uint8_t>& record = table.Record;
  for (;;) {
    if (StopRequested() || state.kept_next >= state.kept_records.size()) {
      std::fill(record.begin(), record.end(), 0);
      state.at_end = true;
      return false;
    }
    std::memcpy(record.data(), state.kept_records.data() + state.kept_next, record.size());
    state.kept_next += record.size();
    if (table.ScanCondition && !query_.Holds(*table.ScanCondition)) continue;
    return true;
  }
}

bool SourceRows::NextCursorRecord(BoundTable& table, TableState& state) {
  std::vector<uint8_t>& record = table.Record;
  if (!state.pass_batched) return table.Cursor->GetNextRecord(record) != kEndOfTable;
  if (state.batch_next == state.batch_end) {
    constexpr size_t kFirstBatch = 4;
    constexpr size_t kBatchBytes = 16 << 10;
    const size_t bound = std::max<size_t>(kBatchBytes / std::max<size_t>(record.size(), 1), 1);
    state.batch_records = std::clamp(state.batch_records * 2, std::min(kFirstBatch, bound), bound);
    state.batch.resize(state.batch_records * record.size());
    const int32_t read = table.Cursor->GetNextRecords(state.batch);
    state.batch_next = 0;
    state.batch_end = static_cast<size_t>(read) * record.size();
    if (read == 0) {
      std::fill(record.begin(), record.end(), 0);
      return false;
    }
  }
  std::memcpy(record.data(), state.batch.data() + state.batch_next, record.size());
  state.batch_next += record.size();
  return true;
}

bool SourceRows::MoveForward(BoundTable& table) {
  TableState& state = StateOf(table);
  if (state.kept == Kept::kReady) return NextKeptRecord(table, state);
  for (;;) {
    if (StopRequested()) {
      state.at_end = true;
      return false;
    }
    if (state.key_lookup ? !NextKeyRecord(table, state) : !NextCursorRecord(table, state)) {
      state.at_end = true;
      // A pass read to its end has seen every record the later passes would.
      if (state.kept == Kept::kFilling) state.kept = Kept::kReady;
      return false;
    }
    if (table.Record[record_layout::kStatus] != record_layout::kLive) continue;
    if (state.row_check != nullptr && !query_.Holds(*state.row_check)) continue;
    if (state.kept == Kept::kFilling) {
      if (state.kept_records.size() + table.Record.size() > kMostKeptBytes) {
        state.kept = Kept::kNo;
        std::vector<uint8_t>().swap(state.kept_records);
      } else {
        state.kept_records.insert(state.kept_records.end(), table.Record.begin(), table.Record.end());
      }
    }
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
  state.batch_next = state.batch_end = state.batch_records = 0;
  // A walk that reports progress counts the driver's records by where its cursor stands
  // (CandidateRows::Walk): it reads them one at a time.
  state.pass_batched = state.batched && !query_.Context().Progress;
  if (state.kept == Kept::kReady) {
    state.kept_next = 0;
  } else if (state.key_lookup) {
    state.key_absent = false;
    state.key_recalled = false;
    if (!RecallKey(table, state)) {
      state.key_pending = table.Cursor->FindKey({.record = *state.key_record, .field_count = state.key_fields});
      // Nothing is read after a search that found nothing.
      state.key_absent = !state.key_pending;
      if (state.key_absent && state.search_remembered) RememberKey(table, state, false);
    }
  } else {
    // A pass that did not reach the end kept only some records: the records are kept anew.
    if (state.kept == Kept::kFilling) state.kept_records.clear();
    table.Cursor->First();
  }
  const bool has_joins = !plan_.JoinsOf(table).empty();
  if (!MoveForward(table)) {
    if (has_joins) StepJoinsAtEnd(table);
    return false;
  }
  if (!has_joins) return true;
  for (;;) {
    if (StepJoins(table)) return true;
    if (!MoveForward(table)) {
      StepJoinsAtEnd(table);
      return false;
    }
  }
}

bool SourceRows::AdvanceJoins(BoundTable& table, size_t k, bool listed_only) {
  const std::vector<PlannedJoin>& joins = plan_.JoinsOf(table);
  while (listed_only && joins[k].kind != kJoinCartesian) {
    if (k == 0) return false;
    --k;
  }
  const PlannedJoin& join = joins[k];
  for (;;) {
    if (NextRow(*join.joined)) return true;
    if (k == 0 || !AdvanceJoins(table, k - 1, listed_only)) return false;
    // A restart that finds no row sends the joins before it on again.
    if (Step(table, k)) return true;
  }
}

bool SourceRows::NextRow(BoundTable& table) {
  TableState& state = StateOf(table);
  const size_t joins = state.joins.size();  // one per join of the plan's (the constructor)
  if (state.at_end) {
    // The row of nulls of an OUTER join's table that found none goes on with every row of the
    // tables merely listed after it (joined by a placeholder); the tables its own joins reach stand
    // for that row of nulls.
    return state.outer_target && joins > 0 && AdvanceJoins(table, joins - 1, /*listed_only=*/true);
  }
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
      StepJoinsAtEnd(table);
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
  if (join.access.KeySearch()) {
    ApplyKeySearch(join, state);
  } else if (join.access.filter.tree) {
    ApplyFilter(join, state);
  }
  state.started = true;
  const bool found = FirstRow(*join.joined);
  return found || join.kind == kJoinLeftOuter;
}

void SourceRows::ApplyKeySearch(const PlannedJoin& join, JoinState& state) {
  const JoinAccess& access = join.access;
  BoundTable& joined = *join.joined;
  SqlCursor& cursor = *joined.Cursor;
  if (!state.started) {
    state.access.emplace(cursor);
    state.access->UseIndex(static_cast<uint8_t>(access.index));
    state.key_record.assign(static_cast<size_t>(cursor.GetRecordSize()), 0);
  }
  EvaluateExpression(*access.value, query_.EvalContext());
  const FieldDescriptor& field = *cursor.Fields().At(access.field);
  // NULL equals NULL, as the comparison and the filter have it: a NULL value finds the records
  // whose key is null.
  if (access.value->IsNull) {
    SetFieldNull(state.key_record, field);
  } else {
    StoreInteger(state.key_record, field, IntegerValueOf(*access.value));
  }
  if (access.lookup) {
    TableState& joined_state = StateOf(joined);
    joined_state.key_lookup = true;
    joined_state.key_field = access.field;
    joined_state.key_fields = access.key_fields;
    joined_state.key_unique = access.unique && !access.value->IsNull;
    if (joined_state.key_unique) joined_state.searched_key = IntegerValueOf(*access.value);
    joined_state.key_record = &state.key_record;
  } else {
    state.access->SetRange(access.index, state.key_record, state.key_record, access.key_fields);
  }
}

void SourceRows::ApplyFilter(const PlannedJoin& join, JoinState& state) {
  const JoinFilter& planned = join.access.filter;
  BoundTable& joined = *join.joined;
  SqlCursor& cursor = *joined.Cursor;
  if (!state.started) {
    state.access.emplace(cursor);
    state.filter =
        state.access->AddFilter(CopyExpression(*planned.tree), query_.JoinOptimizeCosts(), /*activate=*/false);
    // The cursor prepares its filter again from the copy it keeps (taken as the tree was given):
    // the constants to refresh are there.
    TExpToken* kept = cursor.FilterSource(state.filter);
    for (const JoinFilter::Operand& operand : planned.operands) {
      TExpToken* constant = FollowPath(kept, operand.path);
      if (constant == nullptr) query_.Context().RaiseExecutionError("Internal error: join filter error");
      state.constants.push_back(constant);
    }
  }
  for (size_t i = 0; i < planned.operands.size(); ++i) {
    TExpToken& source = *planned.operands[i].source;
    EvaluateExpression(source, query_.EvalContext());
    TExpToken& constant = *state.constants[i];
    const std::string text = constant.Text;
    constant.AssignValue(source);
    constant.Text = text;
  }
  cursor.UpdateFilter(state.filter);
  if (!state.started) {
    cursor.ActivateFilter(state.filter);
    if (!plan_.ReadByRange(joined)) state.access->UseIndex(SqlReadingOrder(cursor));
  }
}

}  // namespace cairn
