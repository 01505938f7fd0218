// What a main-port session answers its engine session: the folders and rights of the configured
// databases for its user, the one right check of every request and statement, and an in-memory
// folder of its own.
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

// The session's one check asks the configuration at every call, for the database by the name it
// was opened under; what a need asks is met by the rights now or refused with the user's name, the
// database's and the table's.
TEST_F(ServerSessionTest, AMissingRightIsRefusedWithTheUserAndTheDatabase) {
  TServerSession& bob = LoggedIn("bob");
  std::filesystem::create_directories(dir.File("company"));
  LocalDatabaseHandle database =
      static_cast<LocalSession&>(bob.EngineSession()).OpenLocalDatabase("Company", bob.DatabaseDirectory("Company"));
  LocalDatabaseHandle memory = static_cast<LocalSession&>(bob.EngineSession()).OpenLocalDatabase("Memory", "");
  auto refusal = [&](const TDataDirectory& on, RightsNeed need, std::string_view table) -> uint16_t {
    try {
      bob.CheckRights(on, need, table);
    } catch (const ECairnEngineError& error) {
      EXPECT_EQ(error.User(), "bob");
      EXPECT_EQ(error.Database(), "Company");
      EXPECT_EQ(error.Table(), table);
      return error.Code();
    }
    return 0;
  };
  struct Case {
    const char* why;
    int32_t rights;  // bob's in the configuration at the call
    const TDataDirectory* database;
    RightsNeed need;
    uint16_t code;
  };
  const Case cases[] = {
      {"read", 1 | 4, database.get(), Need(DatabaseRight::kRead), 0},
      {"update", 1 | 4, database.get(), Need(DatabaseRight::kUpdate), 0},
      {"insert", 1 | 4, database.get(), Need(DatabaseRight::kInsert), CAIRN_REMOTENOTAUTH},
      {"a write right", 1 | 4, database.get(), kWriteNeed, 0},
      {"a write right, read only", 1, database.get(), kWriteNeed, CAIRN_REMOTENOTAUTH},
      {"create without drop, to replace", 1 | 16, database.get(), kReplaceNeed, CAIRN_REMOTENOTAUTH},
      {"create and drop, to replace", 16 | 64, database.get(), kReplaceNeed, 0},
      {"insert, given now", 2, database.get(), Need(DatabaseRight::kInsert), 0},
      {"read, taken now", 0, database.get(), Need(DatabaseRight::kRead), CAIRN_REMOTENOTAUTH},
      {"the in-memory database", 0, memory.get(), kReplaceNeed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(configuration.ModifyDatabaseUser("Company", "bob", c.rights));
    EXPECT_EQ(bob.DatabaseRights(*c.database), c.database == memory.get() ? kAllRights : c.rights);
    EXPECT_EQ(refusal(*c.database, c.need, "Ledger"), c.code);
  }
  memory.Reset();
  database.Reset();
}

TEST_F(ServerSessionTest, EachSessionHasAnInMemoryFolderOfItsOwn) {
  EXPECT_EQ(LoggedIn("bob").MemoryDirectory(), "Memory/1/");
  EXPECT_NE(LoggedIn("bob").MemoryDirectory(), sessions.front()->MemoryDirectory());
}

}  // namespace
}  // namespace cairn
