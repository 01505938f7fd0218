// The bound statement: what binding makes of a parsed query and what the later stages plan and run.
//
// A TDataQuery stays exactly what the parser made. Binding reads it and builds, per query of the
// statement (the statement's own, each set-operation partner and each IN sub-query), one
// PreparedQuery:
//   - BoundTable per FROM table: its database use, its open cursor and its record buffer; planning
//     adds the joins from it to the tables nested below it (TJoin) and its scan condition;
//   - BoundField per result column: its name, its types and where its value comes from (a source
//     column, an expression over the row, an aggregate or an expression over aggregates);
//   - copies of the WHERE, HAVING and join conditions, typed and bound to the tables (each column
//     token's Source is its BoundTable, or the result row for HAVING), which planning splits and
//     moves (plan/query_preparation.h);
//   - what binding found of the query's shape (QueryShape), and for a table statement its target.
// The stages are told apart by statement kind in one place, engine/sql/statement_dispatch.cpp:
// bind (select_binding.cpp, change_binding.cpp here), plan (plan/), then run (run/), each of which
// sees only the stages before it and reads the bound statement through the interface below. An
// execution's plan is a value (plan/query_plan.h) that the run follows; the result table, what an
// execution leaves and what it puts on cursors belong to the run (run/query_run.h). The bound
// statement holds no state of an execution: the tables' cursors stand as binding left them
// whenever no run is under way (but for a live result's filters, which its run holds until the
// next execution), and a column token holds the value it was last evaluated to.
//
// Data-changing statements reuse this pipeline: their target is the BoundTable at position 1 (the
// driver), and the planner's rules for "a statement other than SELECT" keep it there; the walk over
// candidate rows (run/candidate_rows.h) hands each joined row to a callback, which a change takes
// in place of building a result row.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/core/values/transfer_path.h"
#include "engine/expr/engine_custom_functions.h"
#include "engine/expr/exp_token.h"
#include "engine/expr/expression_seams.h"
#include "engine/expr/expression_verifier.h"
#include "engine/expr/record_access.h"
#include "engine/sql/bind/sql_cursor.h"
#include "engine/sql/bind/statement_events.h"
#include "engine/sql/parse/data_query.h"

namespace cairn {

class PreparedQuery;
class BoundTable;
class SelectBinder;
class PlanWriter;

// Join kinds of a join link (the JOIN ... ON kinds, and the placeholder of a FROM list).
constexpr uint8_t kJoinCartesian = 0;

// Optimisation levels of conditions.
constexpr uint8_t kUnOptimized = 0;
constexpr uint8_t kPartiallyOptimized = 1;
constexpr uint8_t kOptimized = 2;

// What every query of one statement shares: the database, the error settings, the parameters, the
// plan and the statement's events.
struct StatementContext {
  TDataDirectory* Database = nullptr;
  TExpressionVerifier* Verifier = nullptr;  // the parser's, with the statement context
  PlanWriter* Plan = nullptr;               // the statement's plan text, printed from each execution's plan
  bool PlanWanted = false;
  int32_t MaxRowCount = -1;
  bool RequestLive = false;
  EngineCustomFunctions* CustomFunctions = nullptr;  // the engine's, to look up and call
  // The "?" tokens of the parse, in order, and for each the bound copies made of it.
  std::vector<TExpToken*> ParameterTokens;
  std::vector<std::vector<TExpToken*>> ParameterCopies;
  // Progress of the statement: percent done; answers true to stop.
  std::function<bool(int32_t percent)> Progress;
  // The statement's events and which of them the caller wants (table statements relay the
  // cursor's progress, data-lost questions, steps and log lines to them).
  const StatementEvents* Events = nullptr;
  ExecuteOptions Wanted;
  // Where EXPORT and IMPORT files of a statement run for a database server's client go: the
  // client names a bare file inside the folder (empty: such a statement names no file at all), and
  // an export writes only where the server's record of its exports allows (transfer_path.h).
  TransferPlace Transfer;

