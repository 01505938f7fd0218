// A server killed before it could remove its sessions' folders leaves them in the temporary
// directory; the next server to start there removes those, and only those: the folders of a server
// that still runs stay, and so does a folder that carries no mark of its owner.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/local/local_kinds.h"
#include "engine/server/server_test_support.h"
#include "engine/server/sessions/server_session.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace cairn {
namespace {

using server_testing::Eventually;
using server_testing::ServerFixture;

// A server whose sessions' folders go into args[1], with one client connected; its configuration
// file (naming that folder) in args[0], and the session's folder written to args[0]/ready once it
// exists. Then it waits to be killed. Its own scratch folders go under args[0] too.
KESTAL_CHILD(server_with_a_session) {
  setenv("TMPDIR", args[0].c_str(), 1);
  RegisterLocalKinds();
  ServerFixture fixture([&](ServerSettings& settings) { settings.ServerConfigFileName = args[0] + "/cairnsrv.scf"; });
  fixture.Start();
  fixture.ChangeServerConfig([&](ServerConfig& config) { config.temporary_directory = args[1]; });
  server_testing::RawClient client(fixture.engine, fixture.MainPort());
  const cairn::Frame connected = client.Connect();
  ItemReader reader(connected.payload);
  const int32_t id = ReadConnectReply(reader).session_id;
  const auto session = std::static_pointer_cast<TServerSession>(fixture.server->Sessions().Find(id));
  {
    std::ofstream ready(args[0] + "/ready.new");
    ready << session->EngineSession().GetPrivateDir();
  }
  std::filesystem::rename(args[0] + "/ready.new", args[0] + "/ready");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The session folder a child server made, once it is there.
std::filesystem::path FolderOf(const std::string& scratch) {
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(scratch + "/ready"); }));
  std::string folder;
  std::getline(std::ifstream(scratch + "/ready"), folder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

TEST(LeftSessionFoldersTest, AStartingServerRemovesTheFoldersOfAKilledOneAndNoOthers) {
  testing_support::TempDir dir;
  const std::string temporary = dir.File("temporary");
  const std::string killed_scratch = dir.File("killed");
  const std::string live_scratch = dir.File("live");
  for (const std::string& folder : {temporary, killed_scratch, live_scratch}) {
    std::filesystem::create_directories(folder);
  }
  const std::filesystem::path unmarked = temporary + "/cairnsrv-nomark";
  std::filesystem::create_directories(unmarked);

  testing_support::ChildProcess killed("server_with_a_session", {killed_scratch, temporary});
  testing_support::ChildProcess live("server_with_a_session", {live_scratch, temporary});
  const std::filesystem::path killed_folder = FolderOf(killed_scratch);
  const std::filesystem::path live_folder = FolderOf(live_scratch);
  ASSERT_EQ(killed_folder.parent_path(), temporary);
  ASSERT_EQ(live_folder.parent_path(), temporary);
  ::kill(killed.pid(), SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(std::filesystem::exists(killed_folder));  // nobody removed it

  // A server starts on the killed one's configuration, and so on its temporary directory.
  ServerFixture restarted(
      [&](ServerSettings& settings) { settings.ServerConfigFileName = killed_scratch + "/cairnsrv.scf"; });
  restarted.Start();
  EXPECT_FALSE(std::filesystem::exists(killed_folder));
  EXPECT_TRUE(std::filesystem::exists(live_folder));
  EXPECT_TRUE(std::filesystem::exists(unmarked));
  EXPECT_TRUE(restarted.capture.Saw("Removed 1 session folders"));
}

}  // namespace
}  // namespace cairn
