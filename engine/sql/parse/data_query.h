// TDataQuery: the parsed form of one SQL statement.
//
// The parser (sql_parser.h) fills a query; binding, optimisation and execution read it later. A
// statement owns one top-level query; a query owns its set-operation partners (UNION, INTERSECT,
// EXCEPT) and its sub-queries (IN ( SELECT ... ), and the SELECT of INSERT ... SELECT), so one
// statement is a tree of queries joined by owning pointers. Every item list owns its items and
// frees them from the last to the first.
//
// Fields that a clause sets have "given" flags (or GivenValue) where later stages must tell a
// default from a written value. Names are short texts (at most 255 characters); the texts the
// statement holds are data and are never pasted into another statement's text.
//
// The parse tree and the bound statement. A TDataQuery is what the parser made of the text and
// stays exactly that: names as written, expression trees as parsed, options as given. It holds no
// cursor, no table, no typed column reference and no result. Executing a statement is a second
// object built over the tree, the bound statement (PreparedQuery, engine/sql/bind, one per query
// of the statement, made and run by the statement object of engine/sql):
//   - binding opens the source tables through their databases (TDataDirectory::OpenCursor,
//     engine/cursor/interface), resolves every column to a typed reference into one source
//     cursor's record (or a computed result column) and checks types and rights; planning then
//     chooses the join order and the indexes and filters each source uses (engine/sql/plan);
//   - the bound statement owns the source cursors (CursorHandle), the result cursor and its
//     canned table (a temporary table in the session's private folder, deleted when its cursor
//     closes), the rows affected and the execution time;
//   - it reads the tree and never writes it, so one parse can be prepared again (new parameter
//     values, a database that changed) without parsing, and a failed preparation leaves the tree
//     as the parser left it.
// The components and the server reach a statement's results through the bound statement and its
// result cursor (a TDataCursor), never through fields of the query.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/values/engine_utils.h"
#include "engine/expr/exp_token.h"
#include "engine/sql/parse/query_items.h"
#include "engine/sql/parse/source_table.h"

namespace cairn {

class TQueryStatement;

// Statement kinds.
constexpr uint8_t kStatementSelect = 1;
constexpr uint8_t kStatementInsert = 2;
constexpr uint8_t kStatementUpdate = 3;
constexpr uint8_t kStatementDelete = 4;
constexpr uint8_t kStatementCreateTable = 5;
constexpr uint8_t kStatementAlterTable = 6;
constexpr uint8_t kStatementEmptyTable = 7;
constexpr uint8_t kStatementOptimizeTable = 8;
constexpr uint8_t kStatementExportTable = 9;
constexpr uint8_t kStatementImportTable = 10;
constexpr uint8_t kStatementVerifyTable = 11;
constexpr uint8_t kStatementRepairTable = 12;
constexpr uint8_t kStatementUpgradeTable = 13;
constexpr uint8_t kStatementDropTable = 14;
constexpr uint8_t kStatementRenameTable = 15;
constexpr uint8_t kStatementCreateIndex = 16;
constexpr uint8_t kStatementDropIndex = 17;
constexpr uint8_t kStatementStartTransaction = 18;
constexpr uint8_t kStatementRollback = 19;
constexpr uint8_t kStatementCommit = 20;
constexpr uint8_t kStatementBackup = 21;
constexpr uint8_t kStatementRestore = 22;

// Sub-query roles.
constexpr uint8_t kRoleTopLevel = 0;
constexpr uint8_t kRoleInsertSelect = 1;  // the SELECT of INSERT ... SELECT
constexpr uint8_t kRoleSubQuery = 2;      // a sub-query inside an expression

// Set operations of a partner query.
constexpr uint8_t kSetOperationNone = 0;
constexpr uint8_t kSetOperationUnion = 1;
constexpr uint8_t kSetOperationUnionAll = 2;
constexpr uint8_t kSetOperationIntersect = 3;
constexpr uint8_t kSetOperationIntersectAll = 4;
constexpr uint8_t kSetOperationExcept = 5;
constexpr uint8_t kSetOperationExceptAll = 6;

// Defaults of the transfer and table options.
constexpr char kDefaultDelimiter = ',';
constexpr std::string_view kDefaultDateFormat = "yyyy-mm-dd";
constexpr std::string_view kDefaultTimeFormat = "hh:mm:ss.zzz ampm";
constexpr char kDefaultDecimalSeparator = '.';
constexpr int32_t kDefaultIndexPageSize = 4096;
constexpr int32_t kDefaultBlobBlockSize = 512;

// "SELECT" ... "RESTORE" for kinds 1 to 22, "UNKNOWN" otherwise.
std::string_view StatementKindName(uint8_t kind);
// The right a session must grant for a statement kind: 0 read, 1 insert, 2 update, 3 delete,
// 4 create, 5 alter, 6 drop, 7 rename, 8 maintain, 9 backup, 10 restore; -1 for the transaction
// statements and unknown kinds, which need none.
int32_t StatementRightNumber(uint8_t kind);

class TDataQuery : public ExpObject {
 public:
  // An empty query with the defaults below; `statement` is the owning statement (nullptr while
  // the statement object is not involved, as in tests).
  explicit TDataQuery(TQueryStatement* statement);
  ~TDataQuery() override;
  TDataQuery(const TDataQuery&) = delete;
  TDataQuery& operator=(const TDataQuery&) = delete;

