// The query component: the dataset that runs SQL text on a database (DatabaseName) of a session
// (SessionName). The text holds one statement or several separated by ";"; each is prepared and
// executed in turn through a TQueryStatement, and when the last is a SELECT its result is the
// dataset's cursor (Open raises "Error creating table handle" when it is not). Every other
// statement only adds to RowsAffected and ExecutionTime, which sum over the run.
//
// The run. The text is read one statement at a time (TCairnParams::ParseSQL): with ParamCheck the
// parameters (":name") of the statement being run become Params, taking over by name the values
// given earlier (by the caller, by OnGetParams, by the master), so that a name used by several
// statements keeps its value; errors name the line and column of the whole text. Before a SELECT,
// INSERT, UPDATE or DELETE, OnGetParams may set values and a master DataSource fills the
// parameters the caller did not bind. A failing statement goes to OnQueryError, whose answer
// decides: aaContinue runs the next statement, aaRetry runs the same one again, aaAbort stops
// silently. Without a handler the error passes on. Either way, stopping at an error rolls back a
// transaction that a START TRANSACTION of this run opened. After a run of several statements the
// text rewinds to its first statement, so that Open or ExecSQL runs the whole text again; the
// statement last run stays prepared while the query is open on its result.
//
// Master/detail. With DataSource the query re-runs whenever the master moves to another record
// or opens (not while the master takes a key), taking new values for its unbound parameters.
//
// The query holds its database through the database-use flags: while it is open, while a run
// lasts, and while a statement is prepared; letting go of the last use frees the statement.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/components/cairn_db_dataset.h"
#include "engine/components/cairn_params.h"
#include "engine/sql/query_statement.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/string_list.h"

namespace cairn {

class TCairnQuery;

// What OnQueryError answers.
enum TAbortAction { aaContinue, aaRetry, aaAbort };

using TAbortProgressEvent = std::function<void(platform::TDataSet& sender, uint16_t percent_done, bool& abort)>;
using TAbortErrorEvent =
    std::function<void(platform::TDataSet& sender, const std::exception& error, TAbortAction& action)>;

// The query's link to its master: a new master record, or the master opening, re-runs the query.
class TCairnQueryDataLink : public platform::TDetailDataLink {
 public:
  explicit TCairnQueryDataLink(TCairnQuery& query) : query_(query) {}
  platform::TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(platform::TField* field) override;
  void CheckBrowseMode() override;

 private:
  TCairnQuery& query_;
};

class TCairnQuery : public TCairnDBDataSet {
 public:
  explicit TCairnQuery(TComponent* owner = nullptr);
  ~TCairnQuery() override;

  const char* EngineVersion() const;

  // ---- The text. Setting the same text changes nothing; another closes the query, lets go of
  // its statement and reads the first statement (its parameters with ParamCheck).
  platform::TStringList& SQL() { return sql_; }
  const platform::TStringList& SQL() const { return sql_; }
  void SetSQL(const platform::TStringList& lines);
  void SetSQL(std::string_view text);
  // The statement being run (or to run next), with "?" for its parameters.
  const std::string& StatementText() const { return statement_text_; }

  // ---- Parameters. Assigning copies the values by name.
  TCairnParams& Params() { return *params_; }
  void SetParams(const TCairnParams& params) { params_->AssignValues(params); }
  TCairnParam& ParamByName(std::string_view name) { return params_->ParamByName(name); }
  // True: Params follows the text's parameters.
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool on) { param_check_ = on; }
  // The master that fills unbound parameters; "Circular data links are not allowed" for a source
  // that follows this query.
  void SetDataSource(platform::TDataSource* source);

  // ---- Settings.
  bool RequestLive() const { return request_live_; }
  void SetRequestLive(bool live) { request_live_ = live; }
  // -1: no limit. Limits the rows of a SELECT, not the rows a change touches.
  int32_t MaxRowCount() const { return max_row_count_; }
  void SetMaxRowCount(int32_t count);
  // Only while closed; also true after a run whose result the engine opened read-only.
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  bool PlanWanted() const { return plan_wanted_; }
  void SetPlanWanted(bool wanted) { plan_wanted_ = wanted; }

