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

// Walks a parsed tree and its copy in step, relying on both having the same shape, and files each
// copied parameter token under its parameter's index. With ParameterTokens {p0, p1} and a tree
// whose right operand is p1, wanted gives 1, so the copy's right operand goes to copies[1].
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

// Callers compare the address, so there must be exactly one marker; a static local gives the same
// object on every call.
ExpObject& ResultRowSource() {
  static ResultRowMarker marker;
  return marker;
}

// Works without a database too: the error then carries an empty database name.
void StatementContext::RaiseExecutionError(std::string_view text) const {
  const std::string database = Database != nullptr ? Database->GetName() : std::string();
  RaiseEngineError(CAIRN_SQLEXEC, MakeErrorContext(CAIRN_SQLEXEC, {.database = database, .message = text}));
}

std::unique_ptr<TExpToken> StatementContext::CopyTree(const TExpToken& tree) {
  std::unique_ptr<TExpToken> copy = CopyExpression(tree);
  if (!ParameterTokens.empty()) {
    std::map<const TExpToken*, size_t> wanted;
    for (size_t i = 0; i < ParameterTokens.size(); ++i) wanted[ParameterTokens[i]] = i;
    // PairTokens indexes this vector directly, so it needs a slot per parameter first. While the
    // number of parameters stays the same, the copies recorded by earlier calls are kept.
    ParameterCopies.resize(ParameterTokens.size());
    PairTokens(&tree, copy.get(), wanted, ParameterCopies);
  }
  // The tree may be part of a larger parse; its copy stands as a root of its own.
  copy->Parent = nullptr;
  return copy;
}

AutoIncTable::AutoIncTable(StatementContext& context, const TDataQuery& query, std::string_view reference) {
  TSourceTable table(const_cast<TDataQuery&>(query));  // only to split the reference
  table.SetTableName(reference);
  // Sets directory_ as well, which the cursor below is opened from. As database_ is declared
  // before cursor_, the cursor is destroyed before the use of the database is given up.
  database_ = OpenDatabaseOf(context, table, directory_);
  cursor_ = OpenSqlCursor(*directory_, {.table_name = table.TableName, .open = {.read_only = true}});
}

int32_t AutoIncTable::GetLastAutoIncValue() {
  cursor_->Refresh();
  return cursor_->GetTableSettings().header.last_auto_inc;
}

// The vector holds pointers, so the returned reference stays valid when later tables are added.
AutoIncTable& PreparedQuery::AddAutoIncTable(std::string_view reference) {
  auto_inc_tables_.push_back(std::make_unique<AutoIncTable>(*context_, *parsed_, reference));
  return *auto_inc_tables_.back();
}

PreparedQuery::PreparedQuery(StatementContext& context, const TDataQuery& parsed, PreparedQuery* parent)
    : context_(&context), parsed_(&parsed), parent_(parent) {}

PreparedQuery::~PreparedQuery() {
  // Conditions go before the cursors they name.
  scan_expression_.reset();
  where_.reset();
  having_.reset();
  // A join points at another table and its condition may name columns of both, so the joins of
  // every table go before the first table does.
  for (auto& table : tables_) table->Joins.clear();
  tables_.clear();
  auto_inc_tables_.clear();
  partners_.clear();
  sub_queries_.clear();
}

// With this query as Reader, column tokens met during evaluation come back to ReadColumn.
ExpEvalContext PreparedQuery::EvalContext(const uint8_t* row) {
  ExpEvalContext context;
  context.Owner = this;
  context.Row = row;
  context.Locale = shape_.locale;
  context.Reader = this;
  if (context_->CustomFunctions != nullptr) context_->CustomFunctions->Install(context);
  return context;
}

// The evaluation leaves its result in the condition's own root token, which is read here: 1 holds,
// 0 and NULL do not.
bool PreparedQuery::Holds(TExpToken& condition) {
  EvaluateExpression(condition, EvalContext());
  return !condition.IsNull && condition.ReadValue<int16_t>() != 0;
}

// The new query shares this one's context, so parameter copies made while binding it land in the
// same lists.
PreparedQuery& PreparedQuery::AddSubQuery(const TDataQuery& parsed) {
  sub_queries_.push_back(std::make_unique<PreparedQuery>(*context_, parsed, this));
  return *sub_queries_.back();
}

PreparedQuery& PreparedQuery::AddPartner(const TDataQuery& parsed) {
  partners_.push_back(std::make_unique<PreparedQuery>(*context_, parsed, this));
  return *partners_.back();
}

int32_t PreparedQuery::ExecuteSubQuery(TExpToken& in_token) {
  // RaiseExecutionError does not return, so the call below is reached only with a test installed.
  if (sub_query_test_ == nullptr) context_->RaiseExecutionError("Internal error: the sub-query has not been run");
  return sub_query_test_->ExecuteSubQuery(in_token);
}

// Takes the value from the table's record buffer, not from the row argument. The check rules out
// the result row marker, so BoundTableOf cannot give nullptr below.
void PreparedQuery::ReadColumn(ExpObject* /*owner*/, const uint8_t* /*row*/, TExpToken& column) {
  if (column.Source == nullptr || column.Source == &ResultRowSource()) {
    context_->RaiseExecutionError("Internal error: column " + column.Name + " is not bound");
  }
  BoundTable* table = BoundTableOf(*column.Source);
  // RecordID (-1) and RecordHash (-2) have no descriptor, so field numbers below 1 pass nullptr.
  const FieldDescriptor* field = column.FieldNumber > 0 ? table->Cursor->Fields().At(column.FieldNumber) : nullptr;
  ReadFieldIntoToken(*table->Cursor, table->Record, column.FieldNumber, field, column);
}

void PreparedQuery::RetypeWithParameters() {
  bool any = false;
  // A slot exists for each parameter once any tree is copied, so only a filled slot counts. The
  // lists belong to the whole statement: a parameter in one query makes the others retype too.
  for (const auto& copies : context_->ParameterCopies) any = any || !copies.empty();
  if (!any) return;
  TExpressionVerifier& verifier = *context_->Verifier;
  auto verify = [&](TExpToken* tree) {
    if (tree == nullptr) return;
    // The verifier is shared by the statement, so a callback set on it earlier must not run here;
    // the columns are already bound.
    verifier.SetVerifierCallback(nullptr);
    verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  };
  if (IsSelect() || parsed_->Kind == kStatementUpdate || parsed_->Kind == kStatementDelete) {
    verify(where_.get());
    verify(scan_expression_.get());
    // Planning moves parts of WHERE into the tables' scan conditions and joins, so parameters may
    // now sit there.
    for (auto& table : tables_) {
      verify(table->ScanCondition.get());
      for (auto& join : table->Joins) verify(join->Condition.get());
    }
  }
  for (BoundAssignment& assignment : assignments_) {
    if (!assignment.Value || !assignment.RetypeEachRun) continue;
    if (parsed_->Kind == kStatementInsert) {
      VerifyWithoutColumns(*assignment.Value);
    } else {
      VerifyAgainstSources(*assignment.Value, false);
    }
  }
}

}  // namespace cairn