  TDataSession& Session() const { return Database->Session(); }
  // 11950 with the text and the database name.
  [[noreturn]] void RaiseExecutionError(std::string_view text) const;
  // A deep copy of a parsed tree; the copies of parameter tokens are recorded.
  std::unique_ptr<TExpToken> CopyTree(const TExpToken& tree);
};

// The database of a table a statement names: the statement's own for a bare name (no further use
// taken, directory set to it), else the database the reference's path names: "Memory" for the
// in-memory database, else a folder; the handle holds a use of it. A database server's client names
// tables of the statement's database only (CheckClientTableName).
DatabaseHandle OpenDatabaseOf(StatementContext& context, const TSourceTable& reference, TDataDirectory*& directory);

// A table name in a statement a database server runs for its client is a bare name inside the
// statement's database, as the server's own requests take them: a path (absolute or relative, with
// either delimiter or a drive), "." or ".." is refused with 11308 and the name, before any file is
// touched. A program's statements on its own files name what they like.
void CheckClientTableName(const StatementContext& context, std::string_view name);

// One join link of the prepared statement: from its owner to the table joined below it, with its
// condition. An execution may read it the other way round (plan/query_plan.h, PlannedJoin).
class TJoin {
 public:
  TJoin(BoundTable& owner, uint8_t kind, std::unique_ptr<TExpToken> condition, BoundTable& joined)
      : Owner(&owner), Kind(kind), Joined(&joined), Condition(std::move(condition)) {}
  TJoin(const TJoin&) = delete;
  TJoin& operator=(const TJoin&) = delete;

  BoundTable* Owner;
  uint8_t Kind;
  BoundTable* Joined;
  std::unique_ptr<TExpToken> Condition;
};

// One table of the FROM clause, opened.
class BoundTable final : public ExpObject, public ExpNamedSource {
 public:
  BoundTable(PreparedQuery& query, const TSourceTable& parsed);
  ~BoundTable() override;
  BoundTable(const BoundTable&) = delete;
  BoundTable& operator=(const BoundTable&) = delete;

  PreparedQuery* Query;
  const TSourceTable* Parsed;
  std::string TableName;
  std::string CorrelationName;
  uint16_t Position = 0;
  uint16_t FromNumber = 0;
  // The table's place in the FROM clause from 0, whatever order the tables are read in.
  size_t Slot() const { return FromNumber - size_t{1}; }
  TDataDirectory* Directory = nullptr;  // the table's database
  DatabaseHandle OwnDatabase;           // a use of it, unless it is the statement's database
  SqlCursorPtr Cursor;
  std::vector<uint8_t> Record;
  std::vector<std::unique_ptr<TJoin>> Joins;
  std::unique_ptr<TExpToken> ScanCondition;

  // Opens the database and a cursor on the table: read-only unless live, exclusive when written so.
  void Open(bool live);
  void AllocateRecordBuffer();
  // The field number of a name (-1 RecordID, -2 RecordHash, 0 none).
  int32_t FieldNumberByName(std::string_view name) const;
  // ANDs the condition into a join to that table of the same kind or a placeholder, or adds one.
  TJoin& AddJoin(uint8_t kind, std::unique_ptr<TExpToken> condition, BoundTable& joined);
  bool HasJoin(uint8_t kind, const BoundTable& joined) const;
  // The tables below this one by real joins get their parent's position plus one.
  void RenumberJoined();
  void AddScanCondition(std::unique_ptr<TExpToken> condition);

  std::string SourceTableName() const override { return TableName; }
};

// A table named by LASTAUTOINC() or IDENT_CURRENT(): its last auto-increment value, read from the
// table as it stands whenever the function is evaluated.
class AutoIncTable final : public ExpObject, public ExpAutoIncSource {
 public:
  AutoIncTable(StatementContext& context, const TDataQuery& query, std::string_view reference);
  int32_t GetLastAutoIncValue() override;
  TDataDirectory& Directory() const { return *directory_; }

 private:
  TDataDirectory* directory_ = nullptr;
  DatabaseHandle database_;
  SqlCursorPtr cursor_;
};

// One result column.
struct BoundField {
  const TResultField* Parsed = nullptr;  // nullptr for a column a star stands for
  std::string Name;
  std::string ColumnName;
  std::string Qualifier;
  std::string ExpressionText;
  std::unique_ptr<TExpToken> Expression;  // bound copy; for an aggregate, the aggregate call
  TExpToken* Input = nullptr;             // an aggregate's argument (nullptr for COUNT(*))
  BoundTable* Source = nullptr;           // a plain column's (or a column aggregate's) table
  int16_t SourceField = 0;
  uint8_t Aggregate = kAggregateNone;
  bool CountStar = false;
  bool Hidden = false;
  bool IsExpression = false;
  bool ContainsAggregates = false;
  std::string ListSeparator = ",";
  uint8_t SourceType = 0;
  uint8_t SourceSubType = 0;
  int32_t SourceSize = 0;
  uint8_t SourceScale = 0;
  uint8_t ResultType = 0;
  uint8_t ResultSubType = 0;
  int32_t ResultSize = 0;
  uint8_t ResultScale = 0;
  int32_t Column = 0;       // 1-based
  int32_t CountColumn = 0;  // AVG and STDDEV: their hidden columns
  int32_t SumColumn = 0;
  int32_t Line = 0;
  int32_t ColumnPosition = 0;

