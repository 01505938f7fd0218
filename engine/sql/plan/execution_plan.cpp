// The plan of one execution, made before the run from this execution's parameter values and rows:
// the conditions typed again with the parameters' values, the filters and ranges the WHERE parts put
// on the tables, the join order that suits them, and the plan sections that tell of it. What the
// run then does (the walk, the result rows, the changes) is run/.
#include <algorithm>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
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

void PlanInsertRun(PreparedQuery& query) { WhereOptimizer(query).PlanInsertRun(); }

void WhereOptimizer::PlanSelectRun() {
  PlanWriter& plan = *query_.Context().Plan;
  DropRunFilters();
  ReverifyWithParameters();
  if (query_.parsed_->SelectIdentity) {
    plan.Write("Result Set Generation");
    plan.Write("---------------------");
    plan.Blank();
    return;
  }
  WriteTablesInvolved();
  if (!query_.live_) {
    WriteCannedPlan();
    ApplyConditions();
    return;
  }
  // The first table's cursor is the result: read in the ORDER BY index's order, every WHERE part a
  // filter on it.
  BoundTable& table = *query_.tables_.front();
  SqlCursor& cursor = *table.Cursor;
  plan.Write("Result Set Generation");
  plan.Write("---------------------");
  plan.Blank();
  plan.WriteBlock("Result set will be live");
  plan.WriteBlock("Result set will consist of one or more rows");
  const int32_t index = query_.order_by_index_ >= 0 ? query_.order_by_index_ : 0;
  cursor.SetIndexByNumber(static_cast<uint8_t>(index));
  if (index == 0) {
    plan.WriteBlock("Result set will be ordered by the primary index for the table " + table.TableName);
  } else {
    plan.WriteBlock("Result set will be ordered by the secondary index " + cursor.IndexName() + " for the table " +
                    table.TableName);
  }
  WriteWhereHeader();
  ApplyWhere(0);
}

void WhereOptimizer::PlanRowChangeRun() {
  DropRunFilters();
  ReverifyWithParameters();
  ReverifyValues();
  WriteTablesInvolved();
  ApplyConditions();
}

void WhereOptimizer::PlanInsertRun() {
  ReverifyValues();
  if (query_.InsertSelect() != nullptr) WriteTablesInvolved();
}

void WhereOptimizer::ChooseJoinAccess() {
  plan_.join_order.clear();
  plan_.join_access.clear();
  for (auto& table : query_.tables_) {
    plan_.join_order.push_back(table.get());
    std::vector<JoinAccessPath>& paths = plan_.join_access.emplace_back(table->Joins.size());
    for (size_t k = 0; k < table->Joins.size(); ++k) {
      BoundJoin& link = *table->Joins[k];
      BoundTable& joined = *link.Joined;
      if (!link.Condition || joined.WhereRange) continue;
      TExpToken& node = *link.Condition;
      if (!IsSqlComparison(node) || node.Code != kOpEqual || !node.Left || !node.Right) continue;
      TExpToken* column = node.Left.get();
      TExpToken* value = node.Right.get();
      if (column->Kind != kTokenColumn || column->Source != &joined) std::swap(column, value);
      if (column->Kind != kTokenColumn || column->Source != &joined || column->FieldNumber <= 0) continue;
      if (HasColumnOf(value, joined) || !ExpressionHasColumns(value)) continue;
      const ColumnAccess access = AccessPathFor(joined, *column, *value);
      if (!access.key_search) continue;
      paths[k] = {.index = access.index, .field = column->FieldNumber, .value = value};
    }
  }
}

