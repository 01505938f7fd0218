// The join order planner on tables and conditions given as facts.
#include "engine/sql/plan/join_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace cairn {
namespace {

// "2 1<0 0<1 3<2+4": table 2 first, then table 1 led into by condition 0, ..., table 3 led into by
// condition 2 with condition 4 checked on its rows.
std::string Render(const JoinPlan& plan) {
  std::string text;
  for (const JoinStep& step : plan.steps) {
    if (!text.empty()) text += ' ';
    text += std::to_string(step.table);
    // The lead is tested as an optional, not by its value, because condition 0 is a valid lead.
    if (step.lead) text += "<" + std::to_string(*step.lead);
    for (size_t check : step.checks) text += "+" + std::to_string(check);
  }
  return text;
}

PlanCondition Between(std::initializer_list<size_t> tables, Access access = Access::kEquality) {
  PlanCondition condition;
  for (size_t table : tables) condition.tables.Add(table);
  // The same access is set for tables 0 to 7, whether the condition reads them or not; the planner
  // takes a table past the end of this list as kOther.
  condition.access.assign(8, access);
  return condition;
}

TEST(JoinPlan, EachNextTableIsOneTheConditionsConnect) {
  struct Case {
    const char* name;
    std::vector<PlanTable> tables;
    std::vector<PlanCondition> conditions;
    std::optional<size_t> driver;
    const char* plan;
  };
  // Key searches work in one direction here: the condition is kOther into table 0 and kKeySearch
  // into table 2, so the choice of driver decides whether the index helps.
  PlanCondition key_into_2 = Between({0, 2}, Access::kOther);
  key_into_2.access[2] = Access::kKeySearch;
  PlanCondition key_into_1 = Between({0, 1}, Access::kOther);
  key_into_1.access[1] = Access::kKeySearch;
  PlanCondition key_from_1_into_2 = Between({1, 2}, Access::kOther);
  key_from_1_into_2.access[2] = Access::kKeySearch;
  // Costs behind two cases without a given driver. For the narrowed table, 100 rows count as 33:
  // driver 2 costs 33 + 33*60 + 33*40 = 3333, against 3760 for driver 0 and 4440 for driver 1. For
  // the key searches, 1000 narrowed rows count as 333 and each search adds 333 more, 999 in all,
  // while driver 1 must read table 0 whole for each of its 100 rows.
  const Case cases[] = {
      {"a chain listed out of order starts at its smallest table",
       {{100}, {100}, {10}, {100}},
       {Between({2, 3}), Between({0, 1}), Between({1, 2})},
       std::nullopt,
       "2 1<2 0<1 3<0"},
      {"a key search is preferred to other conditions",
       {{50}, {50}, {50}},
       {Between({0, 1}, Access::kOther), key_into_2},
       0,
       "0 2<1 1<0"},
      {"of two equally connected tables the smaller comes first",
       {{50}, {90}, {20}},
       {Between({0, 1}), Between({0, 2})},
       0,
       "0 2<1 1<0"},
      {"a table no condition connects comes when none else is left",
       {{10}, {20}, {30}},
       {Between({0, 2})},
       0,
       "0 2<0 1"},
      {"a condition over three tables is checked when the last of them is read",
       {{10}, {10}, {10}},
       {Between({0, 1}), Between({0, 1, 2}, Access::kOther), Between({1, 2})},
       0,
       "0 1<0 2<2+1"},
      {"conditions of its own make a table the driver",
       {{40}, {60}, {100, true}},
       {Between({0, 1}), Between({1, 2})},
       std::nullopt,
       "2 1<1 0<0"},
      {"a driver from which key searches find the rest beats a smaller one that must read tables whole",
       {{1000, true}, {100}, {100}},
       {key_into_1, key_from_1_into_2},
       std::nullopt,
       "0 1<0 2<1"},
      {"the driver given stays first", {{1000}, {5}, {5}}, {Between({0, 1}), Between({1, 2})}, 0, "0 1<0 2<1"},
      {"two conditions between the same tables: one leads, the other is checked",
       {{10}, {10}, {10}},
       {Between({0, 1}), Between({0, 1}, Access::kIndexed), Between({1, 2})},
       0,
       "0 1<1+0 2<2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(PlanJoinOrder(c.tables, c.conditions, c.driver)), c.plan) << c.name;
  }
}

// Table 2 is the smallest and would drive a free choice, yet table 0 stays first. Conditions 0 and
// 3 both become ready at table 3: the equality leads and the kOther one is checked.
TEST(JoinPlan, InTheGivenOrderOnlyTheConditionsArePlaced) {
  const std::vector<PlanTable> tables{{100}, {100}, {10}, {100}};
  const std::vector<PlanCondition> conditions{Between({2, 3}), Between({0, 1}), Between({1, 2}),
                                              Between({0, 3}, Access::kOther)};
  EXPECT_EQ(Render(PlanJoinOrder(tables, conditions, std::nullopt, true)), "0 1<1 2<2 3<0+3");
}

TEST(JoinPlan, ManyTablesInAChainAreReadAlongIt) {
  // Sixty tables, each connected to the next, listed backwards: every step has its lead.
  std::vector<PlanTable> tables(60, PlanTable{100});
  std::vector<PlanCondition> conditions;
  // The condition into table i sits at index 59 - i, so following the chain can't come from the
  // order of the list. Only one unread table is connected at each step, which leaves a single
  // valid order from driver 0.
  for (size_t i = 59; i > 0; --i) conditions.push_back(Between({i - 1, i}));
  const JoinPlan plan = PlanJoinOrder(tables, conditions, 0);
  // Stops the test on a short plan, before the loop indexes past its end.
  ASSERT_EQ(plan.steps.size(), 60u);
  for (size_t i = 1; i < 60; ++i) {
    EXPECT_EQ(plan.steps[i].table, i);
    // Holds for tables 8 and up as well: their access falls back to kOther, which still ranks
    // above having no condition at all.
    EXPECT_TRUE(plan.steps[i].lead.has_value());
    EXPECT_TRUE(plan.steps[i].checks.empty());
  }
}

}  // namespace
}  // namespace cairn
