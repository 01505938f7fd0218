// What a main-port session answers its engine session: the folders and rights of the configured
// databases for its user, the right checks of the data requests, and an in-memory folder of its
// own.
#include "engine/server/sessions/server_session.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/database/local_session.h"
#include "engine/server/sessions/session_list.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

class ServerSessionTest : public ::testing::Test {
 protected:
  ServerSessionTest() {
    LocalSession::RegisterWithEngine();
    engine.Start("cairn.lck");
    configuration.SetFileName(dir.File("cairnsrv.scf"));
    configuration.Load({});
    ConfigUser bob;
    bob.password = "b";
    configuration.AddUser("bob", bob);
    configuration.AddUser("zoe", bob);
    configuration.AddDatabase("Company", "", dir.File("company"));
    configuration.AddDatabaseUser("Company", "bob", 1 | 4);  // read and update
  }
  ~ServerSessionTest() override {
    sessions.clear();
    engine.Stop();
  }
  // A session logged in as the user.
  TServerSession& LoggedIn(const std::string& user) {
    sessions.push_back(
        std::make_shared<TServerSession>(static_cast<int32_t>(sessions.size()) + 1, engine, configuration, 16));
    list.SetSessionUser(*sessions.back(), user);
    return *sessions.back();
  }

  testing_support::TempDir dir;
  TDataEngine engine;
  ServerLog log{engine.Events()};
  TConfiguration configuration{engine.Services(), log};
  SessionIds ids;
  SessionList list{log, configuration, ids, [](int32_t) { return nullptr; }, {}};
  std::vector<std::shared_ptr<TServerSession>> sessions;
};

TEST_F(ServerSessionTest, DatabasesAreFoundAndRightedForTheSessionsUser) {
  TServerSession& bob = LoggedIn("bob");
  EXPECT_EQ(bob.EngineSession().SessionName, "bob_1");
  EXPECT_EQ(bob.DatabaseDirectory("company"), dir.File("company"));
  EXPECT_EQ(bob.DatabaseRights("Company"), 1 | 4);
  EXPECT_EQ(bob.DatabaseRights("memory"), kAllRights);
  EXPECT_EQ(LoggedIn("Admin").DatabaseRights("Nowhere"), kAllRights);

  // A database the configuration does not offer, or one the user may not read, is no database.
  TServerSession& zoe = LoggedIn("zoe");
  for (const char* name : {"Nowhere", "Company"}) {
    try {
      zoe.DatabaseDirectory(name);
      FAIL() << name;
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.Code(), CAIRN_REMOTENODB);
      EXPECT_EQ(error.Database(), name);
      EXPECT_EQ(error.User(), "zoe");
    }
  }
}

TEST_F(ServerSessionTest, AMissingRightIsRefusedWithTheUserAndTheDatabase) {
  TServerSession& bob = LoggedIn("bob");
  std::filesystem::create_directories(dir.File("company"));
  LocalDatabaseHandle database =
      static_cast<LocalSession&>(bob.EngineSession()).OpenLocalDatabase("Company", bob.DatabaseDirectory("Company"));
  database->SetRights(static_cast<uint32_t>(bob.DatabaseRights("Company")));
  CheckDatabaseRight(*database, DatabaseRight::kRead, "bob");
  CheckDatabaseRight(*database, DatabaseRight::kUpdate, "bob");
  try {
    CheckDatabaseRight(*database, DatabaseRight::kInsert, "bob");
    FAIL() << "an append without the insert right";
  } catch (const ECairnEngineError& error) {
    EXPECT_EQ(error.Code(), CAIRN_REMOTENOTAUTH);
    EXPECT_EQ(error.User(), "bob");
    EXPECT_EQ(error.Database(), database->GetName());  // a serving session names it, a local one shows its folder
  }
  database.Reset();
}

TEST_F(ServerSessionTest, EachSessionHasAnInMemoryFolderOfItsOwn) {
  EXPECT_EQ(LoggedIn("bob").MemoryDirectory(), "Memory/1/");
  EXPECT_NE(LoggedIn("bob").MemoryDirectory(), sessions.front()->MemoryDirectory());
}

}  // namespace
}  // namespace cairn
