/*
 * Handles the database requests of a connected client: each handler reads the request's items,
 * works on the session, its engine session or an open database, and writes the reply.
 * AddDatabaseRequests binds the request codes to the handlers, with the kind of handle a request
 * starts with and the rights it needs. Where the need depends on the items, the handler asks for
 * it itself through AskItemsNeed, before the work it covers. OpenDatabase registers the
 * ServedDatabase that later requests reach by its handle, so it comes first for them. Items carry
 * no names here, so the order of the reads and of the reply's writes is the protocol itself.
 */
#include "engine/server/threads/database_requests.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cache/buffer_table.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/request_codes.h"
#include "engine/core/values/transfer_path.h"
#include "engine/server/threads/client_callbacks.h"
#include "engine/server/threads/server_thread.h"
#include "platform/os/clock.h"

namespace cairn {
namespace {

TDataEngine& EngineOf(RequestScope& request) { return request.Thread().Server().engine; }

// Checks the whole list before handing it back, so one bad name refuses the request before any
// table is touched. The check's return value is dropped on purpose: it is called for the error it
// raises.
std::vector<std::string> ReadTableNames(RequestScope& request, const TDataDirectory& database) {
  std::vector<std::string> names = request.Items().ReadTexts();
  for (const std::string& name : names) CheckedTableName(request, database, name);
  return names;
}

void OpenDatabase(RequestScope& request) {
  const std::string name = request.Items().ReadText();
  DatabaseOptions options;
  // An older client does not send this byte, so reading it regardless would ask for an item that
  // is not there. Such a client gets the default of DatabaseOptions.
  if (request.Thread().ClientVersion() >= kKeepTablesOpenVersion) options.keep_tables_open = request.Items().ReadBool();
  TServerSession& session = request.Session();
  const bool memory = IsMemoryDatabase(name);
  options.match_name = !memory;
  const std::string directory = memory ? session.MemoryDirectory() : session.DatabaseDirectory(name);
  // A database the user may not read is refused above as one the configuration lacks.
  request.AskItemsNeed(0, {.database = name});
  DatabaseHandle database = session.EngineSession().OpenDatabase(name, directory, options);
  // Read while the handle is still held here: the Add below moves it into the ServedDatabase, and
  // the reply needs the flag after that.
  const bool read_only = database->ReadOnly();
  const std::string& folder = request.Thread().Server().settings.ServerTransferFolder;
  std::string transfer;
  // The folder setting must pass the same test as a table name, one path component, so the
  // transfer folder lies directly inside the database's own: "/data/sales" and "transfer" give
  // "/data/sales/transfer". Otherwise, and for the in-memory database, the place keeps an empty
  // folder.
  if (!memory && IsValidTableName(folder)) transfer = IncludeTrailingPathDelimiter(directory) + folder;
  // A refused handle (the session's limit) frees the database again as the handle goes.
  const int32_t id = request.Handles().Add(std::make_unique<ServedDatabase>(
      std::move(database),
      TransferPlace{.folder = std::move(transfer), .exports = &request.Thread().Server().exports}));
  request.Reply().WriteNumber<int32_t>(id);
  request.Reply().WriteBool(read_only);
}

void CloseDatabase(RequestScope& request) { request.Handles().Remove(request.TargetId()); }

void GetTableNames(RequestScope& request) {
  request.Reply().WriteTexts(request.Target<ServedDatabase>().Database().GetTableNames());
}

void TableExists(RequestScope& request) {
  TDataDirectory& database = request.Target<ServedDatabase>().Database();
  const std::string name = request.Items().ReadText();
  // The name is checked before the lookup, so a malformed one raises an error and is not answered
  // with a plain false.
  request.Reply().WriteBool(database.TableExists(CheckedTableName(request, database, name)));
}

void StartTransaction(RequestScope& request) {
  TDataDirectory& database = request.Target<ServedDatabase>().Database();
  std::vector<std::string> tables;
  // An older client sends no table list. The list then stays empty, which stands for the whole
  // database, the same as an empty list from a newer client.
  if (request.Thread().ClientVersion() >= kTransactionTablesVersion) tables = ReadTableNames(request, database);
  if (tables.empty()) request.AskItemsNeed(0);
  // Every table is asked for before the transaction starts, so a refusal on the third of three
  // tables leaves nothing begun and nothing to roll back.
  for (const std::string& table : tables) request.AskItemsNeed(0, {.table = table});
  database.StartTransaction(tables);
}

void Commit(RequestScope& request) {
  TDataDirectory& database = request.Target<ServedDatabase>().Database();
  // A client that keeps its transaction open after a commit (a long SQL change commits in steps)
  // keeps it open here too, or its later rollback would undo nothing of what followed.
  const bool end = request.Items().ReadBool();
  // The end flag comes first in the request and the flush flag second, the reverse of the
  // initializers below. Both are bools, so swapping the two reads would compile and silently
  // exchange their meaning.
  const bool force_flush = request.Items().ReadBool();
  database.Commit({.force_flush = force_flush, .end_transaction = end});
}

void Rollback(RequestScope& request) { request.Target<ServedDatabase>().Database().Rollback(); }

// Relays a backup's or restore's steps and log lines to the client attached to the session while
// the call runs; a session without a connection drops them.
class TransferReports {
 public:
  // Sets just the hooks the client asked for. They sit on the database object, which outlives the
  // request, so they have to be taken off again when the call ends.
  TransferReports(TServerSession& session, TDataDirectory& database, bool progress, bool log) : database_(database) {
    if (progress) database_.SetSteppedProgressHook(ClientCallbacks::StepHookOf(session));
    if (log) database_.SetLogHook(ClientCallbacks::LogHookOf(session));
  }
  // Runs on a raised error as well as on a normal return, so no hook into this session's callbacks
  // stays behind. Both hooks are cleared, whichever were set.
  ~TransferReports() {
    database_.SetSteppedProgressHook({});
    database_.SetLogHook({});
  }
  // A copy would clear the hooks when it is destroyed, while the original still counts on them.
  TransferReports(const TransferReports&) = delete;
  TransferReports& operator=(const TransferReports&) = delete;

