// Session ids: positive, unpredictable, never handed out twice, and drawn without a record of the
// ones handed out before. And what the list tells the log of a session without a connection that
// fails to give back what it holds.
#include "engine/server/sessions/session_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/engine/data_engine.h"
#include "engine/server/configuration/configuration.h"
#include "engine/server/wire/server_log_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count of what is allocated (its allocator replaces malloc's).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace cairn {
namespace {

// Bytes the process's allocator has handed out and not taken back.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(SessionIdsTest, IdsArePositiveAndNeverRepeat) {
  SessionIds ids;
  std::unordered_set<int32_t> seen;
  for (int i = 0; i < 20'000; ++i) {
    const int32_t id = ids.Next();
    EXPECT_GT(id, 0);
    EXPECT_TRUE(seen.insert(id).second);
  }
  // Not a counter: consecutive ids are far apart.
  SessionIds other;
  const int32_t a = other.Next();
  const int32_t b = other.Next();
  EXPECT_GT(std::abs(static_cast<int64_t>(a) - b), 1);
}

// Each round hands out every id of the range once, in an order of its own.
TEST(SessionIdsTest, ARoundHandsOutEveryIdOfTheRangeOnce) {
  for (const uint32_t range : {1u, 2u, 5u, 1'000u, 20'000u}) {
    SessionIds ids(range);
    std::vector<int32_t> rounds[2];
    for (std::vector<int32_t>& round : rounds) {
      for (uint32_t i = 0; i < range; ++i) round.push_back(ids.Next());
    }
    for (std::vector<int32_t> round : rounds) {
      std::sort(round.begin(), round.end());
      for (uint32_t i = 0; i < range; ++i) ASSERT_EQ(round[i], static_cast<int32_t>(i + 1)) << range;
    }
    if (range >= 1'000) {
      EXPECT_NE(rounds[0], rounds[1]) << range;
    }
  }
}

TEST(SessionIdsTest, DrawingIdsTakesNoMemory) {
  SessionIds ids;
  ids.Next();
  const size_t before = HeapInUse();
  for (int i = 0; i < 200'000; ++i) ids.Next();
  EXPECT_LT(HeapInUse(), before + (1u << 20));  // a record of them would take some 6 MiB
}

// A session whose give-back fails every time, as a rollback on a disk that went away does.
class StuckSession final : public TBaseSession {
 public:
  using TBaseSession::TBaseSession;
  int tries = 0;

 protected:
  void GiveBackHolds() override {
    ++tries;
    throw std::runtime_error("the disk is gone");
  }
};

// A connection that only has to be there.
class StillConnection final : public SessionConnection {
 public:
  void CloseConnection() override {}
  const std::string& RemoteAddress() const override { return address_; }
  const ClientIdentity& Client() const override { return client_; }
  bool Encrypted() const override { return false; }
  int64_t ClientVersion() const override { return 42'900; }
  int32_t ThreadId() const override { return 1; }
  Wait Waiting() const override { return Wait::kNothing; }
  platform::LinkHeard Heard() const override { return {}; }
  bool Callback(int16_t, const std::function<void(ItemWriter&)>&, const std::function<void(ItemReader&)>&) override {
    return false;
  }
  void Notify(int16_t, const std::function<void(ItemWriter&)>&) override {}

 private:
  std::string address_ = "10.0.0.7";
  ClientIdentity client_;
};

// The list asks again at every round (every second on a server), but the log hears of the failure
// the first time and then at each doubling of its count: seven records in a hundred rounds, some
// sixteen in the twelve hours a dead session may wait, not forty thousand.
TEST(SessionListTest, AGiveBackThatKeepsFailingIsLoggedRarely) {
  TDataEngine engine;
  server_testing::LogCapture capture(engine);
  ServerLog log(engine.Events());
  TConfiguration configuration(engine.Services(), log);
  SessionIds ids;
  std::shared_ptr<StuckSession> stuck;
  SessionList list(log, configuration, ids,
                   [&](int32_t id) {
                     stuck = std::make_shared<StuckSession>(id);
                     return stuck;
                   },
                   {});
  StillConnection connection;
  list.SetSessionUser(*list.AddSession(connection), "ann");
  list.DetachSession(connection);

  for (int round = 0; round < 100; ++round) list.GiveBackDetachedHolds(std::chrono::milliseconds(0));
  EXPECT_EQ(stuck->tries, 100);
  std::vector<std::string> failures;
  for (const LogEntry& entry : capture.Of(ServerEvent::kDeadSession)) {
    EXPECT_EQ(entry.session_id, stuck->Id());
    EXPECT_EQ(entry.user, "ann");
    failures.push_back(entry.message);
  }
  ASSERT_EQ(failures.size(), 7u);
  EXPECT_EQ(failures.front(),
            "Internal error giving back what a session without a connection holds [the disk is gone]");
  EXPECT_EQ(
      failures.back(),
      "Internal error giving back what a session without a connection holds [the disk is gone] (failed 64 times)");
  list.FreeSessions();
}

}  // namespace
}  // namespace cairn
