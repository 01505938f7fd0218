// The plan of one execution (execution_plan.h).
#include "engine/sql/plan/execution_plan.h"

#include <algorithm>
#include <utility>

#include "engine/expr/expression_rewrite.h"
#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/condition_tables.h"
#include "engine/sql/plan/join_links.h"
#include "engine/sql/plan/join_ordering.h"
#include "engine/sql/plan/where_placement.h"

namespace cairn {

namespace {

// Plans one run of a query: types the conditions again with the parameter values, places the WHERE
// parts, settles the join order, chooses how each join reads its table and, when the plan text is
// wanted, records what it tells. Three entry points share the work, and the private steps pass
// results to one another through plan_, so their order matters: the links are published before a
// join's access is chosen, and the access is chosen before the join steps are measured. The free
// functions below wrap a planner that lives for a single call. InTestFilter stands apart and
// builds the equality by which an IN test is rated.
class ExecutionPlanner {
 public:
  ExecutionPlanner(PreparedQuery& query, const SubQueryResults& results)
      : query_(query), explain_(query.Context().Plan->Enabled()), results_(results) {}

  QueryPlan Select();
  QueryPlan RowChange();
  QueryPlan Insert();  // INSERT ... SELECT

 private:
  // Every table of the query gets its entry in the plan's list.
  void ListTables();
  void NoteTablesInvolved();
  void NoteCannedResult();
  // The WHERE passes around the join order, then each join's access and what the plan text tells.
  void PlaceConditions();
  // Each join's way of reading its joined table, once the join order and the WHERE ranges stand:
  // an equality of an indexed integer column of the joined table with a value of the tables before
  // it is served by a key search on that index rather than a filter updated for every outer row,
  // unless a WHERE range reads the table; every other join with a condition gets its filter.
  void ChooseJoinAccess();
  // How each join is executed, for the plan text: measured with the WHERE filters placed on the
  // cursors, as they will stand when the run steps the join.
  void NoteJoinSteps();
  void NoteSubQueryTests();

