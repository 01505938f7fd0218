/*
 * Serves the client's SQL statements: making, preparing, running, freeing one, and saving its
 * result as a table. The request table calls the handlers, which share one ServedStatement per
 * statement, found through the handle the request names. Preparing must come before running: it
 * stores the text, compiles it and, for a SELECT, gives the result cursor a handle owned by the
 * statement. An execution keeps that handle but lends it the new cursor, so the client goes on
 * reading under the same number. Each handler that works on a made statement notes its text for
 * the log before the work that may fail.
 */
#include "engine/server/threads/statement_requests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "engine/core/formats/data_file_header.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/field_types.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/threads/client_callbacks.h"
#include "engine/server/threads/cursor_requests.h"
#include "engine/server/threads/database_requests.h"
#include "engine/server/threads/procedure_requests.h"
#include "engine/server/threads/server_thread.h"
#include "engine/sql/plan/plan_text.h"
#include "engine/sql/query_statement.h"

namespace cairn {
namespace {

// Counted in bytes of the text after masking, without the dots that mark a cut.
constexpr size_t kStmtLoggedCharacters = 60;

// The numbers are those TQueryStatement::Kind() returns, and they are also the positions of the
// names in StatementLogText. Their order matters too: SetEvents and ExecuteStatement test ranges
// such as 8 to 10 or 18 to 20, so a kind without a constant of its own, such as 9, is still
// covered.
constexpr uint8_t kStmtSelect = 1;
constexpr uint8_t kStmtDelete = 4;
constexpr uint8_t kStmtAlterTable = 6;
constexpr uint8_t kStmtOptimize = 8;
constexpr uint8_t kStmtImport = 10;
constexpr uint8_t kStmtVerify = 11;
constexpr uint8_t kStmtUpgrade = 13;
constexpr uint8_t kStmtCreateIndex = 16;
constexpr uint8_t kStmtStartTransaction = 18;
constexpr uint8_t kStmtRollback = 19;
constexpr uint8_t kStmtCommit = 20;

// A statement the client made, with the handle of its result cursor (0: none).
class ServedStatement final : public ServedObject {
 public:
  static constexpr HandleKind kKind = HandleKind::kStatement;
  ServedStatement(DatabaseHandle database, int32_t databaseId)
      : statement(std::move(database)), database_id(databaseId) {}
  HandleKind Kind() const override { return kKind; }
  TDataDirectory& Database() const override { return statement.Database(); }
  // The result's handle stops lending before the statement is released, so that no cursor request
  // can reach a cursor the release has ended. The return value tells whether there was a prepared
  // statement to release.
  bool LetGoOfTables(SessionHandles& handles) override {
    if (sql.empty()) return false;  // never prepared: it keeps nothing open
    if (result_id != 0) handles.Get<ServedCursor>(result_id).Lend(nullptr);
    statement.ReleaseStatement();
    return true;
  }

