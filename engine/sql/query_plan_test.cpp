// The plan value of one execution: what the run follows (join order, each table's range, filters
// and checks, each join's key search or filter, the WHERE parts checked after the joins) and what
// the plan text tells, made before anything runs; planning leaves the cursors as it found them and
// the run takes off what it put on.
#include "engine/sql/plan/query_plan.h"

#include <gtest/gtest.h>

#include "engine/expr/expression_sql_text.h"
#include "engine/sql/plan/execution_plan.h"
#include "engine/sql/sql_test_support.h"
#include "engine/sql/statement_dispatch.h"

namespace cairn {
namespace {

using sql_testing::SqlDatabase;

class QueryPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Run("CREATE TABLE Customer (CustID INTEGER, Name VARCHAR(20), PRIMARY KEY (CustID))");
    db_.Run("CREATE TABLE Orders (OrderID INTEGER, CustID INTEGER, Total INTEGER, PRIMARY KEY (OrderID))");
    db_.Run("CREATE INDEX ByCust ON Orders (CustID)");
    for (int id = 1; id <= 5; ++id) {
      db_.Run("INSERT INTO Customer VALUES (" + std::to_string(id) + ", 'Name" + std::to_string(id) + "')");
    }
    for (int id = 1; id <= 40; ++id) {
      db_.Run("INSERT INTO Orders VALUES (" + std::to_string(id) + ", " + std::to_string(1 + id % 5) + ", " +
              std::to_string(id * 10) + ")");
    }
  }

  // Prepares the statement and plans one execution of it, with or without a plan text.
  QueryPlan PlanOf(const std::string& sql, bool plan_wanted) {
    prepared_.reset();  // it binds the parse
    parser_.Settings.DatabaseName = "Company";
    parsed_ = parser_.Parse(sql);
    writer_.Reset(plan_wanted);
    context_.Database = &*database_;
    context_.Verifier = &parser_.Verifier();
    context_.Plan = &writer_;
    context_.ParameterTokens = parser_.ParameterTokens();
    prepared_ = PrepareQuery(context_, *parsed_);
    return PlanSelectRun(*prepared_);
  }

  SqlDatabase db_;
  DatabaseHandle database_ = db_.Use();
  SqlParser parser_;
  PlanWriter writer_;
  StatementContext context_;
  std::unique_ptr<TDataQuery> parsed_;
  std::unique_ptr<PreparedQuery> prepared_;
};

TEST_F(QueryPlanTest, TheRunFollowsTheJoinOrderAccessPathsAndPartsAfterTheJoinsOfTheValue) {
  const QueryPlan plan = PlanOf(
      "SELECT Name, Total FROM Customer c LEFT OUTER JOIN Orders o ON o.CustID = c.CustID WHERE o.Total > 100", false);
  ASSERT_EQ(plan.join_order.size(), 2u);
  ASSERT_EQ(plan.joins.size(), 2u);
  // Customer drives the OUTER join; Orders is found by a key search of its CustID index.
  EXPECT_EQ(plan.join_order[0]->TableName, "Customer");
  ASSERT_EQ(plan.joins[0].size(), 1u);
  const JoinAccess& access = plan.AccessOf(*plan.join_order[0], 0);
  EXPECT_TRUE(access.KeySearch());
  EXPECT_GT(access.index, 0);
  ASSERT_NE(access.value, nullptr);
  // A part on the OUTER join's target is checked on each joined row, not as a filter of Orders that
  // would leave the customers without orders joined to nothing.
  ASSERT_NE(plan.after_joins, nullptr);
  EXPECT_NE(RenderExpression(plan.after_joins.get()).find("Total"), std::string::npos);
  // A join the value does not list is read through a filter.
  EXPECT_FALSE(plan.AccessOf(*plan.join_order[1], 0).KeySearch());
}

TEST_F(QueryPlanTest, WhatThePlanTextTellsIsNotedOnlyWhenAPlanTextIsWantedAndPrintedFromTheValue) {
  const std::string sql = "SELECT Name FROM Customer c, Orders o WHERE o.CustID = c.CustID AND c.CustID > 2";
  const QueryPlan silent = PlanOf(sql, false);
  EXPECT_FALSE(silent.tables_involved.has_value());
  EXPECT_FALSE(silent.result_set.has_value());
  EXPECT_FALSE(silent.join_ordering.has_value());
  EXPECT_TRUE(silent.optimized_conditions.empty());

  const QueryPlan told = PlanOf(sql, true);
  ASSERT_TRUE(told.tables_involved.has_value());
  EXPECT_EQ(told.tables_involved->size(), 2u);
  ASSERT_TRUE(told.join_ordering.has_value());
  ASSERT_EQ(told.optimized_conditions.size(), 1u);
  EXPECT_EQ(told.optimized_conditions[0].place, PlacedCondition::Place::kBeforeJoins);
  EXPECT_EQ(told.optimized_conditions[0].table->TableName, "Customer");
  // Planning wrote nothing: the text comes from the value, printed once.
  EXPECT_TRUE(writer_.Lines().empty());
  PrintPlanText(told, writer_);
  const std::string text = writer_.Text();
  EXPECT_NE(text.find("Tables Involved"), std::string::npos);
  EXPECT_LT(text.find("WHERE Clause Execution"), text.find("Join Ordering"));
  EXPECT_NE(text.find("before any joins"), std::string::npos);
}

