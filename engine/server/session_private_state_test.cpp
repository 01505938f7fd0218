// What a server session keeps to itself, and for how long: its results live in a folder of its own
// inside the temporary folder, which nobody else's files share and which goes with the session; a
// result's handle opens no other table; and a session whose connection is gone gives its
// transaction back within a short bound, so the other writers of its tables go on, while the
// client that comes back hears that its transaction is gone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"

namespace cairn {
namespace {

using server_testing::Eventually;
using server_testing::LinkClient;
using server_testing::ServerFixture;

constexpr int32_t kDetachedHoldsMs = 200;

// The error code of a request, 0 when it succeeds.
uint16_t RefusalOf(const std::function<void()>& request) {
  try {
    request();
  } catch (const ECairnEngineError& error) {
    return error.Code();
  }
  return 0;
}

class SessionPrivateStateTest : public ::testing::Test {
 protected:
  SessionPrivateStateTest()
      : fixture([](ServerSettings& settings) { settings.Limits.DetachedHoldsMs = kDetachedHoldsMs; }) {
    RegisterLocalKinds();
    // A writer kept out by another's transaction gives up within a quarter of a second, so a
    // test of a transaction that is never given back ends soon.
    fixture.engine.Settings().SetTableTransLockRetryCount(50);
    fixture.engine.Settings().SetTableWriteLockRetryCount(50);
    fixture.Start();
    server_testing::ServeCompanyTo(fixture, {{"ann", kAllRights}, {"bob", 1}});
  }

  using Client = server_testing::CompanyClient;
  Client Connect(const std::string& user) { return server_testing::ConnectCompany(fixture, user); }
  TServerSession& ServerSessionOf(Client& client) {
    held.push_back(fixture.server->Sessions().Find(client.link->link->SessionId()));
    return static_cast<TServerSession&>(*held.back());
  }
  // The session's private folder, without its trailing delimiter.
  std::filesystem::path PrivateFolderOf(Client& client) {
    std::string folder = ServerSessionOf(client).EngineSession().GetPrivateDir();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }

  struct Prepared {
    uint8_t kind = 0;
    int32_t result = 0;  // a SELECT's result cursor handle
  };
  Prepared Prepare(Client& client, int32_t statement, const std::string& sql) {
    RemoteCall call(client.Link(), REQUEST_PREPARESTMT);
    server_testing::WritePrepare(call, statement, sql, false);  // a canned result
    call.Send();
    Prepared prepared;
    prepared.kind = call.ReadByte();
    EXPECT_FALSE(call.ReadBool());
    call.ReadBool();
    call.ReadBool();
    call.ReadInt32();
    if (prepared.kind == 1) prepared.result = call.ReadInt32();
    return prepared;
  }
  static int32_t MakeStatement(Client& client) { return server_testing::MakeStatement(client); }
  static int32_t Execute(Client& client, int32_t statement, uint8_t kind) {
    return server_testing::ExecuteStatement(client, statement, kind);
  }
  int32_t Run(Client& client, const std::string& sql) {
    const int32_t statement = MakeStatement(client);
    const auto free = [&] {
      RemoteCall call(client.Link(), REQUEST_FREESTMT);
      call.WriteInt32(statement);
      call.Send();
    };
    int32_t result = 0;
    try {
      result = Execute(client, statement, Prepare(client, statement, sql).kind);
    } catch (...) {
      free();
      throw;
    }
    free();
    return result;
  }
  static void OpenCursor(Client& client, int32_t cursor, const std::string& table) {
    server_testing::OpenCursorOn(client, cursor, table);
  }
  void CloseCursor(Client& client, int32_t cursor) {
    RemoteCall call(client.Link(), REQUEST_CLOSECURSOR);
    call.WriteInt32(cursor);
    call.Send();
  }
  // The table files lying in a folder itself (not in its subfolders): all but the lock file and
  // the server's configuration files.
  static std::set<std::string> TableFilesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (entry.is_regular_file() && entry.path().extension() != ".lck" && !name.starts_with("cairnsrv")) {
        names.insert(name);
      }
    }
    return names;
  }

  ServerFixture fixture;
  std::vector<std::shared_ptr<TBaseSession>> held;
};

