// The order in which the tables of a join are read, chosen from what is known of the tables and
// of the conditions between them; a value, apart from the tables and expressions it was made for.
//
// Tables are numbered 0..n-1 in FROM order and sets of them are bit masks. Each condition names the
// set of tables it reads and, per table, how well it leads into that table once the others of its
// set are read (an equality with a key search on an index is best). From a driver, step by step,
// the next table is the one that a condition connects best to those already read (the smaller one
// on a tie), or the smallest when none is connected. Each condition is checked at the first step
// at which every table it reads has a row: one of them leads into the step's table, the rest are
// checked on its rows. Unless the driver is given, every table is tried as the driver and the order
// with the fewest rows read by a rough estimate is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/sql/plan/table_set.h"

namespace cairn {

constexpr size_t kMaxPlannedTables = 64;

// How a condition leads into a table.
enum class Access : int8_t {
  kOther = 0,      // a condition that is no equality, or reads the table on both sides
  kEquality = 1,   // an equality, without an index of the table behind it
  kIndexed = 2,    // an equality on an indexed column of the table
  kKeySearch = 3,  // an equality on an indexed integer column: the rows are found by a key search
};

struct PlanTable {
  int64_t rows = 0;
  bool narrowed = false;  // conditions of its own cut its rows (taken as a third)
};

struct PlanCondition {
  TableSet tables;
  std::vector<Access> access;  // per table (kOther for tables not listed)
};

struct JoinStep {
  size_t table = 0;
  std::optional<size_t> lead;  // the condition that leads into the table
  std::vector<size_t> checks;  // the other conditions checked on its rows
};

struct JoinPlan {
  std::vector<JoinStep> steps;  // the driver first; it has no conditions
};

// The plan of the tables and conditions; with a driver given, that table is read first. In the
// given order (when the statement asks for its joins to be left as written) the tables are read in
// FROM order and only the placing of the conditions is planned.
JoinPlan PlanJoinOrder(const std::vector<PlanTable>& tables, const std::vector<PlanCondition>& conditions,
                       std::optional<size_t> driver, bool given_order = false);

}  // namespace cairn
