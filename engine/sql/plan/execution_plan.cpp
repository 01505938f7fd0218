// The plan of one execution, made before the run from this execution's parameter values and rows:
// the conditions typed again with the parameters' values, the filters and ranges the WHERE parts put
// on the tables, the join order that suits them, and the plan sections that tell of it. What the
// run then does (the walk, the result rows, the changes) is run/.
#include <algorithm>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/join_links.h"
#include "engine/sql/plan/where_optimizer.h"

namespace cairn {

QueryPlan PlanSelectRun(PreparedQuery& query) {
  WhereOptimizer optimizer(query);
  optimizer.PlanSelectRun();
  return optimizer.TakePlan();
}

QueryPlan PlanRowChangeRun(PreparedQuery& query) {
  WhereOptimizer optimizer(query);
  optimizer.PlanRowChangeRun();
  return optimizer.TakePlan();
}

QueryPlan PlanInsertRun(PreparedQuery& query) {
  WhereOptimizer optimizer(query);
  optimizer.PlanInsertRun();
  return optimizer.TakePlan();
}

void WhereOptimizer::PlanSelectRun() {
  DropRunFilters();
  ReverifyWithParameters();
  if (query_.parsed_->SelectIdentity) {
    if (explain_) plan_.result_set = ResultSetPlan{.kind = ResultSetPlan::Kind::kIdentity};
    return;
  }
  NoteTablesInvolved();
  if (!query_.live_) {
    NoteCannedResult();
    ApplyConditions();
    return;
  }
  // The first table's cursor is the result: read in the ORDER BY index's order, every WHERE part a
  // filter on it.
  BoundTable& table = *query_.tables_.front();
  SqlCursor& cursor = *table.Cursor;
  const int32_t index = query_.order_by_index_ >= 0 ? query_.order_by_index_ : 0;
  cursor.SetIndexByNumber(static_cast<uint8_t>(index));
  if (explain_) {
    plan_.result_set =
        ResultSetPlan{.kind = ResultSetPlan::Kind::kLive,
                      .order = index == 0 ? ResultSetPlan::Order::kPrimaryIndex : ResultSetPlan::Order::kSecondaryIndex,
                      .order_table = table.TableName,
                      .order_index = index == 0 ? std::string() : cursor.IndexName()};
  }
  NoteWhereSection();
  ApplyWhere(0);
}

void WhereOptimizer::PlanRowChangeRun() {
  DropRunFilters();
  ReverifyWithParameters();
  ReverifyValues();
  NoteTablesInvolved();
  ApplyConditions();
}

void WhereOptimizer::PlanInsertRun() {
  ReverifyValues();
  if (query_.InsertSelect() != nullptr) NoteTablesInvolved();
}

void WhereOptimizer::ChooseJoinAccess() {
  for (std::vector<PlannedJoin>& joins : plan_.joins) {
    for (PlannedJoin& join : joins) {
      BoundTable& joined = *join.joined;
      const TExpToken* condition = join.Condition();
      if (condition == nullptr || plan_.ReadByRange(joined)) continue;
      const TExpToken& node = *condition;
      if (!IsSqlComparison(node) || node.Code != kOpEqual || !node.Left || !node.Right) continue;
      TExpToken* column = node.Left.get();
      TExpToken* value = node.Right.get();
      if (column->Kind != kTokenColumn || column->Source != &joined) std::swap(column, value);
      if (column->Kind != kTokenColumn || column->Source != &joined || column->FieldNumber <= 0) continue;
      if (HasColumnOf(value, joined) || !ExpressionHasColumns(value)) continue;
      const ColumnAccess access = AccessPathFor(joined, *column, *value);
      if (!access.key_search) continue;
      join.access = {.index = access.index, .field = column->FieldNumber, .value = value};
    }
  }
}

void WhereOptimizer::DropRunFilters() {
  StartRun();
  for (auto& table : query_.tables_) {
    if (table->Cursor && table->Cursor->Active()) {
      if (table->Filtered) table->Cursor->DropFilter(FilterHandle::kAllFilters);
      if (table->WhereRange) table->Cursor->ResetRange();
    }
    table->WhereRange = false;
    table->Filtered = false;
  }
}

void WhereOptimizer::ReverifyWithParameters() {
  bool any = false;
  for (const auto& copies : query_.Context().ParameterCopies) any = any || !copies.empty();
  if (!any) return;
  TExpressionVerifier& verifier = *query_.Context().Verifier;
  auto verify = [&](TExpToken* tree) {
    if (tree == nullptr) return;
    verifier.SetVerifierCallback(nullptr);
    verifier.VerifyExpression(*tree, {.wrap_booleans = true, .allow_null = true});
  };
  verify(query_.where_.get());
  verify(query_.scan_expression_.get());
  for (auto& table : query_.tables_) {
    verify(table->ScanCondition.get());
    for (auto& join : table->Joins) verify(join->Condition.get());
  }
}

void WhereOptimizer::ReverifyValues() {
  bool any = false;
  for (const auto& copies : query_.Context().ParameterCopies) any = any || !copies.empty();
  if (!any) return;
  for (BoundAssignment& assignment : query_.assignments_) {
    if (!assignment.Value) continue;
    if (query_.parsed_->Kind == kStatementInsert) {
      query_.VerifyWithoutColumns(*assignment.Value);
    } else {
      query_.VerifyAgainstSources(*assignment.Value, false);
    }
  }
}

void WhereOptimizer::NoteTablesInvolved() {
  // Refreshing and counting every table costs: only for a plan text that tells of it.
  if (!explain_) return;
  std::vector<const BoundTable*> in_from_order;
  for (const auto& table : query_.tables_) in_from_order.push_back(table.get());
  std::sort(in_from_order.begin(), in_from_order.end(),
            [](const BoundTable* a, const BoundTable* b) { return a->FromNumber < b->FromNumber; });
  std::vector<PlanTableRows>& tables = plan_.tables_involved.emplace();
  for (const BoundTable* table : in_from_order) {
    table->Cursor->Refresh();
    tables.push_back({.table = table,
                      .exclusive = table->Cursor->Exclusive(),
                      .rows = static_cast<int64_t>(SqlTotalRecordCount(*table->Cursor))});
  }
}

void WhereOptimizer::ApplyConditions() {
  NoteWhereSection();
  ApplyWhere(1);
  JoinLinks links(query_);
  if (query_.has_joins_ && query_.order_by_index_ < 0) OrderJoins(links);
  links.Publish(plan_);
  ApplyWhere(0);
  ChooseJoinAccess();
  if (!explain_) return;
  if (query_.scan_expression_) plan_.scan_expression = RenderExpression(query_.scan_expression_.get());
  if (query_.has_joins_) plan_.join_costs = query_.parsed_->JoinOptimizeCosts;
}

void WhereOptimizer::NoteCannedResult() {
  if (!explain_) return;
  using Rows = ResultSetPlan::Rows;
  using Order = ResultSetPlan::Order;
  ResultSetPlan& result = plan_.result_set.emplace();
  result.kind = ResultSetPlan::Kind::kCanned;
  if (query_.all_aggregates_) {
    result.rows = Rows::kOneGroupedRow;
  } else if (query_.grouped_) {
    result.rows = Rows::kGroupedRows;
    for (const BoundKeyItem& item : query_.group_by_) result.group_columns.push_back(query_.FieldAt(item.Column).Name);
    if (query_.having_) result.having = RenderExpression(query_.having_.get());
  } else if (query_.distinct_) {
    result.rows = Rows::kDistinctRows;
  }
  if (query_.order_by_index_ >= 0) {
    const BoundTable& first = *query_.tables_.front();
    result.order_table = first.TableName;
    if (query_.order_by_index_ == 0) {
      result.order = Order::kPrimaryIndex;
    } else {
      result.order = Order::kSecondaryIndex;
      result.order_index = SqlIndexDescriptor(*first.Cursor, query_.order_by_index_).Name();
    }
  } else if (!query_.order_by_.empty()) {
    result.order = Order::kTemporaryIndex;
    result.order_no_case = query_.parsed_->OrderByNoCase;
    for (const BoundKeyItem& item : query_.order_by_) {
      result.order_columns.push_back(query_.FieldAt(item.Column).Name + " " + (item.Descending ? "DESC" : "ASC"));
    }
  } else if (query_.grouped_ && !query_.all_aggregates_) {
    result.order = Order::kGroupingIndex;
  }
  result.merged = !query_.partners_.empty();
}

}  // namespace cairn