  // ---- Identity and shape.
  TQueryStatement* Statement;
  TDataQuery* Parent = nullptr;  // the query whose parse started this one; nullptr at the top
  bool Parsed = false;
  uint8_t Kind = 0;
  bool CreateIndexNoCase = false;  // NOCASE right after CREATE
  bool CreateIndexUnique = false;  // UNIQUE right after CREATE
  bool Parenthesised = false;      // the statement began with "("
  bool RequestLive = false;        // set for every kind but SELECT; INTO clears it
  int32_t MaxRowCount = -1;
  uint8_t SubQueryRole = kRoleTopLevel;
  uint8_t SetOperation = kSetOperationNone;

  // ---- Select-list and clause flags.
  bool Distinct = false;
  bool HasAggregateExpressions = false;  // an item holds aggregates below its top
  bool HasAvg = false;
  bool HasStdDev = false;
  bool HasRunSum = false;
  bool HasCalculatedColumns = false;
  bool SeveralTables = false;  // a "," or a JOIN in FROM
  bool NoJoinOptimize = false;
  bool JoinOptimizeCosts = false;
  bool WhereGiven = false;
  bool HavingGiven = false;
  bool OrderByGiven = false;
  bool OrderByImplied = false;  // ORDER BY 1 of a sub-query inside an expression
  bool OrderByNoCase = false;
  bool GroupByGiven = false;
  bool HavingCheckPending = false;  // HAVING written; preparation checks it has a GROUP BY
  bool SelectAll = false;           // the select list is the single item "*"
  bool SelectIdentity = false;      // SELECT @@IDENTITY

  // ---- Names and clauses.
  std::string TargetTableName;  // INTO, or the table of a table statement
  std::string NewTableName;     // RENAME ... TO
  std::string IndexName;        // OPTIMIZE ... ON, DROP INDEX table.index
  bool Exclusive = false;       // EXPORT, IMPORT
  std::string FileName;         // EXPORT TO, IMPORT FROM
  bool IfExists = false;
  bool IfNotExists = false;
  char Delimiter = kDefaultDelimiter;
  bool WithHeaders = false;
  std::unique_ptr<std::vector<std::string>> ColumnList;  // created on first use
  std::string DateFormat{kDefaultDateFormat};
  std::string TimeFormat{kDefaultTimeFormat};
  char DecimalSeparator = kDefaultDecimalSeparator;
  bool ForceIndexRebuild = false;
  bool NoBackup = false;
  std::unique_ptr<TExpToken> WhereCondition;
  std::unique_ptr<TExpToken> HavingCondition;

  // ---- Table options.
  GivenValue<int32_t> LocaleID;
  GivenValue<int32_t> IndexPageSize{kDefaultIndexPageSize, false};
  GivenValue<int32_t> BlobBlockSize{kDefaultBlobBlockSize, false};
  GivenValue<std::string> Description;
  GivenValue<int32_t> UserMajorVersion{1, false};
  GivenValue<int32_t> UserMinorVersion;
  GivenValue<int32_t> LastAutoIncValue{-1, false};
  GivenValue<bool> Encrypted;
  std::string Password;
  std::unique_ptr<TCreateIndex> TextIndex;  // TEXT INDEX (...)
  GivenValue<std::vector<std::string>> StopWords;
  GivenValue<CharSet> SpaceChars;    // default: the engine's standard word separators
  GivenValue<CharSet> IncludeChars;  // default: the engine's standard word characters

  int32_t TopCount = -1;
  int32_t RangeStart = -1;
  int32_t RangeEnd = -1;
  GivenValue<int32_t> CommitInterval;
  bool Flush = false;
  std::unique_ptr<std::vector<std::string>> TransactionTables;  // created when WITH is written
  std::string StatementText;

  // ---- Item lists.
  std::vector<std::unique_ptr<TDataQuery>> SubQueries;
  std::vector<std::unique_ptr<TDataQuery>> PartnerQueries;
  std::vector<std::unique_ptr<TSourceTable>> SourceTables;
  std::vector<std::unique_ptr<TJoinExpression>> JoinClauses;
  std::vector<std::unique_ptr<TResultField>> ResultFields;
  std::vector<std::unique_ptr<TResultField>> HiddenAggregateFields;  // aggregates inside other items
  std::vector<std::unique_ptr<TOrderByField>> OrderByFields;
  std::vector<std::unique_ptr<TGroupByField>> GroupByFields;
  std::vector<std::unique_ptr<TUpdateField>> UpdateFields;
  std::vector<std::unique_ptr<TUpdateValue>> UpdateValues;
  std::vector<std::unique_ptr<TCreateField>> CreateFields;
  std::vector<std::unique_ptr<TCreateIndex>> CreateIndexes;

  TDataQuery& AddSubQuery(std::unique_ptr<TDataQuery> query);
  TDataQuery& AddPartnerQuery(std::unique_ptr<TDataQuery> query);
  // A new source table numbered after the others.
  TSourceTable& AddSourceTable();
  // Registers the table's correlation name; false (and nothing registered) when another table
  // of this query has that name already, compared without regard to case.
  bool RegisterCorrelationName(TSourceTable& table);
  TSourceTable* FirstSourceTable() const { return SourceTables.empty() ? nullptr : SourceTables.front().get(); }

  std::string_view KindName() const { return StatementKindName(Kind); }

 private:
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  std::map<std::string, TSourceTable*, NameLess> correlation_names_;
};

}  // namespace cairn
