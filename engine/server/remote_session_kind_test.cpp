// A session component of the remote kind, as the composition root installs it, against a server
// started here: it logs in with the component's settings, hands its lock and flush settings to its
// server session, and logs out when it closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/components/cairn_engine.h"
#include "engine/components/cairn_session.h"
#include "engine/core/remote/remote_session.h"
#include "engine/core/remote/session_kinds.h"
#include "engine/core/remote/tcp_remote_connection.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"
#include "testing/message_of.h"

namespace cairn {
namespace {

using server_testing::Eventually;
using server_testing::ServerFixture;
using testing_support::MessageOf;

class RemoteSessionKindTest : public ::testing::Test {
 protected:
  RemoteSessionKindTest() {
    RegisterLocalKinds();
    InstallRemoteSessionKind();
    fixture.Start();
    fixture.AddUser("bob", "secret");
    remote.SetSessionName("Remote");
    remote.SetSessionType(stRemote);
    remote.SetRemotePort(fixture.MainPort());
    remote.SetRemoteTimeout(5);
    remote.SetRemoteUser("bob");
  }
  ~RemoteSessionKindTest() override {
    remote.Close();
    SessionKinds::Remove(stRemote);
  }
  // The server's session of the component's link.
  TServerSession& ServerSession() {
    const auto& link = dynamic_cast<const TcpRemoteConnection&>(
        dynamic_cast<const RemoteSession&>(*remote.EngineSession()).Connection());
    held = fixture.server->Sessions().Find(link.SessionId());
    return dynamic_cast<TServerSession&>(*held);
  }

  ServerFixture fixture;
  DatasetComponents components;
  TCairnSession remote;
  std::shared_ptr<TBaseSession> held;
};

TEST_F(RemoteSessionKindTest, TheComponentLogsInWithItsSettingsAndOutWhenItCloses) {
  remote.SetLockRetryCount(3);
  remote.SetRemotePassword("secret");
  remote.Open();
  ASSERT_TRUE(remote.Active());
  EXPECT_EQ(fixture.server->Sessions().SessionCount(), 1);
  EXPECT_EQ(ServerSession().UserName(), "bob");
  EXPECT_EQ(ServerSession().EngineSession().LockRetryCount, 3);

  // A live setting reaches the server's session at once.
  remote.SetLockWaitTime(250);
  EXPECT_EQ(ServerSession().EngineSession().LockWaitTime, 250);
  held.reset();

  remote.Close();
  EXPECT_TRUE(Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
}

TEST_F(RemoteSessionKindTest, APasswordServesOneActivationOnly) {
  remote.SetRemotePassword("wrong");
  EXPECT_NE(MessageOf([&] { remote.Open(); }), "");
  EXPECT_FALSE(remote.Active());
  // Nothing is kept of the password: the next activation has none, and no hook to ask for one.
  EXPECT_NE(MessageOf([&] { remote.Open(); }), "");
  EXPECT_FALSE(remote.Active());
  remote.SetRemotePassword("secret");
  remote.Open();
  EXPECT_TRUE(remote.Active());
}

}  // namespace
}  // namespace cairn