  TQueryStatement statement;
  // The client's handle of the database, kept so that a live result can name it in the reply.
  int32_t database_id;
  // The text of the last prepare request, stored before the preparation is tried, so it is also
  // set when that failed. Empty counts as never prepared.
  std::string sql;
  // Set when a SELECT is prepared and unchanged by executions; the next preparation removes the
  // handle and starts again from 0.
  int32_t result_id = 0;
};

void NoteStatement(RequestScope& request, const ServedStatement& served, uint8_t kind) {
  request.NoteForLog(StatementLogText(kind, served.sql));
}

// The result cursor's handle lends no cursor while the statement makes a new one.
void Unlend(RequestScope& request, ServedStatement& served) {
  if (served.result_id != 0) request.Handles().Get<ServedCursor>(served.result_id).Lend(nullptr);
}

// The new handle is added with the database's handle as its owner, and the statement holds its own
// share of the database through ShareUse.
void CreateStatement(RequestScope& request) {
  ServedDatabase& database = request.Target<ServedDatabase>();
  auto served = std::make_unique<ServedStatement>(database.Database().ShareUse(), request.TargetId());
  // EXPORT and IMPORT name files in the database's transfer folder, as the table requests do.
  served->statement.SetTransfer(database.Transfer());
  const int32_t id = request.Handles().Add(std::move(served), request.TargetId());
  request.Reply().WriteNumber<int32_t>(id);
}

void WriteFieldDefinitions(ItemWriter& reply, TDataCursor& cursor) {
  const FieldList fields = cursor.Fields();
  reply.WriteNumber(static_cast<int16_t>(fields.Count()));
  for (const FieldDescriptor& field : fields) {
    reply.Write(field.Bytes());
    // A result's computed columns are stored values here: no expression travels with them.
    if (field.Computed()) {
      // The zero length and the empty item keep their places, because the client expects both
      // after the descriptor of a computed field.
      reply.WriteNumber<int32_t>(0);
      reply.Write(std::span<const uint8_t>());
    }
  }
}

// Writes the result part of a prepare reply. The order of the writes is the wire format, and what
// is left out depends on the client's version and on whether the result is live, so a reader on
// the other end must make the same choices.
void WriteResult(RequestScope& request, ServedStatement& served) {
  TQueryStatement& statement = served.statement;
  TDataCursor* result = statement.GetResultCursor();
  if (result == nullptr) statement.RaiseExecutionError("The statement has no result");
  // The statement's handle is made the owner, so that freeing the statement takes the result's
  // handle with it.
  if (served.result_id == 0) {
    served.result_id =
        request.Handles().Add(std::make_unique<ServedCursor>(result, statement.Database()), request.TargetId());
  }
  request.Handles().Get<ServedCursor>(served.result_id).Lend(result);
  ItemWriter& reply = request.Reply();
  const int64_t version = request.Thread().ClientVersion();
  const bool live = statement.LiveResult();
  if (live) {
    reply.WriteText(result->Database().GetName());
    // An older client would take this number for the result cursor's handle, which comes next.
    if (version >= kStmtResultDatabaseVersion) reply.WriteNumber<int32_t>(served.database_id);
  }
  reply.WriteNumber<int32_t>(served.result_id);
  reply.WriteText(result->RealTableName());
  const CursorOpenOptions& options = result->OpenOptions();
  reply.WriteBool(options.exclusive);
  reply.WriteBool(options.read_only);
  reply.WriteBool(options.repair_mode);
  reply.WriteBool(options.alter_mode);
  // A statement's result is no counted use of its table, on either end: a live result's structure
  // follows when no counted use (a client cursor) holds the table, which the client counts alike.
  if (!live || result->GetTableFileImages().session_uses == 0) {
    // A live result is a table of the statement's database, which the user may change as far as
    // the rights on that database go; any other result is the session's own table.
    const int32_t rights = live ? request.Session().DatabaseRights(statement.Database()) : kAllRights;
    WriteTableStructure(reply, *result, version, rights);
  }
  WriteCursorState(reply, *result);
  reply.WriteByte(result->IndexNumber());
  if (live && !statement.SelectAll()) WriteFieldDefinitions(reply, *result);
}

void PrepareStatement(RequestScope& request) {
  ServedStatement& served = request.Target<ServedStatement>();
  ItemReader& items = request.Items();
  const int32_t length = items.ReadNumber<int32_t>();
  const std::span<const uint8_t> text = items.Next();
  // The length arrives twice, as a number and as the size of the item; a negative number or a
  // disagreement is refused before the old text or the old result is touched.
  if (length < 0 || static_cast<size_t>(length) != text.size()) RaiseMalformedRequest();
  served.sql.assign(text.begin(), text.end());
  // The kind is unknown until Prepare has parsed the text, so 0 stands in: a failed preparation is
  // logged as "statement [...]". After Prepare the note is made again with the real kind.
  NoteStatement(request, served, 0);
  const bool live = items.ReadBool();
  const int32_t max_rows = items.ReadNumber<int32_t>();
  // Where the statement starts in the client's whole text, so that an error names its place there.
  int32_t first_line = 1;
  int32_t first_column = 1;
  if (request.Thread().ClientVersion() >= kStmtStartLineVersion) {
    first_line = items.ReadNumber<int32_t>();
    first_column = items.ReadNumber<int32_t>();
  }
  // The old result cursor goes with the old preparation; a new one gets a new handle.
  if (served.result_id != 0) request.Handles().Remove(std::exchange(served.result_id, 0));
  TQueryStatement& statement = served.statement;
  statement.SetRequestLive(live);
  statement.SetMaxRowCount(max_rows);
  // A line or column below 1 from the client counts as 1.
  statement.Prepare(served.sql, std::max(first_line, 1), std::max(first_column, 1));
  NoteStatement(request, served, statement.Kind());
  ItemWriter& reply = request.Reply();
  reply.WriteByte(statement.Kind());
  reply.WriteBool(statement.LiveResult());
  reply.WriteBool(statement.SharedResultCursor());
  reply.WriteBool(statement.SelectAll());
  if (request.Thread().ClientVersion() > kStmtParameterCountVersion) reply.WriteNumber(statement.ParameterCount());
  if (statement.Kind() == kStmtSelect) {
    WriteResult(request, served);
  } else {
    reply.WriteText(statement.TargetTableName());
  }
}

// The parameters laid out as the statement reads them: offsets the server computes from the
// descriptors' sizes, never the client's.
struct LaidOutParameters {
  // In the order of the parameters; each one's offset points into values.
  std::vector<FieldDescriptor> descriptors;
  std::vector<uint8_t> values;
  std::vector<std::vector<uint8_t>> blob_bytes;
  // One view per parameter into blob_bytes, empty for a parameter that is no BLOB. Moving the
  // whole structure keeps them valid; changing blob_bytes afterwards would not.
  std::vector<std::span<const uint8_t>> blobs;
};

// Packs the values without gaps. With a 4-byte value, a BLOB and an 8-byte value, the offsets are
// 0, 4 and 5, since a BLOB takes a single byte in values. Of a BLOB value of 12 bytes, the first
// goes to values, the next four are skipped and the last seven go to blob_bytes.
LaidOutParameters LayOut(ServerParameters read) {
  LaidOutParameters laid;
  laid.descriptors = std::move(read.descriptors);
  laid.blob_bytes.resize(laid.descriptors.size());
  for (size_t i = 0; i < laid.descriptors.size(); ++i) {
    FieldDescriptor& descriptor = laid.descriptors[i];
    const std::vector<uint8_t>& value = read.values[i];
    // An offset is 16 bits wide, so this check must precede the cast, which would otherwise wrap
    // 65536 to 0. A value may start at 65535 at the latest, though it may reach beyond that.
    if (laid.values.size() > UINT16_MAX) RaiseMalformedRequest();
    descriptor.SetOffset(static_cast<uint16_t>(laid.values.size()));
    if (descriptor.Type() == kFieldTypeBlob) {
      laid.values.push_back(value.front());
      laid.blob_bytes[i].assign(value.begin() + 1 + sizeof(int32_t), value.end());
    } else {
      laid.values.insert(laid.values.end(), value.begin(), value.end());
    }
  }
  // The views are taken once every BLOB is filled, because assigning bytes can move a vector's
  // storage.
  for (const std::vector<uint8_t>& bytes : laid.blob_bytes) laid.blobs.emplace_back(bytes);
  return laid;
}

// The statement's events for one execution, by its kind; those not asked for are removed.
void SetEvents(TQueryStatement& statement, TServerSession& session, const ExecuteOptions& wanted) {
  const uint8_t kind = statement.Kind();
  StatementEvents& events = statement.Events();
  // Clears the callbacks of the previous execution, whose flags may have been different.
  events = {};
  // The lambdas below capture this object by value, since they are called during Execute, after
  // this function has returned.
  const ClientCallbacks client(session);
  if (kind >= kStmtSelect && kind <= kStmtDelete && wanted.progress_wanted) {
    events.abort_progress = [client](uint16_t percent, bool& abort) { abort = client.QueryProgress(percent, abort); };
  }
  const bool restructures = kind == kStmtAlterTable || kind == kStmtCreateIndex;
  if ((restructures || (kind >= kStmtOptimize && kind <= kStmtImport)) && wanted.progress_wanted) {
    events.progress = [client](uint16_t percent) { client.Progress(percent); };
  }
  if (restructures && wanted.data_lost_wanted) {
    events.data_lost = [client](uint8_t cause, std::string_view context, bool& go_on, bool& stop_asking) {
      client.DataLost(static_cast<TDataLossCause>(cause), context, go_on, stop_asking);
    };
  }
  if (kind >= kStmtVerify && kind <= kStmtUpgrade) {
    if (wanted.progress_wanted) {
      events.status = [client](std::string_view step, uint16_t percent) { client.Step(step, percent); };
    }
    if (wanted.log_wanted) events.log = [client](std::string_view line) { client.Log(line); };
  }
}

// Runs a prepared statement. The checks come first, then the items are read, and only then is the
// old cursor taken from its handle, so a request refused early leaves the client's result
// readable. If Execute itself fails, the handle lends nothing until a later execution succeeds or
// the statement is prepared anew.
void ExecuteStatement(RequestScope& request) {
  ServedStatement& served = request.Target<ServedStatement>();
  TQueryStatement& statement = served.statement;
  NoteStatement(request, served, statement.Kind());
  request.Session().CheckTransactionKept(statement.Database(), statement.Kind() == kStmtRollback);
  // A transaction statement starts or ends the database's transaction as the transaction requests
  // do, and is refused as they are while a request waiting for a callback's answer works in it.
  if (statement.Kind() >= kStmtStartTransaction && statement.Kind() <= kStmtCommit) {
    request.Handles().CheckDatabaseNotBusy(statement.Database());
  }
  // The client may close a result's cursor (request 160), which ends its table; the statement's
  // run stands on that cursor, so it runs again only once prepared anew.
  if (served.result_id != 0) {
    const TDataCursor* result = statement.GetResultCursor();
    if (result == nullptr || !result->Active()) {
      statement.RaiseExecutionError("The statement's result was closed: prepare the statement again");
    }
  }
  // The parameter list must be read before the flags, as it precedes them in the message. The
  // laid-out copy lives to the end of the function, because Execute gets views into it.
  LaidOutParameters parameters = LayOut(ReadServerParameters(request.Items()));
  ExecuteOptions options{.timing_wanted = true};
  // For an older client no flags are read, and the options keep their defaults apart from the
  // timing.
  const bool flags = request.Thread().ClientVersion() >= kStmtExecuteFlagsVersion;
  if (flags) {
    options.plan_wanted = request.Items().ReadBool();
    options.progress_wanted = request.Items().ReadBool();
    options.data_lost_wanted = request.Items().ReadBool();
    options.log_wanted = request.Items().ReadBool();
  }
  SetEvents(statement, request.Session(), options);
  // Execute may replace the result cursor, and during its callbacks the client can send other
  // requests; the handle must not offer them the old cursor meanwhile.
  Unlend(request, served);
  const ExecuteResult result = statement.Execute(
      {.descriptors = parameters.descriptors, .values = parameters.values, .blob_values = parameters.blobs}, options);
  ItemWriter& reply = request.Reply();
  reply.WriteNumber<double>(statement.ExecutionTime());
  reply.WriteNumber<int32_t>(statement.RowsAffected());
  if (flags && options.plan_wanted) {
    reply.WriteNumber(static_cast<int32_t>(result.plan.size()));
    reply.Write(std::span(reinterpret_cast<const uint8_t*>(result.plan.data()), result.plan.size()));
  }
  if (statement.Kind() == kStmtSelect) {
    TDataCursor* cursor = statement.GetResultCursor();
    if (cursor == nullptr || served.result_id == 0) statement.RaiseExecutionError("The statement has no result");
    // The client keeps the handle it got at the preparation; only the cursor behind it is
    // exchanged. The structure is not sent again, just the cursor's state.
    request.Handles().Get<ServedCursor>(served.result_id).Lend(cursor);
    WriteCursorState(reply, *cursor);
  }
  if (statement.Kind() == kStmtStartTransaction && request.Thread().ClientVersion() >= kStmtTransactionTablesVersion) {
    reply.WriteTexts(statement.TransactionTables());
  }
}

void FreeStatement(RequestScope& request) {
  // Noted before Remove, which ends the statement the text is read from.
  NoteStatement(request, request.Target<ServedStatement>(), request.Target<ServedStatement>().statement.Kind());
  request.Handles().Remove(request.TargetId());
}

void SaveResult(RequestScope& request) {
  ServedStatement& served = request.Target<ServedStatement>();
  TQueryStatement& statement = served.statement;
  NoteStatement(request, served, statement.Kind());
  // Each item is read in a statement of its own or as a single argument, which keeps the reads in
  // message order: database, table, progress flag.
  const std::string database = request.Items().ReadText();
  const std::string table = CheckedTableName(request, statement.Database(), request.Items().ReadText());
  const bool progress = request.Items().ReadBool();
  TServerSession& session = request.Session();
  // The destination is a database this user may make tables in, named as the configuration names
  // it, never a folder the client names.
  const std::string name = database.empty() ? statement.Database().GetName() : database;
  const std::string target = WritableDatabaseFolder(request, name, table);
  TDataCursor* result = statement.GetResultCursor();
  if (result == nullptr) statement.RaiseExecutionError("The statement has no result");
  // An empty hook replaces one that an earlier save of the same result may have left.
  result->Hooks().SetProgressHook(progress ? ClientCallbacks::ProgressHookOf(session) : ProgressHook{});
  result->CopyTable({.target = target, .new_name = table});
}

}  // namespace

// The kind is used as an index into the names, 0 to 20; 21 or more falls back to "statement", like
// 0.
std::string StatementLogText(uint8_t kind, std::string_view sql) {
  static constexpr std::array<const char*, 21> kNames = {"statement",
                                                         "SELECT",
                                                         "INSERT",
                                                         "UPDATE",
                                                         "DELETE",
                                                         "CREATE TABLE",
                                                         "ALTER TABLE",
                                                         "EMPTY",
                                                         "OPTIMIZE",
                                                         "EXPORT",
                                                         "IMPORT",
                                                         "VERIFY",
                                                         "REPAIR",
                                                         "UPGRADE",
                                                         "DROP TABLE",
                                                         "RENAME",
                                                         "CREATE INDEX",
                                                         "DROP INDEX",
                                                         "START TRANSACTION",
                                                         "ROLLBACK",
                                                         "COMMIT"};
  // Masking comes before the cut, so that a literal crossing the limit is still seen whole and
  // masked. A masked text of 75 characters is then cut to 60 and gets three dots; one of exactly
  // 60 stays as it is.
  std::string text = MaskStatementSecrets(sql);
  if (text.size() > kStmtLoggedCharacters) text = text.substr(0, kStmtLoggedCharacters) + "...";
  return std::string(kind < kNames.size() ? kNames[kind] : "statement") + " [" + text + "]";
}

void AddStatementRequests(RequestTable& requests) {
  constexpr HandleKind statement = HandleKind::kStatement;
  // The request table asks no right itself for preparing and executing, because the tables
  // involved are known only from the SQL text.
  const RequestNeed asks_per_table = RequestNeed::Nothing(
      "the statement asks the session's gate, for each table it reads or writes, the right of "
      "what it does there, when prepared and at each execution");
  requests.Add(REQUEST_CREATESTMT,
               {.handler = CreateStatement,
                .first = HandleKind::kDatabase,
                .need = RequestNeed::Nothing("a statement made reads nothing; preparing and running it ask"),
                .on_busy_database = true});
  requests.Add(REQUEST_PREPARESTMT, {.handler = PrepareStatement, .first = statement, .need = asks_per_table});
  requests.Add(REQUEST_EXECUTESTMT, {.handler = ExecuteStatement, .first = statement, .need = asks_per_table});
  requests.Add(REQUEST_FREESTMT, {.handler = FreeStatement,
                                  .first = statement,
                                  .need = RequestNeed::Nothing("it lets go of the statement and its result")});
  // Saving reads the result and makes a table of it in the destination database.
  requests.Add(REQUEST_SAVERESULT,
               {.handler = SaveResult,
                .first = statement,
                .need = RequestNeed::ByItems({.all = RightBits(DatabaseRight::kRead, DatabaseRight::kCreate)},
                                             CopyDestinationNeed)});
}

}  // namespace cairn
