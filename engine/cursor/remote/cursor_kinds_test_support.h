// The databases the cursor interface tests run on: a local one on a scratch folder, and a remote one
// served by a database server started on 127.0.0.1 from a folder of its own, reached through the
// engine's TCP link as a user with every right. Each holds the empty table Items of
// cursor_test_support.h (Name, Amount, Price, Notes and the index ByAmount).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/remote/remote_session.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"
#include "testing/temp_dir.h"

namespace cairn::cursor_kinds_testing {

using cursor_testing::Definition;
using cursor_testing::kAmount;

enum class Kind { kLocal, kRemote };
enum class Caches { kDefault, kSmallest };

// The setters raise 0 to the engine's minimum.
inline void UseSmallestCaches(EngineSettings& settings) {
  settings.SetMaxTableDataBufferSize(0);
  settings.SetMaxTableDataBufferCount(0);
  settings.SetMaxTableIndexBufferSize(0);
  settings.SetMaxTableIndexBufferCount(0);
  settings.SetMaxTableBlobBufferSize(0);
  settings.SetMaxTableBlobBufferCount(0);
}

// The table the tests work on: Name, Amount, Price, Notes (a memo) and the index ByAmount.
inline void CreateItems(TDataDirectory& database) {
  CursorHandle maker = database.OpenCursor({.table_name = "Items", .open = {.exclusive = true}, .leave_closed = true});
  maker->CreateTable({.definition = Definition({{.name = "ByAmount", .fields = {kAmount}}}, std::nullopt, 20, true)});
}

// A database of the kind under test holding the empty table Items, and the session it belongs to.
class DatabaseUnderTest {
 public:
  virtual ~DatabaseUnderTest() = default;
  virtual TDataDirectory& Database() = 0;
  virtual TDataSession& Session() = 0;
  // The test's own use of the database goes.
  virtual void DropDatabase() = 0;
};

class LocalDatabaseUnderTest final : public DatabaseUnderTest {
 public:
  explicit LocalDatabaseUnderTest(Caches caches)
      : fixture(dir.path(), [&](EngineSettings& settings) {
          if (caches == Caches::kSmallest) UseSmallestCaches(settings);
        }) {
    CreateItems(*fixture.database);
  }
  TDataDirectory& Database() override { return *fixture.database; }
  TDataSession& Session() override { return *fixture.session; }
  void DropDatabase() override { fixture.database.Reset(); }

 private:
  testing_support::TempDir dir;
  table_testing::Fixture fixture;
};

// A server on 127.0.0.1 serving the folder as the database "Company" to a user with every right,
// and a remote session of that user (its link set up by `link`, when given).
class RemoteDatabaseUnderTest final : public DatabaseUnderTest {
 public:
  explicit RemoteDatabaseUnderTest(Caches caches, const std::function<void(ServerSettings&)>& adjust = {},
                                   const std::function<void(RemoteLinkSettings&, RemoteLinkHooks&)>& link = {})
      : server(adjust) {
    RemoteCursor::RegisterWithDatabases();
    if (caches == Caches::kSmallest) UseSmallestCaches(server.engine.Settings());
    server.Start();
    client = server_testing::ServeCompany(
        server,
        [](const std::string& folder) {
          table_testing::Fixture local(folder);
          CreateItems(*local.database);
        },
        link);
    database = client->session->OpenRemoteDatabase("Company");
  }
  ~RemoteDatabaseUnderTest() override {
    database.Reset();
    client.reset();
  }
  TDataDirectory& Database() override { return *database; }
  TDataSession& Session() override { return *client->session; }
  void DropDatabase() override { database.Reset(); }
  server_testing::ServerFixture& Server() { return server; }
  // The server's session of this client.
  std::shared_ptr<TBaseSession> ServerSession() { return server.server->Sessions().Find(client->link->SessionId()); }

 private:
  server_testing::ServerFixture server;
  std::unique_ptr<server_testing::LinkClient> client;
  RemoteDatabaseHandle database;
};

}  // namespace cairn::cursor_kinds_testing
