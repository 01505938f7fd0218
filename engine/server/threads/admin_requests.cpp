/*
 * Answers the requests of the administration port: a code is looked up in a fixed table and its
 * handler reads the items of the request, calls the configuration store, the log, the session list
 * or the administration object, and writes the items of the reply. The items carry no names, so
 * the order of the reads and writes in a handler is the protocol itself and must match the client.
 * A request that cannot be carried out mostly leaves its handler as a raised engine error; the
 * session handlers answer with a flag instead. The handlers keep no state of their own between
 * requests: what lasts lives in the server parts reached through the thread.
 */
#include "engine/server/threads/admin_requests.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/core/remote/message_items.h"
#include "engine/core/remote/request_versions.h"
#include "engine/core/remote/session_exchange.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/finally.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/sessions/session_list.h"
#include "engine/server/threads/base_thread.h"
#include "engine/server/threads/request_table.h"
#include "engine/server/threads/server_administration.h"
#include "engine/server/threads/server_parts.h"
#include "engine/server/wire/server_log.h"
#include "platform/locale/date_calendar.h"
#include "platform/os/wipe.h"

namespace cairn {
// A namespace of their own: the main port's handlers of the same names are built beside these.
namespace admin_handlers {
namespace {

// What a user may have when a client too old to send the number adds or changes one.
constexpr uint16_t kOldClientUserConnections = 100;
// Address patterns one settings change may carry in each list.
constexpr size_t kMaxAddressPatterns = 1'024;

using Handler = void (*)(TBaseThread& thread);

// Both accessors hand out the thread's own reader and writer by reference, so repeated calls go on
// where the last one stopped. Two reads written in the other order would swap their values.
ItemReader& In(TBaseThread& thread) { return thread.Request(); }
ItemWriter& Out(TBaseThread& thread) { return thread.Reply(); }
TConfiguration& Config(TBaseThread& thread) { return thread.Server().configuration; }
// Dereferences without a check of its own: ServeAdminRequest turns a request away while the
// pointer is null, before a handler can get here.
ServerAdministration& Administration(TBaseThread& thread) { return *thread.Server().administration; }

// Being noreturn, it can stand as the last statement of a failing branch, and code after a check
// may rely on the check having passed. The fields name the object concerned, so that the error can
// tell which user, database or event was meant.
[[noreturn]] void Raise(uint16_t code, const ErrorFields& fields = {}) {
  RaiseEngineError(code, MakeErrorContext(code, fields));
}

// Spreads the flags to one byte each, 0 or 1: true, false, true becomes 1, 0, 1.
void WriteFlags(ItemWriter& out, std::span<const bool> flags) {
  std::vector<uint8_t> bytes(flags.begin(), flags.end());
  out.Write(bytes);
}

// The number of flags is fixed by the caller's template argument and not taken from the request,
// so the array cannot be overrun by what a client sends.
template <size_t N>
std::array<bool, N> ReadFlags(ItemReader& in) {
  std::array<uint8_t, N> bytes{};
  in.ReadBytes(bytes);
  std::array<bool, N> flags{};
  // Any byte other than zero counts as set: 0, 1, 2 gives false, true, true.
  std::transform(bytes.begin(), bytes.end(), flags.begin(), [](uint8_t byte) { return byte != 0; });
  return flags;
}

// ---- Users

// The items after the name of an add or a modify.
ConfigUser ReadUser(TBaseThread& thread) {
  ConfigUser user;
  user.password = In(thread).ReadText();
  // A request that breaks off after the password takes its copy with it.
  Finally wipe{[&] { platform::WipeSecret(user.password); }};
  // The guard above is declared after the user it refers to and is therefore destroyed first,
  // while the password still exists.
  user.description = In(thread).ReadText();
  user.administrator = In(thread).ReadBool();
  // An older client does not send this item. Reading it regardless would look for a value that is
  // not in the request, so the version decides whether to read at all, and 100 stands in
  // otherwise.
  user.max_user_connections =
      thread.ClientVersion() >= kUserConnectionsVersion ? In(thread).ReadNumber<uint16_t>() : kOldClientUserConnections;
  // From here the caller owns the password and has to wipe it. With the guard still armed, the
  // wipe at the end of the scope could hit the very object being returned, and the user would
  // arrive with no password.
  wipe.armed = false;
  return user;
}

void GetUserNames(TBaseThread& thread) { Out(thread).WriteTexts(Config(thread).GetUserNames()); }

void AddUser(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  ConfigUser user = ReadUser(thread);
  // The store keeps its own copy: the typed one goes with the request, also when it is refused.
  Finally wipe{[&] { platform::WipeSecret(user.password); }};
  // Checked only after all items are read and the guard is set, so a refusal here wipes the
  // password too.
  if (name.empty()) Raise(CAIRN_REMOTEINVUSER, {.user = name});
  // With empty names already refused, a false from the store is reported as a name that is taken.
  if (!Config(thread).AddUser(name, user)) Raise(CAIRN_REMOTEDUPUSER, {.user = name});
}

// Loads the stored user, lays the requested fields over it and stores the result, so that fields
// the request does not carry survive the change.
void ModifyUser(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  ConfigUser asked = ReadUser(thread);
  // The request carries no full name: the stored one stays, and so does the password when the
  // request leaves it empty (the store keeps it).
  ConfigUser user;
  // The store keeps its own copy: the typed password and the one handed over go with the request.
  Finally wipe{[&] {
    platform::WipeSecret(asked.password);
    platform::WipeSecret(user.password);
  }};
  // Fills in the whole stored user, its password included, which is why the guard covers this
  // object as well and is set before the call.
  if (!Config(thread).GetUser(name, user)) Raise(CAIRN_REMOTENOUSER, {.user = name});
  // Wiped before the assignment: assigning a string may release or only partly overwrite the old
  // buffer, and the stored password would stay behind in memory.
  platform::WipeSecret(user.password);
  user.password = asked.password;
  user.description = asked.description;
  user.administrator = asked.administrator;
  user.max_user_connections = asked.max_user_connections;
  if (!Config(thread).ModifyUser(name, user)) Raise(CAIRN_REMOTENOUSER, {.user = name});
}

void DeleteUser(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  if (!Config(thread).DeleteUser(name)) Raise(CAIRN_REMOTENOUSER, {.user = name});
}

void GetUser(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  ConfigUser user;
  if (!Config(thread).GetUser(name, user)) Raise(CAIRN_REMOTENOUSER, {.user = name});
  // Cleared before the first write, so an error while the reply is being built cannot leave the
  // password in the local copy.
  platform::WipeSecret(user.password);
  ItemWriter& out = Out(thread);
  out.WriteText({});  // the password's place: a password is never sent back
  out.WriteText(user.description);
  out.WriteBool(user.administrator);
  // Mirrors the version test in ReadUser: an older client does not expect a further item after the
  // administrator flag.
  if (thread.ClientVersion() >= kUserConnectionsVersion) out.WriteNumber<uint16_t>(user.max_user_connections);
}

// ---- Databases and their users

bool ReservedDatabaseName(const std::string& name) {
  // An empty name is refused along with two fixed ones. ChangeDatabase asks this only when adding;
  // a modify goes straight to the store, which looks the name up.
  return name.empty() || SameName(name, "Memory") || SameName(name, "Remote_Query");
}

void GetDatabaseNames(TBaseThread& thread) { Out(thread).WriteTexts(Config(thread).GetDatabaseNames({}, false)); }

// Adding and modifying carry the same three items and differ in the store call, the reserved name
// test and the last error, so one body serves both.
void ChangeDatabase(TBaseThread& thread, bool adding) {
  const std::string name = In(thread).ReadText();
  const std::string description = In(thread).ReadText();
  const std::string directory = In(thread).ReadText();
  if (adding && ReservedDatabaseName(name)) Raise(CAIRN_REMOTEINVDB, {.database = name});
  TConfiguration& config = Config(thread);
  const DatabaseChange change =
      adding ? config.AddDatabase(name, description, directory) : config.ModifyDatabase(name, description, directory);
  if (change.done) return;
  // These two causes have to be ruled out first, because the error below is chosen only by the
  // kind of request. Adding a name that exists, with both flags false, falls through to
  // CAIRN_REMOTEDUPDB; modifying an unknown one falls through to CAIRN_REMOTENODB.
  if (change.directory_failed || change.name_refused) Raise(CAIRN_REMOTEINVDB, {.database = name});
  Raise(adding ? CAIRN_REMOTEDUPDB : CAIRN_REMOTENODB, {.database = name});
}

void AddDatabase(TBaseThread& thread) { ChangeDatabase(thread, true); }
void ModifyDatabase(TBaseThread& thread) { ChangeDatabase(thread, false); }

void DeleteDatabase(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  if (!Config(thread).DeleteDatabase(name)) Raise(CAIRN_REMOTENODB, {.database = name});
}

void GetDatabase(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  std::string description;
  std::string directory;
  if (!Config(thread).GetDatabase(name, description, directory)) Raise(CAIRN_REMOTENODB, {.database = name});
  Out(thread).WriteText(description);
  Out(thread).WriteText(directory);
}

void GetDatabaseUserNames(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  std::vector<std::string> names;
  if (!Config(thread).GetDatabaseUserNames(name, names)) Raise(CAIRN_REMOTENODB, {.database = name});
  Out(thread).WriteTexts(names);
}

// Uses the lookup purely as a test of existence and drops the texts it returns. Callers run it
// first so that a later false from the store can be reported as a matter of the user and not of
// the database.
void RequireDatabase(TBaseThread& thread, const std::string& database) {
  std::string description;
  std::string directory;
  if (!Config(thread).GetDatabase(database, description, directory)) Raise(CAIRN_REMOTENODB, {.database = database});
}

// The database and user of a database-user request; the database must exist.
struct DatabaseUser {
  std::string database;
  std::string user;
};

DatabaseUser ReadDatabaseUser(TBaseThread& thread) {
  // Braces guarantee evaluation from left to right, so the first text becomes the database and the
  // second the user. As arguments of an ordinary function call the two reads could run in either
  // order.
  DatabaseUser names{In(thread).ReadText(), In(thread).ReadText()};
  RequireDatabase(thread, names.database);
  return names;
}

void AddDatabaseUser(TBaseThread& thread) {
  const std::string database = In(thread).ReadText();
  const std::string user = In(thread).ReadText();
  const auto rights = In(thread).ReadNumber<int32_t>();
  // The items are read here and not through ReadDatabaseUser, so that this test comes before the
  // database lookup: an empty user together with an unknown database is reported as an invalid
  // user.
  if (user.empty()) Raise(CAIRN_REMOTEINVDBUSER, {.user = user, .database = database});
  RequireDatabase(thread, database);
  if (!Config(thread).AddDatabaseUser(database, user, rights)) {
    Raise(CAIRN_REMOTEDUPDBUSER, {.user = user, .database = database});
  }
}

void ModifyDatabaseUser(TBaseThread& thread) {
  const DatabaseUser names = ReadDatabaseUser(thread);
  // Read after the database check, which is harmless to the order of items: an unknown database
  // ends the request before the rights are needed.
  const auto rights = In(thread).ReadNumber<int32_t>();
  if (!Config(thread).ModifyDatabaseUser(names.database, names.user, rights)) {
    Raise(CAIRN_REMOTENODBUSER, {.user = names.user, .database = names.database});
  }
}

void DeleteDatabaseUser(TBaseThread& thread) {
  const DatabaseUser names = ReadDatabaseUser(thread);
  if (!Config(thread).DeleteDatabaseUser(names.database, names.user)) {
    Raise(CAIRN_REMOTENODBUSER, {.user = names.user, .database = names.database});
  }
}

void GetDatabaseUser(TBaseThread& thread) {
  const DatabaseUser names = ReadDatabaseUser(thread);
  int32_t rights = 0;
  // ReadDatabaseUser has already found the database, so a false is answered with the error for a
  // missing database user.
  if (!Config(thread).GetDatabaseUser(names.database, names.user, rights)) {
    Raise(CAIRN_REMOTENODBUSER, {.user = names.user, .database = names.database});
  }
  Out(thread).WriteNumber<int32_t>(rights);
}

// ---- Procedures and their users

void GetProcedureNames(TBaseThread& thread) {
  // An administrator may execute every procedure.
  Out(thread).WriteTexts(Config(thread).GetProcedureNames({}, false));
}

void AddProcedure(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  const std::string description = In(thread).ReadText();
  // The error carries no procedure field, as there is no name to report.
  if (name.empty()) Raise(kErrorRemoteInvalidProcedure);
  if (!Config(thread).AddProcedure(name, description)) Raise(kErrorRemoteDuplicateProcedure, {.procedure = name});
}

void ModifyProcedure(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  const std::string description = In(thread).ReadText();
  if (!Config(thread).ModifyProcedure(name, description)) Raise(kErrorRemoteNoProcedure, {.procedure = name});
}

void DeleteProcedure(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  if (!Config(thread).DeleteProcedure(name)) Raise(kErrorRemoteNoProcedure, {.procedure = name});
}

void GetProcedure(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  std::string description;
  if (!Config(thread).GetProcedure(name, description)) Raise(kErrorRemoteNoProcedure, {.procedure = name});
  Out(thread).WriteText(description);
}

void GetProcedureUserNames(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  std::vector<std::string> names;
  if (!Config(thread).GetProcedureUserNames(name, names)) Raise(kErrorRemoteNoProcedure, {.procedure = name});
  Out(thread).WriteTexts(names);
}

// The members stand in the order in which the request carries them; ReadProcedureUser fills them
// by position, so swapping them here would swap the two names.
struct ProcedureUser {
  std::string procedure;
  std::string user;
};

// The counterpart of RequireDatabase: it separates an unknown procedure from an unknown user of a
// known one.
void RequireProcedure(TBaseThread& thread, const std::string& procedure) {
  std::string description;
  if (!Config(thread).GetProcedure(procedure, description)) Raise(kErrorRemoteNoProcedure, {.procedure = procedure});
}

ProcedureUser ReadProcedureUser(TBaseThread& thread) {
  // As with DatabaseUser, the braces fix the order of the two reads.
  ProcedureUser names{In(thread).ReadText(), In(thread).ReadText()};
  RequireProcedure(thread, names.procedure);
  return names;
}

void AddProcedureUser(TBaseThread& thread) {
  const std::string procedure = In(thread).ReadText();
  const std::string user = In(thread).ReadText();
  const auto rights = In(thread).ReadNumber<int32_t>();
  // Tested before the procedure is looked up, so an empty user is reported even when the procedure
  // does not exist either.
  if (user.empty()) Raise(kErrorRemoteInvalidProcedureUser);
  RequireProcedure(thread, procedure);
  if (!Config(thread).AddProcedureUser(procedure, user, rights)) {
    Raise(kErrorRemoteDuplicateProcedureUser, {.user = user, .procedure = procedure});
  }
}

void ModifyProcedureUser(TBaseThread& thread) {
  const ProcedureUser names = ReadProcedureUser(thread);
  const auto rights = In(thread).ReadNumber<int32_t>();
  if (!Config(thread).ModifyProcedureUser(names.procedure, names.user, rights)) {
    Raise(kErrorRemoteNoProcedureUser, {.user = names.user, .procedure = names.procedure});
  }
}

void DeleteProcedureUser(TBaseThread& thread) {
  const ProcedureUser names = ReadProcedureUser(thread);
  if (!Config(thread).DeleteProcedureUser(names.procedure, names.user)) {
    Raise(kErrorRemoteNoProcedureUser, {.user = names.user, .procedure = names.procedure});
  }
}

void GetProcedureUser(TBaseThread& thread) {
  const ProcedureUser names = ReadProcedureUser(thread);
  int32_t rights = 0;
  if (!Config(thread).GetProcedureUser(names.procedure, names.user, rights)) {
    Raise(kErrorRemoteNoProcedureUser, {.user = names.user, .procedure = names.procedure});
  }
  Out(thread).WriteNumber<int32_t>(rights);
}

// ---- Scheduled events

ConfigEvent ReadEvent(ItemReader& in) {
  // The reads below follow the same order and number types as the writes in WriteEvent. A field
  // added, moved or widened in one has to change in the other, and in the client. The time of the
  // last run is not among them: a client cannot set it through this request.
  ConfigEvent event;
  event.description = in.ReadText();
  event.run_type = in.ReadByte();
  event.start_date = in.ReadNumber<double>();
  event.end_date = in.ReadNumber<double>();
  event.start_time = in.ReadNumber<double>();
  event.end_time = in.ReadNumber<double>();
  event.interval = in.ReadNumber<uint16_t>();
  // Seven flags, one for each weekday; the months further down take twelve in the same way.
  event.weekdays = ReadFlags<7>(in);
  event.day_of_month = in.ReadByte();
  event.weekday = in.ReadByte();
  event.months = ReadFlags<12>(in);
  return event;
}

// Writes just the items that ReadEvent takes, so a client can send back an event it received once
// it leaves off the last run that GetEvent appends.
void WriteEvent(ItemWriter& out, const ConfigEvent& event) {
  out.WriteText(event.description);
  out.WriteByte(event.run_type);
  out.WriteNumber<double>(event.start_date);
  out.WriteNumber<double>(event.end_date);
  out.WriteNumber<double>(event.start_time);
  out.WriteNumber<double>(event.end_time);
  out.WriteNumber<uint16_t>(event.interval);
  WriteFlags(out, event.weekdays);
  out.WriteByte(event.day_of_month);
  out.WriteByte(event.weekday);
  WriteFlags(out, event.months);
}

void GetEventNames(TBaseThread& thread) { Out(thread).WriteTexts(Config(thread).GetEventNames()); }

void AddEvent(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  const ConfigEvent event = ReadEvent(In(thread));
  // The event has been read in full by now, but nothing has been stored, so the refusal leaves the
  // store as it was.
  if (name.empty()) Raise(kErrorRemoteInvalidEvent);
  if (!Config(thread).AddEvent(name, event)) Raise(kErrorRemoteDuplicateEvent, {.event = name});
}

void ModifyEvent(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  // Unlike ModifyUser, this does not load the stored event first: the request has to carry every
  // field of the schedule, also the unchanged ones.
  const ConfigEvent event = ReadEvent(In(thread));
  if (!Config(thread).ModifyEvent(name, event)) Raise(kErrorRemoteNoEvent, {.event = name});
}

void DeleteEvent(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  if (!Config(thread).DeleteEvent(name)) Raise(kErrorRemoteNoEvent, {.event = name});
}

void GetEvent(TBaseThread& thread) {
  const std::string name = In(thread).ReadText();
  ConfigEvent event;
  if (!Config(thread).GetEvent(name, event)) Raise(kErrorRemoteNoEvent, {.event = name});
  WriteEvent(Out(thread), event);
  Out(thread).WriteNumber<double>(event.last_run);  // whether it runs now is not told
}

// ---- Server settings

std::vector<std::string> ReadPatterns(ItemReader& in) {
  std::vector<std::string> patterns = in.ReadTexts();
  // The limit holds for each list by itself and is tested once the list has been read: 1,024
  // patterns pass, 1,025 are refused as a malformed request.
  if (patterns.size() > kMaxAddressPatterns) RaiseMalformedRequest();
  return patterns;
}

void ModifyConfig(TBaseThread& thread) {
  ItemReader& in = In(thread);
  // The settings are gathered in a local object and handed over in one call at the end. A request
  // refused halfway, for instance by ReadPatterns on the second list, leaves the stored settings
  // unchanged.
  ServerConfig config;
  config.deny_logins = in.ReadBool();
  config.max_connections = in.ReadNumber<uint16_t>();
  config.connection_timeout = in.ReadNumber<uint16_t>();
  config.dead_session_interval = in.ReadNumber<uint16_t>();
  config.dead_session_expires = in.ReadNumber<uint16_t>();
  config.max_dead_sessions = in.ReadNumber<uint16_t>();
  config.temporary_directory = in.ReadText();
  config.allowed_addresses = ReadPatterns(in);
  config.blocked_addresses = ReadPatterns(in);
  // The store raises the timeout to its floor (60 seconds unless the server's limits say less).
  Config(thread).SetServerConfig(std::move(config));
  // Has to follow the store call, so that the new settings are already in place when the timer for
  // dead sessions is reset.
  Administration(thread).ResetDeadSessionTimer();
}

void GetConfig(TBaseThread& thread) {
  // The whole reply is built from this one local copy, in the order in which ModifyConfig reads.
  // The values may differ from those last sent: with the usual floor, a timeout sent as 10 comes
  // back as 60.
  const ServerConfig config = Config(thread).GetServerConfig();
  ItemWriter& out = Out(thread);
  out.WriteBool(config.deny_logins);
  out.WriteNumber<uint16_t>(config.max_connections);
  out.WriteNumber<uint16_t>(config.connection_timeout);
  out.WriteNumber<uint16_t>(config.dead_session_interval);
  out.WriteNumber<uint16_t>(config.dead_session_expires);
  out.WriteNumber<uint16_t>(config.max_dead_sessions);
  out.WriteText(config.temporary_directory);
  out.WriteTexts(config.allowed_addresses);
  out.WriteTexts(config.blocked_addresses);
}

// ---- The log, the server and its ports

void GetLogCount(TBaseThread& thread) { Out(thread).WriteNumber<int32_t>(thread.Server().log.GetLogCount()); }

void GetLogRecord(TBaseThread& thread) {
  const auto number = In(thread).ReadNumber<int32_t>();
  const ServerLogRecord record = thread.Server().log.GetLogRecord(number);
  // Written as a whole by the writer's own form for log records. No flag goes before it, unlike
  // the reply of GetSessionInfo.
  Out(thread).Write(record);
}

void GetServerName(TBaseThread& thread) { Out(thread).WriteText(thread.Server().settings.ServerName); }
void GetServerDescription(TBaseThread& thread) { Out(thread).WriteText(thread.Server().settings.ServerDescription); }
// Starting and stopping write no items: the empty reply begun by ServeAdminRequest is the
// confirmation.
void StartServer(TBaseThread& thread) { Administration(thread).StartMainServer(); }
void StopServer(TBaseThread& thread) { Administration(thread).StopMainServer(); }
void GetUptime(TBaseThread& thread) { Out(thread).WriteNumber<int64_t>(Administration(thread).GetUptime()); }

void GetMemoryUsage(TBaseThread& thread) { Out(thread).WriteNumber<double>(Administration(thread).GetMemoryUsage()); }

// The port is asked of the administration object, which reports the one being listened on, whereas
// names and addresses are taken from the settings.
void GetMainPort(TBaseThread& thread) { Out(thread).WriteNumber<int32_t>(Administration(thread).ListeningMainPort()); }

void GetAdminPort(TBaseThread& thread) {
  Out(thread).WriteNumber<int32_t>(Administration(thread).ListeningAdminPort());
}

void GetMainAddress(TBaseThread& thread) { Out(thread).WriteText(thread.Server().settings.ServerMainAddress); }
void GetAdminAddress(TBaseThread& thread) { Out(thread).WriteText(thread.Server().settings.ServerAdminAddress); }

// ---- Sessions of the main port

void GetSessions(TBaseThread& thread) { Out(thread).WriteNumber<int32_t>(thread.Server().sessions.SessionCount()); }

// Counted by the administration object and separate from GetSessions, which gives the size of the
// session list.
void GetConnectedSessions(TBaseThread& thread) {
  Out(thread).WriteNumber<int32_t>(Administration(thread).GetConnectedSessionCount());
}

void GetSessionInfo(TBaseThread& thread) {
  const auto number = In(thread).ReadNumber<int32_t>();
  SessionInfo info;
  // Numbers start at 1, and the test stops zero and negative ones before the list is asked. The
  // number is only for looking up: the reply carries the session's id, and that id is what
  // DisconnectSession and RemoveSession take.
  const bool found = number >= 1 && thread.Server().sessions.GetSessionInfo(number, info);
  ItemWriter& out = Out(thread);
  // Goes first because it tells the client whether more follows: after false the reply ends, after
  // true come the seven items below.
  out.WriteBool(found);
  if (!found) return;
  out.WriteNumber<int32_t>(info.id);
  out.WriteNumber<double>(info.created);
  out.WriteNumber<double>(info.last_activity);
  out.WriteText(info.user);
  out.WriteText(info.address);
  out.WriteBool(info.encrypted);
  out.WriteText(info.last_address);
}

// An id that matches no session is not raised as an error here: the result of the call goes back
// as a flag, and RemoveSession answers in the same way.
void DisconnectSession(TBaseThread& thread) {
  const auto id = In(thread).ReadNumber<int32_t>();
  Out(thread).WriteBool(thread.Server().sessions.DetachSessionById(id));
}

void RemoveSession(TBaseThread& thread) {
  const auto id = In(thread).ReadNumber<int32_t>();
  Out(thread).WriteBool(thread.Server().sessions.RemoveSession(id));
}

// The plain time comes straight from the platform's clock, the UTC time from the administration
// object; both travel as a double.
void GetDateTime(TBaseThread& thread) { Out(thread).WriteNumber<double>(platform::Now()); }
void GetUTCDateTime(TBaseThread& thread) { Out(thread).WriteNumber<double>(Administration(thread).GetUTCDateTime()); }

// The table is built on the first call, which the language makes safe when several threads arrive
// at once, and is constant afterwards, so threads can search it without a lock. A handler is
// reachable only through its entry here. Should a code be listed twice, the map keeps the first
// entry and silently drops the second.
const std::map<uint16_t, Handler>& Handlers() {
  static const std::map<uint16_t, Handler> handlers{
      {REQUEST_GETUSERNAMES, GetUserNames},
      {REQUEST_ADDUSER, AddUser},
      {REQUEST_MODIFYUSER, ModifyUser},
      {REQUEST_DELETEUSER, DeleteUser},
      {REQUEST_GETUSER, GetUser},
      {REQUEST_GETDBNAMES, GetDatabaseNames},
      {REQUEST_GETPROCNAMES, GetProcedureNames},
      {REQUEST_ADDDB, AddDatabase},
      {REQUEST_MODIFYDB, ModifyDatabase},
      {REQUEST_DELETEDB, DeleteDatabase},
      {REQUEST_GETDB, GetDatabase},
      {REQUEST_GETDBUSERNAMES, GetDatabaseUserNames},
      {REQUEST_ADDDBUSER, AddDatabaseUser},
      {REQUEST_MODIFYDBUSER, ModifyDatabaseUser},
      {REQUEST_DELETEDBUSER, DeleteDatabaseUser},
      {REQUEST_GETDBUSER, GetDatabaseUser},
      {REQUEST_ADDPROC, AddProcedure},
      {REQUEST_MODIFYPROC, ModifyProcedure},
      {REQUEST_DELETEPROC, DeleteProcedure},
      {REQUEST_GETPROC, GetProcedure},
      {REQUEST_GETPROCUSERNAMES, GetProcedureUserNames},
      {REQUEST_ADDPROCUSER, AddProcedureUser},
      {REQUEST_MODIFYPROCUSER, ModifyProcedureUser},
      {REQUEST_DELETEPROCUSER, DeleteProcedureUser},
      {REQUEST_GETPROCUSER, GetProcedureUser},
      {REQUEST_GETEVENTNAMES, GetEventNames},
      {REQUEST_ADDEVENT, AddEvent},
      {REQUEST_MODIFYEVENT, ModifyEvent},
      {REQUEST_DELETEEVENT, DeleteEvent},
      {REQUEST_GETEVENT, GetEvent},
      {REQUEST_MODIFYCONFIG, ModifyConfig},
      {REQUEST_GETCONFIG, GetConfig},
      {REQUEST_GETLOGCOUNT, GetLogCount},
      {REQUEST_GETLOGRECORD, GetLogRecord},
      {REQUEST_GETSERVERNAME, GetServerName},
      {REQUEST_GETSERVERDESC, GetServerDescription},
      {REQUEST_STARTSERVER, StartServer},
      {REQUEST_STOPSERVER, StopServer},
      {REQUEST_GETUPTIME, GetUptime},
      {REQUEST_GETMEMORYUSAGE, GetMemoryUsage},
      {REQUEST_GETMAINPORT, GetMainPort},
      {REQUEST_GETADMINPORT, GetAdminPort},
      {REQUEST_GETMAINADDRESS, GetMainAddress},
      {REQUEST_GETADMINADDRESS, GetAdminAddress},
      {REQUEST_GETSESSIONS, GetSessions},
      {REQUEST_GETCONNECTEDSESSIONS, GetConnectedSessions},
      {REQUEST_GETSESSIONINFO, GetSessionInfo},
      {REQUEST_DISCONNECTSESSION, DisconnectSession},
      {REQUEST_REMOVESESSION, RemoveSession},
      {REQUEST_GETDATETIME, GetDateTime},
      {REQUEST_GETUTCDATETIME, GetUTCDateTime},
  };
  return handlers;
}

}  // namespace
}  // namespace admin_handlers

// Returns false when the code has no handler or there is no administration object. In that case no
// reply has been begun and no item read, so the caller can still answer in its own way. True means
// the handler ran to its end; an error raised in it passes through to the caller.
bool ServeAdminRequest(TBaseThread& thread, uint16_t code) {
  const auto& handlers = admin_handlers::Handlers();
  const auto found = handlers.find(code);
  if (found == handlers.end() || thread.Server().administration == nullptr) return false;
  // Has to come before the handler, which writes its items straight into the reply begun here.
  thread.BeginReply(0);
  found->second(thread);
  return true;
}

}  // namespace cairn
