// TQueryStatement: one SQL statement prepared and executed on one open database.
//
// The statement is one interface over two kinds of work, chosen by the database's session: a local
// statement parses, binds, optimises and executes in the caller's thread (LocalStatement below); a
// remote one (engine/sql/remote) sends the statement requests to the database server and opens a
// client cursor on the result. TQueryStatement itself holds what both kinds report (kind, flags, timing, rows,
// plan) and the events, and hands every operation to its StatementBackend, so neither kind carries
// a branch for the other.
//
// Lifecycle: Create (on a database) -> Prepare (text, with the position of its first character in
// the whole SQL text) -> Execute any number of times (new parameter values each time) -> destroy.
// Preparing again drops the previous preparation and its results. The statement keeps one use of
// its database, so the database outlives it. A result cursor belongs to the statement: it stays
// valid until the next Prepare or Execute or the statement's end, and closing it (as the statement
// does) deletes a canned result table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "engine/core/database/data_session.h"
#include "engine/core/values/transfer_path.h"
#include "engine/sql/bind/sql_cursor.h"
#include "engine/sql/bind/statement_events.h"

namespace cairn {

// The parameters of one execution: one descriptor per parameter (type, subtype, size, decimals and
// offset) over one record of values, where a parameter has a null byte at its offset (1 = a value
// follows) and its value after it. BLOB parameters take their bytes from blob_values (by parameter
// position) instead of the record.
struct StatementParameters {
  std::span<const FieldDescriptor> descriptors{};
  std::span<const uint8_t> values{};
  std::span<const std::span<const uint8_t>> blob_values{};
};

// What an execution gives back.
struct ExecuteResult {
  SqlCursor* cursor = nullptr;  // SELECT only
  std::string plan;             // when asked for
  bool completed = true;        // false when a progress handler stopped it
};

// What a preparation tells.
struct PrepareResult {
  uint8_t kind = 0;
  bool live_result = false;
  bool shared_result_cursor = false;
  bool select_all = false;
  int32_t parameter_count = 0;
  std::string target_table_name;
  std::vector<std::string> transaction_tables;  // the tables a START TRANSACTION names
};

// The work of one kind of statement.
class StatementBackend {
 public:
  virtual ~StatementBackend() = default;
  virtual PrepareResult Prepare(std::string_view text, int32_t start_line, int32_t start_column, bool request_live,
                                int32_t max_row_count) = 0;
  virtual ExecuteResult Execute(const StatementParameters& parameters, const ExecuteOptions& options) = 0;
  virtual void SetMaxRowCount(int32_t count) = 0;
  virtual SqlCursor* GetResultCursor() = 0;
  virtual double ExecutionTime() const = 0;
  virtual int32_t RowsAffected() const = 0;
  // Copies the result into a table of that name in that database ("" this one, "Memory", or a path).
  virtual void SaveResult(std::string_view database_name, std::string_view table_name, bool progress_wanted) = 0;
  // Frees everything of the preparation; never fails.
  virtual void Release() noexcept = 0;
};

class TQueryStatement;

// The statement kinds besides the local one, by the kind of database a statement works on (the
// database's class): a program that works with database servers installs the remote kind from its
// composition root (engine/sql/remote). A statement on a database of a kind nobody installed is
// local.
class StatementKinds {
 public:
  using Maker = std::function<std::unique_ptr<StatementBackend>(TQueryStatement& owner)>;
  // In place of one installed before for that kind of database.
  static void Install(std::type_index database_kind, Maker maker);
  static void Remove(std::type_index database_kind);
  // The maker installed for the database's kind; empty for none.
  static Maker Find(const TDataDirectory& database);
};

class TQueryStatement {
 public:
  // A statement on the database; keeps one use of it. Its texts may call the custom functions
  // registered with the database's engine.
  explicit TQueryStatement(DatabaseHandle database);
  ~TQueryStatement();
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;

  void Prepare(std::string_view sql_text, int32_t start_line = 1, int32_t start_column = 1);
  ExecuteResult Execute(const StatementParameters& parameters = {}, const ExecuteOptions& options = {});
  // Frees the preparation and its results; never fails.
  void ReleaseStatement() noexcept;

  void SetRequestLive(bool live) { request_live_ = live; }
  bool RequestLive() const { return request_live_; }
  // -1 for no limit; a changed value reaches a prepared statement at once.
  void SetMaxRowCount(int32_t count);
  int32_t MaxRowCount() const { return max_row_count_; }

  SqlCursor* GetResultCursor() const;
  void SaveResult(std::string_view database_name, std::string_view table_name, bool progress_wanted = false);

  uint8_t Kind() const { return prepared_.kind; }
  bool LiveResult() const { return prepared_.live_result; }
  bool SharedResultCursor() const { return prepared_.shared_result_cursor; }
  bool SelectAll() const { return prepared_.select_all; }
  int32_t ParameterCount() const { return prepared_.parameter_count; }
  const std::string& TargetTableName() const { return prepared_.target_table_name; }
  const std::vector<std::string>& TransactionTables() const { return prepared_.transaction_tables; }
  // Seconds of the last execution where it asked for timing (ExecuteOptions), else 0.
  double ExecutionTime() const { return execution_time_; }
  int32_t RowsAffected() const { return rows_affected_; }

  // The folder inside which a statement run for a database server's client keeps the files its
  // EXPORT and IMPORT name (the database's transfer folder), with the server's record of the files
  // its exports made; a statement without a folder names no file.
  void SetTransfer(TransferPlace transfer) { transfer_ = std::move(transfer); }
  const TransferPlace& Transfer() const { return transfer_; }

  StatementEvents& Events() { return events_; }
  void SetAbortProgressEvent(std::function<void(uint16_t percent, bool& abort)> event) {
    events_.abort_progress = std::move(event);
  }
  void SetProgressEvent(std::function<void(uint16_t percent)> event) { events_.progress = std::move(event); }
  void SetStatusEvent(std::function<void(std::string_view step, uint16_t percent)> event) {
    events_.status = std::move(event);
  }
  void SetDataLostEvent(
      std::function<void(uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking)> event) {
    events_.data_lost = std::move(event);
  }
  void SetLogEvent(std::function<void(std::string_view text)> event) { events_.log = std::move(event); }
  TDataDirectory& Database() const { return *database_; }
  // 11950 with the text and the database name.
  [[noreturn]] void RaiseExecutionError(std::string_view text) const;

 private:
  DatabaseHandle database_;
  std::unique_ptr<StatementBackend> backend_;
  StatementEvents events_;
  TransferPlace transfer_;
  PrepareResult prepared_;
  bool request_live_ = false;
  int32_t max_row_count_ = -1;
  double execution_time_ = 0;
  int32_t rows_affected_ = 0;
};

}  // namespace cairn