  bool Calculated() const { return IsExpression && Aggregate == kAggregateNone; }
};

// One column an INSERT or UPDATE assigns, with its value.
struct BoundAssignment {
  const TExpToken* ColumnToken = nullptr;  // where the column stands in the statement
  std::string ColumnText;                  // the column as written
  int16_t Field = 0;                       // the target's field number
  const FieldDescriptor* Descriptor = nullptr;
  std::unique_ptr<TExpToken> Value;  // bound copy (VALUES and SET); none for INSERT ... SELECT
  // The value is more than one constant (a parameter or a literal), so its type may follow the
  // parameters' types of an execution and it is typed again before each run; a bare constant
  // has its own value's type and nothing to type again.
  bool RetypeEachRun = true;
};

// An ORDER BY or GROUP BY item, resolved to a result column.
struct BoundKeyItem {
  int32_t Column = 0;
  bool Descending = false;
};

// What binding found of a query's shape; planning and running read it.
struct QueryShape {
  bool distinct = false;
  bool grouped = false;  // GROUP BY, or every result column an aggregate
  bool all_aggregates = false;
  bool has_aggregates = false;
  bool has_non_aggregates = false;
  bool has_blob = false;  // a result column is a BLOB
  bool has_calculated_blob = false;
  bool has_aggregate_expressions = false;  // a result column is an expression over aggregates
  bool order_by_calculated = false;
  int32_t order_by_index = -1;    // the first table's index that serves ORDER BY, -1 when none
  bool single_aggregate = false;  // one MIN, MAX or COUNT(*) over one table, read from an index
  int32_t single_aggregate_index = -1;
  bool live = false;  // the result is the first table's cursor
  int32_t locale = 0;
};

// The target of a table statement as binding prepared it: its database, a closed cursor on it, and
// for CREATE TABLE, ALTER TABLE and CREATE INDEX the definition to make. For SELECT ... INTO only
// the database and the table's name: the run makes the table.
struct TableStatementTarget {
  DatabaseHandle database;
  TDataDirectory* directory = nullptr;
  SqlCursorPtr cursor;
  std::string table_name;
  TableDefinition definition;
  TLocaleStringList stop_words;
  bool stop_words_given = false;
  bool altered = false;  // ALTER TABLE changes something
};

class PreparedQuery final : public ExpObject, public ExpSubQuery, public ExpColumnReader {
 public:
  PreparedQuery(StatementContext& context, const TDataQuery& parsed, PreparedQuery* parent);
  ~PreparedQuery() override;
  PreparedQuery(const PreparedQuery&) = delete;
  PreparedQuery& operator=(const PreparedQuery&) = delete;

  // ---- Binding, one entry per statement kind; the statement kinds are told apart in
  // engine/sql/statement_dispatch.cpp, which prepares and runs the stages in turn.
  // A SELECT: its tables, select list and conditions (select_binding.cpp).
  void PrepareSelect();
  // Every other kind (change_binding.cpp).
  void PrepareChange();
  // A bound query for a sub-query or a set-operation partner of this one.
  PreparedQuery& AddSubQuery(const TDataQuery& parsed);
  PreparedQuery& AddPartner(const TDataQuery& parsed);
  const std::vector<std::unique_ptr<PreparedQuery>>& SubQueries() const { return sub_queries_; }
  const std::vector<std::unique_ptr<PreparedQuery>>& Partners() const { return partners_; }
  PreparedQuery* Parent() const { return parent_; }
  // A SELECT whose rows go to a canned result table (not live).
  bool HasResultTable() const { return IsSelect() && !shape_.live; }
  bool LiveResult() const { return shape_.live; }
  // Types the conditions and the assigned values again, with the parameters' values of an
  // execution (a parameter takes its type from its value).
  void RetypeWithParameters();

