// Where the SQL suites get their statements: a local database (sql_test_support.h) or a database
// served by a database server on 127.0.0.1, whose statements are remote ones (remote_statement.h)
// and whose results are read through remote cursors. The suites run the same text on both and
// must get the same rows, errors and codes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/remote/remote_session.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/remote/remote_statement.h"
#include "engine/sql/sql_test_support.h"

namespace cairn::sql_testing {

class StatementSource {
 public:
  virtual ~StatementSource() = default;
  virtual std::unique_ptr<TQueryStatement> Statement() = 0;
};

class LocalStatementSource final : public StatementSource {
 public:
  explicit LocalStatementSource(CacheSize cache) : db(cache) {}
  std::unique_ptr<TQueryStatement> Statement() override { return db.Statement(); }
  SqlDatabase db;
};

// A server on 127.0.0.1 serving an empty folder as the database "Company" to a user with every
// right, and a remote session of that user with the database open.
class RemoteStatementSource final : public StatementSource {
 public:
  RemoteStatementSource() {
    RegisterLocalKinds();
    RemoteCursor::RegisterWithDatabases();
    RemoteStatement::RegisterWithStatements();
    server.Start();
    client = server_testing::ServeCompany(server);
    database = client->session->OpenRemoteDatabase("Company");
  }
  ~RemoteStatementSource() override {
    database.Reset();
    client.reset();
  }
  std::unique_ptr<TQueryStatement> Statement() override {
    return std::make_unique<TQueryStatement>(client->session->ShareDatabase(*database));
  }
  RemoteDatabase& Database() { return *database; }
  server_testing::LinkClient& Client() { return *client; }

  server_testing::ServerFixture server;
  std::unique_ptr<server_testing::LinkClient> client;
  RemoteDatabaseHandle database;
};

}  // namespace cairn::sql_testing