 private:
  TDataDirectory& database_;
};

void Backup(RequestScope& request) {
  ServedDatabase& served = request.Target<ServedDatabase>();
  TDataDirectory& database = served.Database();
  // The path is settled from the first item. The reads that follow must keep their order:
  // description, compression, tables, progress, log.
  const std::string path = TransferPath(request, served, request.Items().ReadText());
  const std::string description = request.Items().ReadText();
  const uint8_t compression = request.Items().ReadByte();
  const std::vector<std::string> tables = ReadTableNames(request, database);
  const bool progress = request.Items().ReadBool();
  const bool log = request.Items().ReadBool();
  // The folder is made after the path and the table names have passed their checks, so a refused
  // request creates nothing. With an error code passed in, create_directories reports a failure
  // there and throws no filesystem_error.
  std::error_code error;
  std::filesystem::create_directories(served.TransferFolder(), error);  // a failure fails the backup
  // This must be a named object: an unnamed temporary would be destroyed at the end of the
  // statement and take the hooks off before the backup starts.
  TransferReports reports(request.Session(), database, progress, log);
  // The compression byte can hold 0 to 255 and is capped at 9: 6 stays 6, 200 becomes 9. The two
  // flags are passed here as well as to the hooks, since the engine is told separately what is
  // wanted.
  const bool done = database.Backup(path, tables,
                                    {.description = description,
                                     .compression = std::min<int32_t>(compression, 9),
                                     .progress_wanted = progress,
                                     .log_wanted = log});
  request.Reply().WriteBool(done);
}

void GetBackupInfo(RequestScope& request) {
  ServedDatabase& served = request.Target<ServedDatabase>();
  const std::optional<BackupInfo> info =
      served.Database().GetBackupInfo(TransferPath(request, served, request.Items().ReadText()));
  ItemWriter& reply = request.Reply();
  // All four items are written even when no info was read, with an empty text, a zero date and an
  // empty list, so the reply has one layout whatever the flag says.
  reply.WriteBool(info.has_value());
  reply.WriteText(info ? info->Description : std::string());
  reply.WriteNumber<double>(info ? info->Date : 0.0);
  reply.WriteTexts(info ? info->Tables : std::vector<std::string>{});
}

void Restore(RequestScope& request) {
  ServedDatabase& served = request.Target<ServedDatabase>();
  TDataDirectory& database = served.Database();
  // The items are those of Backup without the description and the compression byte. The path and
  // the names are again checked before any hook is set or the restore begins.
  const std::string path = TransferPath(request, served, request.Items().ReadText());
  const std::vector<std::string> tables = ReadTableNames(request, database);
  const bool progress = request.Items().ReadBool();
  const bool log = request.Items().ReadBool();
  TransferReports reports(request.Session(), database, progress, log);
  const RestoreResult result = database.Restore(path, tables, {.progress_wanted = progress, .log_wanted = log});
  request.Reply().WriteBool(result.succeeded);
}

// A user gone since the login lists nothing.
void GetDatabaseNames(RequestScope& request) {
  TServerSession& session = request.Session();
  request.Reply().WriteTexts(session.UserKept()
                                 ? request.Thread().Server().configuration.GetDatabaseNames(session.UserName(), true)
                                 : std::vector<std::string>{});
}

void GetProcedureNames(RequestScope& request) {
  TServerSession& session = request.Session();
  // As with the database names, a user who is gone gets an empty list, which is a normal reply and
  // not an error.
  request.Reply().WriteTexts(session.UserKept()
                                 ? request.Thread().Server().configuration.GetProcedureNames(session.UserName(), true)
                                 : std::vector<std::string>{});
}

void GetDatabaseUser(RequestScope& request) {
  const std::string database = request.Items().ReadText();
  const std::string user = request.Items().ReadText();
  const std::string& own = request.Session().UserName();
  const TConfiguration& configuration = request.Thread().Server().configuration;
  EngineErrors& errors = EngineOf(request).Errors();
  // A client reads its own entry only, while its user is the one it logged in as.
  if (!SameName(user, own) || !request.Session().UserKept()) {
    errors.RaiseError(CAIRN_REMOTENODBUSER, {.user = user, .database = database});
  }
  std::string description;
  std::string directory;
  // Only the result matters here; the description and directory are filled because the call
  // demands them. Asking for the database first lets an unknown one be told apart
  // (CAIRN_REMOTENODB) from a known one without an entry for the user (CAIRN_REMOTENODBUSER).
  if (!configuration.GetDatabase(database, description, directory)) {
    errors.RaiseError(CAIRN_REMOTENODB, {.database = database});
  }
  int32_t rights = 0;
  if (!configuration.GetDatabaseUser(database, user, rights)) {
    errors.RaiseError(CAIRN_REMOTENODBUSER, {.user = user, .database = database});
  }
  request.Reply().WriteNumber<int32_t>(rights);
}

void AddPassword(RequestScope& request) { request.Session().EngineSession().AddPassword(request.Items().ReadText()); }

void RemovePassword(RequestScope& request) {
  request.Session().EngineSession().RemovePassword(request.Items().ReadText());
}

void RemoveAllPasswords(RequestScope& request) { request.Session().EngineSession().RemoveAllPasswords(); }

}  // namespace

// Nothing is returned after the catch because RaiseError leaves by throwing. Exceptions other than
// ECairnEngineError pass through unchanged.
std::string TransferPath(RequestScope& request, const ServedDatabase& served, const std::string& name) {
  try {
    return TransferFilePath(served.TransferFolder(), served.Database().GetName(), name);
  } catch (const ECairnEngineError& refusal) {
    // The shared rule raises without the engine; raised again through it, the refusal is the
    // engine's last error with its names.
    const ErrorContext& names = refusal.Context();
    EngineOf(request).Errors().RaiseError(refusal.Code(), {.database = names.Database, .table = names.Table});
  }
}

// The flags are compared as a whole, not tested bit by bit: 0 asks for the create right, 1 for
// kReplaceNeed. A second flag combined with this one would fall to the create right alone, so
// adding one means changing this test.
RightsNeed CopyDestinationNeed(RequestNeed::Flags flags) {
  return flags == kOntoExistingTable ? kReplaceNeed : Need(DatabaseRight::kCreate);
}

// Works in two steps, since whether the table exists is known only once the database is open. For
// a table "orders" in "sales" the create need is asked first; then, if "orders" is there, the need
// for replacing it. The calling request's entry must use CopyDestinationNeed for these flags to
// carry that meaning.
std::string WritableDatabaseFolder(RequestScope& request, const std::string& name, const std::string& table) {
  TServerSession& session = request.Session();
  const NeedPlace destination{.database = name, .table = table};
  const bool memory = IsMemoryDatabase(name);
  std::string folder = memory ? session.MemoryDirectory() : session.DatabaseDirectory(name);
  // Comes before the open and the lookup, so a user without the create right is refused before the
  // database is opened for the copy.
  request.AskItemsNeed(0, destination);
  // The session holds every right on its own in-memory database, so there is no second need to
  // ask.
  if (memory) return folder;
  // The handle lives only for the existence check and is released on return; the caller receives
  // just the folder.
  const DatabaseHandle database = session.EngineSession().OpenDatabase(name, folder, {.match_name = true});
  if (database->TableExists(table)) request.AskItemsNeed(kOntoExistingTable, destination);
  return folder;
}

// Returns its own argument so that the check can wrap a name inside a call. The result is a
// reference, so the caller's string has to outlive its use.
const std::string& CheckedTableName(RequestScope& request, const TDataDirectory& database, const std::string& name) {
  if (!IsValidTableName(name)) {
    EngineOf(request).Errors().RaiseError(kErrorInvalidTableName, {.database = database.GetName(), .table = name});
  }
  return name;
}

void AddDatabaseRequests(RequestTable& requests) {
  constexpr HandleKind database = HandleKind::kDatabase;
  const RequestNeed reads = RequestNeed::Always(Need(DatabaseRight::kRead));
  const RequestNeed own_passwords = RequestNeed::Nothing(
      "a table password is the session's own, kept by its engine session, and opens nothing by itself");
  const RequestNeed server_words = RequestNeed::Nothing("it tells what the server is, of no database");
  // The on_busy_database mark is carried by the three handle requests that only read: the table
  // names, the backup info and the table check.
  requests.Add(REQUEST_GETTABLENAMES,
               {.handler = GetTableNames, .first = database, .need = reads, .on_busy_database = true});
  // Has no first handle, as this request is the one that makes it. The database is known only once
  // its name is read, so the need goes by items and OpenDatabase asks for it.
  requests.Add(REQUEST_OPENDATADIR, {.handler = OpenDatabase, .need = RequestNeed::ByItems({}, [](RequestNeed::Flags) {
                                                                return Need(DatabaseRight::kRead);
                                                              })});
  requests.Add(REQUEST_CLOSEDATADIR,
               {.handler = CloseDatabase,
                .first = database,
                .need = RequestNeed::Nothing("it lets go of the handle and of what belongs to it")});
  requests.Add(REQUEST_ADDPASSWORD, {.handler = AddPassword, .need = own_passwords});
  requests.Add(REQUEST_DELPASSWORD, {.handler = RemovePassword, .need = own_passwords});
  requests.Add(REQUEST_DELALLPASSWORDS, {.handler = RemoveAllPasswords, .need = own_passwords});
  // A transaction holds its tables (all of them when it names none) against every other writer.
  requests.Add(REQUEST_STARTTRANS, {.handler = StartTransaction,
                                    .first = database,
                                    .need = RequestNeed::ByItems({}, [](RequestNeed::Flags) { return kWriteNeed; })});
  requests.Add(REQUEST_COMMITTRANS,
               {.handler = Commit,
                .first = database,
                .need = RequestNeed::Nothing("it ends the session's own transaction, whose changes were asked for "
                                             "as they were made, and gives back what it holds")});
  requests.Add(REQUEST_ROLLBACKTRANS,
               {.handler = Rollback,
                .first = database,
                .need = RequestNeed::Nothing("it undoes the session's own transaction and gives back what it holds")});
  requests.Add(REQUEST_BACKUP,
               {.handler = Backup, .first = database, .need = RequestNeed::Always(DatabaseRight::kBackup)});
  // Looking into a backup takes the restore right, not the backup right, so being allowed to make
  // backups is not enough to read their details.
  requests.Add(REQUEST_BACKUPINFO, {.handler = GetBackupInfo,
                                    .first = database,
                                    .need = RequestNeed::Always(DatabaseRight::kRestore),
                                    .on_busy_database = true});
  requests.Add(REQUEST_RESTORE,
               {.handler = Restore, .first = database, .need = RequestNeed::Always(DatabaseRight::kRestore)});
  requests.Add(REQUEST_TABLEEXISTS,
               {.handler = TableExists, .first = database, .need = reads, .on_busy_database = true});
  requests.Add(REQUEST_GETDBNAMES,
               {.handler = GetDatabaseNames, .need = RequestNeed::Nothing("it lists the databases the user may read")});
  requests.Add(REQUEST_GETPROCNAMES, {.handler = GetProcedureNames,
                                      .need = RequestNeed::Nothing("it lists the procedures the user may run")});
  requests.Add(REQUEST_GETDBUSER,
               {.handler = GetDatabaseUser,
                .need = RequestNeed::Nothing("it reads the user's own entry only (11297 for another user's)")});
  requests.Add(REQUEST_GETSERVERNAME,
               {.handler = [](RequestScope& r) { r.Reply().WriteText(r.Thread().Server().settings.ServerName); },
                .need = server_words});
  requests.Add(REQUEST_GETSERVERDESC,
               {.handler = [](RequestScope& r) { r.Reply().WriteText(r.Thread().Server().settings.ServerDescription); },
                .need = server_words});
  // WriteNumber takes its type from the clock function here, whereas other replies spell it out.
  // Changing what the clock returns could therefore change what the client has to read.
  requests.Add(REQUEST_GETDATETIME,
               {.handler = [](RequestScope& r) { r.Reply().WriteNumber(LocalDateTimeNow()); }, .need = server_words});
  requests.Add(
      REQUEST_GETUTCDATETIME,
      {.handler = [](RequestScope& r) { r.Reply().WriteNumber(platform::NowUTCDateTime()); }, .need = server_words});
}

}  // namespace cairn
