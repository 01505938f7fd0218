// The split of a query's WHERE when it is prepared: each comparison of columns of two tables
// becomes the condition of an INNER join between them (the tables renumbered or the tree re-rooted
// so that the join goes down it), a part that combines tables otherwise goes to the scan
// expression, and what reads one table stays in WHERE for each execution to place (column first).
#pragma once

#include <memory>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/plan/prepared_joins.h"

namespace cairn {

class WhereSplitter {
 public:
  explicit WhereSplitter(PreparedQuery& query) : query_(query), joins_(query) {}

  void SplitWhere();

 private:
  enum class Split : uint8_t { kStays, kConsumed };
  Split SplitNode(std::unique_ptr<TExpToken>& node);
  Split SplitComparison(std::unique_ptr<TExpToken>& node);
  void MoveToScan(std::unique_ptr<TExpToken>& node);

  PreparedQuery& query_;
  PreparedJoins joins_;
};

}  // namespace cairn
