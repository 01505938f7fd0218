// The database component.
#include "engine/components/cairn_database.h"

#include "engine/components/cairn_db_dataset.h"
#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_query.h"
#include "engine/components/cairn_session.h"
#include "engine/components/component_messages.h"
#include "engine/core/values/engine_utils_path.h"
#include "engine/core/values/finally.h"
#include "platform/dataset/db_errors.h"

namespace cairn {
namespace {

// "\" read as the path delimiter, cut to 255 characters.
std::string NormalizedName(std::string_view name) { return NormalizePathDelimiters(name.substr(0, 255)); }

// Predicate for the sibling search in the constructor: a session named by hand is passed over.
bool IsAutoSessionToJoin(const TCairnSession& session) { return session.AutoSessionName(); }

}  // namespace

TCairnDatabase::TCairnDatabase(TComponent* owner) : TComponent(owner) {
  TCairnSession* session = FindSibling<TCairnSession>(owner, this, IsAutoSessionToJoin);
  if (session == nullptr) session = dynamic_cast<TCairnSession*>(owner);
  if (session == nullptr) session = cairn::DefaultSession();
  // The name is copied as well as the pointer, because BindSession looks the session up again by
  // name when connecting. Without any session the name stays empty and JoinSession does nothing.
  if (session != nullptr) session_name_ = session->SessionName();
  JoinSession(session);
}

// temporary_ is set before JoinSession, so the session already sees the database as temporary when
// it is added.
TCairnDatabase::TCairnDatabase(TCairnSession& session, TemporaryTag) : TComponent(&session), temporary_(true) {
  session_name_ = session.SessionName();
  JoinSession(&session);
}

std::unique_ptr<TCairnDatabase> TCairnDatabase::MakeTemporary(TCairnSession& session) {
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<TCairnDatabase>(new TCairnDatabase(session, TemporaryTag{}));
}

TCairnDatabase::~TCairnDatabase() {
  // Set before Close so that datasets letting go on the way do not start another disconnect.
  // DoDisconnect restores the value it found, so the flag stays true to the end.
  closing_ = true;
  try {
    Close();
  } catch (...) {
    // A destructor has no one to report to; the engine database's use is given back below.
  }
  handle_.Reset();
  // Leaves the session last, since closing the datasets above may still need it. Otherwise the
  // session would keep a pointer to a destroyed database.
  JoinSession(nullptr);
}

const char* TCairnDatabase::EngineVersion() const { return kEngineVersionText; }

// Keeps the session's list and session_ in step: the old session drops the database before the new
// one gets it, and joining the current session again changes nothing.
void TCairnDatabase::JoinSession(TCairnSession* session) {
  if (session == session_) return;
  if (session_ != nullptr) session_->RemoveDatabase(*this);
  session_ = session;
  if (session_ != nullptr) session_->AddDatabase(*this);
}

// ---- Checks.

void TCairnDatabase::CheckConnected() const {
  if (!Connected()) platform::DatabaseError(component_messages::kDatabaseClosed);
}

void TCairnDatabase::CheckDisconnected() const {
  if (Connected()) platform::DatabaseError(component_messages::kDatabaseOpen);
}

void TCairnDatabase::CheckDatabaseName() const {
  if (database_name_.empty() && !temporary_) platform::DatabaseError(component_messages::kDatabaseNameMissing);
}

// Makes the name free in the session or raises. A temporary namesake with use count 0 is
// destroyed, so pointers to it end here; one with count 1, or one placed by the application,
// refuses. An empty name, or a database without a session, has nothing to collide with.
void TCairnDatabase::CheckDuplicateName(std::string_view name) {
  if (name.empty() || session_ == nullptr) return;
  TCairnDatabase* other = session_->FindNamedDatabase(name);
  if (other == nullptr || other == this) return;
  if (!other->temporary_ || other->use_count_ > 0) {
    platform::DatabaseErrorFmt(component_messages::kDatabaseNameExists, {name});
  }
  session_->FreeTemporary(*other);
}

void TCairnDatabase::BindSession(bool activate) {
  TCairnEngine& engine = RequireEngine();
  TCairnSession* session = activate ? &engine.GetSession(session_name_) : engine.FindSession(session_name_);
  // Reached only without activate: the database stays in its present session, and the name is
  // looked up again when it connects.
  if (session == nullptr) return;
  // Joining comes before the name check, because CheckDuplicateName searches the session in
  // session_.
  JoinSession(session);
  try {
    CheckDuplicateName(database_name_);
  } catch (...) {
    // On a clash the database remains in the new session but gives up its name, so that two of the
    // same name never stand there.
    database_name_.clear();
    throw;
  }
  if (activate) session->SetActive(true);
}

// ---- Names and settings.

void TCairnDatabase::SetDatabaseName(std::string_view name) {
  const std::string value = NormalizedName(name);
  // Compared after normalizing and before the connection check, so setting the present name again
  // is allowed while connected.
  if (value == database_name_) return;
  CheckDisconnected();
  if (!value.empty() && !temporary_ && ContainsPath(value)) {
    platform::DatabaseErrorFmt(component_messages::kDatabaseNameInvalid, {value});
  }
  // Runs before the assignment: if it raises, the old name is still in place.
  CheckDuplicateName(value);
  database_name_ = value;
}

void TCairnDatabase::SetDirectory(std::string_view folder) {
  // Delimiters are unified first, so a trailing "\" is removed too: "data\sales\" is stored as
  // "data/sales".
  const std::string value = RemoveTrailingPathDelimiter(NormalizedName(folder));
  if (value == directory_) return;
  CheckDisconnected();
  directory_ = value;
}

void TCairnDatabase::SetRemoteDatabase(std::string_view name) {
  const std::string value = RemoveLeadingPathDelimiter(RemoveTrailingPathDelimiter(NormalizedName(name)));
  if (value == remote_database_) return;
  CheckDisconnected();
  remote_database_ = value;
}

void TCairnDatabase::SetKeepConnection(bool on) {
  if (on == keep_connection_) return;
  keep_connection_ = on;
  // Turning the setting off takes effect at once when no dataset uses the database; otherwise it
  // stays open for its users.
  if (!on && use_count_ == 0) Close();
}

void TCairnDatabase::SetKeepTablesOpen(bool on) {
  CheckDisconnected();
  keep_tables_open_ = on;
}

void TCairnDatabase::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  CheckDisconnected();
  // The new name is kept even when no such session exists yet. BindSession(false) then leaves
  // session_ as it was, and connecting raises if the name is still unknown.
  session_name_ = std::string(name);
  BindSession(false);
}

