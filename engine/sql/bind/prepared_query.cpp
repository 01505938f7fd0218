// What every part of a prepared query shares: the statement context, reading columns for the
// evaluator and testing conditions.
#include "engine/sql/bind/prepared_query.h"

#include <map>

#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_error_codes.h"
#include "engine/expr/expression_eval.h"
#include "engine/sql/bind/record_values.h"

namespace cairn {

namespace {

void PairTokens(const TExpToken* a, TExpToken* b, const std::map<const TExpToken*, size_t>& wanted,
                std::vector<std::vector<TExpToken*>>& copies) {
  if (a == nullptr || b == nullptr) return;
  if (auto it = wanted.find(a); it != wanted.end()) copies[it->second].push_back(b);
  PairTokens(a->Left.get(), b->Left.get(), wanted, copies);
  PairTokens(a->Right.get(), b->Right.get(), wanted, copies);
  for (size_t i = 0; i < a->Arguments.size() && i < b->Arguments.size(); ++i) {
    PairTokens(a->Arguments[i].get(), b->Arguments[i].get(), wanted, copies);
  }
}

class ResultRowMarker final : public ExpObject {};

}  // namespace

ExpObject& ResultRowSource() {
  static ResultRowMarker marker;
  return marker;
}

void StatementContext::RaiseExecutionError(std::string_view text) const {
  const std::string database = Database != nullptr ? Database->GetName() : std::string();
  RaiseEngineError(CAIRN_SQLEXEC, MakeErrorContext(CAIRN_SQLEXEC, {.database = database, .message = text}));
}

std::unique_ptr<TExpToken> StatementContext::CopyTree(const TExpToken& tree) {
  std::unique_ptr<TExpToken> copy = CopyExpression(tree);
  if (!ParameterTokens.empty()) {
    std::map<const TExpToken*, size_t> wanted;
    for (size_t i = 0; i < ParameterTokens.size(); ++i) wanted[ParameterTokens[i]] = i;
    ParameterCopies.resize(ParameterTokens.size());
    PairTokens(&tree, copy.get(), wanted, ParameterCopies);
  }
  copy->Parent = nullptr;
  return copy;
}

AutoIncTable::AutoIncTable(StatementContext& context, const TDataQuery& query, std::string_view reference) {
  TSourceTable table(const_cast<TDataQuery&>(query));  // only to split the reference
  table.SetTableName(reference);
  database_ = OpenDatabaseOf(context, table.DatabaseName, directory_);
  cursor_ = OpenSqlCursor(*directory_, {.table_name = table.TableName, .open = {.read_only = true}});
}

int32_t AutoIncTable::GetLastAutoIncValue() {
  cursor_->Refresh();
  return cursor_->GetTableSettings().header.last_auto_inc;
}

AutoIncTable& PreparedQuery::AddAutoIncTable(std::string_view reference) {
  auto_inc_tables_.push_back(std::make_unique<AutoIncTable>(*context_, *parsed_, reference));
  return *auto_inc_tables_.back();
}

PreparedQuery::PreparedQuery(StatementContext& context, const TDataQuery& parsed, PreparedQuery* parent)
    : context_(&context), parsed_(&parsed), parent_(parent) {}

PreparedQuery::~PreparedQuery() {
  // Filters and conditions go before the cursors they name; the result before its database.
  scan_expression_.reset();
  where_.reset();
  having_.reset();
  try {
    CloseResult();
  } catch (...) {
  }
  for (auto& table : tables_) table->Joins.clear();
  tables_.clear();
  auto_inc_tables_.clear();
  partners_.clear();
  sub_queries_.clear();
}

void PreparedQuery::CloseResult() {
  if (result_cursor_) {
    sub_query_test_.reset();
    result_cursor_->Close({.discard_temporary = parsed_->TargetTableName.empty()});
    result_cursor_.Reset();
  }
  result_database_.Reset();
  result_directory_ = nullptr;
}

SqlCursor* PreparedQuery::ResultCursor() const {
  if (live_) return tables_.front()->Cursor.get();
  return result_cursor_.get();
}

ExpEvalContext PreparedQuery::EvalContext(const uint8_t* row) {
  ExpEvalContext context;
  context.Owner = this;
  context.Row = row;
  context.Locale = locale_;
  context.Reader = this;
  if (context_->CustomFunctions != nullptr) context_->CustomFunctions->Install(context);
  return context;
}

bool PreparedQuery::Holds(TExpToken& condition) {
  EvaluateExpression(condition, EvalContext());
  return !condition.IsNull && condition.ReadValue<int16_t>() != 0;
}

PreparedQuery& PreparedQuery::AddSubQuery(const TDataQuery& parsed) {
  sub_queries_.push_back(std::make_unique<PreparedQuery>(*context_, parsed, this));
  return *sub_queries_.back();
}

PreparedQuery& PreparedQuery::AddPartner(const TDataQuery& parsed) {
  partners_.push_back(std::make_unique<PreparedQuery>(*context_, parsed, this));
  return *partners_.back();
}

int32_t PreparedQuery::ExecuteSubQuery(TExpToken& in_token) {
  if (!sub_query_test_) context_->RaiseExecutionError("Internal error: the sub-query has not been run");
  return sub_query_test_->ExecuteSubQuery(in_token);
}

void PreparedQuery::FinishExecution(double seconds) {
  execution_time_ = seconds > 0 ? seconds : 0;
  executed_ = true;
}

void PreparedQuery::ReadColumn(ExpObject* /*owner*/, const uint8_t* /*row*/, TExpToken& column) {
  if (column.Source == &ResultRowSource()) {
    const FieldDescriptor* field = result_fields_.at(static_cast<size_t>(column.FieldNumber - 1));
    auto* row = const_cast<uint8_t*>(result_row_);
    ReadFieldIntoToken(*result_cursor_, std::span<uint8_t>(row, result_cursor_->GetRecordSize()), column.FieldNumber,
                       field, column);
    return;
  }
  if (column.Source == nullptr)
    context_->RaiseExecutionError("Internal error: column " + column.Name + " is not bound");
  BoundTable* table = BoundTableOf(*column.Source);
  const FieldDescriptor* field = column.FieldNumber > 0 ? table->Cursor->Fields().At(column.FieldNumber) : nullptr;
  ReadFieldIntoToken(*table->Cursor, table->Record, column.FieldNumber, field, column);
}

}  // namespace cairn
