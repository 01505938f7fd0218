// The tables a statement reads or changes, as the parser finds them: every table of a FROM clause
// and the target of INSERT, UPDATE and DELETE is one TSourceTable, and every JOIN ... ON clause
// one TJoinExpression.
//
// Here they are plain data: the reference as written, the table and database parts of it, the
// correlation name and where the reference stands in the text. Opening the table, its cursor and
// the join links of preparation come with the statement's binding.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/expr/exp_token.h"

namespace cairn {

class TDataQuery;

// Join kinds of a JOIN ... ON clause.
constexpr uint8_t kJoinInner = 1;
constexpr uint8_t kJoinLeftOuter = 2;
constexpr uint8_t kJoinRightOuter = 3;

class TSourceTable {
 public:
  explicit TSourceTable(TDataQuery& query) : Query(&query) {}

  TDataQuery* Query;
  uint16_t FromNumber = 0;      // 1-based position among the statement's tables, as written
  std::string TableReference;   // as written: a name, or database "\" name
  std::string DatabaseName;     // the path part of the reference; empty for the statement's database
  std::string TableName;        // the table's file name without path and extension
  std::string CorrelationName;  // defaults to the table name
  bool Exclusive = false;
  int32_t ParseLine = 0;  // position of the reference, for messages
  int32_t ParseColumn = 0;

  // Splits a reference into database and table name. "/" counts as a path delimiter like "\";
  // a path naming the in-memory database becomes "Memory". An empty correlation name takes the
  // table name.
  void SetTableName(std::string_view reference);
  // Replaces the correlation name.
  void SetCorrelationName(std::string_view name);
};

// One JOIN ... ON clause as written; owns its condition.
class TJoinExpression {
 public:
  TJoinExpression(TDataQuery& query, TSourceTable& joined_table, std::unique_ptr<TExpToken> condition, uint8_t kind)
      : Query(&query), JoinedTable(&joined_table), Condition(std::move(condition)), Kind(kind) {}

  TDataQuery* Query;
  TSourceTable* JoinedTable;
  std::unique_ptr<TExpToken> Condition;
  uint8_t Kind;  // kJoinInner, kJoinLeftOuter or kJoinRightOuter
};

// The table name a reference names: its file name without path and without the data-file
// extension. Two references name one table when these compare equal without regard to case.
std::string TableNameOfReference(std::string_view reference);

}  // namespace cairn
