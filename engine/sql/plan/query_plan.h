// The plan of one execution as a value: what the plan stage decided for this execution's parameter
// values and rows, and what the run stage follows without deciding anything of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sql/bind/prepared_query.h"

namespace cairn {

// How a join reads its joined table for each row of the tables before it (AccessPathFor): by key
// search on `index`, where its field `field` equals `value` (a part of the join's condition), or
// by a filter built from the join's condition when `index` is -1.
struct JoinAccessPath {
  int32_t index = -1;
  int16_t field = 0;
  TExpToken* value = nullptr;

  bool KeySearch() const { return index >= 0; }
};

struct QueryPlan {
  // The tables in the order they are read, the driver first (the statement's table order once the
  // joins are ordered).
  std::vector<const BoundTable*> join_order;
  // Per table of join_order, the access path of each of its joins, by their place in
  // BoundTable::Joins.
  std::vector<std::vector<JoinAccessPath>> join_access;

  // The access path of the owner's join k; a filter when the plan has none for it.
  const JoinAccessPath& AccessOf(const BoundTable& owner, size_t k) const {
    static const JoinAccessPath kFilter;
    for (size_t i = 0; i < join_order.size(); ++i) {
      if (join_order[i] == &owner) return k < join_access[i].size() ? join_access[i][k] : kFilter;
    }
    return kFilter;
  }
};

}  // namespace cairn
