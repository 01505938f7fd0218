// The bound statement: what binding makes of a parsed query and what the later stages plan and run.
//
// A TDataQuery stays exactly what the parser made. Binding reads it and builds, per query of the
// statement (the statement's own, each set-operation partner and each IN sub-query), one
// PreparedQuery:
//   - BoundTable per FROM table: its database use, its open cursor and its record buffer; planning
//     adds the joins from it to the tables nested below it and its scan condition;
//   - BoundField per result column: its name, its types and where its value comes from (a source
//     column, an expression over the row, an aggregate or an expression over aggregates);
//   - copies of the WHERE, HAVING and join conditions, typed and bound to the tables (each column
//     token's Source is its BoundTable, or the result row for HAVING), which planning splits and
//     moves (plan/where_optimizer.h);
//   - the result cursor on the canned result table in the session's private folder, whose files
//     go when the cursor closes (run/result_table.h).
// The stages are told apart by statement kind in one place, engine/sql/statement_dispatch.cpp:
// bind (select_binding.cpp, change_binding.cpp here), plan (plan/), then run (run/), each of which
// sees only the stages before it. What a run sets on the cursors while it walks the rows is the
// run's own (run/source_rows.h); what the plan of an execution decided is its value
// (plan/query_plan.h), and the tables keep only the marks of what was set on their cursors
// (BoundTable::WhereRange, Filtered) so that the next run can take the filters and ranges off.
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

  TDataSession& Session() const { return Database->Session(); }
  // 11950 with the text and the database name.
  [[noreturn]] void RaiseExecutionError(std::string_view text) const;
  // A deep copy of a parsed tree; the copies of parameter tokens are recorded.
  std::unique_ptr<TExpToken> CopyTree(const TExpToken& tree);
};

// A database a statement names: empty for the statement's own (no further use taken, directory
// set to it), "Memory" for the in-memory database, else a folder; the handle holds a use of it.
DatabaseHandle OpenDatabaseOf(StatementContext& context, const std::string& name, TDataDirectory*& directory);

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
  // Marks of what a run set on the cursor, for the next run's reset to drop: a range of the WHERE
  // placement (the plan's ranged_tables tell which tables are read by one), and filters.
  bool WhereRange = false;
  bool Filtered = false;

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
};

// An ORDER BY or GROUP BY item, resolved to a result column.
struct BoundKeyItem {
  int32_t Column = 0;
  bool Descending = false;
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
  bool HasResultTable() const { return IsSelect() && !live_; }
  // What an execution leaves: its time, and that it ran.
  void FinishExecution(double seconds);