TEST_F(SessionPrivateStateTest, EachSessionsResultsLiveInAFolderOfItsOwnThatGoesWithIt) {
  Client ann = Connect("ann");
  Client bob = Connect("bob");
  const std::filesystem::path temporary = fixture.dir.path();
  std::vector<std::filesystem::path> folders;
  for (Client* client : {&ann, &bob}) {
    const std::filesystem::path folder = PrivateFolderOf(*client);
    EXPECT_EQ(folder.parent_path(), temporary);
    struct stat status {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    folders.push_back(folder);
  }
  EXPECT_NE(folders[0], folders[1]);

  // A canned result is made in the session's folder, and what is left in it goes with the session.
  Run(ann, "CREATE TABLE Rows0 (Name CHAR(20))");
  Run(ann, "INSERT INTO Rows0 (Name) VALUES ('first')");
  const int32_t statement = MakeStatement(bob);
  const Prepared prepared = Prepare(bob, statement, "SELECT Name FROM Rows0 UNION ALL SELECT Name FROM Rows0");
  EXPECT_EQ(Execute(bob, statement, prepared.kind), 2);
  EXPECT_FALSE(TableFilesIn(folders[1]).empty());
  EXPECT_TRUE(TableFilesIn(temporary).empty());
  held.clear();
  bob.company.Reset();
  bob.link->link->Logout();
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(folders[1]); }));
  EXPECT_TRUE(std::filesystem::exists(folders[0]));
  ann.company.Reset();
  ann.link->link->Logout();
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(folders[0]); }));
}

// A read-only user closes a canned result and opens its handle again on a table another program
// left in the temporary folder: the handle opens nothing but its own result, and the closes that
// follow leave that table where it was.
TEST_F(SessionPrivateStateTest, AResultsHandleOpensNoOtherTable) {
  {
    table_testing::Fixture local(fixture.dir.path());
    table_testing::MakeCounterTable(local, "Planted");
  }
  const std::set<std::string> planted = TableFilesIn(fixture.dir.path());
  ASSERT_FALSE(planted.empty());
  Client ann = Connect("ann");
  Run(ann, "CREATE TABLE Rows0 (Name CHAR(20))");
  Client bob = Connect("bob");
  const int32_t statement = MakeStatement(bob);
  const Prepared prepared = Prepare(bob, statement, "SELECT Name FROM Rows0 UNION ALL SELECT Name FROM Rows0");
  Execute(bob, statement, prepared.kind);
  ASSERT_NE(prepared.result, 0);
  EXPECT_EQ(TableFilesIn(fixture.dir.path()), planted);

  CloseCursor(bob, prepared.result);
  for (const char* name : {"Planted", "../Planted"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(RefusalOf([&] { OpenCursor(bob, prepared.result, name); }), 0);
    CloseCursor(bob, prepared.result);
  }
  EXPECT_EQ(RefusalOf([&] { OpenCursor(bob, prepared.result, "Planted"); }), CAIRN_REMOTEINVREQUEST);
  EXPECT_EQ(TableFilesIn(fixture.dir.path()), planted);
}

// Session 1 holds Ledger in a transaction when its connection drops without a word: within the
// bound the transaction is rolled back, so another session writes Ledger; session 1 comes back
// and its commit hears that its transaction is gone, and so does every other request of that
// database until it rolls back.
TEST_F(SessionPrivateStateTest, ATransactionWhoseConnectionIsGoneIsRolledBackWithinTheBound) {
  Client first = Connect("ann");
  Run(first, "CREATE TABLE Ledger (Id INTEGER)");
  first.company->StartTransaction({"Ledger"});
  EXPECT_EQ(Run(first, "INSERT INTO Ledger (Id) VALUES (1)"), 1);
  const int32_t id = first.link->link->SessionId();
  first.link->link->DropSocketForTest();

  Client second = Connect("ann");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  uint16_t refused = 0;
  do {
    refused = RefusalOf([&] { Run(second, "INSERT INTO Ledger (Id) VALUES (2)"); });
  } while (refused != 0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(refused, 0);
  EXPECT_EQ(Run(second, "SELECT * FROM Ledger"), 1);

  // The session waited for its client; the commit reconnects to it and is refused.
  EXPECT_EQ(RefusalOf([&] { first.company->Commit(); }), CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(first.link->link->SessionId(), id);
  EXPECT_TRUE(fixture.capture.Saw("Re-connection accepted"));
  EXPECT_EQ(RefusalOf([&] { Run(first, "INSERT INTO Ledger (Id) VALUES (3)"); }), CAIRN_REMOTECOMMLOST);
  first.company->Rollback();
  EXPECT_EQ(Run(first, "SELECT * FROM Ledger"), 1);
  EXPECT_EQ(Run(first, "INSERT INTO Ledger (Id) VALUES (3)"), 1);
  EXPECT_EQ(Run(second, "SELECT * FROM Ledger"), 2);
}

}  // namespace
}  // namespace cairn
