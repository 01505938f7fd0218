// Preparing and executing by statement kind: SELECT binds through select_binding.cpp and runs
// through select_executor.cpp; the other kinds bind through change_binding.cpp and run through
// change_executor.cpp. Both plan through where_optimizer.cpp when prepared, and each execution
// through execution_plan.cpp before it runs.
#include "engine/sql/statement_dispatch.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/sql/plan/plan_text.h"
#include "engine/sql/plan/where_optimizer.h"
#include "engine/sql/run/change_executor.h"
#include "engine/sql/run/result_table.h"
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
  if (query.HasResultTable()) ResultTable(query).Create();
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

void WritePlanFoot(PlanWriter& plan, const PreparedQuery& query) {
  if (query.Parent() != nullptr) {
    plan.Rule('-');
    plan.Blank();
    return;
  }
  plan.Rule('=');
  char number[64];
  std::snprintf(number, sizeof(number), "%.15g", query.ExecutionTime());
  plan.Write(">>>>> " + std::to_string(query.RowsAffected()) + " rows affected in " + number + " seconds");
  plan.Rule('=');
}

}  // namespace

std::unique_ptr<PreparedQuery> PrepareQuery(StatementContext& context, const TDataQuery& parsed) {
  auto prepared = std::make_unique<PreparedQuery>(context, parsed, nullptr);
  Prepare(*prepared);
  return prepared;
}

bool ExecuteQuery(PreparedQuery& query) {
  const auto start = std::chrono::steady_clock::now();
  PlanWriter& plan = *query.Context().Plan;
  // The frame of the plan costs as much as a small statement: it is written only when asked for.
  if (plan.Enabled()) WritePlanHead(plan, query);
  for (const auto& sub : query.SubQueries()) {
    if (!ExecuteQuery(*sub)) return false;
  }
  for (const auto& partner : query.Partners()) {
    if (!ExecuteQuery(*partner)) return false;
  }
  // Each execution is planned before it runs: the filters, ranges and join order that suit this
  // execution's parameter values and rows. Its plan text is printed from the plan, before the run
  // adds what only the run finds (each join's filter and key search as first used, sub-queries).
  bool done = true;
  switch (query.Parsed().Kind) {
    case kStatementSelect: {
      const QueryPlan run_plan = PlanSelectRun(query);
      PrintPlanText(run_plan, plan);
      done = SelectExecutor(query, run_plan).Run();
      break;
    }
    case kStatementUpdate:
    case kStatementDelete: {
      const QueryPlan run_plan = PlanRowChangeRun(query);
      PrintPlanText(run_plan, plan);
      done = RunChange(query, run_plan);
      break;
    }
    case kStatementInsert:
      PrintPlanText(PlanInsertRun(query), plan);
      done = RunChange(query);
      break;
    default:
      done = RunChange(query);
      break;
  }
  query.FinishExecution(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (plan.Enabled()) WritePlanFoot(plan, query);
  return done;
}

}  // namespace cairn
