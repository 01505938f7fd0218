// The WHERE and join optimizer of SELECT (and of the statements that change rows through a
// SELECT-like FROM): which parts of WHERE become joins, which become filters on one table before
// any join and which are evaluated on every candidate row; how JOIN ... ON clauses attach to the
// tree of tables; RIGHT OUTER joins turned around; and the order in which the tables nest.
//
// Tables are sets of slots (table_set.h); a part "belongs to one table" when every column in
// it is that table's. What it decides for an execution goes into the execution's QueryPlan, with
// what the plan sections "WHERE Clause Execution" and "Join Ordering" tell of it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/plan/query_plan.h"
#include "engine/sql/plan/table_set.h"

namespace cairn {

class JoinLinks;

// The plan text's names of an optimisation level and of a join kind.
std::string_view OptimizationText(uint8_t level);
std::string_view JoinTypeText(uint8_t kind);

// The tables an expression refers to, by slot.
struct ExpressionTableSet {
  TableSet tables;
  bool spans = false;  // the tables are combined in a way no single table can take
};
ExpressionTableSet ExpressionTables(const TExpToken* expression);
// Merges two table sets; differ tells that the result holds more than either.
TableSet MergeTables(const TableSet& a, const TableSet& b, bool& differ);
bool IsSqlComparison(const TExpToken& token);  // = <> > < >= <=
// Turns every comparison with a column on its right side only, through AND, OR and NOT, so that
// the column stands on the left (the operator mirrored): each then reads as the cursor rates and
// serves a comparison by an index, whichever side the constant was written on.
void PutColumnsFirst(TExpToken& tree);
// An AND/OR tree holding a comparison whose two sides have columns of different tables.
bool HasJoinComparison(const TExpToken* expression);
// Whether a column of the table appears in the tree.
bool HasColumnOf(const TExpToken* tree, const BoundTable& table);
// The table of the first column of a tree (depth first), nullptr when none.
BoundTable* FirstColumnTable(const TExpToken* tree);

// How a table is read for a comparison of one of its columns with a value (a constant of a WHERE
// range, or the current value of tables read before it in a join): through the index that leads
// with the column, by key search or range when column and value are integers, else by filtering
// its rows. Planning, WHERE ranges and join key searches all take the table's path from here.
struct ColumnAccess {
  int32_t index = -1;       // the index leading with the column, -1 when none
  bool key_search = false;  // the index finds the rows by key (integer column and value)
};
ColumnAccess AccessPathFor(const BoundTable& table, const TExpToken& column, const TExpToken& value);

// A join's condition as a filter of its joined table: the joined table's columns stay, every
// other part becomes a constant operand that takes the current value of what it stands for
// (outer, when given, receives them); a comparison reads the joined table on its left.
struct JoinOuterOperand {
  TExpToken* constant;
  const TExpToken* source;
};
std::unique_ptr<TExpToken> BuildJoinFilter(const TExpToken& condition, const BoundTable& joined,
                                           std::vector<JoinOuterOperand>* outer = nullptr);
// The optimisation level of the condition as a filter of the joined table.
uint8_t JoinConditionLevel(const TExpToken& condition, const BoundTable& joined);
// Swaps the sides of every comparison of the tree: the condition of a join read the other way.
void ReverseComparisons(TExpToken& condition);

// Plans a bound query: attaches the JOIN ... ON clauses, turns RIGHT OUTER joins around, orders
// connected tables, splits WHERE into joins, table filters and the rest, and distributes the join
// conditions. Nothing to do for a live SELECT, SELECT @@IDENTITY, or a statement that reads no rows.
void PlanQuery(PreparedQuery& query);

// Plans one execution of a bound query before it runs, with this execution's parameter values and
// rows: drops the previous run's filters, types the conditions (and a change's values) again, puts
// the WHERE parts on the tables as filters and ranges and orders the joins. The plan value returned
// is what the run follows; when a plan text is wanted it also holds what the plan sections tell
// (the tables involved, the result set's shape, WHERE, joins), for PrintPlanText.
QueryPlan PlanSelectRun(PreparedQuery& query);
QueryPlan PlanRowChangeRun(PreparedQuery& query);  // UPDATE and DELETE
QueryPlan PlanInsertRun(PreparedQuery& query);

class WhereOptimizer {
 public:
  explicit WhereOptimizer(PreparedQuery& query) : query_(query), explain_(query.Context().Plan->Enabled()) {}

  // What PlanQuery does, in this order.
  void Plan();

