// The canned result table of a SELECT and the writing of values into its rows.
//
// Layout: a temporary table in the session's private folder, named by the folder's database
// (CreateTempTableName), its files under the engine's temporary extensions, so that they are
// deleted when the result cursor closes. Fields are numbered as the result fields are, visible
// columns first, then the hidden aggregate fields (flagged hidden). A plain column copies its source
// field's descriptor under its result name; a calculated column or an aggregate has the result
// type and size. The primary index orders the rows: the ORDER BY columns, else the GROUP BY
// columns (unique), else the first table's primary index fields that the result shows; RecordID
// always ends it. A row is the engine's record layout: status, link, RecordID, RecordHash, then
// per field a null byte and the value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/bind/prepared_query.h"
#include "engine/sql/bind/record_values.h"

namespace cairn {

class ResultTable {
 public:
  explicit ResultTable(PreparedQuery& query) : query_(query) {}

  // Creates the table and opens the result cursor on it (exclusive, a statement result).
  void Create();

 private:
  TableDefinition Definition() const;
  IndexDescriptor PrimaryIndex() const;

  PreparedQuery& query_;
};

}  // namespace cairn
