// A join's condition as the execution reads it: turned around for a link read the other way, rated
// for its joined table, and made into the filter of its joined table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sql/bind/prepared_query.h"

namespace cairn {

// A join's condition as a filter of its joined table, made when the execution is planned: the
// joined table's columns stay, every other part becomes a constant operand that takes the current
// value of what it stands for (the tables read before the join) at each step of the join; a
// comparison reads the joined table on its left.
struct JoinFilter {
  struct Operand {
    std::vector<size_t> path;     // where the constant stands in the tree: 0 Left, 1 Right, 2 + i argument i
    TExpToken* source = nullptr;  // the part of the join's condition whose value it takes
  };
  std::unique_ptr<TExpToken> tree;
  std::vector<Operand> operands;
};
JoinFilter BuildJoinFilter(const TExpToken& condition, const BoundTable& joined);
// The token a path leads to from the root; nullptr when it leads nowhere.
TExpToken* FollowPath(TExpToken* root, const std::vector<size_t>& path);

// The optimisation level of the condition as a filter of the joined table.
uint8_t JoinConditionLevel(const TExpToken& condition, const BoundTable& joined);
// Swaps the sides of every comparison of the tree: the condition of a join read the other way.
void ReverseComparisons(TExpToken& condition);
// A copy of a link's condition as read from `owner`: turned around when the link is read the
// other way; nullptr when it has none.
std::unique_ptr<TExpToken> ConditionAsRead(const TJoin& link, bool reversed);

}  // namespace cairn
