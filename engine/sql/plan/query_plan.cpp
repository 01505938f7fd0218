// The plan text of an execution, printed from its plan value alone.
#include "engine/sql/plan/query_plan.h"

#include "engine/sql/plan/condition_tables.h"

namespace cairn {

namespace {

// Underlines the title with as many dashes as it has characters: 15 for "Tables Involved".
void Heading(PlanWriter& out, std::string_view title) {
  out.Write(title);
  out.Write(std::string(title.size(), '-'));
  out.Blank();
}

std::string TableText(const BoundTable& table) { return table.TableName + " table (" + table.CorrelationName + ")"; }

void PrintTables(const std::vector<PlanTableRows>& tables, PlanWriter& out) {
  Heading(out, "Tables Involved");
  for (const PlanTableRows& entry : tables) {
    out.Write(entry.table->TableName + " (" + entry.table->CorrelationName + ") table opened " +
              (entry.exclusive ? "exclusive" : "shared") + ", has " + std::to_string(entry.rows) + " rows");
  }
  out.Blank();
}

// Every order but kPrimaryIndex is worded as a secondary index, so a caller must have one of the
// two index orders in hand. The canned branch makes sure of it by its switch; the live branch
// relies on the plan having set it.
void PrintIndexOrder(const ResultSetPlan& result, PlanWriter& out) {
  if (result.order == ResultSetPlan::Order::kPrimaryIndex) {
    out.WriteBlock("Result set will be ordered by the primary index for the table " + result.order_table);
  } else {
    out.WriteBlock("Result set will be ordered by the secondary index " + result.order_index + " for the table " +
                   result.order_table);
  }
}

void PrintResultSet(const ResultSetPlan& result, PlanWriter& out) {
  using Rows = ResultSetPlan::Rows;
  using Order = ResultSetPlan::Order;
  Heading(out, "Result Set Generation");
  // An identity result gets the heading and nothing below it.
  if (result.kind == ResultSetPlan::Kind::kIdentity) return;
  // A live result is described by its index order alone: the row shape, grouping and merging
  // fields are not read for it.
  if (result.kind == ResultSetPlan::Kind::kLive) {
    out.WriteBlock("Result set will be live");
    out.WriteBlock("Result set will consist of one or more rows");
    PrintIndexOrder(result, out);
    return;
  }
  out.WriteBlock("Result set will be canned");
  switch (result.rows) {
    case Rows::kOneGroupedRow:
      out.Write("Result set will consist of one grouped row");
      break;
    case Rows::kGroupedRows:
      out.WriteBlock("Result set will consist of one or more grouped rows");
      out.WriteBlock("Result set will be grouped by the following column(s) using a temporary index:");
      for (const std::string& column : result.group_columns) out.Write(column);
      // HAVING is told only in the grouped-rows case; for a single grouped row its text is not
      // printed.
      if (!result.having.empty()) {
        out.Blank();
        out.WriteBlock("The expression:");
        out.WriteBlock(result.having);
        out.Write("will be applied to each grouped row in the result set after the result set is generated");
      }
      break;
    case Rows::kDistinctRows:
      out.WriteBlock("Result set will consist of one or more distinct rows");
      out.Write("Duplicate result set rows will be removed using a temporary index on all of the result set columns");
      break;
    case Rows::kRows:
      out.Write("Result set will consist of one or more rows");
      break;
  }
  // Each case above ends with a plain Write, so this one blank line closes whichever was taken
  // before the order is told.
  out.Blank();
  switch (result.order) {
    case Order::kPrimaryIndex:
    case Order::kSecondaryIndex:
      PrintIndexOrder(result, out);
      break;
    case Order::kTemporaryIndex:
      out.WriteBlock(std::string("Result set will be ordered by the following column(s) using a ") +
                     (result.order_no_case ? "case-insensitive" : "case-sensitive") + " temporary index:");
      for (const std::string& column : result.order_columns) out.Write(column);
      out.Blank();
      break;
    case Order::kGroupingIndex:
      out.WriteBlock("Result set will be ordered by the temporary index created for the grouping");
      break;
    case Order::kNone:
      break;
  }
  if (result.merged) {
    out.WriteBlock(
        "Result set will be merged with another result set by the UNION, INTERSECT, or EXCEPT operations, and any "
        "distinct merging will use a temporary index");
  }
}

// The closing sentence is built first, by place, and then printed after the expression it speaks
// of.
void PrintCondition(const PlacedCondition& condition, PlanWriter& out) {
  const std::string table_text = TableText(*condition.table);
  std::string tail;
  switch (condition.place) {
    // Only this case reads the level, the rewritten flag, the covered count and the cost. With
    // covered 12 and cost 4096 the line has "covers 12 rows or index keys, costs 4096 bytes".
    case PlacedCondition::Place::kBeforeJoins:
      tail = condition.rewritten ? "has been rewritten and is " : "is ";
      tail += std::string(OptimizationText(condition.level)) + ", covers " + std::to_string(condition.covered) +
              " rows or index keys, costs " + std::to_string(condition.cost) + " bytes, and will be applied to the " +
              table_text + " before any joins";
      break;
    case PlacedCondition::Place::kOnEachRow:
      // The level is fixed here: a part checked row by row is told as un-optimised whatever
      // condition.level holds.
      tail = "is " + std::string(OptimizationText(kUnOptimized)) +
             " and will be applied to each candidate row in the " + table_text + " as the result set is generated";
      break;
    case PlacedCondition::Place::kOuterTarget:
      tail = "will be applied to each candidate row in the result set as the result set is generated due to the " +
             table_text + " being the target of an OUTER join";
      break;
  }
  out.WriteBlock("The expression:");
  out.WriteBlock(condition.expression);
  out.WriteBlock(tail);
}

// The declared tree is printed whatever the outcome; the reordered tree is read only for
// kReordered, so it may stay empty otherwise.
void PrintJoinOrdering(const JoinOrdering& ordering, PlanWriter& out) {
  Heading(out, "Join Ordering");
  out.WriteBlock(JoinTreeText(ordering.declared));
  // Tells that an attempt will be made, apart from the outcome below, which tells how it ended.
  // Whoever fills the plan must keep the two in agreement, as nothing here compares them.
  if (ordering.may_reorder) {
    out.Write("Optimizer will attempt to re-order the joins to a more optimal order");
    out.WriteBlock(
        "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the optimizer to leave the joins in "
        "their declared order");
  }
  switch (ordering.outcome) {
    case JoinOrdering::Outcome::kReordered:
      Heading(out, "Optimized Join Ordering");
      out.WriteBlock(JoinTreeText(ordering.reordered));
      break;
    case JoinOrdering::Outcome::kNotAttempted:
      out.WriteBlock(
          "The joins have not been attempted to be optimized due to the inclusion of the NOJOINOPTIMIZE clause");
      break;
    case JoinOrdering::Outcome::kAlreadyOptimal:
      out.WriteBlock("The joins are already in optimal order and cannot be optimized any further");
      break;
  }
}

// How each join is executed, the joins from a table before those below them: the order in which
// the walk first steps them.
void PrintJoinSteps(const QueryPlan& plan, const BoundTable& owner, PlanWriter& out) {
  // Goes depth first: when A joins B and C, and B joins D, the steps come out as B, D, C. The
  // recursion ends because the plan's joins form a tree; a circle would never finish.
  for (const PlannedJoin& join : plan.JoinsOf(owner)) {
    if (join.text) {
      const JoinStepText& text = *join.text;
      // Both notes speak of the join condition, so they are left out with it when the join has
      // none.
      if (!text.condition.empty()) {
        if (text.text_search) {
          out.WriteBlock(
              "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O "
              "costs");
        }
        if (text.uses_not) {
          out.WriteBlock(
              "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the "
              "need for an additional record scan to remove deleted records");
        }
        out.WriteBlock("The expression:");
        out.WriteBlock(text.condition);
        std::string line = text.rewritten ? "has been rewritten and is " : "is ";
        line += OptimizationText(text.level);
        // Tests whether a cost was noted, not its value: a cost of 0 is still printed, while an
        // absent one leaves the phrase out.
        if (text.cost) line += " and is estimated to cost " + std::to_string(*text.cost) + " bytes per candidate row";
        out.WriteBlock(line);
      }
      // Independent of the condition above: a join can have a scan condition alone, both, or
      // neither.
      if (!text.scan.empty()) {
        out.WriteBlock("The expression:");
        out.WriteBlock(text.scan);
        out.WriteBlock(std::string("is ") + std::string(OptimizationText(kUnOptimized)));
      }
    }
    // Stands outside the check for a text, so a join without one still has the joins below it
    // printed.
    PrintJoinSteps(plan, *join.joined, out);
  }
}

void PrintSubQueryTest(const SubQueryTestText& test, PlanWriter& out) {
  Heading(out, "Sub-Query Execution");
  out.WriteBlock("The expression:");
  out.WriteBlock(test.expression);
  out.WriteBlock("is " + std::string(OptimizationText(test.level)) + " and is estimated to cost " +
                 std::to_string(test.cost) + " bytes per candidate row");
}

}  // namespace

// Without a driver there is no tree to tell, and the text is empty. Links are told in the order
// the view lists them.
std::string JoinTreeText(const JoinTreeView& tree) {
  if (tree.driver == nullptr) return {};
  std::string text =
      "The driver table is the " + tree.driver->TableName + " table (" + tree.driver->CorrelationName + ")";
  for (const JoinTreeView::Link& link : tree.links) {
    // The last parenthesis is left open here; each of the three branches below begins by closing
    // it.
    text += "\n\nThe " + link.owner->TableName + " table (" + link.owner->CorrelationName + ") is joined to the " +
            link.joined->TableName + " table (" + link.joined->CorrelationName;
    // A placeholder is told by its join type alone, even if the link carries condition or scan
    // text.
    if (link.kind == kJoinCartesian) {
      text += ") with a " + std::string(JoinTypeText(link.kind));
    } else if (!link.condition.empty() || !link.scan.empty()) {
      text += ") with the " + std::string(JoinTypeText(link.kind)) + " expression:\n\n";
      text += link.condition;
      // The two texts are joined only when both exist: "a.id = b.id" and "b.x > 5" give "a.id =
      // b.id AND b.x > 5", while either alone is printed as it is.
      if (!link.condition.empty() && !link.scan.empty()) text += " AND ";
      text += link.scan;
    } else {
      text += ")\n\n";
    }
  }
  return text;
}

// Each section is printed only if the planning noted it, so the order of the statements here is
// the order of the text. When the writer is not enabled, nothing is built at all.
void PrintPlanText(const QueryPlan& plan, PlanWriter& out) {
  if (!out.Enabled()) return;
  if (plan.tables_involved) PrintTables(*plan.tables_involved, out);
  if (plan.result_set) PrintResultSet(*plan.result_set, out);
  // Guards the heading and its notes only. The conditions that follow are printed from their own
  // lists, so a plan that fills those lists should set where_section too, or they appear without a
  // heading.
  if (plan.where_section) {
    Heading(out, "WHERE Clause Execution");
    if (plan.where_text_search) {
      out.WriteBlock(
          "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs");
    }
    if (plan.where_not) {
      out.WriteBlock(
          "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need "
          "for an additional record scan to remove deleted records");
    }
  }
  // These parts were placed before the join order was chosen, so they come ahead of the ordering
  // section; the later ones follow it.
  for (const PlacedCondition& condition : plan.optimized_conditions) PrintCondition(condition, out);
  if (plan.join_ordering) PrintJoinOrdering(*plan.join_ordering, out);
  for (const PlacedCondition& condition : plan.other_conditions) PrintCondition(condition, out);
  if (!plan.scan_expression.empty()) {
    Heading(out, "Scan Expression Execution");
    out.WriteBlock("The expression:");
    out.WriteBlock(plan.scan_expression);
    out.WriteBlock(
        "is UN-OPTIMIZED and will be applied to each candidate row in the result set as the result set is generated");
  }
  // Two questions in one value: whether it is present decides if the section is printed, and the
  // bool inside decides the wording. A held false still prints the section.
  if (plan.join_costs) {
    Heading(out, "Join Execution");
    if (*plan.join_costs) {
      out.Write("Costs ARE being taken into account when executing this join");
      out.WriteBlock(
          "Remove the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to stop "
          "considering costs when optimizing this join");
    } else {
      out.Write("Costs ARE NOT being taken into account when executing this join");
      out.WriteBlock(
          "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the optimizer to consider costs "
          "when optimizing this join");
    }
    // A plan without tables has no driver to start from, so the section then ends with the note on
    // costs.
    if (plan.Driver() != nullptr) PrintJoinSteps(plan, *plan.Driver(), out);
  }
  for (const SubQueryTestText& test : plan.sub_query_tests) PrintSubQueryTest(test, out);
}

}  // namespace cairn
