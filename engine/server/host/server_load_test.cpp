// The server under load: many clients at once, each through the engine's own link, connecting,
// logging in, opening a database, appending rows with keys of its own, reading blocks of rows and
// logging out; and the same with half of them losing their connection midway and reconnecting.
// Afterwards every row is there exactly once, no session is left, every login and logout is in
// the log, and the server's threads stayed bounded.
//
// The counts are those of a busy office (64 clients of 100 appends and 50 block reads of 10);
// CAIRN_LOAD_CLIENTS sets a smaller or larger number of clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/cursor_test_support.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/cursor/remote/remote_cursor.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"

namespace cairn {
namespace {

using namespace std::chrono_literals;
using cursor_testing::kAmount;
using server_testing::LinkClient;
using server_testing::ServerFixture;

constexpr int32_t kAppends = 100;
constexpr int32_t kBlockReads = 50;
constexpr int32_t kBlockSize = 10;

int32_t ClientCount() {
  const char* set = std::getenv("CAIRN_LOAD_CLIENTS");
  return set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : 64;
}

// The process's threads now, from /proc.
int32_t ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

class ServerLoadTest : public ::testing::TestWithParam<bool> {
 protected:
  ServerLoadTest() {
    RegisterLocalKinds();
    RemoteCursor::RegisterWithDatabases();
    fixture.Start();
    const std::string folder = fixture.dir.File("Company");
    std::filesystem::create_directories(folder);
    {
      table_testing::Fixture local(folder);
      CursorHandle maker =
          local.database->OpenCursor({.table_name = "Rows", .open = {.exclusive = true}, .leave_closed = true});
      maker->CreateTable({.definition = cursor_testing::Definition()});
    }
    fixture.Configuration().AddDatabase("Company", "", folder);
    fixture.AddUser("ann", "secret");
    fixture.Configuration().AddDatabaseUser("Company", "ann", kAllRights);
  }

  std::unique_ptr<LinkClient> Link() {
    auto client = std::make_unique<LinkClient>(
        fixture.engine, fixture.MainPort(), "ann", "secret",
        [](RemoteLinkSettings& settings, RemoteLinkHooks&) { settings.RemoteTimeout = 60; });
    client->Open();
    return client;
  }

  // One client's work; a failure is raised.
  void Work(int32_t number, bool dropMidway) {
    std::unique_ptr<LinkClient> client = Link();
    {
      RemoteDatabaseHandle database = client->session->OpenRemoteDatabase("Company");
      CursorHandle cursor = database->OpenCursor({.table_name = "Rows"});
      std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
      for (int32_t i = 0; i < kAppends; ++i) {
        if (dropMidway && i == kAppends / 2) client->link->DropSocketForTest();
        const int32_t key = number * 1'000 + i;
        cursor->InitRecord(record);
        cursor->SetFieldData(kAmount, record, reinterpret_cast<const uint8_t*>(&key));
        cursor->AppendRecord(record);
      }
      cursor->SetBlockReadSize(kBlockSize);
      cursor->First();
      for (int32_t read = 0; read < kBlockReads * kBlockSize; ++read) {
        if (cursor->GetNextRecord(record) != 0) cursor->First();
      }
    }
    client->link->Logout();
  }

  ServerFixture fixture;
};

TEST_P(ServerLoadTest, EveryClientsRowsArriveOnceAndEverySessionEnds) {
  const bool drop_half = GetParam();
  const int32_t clients = ClientCount();
  const int32_t threads_before = ThreadCount();
  std::atomic<int32_t> failures{0};
  std::atomic<int32_t> done{0};
  std::vector<std::thread> workers;
  const auto start = std::chrono::steady_clock::now();
  for (int32_t number = 0; number < clients; ++number) {
    workers.emplace_back([&, number] {
      try {
        Work(number, drop_half && number % 2 == 1);
      } catch (const std::exception& error) {
        ADD_FAILURE() << "client " << number << ": " << error.what();
        ++failures;
      }
      ++done;
    });
  }
  int32_t most_threads = 0;
  while (done < clients) {
    most_threads = std::max(most_threads, ThreadCount());
    std::this_thread::sleep_for(20ms);
  }
  for (std::thread& worker : workers) worker.join();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 60s);
  ASSERT_EQ(failures, 0);
  // Each client's thread, one connection thread each, and a few of the server's own.
  EXPECT_LE(most_threads - threads_before, 2 * clients + 16);

  // Every row once.
  std::unique_ptr<LinkClient> reader = Link();
  {
    RemoteDatabaseHandle database = reader->session->OpenRemoteDatabase("Company");
    CursorHandle cursor = database->OpenCursor({.table_name = "Rows"});
    cursor->SetBlockReadSize(100);
    std::vector<uint8_t> record(static_cast<size_t>(cursor->GetRecordSize()));
    std::multiset<int32_t> keys;
    cursor->First();
    while (cursor->GetNextRecord(record) == 0) {
      int32_t key = -1;
      cursor->GetFieldData(kAmount, record, {reinterpret_cast<uint8_t*>(&key), sizeof key});
      keys.insert(key);
    }
    EXPECT_EQ(keys.size(), static_cast<size_t>(clients * kAppends));
    EXPECT_EQ(std::set<int32_t>(keys.begin(), keys.end()).size(), keys.size()) << "a row arrived twice";
  }
  reader->link->Logout();

  EXPECT_TRUE(server_testing::Eventually([&] { return fixture.server->Sessions().SessionCount() == 0; }));
  EXPECT_EQ(fixture.capture.Count("Login"), static_cast<size_t>(clients + 1));
  EXPECT_TRUE(
      server_testing::Eventually([&] { return fixture.capture.Count("Logout") == static_cast<size_t>(clients + 1); }));
  if (drop_half) {
    EXPECT_EQ(fixture.capture.Count("Re-connection accepted"), static_cast<size_t>(clients / 2));
  }
  EXPECT_TRUE(server_testing::Eventually([&] {
    ConfigUser now;
    return fixture.Configuration().GetUser("ann", now) && now.user_connections == 0;
  }));
}

INSTANTIATE_TEST_SUITE_P(Clients, ServerLoadTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("HalfReconnecting") : std::string("AllConnected");
                         });

}  // namespace
}  // namespace cairn
