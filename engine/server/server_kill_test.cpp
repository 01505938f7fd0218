// The server killed with SIGKILL at random moments while eight clients commit transactions over
// three tables: after every kill the tables verify clean, every commit a client saw acknowledged
// is there in all three tables, and one whose answer the kill took is in all three or in none.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/database/data_table_test_support.h"
#include "engine/core/remote/remote_call.h"
#include "engine/core/values/request_codes.h"
#include "engine/cursor/interface/data_cursor.h"
#include "engine/cursor/local/local_kinds.h"
#include "engine/server/configuration/configuration_data.h"
#include "engine/server/server_test_support.h"
#include "testing/child_process.h"

namespace cairn {
namespace {

using server_testing::Bytes;
using server_testing::LinkClient;
using server_testing::ServerFixture;

constexpr int kClients = 8;
constexpr int kRounds = 50;
const std::vector<std::string> kTables = {"Orders", "Lines", "Stock"};

// The server of one round: serves the company folder (args[0]) and writes its main port into the
// file args[1] names once it listens; then waits to be killed. Its own scratch folders go under
// args[2], which the parent removes: a killed server cannot remove them itself.
KESTAL_CHILD(serve_company) {
  std::filesystem::create_directories(args[2]);
  setenv("TMPDIR", args[2].c_str(), 1);
  RegisterLocalKinds();
  ServerFixture fixture;
  fixture.Start();
  fixture.Configuration().AddDatabase("Company", "", args[0]);
  fixture.AddUser("ann", "secret");
  fixture.Configuration().AddDatabaseUser("Company", "ann", kAllRights);
  {
    std::ofstream port(args[1] + ".new");
    port << fixture.MainPort();
  }
  std::filesystem::rename(args[1] + ".new", args[1]);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A record's identity: the client in Owner, its sequence number in Counter.
Bytes CommitRecord(size_t size, int32_t client, int32_t sequence) {
  Bytes record(size, 0);
  record[table_testing::kCounter] = 1;
  std::memcpy(record.data() + table_testing::kCounter + 1, &sequence, 4);
  record[table_testing::kOwner] = 1;
  std::memcpy(record.data() + table_testing::kOwner + 1, &client, 4);
  return record;
}

// What one client knows of its commits.
struct ClientLog {
  std::set<int32_t> acknowledged;
  std::set<int32_t> unanswered;  // tried, and no answer came: whole or absent
  int32_t next = 1;
};

class ServerKillTest : public ::testing::Test {
 protected:
  ServerKillTest() {
    RegisterLocalKinds();
    std::filesystem::create_directories(folder);
    table_testing::Fixture local(folder);
    for (const std::string& name : kTables) {
      local.database->CreateTable(name, table_testing::CounterTable()).Release();
    }
    CursorHandle cursor = local.database->OpenCursor({.table_name = kTables[0]});
    record_size = static_cast<size_t>(cursor->GetRecordSize());
    key_size = static_cast<size_t>(cursor->GetKeySize());
  }

  // One client's work until its link fails: a transaction over the three tables, one record in
  // each, committed; a refused commit while the server lives is rolled back and tried anew.
  void Work(int port, int32_t client, ClientLog& log) {
    try {
      LinkClient link(client_engine, port, "ann", "secret",
                      [](RemoteLinkSettings& settings, RemoteLinkHooks&) { settings.RemoteTimeout = 5; });
      link.Open();
      RemoteDatabaseHandle company = link.session->OpenRemoteDatabase("Company");
      std::vector<int32_t> cursors;
      for (const std::string& name : kTables) {
        RemoteCall make(*link.link, REQUEST_CREATECURSOR);
        make.WriteInt32(company->ServerHandle());
        make.Send();
        cursors.push_back(make.ReadInt32());
        RemoteCall open(*link.link, REQUEST_OPENCURSOR);
        open.WriteInt32(cursors.back());
        open.WriteText(name);
        open.WriteBool(false);
        open.WriteBool(false);
        open.Send();
      }
      while (!killed.load()) {
        const int32_t sequence = log.next++;
        log.unanswered.insert(sequence);
        try {
          company->StartTransaction(kTables);
          for (const int32_t cursor : cursors) {
            RemoteCall append(*link.link, REQUEST_APPENDRECORD);
            append.WriteInt32(cursor);
            append.WriteItems(server_testing::Payload([&](ItemWriter& w) { w.Write(Bytes(key_size, 0)); }));
            append.WriteBool(true);
            append.WriteBool(false);
            append.WriteItems(server_testing::Payload([&](ItemWriter& w) {
              w.Write(CommitRecord(record_size, client, sequence));
              w.WriteBool(false);
              w.WriteNumber<int32_t>(0);
            }));
            append.Send();
          }
          company->Commit();
        } catch (const ECairnEngineError&) {
          if (killed.load()) throw;
          company->Rollback();
          continue;  // refused while the server lives: never committed, stays a maybe
        }
        log.unanswered.erase(sequence);
        log.acknowledged.insert(sequence);
      }
    } catch (const std::exception&) {
      // The link went with the server.
    }
  }

  // Every table verifies clean and holds exactly the commits the logs allow; an unanswered commit
  // found whole becomes an acknowledged one, one found nowhere is gone for good.
  void Check(std::vector<ClientLog>& logs) {
    table_testing::Fixture local(folder);
    std::vector<std::set<std::pair<int32_t, int32_t>>> found(kTables.size());
    for (size_t t = 0; t < kTables.size(); ++t) {
      {
        CursorHandle verifier =
            local.database->OpenCursor({.table_name = kTables[t], .open = {.exclusive = true}, .leave_closed = true});
        EXPECT_TRUE(verifier->VerifyOrRepairTable({.verify_only = true})) << kTables[t];
      }
      CursorHandle cursor = local.database->OpenCursor({.table_name = kTables[t]});
      Bytes record(record_size);
      cursor->First();
      while (cursor->GetNextRecord(record) == 0) {
        int32_t client = 0;
        int32_t sequence = 0;
        std::memcpy(&client, record.data() + table_testing::kOwner + 1, 4);
        std::memcpy(&sequence, record.data() + table_testing::kCounter + 1, 4);
        EXPECT_TRUE(found[t].insert({client, sequence}).second) << "a commit written twice";
      }
    }
    for (int32_t client = 0; client < kClients; ++client) {
      ClientLog& log = logs[static_cast<size_t>(client)];
      for (const int32_t sequence : log.acknowledged) {
        for (size_t t = 0; t < kTables.size(); ++t) {
          EXPECT_TRUE(found[t].contains({client, sequence})) << kTables[t] << " lost " << client << "/" << sequence;
        }
      }
      for (const int32_t sequence : log.unanswered) {
        size_t holding = 0;
        for (size_t t = 0; t < kTables.size(); ++t) holding += found[t].contains({client, sequence}) ? 1 : 0;
        EXPECT_TRUE(holding == 0 || holding == kTables.size()) << "half a commit " << client << "/" << sequence;
        if (holding == kTables.size()) log.acknowledged.insert(sequence);
      }
      log.unanswered.clear();
    }
    for (size_t t = 0; t < kTables.size(); ++t) {
      for (const auto& [client, sequence] : found[t]) {
        EXPECT_TRUE(client >= 0 && client < kClients &&
                    logs[static_cast<size_t>(client)].acknowledged.contains(sequence))
            << kTables[t] << " holds a commit nobody made: " << client << "/" << sequence;
      }
    }
  }

  testing_support::TempDir dir;
  const std::string folder = dir.File("Company");
  const std::string port_file = dir.File("port");
  const std::string server_scratch = dir.File("server");
  TDataEngine client_engine;
  size_t record_size = 0;
  size_t key_size = 0;
  std::atomic<bool> killed{false};
};

TEST_F(ServerKillTest, EveryAcknowledgedCommitOutlivesAKilledServerAndNoCommitIsHalfThere) {
  std::mt19937 random(std::random_device{}());
  const uint32_t seed = random();
  SCOPED_TRACE("seed " + std::to_string(seed));
  random.seed(seed);
  std::vector<ClientLog> logs(kClients);
  size_t commits = 0;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove(port_file);
    testing_support::ChildProcess server("serve_company", {folder, port_file, server_scratch});
    ASSERT_TRUE(server_testing::Eventually([&] { return std::filesystem::exists(port_file); }));
    int port = 0;
    std::ifstream(port_file) >> port;
    killed = false;
    std::vector<std::thread> clients;
    for (int32_t client = 0; client < kClients; ++client) {
      clients.emplace_back([&, client] { Work(port, client, logs[static_cast<size_t>(client)]); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random)));
    killed = true;
    ::kill(server.pid(), SIGKILL);
    server.Wait();
    for (std::thread& client : clients) client.join();
    Check(logs);
  }
  for (const ClientLog& log : logs) commits += log.acknowledged.size();
  RecordProperty("commits", static_cast<int>(commits));
  EXPECT_GT(commits, 0u);
}

}  // namespace
}  // namespace cairn
