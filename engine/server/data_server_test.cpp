// The server object: made by a server engine's start, its ports opened and closed with their log
// records and host events, its uptime, its configuration file's name, the warnings while a secret
// holds its built-in default, and a configuration that does not load stopping the start.
#include "engine/server/data_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/configuration/configuration_file.h"
#include "engine/server/server_test_support.h"
#include "platform/locale/date_calendar.h"

namespace cairn {
namespace {

using namespace server_testing;

TEST(DataServerTest, PortsOpenAndCloseWithTheirRecordsAndEvents) {
  ServerFixture fixture;
  int starts = 0;
  int stops = 0;
  fixture.engine.Events().SetOnServerStart(&starts, [](void* data) { ++*static_cast<int*>(data); });
  fixture.engine.Events().SetOnServerStop(&stops, [](void* data) { ++*static_cast<int*>(data); });
  TDataServer::RegisterWithEngine();
  fixture.engine.Start("cairn.lck", fixture.settings);
  auto* server = dynamic_cast<TDataServer*>(fixture.engine.Server());
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->GetUptime(), -1);
  EXPECT_EQ(server->MainPort(), 0);

  fixture.engine.StartAdminServer();
  fixture.engine.StartMainServer();
  fixture.engine.StartMainServer();  // already running: nothing
  EXPECT_EQ(fixture.capture.Count("Starting admin server on address 127.0.0.1 and port 0"), 1u);
  EXPECT_EQ(fixture.capture.Count("Starting server on address 127.0.0.1 and port 0"), 1u);
  EXPECT_EQ(starts, 1);
  EXPECT_GE(server->GetUptime(), 0);
  EXPECT_GT(server->MainPort(), 0);
  EXPECT_EQ(server->GetMemoryUsage(), 0);
  EXPECT_GT(server->GetUTCDateTime(), 45'000);  // a day of this century

  server->StopMainServer();
  server->StopMainServer();
  EXPECT_EQ(fixture.capture.Count("Stopping server on address 127.0.0.1 and port 0"), 1u);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(server->GetUptime(), -1);
  EXPECT_EQ(server->GetConnectedSessionCount(), 0);
  EXPECT_EQ(server->MainPort(), 0);

  // The main port starts again; the administration port stayed open throughout.
  server->StartMainServer();
  RawClient client(fixture.engine, server->MainPort());
  EXPECT_EQ(client.Connect().code, 0);
  RawClient admin(fixture.engine, server->AdminPort());
  EXPECT_EQ(admin.Connect(kEngineVersion, true).code, 0);
  fixture.Stop();
  EXPECT_EQ(fixture.capture.Count("Stopping admin server"), 1u);
  EXPECT_EQ(stops, 2);
}

TEST(DataServerTest, APortThatCannotOpenIsLoggedAndRaisedAndLeavesTheServerStopped) {
  const std::unique_ptr<platform::TcpListener> taken = platform::TcpListener::Open("127.0.0.1", 0);
  ServerFixture fixture([&](ServerSettings& s) { s.ServerMainPort = taken->Port(); });
  TDataServer::RegisterWithEngine();
  fixture.engine.Start("cairn.lck", fixture.settings);
  auto* server = dynamic_cast<TDataServer*>(fixture.engine.Server());
  ASSERT_NE(server, nullptr);
  EXPECT_THROW(server->StartMainServer(), std::exception);
  const LogEntry failed = fixture.capture.Of(ServerEvent::kStart).back();
  EXPECT_EQ(failed.category, LogCategory::kError);
  EXPECT_EQ(failed.message.rfind("Internal error starting server [", 0), 0u) << failed.message;
  EXPECT_EQ(failed.message.back(), ']');
  EXPECT_FALSE(server->MainServerRunning());
  EXPECT_EQ(server->GetUptime(), -1);
  // Administrators are told the port the settings name while nothing listens.
  EXPECT_EQ(server->MainPort(), 0);
  EXPECT_EQ(server->ListeningMainPort(), taken->Port());
  server->StopMainServer();  // stopped: nothing to close, nothing logged
  EXPECT_EQ(fixture.capture.Count("Stopping server"), 0u);
}

// A due scheduled event runs the host's scheduled-event work with its name, and its completion is
// the event's last run.
TEST(DataServerTest, AScheduledEventRunsTheHostsWork) {
  ServerFixture fixture;
  std::vector<std::string> ran;
  fixture.engine.Events().SetOnServerScheduledEvent(&ran, [](void* data, std::string_view name, bool& completed) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    completed = true;
  });
  TDataServer& server = fixture.Start();
  ConfigEvent event;
  event.run_type = 1;  // hourly, every check, all day, any day
  event.end_date = platform::EncodeDate(9999, 12, 31);
  event.end_time = 1.0 - 1.0 / 86'400'000;
  ASSERT_TRUE(server.Configuration().AddEvent("Tidy", event));
  EXPECT_EQ(server.ScheduledEventRuns().Check(), std::vector<std::string>{"Tidy"});
  server.ScheduledEventRuns().WaitForRuns();
  EXPECT_EQ(ran, std::vector<std::string>{"Tidy"});
  ASSERT_TRUE(server.Configuration().GetEvent("Tidy", event));
  EXPECT_GT(event.last_run, 0);
  EXPECT_TRUE(fixture.capture.Saw("Scheduled event Tidy completed"));
  fixture.Stop();
}

TEST(DataServerTest, TheConfigurationFileIsNamedAsTheSettingsSay) {
  struct Case {
    std::string given;
    std::string used;
  } cases[] = {{"conf", "conf.scf"}, {"conf.scf", "conf.scf"}, {"conf.cfg", "conf.cfg.scf"}};
  for (const Case& c : cases) {
    // A folder per case: a file an earlier case saved names that case's scratch folder, which
    // loading it would make again.
    testing_support::TempDir dir;
    ServerFixture fixture([&](ServerSettings& s) { s.ServerConfigFileName = dir.File(c.given); });
    fixture.Start();
    EXPECT_EQ(fixture.Configuration().FileName(), dir.File(c.used)) << c.given;
  }
}

TEST(DataServerTest, BuiltInSecretsAreWarnedAboutAtStart) {
  {
    ServerFixture fixture;
    fixture.Start();
    EXPECT_TRUE(fixture.capture.Saw("The encryption password is the built-in default"));
    EXPECT_TRUE(fixture.capture.Saw("The configuration password is the built-in default"));
    EXPECT_TRUE(fixture.capture.Saw("The user Admin has the built-in default password"));
    EXPECT_EQ(fixture.capture.Of(ServerEvent::kStart).front().category, LogCategory::kWarning);
    for (const LogEntry& entry : fixture.capture.Entries()) {
      EXPECT_EQ(entry.message.find("mornquistel"), std::string::npos);
      EXPECT_EQ(entry.message.find("quorbix"), std::string::npos);
    }
  }
  ServerFixture own([](ServerSettings& s) {
    s.ServerEncryptionPassword = "link key of our own";
    s.ServerConfigPassword = "file key of our own";
    s.ServerAdminName = "root";
    s.ServerAdminPassword = "a long one";
  });
  own.Start();
  EXPECT_EQ(own.capture.Of(ServerEvent::kStart).size(), 2u);  // the two start records alone
  EXPECT_TRUE(own.Configuration().CheckLogin("root", "a long one"));
  EXPECT_FALSE(own.Configuration().CheckLogin("Admin", "quorbix"));
  RawClient client(own.engine, own.MainPort());
  EXPECT_EQ(client.Connect().code, 0);
}

TEST(DataServerTest, AConfigurationThatDoesNotLoadStopsTheStart) {
  ServerFixture fixture;
  const std::string path = fixture.settings.ServerConfigFileName;
  {
    std::ofstream out(path, std::ios::binary);
    out << "not a configuration file at all";
  }
  TDataServer::RegisterWithEngine();
  EXPECT_THROW(fixture.engine.Start("cairn.lck", fixture.settings), ConfigurationFileError);
  EXPECT_FALSE(fixture.engine.Active());
  EXPECT_TRUE(fixture.capture.Saw("Configuration file corrupted or invalid, server not started"));
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a configuration file at all");
  EXPECT_FALSE(std::filesystem::exists(fixture.dir.File("cairnsrv.scb")));
}

}  // namespace
}  // namespace cairn
