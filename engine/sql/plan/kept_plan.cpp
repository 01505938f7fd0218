// A prepared query's plan kept from one execution to the next (kept_plan.h).
#include "engine/sql/plan/kept_plan.h"

#include <algorithm>
#include <cstring>

#include "engine/sql/plan/condition_tables.h"
#include "engine/sql/plan/plan_text.h"

namespace cairn {

namespace {

// The token each parameter's value of an execution went into: its first bound copy, else the
// parse's own token (LocalStatement::AssignParamValues).
const TExpToken& ParameterValueToken(const StatementContext& context, size_t i) {
  if (i < context.ParameterCopies.size() && !context.ParameterCopies[i].empty()) {
    return *context.ParameterCopies[i].front();
  }
  return *context.ParameterTokens[i];
}

// Each parameter's type, size, scale, null mark and value bytes, one after another.
void AppendParameters(const StatementContext& context, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < context.ParameterTokens.size(); ++i) {
    const TExpToken& token = ParameterValueToken(context, i);
    const int32_t size = token.IsNull || token.Value() == nullptr ? 0 : std::max(token.DataSize, 0);
    const uint8_t head[] = {token.DataType, token.SubType, token.Scale, static_cast<uint8_t>(token.IsNull ? 1 : 0)};
    out.insert(out.end(), std::begin(head), std::end(head));
    uint8_t size_bytes[sizeof(size)];
    std::memcpy(size_bytes, &size, sizeof(size));
    out.insert(out.end(), std::begin(size_bytes), std::end(size_bytes));
    out.insert(out.end(), token.Value(), token.Value() + size);
  }
}

bool CallsFunctionOrSubQuery(const TExpToken* tree) {
  return VisitTokens(tree,
                     [](const TExpToken& token) { return token.Kind == kTokenFunction || IsSubQueryTest(token); });
}

// The definition part of an index descriptor: everything before the work marks.
bool SameDefinition(const IndexDescriptor& a, const IndexDescriptor& b) {
  return std::equal(a.Bytes().begin(), a.Bytes().begin() + index_descriptor::kWorkMarks, b.Bytes().begin());
}

bool CountStillHolds(int64_t planned, int64_t now) {
  if (planned == now) return true;
  return now <= 2 * planned && planned <= 2 * now;
}

}  // namespace

bool KeptPlan::MayKeepShape(PreparedQuery& query) {
  const uint8_t kind = query.Parsed().Kind;
  if (kind != kStatementSelect && kind != kStatementUpdate && kind != kStatementDelete) return false;
  if (!query.HasJoins() || query.LiveResult() || !query.SubQueries().empty()) return false;
  if (CallsFunctionOrSubQuery(query.Where().get()) || CallsFunctionOrSubQuery(query.ScanExpression())) return false;
  for (const auto& table : query.Tables()) {
    if (CallsFunctionOrSubQuery(table->ScanCondition.get())) return false;
    for (const auto& join : table->Joins) {
      if (CallsFunctionOrSubQuery(join->Condition.get())) return false;
    }
  }
  return true;
}

void KeptPlan::NoteTables(const PreparedQuery& query) {
  tables_.clear();
  for (const auto& table : query.Tables()) {
    const SqlCursor& cursor = *table->Cursor;
    TableState& state = tables_.emplace_back();
    state.record_size = cursor.GetRecordSize();
    state.records = SqlTotalRecordCount(cursor);
    for (int32_t n = 0; n <= SqlIndexCount(cursor); ++n) state.indexes.push_back(SqlIndexDescriptor(cursor, n));
  }
}

bool KeptPlan::TablesHold(const PreparedQuery& query) const {
  if (tables_.size() != query.Tables().size()) return false;
  for (size_t i = 0; i < tables_.size(); ++i) {
    const TableState& state = tables_[i];
    const SqlCursor& cursor = *query.Tables()[i]->Cursor;
    if (cursor.GetRecordSize() != state.record_size) return false;
    if (!CountStillHolds(state.records, SqlTotalRecordCount(cursor))) return false;
    if (SqlIndexCount(cursor) + size_t{1} != state.indexes.size()) return false;
    for (size_t n = 0; n < state.indexes.size(); ++n) {
      if (!SameDefinition(SqlIndexDescriptor(cursor, static_cast<int32_t>(n)), state.indexes[n])) return false;
    }
  }
  return true;
}

const QueryPlan& KeptPlan::PlanFor(PreparedQuery& query, const std::function<QueryPlan()>& make) {
  if (!shape_keeps_) shape_keeps_ = MayKeepShape(query);
  const bool may_keep = *shape_keeps_ && !query.Context().Plan->Enabled();
  // The values as this execution assigned them, before planning types the conditions again.
  parameters_now_.clear();
  if (may_keep) AppendParameters(query.Context(), parameters_now_);
  if (may_keep && kept_ && parameters_now_ == parameters_ && TablesHold(query)) {
    // The conditions the run evaluates take their types as planning afresh would type them: the
    // values were assigned again. With the same values this changes no tree the plan points into.
    query.RetypeWithParameters();
    last_was_kept_ = true;
    return *plan_;
  }
  last_was_kept_ = false;
  Forget();
  plan_.emplace(make());
  if (may_keep) {
    parameters_.swap(parameters_now_);
    NoteTables(query);
    kept_ = true;
  }
  return *plan_;
}

void KeptPlan::Forget() noexcept {
  kept_ = false;
  plan_.reset();
  tables_.clear();
  parameters_.clear();
}

}  // namespace cairn