  // ---- Running.
  // Runs the whole text; opens the query on the result when the last statement is a SELECT. The
  // query must be closed.
  void ExecSQL();
  bool Prepared() const { return prepared_; }
  // Only while closed. Preparing holds the database until unprepared; "No SQL statement
  // available" for an empty statement.
  void SetPrepared(bool prepared);
  // Of the last run: sums over its statements.
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }
  // The plan of the statement last run (when PlanWanted).
  const platform::TStringList& PlanText() const { return plan_text_; }

  // ---- The database-bound dataset's operations.
  // Closes the query and lets go of its statement.
  void Disconnect() override;
  bool SetDBFlag(int flag, bool on) override;

  // ---- Transfers, through the result (the query must be open).
  void ImportTable(const TextFileTransfer& transfer) override;
  void ExportTable(const TextFileTransfer& transfer) override;
  void LoadFromStream(platform::TStream& stream) override;
  void SaveToStream(platform::TStream& stream) override;

  void GetDetailLinkFields(std::vector<platform::TField*>& master_fields,
                           std::vector<platform::TField*>& detail_fields) override;

  // ---- Events. OnQueryProgress and OnGetParams serve SELECT, INSERT, UPDATE and DELETE; the
  // table statements report through the dataset's events of their kind.
  TAbortProgressEvent OnQueryProgress;
  platform::TDataSetNotifyEvent OnGetParams;
  platform::TDataSetNotifyEvent BeforeExecute, AfterExecute;
  TAbortErrorEvent OnQueryError;

 protected:
  DataSetCursor CreateCursor() override;
  bool GetCanModify() override { return TCairnDBDataSet::GetCanModify() && !read_only_; }
  platform::TDataSource* GetDataSource() const override { return link_.DataSource(); }
  // Frees the statement and gives back the use it held (the query is closed).
  void ReleaseDatabase() override;

 private:
  friend class TCairnQueryDataLink;

  // The scan back to the first statement, which is read again.
  void SQLChanged();
  // Reads the next statement of the text (the SQL lines joined) at the scan position into the
  // statement text; with create its parameters become Params, keeping the values known by name.
  void ParseStatement(std::string_view text, bool create);
  bool CreatesParams() const { return param_check_; }
  // The result of the run: "No SQL statement available" for an empty text.
  SqlCursor* OpenResultCursor();
  SqlCursor* ExecuteStatements();
  // Prepares the current statement, runs it and sums its counts; the result of a SELECT.
  SqlCursor* RunStatement(bool& transaction_started_here);
  // Connects the statement's events to this query's for its kind; the options it runs with.
  ExecuteOptions WireEvents(uint8_t kind, bool& transaction_started_here);
  void PrepareStatement();
  void FreeStatement() noexcept;
  // Without a handler: false. Else the handler's answer, starting from the run's last one.
  bool DoQueryError(const std::exception& error, TAbortAction& action);
  void RollbackStartedTransaction(bool transaction_started_here);
  void SetParamsFromMaster();
  // Closes and opens the query again (master moved).
  void RefreshParams();
  // The result cursor for a transfer; the query must be open.
  TDataCursor& TransferCursor();

  platform::TStringList sql_;
  std::unique_ptr<TCairnParams> params_;
  // Values given before or during a run, by name: each statement's parameters start from them.
  TCairnParams run_values_;
  bool in_run_ = false;
  bool param_check_ = true;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  bool read_only_ = false;
  bool plan_wanted_ = false;
  platform::TStringList plan_text_;
  TCairnQueryDataLink link_;

  std::unique_ptr<TQueryStatement> statement_;
  // The statement is prepared for the statement text (a rewound text leaves the last statement
  // alive for the open result, but not prepared).
  bool prepared_ = false;
  std::string statement_text_;
  SqlScanState scan_;
  SqlScanState saved_scan_;
  // ExecSQL opens the dataset on the cursor its run gave.
  SqlCursor* executed_cursor_ = nullptr;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
};

}  // namespace cairn
