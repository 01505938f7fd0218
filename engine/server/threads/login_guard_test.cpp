// Refused logins on a clock of the test's own: the waits grow per name and per address, attempts
// that come together are spaced, a good login forgives its name, quiet ones are forgotten, the
// tables stay bounded, and bursts reach the log as one line and a count.
#include "engine/server/threads/login_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace cairn {
namespace {

using namespace std::chrono_literals;
using Clock = LoginGuard::Clock;

class LoginGuardTest : public ::testing::Test {
 protected:
  explicit LoginGuardTest(size_t maxEntries = 4'096)
      : guard({.delay = 100ms, .delay_cap = 400ms, .memory = 600s, .report_every = 60s, .max_entries = maxEntries},
              [this] { return now; }) {}

  // One login: admitted (the clock goes on to the moment it may be checked), then refused or
  // passed. How long it had to wait.
  Clock::duration Attempt(const std::string& user, const std::string& address, bool refused = true) {
    const Clock::time_point at = guard.Admit(user, address);
    const Clock::duration waited = at - now;
    now = at;
    if (refused) {
      guard.Refused(user, address);
    } else {
      guard.Accepted(user);
    }
    return waited;
  }

  Clock::time_point now = Clock::time_point() + 1h;
  LoginGuard guard;
};

TEST_F(LoginGuardTest, WaitsGrowPerNameAndPerAddress) {
  for (const Clock::duration waits : {0ms, 100ms, 200ms, 400ms, 400ms, 400ms}) {
    EXPECT_EQ(Attempt("bob", "10.0.0.1"), waits);
  }
  // The name waits from any address, the address for any name.
  EXPECT_EQ(guard.Admit("BOB", "10.0.0.2") - now, 400ms);
  EXPECT_EQ(guard.Admit("carol", "10.0.0.1") - now, 400ms);
  EXPECT_EQ(guard.Admit("dave", "10.0.0.3") - now, 0ms);
  // The right password waits its turn (behind the attempt admitted above), then the name is
  // forgiven; the address is not.
  EXPECT_EQ(Attempt("bob", "10.0.0.3", false), 800ms);
  EXPECT_EQ(Attempt("bob", "10.0.0.3", false), 0ms);
  EXPECT_EQ(guard.Admit("carol", "10.0.0.1") - now, 0ms);   // its wait passed meanwhile,
  EXPECT_EQ(guard.Admit("erin", "10.0.0.1") - now, 400ms);  // but its refusals still count
  // Quiet for the memory span, it is forgotten.
  now += 600s;
  EXPECT_EQ(Attempt("carol", "10.0.0.1"), 0ms);
}

TEST_F(LoginGuardTest, AttemptsThatComeTogetherAreSpaced) {
  Attempt("bob", "10.0.0.1");
  EXPECT_EQ(guard.Admit("bob", "10.0.0.4") - now, 100ms);
  EXPECT_EQ(guard.Admit("bob", "10.0.0.5") - now, 200ms);
  EXPECT_EQ(guard.Admit("bob", "10.0.0.6") - now, 300ms);
  EXPECT_EQ(guard.Admit("eve", "10.0.0.1") - now, 100ms);
}

TEST_F(LoginGuardTest, BurstsAreLoggedOnceAndCounted) {
  EXPECT_TRUE(guard.Refused("bob", "10.0.0.1"));
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard.Refused("BOB", "10.0.0.1"));
  EXPECT_TRUE(guard.Refused("carol", "10.0.0.1"));  // a burst of its own
  EXPECT_TRUE(guard.Report().empty());              // not due yet

  now += 60s;
  std::vector<LoginGuard::Burst> due = guard.Report();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].user, "bob");
  EXPECT_EQ(due[0].address, "10.0.0.1");
  EXPECT_EQ(due[0].count, 4);
  EXPECT_TRUE(guard.Report().empty());  // reported once

  EXPECT_FALSE(guard.Refused("bob", "10.0.0.1"));  // the burst goes on
  EXPECT_FALSE(guard.Refused("bob", "10.0.0.1"));
  now += 10s;
  EXPECT_TRUE(guard.Report().empty());
  now += 600s;  // it ends: the rest of its count, and it is forgotten
  due = guard.Report();
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].count, 2);
  EXPECT_TRUE(guard.Refused("bob", "10.0.0.1"));  // a new burst
}

class SmallLoginGuardTest : public LoginGuardTest {
 protected:
  SmallLoginGuardTest() : LoginGuardTest(3) {}
};

TEST_F(SmallLoginGuardTest, TheTablesKeepTheMostRecent) {
  for (int i = 1; i <= 5; ++i) {
    Attempt("user" + std::to_string(i), "10.0.0." + std::to_string(i));
    now += 1s;
  }
  EXPECT_EQ(Attempt("user1", "10.0.0.1"), 0ms);              // the quietest went
  EXPECT_EQ(Attempt("user5", "10.0.0.5"), 0ms);              // a second after its refusal: its wait is over
  EXPECT_EQ(guard.Admit("user5", "10.0.0.5") - now, 200ms);  // and it is remembered
}

}  // namespace
}  // namespace cairn
