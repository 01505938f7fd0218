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

// A canned result: its table, the cursor on it and its fields by column.
struct CannedResult {
  DatabaseHandle database;  // a use of the private folder's database, for a canned result
  TDataDirectory* directory = nullptr;
  SqlCursorPtr cursor;
  std::string table_name;
  std::vector<const FieldDescriptor*> fields;  // by column number - 1

  const FieldDescriptor& Field(int32_t column) const { return *fields[static_cast<size_t>(column - 1)]; }
  // Closes the cursor (a temporary table's files go with it); never fails.
  void Close(bool discard_temporary) noexcept;
};

// Creates the query's result table and opens the result cursor on it (exclusive, a statement
// result).
CannedResult CreateResultTable(const PreparedQuery& query);

// The result table is private and goes with its cursor: its rows are written in batches of a
// transaction over it alone, not page by page after every row. A database already in a transaction
// (the caller's) keeps its own. What the batch has not committed when it goes is rolled back.
class ResultTableBatch {
 public:
  explicit ResultTableBatch(CannedResult& result) : result_(result) {}
  ~ResultTableBatch();
  ResultTableBatch(const ResultTableBatch&) = delete;
  ResultTableBatch& operator=(const ResultTableBatch&) = delete;

  // Starts the transaction (nothing when started already).
  void Start();
  // After each row written: every so many rows are committed, the transaction going on.
  void Appended() {
    if (active_ && ++rows_ % rows_per_commit_ == 0) Commit(false);
  }
  // Commits what is left and ends the transaction.
  void Finish();

 private:
  void Commit(bool end);

  CannedResult& result_;
  bool started_ = false;
  bool active_ = false;
  int64_t rows_ = 0;
  int64_t rows_per_commit_ = 1;
};

}  // namespace cairn
