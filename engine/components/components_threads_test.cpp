// Two threads that activate sessions and open databases at once leave the session registry
// consistent: every session has a name of its own and a number of its own while it lives, and
// every name and number is free again once the sessions are gone.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "engine/components/components_test_support.h"

namespace cairn {
namespace {

using components_testing::ComponentsTest;

TEST_F(ComponentsTest, TwoThreadsActivatingSessionsAndOpeningDatabasesKeepTheRegistryConsistent) {
  constexpr int kRounds = 40;
  constexpr int kLive = 3;
  const std::string shared = Subfolder("shared");
  std::mutex names_section;
  std::set<std::string> live_names;
  std::atomic<int> clashes{0};
  std::atomic<int> failures{0};

  std::latch start(2);  // both threads activate their first sessions at once
  auto work = [&](const std::string& own_folder) {
    start.arrive_and_wait();
    try {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<TComponent>> forms;
        std::vector<std::unique_ptr<TCairnSession>> sessions;
        for (int k = 0; k < kLive; ++k) {
          forms.push_back(std::make_unique<TComponent>());
          sessions.push_back(std::make_unique<TCairnSession>(forms.back().get()));
          TCairnSession& session = *sessions.back();
          session.SetName("Worker");
          session.SetAutoSessionName(true);
          session.SetKeepConnections(k % 2 == 0);
          {
            std::lock_guard<std::mutex> guard(names_section);
            if (!live_names.insert(session.SessionName()).second) ++clashes;
          }
          session.Open();
          TCairnDatabase& own = session.OpenDatabase(own_folder);
          TCairnDatabase& both = session.OpenDatabase(shared);
          TCairnDatabase placed(&session);
          placed.SetDatabaseName("Memory");
          placed.Open();
          if (Engine()->FindSession(session.SessionName()) != &session) ++failures;
          session.CloseDatabase(both);
          session.CloseDatabase(own);
        }
        for (auto& session : sessions) {
          std::lock_guard<std::mutex> guard(names_section);
          live_names.erase(session->SessionName());
        }
        sessions.clear();  // deactivates and unregisters each
      }
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
      ++failures;
    }
  };
  std::thread first(work, Subfolder("first"));
  std::thread second(work, Subfolder("second"));
  first.join();
  second.join();

  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(engine().FindSession("Worker_1"), nullptr);
  EXPECT_EQ(engine().AllocSessionNumber(), 0) << "every automatic number was given back";
  EXPECT_EQ(engine().DataEngine().Sessions().SessionCount(), 1u) << "the default session's alone";
  EXPECT_TRUE(default_session().Active());
}

}  // namespace
}  // namespace cairn