// ---- Connecting.

void TCairnDatabase::DoConnect() {
  if (engine_database_ != nullptr) return;
  CheckDatabaseName();
  // Must come before EngineSession() is used: it settles session_ and activates it, and may still
  // raise over a name clash.
  BindSession(true);
  TDataSession& engine_session = *session_->EngineSession();
  const DatabaseOptions options{.keep_tables_open = keep_tables_open_};
  // Only the name handed to the engine is trimmed; database_name_ keeps its delimiters.
  const std::string name = RemoveLeadingPathDelimiter(RemoveTrailingPathDelimiter(database_name_));
  if (session_->Kind().server_databases) {
    handle_ = engine_session.OpenDatabase(remote_database_, "", options);
  } else if (IsMemoryDatabase(database_name_)) {
    // A local session maps no database names to folders: the in-memory database has none.
    handle_ = engine_session.OpenDatabase(name, "", options);
  } else {
    handle_ = engine_session.OpenDatabase(name, directory_, options);
  }
  // Set last, since a non-null pointer is what makes the database connected: if OpenDatabase
  // raises, it still counts as closed.
  engine_database_ = handle_.get();
  wrapper_ = false;
}

void TCairnDatabase::DoDisconnect() {
  if (engine_database_ == nullptr) return;
  // The earlier value is put back on every way out, also when closing a dataset raises. In the
  // destructor that value is already true.
  const bool was_closing = std::exchange(closing_, true);
  Finally restore{[&] { closing_ = was_closing; }};
  // Datasets go first, while engine_database_ is still valid for them. If one raises, the database
  // stays connected.
  CloseDataSets();
  // The handle is moved out and the fields are cleared before the release, so the component
  // already counts as disconnected should Release raise. For a wrapped database the handle is
  // empty and the engine database is left open.
  DatabaseHandle released = std::move(handle_);
  engine_database_ = nullptr;
  wrapper_ = false;
  use_count_ = 0;
  released.Release();
}

