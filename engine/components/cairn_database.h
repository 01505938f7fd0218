// The database component: one database of a session, by name. For a local session it is a folder
// of tables (Directory) or the in-memory database ("Memory"), for a remote one a database the
// server knows by name (RemoteDatabase). It is connected exactly while it holds an engine database
// (TDataDirectory), carries the database's transactions, and closes its datasets, last attached
// first, when it disconnects.
//
// Names. DatabaseName, Directory and RemoteDatabase take "\" as the path delimiter "/" (and are
// cut to 255 characters); Directory loses a trailing delimiter, RemoteDatabase a leading and a
// trailing one. A database placed by the application has a plain name ("Database name '%s' is
// not valid" for one that holds a path); one the session made for a dataset (temporary) may be
// named by its folder. Two databases of a session never share a name: a temporary namesake that
// nobody uses gives way, anything else refuses ("Database name '%s' already exists").
//
// Uses. Datasets hold the database through their session (TCairnSession::OpenDatabase and
// CloseDatabase), which counts them here; the count goes back to 0 when the database disconnects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/components/component.h"
#include "engine/core/database/data_directory.h"
#include "platform/dataset/connection.h"

namespace cairn {

class TCairnSession;
class TCairnDBDataSet;
class TCairnParams;
class TCairnQuery;

class TCairnDatabase : public platform::TCustomConnection, public TComponent {
 public:
  // Joins the automatically named session of its owner, else its owner when that is a session,
  // else the default session.
  explicit TCairnDatabase(TComponent* owner = nullptr);
  ~TCairnDatabase() override;

  const char* EngineVersion() const;

  const std::string& DatabaseName() const { return database_name_; }
  void SetDatabaseName(std::string_view name);
  const std::string& Directory() const { return directory_; }
  void SetDirectory(std::string_view folder);
  const std::string& RemoteDatabase() const { return remote_database_; }
  void SetRemoteDatabase(std::string_view name);
  // False: the database closes as soon as no dataset uses it.
  bool KeepConnection() const { return keep_connection_; }
  void SetKeepConnection(bool on);
  // Handed to the engine when the database opens; only while closed.
  bool KeepTablesOpen() const { return keep_tables_open_; }
  void SetKeepTablesOpen(bool on);
  // Binds the session of that name when one exists (only while closed).
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);

  TCairnSession* Session() const { return session_; }
  // Made by the session for a dataset.
  bool Temporary() const { return temporary_; }
  // Datasets holding the database open through the session.
  int UseCount() const { return use_count_; }
  // The engine database while connected; nullptr otherwise.
  TDataDirectory* EngineDatabase() const { return engine_database_; }

  // "Cannot perform this operation on a closed database" / "... on an open database"; "Database
  // name is missing" for a database without a name that is not temporary.
  void CheckConnected() const;
  void CheckDisconnected() const;
  void CheckDatabaseName() const;
  // Takes the session named by SessionName (with activate: raising for an unknown name, and the
  // session is activated); the name must then be free in it.
  void BindSession(bool activate);
  void CheckDuplicateName(std::string_view name);
  // Disconnects every dataset, the last attached first.
  void CloseDataSets();

  // ---- Transactions. With tables the transaction covers only them: those it writes, and those
  // it only reads (held so that no other copy writes them until it ends, while readers and other
  // transactions that only read them go on). "Database '%s' already has an active transaction" /
  // "Database '%s' has no active transaction".
  virtual void StartTransaction(const std::vector<std::string>& tables = {},
                                const std::vector<std::string>& read_tables = {});
  virtual void Commit(bool force_flush = true);
  virtual void Rollback();
  bool InTransaction() const;
  // The last transaction gave up a row lock to another copy that waited for one of its tables
  // (TDataDirectory::GaveWay): started again, it lets that copy go first.
  bool TransactionGaveWay() const;

  // Runs SQL text on this database (connecting it) through the given query, closed and pointed
  // here first, or through one of its own; parameter values go to the query's parameters by name.
  // Answers the rows the statements affected.
  int32_t ExecuteSQL(std::string_view sql, const TCairnParams* params = nullptr, TCairnQuery* query = nullptr);

  // Fronts an engine database opened elsewhere (a trigger's or a server session's) without
  // closing it when it disconnects.
  void WrapEngineDatabase(TDataDirectory& database);

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return engine_database_ != nullptr; }

 private:
  friend class TCairnSession;  // temporary databases, the use count
  struct TemporaryTag {};
  TCairnDatabase(TCairnSession& session, TemporaryTag);
  static std::unique_ptr<TCairnDatabase> MakeTemporary(TCairnSession& session);
  void JoinSession(TCairnSession* session);

  std::string database_name_;
  std::string directory_;
  std::string remote_database_;
  std::string session_name_;
  bool keep_connection_ = true;
  bool keep_tables_open_ = false;
  TCairnSession* session_ = nullptr;
  bool temporary_ = false;
  bool wrapper_ = false;
  bool closing_ = false;  // disconnecting or being destroyed: its last user leaving changes nothing more
  int use_count_ = 0;
  DatabaseHandle handle_;                      // the use this component holds
  TDataDirectory* engine_database_ = nullptr;  // the handle's database, or a wrapped one
};

}  // namespace cairn
