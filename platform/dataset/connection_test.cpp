/*
 * Checks the order in which a connection runs its events, its connect steps and its client
 * callbacks. A small subclass and the handlers write to one shared log, which is then compared as
 * a whole. The test also covers a client that registers twice, one that unregisters inside its own
 * callback, and a connect that fails.
 */
#include "platform/dataset/connection.h"

#include <gtest/gtest.h>

#include "platform/dataset/dataset_test_support.h"

namespace platform {
namespace {

using testing_support::VectorDataSet;

class TestConnection : public TCustomConnection {
 public:
  // Borrowed from the test, and must be set before the connection opens or closes, since both
  // steps write through it.
  std::vector<std::string>* log = nullptr;
  bool refuse = false;

 protected:
  void DoConnect() override {
    // Throws before connected_ is set, so a refused connect leaves the connection closed.
    if (refuse) throw EDatabaseError("refused");
    log->push_back("connect");
    connected_ = true;
  }
  void DoDisconnect() override {
    log->push_back("disconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  bool connected_ = false;
};

TEST(Connection, ConnectsTellsItsClientsAndRunsItsEvents) {
  std::vector<std::string> log;
  TestConnection connection;
  connection.log = &log;
  auto note = [&log](const char* what) { return [&log, what](TCustomConnection&) { log.push_back(what); }; };
  connection.BeforeConnect = note("before connect");
  connection.AfterConnect = note("after connect");
  connection.BeforeDisconnect = note("before disconnect");
  connection.AfterDisconnect = note("after disconnect");
  VectorDataSet a({{"ID", ftInteger}});
  VectorDataSet b({{"ID", ftInteger}});
  connection.RegisterClient(a, [&](TCustomConnection&, bool on) { log.push_back(on ? "a on" : "a off"); });
  connection.RegisterClient(b);
  // Replaces the first callback of a, so the log holds one "a on" per connect and the count stays
  // 2.
  connection.RegisterClient(a, [&](TCustomConnection& c, bool on) {
    log.push_back(on ? "a on" : "a off");
    if (!on) c.UnRegisterClient(a);
  });
  EXPECT_EQ(connection.DataSetCount(), 2);
  EXPECT_EQ(&connection.DataSets(1), &b);

  connection.Open();
  // The second Open finds the connection open and adds nothing to the log.
  connection.Open();
  connection.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"before connect", "connect", "a on", "after connect", "before disconnect",
                                           "a off", "disconnect", "after disconnect"}));
  EXPECT_EQ(connection.DataSetCount(), 1);
  EXPECT_THROW(connection.DataSets(1), EDatabaseError);

  connection.refuse = true;
  EXPECT_THROW(connection.Open(), EDatabaseError);
  EXPECT_FALSE(connection.Connected());
}

}  // namespace
}  // namespace platform
