#include "engine/server/threads/database_requests.h"

#include <string>

#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/threads/server_thread.h"

namespace cairn {
namespace {

constexpr int64_t kKeepTablesOpenVersion = 41'700;

void OpenDatabase(RequestScope& request) {
  const std::string name = request.Items().ReadText();
  DatabaseOptions options;
  if (request.Thread().ClientVersion() >= kKeepTablesOpenVersion) options.keep_tables_open = request.Items().ReadBool();
  TServerSession& session = request.Session();
  const bool memory = IsMemoryDatabase(name);
  options.match_name = !memory;
  const std::string directory = memory ? session.MemoryDirectory() : session.DatabaseDirectory(name);
  DatabaseHandle database = session.EngineSession().OpenDatabase(name, directory, options);
  database->SetRights(static_cast<uint32_t>(session.DatabaseRights(name)));
  const bool read_only = database->ReadOnly();
  // A refused handle (the session's limit) frees the database again as the handle goes.
  const int32_t id = request.Handles().Add(std::make_unique<ServedDatabase>(std::move(database)));
  request.Reply().WriteNumber<int32_t>(id);
  request.Reply().WriteBool(read_only);
}

void CloseDatabase(RequestScope& request) { request.Handles().Remove(request.TargetId()); }

void GetDatabaseNames(RequestScope& request) {
  TServerSession& session = request.Session();
  request.Reply().WriteTexts(request.Thread().Server().configuration.GetDatabaseNames(session.UserName(), true));
}

void GetProcedureNames(RequestScope& request) {
  TServerSession& session = request.Session();
  request.Reply().WriteTexts(request.Thread().Server().configuration.GetProcedureNames(session.UserName(), true));
}

void AddPassword(RequestScope& request) { request.Session().EngineSession().AddPassword(request.Items().ReadText()); }

void RemovePassword(RequestScope& request) {
  request.Session().EngineSession().RemovePassword(request.Items().ReadText());
}

void RemoveAllPasswords(RequestScope& request) { request.Session().EngineSession().RemoveAllPasswords(); }

}  // namespace

void AddDatabaseRequests(RequestTable& requests) {
  requests.Add(REQUEST_OPENDATADIR, {.handler = OpenDatabase});
  requests.Add(REQUEST_CLOSEDATADIR, {.handler = CloseDatabase, .first = HandleKind::kDatabase});
  requests.Add(REQUEST_GETDBNAMES, {.handler = GetDatabaseNames});
  requests.Add(REQUEST_GETPROCNAMES, {.handler = GetProcedureNames});
  requests.Add(REQUEST_ADDPASSWORD, {.handler = AddPassword});
  requests.Add(REQUEST_DELPASSWORD, {.handler = RemovePassword});
  requests.Add(REQUEST_DELALLPASSWORDS, {.handler = RemoveAllPasswords});
}

}  // namespace cairn
