// The remote statement: a statement of a RemoteDatabase whose parse, plan and run live on the
// database server. Each operation is one request on the session's connection (RemoteCall), so it
// keeps the session's one send-and-wait rule: a request whose reply a lost connection took is sent
// once more on the reconnected link, and the server answers a repeat with the reply it kept, so a
// change is never run twice.
//
// The requests and their items:
//   790 create    int32 database handle. Reply: int32 statement handle
//   800 prepare   int32 statement handle; int32 text length n; an item of the n bytes; byte live
//                 wanted; int32 maximum rows; from 4.09 int32 first line and int32 first column.
//                 Reply: byte kind; byte live; byte shared result cursor; byte select-all; after
//                 4.03 int32 parameter count; a SELECT's result (below), else from 4.01 the target
//                 table's name
//   810 execute   int32 statement handle; the parameters (uint16 count; the descriptors; per
//                 parameter an item of its null byte and value, a BLOB as a 9-byte item of null
//                 byte, int32 length and 4 bytes and an item of its bytes); from 4.11 bytes plan,
//                 progress, data lost and log wanted. Reply: double seconds; int32 rows affected;
//                 from 4.11 with the plan asked int32 length and an item of the plan; for a SELECT
//                 the result cursor's state; for START TRANSACTION from 4.06 the tables it names
//   820 free      int32 statement handle (the result cursor's handle goes with it)
//   830 save      int32 statement handle; text database; text table; byte progress wanted
//
// A SELECT's result is read by a remote cursor on the server's result cursor (OpenOnTwin): a live
// result through the database it names (from 4.24 with its handle), then the cursor, then, unless
// the result shows the table's own fields, the fields it shows; a canned one through the session's
// database "Remote_Query". After each execution the cursor takes the state the reply carries and
// forgets what it read ahead.
//
// START TRANSACTION, ROLLBACK and COMMIT run on the server's database; the client keeps its own
// database's transaction state in step without a further request.
//
// Server callbacks while a request waits reach the statement's events: 2 progress; 3 the progress
// question (answered with the abort flag, unchanged when nobody handles it); 4 a step; 5 a log
// line; 6 data lost (answered with continue and stop asking); 8 a record error, answered "fail"
// (a statement has no event for it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/remote/remote_call.h"
#include "engine/core/remote/remote_session.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/sql/query_statement.h"

namespace cairn {

class RemoteStatement final : public StatementBackend {
 public:
  // Makes the server's statement (790) in the owner's database, which must be a RemoteDatabase.
  explicit RemoteStatement(TQueryStatement& owner);
  ~RemoteStatement() override;

  // Makes statements on remote databases remote ones. The composition root of a program that works
  // with database servers calls it once, beside the remote session kind and cursors.
  static void RegisterWithStatements();

  int32_t RemoteHandle() const { return handle_; }

  PrepareResult Prepare(std::string_view text, int32_t start_line, int32_t start_column, bool request_live,
                        int32_t max_row_count) override;
  ExecuteResult Execute(const StatementParameters& parameters, const ExecuteOptions& options) override;
  // The server's statement takes the maximum with each preparation.
  void SetMaxRowCount(int32_t /*count*/) override {}
  SqlCursor* GetResultCursor() override { return result_cursor_.get(); }
  double ExecutionTime() const override { return execution_time_; }
  int32_t RowsAffected() const override { return rows_affected_; }
  void SaveResult(std::string_view database_name, std::string_view table_name, bool progress_wanted) override;
  // 820, then the result goes; errors are swallowed.
  void Release() noexcept override;

 private:
  RemoteConnection& Connection() const { return database_.OwnerSession().Connection(); }
  int64_t ServerVersion() const { return Connection().ServerVersion(); }
  // A call on the server's statement: begun with its handle, made first when there is none.
  void Create();
  void ServeCallback(RemoteCall& call, int16_t kind);
  void OpenResult(RemoteCall& reply, bool live, bool select_all);
  void CloseResult() noexcept;
  void MirrorTransaction(uint8_t kind, const std::vector<std::string>& tables);

  TQueryStatement& owner_;
  RemoteDatabase& database_;
  int32_t handle_ = 0;
  uint8_t kind_ = 0;
  double execution_time_ = 0;
  int32_t rows_affected_ = 0;
  // The result's database goes after its cursor.
  RemoteDatabaseHandle result_database_;
  std::unique_ptr<RemoteCursor> result_cursor_;
};

}  // namespace cairn