  PreparedQuery& query_;
  bool explain_;
  // A reference, not a copy: the function passed in has to outlive the planner. The callers below
  // satisfy this by using the planner within one full expression.
  const SubQueryResults& results_;
  // Filled step by step and moved out on return, so a planner serves one entry call only.
  QueryPlan plan_;
};

QueryPlan ExecutionPlanner::Select() {
  // Comes before everything that rates or renders a condition, because those results depend on the
  // types the parameters have in this execution.
  query_.RetypeWithParameters();
  // An identity select is answered without its tables, so it returns before any table is listed,
  // counted or given conditions.
  if (query_.Parsed().SelectIdentity) {
    if (explain_) plan_.result_set = ResultSetPlan{.kind = ResultSetPlan::Kind::kIdentity};
    // plan_ is a member, which a plain return would copy; the explicit move avoids that.
    return std::move(plan_);
  }
  // Sizes the per-table entries before any WHERE part is placed.
  ListTables();
  NoteTablesInvolved();
  if (!query_.LiveResult()) {
    NoteCannedResult();
    PlaceConditions();
    return std::move(plan_);
  }
  // The first table's cursor is the result: read in the ORDER BY index's order, every WHERE part a
  // filter on it.
  const BoundTable& table = *query_.Tables().front();
  // A negative order_by_index means that no index serves an ORDER BY; the live cursor still needs
  // an order, so -1 becomes 0, the primary index, while 2 stays 2 and is reported as a secondary
  // index with its name.
  const int32_t index = std::max(query_.Shape().order_by_index, 0);
  // The links are published as prepared, without OrderJoins: the first table's cursor is itself
  // the result, so that table has to stay in front.
  JoinLinks(query_).Publish(plan_);
  plan_.order_index = index;
  if (explain_) {
    plan_.result_set =
        ResultSetPlan{.kind = ResultSetPlan::Kind::kLive,
                      .order = index == 0 ? ResultSetPlan::Order::kPrimaryIndex : ResultSetPlan::Order::kSecondaryIndex,
                      .order_table = table.TableName,
                      .order_index = index == 0 ? std::string() : SqlIndexDescriptor(*table.Cursor, index).Name()};
  }
  WherePlacement where(query_, plan_, explain_);
  where.NoteWhereSection();
  where.ApplyWhere(0);
  return std::move(plan_);
}

// Goes through the same placing of conditions and joins as a canned SELECT, but records no result
// set, since no rows are returned.
QueryPlan ExecutionPlanner::RowChange() {
  query_.RetypeWithParameters();
  ListTables();
  NoteTablesInvolved();
  PlaceConditions();
  return std::move(plan_);
}

// Leaves the table entries and joins of this plan empty and adds only the tables involved, and
// those only for a plan text.
QueryPlan ExecutionPlanner::Insert() {
  query_.RetypeWithParameters();
  NoteTablesInvolved();
  return std::move(plan_);
}

void ExecutionPlanner::ListTables() {
  size_t slots = 0;
  // The entries are indexed by slot, so the list is as long as the highest slot plus one: slots 0,
  // 1 and 3 give four entries, the one at 2 unused. A query without tables gives an empty list.
  for (const auto& table : query_.Tables()) slots = std::max(slots, table->Slot() + 1);
  plan_.tables.resize(slots);
}

void ExecutionPlanner::PlaceConditions() {
  WherePlacement where(query_, plan_, explain_);
  where.NoteWhereSection();
  where.ApplyWhere(1);
  // Works on a value copied from the prepared joins, so that turning the tree around for this
  // execution leaves the statement as it was for the next one.
  JoinLinks links(query_);
  // With an ORDER BY index the rows come in order because the first table drives the joins;
  // choosing another driver would lose that order, so the prepared order is kept.
  if (query_.HasJoins() && query_.Shape().order_by_index < 0) {
    std::optional<JoinOrdering> ordering = OrderJoins(query_, links, explain_);
    if (ordering) plan_.join_ordering = std::move(ordering);
  }
  // Has to follow OrderJoins, so that the plan gets the order settled there, and to precede
  // ChooseJoinAccess: Publish rebuilds plan_.joins and would wipe any access already chosen.
  links.Publish(plan_);
  plan_.order_index = query_.Shape().order_by_index;
  where.ApplyWhere(0);
  // Runs after both WHERE passes because it asks the plan whether a table is read by a range or
  // filtered.
  ChooseJoinAccess();
  // What follows serves the plan text only; the run itself needs none of it.
  if (!explain_) return;
  NoteJoinSteps();
  if (const TExpToken* scan = query_.ScanExpression()) plan_.scan_expression = RenderExpression(scan);
  if (query_.HasJoins()) plan_.join_costs = query_.JoinOptimizeCosts();
  NoteSubQueryTests();
}

void ExecutionPlanner::ChooseJoinAccess() {
  for (std::vector<PlannedJoin>& joins : plan_.joins) {
    for (PlannedJoin& join : joins) {
      BoundTable& joined = *join.joined;
      const TExpToken* condition = join.Condition();
      // A join without a condition keeps its default access, with neither a key search nor a
      // filter.
      if (condition == nullptr) continue;
      JoinAccess& access = join.access;
      const TExpToken& node = *condition;
      // A table already read by a WHERE range keeps that range, and its join condition becomes a
      // filter further down.
      if (!plan_.ReadByRange(joined) && IsSqlComparison(node) && node.Code == kOpEqual && node.Left && node.Right) {
        TExpToken* column = node.Left.get();
        TExpToken* value = node.Right.get();
        // The joined table's column may stand on either side. With t2 joined, t1.a = t2.b starts
        // with t1.a as the column and is swapped, so that t2.b is the column and t1.a the value.
        // The next test checks the column again, since after the swap it may still be no column of
        // the joined table.
        if (column->Kind != kTokenColumn || column->Source != &joined) std::swap(column, value);
        // The value has to be known before the joined table is read, so it may hold no column of
        // that table. It must also hold some column: a comparison with a plain constant does not
        // change with the outer row and goes to the filter.
        if (column->Kind == kTokenColumn && column->Source == &joined && column->FieldNumber > 0 &&
            !HasColumnOf(value, joined) && ExpressionHasColumns(value)) {
          const ColumnAccess path = AccessPathFor(joined, *column, *value);
          if (path.key_search) {
            const IndexDescriptor index = SqlIndexDescriptor(*joined.Cursor, path.index);
            access.index = path.index;
            access.field = column->FieldNumber;
            // Points into the join's own condition rather than to a copy, so the condition has to
            // live as long as the plan is used.
            access.value = value;
            // Only the first field of a longer index is searched: an index of three fields gives
            // 1, an index of a single field gives 0.
            access.key_fields = index.ListedFieldCount() > 1 ? 1 : 0;
            // Without filters to honour, a key search finds the rows; else a range of the key does.
            access.lookup = !plan_.Filtered(joined);
            // A unique index of several fields may still hold many rows with the same first field,
            // so at most one match is promised only when the index has a single field.
            access.unique = index.Unique() && index.ListedFieldCount() == 1;
            continue;
          }
        }
      }
      // Reached by every condition that no key search took, including an equality whose access
      // path offers none.
      access.filter = BuildJoinFilter(*condition, joined);
    }
  }
}

void ExecutionPlanner::NoteJoinSteps() {
  const bool costs = query_.JoinOptimizeCosts();
  for (std::vector<PlannedJoin>& joins : plan_.joins) {
    for (PlannedJoin& join : joins) {
      JoinStepText& text = join.text.emplace();
      SqlCursor& cursor = *join.joined->Cursor;
      // Noted before the check for a condition, so that a join without one still shows its table's
      // scan condition.
      if (const TExpToken* scan = join.joined->ScanCondition.get()) text.scan = RenderExpression(scan);
      const TExpToken* condition = join.Condition();
      if (condition == nullptr) continue;
      // Rendered in the direction in which the join is read, whereas the access was chosen from
      // the condition as it is stored.
      text.condition = RenderExpression(ConditionAsRead(*join.link, join.reversed).get());
      if (join.access.KeySearch()) {
        text.key_search = true;
        // A key search is reported as optimised without measuring, at the cost of one key; a
        // filter's level is measured below and its cost is a whole record.
        text.level = kOptimized;
        if (costs) text.cost = SqlIndexDescriptor(cursor, join.access.index).KeyLength();
        continue;
      }
      text.text_search = ExpressionHasTextSearch(condition);
      text.uses_not = ExpressionHasNot(condition);
      CursorAccess trial(cursor);
      // A copy is handed over, so the tree that the run will use stays in the plan. The filter is
      // added inactive through an access object local to this pass of the loop, just to read the
      // state the cursor gives it.
      const FilterHandle filter = trial.AddFilter(CopyExpression(*join.access.filter.tree), costs, /*activate=*/false);
      const FilterState state = cursor.GetFilterState(filter);
      text.level = state.optimisation_level;
      text.rewritten = state.reordered;
      if (costs) text.cost = cursor.GetRecordSize();
    }
  }
}

void ExecutionPlanner::NoteSubQueryTests() {
  // Calling an empty std::function throws, so a planner made without sub-query results stops here.
  if (!results_ || query_.SubQueries().empty()) return;
  // The first IN test of each sub-query among the conditions and values a run evaluates.
  std::vector<std::pair<const PreparedQuery*, const TExpToken*>> tests;
  auto collect = [&](const TExpToken* tree) {
    VisitTokens(tree, [&](const TExpToken& token) {
      if (!IsSubQueryTest(token) || token.ArgumentCount() < 2) return false;
      const auto* sub = dynamic_cast<const PreparedQuery*>(token.GetArgument(1)->Owner);
      if (sub == nullptr) return false;
      // A sub-query tested in several places is told once, with the test met first; the order of
      // the collect calls below decides which one that is.
      for (const auto& [known, first] : tests) {
        if (known == sub) return false;
      }
      tests.emplace_back(sub, &token);
      // Returning false lets the visit go on to the remaining tokens; true would end it.
      return false;
    });
  };
  collect(query_.ScanExpression());
  for (const auto& table : query_.Tables()) {
    collect(table->ScanCondition.get());
    for (const auto& join : table->Joins) collect(join->Condition.get());
  }
  collect(query_.Where().get());
  collect(query_.Having());
  for (const auto& field : query_.Fields()) collect(field->Expression.get());
  // Goes through the sub-queries rather than the tests, so the text follows the order of the
  // query's own list. A sub-query without a result cursor is skipped.
  for (const auto& sub : query_.SubQueries()) {
    for (const auto& [tested_sub, token] : tests) {
      if (tested_sub != sub.get()) continue;
      SqlCursor* result = results_(*sub);
      if (result == nullptr) break;
      std::unique_ptr<TExpToken> filter = InTestFilter(*sub, *token->GetArgument(0));
      plan_.sub_query_tests.push_back({.expression = RenderExpression(token),
                                       .level = result->GetOptimizationLevel(*filter),
                                       .cost = result->GetRecordSize()});
      break;
    }
  }
}

void ExecutionPlanner::NoteTablesInvolved() {
  // Refreshing and counting every table costs: only for a plan text that tells of it.
  if (!explain_) return;
  std::vector<const BoundTable*> in_from_order;
  for (const auto& table : query_.Tables()) in_from_order.push_back(table.get());
  // The query's table list may stand in join order, so the order of the FROM clause is restored
  // from the numbers.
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
void ExecutionPlanner::NoteCannedResult() {
  if (!explain_) return;
  using Rows = ResultSetPlan::Rows;
  using Order = ResultSetPlan::Order;
  const QueryShape& shape = query_.Shape();
  ResultSetPlan& result = plan_.result_set.emplace();
  result.kind = ResultSetPlan::Kind::kCanned;
  // Checked before grouped, because a query can be both and then yields a single row. The ordering
  // below excludes this case again for the same reason.
  if (shape.all_aggregates) {
    result.rows = Rows::kOneGroupedRow;
  } else if (shape.grouped) {
    result.rows = Rows::kGroupedRows;
    for (const BoundKeyItem& item : query_.GroupBy()) result.group_columns.push_back(query_.FieldAt(item.Column).Name);
    if (query_.Having() != nullptr) result.having = RenderExpression(query_.Having());
  } else if (shape.distinct) {
    result.rows = Rows::kDistinctRows;
  }
  // The sources of the order are tried by precedence: an index of the first table, then a
  // temporary index for an ORDER BY that no index serves, then the order that grouping leaves
  // behind.
  if (shape.order_by_index >= 0) {
    const BoundTable& first = *query_.Tables().front();
    result.order_table = first.TableName;
    if (shape.order_by_index == 0) {
      result.order = Order::kPrimaryIndex;
    } else {
      result.order = Order::kSecondaryIndex;
      result.order_index = SqlIndexDescriptor(*first.Cursor, shape.order_by_index).Name();
    }
  } else if (!query_.OrderBy().empty()) {
    result.order = Order::kTemporaryIndex;
    result.order_no_case = query_.Parsed().OrderByNoCase;
    for (const BoundKeyItem& item : query_.OrderBy()) {
      result.order_columns.push_back(query_.FieldAt(item.Column).Name + " " + (item.Descending ? "DESC" : "ASC"));
    }
  } else if (shape.grouped && !shape.all_aggregates) {
    result.order = Order::kGroupingIndex;
  }
  result.merged = !query_.Partners().empty();
}

}  // namespace

QueryPlan PlanSelectRun(PreparedQuery& query, const SubQueryResults& results) {
  return ExecutionPlanner(query, results).Select();
}

QueryPlan PlanRowChangeRun(PreparedQuery& query, const SubQueryResults& results) {
  return ExecutionPlanner(query, results).RowChange();
}

const QueryPlan& PlanInsertRun(PreparedQuery& query, std::unique_ptr<QueryPlan>& planned) {
  if (query.InsertSelect() == nullptr) {
    // Still done for each run, because the shared plan holds nothing about this execution's
    // parameters.
    query.RetypeWithParameters();
    static const QueryPlan kReadsNoTable;
    return kReadsNoTable;
  }
  // The returned reference points into planned, so it lasts only until the caller resets or
  // replaces that pointer. In the VALUES case planned is left untouched.
  planned = std::make_unique<QueryPlan>(ExecutionPlanner(query, {}).Insert());
  return *planned;
}

std::unique_ptr<TExpToken> InTestFilter(const PreparedQuery& sub_query, const TExpToken& tested) {
  const BoundField& first = sub_query.FirstResultField();
  auto column = std::make_unique<TExpToken>();
  column->Kind = kTokenColumn;
  column->SetName(first.Name);
  // Binds to the first field of the sub-query's result, with that field's type, size and scale,
  // since the filter is rated on the result cursor and not on the tables beneath it.
  column->FieldNumber = 1;
  column->DataType = first.ResultType;
  column->SubType = first.ResultSubType;
  column->SetDataSize(first.ResultSize);
  column->Scale = first.ResultScale;
  auto value = std::make_unique<TExpToken>();
  value->Kind = kTokenConstant;
  value->Text = RenderExpression(&tested);
  value->SetBufferSize(kTokenMinBufferSize);
  value->AssignValue(tested);
  auto test = std::make_unique<TExpToken>();
  test->Kind = kTokenBinary;
  test->Code = kOpEqual;
  test->DataType = kFieldTypeBoolean;
  test->SetDataSize(2);
  // Taken as plain pointers before the children are moved in; moving a unique_ptr does not move
  // the token, so the links stay valid.
  column->Parent = value->Parent = test.get();
  test->Left = std::move(column);
  test->Right = std::move(value);
  test->CaseInsensitive = IsUpperLowerFunction(&tested);
  return test;
}

}  // namespace cairn