  // The cursor on the result (the canned table, or the first table's cursor when live).
  SqlCursor* ResultCursor() const;
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }
  bool LiveResult() const { return live_; }
  // The canned result table's name in the private folder (empty when live).
  const std::string& ResultTableName() const { return result_table_name_; }
  // Closes the result cursor; a canned table's files go.
  void CloseResult();

  // ExpSubQuery: the IN test of this sub-query against the outer value, through the test that
  // running the sub-query installed (SetSubQueryTest).
  int32_t ExecuteSubQuery(TExpToken& in_token) override;
  // Replaces the IN test (and with the old one its filter on the result cursor).
  void SetSubQueryTest(std::unique_ptr<ExpSubQuery> test) { sub_query_test_ = std::move(test); }
  // ExpColumnReader: columns of the source tables' current records, or of the result row.
  void ReadColumn(ExpObject* owner, const uint8_t* row, TExpToken& column) override;

  // ---- What the source tables, joins and the optimizer use.
  StatementContext& Context() const { return *context_; }
  const TDataQuery& Parsed() const { return *parsed_; }
  bool IsSelect() const { return parsed_->Kind == kStatementSelect; }
  std::vector<std::unique_ptr<BoundTable>>& Tables() { return tables_; }
  ExpEvalContext EvalContext(const uint8_t* row = nullptr);
  // Evaluates a condition against the current rows; NULL counts as false.
  bool Holds(TExpToken& condition);
  std::unique_ptr<TExpToken>& Where() { return where_; }
  bool JoinOptimizeCosts() const { return parsed_->JoinOptimizeCosts; }
  bool HasJoins() const { return has_joins_; }
  void SetHasJoins() { has_joins_ = true; }
  BoundTable* FindTableByCorrelation(std::string_view name) const;
  BoundTable* TableInSlot(size_t slot) const;
  PreparedQuery* FindSubQuery(const ExpObject* parsed) const;
  // Opens the table a LASTAUTOINC() or IDENT_CURRENT() names; the query keeps it.
  AutoIncTable& AddAutoIncTable(std::string_view reference);
  // The table and field a column names (qualifier may be empty); nullptr when none has it.
  BoundTable* FindSourceTableForColumn(std::string_view qualifier, std::string_view name, int32_t& field,
                                       bool star_allowed) const;
  // The result column a name gives (0 when none): with a qualifier the field of that table and
  // column; else per field its column name (aggregates only when aggregates_too), then its name.
  int32_t FindResultColumnNumber(bool aggregates_too, std::string_view name, std::string_view qualifier) const;
  const BoundField& FirstResultField() const;
  const BoundField& FieldAt(int32_t column) const;
  int32_t VisibleFieldCount() const;
  const std::vector<std::unique_ptr<BoundField>>& Fields() const { return fields_; }

 private:
  friend class SelectBinder;
  friend class WhereOptimizer;
  friend class SelectExecutor;
  friend class CandidateRows;
  friend class ResultTable;
  friend class ResultBatch;
  friend class ChangeExecutor;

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
  FieldDescriptor CreateFieldDescriptor(const TCreateField& field, int16_t number) const;
  IndexDescriptor BuildIndexDescriptor(const TCreateIndex& index, const std::vector<FieldDescriptor>& fields) const;
  TextIndexOptions TextOptions();
  void PrepareCreateTable();
  void PrepareAlterTable();
  void PrepareCreateIndex();
  // The SELECT of INSERT ... SELECT.
  PreparedQuery* InsertSelect() const;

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

  // Table statements: the target, and the definition preparation built for it.
  DatabaseHandle target_database_;
  TDataDirectory* target_directory_ = nullptr;
  SqlCursorPtr target_cursor_;
  std::string target_table_name_;
  TableDefinition definition_;
  TLocaleStringList stop_words_;
  bool stop_words_given_ = false;
  bool alter_changed_ = false;

  // Flags of preparation.
  bool distinct_ = false;
  bool grouped_ = false;
  bool all_aggregates_ = false;
  bool has_aggregates_ = false;
  bool has_non_aggregates_ = false;
  bool has_blob_ = false;
  bool has_calculated_blob_ = false;
  bool has_aggregate_expressions_ = false;
  bool order_by_calculated_ = false;
  int32_t order_by_index_ = -1;  // the first table's index serving ORDER BY
  int32_t single_aggregate_index_ = -1;
  bool single_aggregate_ = false;
  bool has_joins_ = false;
  bool joins_planned_ = false;  // the tables stand in the order their conditions connect
  bool live_ = false;
  bool executed_ = false;
  int32_t locale_ = 0;

  // Result.
  DatabaseHandle result_database_;              // a use of the result's database, unless it is the statement's
  TDataDirectory* result_directory_ = nullptr;  // the result's database
  SqlCursorPtr result_cursor_;
  std::string result_table_name_;
  std::vector<const FieldDescriptor*> result_fields_;  // by column number - 1
  int32_t intersect_mark_column_ = 0;
  const uint8_t* result_row_ = nullptr;  // the row result columns are read from
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;

  // Execution state.
  std::unique_ptr<ExpSubQuery> sub_query_test_;  // its filter stands on the result cursor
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