void WhereOptimizer::DropRunFilters() {
  StartRun();
  for (auto& table : query_.tables_) {
    if (table->Cursor && table->Cursor->Active()) {
      if (table->Filtered) table->Cursor->DropFilter(nullptr);
      if (table->WhereRange) table->Cursor->ResetRange();
    }
    table->WhereRange = false;
    table->Filtered = false;
  }
  query_.post_join_.reset();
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

void WhereOptimizer::WriteTablesInvolved() {
  PlanWriter& plan = *query_.Context().Plan;
  plan.Write("Tables Involved");
  plan.Write("---------------");
  plan.Blank();
  if (!plan.Enabled()) return;
  std::vector<const BoundTable*> in_from_order;
  for (const auto& table : query_.tables_) in_from_order.push_back(table.get());
  std::sort(in_from_order.begin(), in_from_order.end(),
            [](const BoundTable* a, const BoundTable* b) { return a->FromNumber < b->FromNumber; });
  for (const BoundTable* table : in_from_order) {
    table->Cursor->Refresh();
    plan.Write(table->TableName + " (" + table->CorrelationName + ") table opened " +
               (table->Cursor->Exclusive() ? "exclusive" : "shared") + ", has " +
               std::to_string(SqlTotalRecordCount(*table->Cursor)) + " rows");
  }
  plan.Blank();
}

void WhereOptimizer::ApplyConditions() {
  PlanWriter& plan = *query_.Context().Plan;
  WriteWhereHeader();
  ApplyWhere(1);
  if (query_.has_joins_ && query_.order_by_index_ < 0) OrderJoins();
  ApplyWhere(0);
  ChooseJoinAccess();
  if (query_.scan_expression_) {
    plan.Write("Scan Expression Execution");
    plan.Write("-------------------------");
    plan.Blank();
    plan.WriteBlock("The expression:");
    plan.WriteBlock(RenderExpression(query_.scan_expression_.get()));
    plan.WriteBlock(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
  }
  if (query_.has_joins_) {
    plan.Write("Join Execution");
    plan.Write("--------------");
    plan.Blank();
    if (query_.parsed_->JoinOptimizeCosts) {
      plan.Write("Costs ARE being taken into account when executing this join");
      plan.WriteBlock(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
          "considering costs when optimizing this join");
    } else {
      plan.Write("Costs ARE NOT being taken into account when executing this join");
      plan.WriteBlock(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider costs "
          "when optimizing this join");
    }
  }
}

void WhereOptimizer::WriteCannedPlan() {
  PlanWriter& plan = *query_.Context().Plan;
  plan.Write("Result Set Generation");
  plan.Write("---------------------");
  plan.Blank();
  plan.WriteBlock("Result set will be canned");
  if (query_.all_aggregates_) {
    plan.Write("Result set will consist of one grouped row");
  } else if (query_.grouped_) {
    plan.WriteBlock("Result set will consist of one or more grouped rows");
    plan.WriteBlock("Result set will be grouped by the following column(s) using a temporary index:");
    for (const BoundKeyItem& item : query_.group_by_) plan.Write(query_.FieldAt(item.Column).Name);
    if (query_.having_) {
      plan.Blank();
      plan.WriteBlock("The expression:");
      plan.WriteBlock(RenderExpression(query_.having_.get()));
      plan.Write("will be applied to each grouped row in the result set after the result set is generated");
    }
  } else if (query_.distinct_) {
    plan.WriteBlock("Result set will consist of one or more distinct rows");
    plan.Write("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
  } else {
    plan.Write("Result set will consist of one or more rows");
  }
  plan.Blank();
  if (query_.order_by_index_ >= 0) {
    const BoundTable& first = *query_.tables_.front();
    if (query_.order_by_index_ == 0) {
      plan.WriteBlock("Result set will be ordered by the primary index for the table " + first.TableName);
    } else {
      plan.WriteBlock("Result set will be ordered by the secondary index " +
                      SqlIndexDescriptor(*first.Cursor, query_.order_by_index_).Name() + " for the table " +
                      first.TableName);
    }
  } else if (!query_.order_by_.empty()) {
    plan.WriteBlock(std::string("Result set will be ordered by the following column(s) using a ") +
                    (query_.parsed_->OrderByNoCase ? "case-insensitive" : "case-sensitive") + " temporary index:");
    for (const BoundKeyItem& item : query_.order_by_) {
      plan.Write(query_.FieldAt(item.Column).Name + " " + (item.Descending ? "DESC" : "ASC"));
    }
    plan.Blank();
  } else if (query_.grouped_ && !query_.all_aggregates_) {
    plan.WriteBlock("Result set will be ordered by the temporary index created for the grouping");
  }
  if (!query_.partners_.empty()) {
    plan.WriteBlock(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
        "distinct merging will use a temporary index");
  }
}

}  // namespace cairn