void TCairnDatabase::CloseDataSets() {
  while (DataSetCount() > 0) {
    platform::TDataSet& client = DataSets(DataSetCount() - 1);
    // Counted before the dataset is closed, to tell below whether it left the list. With three
    // attached, the loop takes index 2, then 1, then 0; the count is read anew each round because
    // closing one may detach others.
    const int before = DataSetCount();
    auto* dataset = dynamic_cast<TCairnDBDataSet*>(&client);
    if (dataset != nullptr) {
      dataset->Disconnect();
    } else {
      client.Close();
    }
    // A dataset that still holds the database (in the middle of reading its definitions) lets
    // go of it here, so that the loop ends and no dataset keeps a database that went.
    if (DataSetCount() == before) {
      UnRegisterClient(client);
      if (dataset != nullptr) dataset->DetachDatabase();
    }
  }
}

// ---- Transactions.

void TCairnDatabase::StartTransaction(const std::vector<std::string>& tables,
                                      const std::vector<std::string>& read_tables) {
  CheckConnected();
  if (engine_database_->InTransaction()) {
    platform::DatabaseErrorFmt(component_messages::kTransactionActive, {database_name_});
  }
  engine_database_->StartTransaction(tables, {.reads = read_tables});
}

void TCairnDatabase::Commit(bool force_flush) {
  CheckConnected();
  if (!engine_database_->InTransaction())
    platform::DatabaseErrorFmt(component_messages::kNoTransaction, {database_name_});
  engine_database_->Commit({.force_flush = force_flush});
}

void TCairnDatabase::Rollback() {
  CheckConnected();
  if (!engine_database_->InTransaction())
    platform::DatabaseErrorFmt(component_messages::kNoTransaction, {database_name_});
  engine_database_->Rollback();
}

// Unlike Commit and Rollback this does not raise on a closed database but answers false.
bool TCairnDatabase::InTransaction() const { return engine_database_ != nullptr && engine_database_->InTransaction(); }

bool TCairnDatabase::TransactionGaveWay() const { return engine_database_ != nullptr && engine_database_->GaveWay(); }

int32_t TCairnDatabase::ExecuteSQL(std::string_view sql, const TCairnParams* params, TCairnQuery* query) {
  // Connects first, which also settles the session and may clear a clashing name, before both
  // names are copied to the query.
  Open();
  std::unique_ptr<TCairnQuery> own;
  if (query == nullptr) {
    own = std::make_unique<TCairnQuery>();
    query = own.get();
  }
  // A query passed in loses its open result, and keeps the names and SQL text set here after the
  // call.
  query->Close();
  query->SetSessionName(session_name_);
  query->SetDatabaseName(database_name_);
  query->SetSQL(sql);
  // Values follow the SQL text, since they are matched by name to the parameters of that text.
  if (params != nullptr) query->SetParams(*params);
  query->ExecSQL();
  return query->RowsAffected();
}

void TCairnDatabase::WrapEngineDatabase(TDataDirectory& database) {
  CheckDisconnected();
  // handle_ stays empty, so this component holds no use of its own: the caller must keep the
  // engine database alive while it is wrapped.
  engine_database_ = &database;
  wrapper_ = true;
  // Assigned directly, past the setters' path and duplicate checks, so the names mirror the engine
  // database as it is.
  database_name_ = database.GivenName();
  directory_ = database.GetName();
}

}  // namespace cairn