  // ExpSubQuery: the IN test of this sub-query against the outer value, through the test that the
  // run of this sub-query installed (SetSubQueryTest); raises when no run did.
  int32_t ExecuteSubQuery(TExpToken& in_token) override;
  // The run's IN test while it stands (nullptr takes it away); the run owns it.
  void SetSubQueryTest(ExpSubQuery* test) { sub_query_test_ = test; }
  // ExpColumnReader: columns of the source tables' current records. Columns of the result row are
  // read by the run, which owns the result.
  void ReadColumn(ExpObject* owner, const uint8_t* row, TExpToken& column) override;

  // ---- The query as bound.
  StatementContext& Context() const { return *context_; }
  const TDataQuery& Parsed() const { return *parsed_; }
  bool IsSelect() const { return parsed_->Kind == kStatementSelect; }
  const QueryShape& Shape() const { return shape_; }
  std::vector<std::unique_ptr<BoundTable>>& Tables() { return tables_; }
  const std::vector<std::unique_ptr<BoundTable>>& Tables() const { return tables_; }
  const std::vector<std::unique_ptr<BoundField>>& Fields() const { return fields_; }
  const std::vector<BoundKeyItem>& OrderBy() const { return order_by_; }
  const std::vector<BoundKeyItem>& GroupBy() const { return group_by_; }
  TExpToken* Having() const { return having_.get(); }
  std::vector<BoundAssignment>& Assignments() { return assignments_; }
  // The target's first auto-increment field (the one whose value an INSERT reports as the
  // session's last identity); 0 when it has none. Found once: the target's fields stand while the
  // statement holds its cursor.
  int16_t IdentityField() const { return identity_field_; }
  // The SELECT of INSERT ... SELECT; nullptr for any other statement.
  PreparedQuery* InsertSelect() const;
  const TableStatementTarget& Target() const { return target_; }
  // The full-text settings of CREATE TABLE and ALTER TABLE.
  TextIndexOptions TextOptions() const;
  ExpEvalContext EvalContext(const uint8_t* row = nullptr);
  // Evaluates a condition against the current rows; NULL counts as false.
  bool Holds(TExpToken& condition);
  bool JoinOptimizeCosts() const { return parsed_->JoinOptimizeCosts; }
  BoundTable* FindTableByCorrelation(std::string_view name) const;
  BoundTable* TableInSlot(size_t slot) const;
  PreparedQuery* FindSubQuery(const ExpObject* parsed) const;
  // Opens the table a LASTAUTOINC() or IDENT_CURRENT() names; the query keeps it.
  AutoIncTable& AddAutoIncTable(std::string_view reference);
  const std::vector<std::unique_ptr<AutoIncTable>>& AutoIncTables() const { return auto_inc_tables_; }
  // The table and field a column names (qualifier may be empty); nullptr when none has it.
  BoundTable* FindSourceTableForColumn(std::string_view qualifier, std::string_view name, int32_t& field,
                                       bool star_allowed) const;
  // The result column a name gives (0 when none): with a qualifier the field of that table and
  // column; else per field its column name (aggregates only when aggregates_too), then its name.
  int32_t FindResultColumnNumber(bool aggregates_too, std::string_view name, std::string_view qualifier) const;
  const BoundField& FirstResultField() const;
  const BoundField& FieldAt(int32_t column) const;
  int32_t VisibleFieldCount() const;

  // ---- What planning makes of the bound conditions when the statement is prepared: it splits
  // WHERE, moves parts to the scan expression, attaches the JOIN ... ON clauses and orders the
  // tables (plan/query_preparation.h).
  std::unique_ptr<TExpToken>& Where() { return where_; }
  // The conditions over several tables that are no join, checked on every candidate row.
  TExpToken* ScanExpression() const { return scan_expression_.get(); }
  std::unique_ptr<TExpToken>& ScanExpressionTree() { return scan_expression_; }
  std::vector<std::unique_ptr<TJoinExpression>>& JoinClauses() { return join_clauses_; }
  bool HasJoins() const { return has_joins_; }
  void SetHasJoins() { has_joins_ = true; }
  // The tables stand in the order their conditions connect (planned when prepared); an
  // execution keeps that order.
  bool JoinsPlanned() const { return joins_planned_; }
  void SetJoinsPlanned() { joins_planned_ = true; }
  // Once the tables are in their order: the first table's index serves ORDER BY only when it
  // still matches and TOP keeps the first rows (not otherwise, where the walk's order may differ).
  void ReconsiderOrderByIndex();

