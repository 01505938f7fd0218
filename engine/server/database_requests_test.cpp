// The database requests through a remote session: opening and closing by handle, the names a
// user may see, and the refusals of handles the session does not hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/engine_error.h"
#include "engine/core/values/request_codes.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"

namespace cairn {
namespace {

using server_testing::LinkClient;
using server_testing::ServerFixture;

class DatabaseRequestsTest : public ::testing::Test {
 protected:
  DatabaseRequestsTest() {
    fixture.Start();
    fixture.AddUser("bob", "secret");
    fixture.AddUser("zoe", "secret");
    for (const char* name : {"Company", "Payroll"}) {
      const std::string folder = fixture.dir.File(name);
      std::filesystem::create_directories(folder);
      fixture.Configuration().AddDatabase(name, "", folder);
    }
    fixture.Configuration().AddDatabaseUser("Company", "bob", 1);
    fixture.Configuration().AddDatabaseUser("Company", "zoe", 1);
    fixture.Configuration().AddDatabaseUser("Payroll", "zoe", 1);
  }
  std::unique_ptr<LinkClient> Client(const std::string& user) {
    auto client = std::make_unique<LinkClient>(fixture.engine, fixture.MainPort(), user, "secret");
    client->Open();
    return client;
  }
  TServerSession& ServerSessionOf(const LinkClient& client) {
    held.push_back(fixture.server->Sessions().Find(client.link->SessionId()));
    return static_cast<TServerSession&>(*held.back());
  }
  // A request naming a database handle, as a client that made the handle up would send it.
  static uint16_t CloseByHandle(LinkClient& client, int32_t handle) {
    return table_testing::CodeOf([&] {
      RemoteCall call(*client.link, REQUEST_CLOSEDATADIR);
      call.WriteInt32(handle);
      call.Send();
    });
  }

  ServerFixture fixture;
  std::vector<std::shared_ptr<TBaseSession>> held;
};

TEST_F(DatabaseRequestsTest, ADatabaseOpensForAReaderAndClosesByItsHandle) {
  auto bob = Client("bob");
  EXPECT_EQ(bob->session->GetRemoteDatabaseNames(), std::vector<std::string>{"Company"});
  {
    RemoteDatabaseHandle company = bob->session->OpenRemoteDatabase("Company");
    EXPECT_NE(company->ServerHandle(), 0);
    EXPECT_EQ(ServerSessionOf(*bob).EngineSession().DatabaseCount(), 1u);
    EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
  }
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 0u);
  EXPECT_EQ(ServerSessionOf(*bob).EngineSession().DatabaseCount(), 0u);

  // One the user may not read is as absent as one the configuration lacks.
  EXPECT_EQ(table_testing::CodeOf([&] { bob->session->OpenRemoteDatabase("Payroll"); }), CAIRN_REMOTENODB);
  EXPECT_EQ(table_testing::CodeOf([&] { bob->session->OpenRemoteDatabase("Nowhere"); }), CAIRN_REMOTENODB);
  // The session's own in-memory database needs no configuration.
  EXPECT_EQ(table_testing::CodeOf([&] { bob->session->OpenRemoteDatabase("memory"); }), 0);
}

TEST_F(DatabaseRequestsTest, AHandleTheSessionDoesNotHoldIsRefused) {
  auto bob = Client("bob");
  auto zoe = Client("zoe");
  RemoteDatabaseHandle theirs = zoe->session->OpenRemoteDatabase("Company");
  RemoteDatabaseHandle closed = bob->session->OpenRemoteDatabase("Company");
  const int32_t closed_handle = closed->ServerHandle();
  closed.Reset();

  const struct {
    const char* what;
    int32_t handle;
  } refused[] = {
      {"another session's database", theirs->ServerHandle()},
      {"a closed database", closed_handle},
      {"no handle", 0},
      {"a handle never given", theirs->ServerHandle() + 1'000},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CloseByHandle(*bob, c.handle), CAIRN_REMOTEINVREQUEST);
  }
  EXPECT_EQ(ServerSessionOf(*zoe).EngineSession().DatabaseCount(), 1u);
  EXPECT_EQ(ServerSessionOf(*zoe).Handles().Count(), 1u);
}

TEST_F(DatabaseRequestsTest, OpenHandlesAreCappedPerSession) {
  auto bob = Client("bob");
  ServerSessionOf(*bob).Handles().SetLimit(2);
  std::vector<int32_t> handles;
  for (int i = 0; i < 2; ++i) {
    RemoteCall call(*bob->link, REQUEST_OPENDATADIR);
    call.WriteText("Company");
    call.WriteBool(false);
    call.Send();
    handles.push_back(call.ReadInt32());
  }
  EXPECT_EQ(table_testing::CodeOf([&] {
              RemoteCall call(*bob->link, REQUEST_OPENDATADIR);
              call.WriteText("Company");
              call.WriteBool(false);
              call.Send();
            }),
            CAIRN_OSENOMEM);
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 2u);
  EXPECT_EQ(CloseByHandle(*bob, handles[0]), 0);
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
}

TEST_F(DatabaseRequestsTest, OpeningADatabaseTheSessionHoldsTakesNoFurtherServerHandle) {
  auto bob = Client("bob");
  ServerSessionOf(*bob).Handles().SetLimit(2);
  RemoteDatabaseHandle company = bob->session->OpenRemoteDatabase("Company");
  // Each further open shares the held object; none of them may hold a server handle of its own.
  for (int i = 0; i < 5; ++i) {
    RemoteDatabaseHandle again = bob->session->OpenRemoteDatabase("company");
    EXPECT_EQ(again.get(), company.get());
  }
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
  // A database only looked up before is opened on the server when it is opened for real.
  RemoteDatabaseHandle found = bob->session->OpenRemoteDatabase("memory", {.lookup_only = true});
  EXPECT_EQ(found->ServerHandle(), 0);
  RemoteDatabaseHandle opened = bob->session->OpenRemoteDatabase("Memory");
  EXPECT_EQ(opened.get(), found.get());
  EXPECT_NE(opened->ServerHandle(), 0);
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 2u);
  found.Reset();
  opened.Reset();
  EXPECT_EQ(ServerSessionOf(*bob).Handles().Count(), 1u);
}

TEST_F(DatabaseRequestsTest, AUserSeesTheProceduresItMayRun) {
  fixture.Configuration().AddProcedure("Close the year", "");
  fixture.Configuration().AddProcedure("Payroll run", "");
  fixture.Configuration().AddProcedureUser("Close the year", "bob", 1);
  auto bob = Client("bob");
  RemoteCall call(*bob->link, REQUEST_GETPROCNAMES);
  call.Send();
  EXPECT_EQ(call.ReadTexts(), std::vector<std::string>{"Close the year"});
}

TEST_F(DatabaseRequestsTest, TablePasswordsAreKeptByTheServersSession) {
  auto bob = Client("bob");
  TDataSession& kept = ServerSessionOf(*bob).EngineSession();
  bob->session->AddPassword("first");
  bob->session->AddPassword("second");
  EXPECT_TRUE(kept.HasPassword("first"));
  EXPECT_TRUE(kept.HasPassword("second"));
  bob->session->RemovePassword("first");
  EXPECT_FALSE(kept.HasPassword("first"));
  EXPECT_TRUE(kept.HasPassword("second"));
  bob->session->RemoveAllPasswords();
  EXPECT_FALSE(kept.HasPassword("second"));
}

}  // namespace
}  // namespace cairn