  // ---- Preparation, in this order.
  void ChainPlaceholderJoins();
  void AssignJoinExpressions();
  void ConvertRightJoins();
  void SplitWhere();
  void SortTablesByPosition();
  void PruneJoins();
  // Three or more tables listed with commas or inner JOINs: orders them from the WHERE and ON
  // conditions, each next table one that a condition connects to those before it (an equality
  // on an indexed column first), and places every condition over several tables on the first
  // table at which all of them are read. True when it did; the remaining WHERE is then split as
  // usual.
  bool PlanConnectedOrder();

  // ---- One execution (execution_plan.cpp), in this order.
  void PlanSelectRun();
  void PlanRowChangeRun();
  void PlanInsertRun();
  // The plan value the execution's planning made.
  QueryPlan TakePlan() { return std::move(plan_); }

  // The joins of a value, for the plan text.
  JoinTreeView JoinTree(const JoinLinks& links) const;

 private:
  // Forgets what a previous run's WHERE placement found (filters applied and their costs) and
  // takes its filters and ranges off the tables.
  void StartRun() {
    optimised_cost_ = 0;
    optimised_ = false;
  }
  void DropRunFilters();
  // Types the conditions again with the parameters' values; a change's assigned values too.
  void ReverifyWithParameters();
  void ReverifyValues();
  void NoteTablesInvolved();
  void NoteCannedResult();
  // The WHERE passes, the join order, each join's access path, and what the plan text tells of the
  // scan expression and the join.
  void ApplyConditions();
  // The order of this execution's joins, from the prepared ones: driven from a smaller table when
  // that keeps the joins' conditions as optimised; links is left as it was when none pays.
  void OrderJoins(JoinLinks& links);
  // Each join's way of reading its joined table (PlannedJoin::access in QueryPlan::joins), once the join order and
  // the WHERE ranges of the execution stand: an equality of an indexed integer column of the
  // joined table with a value of the tables before it is served by a key search on that index
  // rather than a filter rebuilt for every outer row, unless a WHERE range reads the table.
  void ChooseJoinAccess();
  // Pass 1 installs the optimised single-table filters, pass 0 the rest.
  void ApplyWhere(int pass);
  void NoteWhereSection();
  // Notes where a WHERE part (as written) went, in the pass that placed it.
  void NotePlaced(const TExpToken& part, int pass, PlacedCondition placed);

  enum class Split : uint8_t { kStays, kConsumed };
  Split SplitNode(std::unique_ptr<TExpToken>& node);
  Split SplitComparison(std::unique_ptr<TExpToken>& node);
  void MoveToScan(std::unique_ptr<TExpToken>& node);
  bool IsInnerJoinTarget(const BoundTable& table) const;
  BoundTable* JoiningTable(uint8_t kind, const BoundTable& table) const;
  bool ChainHasJoinKind(uint8_t kind, const BoundTable& table) const;
  BoundTable* ChainRoot(BoundTable& table) const;
  bool ReachesByInnerJoin(const BoundTable& from, const BoundTable& to) const;
  // The table of a one-table set; the first table for an empty one.
  BoundTable* FindTable(const TableSet& tables) const;
  // Moves the parts of a join's condition that belong elsewhere: to the query's WHERE, or to the
  // scan condition of a table. A join turned around to take a RIGHT OUTER join keeps its parts
  // with it, except those that read a table now read after its joined table.
  void DistributeCondition(TJoin& join, bool turned_around);
  enum class Outcome : uint8_t { kKept, kMovedToWhere, kMovedToScan };
  struct DistributeAt {
    bool inside_or = false;
    bool whole = false;  // the part is the join's whole condition
    bool turned_around = false;
  };
  Outcome Distribute(TJoin& join, std::unique_ptr<TExpToken>& part, DistributeAt at);
  // Of the query's tables a part reads, the one read last (the deepest in the join tree).
  BoundTable* LastReadTable(const TExpToken& part) const;
  void NumberTables();
  void ApplyToTable(const TExpToken& part, BoundTable& table, int pass);
  // A comparison or BETWEEN of an indexed integer column with constants: set as a range on that
  // index (the table is then read in that index's order); false when the part is no such one.
  bool ApplyAsRange(const TExpToken& prepared, BoundTable& table);
  void AddPostJoin(const TExpToken& prepared);

  PreparedQuery& query_;
  // The joins turned around to take a RIGHT OUTER join (when prepared).
  std::vector<const TJoin*> turned_around_;
  // This run's WHERE placement: the cost of the filters applied before any joins, and whether any was.
  int64_t optimised_cost_ = 0;
  bool optimised_ = false;
  // Whether the plan text is wanted: what it tells is noted only then.
  bool explain_ = false;
  QueryPlan plan_;
};

}  // namespace cairn