 private:
  // ---- Preparation steps (select_binding.cpp).
  void BindSelectList();
  void BindField(BoundField& field, SelectBinder& binder);
  void FinishFieldType(BoundField& field);
  std::string ResultColumnName(size_t index, const std::string& column, const std::string& alias, uint8_t kind) const;
  void ReplaceInnerAggregates();
  void CheckPartnerColumns();
  template <typename Item>
  BoundKeyItem ResolveKeyItem(const Item& item, std::string_view clause, bool aggregates_too);
  void CheckItemLimit(size_t count, size_t limit, const ColumnItem* item, std::string_view clause);
  void CheckOrderBy();
  void CheckGroupBy();
  void CheckDistinct();
  void BindHaving();
  void TestSingleAggregate();
  void TestOrderByIndex();
  bool IsLiveResult(bool requested) const;
  // Types and binds a tree against the FROM tables and the sub-queries.
  void VerifyAgainstSources(TExpToken& tree, bool condition);
  // Types a value of INSERT ... VALUES, in which no column may appear.
  void VerifyWithoutColumns(TExpToken& tree);

  // ---- Preparation of the other statement kinds (change_binding.cpp).
  void OpenSourceTables();
  void PrepareInsert();
  void PrepareRowChange(bool update);
  void BindUpdateColumns(bool stars_allowed);
  void VerifyUpdateValues();
  // The target of a table statement: its database and a closed cursor on it.
  void OpenTarget();
  // The database and table name of the target the statement names (TargetTableName).
  void OpenTargetDatabase();
  FieldDescriptor CreateFieldDescriptor(const TCreateField& field, int16_t number) const;
  IndexDescriptor BuildIndexDescriptor(const TCreateIndex& index, const std::vector<FieldDescriptor>& fields) const;
  void PrepareCreateTable();
  void PrepareAlterTable();
  void PrepareCreateIndex();

  StatementContext* context_;
  const TDataQuery* parsed_;
  PreparedQuery* parent_;
  std::vector<std::unique_ptr<PreparedQuery>> sub_queries_;
  std::vector<std::unique_ptr<PreparedQuery>> partners_;
  std::vector<std::unique_ptr<BoundTable>> tables_;
  std::vector<std::unique_ptr<BoundField>> fields_;  // visible, then hidden aggregates
  std::vector<BoundKeyItem> order_by_;
  std::vector<BoundKeyItem> group_by_;
  std::unique_ptr<TExpToken> where_;
  std::unique_ptr<TExpToken> having_;
  std::unique_ptr<TExpToken> scan_expression_;
  std::vector<std::unique_ptr<TJoinExpression>> join_clauses_;
  std::vector<std::unique_ptr<AutoIncTable>> auto_inc_tables_;
  std::vector<BoundAssignment> assignments_;
  int16_t identity_field_ = 0;
  TableStatementTarget target_;
  QueryShape shape_;
  bool has_joins_ = false;
  bool joins_planned_ = false;
  ExpSubQuery* sub_query_test_ = nullptr;  // the run's, while it stands
};

// Binds a parse into its bound statement, which the caller runs with PreparedQuery::Execute; the
// parse itself is left as the parser made it.
std::unique_ptr<PreparedQuery> PrepareQuery(StatementContext& context, const TDataQuery& parsed);

// The marker a column token's Source points at when it reads the result row.
ExpObject& ResultRowSource();

// The table a bound column reads, nullptr for one of the result row. Binding is the only step that
// sets a column's Source, and it sets one of its query's tables, the result row marker or nothing:
// the table is known from binding and rows read it without a type test.
inline BoundTable* BoundTableOf(ExpObject& source) {
  return &source == &ResultRowSource() ? nullptr : static_cast<BoundTable*>(&source);
}

// The table of a column token (nullptr for columns of no FROM table).
inline BoundTable* TableOfColumn(const TExpToken& column) {
  if (column.Kind != kTokenColumn || column.Source == nullptr) return nullptr;
  return BoundTableOf(*column.Source);
}

}  // namespace cairn