TEST_F(QueryPlanTest, AnExecutionsJoinOrderIsItsPlansAndLeavesThePreparedJoinsAsWritten) {
  const QueryPlan plan = PlanOf("SELECT Name, Total FROM Orders o JOIN Customer c ON o.CustID = c.CustID", false);
  // The smaller Customer table drives this execution, which reads the join the other way round and
  // finds the orders by a key search of their CustID index.
  ASSERT_EQ(plan.join_order.size(), 2u);
  ASSERT_NE(plan.Driver(), nullptr);
  EXPECT_EQ(plan.Driver()->TableName, "Customer");
  ASSERT_EQ(plan.JoinsOf(*plan.Driver()).size(), 1u);
  const PlannedJoin& join = plan.JoinsOf(*plan.Driver())[0];
  EXPECT_TRUE(join.reversed);
  EXPECT_EQ(join.joined->TableName, "Orders");
  EXPECT_TRUE(join.access.KeySearch());
  // The prepared statement keeps its joins as written, so the next execution plans from them again.
  const auto& tables = prepared_->Tables();
  EXPECT_EQ(tables.front()->TableName, "Orders");
  ASSERT_EQ(tables.front()->Joins.size(), 1u);
  EXPECT_EQ(tables.front()->Joins[0]->Joined->TableName, "Customer");
  EXPECT_EQ(RenderExpression(tables.front()->Joins[0]->Condition.get()), "o.CustID = c.CustID");
  const QueryPlan again = PlanSelectRun(*prepared_);
  EXPECT_EQ(again.Driver(), plan.Driver());
  EXPECT_TRUE(again.JoinsOf(*again.Driver())[0].reversed);
}

TEST_F(QueryPlanTest, ThePlanHoldsEachTablesRangeFiltersAndChecksAndEachJoinsFilter) {
  const QueryPlan plan = PlanOf(
      "SELECT Name, Total FROM Customer c, Orders o WHERE o.OrderID > c.CustID AND c.CustID BETWEEN 2 AND 4 AND "
      "o.Total + 0 > 100",
      false);
  const BoundTable& customer = *prepared_->FindTableByCorrelation("c");
  const BoundTable& orders = *prepared_->FindTableByCorrelation("o");
  // The primary key's range reads the customers.
  const TableAccess& customer_access = *plan.AccessOfTable(customer);
  ASSERT_TRUE(customer_access.range.has_value());
  EXPECT_EQ(customer_access.range->index, 0);
  EXPECT_TRUE(customer_access.filters.empty());
  EXPECT_EQ(customer_access.row_check, nullptr);
  // The orders' own part costs more as a filter than the range: each order is checked as it is read.
  const TableAccess& orders_access = *plan.AccessOfTable(orders);
  EXPECT_FALSE(orders_access.range.has_value());
  EXPECT_TRUE(orders_access.filters.empty());
  ASSERT_NE(orders_access.row_check, nullptr);
  EXPECT_NE(RenderExpression(orders_access.row_check.get()).find("Total"), std::string::npos);
  // The join reads the orders through a filter made when planning, whose constant takes the
  // customer's value at each step.
  ASSERT_EQ(plan.Driver(), &customer);
  const PlannedJoin& join = plan.JoinsOf(customer).at(0);
  EXPECT_FALSE(join.access.KeySearch());
  ASSERT_NE(join.access.filter.tree, nullptr);
  ASSERT_EQ(join.access.filter.operands.size(), 1u);
  const JoinFilter::Operand& operand = join.access.filter.operands[0];
  EXPECT_EQ(FollowPath(join.access.filter.tree.get(), operand.path)->Kind, kTokenConstant);
  EXPECT_EQ(RenderExpression(operand.source), "c.CustID");
  EXPECT_EQ(plan.after_joins, nullptr);
}

TEST_F(QueryPlanTest, PlanningLeavesTheCursorsAsItFoundThemAndTheRunTakesOffWhatItPutOn) {
  const std::string sql =
      "SELECT Name, Total FROM Customer c, Orders o WHERE o.OrderID > c.CustID AND c.CustID BETWEEN 2 AND 4 AND "
      "c.Name <> 'Name3' AND o.Total < 300";
  auto untouched = [&] {
    for (const auto& table : prepared_->Tables()) {
      SqlCursor& cursor = *table->Cursor;
      EXPECT_FALSE(cursor.Filtered()) << table->CorrelationName;
      EXPECT_EQ(cursor.GetRecordCount(), cursor.GetTotalRecordCount()) << table->CorrelationName;
    }
  };
  for (const bool plan_wanted : {false, true}) {
    PlanOf(sql, plan_wanted);
    std::vector<uint8_t> indexes;
    for (const auto& table : prepared_->Tables()) indexes.push_back(table->Cursor->IndexNumber());
    untouched();
    auto run = MakeQueryRun(*prepared_);
    for (int execution = 0; execution < 2; ++execution) {
      ASSERT_TRUE(ExecuteQuery(*run));
      // Customers 2 and 4, each with the orders numbered above it and totalling less than 300.
      EXPECT_EQ(run->RowsAffected(), 27 + 25);
      untouched();
      for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(prepared_->Tables()[i]->Cursor->IndexNumber(), indexes[i]);
    }
  }
}

}  // namespace
}  // namespace cairn
