// Preparing and executing by statement kind: SELECT binds through select_binding.cpp and runs
// through select_executor.cpp; the other kinds bind through change_binding.cpp and run through
// change_executor.cpp. Both plan through query_preparation.cpp when prepared, and each execution
// through execution_plan.cpp before it runs.
#include "engine/sql/statement_dispatch.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/database/database_rights.h"
#include "engine/sql/plan/execution_plan.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/plan/query_preparation.h"
#include "engine/sql/run/change_executor.h"
#include "engine/sql/run/select_executor.h"

namespace cairn {

namespace {

void Prepare(PreparedQuery& query) {
  const TDataQuery& parsed = query.Parsed();
  for (const auto& sub : parsed.SubQueries) Prepare(query.AddSubQuery(*sub));
  for (const auto& partner : parsed.PartnerQueries) Prepare(query.AddPartner(*partner));
  if (query.IsSelect()) {
    query.PrepareSelect();
  } else {
    query.PrepareChange();
  }
  PlanQuery(query);
}

// The right the statement's kind needs on the table it writes or makes; none for a kind that
// writes no table (the transaction statements).
std::optional<DatabaseRight> TargetRight(const TDataQuery& parsed) {
  // SELECT ... INTO makes a table, as CREATE TABLE does.
  if (parsed.Kind == kStatementSelect && !parsed.TargetTableName.empty()) return DatabaseRight::kCreate;
  const int32_t right = StatementRightNumber(parsed.Kind);
  if (right < 0) return std::nullopt;
  return static_cast<DatabaseRight>(right);
}

// A change that may remove rows the client agreed to lose (asked with the data-lost flag): a
// unique index over repeats keeps one row of each, an alteration leaves out the rows it cannot
// carry (a repeated key, a failed validity check). Those rows go as a delete would take them.
bool MayDropRows(const PreparedQuery& query) {
  const TDataQuery& parsed = query.Parsed();
  if (!query.Context().Wanted.data_lost_wanted) return false;
  if (parsed.Kind == kStatementAlterTable) return true;
  if (parsed.Kind != kStatementCreateIndex) return false;
  const std::vector<IndexDescriptor>& indexes = query.Target().definition.Secondaries;
  return !indexes.empty() && indexes.front().Unique();
}

void WritePlanHead(PlanWriter& plan, const PreparedQuery& query) {
  const TDataQuery& parsed = query.Parsed();
  std::string text = MaskStatementSecrets(parsed.StatementText);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (query.Parent() == nullptr) {
    plan.Rule('=');
    plan.Write("SQL statement (Executed with 4.29 Build 4)");
    plan.Rule('=');
    plan.Blank();
  } else {
    plan.Rule('-');
    plan.Write(parsed.SetOperation != kSetOperationNone ? std::string(SetOperationText(parsed.SetOperation)) + " query"
                                                        : std::string("Sub-query"));
    plan.Rule('-');
    plan.Blank();
  }
  plan.WriteBlock(text);
}

void WritePlanFoot(PlanWriter& plan, const QueryRun& run) {
  if (run.Parent() != nullptr) {
    plan.Rule('-');
    plan.Blank();
    return;
  }
  plan.Rule('=');
  char number[64];
  std::snprintf(number, sizeof(number), "%.15g", run.ExecutionTime());
  plan.Write(">>>>> " + std::to_string(run.RowsAffected()) + " rows affected in " + number + " seconds");
  plan.Rule('=');
}

}  // namespace

std::unique_ptr<PreparedQuery> PrepareQuery(StatementContext& context, const TDataQuery& parsed) {
  auto prepared = std::make_unique<PreparedQuery>(context, parsed, nullptr);
  Prepare(*prepared);
  CheckRights(*prepared);
  return prepared;
}

void CheckRights(const PreparedQuery& query) {
  const TDataSession& session = query.Context().Session();
  const TDataQuery& parsed = query.Parsed();
  const std::optional<DatabaseRight> target_right = TargetRight(parsed);
  // INSERT, UPDATE and DELETE write the first table of their FROM list, and read the others.
  const bool changes_rows =
      parsed.Kind == kStatementInsert || parsed.Kind == kStatementUpdate || parsed.Kind == kStatementDelete;
  for (const auto& table : query.Tables()) {
    const bool written = changes_rows && table->FromNumber == 1;
    session.CheckRight(*table->Directory, written ? *target_right : DatabaseRight::kRead, table->TableName);
  }
  for (const auto& table : query.AutoIncTables()) session.CheckRight(table->Directory(), DatabaseRight::kRead);
  const TableStatementTarget& target = query.Target();
  if (target.directory != nullptr && target_right) {
    const RightsNeed need = Need(*target_right).And(MayDropRows(query) ? RightBit(DatabaseRight::kDelete) : 0);
    session.CheckRights(*target.directory, need, target.table_name);
  }
  // A transaction holds its tables (all of them when it names none) against every other writer.
  if (parsed.Kind == kStatementStartTransaction) {
    const TDataDirectory& database = *query.Context().Database;
    if (!parsed.TransactionTables || parsed.TransactionTables->empty()) session.CheckRights(database, kWriteNeed);
    if (parsed.TransactionTables) {
      for (const std::string& table : *parsed.TransactionTables) session.CheckRights(database, kWriteNeed, table);
    }
  }
  for (const auto& sub : query.SubQueries()) CheckRights(*sub);
  for (const auto& partner : query.Partners()) CheckRights(*partner);
}

std::unique_ptr<QueryRun> MakeQueryRun(PreparedQuery& query) { return std::make_unique<QueryRun>(query); }

bool ExecuteQuery(QueryRun& run) {
  PreparedQuery& query = run.Query();
  PlanWriter& plan = *query.Context().Plan;
  if (run.Parent() == nullptr) CheckRights(query);
  const bool timed = query.Context().Wanted.timing_wanted || plan.Enabled();
  const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  // The frame of the plan costs as much as a small statement: it is written only when asked for.
  if (plan.Enabled()) WritePlanHead(plan, query);
  for (const auto& sub : run.SubQueries()) {
    if (!ExecuteQuery(*sub)) return false;
  }
  for (const auto& partner : run.Partners()) {
    if (!ExecuteQuery(*partner)) return false;
  }
  // Each execution is planned before it runs: the filters, ranges and join order that suit this
  // execution's parameter values and rows, or the last execution's plan where nothing it was made
  // from changed (plan/kept_plan.h). Its plan text is printed from the plan before the run.
  const SubQueryResults results = [&run](const PreparedQuery& sub) -> SqlCursor* {
    const QueryRun* sub_run = run.RunOf(sub);
    return sub_run != nullptr ? sub_run->ResultCursor() : nullptr;
  };
  bool done = true;
  switch (query.Parsed().Kind) {
    case kStatementSelect: {
      const QueryPlan& run_plan = run.Plan().PlanFor(query, [&] { return PlanSelectRun(query, results); });
      PrintPlanText(run_plan, plan);
      done = SelectExecutor(run, run_plan).Run();
      break;
    }
    case kStatementUpdate:
    case kStatementDelete: {
      const QueryPlan& run_plan = run.Plan().PlanFor(query, [&] { return PlanRowChangeRun(query, results); });
      PrintPlanText(run_plan, plan);
      done = RunChange(run, run_plan);
      break;
    }
    case kStatementInsert: {
      // Not a std::optional: its empty storage is cleared on every run as a plan would be.
      std::unique_ptr<QueryPlan> planned;
      const QueryPlan& run_plan = PlanInsertRun(query, planned);
      PrintPlanText(run_plan, plan);
      done = RunChange(run, run_plan);
      break;
    }
    default:
      done = RunChange(run);
      break;
  }
  run.FinishExecution(timed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : 0);
  if (plan.Enabled()) WritePlanFoot(plan, run);
  return done;
}

}  // namespace cairn
